// The periodic step on a recording fake Mac: its order, each step's trigger and the policing
// pass outside administrator windows.

#include <algorithm>
#include <functional>
#include <stdexcept>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using test::FakeSystem;

// The numbers drive many expectations below: asked at 10:00, the set is due after its 300 s pause
// at 10:05 and closes 900 s later at 10:20, as access 1 of 2.
SiteSet newsSet() {
    SiteSet s;
    s.name = "news";
    s.sites = {"news.example.com"};
    s.access = 900;
    s.perDay = 2;
    s.cooldown = 3600;
    s.pause = 300;
    return s;
}

// Finds the text anywhere in a line, so callers can leave out the time stamp. Where a text begins
// with two spaces, these are the gap after the stamp, which ties the match to the start of the
// message.
bool hasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Starts from a Mac on which the policing pass has nothing to mend, so a test needs to break only
// the one thing it is about. Edits to `settings` and `state` reach an existing engine through
// `remake()`; otherwise tests change `engine().state` directly, while edits to `fake` are seen at
// the next tick.
struct Tick : test::EngineFixture {
    Tick() {
        settings.me = "ann";
        settings.guardian = "zori";
        settings.sets = {newsSet()};
        // A protected Mac at rest: the Zorivode is the only administrator.
        fake.accountSet = {"ann", "zori"};
        fake.adminSet = {"root", "zori"};
        state.day = "2026-03-04";  // the day's counters below belong to the day of t0
    }
    // Wednesday 4 March 2026, inside the default hours (09:00-12:00, 14:00-17:00 on weekdays).
    Date t0 = at(2026, 3, 4, 10, 0);

    void tick(Date when) { engine().tick(when); }
    /// Asks for the news set at `when`, as the open command does.
    void ask(Date when, std::vector<std::string> words = {"news"}) {
        // Set by hand because the request is made outside a tick. A failed ASSERT below leaves
        // only this helper, not the test that called it.
        engine().now = when;
        ASSERT_TRUE(engine().open(words, when).ok);
    }
    // Fills in the fields of a registered, accepted link but sets no address, so the raised delays
    // of an escrow link don't come into play.
    void accept() {
        auto& link = settings.guardianService;
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = "accepted";
    }
    // Position of the first recorded call that starts with `prefix`. SIZE_MAX means there was none
    // and is larger than any position, so callers must rule it out before comparing order.
    size_t callIndex(const std::string& prefix) const {
        auto it = std::find_if(fake.calls.begin(), fake.calls.end(),
                               [&](const std::string& c) { return c.rfind(prefix, 0) == 0; });
        return it == fake.calls.end() ? SIZE_MAX : static_cast<size_t>(it - fake.calls.begin());
    }
};

// ---- Start, heartbeat and the tick's own time.

TEST_F(Tick, FirstTickMarksProtectionAndBeatsThenKeepsItsPace) {
    tick(t0);
    EXPECT_EQ(engine().state.protectedSince, t0);
    EXPECT_EQ(engine().state.lastBeat, t0);
    EXPECT_EQ(fake.beats, std::vector<std::string>{""});
    EXPECT_EQ(engine().now, t0);

    // One second short of the 600 s between beats; the tick at exactly 600 s beats again and moves
    // `lastBeat`.
    tick(t0 + 599);
    EXPECT_EQ(engine().state.protectedSince, t0);
    EXPECT_EQ(fake.beats.size(), 1u);
    tick(t0 + 600);
    EXPECT_EQ(fake.beats.size(), 2u);
    EXPECT_EQ(engine().state.lastBeat, t0 + 600);
}

TEST_F(Tick, TheTicksOwnTimeMovesEveryThirtySecondsUnlessBreaksAreOn) {
    struct Case {
        bool breaks;
        double after;
        double expected;
    };
    // With breaks off, 29 s leave the saved time at t0 and 30 s move it. With breaks on, a tick
    // after only 5 s moves it.
    for (const Case& c : std::vector<Case>{{false, 29, 0}, {false, 30, 30}, {true, 5, 5}}) {
        settings.breaks.enabled = c.breaks;
        state.lastTick = t0;
        remake();
        tick(t0 + c.after);
        EXPECT_EQ(engine().state.lastTick, t0 + c.expected) << c.breaks << " " << c.after;
    }
    // Without a saved time there is nothing to measure 30 s from, so the first tick stores its own
    // at once.
    state.lastTick.reset();
    remake();
    tick(t0);
    EXPECT_EQ(engine().state.lastTick, t0);
}

TEST_F(Tick, MostTicksLeaveTheSavedStateAsItWas) {
    fake.apps = {{8, "com.apple.Safari", "Safari", true}};
    tick(t0);
    const std::string saved = engine().state.json();
    // These ticks stay below the 30 s pace of the saved time and the policing pass and the 600 s
    // of the heartbeat. The comparison of the whole JSON catches a step that changes the state on
    // each tick.
    for (double later : {5.0, 10.0, 15.0}) {
        tick(t0 + later);
        EXPECT_EQ(engine().state.json(), saved) << later;
    }
}

TEST_F(Tick, TheBreakStepSeesThePreviousTicksTime) {
    // A gap in ticking (the Mac slept) counts as time away, from the previous tick's time on.
    state.lastTick = t0 - 3600;
    remake();
    tick(t0);
    // The interval begins at the old `lastTick`, so the break step has to read it before the tick
    // stores t0 there; in the other order the hour away would shrink to nothing.
    EXPECT_EQ(engine().state.breakIntervals, (std::vector<Interval>{{t0 - 3600, t0}}));
    EXPECT_EQ(engine().state.lastTick, t0);
}

