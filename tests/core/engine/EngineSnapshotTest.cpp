/*
 * Checks the status document that the engine builds for its clients: the rules, what is open or
 * closed now, waiting changes, admin, breaks and earned time. Tests set up the rules, the state
 * and the fake system, then build a snapshot at one chosen moment and compare its fields. Changes
 * made on the fixture after an engine exists need remake() before the next build, while changes
 * made on the engine itself are seen at once. The last test covers the reply as it is sent, which
 * is put together from parts kept between requests and must read the same as a document built
 * afresh.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "state/QueuedChange.h"

using namespace quindle;
using namespace quindle::test;

namespace {

using C = SettingsChange;

// Gives a set 900 s of access, 2 openings a day, a cooldown of 3600 s, a pause of 300 s and no
// minimum for the reason. Several tests work out their expected times from these numbers.
SiteSet makeSet(std::string name, std::vector<std::string> apps = {}) {
    SiteSet s(std::move(name), {"example.com"}, 900, 2, 3600, 300, 0);
    s.apps = std::move(apps);
    return s;
}

struct SnapshotBuilder : EngineFixture {
    // Wednesday 10:00 in London, inside the default hours of a set.
    Date now = at(2026, 1, 14, 10, 0);

    // "com.example.chat" is on purpose both an app of games and always closed, which matters when
    // games is open. The guardian account exists and is an administrator, so admin is ready to be
    // asked for unless a test changes that.
    SnapshotBuilder() {
        settings.sets = {makeSet("news", {"com.example.news"}), makeSet("games", {"com.example.game", "com.example.chat"})};
        settings.alwaysApps = {"com.example.chat", "com.example.always"};
        fake.adminSet = {"guardian"};
        fake.accountSet = {"guardian", "ann"};
    }

    // The change was asked for now and applies 21600 s, that is 6 hours, later. `waits` marks one
    // that is held for approval, and absent means it was not said.
    QueuedChange queued(int64_t id, C change, std::optional<bool> waits = std::nullopt) {
        return QueuedChange{id, std::move(change), now, now + 21600, waits};
    }

    // Uses the engine as it stands and does not make a new one, so a test that has changed
    // `settings` or `state` since the last build calls remake() first.
    Snapshot build() {
        auto& e = engine();
        e.now = now;
        return e.snapshot(now, Requester::me);
    }
};

}  // namespace

// The window is open and has a password, the one time there is something to leave out. All three
// requesters must get the very same reply.
TEST_F(SnapshotBuilder, IsTheSameForEveryRequesterAndNeverCarriesThePassword) {
    state.adminOpen = true;
    state.adminEnd = now + 900;
    state.adminPassword = "s3cret-Pass";
    state.adminReason = "install the printer driver";
    auto& e = engine();
    e.now = now;
    Reply mine = e.snapshotReply(now, Requester::me);
    Reply root = e.snapshotReply(now, Requester::root);
    Reply other = e.snapshotReply(now, Requester::other);
    ASSERT_TRUE(mine.ok);
    EXPECT_EQ(mine, root);
    EXPECT_EQ(mine, other);
    EXPECT_EQ(mine.text.find("s3cret"), std::string::npos);
    // The reply is one line of text.
    EXPECT_EQ(mine.text.find('\n'), std::string::npos);
    Snapshot s = Snapshot::parse(mine.text);
    EXPECT_EQ(s.admin.password, "");
    EXPECT_EQ(s.admin.state, "on");
    EXPECT_EQ(s.admin.refusal, "Admin is already on.");
    // Parsing the reply gives back the same record as the one built directly, so nothing is lost
    // on the way through JSON.
    EXPECT_EQ(s, e.snapshot(now, Requester::root));

    // A value that cannot be written gives the fixed refusal.
    e.state.openEnd = Date::since1970(std::nan(""));
    EXPECT_EQ(e.snapshotReply(now, Requester::me), (Reply{false, "could not encode"}));
}

TEST_F(SnapshotBuilder, CopiesTheRulesAndFixedValues) {
    settings.dailyTotal = 7200;
    settings.heartbeatURL = "";
    state.totalUsed = 600;
    // Only news has an entry here; a set without one shows 0 used.
    state.used = {{"news", 1}};
    state.leaveAt = now + 86400;
    fake.chromeProfile = true;
    fake.isStopping = true;
    Snapshot s = build();
    EXPECT_EQ(s.now, now);
    EXPECT_EQ(s.me, "ann");
    EXPECT_TRUE(s.guardianReady);
    EXPECT_EQ(s.headline, "Every set is closed.");
    EXPECT_EQ(s.dailyTotal, 7200);
    EXPECT_EQ(s.totalUsed, 600);
    EXPECT_EQ(s.version, "0.9.59");
    EXPECT_TRUE(s.autoUpdates);
    EXPECT_TRUE(s.chromeProfile);
    EXPECT_FALSE(s.management);
    EXPECT_TRUE(s.stopping);
    EXPECT_FALSE(s.heartbeat);
    EXPECT_EQ(s.leaveAt, now + 86400);
    ASSERT_TRUE(s.earned);
    ASSERT_EQ(s.sets.size(), 2u);
    EXPECT_EQ(s.sets[0].used, 1);
    EXPECT_EQ(s.sets[1].used, 0);
    EXPECT_EQ(s.stats.days, 90);
    // No change is waiting, so there is nothing to show as asked for.
    EXPECT_TRUE(s.askedSets.empty());

    settings.heartbeatURL = "https://beat.example.com/x";
    remake();
    EXPECT_TRUE(build().heartbeat);
}

TEST_F(SnapshotBuilder, NoSetsLeaveOnlyTheAlwaysClosedApps) {
    settings.sets.clear();
    Snapshot s = build();
    EXPECT_TRUE(s.sets.empty());
    EXPECT_TRUE(s.askedSets.empty());
    // Given as chat and then always in the settings, but listed in alphabetical order.
    EXPECT_EQ(s.closedApps, (std::vector<std::string>{"com.example.always", "com.example.chat"}));
}

TEST_F(SnapshotBuilder, ClosedAndFrozenApps) {
    // The map has two entries for the same app, and the snapshot names it once. The names come out
    // sorted.
    state.frozenApps = {{10, "com.example.game"}, {11, "com.example.game"}, {12, "com.example.b"}};
    Snapshot closed = build();
    // The apps of the closed sets and the always closed ones are merged. "com.example.chat" is in
    // both lists and appears once.
    EXPECT_EQ(closed.closedApps, (std::vector<std::string>{"com.example.always", "com.example.chat", "com.example.game",
                                                           "com.example.news"}));
    EXPECT_EQ(closed.frozenApps, (std::vector<std::string>{"com.example.b", "com.example.game"}));

    // Only "com.example.game" leaves the closed list. The window began 60 s ago and has 840 s
    // left, which together make the set's 900 s.
    state.openSet = "games";
    state.openStart = now - 60;
    state.openEnd = now + 840;
    remake();
    Snapshot open = build();
    // The open set's own apps are let through, except one that is always closed anyway.
    EXPECT_EQ(open.closedApps, (std::vector<std::string>{"com.example.always", "com.example.chat", "com.example.news"}));

    // The window of games is still in the state, yet the list is the same as with every set
    // closed: a freeze outweighs an open set, and so does the focus session below.
    state.freezeUntil = now + 3600;
    remake();
    Snapshot frozen = build();
    EXPECT_EQ(frozen.closedApps, closed.closedApps);
    EXPECT_EQ(frozen.frozenUntil, now + 3600);
    EXPECT_FALSE(frozen.focusUntil);
    EXPECT_EQ(frozen.headline.rfind("Every set is frozen until ", 0), 0u);

    state.freezeUntil.reset();
    state.focusUntil = now + 1500;
    remake();
    Snapshot focus = build();
    EXPECT_EQ(focus.closedApps, closed.closedApps);
    EXPECT_EQ(focus.focusUntil, now + 1500);
    EXPECT_FALSE(focus.frozenUntil);
}

// The opening time is worked out from the moment of asking and the set's own pause: asked 100 s
// ago with a pause of 300 s, it opens in 200 s. While one set is opening the others are refused,
// and so is that set itself.
TEST_F(SnapshotBuilder, OpeningTimes) {
    state.pendingSet = "NEWS";
    state.pendingAt = now - 100;
    state.cooldownUntil = now;
    Snapshot s = build();
    EXPECT_EQ(s.pendingSet, "NEWS");
    EXPECT_EQ(s.opensAt, now + 200);  // the set's pause of 300 s, found without regard to case
    EXPECT_FALSE(s.cooldownUntil);     // a cooldown that ends now is over
    for (const auto& set : s.sets) EXPECT_EQ(set.reason, "Another set is opening.");

    // With no set of this name there is no pause to count with, so the name is passed on but the
    // opening time stays absent. The cooldown has one second left here and is shown.
    state.pendingSet = "gone";
    state.cooldownUntil = now + 1;
    remake();
    s = build();
    EXPECT_EQ(s.pendingSet, "gone");
    EXPECT_FALSE(s.opensAt);
    EXPECT_EQ(s.cooldownUntil, now + 1);
}

// Seconds are rounded to the nearest minute, with the half going up: 29 gives 0, 30 gives 1, 89
// gives 1 and 90 gives 2. Order is by minutes and then by name, so "a" comes before "e" although
// "e" has 5 s more.
TEST_F(SnapshotBuilder, FocusAppsInWholeMinutesByCount) {
    state.focusApps = std::map<std::string, int64_t>{{"d", 29}, {"c", 30}, {"b", 89}, {"a", 90}, {"e", 95}};
    Snapshot s = build();
    std::vector<Snapshot::Stats::NameCount> want = {{"a", 2}, {"e", 2}, {"b", 1}, {"c", 1}, {"d", 0}};
    EXPECT_EQ(s.focusApps, want);
}

// The waiting changes are tried on a copy of the rules, one after another, so that news gets both
// its new access and its new count. The rules in force keep 900 s.
TEST_F(SnapshotBuilder, AskedSetsShowTheWaitingChangesApplied) {
    state.queue = {
        queued(1, C::SetAccess{"news", 1800}),
        queued(2, C::SetAccess{"nosuch", 1800}),  // cannot apply: passed over
        queued(3, C::SetPerDay{"news", 4}),
        queued(4, C::AddSet{"fresh", {"fresh.example"}}),
        queued(5, C::RemoveSet{"games"}),
    };
    Snapshot s = build();
    EXPECT_EQ(s.sets.at(0).access, 900);
    // Only a set that exists now and would still exist afterwards, but differently, is listed. The
    // new set "fresh" and the removed "games" give no entry.
    ASSERT_EQ(s.askedSets.size(), 1u);
    EXPECT_EQ(s.askedSets[0].name, "news");
    EXPECT_EQ(s.askedSets[0].access, 1800);
    EXPECT_EQ(s.askedSets[0].perDay, 4);
    // The changed numbers no longer match a named level, unlike the set as it stands.
    EXPECT_EQ(s.askedSets[0].level, "custom");
    // Every waiting change is still listed, in queue order.
    ASSERT_EQ(s.pending.size(), 5u);
    EXPECT_EQ(s.pending[1].id, 2);
    EXPECT_EQ(s.pending[4].set, "games");
    EXPECT_EQ(s.pending[0].appliesAt, now + 21600);
}

// Such a change carries both the new rules and the rules they were edited from. The first one was
// edited from rules where games had 60 s of access, not the 900 s held here, so it is not shown as
// applied. It is still listed as waiting.
TEST_F(SnapshotBuilder, RulesFromAnotherMacEditedFromOtherRulesLeaveAskedSetsAlone) {
    Settings theirs = settings;
    theirs.sets[0].access = 3600;
    Settings older = settings;
    older.sets[1].access = 60;
    state.queue = {queued(1, C::AccountRules{theirs.rulesDoc(), 7, "Laptop", older.rulesDoc()})};
    Snapshot s = build();
    EXPECT_TRUE(s.askedSets.empty());
    EXPECT_EQ(s.pending.size(), 1u);

    // Now the rules it was edited from are the ones in force, so the change applies and news shows
    // the 3600 s.
    state.queue = {queued(1, C::AccountRules{theirs.rulesDoc(), 7, "Laptop", settings.rulesDoc()})};
    remake();
    s = build();
    ASSERT_EQ(s.askedSets.size(), 1u);
    EXPECT_EQ(s.askedSets[0].access, 3600);
}

// The mark on the queued change is not enough by itself: the rules must also ask for approval, and
// there must be an accepted link to give it. The second change shows the reverse, since it stays
// unmarked even when approval is on.
TEST_F(SnapshotBuilder, WaitsForGuardianOnlyWhileTheZorivodeApproves) {
    state.queue = {queued(1, C::SetAccess{"news", 1800}, true), queued(2, C::SetAccess{"games", 1800}, false)};
    Snapshot s = build();
    EXPECT_FALSE(s.pending[0].waitsForGuardian);

    settings.guardianOnly = true;
    settings.guardianService.installID = "id";
    settings.guardianService.installKey = "key";
    settings.guardianService.status = "accepted";
    settings.guardianService.guardianEmail = "zoe@example.com";
    remake();
    s = build();
    EXPECT_TRUE(s.pending[0].waitsForGuardian);
    EXPECT_FALSE(s.pending[1].waitsForGuardian);
    EXPECT_TRUE(s.guardianOnlyAvailable);
    EXPECT_EQ(s.moreTimeTakesEffect(), "takes effect when your Zorivode approves it");
    EXPECT_TRUE(s.heartbeat);
}

// Every case starts from a complete, accepted link and changes one thing, so each "false" is due
// to that thing alone.
TEST_F(SnapshotBuilder, GuardianOnlyAvailable) {
    GuardianLink good;
    good.installID = "id";
    good.installKey = "key";
    good.status = "accepted";
    good.guardianEmail = "zoe@example.com";
    struct Case {
        const char* what;
        std::function<void(Settings&)> change;
        bool available;
    };
    const Case cases[] = {
        {"accepted", [](Settings&) {}, true},
        {"invited", [](Settings& s) { s.guardianService.status = "invited"; }, false},
        {"no key", [](Settings& s) { s.guardianService.installKey = ""; }, false},
        {"no id", [](Settings& s) { s.guardianService.installID = ""; }, false},
        {"service holds the keys",
         [](Settings& s) { s.guardianService.guardianEmail = std::string(escrowGuardianEmail); }, false},
        {"quiet link held", [](Settings& s) { s.quietLink = GuardianLink(); }, false},
    };
    for (const auto& c : cases) {
        settings.guardianService = good;
        // The link is put back from `good`, but this field is not part of it and has to be cleared
        // separately.
        settings.quietLink.reset();
        c.change(settings);
        EXPECT_EQ(remake().guardianOnlyAvailable(), c.available) << c.what;
    }
}

TEST_F(SnapshotBuilder, SetRecords) {
    SiteSet custom = makeSet("split");
    // Days count from 0 for Monday, so index 5 is Saturday. Hours are minutes of the day, and an
    // end of 1440 is written as 24:00.
    Week w;
    w.days[0] = {{540, 720}};
    w.days[5] = {{600, 1440}};
    custom.week = w;
    custom.budget = 3600;
    custom.budgetWeekly = true;
    settings.sets = {makeSet("news"), custom};
    settings.sets[0].hours = {{540, 720}, {840, 1020}};
    settings.sets[0].reasonMin = 12;
    // With 600 s used of the 3600 s budget, 3000 s are left.
    state.setBudgetUsed({{"split", 600}});
    Snapshot s = build();

    const auto& news = s.sets[0];
    EXPECT_EQ(news.hours, "09:00-12:00 14:00-17:00");
    EXPECT_EQ(news.days, "Mon-Fri");
    EXPECT_EQ(news.week[0], (std::vector<std::string>{"09:00-12:00", "14:00-17:00"}));
    EXPECT_TRUE(news.week[5].empty() && news.week[6].empty());
    EXPECT_EQ(news.level, "patient");
    EXPECT_EQ(news.reasonMin, 12);
    EXPECT_TRUE(news.openable);
    EXPECT_EQ(news.reason, "");
    EXPECT_FALSE(news.nextOpen);  // inside its hours now
    EXPECT_FALSE(news.budget || news.budgetLeft);

    const auto& split = s.sets[1];
    // A set with its own week gives the week's text as its hours and leaves the days empty. A set
    // with common hours, such as news, fills in both.
    EXPECT_EQ(split.hours, w.text());
    EXPECT_EQ(split.days, "");
    EXPECT_EQ(split.week[5], (std::vector<std::string>{"10:00-24:00"}));
    EXPECT_FALSE(split.openable);
    EXPECT_EQ(split.reason, "split can open only " + w.text() + ".");
    // It is Wednesday, and this set opens only on Monday and Saturday, so the next opening is
    // Saturday at 10:00.
    EXPECT_EQ(split.nextOpen, at(2026, 1, 17, 10, 0));  // Saturday
    EXPECT_EQ(split.budget, 3600);
    EXPECT_EQ(split.budgetLeft, 3000);
    EXPECT_TRUE(split.budgetWeekly);

    // The loop covers news as well: the open set gets the same refusal as the other one.
    state.openSet = "news";
    state.openEnd = now + 600;
    remake();
    for (const auto& set : build().sets) {
        EXPECT_FALSE(set.openable);
        EXPECT_EQ(set.reason, "Another set is open.");
    }
}

TEST_F(SnapshotBuilder, AdministratorStates) {
    // The link has an ID and a key but no address. The cases about the password on its way change
    // one of these and get another text.
    settings.guardianService.installID = "id";
    settings.guardianService.installKey = "key";
    // Order of the rules: each case sets up the state and names the word and refusal it gives.
    struct Case {
        const char* what;
        std::function<void(Settings&, State&, FakeSystem&)> setUp;
        const char* state;
        std::string refusal;
        bool openable;
    };
    // A lock comes before an open window, and one that ended a second ago no longer counts. A
    // trial needs no administrator account but still keeps to the admin hours. The 4 windows used
    // are the full number for a day under the default rules.
    const Case cases[] = {
        {"off and eligible", [](Settings&, State&, FakeSystem&) {}, "off", "", true},
        {"locked", [this](Settings&, State& st, FakeSystem&) { st.lockedUntil = now + 3600; st.adminOpen = true; },
         "locked", "Admin is locked until Wed 14 Jan 11:00.", false},
        {"lock over", [this](Settings&, State& st, FakeSystem&) { st.lockedUntil = now - 1; st.adminOpen = true; },
         "on", "Admin is already on.", false},
        {"pending", [this](Settings&, State& st, FakeSystem&) { st.adminPendingAt = now - 60; }, "pending",
         "You've already asked for admin.", false},
        {"trial without a Zorivode account",
         [](Settings& s, State&, FakeSystem& f) { s.trial = true; f.adminSet.clear(); }, "trial", "", true},
        {"trial outside the hours",
         [](Settings& s, State&, FakeSystem&) { s.trial = true; s.admin.hours = {{0, 60}}; }, "trial",
         "Admin is available only every day 00:00-01:00.", false},
        {"no Zorivode account", [](Settings&, State&, FakeSystem& f) { f.accountSet.erase("guardian"); }, "notReady",
         "Open Setup to create your Zorivode's account.", false},
        {"all windows used", [](Settings&, State& st, FakeSystem&) { st.adminUsed = 4; }, "off",
         "You've used all 4 admin windows for today.", false},
        {"password on its way, no address",
         [this](Settings&, State& st, FakeSystem&) { st.setHandOvers({HandOver{"password", "pw", "guardian", now}}); },
         "notReady", "That ends when your Zorivode confirms the administrator password, on their page or in Setup.",
         false},
        {"password on its way, with address",
         [this](Settings& s, State& st, FakeSystem&) {
             // With an address known, the refusal names it instead of the role.
             s.guardianService.guardianEmail = "zoe@example.com";
             st.setHandOvers({HandOver{"password", "pw", "guardian", now}});
         },
         "notReady", "That ends when zoe@example.com confirms the administrator password, on their page or in Setup.",
         false},
        {"password on its way, no link",
         [this](Settings& s, State& st, FakeSystem&) {
             // Without the key there is no registered link and so no page to confirm on, which
             // leaves typing the password back at this Mac.
             s.guardianService.installKey = "";
             st.setHandOvers({HandOver{"password", "pw", "guardian", now}});
         },
         "notReady", "That ends when your Zorivode types the administrator password back in Setup, at this Mac.", false},
    };
    // The cases change the settings, the state and the fake's accounts, so all four are copied
    // here and put back before each case. Otherwise a lock or a missing account would carry over
    // into the cases that follow.
    const Settings baseSettings = settings;
    const State baseState = state;
    const auto baseAdmins = fake.adminSet;
    const auto baseAccounts = fake.accountSet;
    for (const auto& c : cases) {
        settings = baseSettings;
        state = baseState;
        fake.adminSet = baseAdmins;
        fake.accountSet = baseAccounts;
        c.setUp(settings, state, fake);
        remake();
        Snapshot::Admin a = build().admin;
        EXPECT_EQ(a.state, c.state) << c.what;
        EXPECT_EQ(a.refusal, c.refusal) << c.what;
        EXPECT_EQ(a.openable, c.openable) << c.what;
        EXPECT_EQ(a.password, "") << c.what;
        ASSERT_TRUE(a.week) << c.what;
    }

    state = baseState;
    settings = baseSettings;
    state.adminPendingAt = now - 60;
    // An ended lock is still passed on with its time and reasons, whereas an ended cooldown is
    // left out of the snapshot.
    state.lockedUntil = now - 10;
    state.lockReasons = {"the hosts file changed"};
    remake();
    Snapshot::Admin a = build().admin;
    // Asked for 60 s ago with the default pause of 10 min, so 600 - 60 = 540 s remain.
    EXPECT_EQ(a.opensAt, now + 540);
    EXPECT_EQ(a.lockedUntil, now - 10);
    EXPECT_EQ(a.lockReasons, state.lockReasons);
    EXPECT_EQ(a.account, "quindle-admin");
    EXPECT_EQ(a.hours, "07:00-21:00");
    EXPECT_EQ(a.days, "every day");
    // Given in seconds despite the field's name: the default window is 30 min.
    EXPECT_EQ(a.minutes, 1800);
}

TEST_F(SnapshotBuilder, EarnedTimeAndBreaks) {
    settings.sets[1].earned = true;
    Snapshot s = build();
    ASSERT_TRUE(s.earned);
    EXPECT_EQ(s.earned->sets, (std::vector<std::string>{"games"}));
    EXPECT_EQ(s.earned->earned, 0);
    EXPECT_EQ(s.earned->period, "day");
    EXPECT_EQ(s.earned->hours, "06:00-23:00");
    EXPECT_EQ(s.earned->days, "every day");

    // Breaks off: no due time, yet the credit counts.
    state.breakIntervals = {Interval{now - 600, now - 300}};
    state.breakReturns = 5;
    // The age is cut to whole seconds, so 12.7 gives 12 and not 13.
    state.humanIdleAt = now - 12.7;
    state.humanIdle = 40;
    remake();
    Snapshot::Breaks b = build().breaks;
    EXPECT_FALSE(b.enabled);
    EXPECT_EQ(b.credit, 300);
    EXPECT_FALSE(b.due);
    EXPECT_EQ(b.needed, 0);
    EXPECT_EQ(b.remaining, 0);
    EXPECT_EQ(b.graceLeft, 0);
    EXPECT_EQ(b.presenceAge, 12);
    EXPECT_EQ(b.humanIdle, 40);

    // Breaks on with too little time away: due now, and the whole shortfall needed.
    settings.breaks.enabled = true;
    state.breakEnforcing = true;
    // With no returns counted, all three of the default grace steps are left.
    state.breakReturns.reset();
    state.humanIdleAt.reset();
    remake();
    b = build().breaks;
    EXPECT_EQ(b.due, now);
    EXPECT_EQ(b.needed, BreakLedger::needed(state.breakIntervals, now, 7200, 900));
    EXPECT_EQ(b.remaining, 600);
    EXPECT_EQ(b.graceLeft, 3);
    EXPECT_FALSE(b.presenceAge);
}

// Makes the record without an engine, from the queued change alone. The fields filled depend on
// the kind of change.
TEST(SnapshotPending, MadeFromAQueuedChange) {
    auto make = [](C change, std::optional<bool> waits = std::nullopt) {
        return pendingRecord(QueuedChange{9, std::move(change), Date::since1970(100), Date::since1970(200), waits});
    };
    // The always-blocked sites belong to no set, so the word "always" stands in the place of a
    // set's name.
    auto always = make(C::RemoveAlways{{"a.com", "b.com"}});
    EXPECT_EQ(always.set, "always");
    EXPECT_EQ(always.removingSites, (std::vector<std::string>{"a.com", "b.com"}));
    EXPECT_EQ(always.id, 9);
    EXPECT_EQ(always.appliesAt, Date::since1970(200));

    auto apps = make(C::RemoveApps{"news", {"com.x"}}, true);
    EXPECT_EQ(apps.set, "news");
    EXPECT_EQ(apps.removingApps, (std::vector<std::string>{"com.x"}));
    // The change is marked as waiting, but the record alone does not say so. That depends on the
    // rules and the link, which this function is not given.
    EXPECT_FALSE(apps.waitsForGuardian);

    EXPECT_EQ(make(C::RemoveAlwaysCategories{{"gambling"}}).removingCategories, (std::vector<std::string>{"gambling"}));
    EXPECT_EQ(make(C::RemoveCategories{"news", {"gambling"}}).set, "news");
    EXPECT_EQ(make(C::RemoveSet{"news"}).set, "news");

    auto allowed = make(C::AddAllowed{{"ok.com"}});
    EXPECT_EQ(allowed.slot, "blocking:allowed");
    EXPECT_FALSE(allowed.set);
    auto addAlways = make(C::AddAlways{{"bad.com"}});
    EXPECT_FALSE(addAlways.set || addAlways.slot);

    auto access = make(C::SetAccess{"news", 1800});
    EXPECT_EQ(access.set, "news");
    // Slot and text are taken from the change itself, so the record and the queue speak of it in
    // the same words.
    EXPECT_EQ(access.slot, C(C::SetAccess{"news", 1800}).slot());
    EXPECT_EQ(access.text, C(C::SetAccess{"news", 1800}).description());
}

// A reply is made of pieces, some of them kept from one request to the next. Each step checks that
// the text equals a freshly written document, that the pieces join up to that text, and that only
// the pieces touched by the step are new.
TEST_F(SnapshotBuilder, TheReplyReusesItsLongPartsAndSaysWhatAFreshDocumentSays) {
    // Texts that escape: paths, and a name beyond ASCII in the rules text.
    settings.alwaysBlocked = {"grok.com", "wiki.example/page", "xn--bcher-kva.example"};
    settings.me = "zoë";
    settings.allowed = {"chess.com"};
    settings.sets[0].sites = {"video.example/shorts", "news.example"};
    auto& e = engine();
    e.now = now;
    Date when = now;

    // Each piece holds its text twice, plain and escaped for use inside a JSON string. Joining the
    // escaped forms must give the same as escaping the whole text at once.
    auto joined = [](const Reply& r, bool escaped) {
        std::string out;
        for (const auto& piece : *r.pieces) out += escaped ? piece->inString : piece->text;
        return out;
    };
    // Holding on to the old pieces keeps their addresses in use, so a piece made later cannot get
    // the same address and pass for an old one.
    std::shared_ptr<const TextPiece> lastRules;
    std::vector<std::shared_ptr<const TextPiece>> lastPieces;
    // Each step changes something (or nothing) and says whether the rules' parts are made again,
    // and whether the last reply's stretches are taken again with only the clock's and the break
    // figures' new (absent: either, as the clock happens to fall).
    struct Step {
        const char* name;
        std::function<void()> change;
        bool remade;
        std::optional<bool> reused;
    };
    // The steps run in order on one engine, and what one changes stays for the next. Changes to
    // the settings, the category counts and the block list's size make the rules text again, even
    // when the rules are replaced by equal ones. Use, waiting changes, a freeze and the clock
    // leave it as it is.
    const std::vector<Step> steps = {
        {"the first request", [] {}, true, false},
        {"the same request again", [] {}, false, true},
        {"a quarter of a second later", [&] { when = when + 0.25; }, false, true},
        {"a minute later", [&] { when = when + 60; }, false, std::nullopt},
        {"a set used", [&] { e.state.used["news"] = 300; }, false, false},
        {"a waiting change", [&] { e.state.queue = {queued(1, C::SetAccess{"news", 1800})}; }, false, false},
        {"a freeze", [&] { EXPECT_TRUE(e.freeze({"2h"}, when, false).ok); }, false, false},
        {"the waiting change shown",
         [&] { EXPECT_EQ(e.snapshot(when, Requester::me).askedSets.size(), 1u); }, false, true},
        {"presence seen", [&] { e.state.humanIdleAt = when - 30; }, false, true},
        {"a second later, the presence older", [&] { when = when + 1; }, false, true},
        {"the clock set back an hour", [&] { when = when - 3600; }, false, std::nullopt},
        {"an always-blocked site added",
         [&] { e.changeSettings().alwaysBlocked.push_back("new.example/tag"); }, true, false},
        {"the same again after the rules moved", [] {}, false, true},
        {"a set added", [&] { e.changeSettings().sets.push_back(makeSet("more")); }, true, false},
        {"a set's hours changed", [&] { e.changeSettings().sets[0].hours = {{540, 720}}; }, true, false},
        {"the administrator window's hours changed", [&] { e.changeSettings().admin.hours = {{0, 60}}; }, true, false},
        {"the rules put back as they were", [&] { e.replaceSettings(Settings(e.settings)); }, true, false},
        {"category counts loaded", [&] { e.categoryCounts = {{"gambling", 1200}}; }, true, false},
        {"the block list's size", [&] { e.blocklistInfo = "81234 names"; }, true, false},
        {"a day later", [&] { when = when + 86400; }, false, std::nullopt},
        {"and again", [] {}, false, true},
    };
    for (const auto& step : steps) {
        // Comes before the clock is set, because some steps move `when`.
        step.change();
        e.now = when;
        Reply reply = e.snapshotReply(when, Requester::me);
        ASSERT_TRUE(reply.ok) << step.name;
        // The document on the right is built anew for the same moment, so a kept part that had
        // gone stale would show up here.
        EXPECT_EQ(reply.text, e.snapshot(when, Requester::me).json()) << step.name;
        ASSERT_TRUE(reply.pieces) << step.name;
        EXPECT_EQ(joined(reply, false), reply.text) << step.name;
        EXPECT_EQ(joined(reply, true), json::inString(reply.text)) << step.name;
        ASSERT_TRUE(e.snapshotPartsSeen) << step.name;
        const auto& kept = e.snapshotPartsSeen->rulesText;
        EXPECT_EQ(kept != lastRules, step.remade) << step.name;
        // The reply must hold the kept object itself and not a copy with the same text.
        EXPECT_NE(std::find(reply.pieces->begin(), reply.pieces->end(), kept), reply.pieces->end()) << step.name;
        // Taken again: every stretch the same object but the clock and the break figures.
        size_t renewed = reply.pieces->size();
        if (reply.pieces->size() == lastPieces.size())
            renewed = static_cast<size_t>(std::count_if(reply.pieces->begin(), reply.pieces->end(), [&](const auto& piece) {
                // `piece` is a reference into the vector, so its distance from the start is its
                // index, and it is compared with the piece at the same place in the last reply.
                // Taking it by value would break this.
                return piece != lastPieces[static_cast<size_t>(&piece - reply.pieces->data())];
            }));
        if (step.reused) {
            // Up to two new pieces are allowed, one for the clock and one for the break figures.
            EXPECT_EQ(renewed <= 2, *step.reused) << step.name << ": " << renewed << " stretches new";
        }
        lastRules = kept;
        lastPieces = *reply.pieces;
    }
}