TEST_F(Tick, StepsCloserThanTheGapAreNoTimeAwayWhateverTheSavedTimeSays) {
    // With breaks off the saved time moves every 30 s only; steps 15 to 30 s after it are still
    // 5 s after the previous step, and none of them is time away.
    remake();
    // Between two savings the stored time falls up to 25 s behind. The engine must therefore
    // measure from the step it last made, or these ordinary 5 s steps would look like time away.
    for (double later = 0; later <= 120; later += 5) tick(t0 + later);
    EXPECT_TRUE(engine().state.breakIntervals.empty());
    EXPECT_EQ(engine().state.lastTick, t0 + 120);

    // A real gap is still counted, from the previous step on.
    tick(t0 + 200);
    EXPECT_EQ(engine().state.breakIntervals, (std::vector<Interval>{{t0 + 120, t0 + 200}}));
}

TEST_F(Tick, TheSavedTimeCountsAfterARestartAndWhenAnotherStateTookThePlace) {
    struct Case {
        const char* name;
        bool restart;  ///< a fresh engine on the saved state, else the same engine given another state
    };
    for (const Case& c : {Case{"restart", true}, Case{"state replaced", false}}) {
        state.lastTick.reset();
        state.breakIntervals.clear();
        remake();
        tick(t0);
        // Now two times differ: the saved one is t0, but the engine last stepped at t0 + 20. The
        // tick at t0 + 25 is a gap only when measured from the saved time.
        tick(t0 + 20);  // the saved time stays at t0
        if (c.restart) {
            // A new engine knows nothing of the step at t0 + 20 and falls back on the saved t0,
            // which gives 25 s away.
            state = engine().state;
            remake();
        } else {
            // The saved time is no longer the one this engine stored, so its own memory of the
            // last step doesn't count either: the interval runs from t0 - 100 and lasts 125 s.
            engine().state.lastTick = t0 - 100;
        }
        const Date from = c.restart ? t0 : t0 - 100;
        tick(t0 + 25);
        EXPECT_EQ(engine().state.breakIntervals, (std::vector<Interval>{{from, t0 + 25}})) << c.name;
    }
}

// ---- Leaving.

TEST_F(Tick, ADueLeavingWithAnAcceptedLinkStopsProtectionAndEndsTheTick) {
    // Needed for the leaving to go through; without an accepted link the request is dropped, as
    // the next test shows.
    accept();
    state.leaveAt = t0;
    state.leaveUninstall = true;
    // Differs from t0 so that the last check can tell whether the tick got as far as storing its
    // time.
    state.lastTick = t0 - 60;
    tick(t0);
    EXPECT_EQ(fake.callsStartingWith("stopProtecting"), std::vector<std::string>{"stopProtecting ann zori uninstall"});
    EXPECT_FALSE(engine().state.leaveAt);
    EXPECT_FALSE(engine().state.leaveUninstall);
    // Nothing after the leaving ran: no policing pass, no heartbeat, no tick time.
    EXPECT_TRUE(fake.beats.empty());
    EXPECT_FALSE(engine().state.lastIdleCheck);
    EXPECT_NE(engine().state.lastTick, t0);
}

TEST_F(Tick, ADueLeavingWithoutAnAcceptedLinkIsDroppedAndTheTickGoesOn) {
    state.leaveAt = t0 - 1;
    state.leaveUninstall = true;
    tick(t0);
    // Both marks go together with the dropped request, so nothing of it remains to fall due once a
    // link is accepted.
    EXPECT_FALSE(engine().state.leaveAt);
    EXPECT_FALSE(engine().state.leaveUninstall);
    EXPECT_TRUE(fake.callsStartingWith("stopProtecting").empty());
    EXPECT_EQ(fake.beats, std::vector<std::string>{""});
    EXPECT_EQ(engine().state.lastTick, t0);

    // Not yet due: left alone.
    engine().state.leaveAt = t0 + 60;
    // The link is still not accepted, yet the request stays, so the due time is looked at before
    // the link.
    tick(t0 + 5);
    EXPECT_EQ(engine().state.leaveAt, t0 + 60);
}

// ---- The pending opening.

TEST_F(Tick, APendingSetOpensOnceItsPauseHasPassedAndItsNamesLeaveTheHostsBlock) {
    tick(t0);
    // The first tick writes the hosts block with the closed set in it. Without this check, the
    // name's absence after the opening would prove nothing.
    EXPECT_NE(fake.hosts.find("news.example.com"), std::string::npos);
    // The first word names the set and the rest become the reason, "the paper".
    ask(t0, {"news", "the", "paper"});
    fake.logLines.clear();

    // One second short of the 300 s pause: the request must still be pending and nothing open.
    tick(t0 + 299);
    EXPECT_EQ(engine().state.pendingSet, "news");
    EXPECT_FALSE(engine().state.openSet);

    const Date t = t0 + 300;
    tick(t);
    auto& s = engine().state;
    EXPECT_FALSE(s.pendingSet);
    EXPECT_FALSE(s.pendingAt);
    EXPECT_EQ(s.openSet, "news");
    EXPECT_EQ(s.openStart, t);
    // The 900 s run from the tick that opened the set, 10:05, so the texts below say 10:20.
    EXPECT_EQ(s.openEnd, t + 900);
    EXPECT_FALSE(s.warned);
    EXPECT_EQ(s.used["news"], 1);
    EXPECT_EQ(s.openReason, "the paper");
    EXPECT_TRUE(hasLine(fake.logLines, local(t) + "  news open until 10:20 (access 1 of 2): the paper"));
    ASSERT_FALSE(fake.eventLog.empty());
    EXPECT_EQ(fake.eventLog.back(), (Event{t, Event::Kind::accessOpened, "news", std::nullopt, "the paper"}));
    EXPECT_EQ(fake.notifications.back(), "news is open until 10:20.");
    EXPECT_EQ(fake.hosts.find("news.example.com"), std::string::npos);
    // A name outside the set is still listed, so the opening took out only the set's own names and
    // did not empty the block.
    EXPECT_NE(fake.hosts.find("grok.com"), std::string::npos);
    // Not in account mode: nothing for the account.
    EXPECT_FALSE(s.accountOutbox);
}

TEST_F(Tick, APendingSetRenamedInLetterCaseStillOpensUnderItsNewName) {
    ask(t0);
    // The pending request still holds "news". It is matched without regard to case, but the
    // opening and its counter take the spelling now in the settings.
    engine().changeSettings().sets[0].name = "News";
    tick(t0 + 300);
    EXPECT_EQ(engine().state.openSet, "News");
    EXPECT_EQ(engine().state.used["News"], 1);
}

TEST_F(Tick, APendingSetThatWasRemovedOrRenamedIsDroppedWithoutAWord) {
    // The empty string stands for removing the set altogether; the other value renames it to
    // something that no longer matches.
    for (const std::string& rename : {std::string("papers"), std::string()}) {
        remake();
        ask(t0, {"news", "why"});
        if (rename.empty()) engine().changeSettings().sets.clear();
        else engine().changeSettings().sets[0].name = rename;
        // Cleared after the request, so the check at the end sees only what the tick itself says.
        fake.notifications.clear();
        tick(t0 + 300);
        EXPECT_FALSE(engine().state.pendingSet) << rename;
        EXPECT_FALSE(engine().state.pendingAt);
        EXPECT_FALSE(engine().state.openReason);
        EXPECT_FALSE(engine().state.openSet);
        EXPECT_TRUE(fake.notifications.empty());
    }
}

TEST_F(Tick, APendingOpeningWaitsWhileTheAccountIsAsked) {
    ask(t0);
    // Stands for a question to the account that is still unanswered. The request is overdue at t0
    // + 400 but is held, not dropped.
    engine().askingAccount = true;
    tick(t0 + 400);
    EXPECT_EQ(engine().state.pendingSet, "news");
    engine().askingAccount = false;
    tick(t0 + 405);
    EXPECT_EQ(engine().state.openSet, "news");
    // Counted from the tick that opened it and not from the due time of t0 + 300, so the wait
    // costs no access time.
    EXPECT_EQ(engine().state.openEnd, t0 + 405 + 900);
}

TEST_F(Tick, AnOpeningRefusedWhenDueLapsesAndIsTold) {
    ask(t0, {"news", "the", "paper"});
    // The hours ran out meanwhile (12:00 is the end of the morning's range).
    fake.logLines.clear();
    tick(at(2026, 3, 4, 12, 30));
    EXPECT_FALSE(engine().state.pendingSet);
    EXPECT_FALSE(engine().state.openSet);
    EXPECT_TRUE(hasLine(fake.logLines, "  news request lapsed: news can open only "));
    ASSERT_FALSE(fake.notifications.empty());
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test; the hours that follow in the message are left open.
    EXPECT_EQ(fake.notifications.back().rfind("news didn't open. news can open only ", 0), 0u);
    EXPECT_EQ(engine().state.openReason, "the paper");  // kept as it was
}

TEST_F(Tick, TheOpeningEndsAtTheEarliestOfItsLimits) {
    // Hours that end 10 minutes after the pause beat a 30-minute access.
    settings.sets[0].access = 1800;
    ask(at(2026, 3, 4, 11, 45));
    // Opened at 11:50, a 30-minute access would run to 12:20; the end of the hours cuts it to
    // 12:00.
    tick(at(2026, 3, 4, 11, 50));
    EXPECT_EQ(engine().state.openEnd, at(2026, 3, 4, 12, 0));

    // The day's total left.
    settings.sets[0].access = 900;
    settings.dailyTotal = 3600;
    // 3000 of the day's 3600 s are used, and the 600 s left are less than the 900 s of access.
    state.totalUsed = 3000;
    remake();
    ask(t0);
    tick(t0 + 300);
    EXPECT_EQ(engine().state.openEnd, t0 + 300 + 600);

    // The budget left.
    settings.dailyTotal.reset();
    state.totalUsed = 0;
    settings.sets[0].budget = 1200;
    // 1200 - 1000 leaves 200 s. The daily total was taken away first, so the budget alone sets the
    // end.
    state.setBudgetUsed({{"news", 1000}});
    remake();
    ask(t0);
    tick(t0 + 300);
    EXPECT_EQ(engine().state.openEnd, t0 + 300 + 200);
}

TEST_F(Tick, AnEarnedSetOpensForTheTimeEarnedAndIsWarnedInTheSameTick) {
    settings.sets[0].earned = true;
    remake();
    const Date t = t0 + 300;
    engine().rollDay(t0);
    // The pool may be absent, in which case a default one is filled in; one that exists keeps its
    // other values and only `earned` is replaced.
    auto pool = engine().state.earnedPool.value_or(State::EarnedPool{});
    pool.earned = 90;
    engine().state.earnedPool = pool;
    // Opening needs a minute of earned time; the pending opening was taken when there was more.
    engine().state.pendingSet = "news";
    engine().state.pendingAt = t0;
    tick(t);
    // The 90 s earned beat the 900 s of access. The end is then already less than two minutes
    // away, so the warning comes in the tick that opens the set, and its text says 2 minutes
    // whatever is really left.
    EXPECT_EQ(engine().state.openEnd, t + 90);
    EXPECT_TRUE(engine().state.warned);
    EXPECT_EQ(fake.notifications.back(), "news closes in 2 minutes.");
}

TEST_F(Tick, AChangeThatFallsDueIsInForceBeforeTheOpeningStarts) {
    SettingsChange longer;
    longer.value = SettingsChange::SetAccess{"news", 1800};
    // Asked for six hours earlier and due exactly at t0, the same moment at which the pending
    // opening falls due.
    state.queue = {QueuedChange{1, longer, t0 - 21600, t0, std::nullopt}};
    state.pendingSet = "news";
    state.pendingAt = t0 - 300;
    remake();
    tick(t0);
    EXPECT_TRUE(engine().state.queue.empty());
    EXPECT_EQ(engine().settings.sets[0].access, 1800);
    // 1800 s shows that the queue was applied first. Had the opening come first, its end would
    // have been fixed with the old 900 s.
    EXPECT_EQ(engine().state.openEnd, t0 + 1800);
}

TEST_F(Tick, InAccountModeAStartedOpeningIsReported) {
    state.account = AccountOpenings{};
    // A value here, even a default one, is what puts the engine in account mode; the earlier
    // opening without it left no outbox.
    remake();
    ask(t0, {"news", "the", "paper"});
    tick(t0 + 300);
    ASSERT_EQ(engine().accountOutbox().size(), 1u);
    const AccountReport r = engine().accountOutbox().front();
    EXPECT_EQ(r.kind, "open");
    // Only the length is checked, because the ID is made anew and has no predictable value.
    EXPECT_EQ(r.id.size(), 12u);
    EXPECT_EQ(r.at, t0 + 300);
    EXPECT_EQ(r.set, "news");
    EXPECT_EQ(r.startsAt, t0 + 300);
    EXPECT_EQ(r.endsAt, t0 + 1200);
    EXPECT_EQ(r.reason, "the paper");
    EXPECT_EQ(r.dayKey, "2026-03-04");
    // The week's key is the date of its Monday: 4 March 2026 is a Wednesday, so 2 March.
    EXPECT_EQ(r.weekKey, "2026-03-02");
}

TEST_F(Tick, AnOpeningFromTheAccountStartsWhenTheAccountSaysOrIsDropped) {
    AccountOpenings account;
    // The account's opening runs from t0 + 60 to t0 + 960. Its start decides, although `pendingAt`
    // says t0 and has already passed at the first tick.
    account.open = AccountOpenings::Open{"news", t0 + 60, t0 + 960, "other mac", "install-2", ""};
    state.account = account;
    state.pendingSet = "news";
    state.pendingAt = t0;
    state.openFromAccount = true;
    state.openReason = "why";
    remake();

    tick(t0 + 30);  // before the account's start: nothing happens
    EXPECT_EQ(engine().state.pendingSet, "news");
    tick(t0 + 60);
    EXPECT_FALSE(engine().state.pendingSet);
    EXPECT_FALSE(engine().state.pendingAt);

    // The account's opening names another set: dropped, every mark with it.
    engine().state.pendingSet = "news";
    engine().state.pendingAt = t0;
    engine().state.openFromAccount = true;
    // The local request and the account's opening now disagree about the set, so the request, its
    // reason and its origin mark must all go.
    engine().state.account->open->set = "games";
    tick(t0 + 90);
    EXPECT_FALSE(engine().state.pendingSet);
    EXPECT_FALSE(engine().state.openReason);
    EXPECT_FALSE(engine().state.openFromAccount);
}

TEST_F(Tick, AnAccountOpeningForASetThatIsGoneLeavesNoMarkBehind) {
    state.account = AccountOpenings{};
    // Names no set in the settings, so the request cannot open and is dropped.
    state.pendingSet = "gone";
    state.pendingAt = t0;
    state.openFromAccount = true;
    remake();
    tick(t0 + 5);
    EXPECT_FALSE(engine().state.pendingSet);
    // The origin mark has to go with the request; left behind, it could be taken to belong to a
    // later one.
    EXPECT_FALSE(engine().state.openFromAccount);
}

// ---- The open set.

TEST_F(Tick, TheOpenSetIsWarnedTwoMinutesAheadAndClosedAtItsEnd) {
    state.openSet = "news";
    state.openStart = t0 - 600;
    // At t0 there are 121 s left and no warning yet; a second later there are 120, and it is
    // given.
    state.openEnd = t0 + 121;
    remake();
    tick(t0);
    EXPECT_FALSE(engine().state.warned);
    tick(t0 + 1);
    EXPECT_TRUE(engine().state.warned);
    EXPECT_EQ(fake.notifications.back(), "news closes in 2 minutes.");
    // Remembered so that the next tick, still inside the two minutes, can be shown to add no
    // second warning.
    const size_t told = fake.notifications.size();
    tick(t0 + 2);
    EXPECT_EQ(fake.notifications.size(), told);

    tick(t0 + 121);
    EXPECT_FALSE(engine().state.openSet);
    EXPECT_TRUE(engine().state.cooldownUntil);
    EXPECT_EQ(fake.eventLog.back().kind, Event::Kind::accessClosed);
    // Closing must also put the set's name back into the hosts block.
    EXPECT_NE(fake.hosts.find("news.example.com"), std::string::npos);
}

TEST_F(Tick, AnOpenSetNoLongerInTheRulesStaysOpenUntilItsEnd) {
    // No set of this name is in the settings, so the end stored in the state alone decides when it
    // closes.
    state.openSet = "old";
    state.openStart = t0 - 60;
    state.openEnd = t0 + 600;
    remake();
    tick(t0);
    EXPECT_EQ(engine().state.openSet, "old");
    tick(t0 + 600);
    EXPECT_FALSE(engine().state.openSet);
}

// ---- The administrator request.

TEST_F(Tick, AnAdministratorRequestWaitsForItsPauseThenLapsesWithoutAZorivodeAccount) {
    // ann is an administrator here so that the Mac has one. Otherwise the policing pass would give
    // her the rights and notify her, and the check for no notifications would fail.
    fake.adminSet = {"root", "ann"};
    fake.accountSet = {"ann"};
    state.adminPendingAt = t0;
    remake();
    // Read from the engine and not from the fixture, because the constructor can raise the
    // configured value.
    const double pause = static_cast<double>(engine().settings.admin.pause);
    tick(t0 + pause - 1);
    EXPECT_EQ(engine().state.adminPendingAt, t0);
    fake.logLines.clear();
    tick(t0 + pause);
    EXPECT_FALSE(engine().state.adminPendingAt);
    EXPECT_TRUE(hasLine(fake.logLines, "  admin request lapsed: there is no zori admin account."));
    EXPECT_TRUE(fake.notifications.empty());
}

TEST_F(Tick, ARefusedAdministratorRequestIsLoggedToldAndUndoneWithTheAccount) {
    state.adminPendingAt = t0;
    state.lockedUntil = t0 + 86400;
    state.lockReasons = {"something"};
    // Says that the request came from the account, so its refusal has to be reported back there as
    // "admin-undo".
    state.adminFromAccount = true;
    state.account = AccountOpenings{};
    remake();
    const Date t = t0 + static_cast<double>(engine().settings.admin.pause);
    tick(t);
    EXPECT_FALSE(engine().state.adminPendingAt);
    EXPECT_FALSE(engine().state.adminFromAccount);
    EXPECT_TRUE(hasLine(fake.logLines, "  admin request lapsed: Admin is locked until "));
    ASSERT_FALSE(fake.notifications.empty());
    EXPECT_EQ(fake.notifications.back().rfind("Admin didn't turn on. Admin is locked until ", 0), 0u);
    ASSERT_EQ(engine().accountOutbox().size(), 1u);
    const AccountReport r = engine().accountOutbox().front();
    EXPECT_EQ(r.kind, "admin-undo");
    EXPECT_EQ(r.at, t);
    // The report concerns admin and no site set, so it carries neither a set nor a start.
    EXPECT_FALSE(r.set);
    EXPECT_FALSE(r.startsAt);
    EXPECT_EQ(r.dayKey, "2026-03-04");
}

TEST_F(Tick, ALocalAdministratorRequestSendsNothingToTheAccount) {
    state.adminPendingAt = t0;
    state.lockedUntil = t0 + 86400;
    // The same refusal in account mode but without the origin mark: the account never knew of the
    // request, so there is nothing to undo.
    state.account = AccountOpenings{};
    remake();
    tick(t0 + static_cast<double>(engine().settings.admin.pause));
    EXPECT_TRUE(engine().accountOutbox().empty());
}

// ---- The administrator window.

TEST_F(Tick, AnOpenWindowIsWarnedOnceAndEndsAtItsEndWithoutAPolicingPass) {
    fake.adminSet = {"root"};  // would be mended by a policing pass
    state.adminOpen = true;
    // 301 s before the end is too early for the warning; the tick at t0 + 1, with 300 s left,
    // gives it.
    state.adminEnd = t0 + 301;
    remake();
    tick(t0);
    EXPECT_FALSE(engine().state.adminWarned);
    tick(t0 + 1);
    EXPECT_TRUE(engine().state.adminWarned);
    EXPECT_EQ(fake.notifications, std::vector<std::string>{"Admin turns off in 5 minutes."});
    tick(t0 + 2);
    EXPECT_EQ(fake.notifications.size(), 1u);
    EXPECT_TRUE(fake.callsStartingWith("setAdmin").empty());
    // While the window is open zori stays out of the admin group and the time of the last pass
    // stays empty: both show that policing is held back.
    EXPECT_FALSE(engine().state.lastIdleCheck);

    tick(t0 + 301);
    EXPECT_FALSE(engine().state.adminOpen);
}

TEST_F(Tick, ADueRequestOpensAWindowWhoseBrokenRuleEndsItInTheSameTick) {
    state.adminPendingAt = t0;
    remake();
    // The whole pause has passed, nothing locks admin and zori is there, so this tick opens the
    // window and makes the temporary account once.
    const Date t = t0 + static_cast<double>(engine().settings.admin.pause);
    tick(t);
    EXPECT_FALSE(engine().state.adminPendingAt);
    ASSERT_TRUE(engine().state.adminOpen);
    EXPECT_EQ(fake.callsStartingWith("createTempAdmin").size(), 1u);

    // An account made during the window is a broken rule: the window ends at once, long before
    // its end, and admin windows lock.
    fake.accountSet.insert("eve");
    tick(t + 60);
    EXPECT_FALSE(engine().state.adminOpen);
    EXPECT_TRUE(engine().state.lockedUntil);
    EXPECT_TRUE(hasLine(fake.logLines, "VIOLATION: the account eve was created (deleted)"));
}

// Room to end them was there when they were asked for, and is gone when they fall due: the
// opening lapses and the window does not start, each said, and nothing of them is made.
TEST_F(Tick, ALooseningDueWithoutTheRoomThatEndsItLapsesAndIsTold) {
    struct Case {
        const char* what;
        std::function<Date()> ask;  ///< asks, and answers when it falls due
        std::string line, told;
    };
    const Case cases[] = {
        {"an opening", [&] { ask(t0); return t0 + static_cast<double>(engine().settings.sets[0].pause); },
         "  news request lapsed: the disk is too full to close it again",
         "news didn't open. " + std::string(Engine::tooFullToOpen)},
        {"a window", [&] {
             // Placed straight in the state, with the due time worked out from the engine's own
             // pause.
             engine().state.adminPendingAt = t0;
             return t0 + static_cast<double>(engine().settings.admin.pause);
         },
         "  admin could not start: the disk is too full to end a window",
         "Admin didn't turn on. " + std::string(Engine::tooFullToOpen)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        remake();
        fake.enforcingRoom = true;
        // Must run between the two switches of `enforcingRoom`: there has to be room when the
        // opening is asked for, as `ask` expects it to be accepted, and none when it falls due.
        const Date due = c.ask();
        fake.enforcingRoom = false;
        fake.logLines.clear();
        fake.notifications.clear();
        tick(due);
        EXPECT_FALSE(engine().state.pendingSet);
        EXPECT_FALSE(engine().state.openSet);
        EXPECT_FALSE(engine().state.adminPendingAt);
        EXPECT_FALSE(engine().state.adminOpen);
        EXPECT_TRUE(fake.callsStartingWith("createTempAdmin").empty());
        EXPECT_TRUE(hasLine(fake.logLines, c.line));
        // Compares the whole list, so the refusal must be told exactly once and without any word
        // of an opening.
        EXPECT_EQ(fake.notifications, std::vector<std::string>{c.told});
    }
}

TEST_F(Tick, AWindowWithoutAnEndEndsAtOnce) {
    // `adminEnd` is left empty. A missing end counts as already over, not as unlimited.
    state.adminOpen = true;
    remake();
    tick(t0);
    EXPECT_FALSE(engine().state.adminOpen);
}

// ---- The policing pass.

TEST_F(Tick, PolicingRunsAtMostEveryThirtySecondsOutsideAWindow) {
    // With neither a zori account nor an administrator, each policing pass makes ann one. The fake
    // carries this out, so taking the right away again by hand makes the number of calls equal to
    // the number of passes.
    fake.accountSet = {"ann"};
    fake.adminSet = {"root"};
    tick(t0);
    EXPECT_EQ(engine().state.lastIdleCheck, t0);
    EXPECT_EQ(fake.callsStartingWith("setAdmin"), std::vector<std::string>{"setAdmin ann on"});
    fake.adminSet = {"root"};
    tick(t0 + 5);
    tick(t0 + 29);
    EXPECT_EQ(fake.callsStartingWith("setAdmin").size(), 1u);
    EXPECT_EQ(engine().state.lastIdleCheck, t0);
    // Exactly 30 s after the last pass is enough for the next; 29 s were not.
    tick(t0 + 30);
    EXPECT_EQ(fake.callsStartingWith("setAdmin").size(), 2u);
    EXPECT_EQ(engine().state.lastIdleCheck, t0 + 30);
}

TEST_F(Tick, TheZorivodeIsPutBackIntoTheAdminGroup) {
    // zori's account exists and only its place in the group is missing. ann's rights mean that the
    // Mac is not without an administrator, so the separate rescue for that case stays out of this.
    fake.adminSet = {"root", "ann"};
    tick(t0);
    EXPECT_EQ(fake.callsStartingWith("setAdmin zori"), std::vector<std::string>{"setAdmin zori on"});
    EXPECT_TRUE(hasLine(fake.logLines, "  zori was out of the admin group outside a window; put back"));
    ASSERT_FALSE(fake.eventLog.empty());
    EXPECT_EQ(fake.eventLog.front(), (Event{t0, Event::Kind::lockout, std::nullopt, std::nullopt,
                                            "zori was removed from the admin group outside a window (put back)"}));
    ASSERT_FALSE(fake.posts.empty());
    EXPECT_EQ(fake.posts.front(),
              (std::pair<std::string, std::string>{"/tamper",
                                                   "zori was removed from the admin group outside an admin window; put back"}));
}

TEST_F(Tick, TheZorivodeIsLeftAloneInRehearsalWhileBeingMadeOrWhenItIsTheUser) {
    struct Case {
        const char* what;
        bool trial;
        // False marks an account that is still being made; the other two cases leave it empty and
        // are exempt for reasons of their own.
        std::optional<bool> made;
        std::string guardian;
    };
    for (const Case& c : std::vector<Case>{{"trial", true, std::nullopt, "zori"},
                                           {"being made", false, false, "zori"},
                                           {"the user", false, std::nullopt, "ann"}}) {
        // Each row switches on a single exemption, so a failure points to the condition that
        // broke.
        settings.trial = c.trial;
        settings.guardian = c.guardian;
        state.guardianMade = c.made;
        fake.adminSet = {"root", "ann"};
        fake.calls.clear();
        remake();
        tick(t0);
        EXPECT_TRUE(fake.callsStartingWith("setAdmin zori").empty()) << c.what;
    }
}

TEST_F(Tick, TheUsersAdministratorRightsAreTakenAwayAndASecondTimeReported) {
    fake.adminSet = {"root", "zori", "ann"};
    tick(t0);
    EXPECT_EQ(fake.callsStartingWith("setAdmin"), std::vector<std::string>{"setAdmin ann off"});
    EXPECT_TRUE(hasLine(fake.logLines, "  admin rights for ann found outside a window and removed"));
    // The first find is only logged and its time kept; it makes neither an event nor a post.
    EXPECT_TRUE(fake.eventLog.empty());
    EXPECT_TRUE(fake.posts.empty());
    EXPECT_EQ(engine().state.adminStrippedAt, t0);

    // The first pass really took ann out of the fake's group, so she is put in again to be found a
    // second time.
    fake.adminSet.insert("ann");
    tick(t0 + 30);
    EXPECT_EQ(fake.callsStartingWith("setAdmin").size(), 2u);
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0], (Event{t0 + 30, Event::Kind::lockout, std::nullopt, std::nullopt,
                                       "ann was made an administrator outside a window (removed)"}));
    ASSERT_EQ(fake.posts.size(), 1u);
    EXPECT_EQ(fake.posts[0].second, "ann was made an administrator outside an admin window; removed");
    EXPECT_EQ(engine().state.adminStrippedAt, t0 + 30);
}

TEST_F(Tick, TheUserKeepsAdministratorRightsWhileThePasswordIsOnItsWayOrInRehearsal) {
    // A password still to be handed over protects ann's rights: taking them before it has arrived
    // could leave her without a way to an administrator.
    state.setHandOvers({HandOver{"password", "pw", "zori", t0}});
    fake.adminSet = {"root", "zori", "ann"};
    remake();
    tick(t0);
    EXPECT_TRUE(fake.callsStartingWith("setAdmin ann").empty());

    // The hand-over is removed again so that rehearsal alone has to explain the second result.
    state.setHandOvers({});
    settings.trial = true;
    remake();
    tick(t0 + 60);
    EXPECT_TRUE(fake.callsStartingWith("setAdmin ann").empty());
}

TEST_F(Tick, AMacWithoutAnAdministratorGetsTheUserBackEvenInRehearsalOrWhenStopped) {
    fake.accountSet = {"ann"};  // no Zorivode account to put back first
    for (bool trial : {false, true}) {
        settings.trial = trial;
        fake.adminSet = {"root"};
        fake.notifications.clear();
        remake();
        tick(t0);
        EXPECT_TRUE(fake.adminSet.count("ann")) << trial;
        EXPECT_EQ(fake.notifications, std::vector<std::string>{"Your Mac had no administrator, so Quindle made you one again. Open Setup in the Quindle menu to continue."});
        EXPECT_TRUE(hasLine(fake.logLines, "  no administrator was left on this Mac; ann is one again"));
    }
    settings.trial = false;
    // Rehearsal is switched off here so that this case shows the rescue working under the stopped
    // setting alone.
    settings.stopped = true;
    fake.adminSet = {"root"};
    remake();
    tick(t0);
    EXPECT_TRUE(fake.adminSet.count("ann"));
}

// Neither root nor a record of the system's own services is an administrator a person can log in
// with: a Mac whose group holds only those has none, and the user is made one again.
TEST_F(Tick, OnlyAnAccountAPersonLogsInWithIsTheMacsAdministrator) {
    struct Case {
        const char* what;
        std::set<std::string> admins;
        bool givenBack;
    };
    const Case cases[] = {
        {"root alone", {"root"}, true},
        {"root and a service's record", {"root", "_mbsetupuser"}, true},
        {"another person", {"root", "_mbsetupuser", "bob"}, false},
    };
    // bob has an ordinary account, so his place in the group is enough and ann is given nothing.
    fake.accountSet = {"ann", "bob"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.adminSet = c.admins;
        remake();
        tick(t0);
        EXPECT_EQ(fake.adminSet.count("ann") > 0, c.givenBack);
    }
}

// Records the call as the plain fake does but reports failure and keeps the account, so the engine
// finds the same leftover at its next pass.
struct KeepsAccounts : FakeSystem {
    bool deleteTempAdmin(const std::string& name, uint32_t uid) override {
        calls.push_back("deleteTempAdmin " + name + " " + std::to_string(uid));
        return false;
    }
};

TEST_F(Tick, ALeftoverTemporaryAdministratorIsRemovedOrTriedAgainAtEveryPass) {
    fake.accountSet.insert("quindle-admin");
    // The stored user ID is passed along with the name, so the expected call ends in 401.
    state.adminUID = 401;
    tick(t0);
    EXPECT_EQ(fake.callsStartingWith("deleteTempAdmin"), std::vector<std::string>{"deleteTempAdmin quindle-admin 401"});
    EXPECT_TRUE(hasLine(fake.logLines, "  leftover quindle-admin account removed"));

    KeepsAccounts keeping;
    keeping.accountSet = {"ann", "zori", "quindle-admin"};
    keeping.adminSet = {"root", "zori"};
    // Built directly because the fixture's engine talks to `fake`. The empty state has no user ID
    // either, which is why only the number of calls is checked below.
    Engine e(settings, State{}, keeping, Calendar(zone));
    e.tick(t0);
    EXPECT_TRUE(hasLine(keeping.logLines, "  leftover quindle-admin could not be removed; removing it is tried again"));
    e.tick(t0 + 30);
    EXPECT_EQ(keeping.callsStartingWith("deleteTempAdmin").size(), 2u);
    // Two attempts but a single line: a removal that keeps failing must not fill the log every 30
    // s.
    EXPECT_EQ(std::count_if(keeping.logLines.begin(), keeping.logLines.end(),
                            [](const std::string& line) { return line.find("leftover") != std::string::npos; }),
              1);
}

TEST_F(Tick, ProcessesOfTheDeletedAccountAreStoppedAndTheStoppedMarkIsLogged) {
    // No quindle-admin account exists in the fake, only its former ID in the state and a process
    // still running under that ID.
    state.adminUID = 401;
    fake.uidsWithProcesses = {401};
    fake.stoppedFlag = true;
    tick(t0);
    EXPECT_EQ(fake.callsStartingWith("endProcesses"), std::vector<std::string>{"endProcesses 401"});
    EXPECT_TRUE(hasLine(fake.logLines, "  processes left running as the deleted quindle-admin (user ID 401) stopped"));
    EXPECT_TRUE(hasLine(fake.logLines, "  Quindle was stopped and has been restarted"));
    // The mark is taken away once it has been logged, so one stop isn't reported at every pass.
    EXPECT_FALSE(fake.stoppedFlag);

    // A user id that an account uses again is not the deleted account's.
    fake.uidsWithProcesses = {401};
    fake.usedUIDs = {401};
    tick(t0 + 30);
    EXPECT_EQ(fake.callsStartingWith("endProcesses").size(), 1u);
}

// ---- Order.

TEST_F(Tick, StepsRunInTheirOrder) {
    // What follows gives nearly each step of the tick something to do that leaves one recognisable
    // call behind, so the order can be read from a single list.
    settings.alwaysApps = {"com.example.game"};
    fake.apps = {{7, "com.example.game", "Game", true}, {8, "com.apple.Safari", "Safari", true}};
    fake.adminSet = {"root", "zori", "ann"};
    state.pendingSet = "news";
    state.pendingAt = t0 - 300;
    // Makes the admin request fail. If it succeeded, a window would open and the policing pass,
    // which the order below needs, would not run.
    state.lockedUntil = t0 + 86400;
    state.adminPendingAt = t0 - 86400;
    state.freezeUntil = t0;  // over now; the opening below could not start while it held
    remake();
    tick(t0);

    const std::vector<std::string> order = {
        "notify The freeze is over.",       // freeze and focus
        "quitApp 7",                        // applications
        "beat /unguarded Safari",           // browsers
        "notify news is open until",        // the pending opening
        "notify Admin didn't turn on.",     // the administrator request
        "setAdmin ann off",                 // the policing pass
        "writeHosts",                       // the hosts block
    };
    size_t last = 0;
    for (const auto& prefix : order) {
        const size_t at = callIndex(prefix);
        ASSERT_NE(at, SIZE_MAX) << prefix;
        // Each position is that of the first matching call, so a step that ran too early breaks
        // the rising sequence.
        EXPECT_GE(at, last) << prefix;
        last = at;
    }
    // Compared in full, since the report about the browser also starts with "beat "; only the
    // plain heartbeat has nothing after it.
    EXPECT_EQ(fake.calls.back(), "beat ");  // the heartbeat, last
}

// ---- A broken Mac.

struct BrokenSystem : FakeSystem {
    std::set<std::string> admins() override { throw std::runtime_error("no directory service"); }
    std::set<std::string> accounts() override { throw std::runtime_error("no directory service"); }
    std::vector<RunningApp> runningApps() override { throw std::runtime_error("no process list"); }
    std::string readHosts() override { return ""; }
    void beat(const std::string&) override { throw std::runtime_error("offline"); }
};

TEST_F(Tick, ATickOnABrokenMacCompletesAndLogs) {
    BrokenSystem broken;
    state.pendingSet = "news";
    state.pendingAt = t0 - 300;
    // Made on the broken system instead of the fixture's fake, with an opening that is due, so a
    // later step has something to show.
    Engine e(settings, state, broken, Calendar(zone));
    EXPECT_NO_THROW(e.tick(t0));
    // The tick's time is stored although the steps before it failed: an error is caught and logged
    // for each step and doesn't end the tick.
    EXPECT_EQ(e.state.lastTick, t0);
    EXPECT_EQ(e.state.openSet, "news");  // the steps after the failing ones ran
    EXPECT_TRUE(hasLine(broken.logLines, "  tick: browsers failed: no process list"));
    EXPECT_TRUE(hasLine(broken.logLines, "  tick: the heartbeat failed: offline"));
    EXPECT_TRUE(hasLine(broken.logLines, "the hosts file could not be read; leaving it alone this time"));
    // Stored only after a beat that succeeded. Left empty, it makes the heartbeat due again at
    // once instead of after 600 s.
    EXPECT_FALSE(e.state.lastBeat);  // retried at the next tick
}

}  // namespace
}  // namespace quindle
