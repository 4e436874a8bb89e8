// Edits of settings.json made outside the engine: what is taken, what is put back, and who hears.

#include <algorithm>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Edit = Engine::OutsideEdit;
using Lines = std::vector<std::string>;

// Checks what the engine does with an edited copy of its rules: stricter parts come into force,
// looser parts are put back, and the result lists both by name. A test stages settings and fake
// accounts, then edited() copies the rules in force, the test changes the copy, and take() hands
// it over at the fixed time t0. Staged settings reach the engine if they are set before the first
// call to engine() or are followed by remake(). The outcome is read from the engine's settings,
// the log, the events and the calls the fake recorded.
SiteSet newsSet() {
    SiteSet s;
    s.name = "news";
    s.sites = {"news.example.com"};
    return s;
}

struct OutsideEdits : test::EngineFixture {
    OutsideEdits() {
        settings.me = "ann";
        settings.guardian = "zori";
        settings.sets = {newsSet()};
        // An address is present from the start because replacing one is put back, while filling in
        // a first one is taken.
        settings.heartbeatURL = "https://beat.example.com/one";
        // Protected: the Zorivode is an administrator with an account here.
        fake.accountSet = {"ann", "zori"};
        // Zori's place in this list keeps the rules guarded: the test that names ann here instead
        // sees looser rules taken whole.
        fake.adminSet = {"root", "zori"};
    }
    Date t0 = at(2026, 3, 4, 10, 0);

    /// The rules in force, to edit.
    Settings edited() { return engine().settings; }
    // Empties the log first so that note() reads a line this edit wrote. Calls, events and posts
    // add up, so a test that compares them after an earlier edit clears them itself.
    Edit take(const Settings& edit) {
        fake.logLines.clear();
        return engine().takeOutsideEdit(edit, t0);
    }
    // Cuts the time stamp and the two spaces after it from the last log line: "2026-03-04 10:00"
    // has 16 characters, so the text starts at 18.
    std::string note() const { return fake.logLines.empty() ? "" : fake.logLines.back().substr(local(t0).size() + 2); }
    // Counts posts and heartbeat calls. Notifications are not part of it, so a test that cares
    // about them checks fake.notifications as well.
    bool toldTheZorivode() const { return !fake.posts.empty() || !fake.beats.empty(); }
};

TEST_F(OutsideEdits, TheSameRulesSavedAgainChangeNothing) {
    // Another key order and spacing decode to the same rules, which encode to the same bytes.
    Settings again = Settings::parse(engine().settings.json() + "\n\n");
    // The fields are, in order, same, taken and putBack. With same true there is nothing to write
    // or log, which the next lines check.
    EXPECT_EQ(take(again), (Edit{true, {}, {}}));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(fake.logLines.empty());
    EXPECT_FALSE(engine().settingsChanged);
}

TEST_F(OutsideEdits, AStricterEditIsTakenAndRecordedWithoutTellingTheZorivode) {
    Settings edit = edited();
    // One more blocked site makes the set stricter. The result says "stricter rules" and does not
    // name the set, unlike a set that is put back.
    edit.sets[0].sites.push_back("more.example.com");
    EXPECT_EQ(take(edit), (Edit{false, {"stricter rules"}, {}}));
    EXPECT_EQ(note(), "settings.json was edited outside Quindle; in force: stricter rules");
    EXPECT_EQ(engine().settings.sets[0].sites, (Lines{"news.example.com", "more.example.com"}));
    EXPECT_TRUE(engine().settingsChanged);
    // The settings are written although nothing was undone, so the file and the rules in memory
    // hold the same bytes.
    EXPECT_EQ(fake.settingsBytes, engine().settings.json());
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0], (Event{t0, Event::Kind::ruleTightened, std::nullopt, std::nullopt,
                                       "settings.json edited outside Quindle: stricter rules"}));
    EXPECT_FALSE(toldTheZorivode());
    EXPECT_TRUE(fake.notifications.empty());
}

TEST_F(OutsideEdits, AMixedEditTakesTheStricterPartsAndPutsBackTheLooser) {
    Settings edit = edited();
    // Going from 900 to 3600 seconds is looser and is undone, while the blocked site added below
    // is stricter and stays. One loosening does not cost the user the tightening saved with it.
    edit.sets[0].access = 3600;
    edit.alwaysBlocked.push_back("casino.example.com");
    EXPECT_EQ(take(edit), (Edit{false, {"stricter rules"}, {"the set news"}}));
    EXPECT_EQ(engine().settings.sets[0].access, 900);
    // The list has entries by default, so look for the added one and don't compare the whole list.
    EXPECT_NE(std::find(engine().settings.alwaysBlocked.begin(), engine().settings.alwaysBlocked.end(),
                        "casino.example.com"),
              engine().settings.alwaysBlocked.end());
    EXPECT_EQ(note(), "settings.json was edited outside Quindle; in force: stricter rules; put back: the set news");

    // The tightening comes first, then a lockout event for what was put back. An edit with nothing
    // to put back leaves just the first kind.
    ASSERT_EQ(fake.eventLog.size(), 2u);
    EXPECT_EQ(fake.eventLog[0].kind, Event::Kind::ruleTightened);
    EXPECT_EQ(fake.eventLog[1], (Event{t0, Event::Kind::lockout, std::nullopt, std::nullopt,
                                       "settings.json was edited outside Quindle (put back: the set news)"}));
    // The whole list is compared, so order counts: the corrected rules are written before the
    // post, the beat and the notification go out.
    EXPECT_EQ(fake.calls, (Lines{
                              "writeSettings",
                              "post /tamper",
                              "beat /log?msg=settings-edited-outside",
                              "notify Quindle's settings were changed outside Quindle. Changes that relax a rule are "
                              "undone, and your Zorivode is notified.",
                          }));
    EXPECT_EQ(fake.posts[0].second,
              "settings.json was edited outside Quindle outside an admin window; what relaxed was put back: the set news");
}

TEST_F(OutsideEdits, EachLooserRuleIsPutBackUnderItsOwnName) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
        Lines putBack;
    };
    const std::vector<Case> cases = {
        {"shorter wait", [](Settings& s) { s.looseningDelay = 60; }, {"the waiting period"}},
        {"Safe Search off", [](Settings& s) { s.safeSearch = false; }, {"SafeSearch"}},
        {"set removed", [](Settings& s) { s.sets.clear(); }, {"the set news"}},
        {"always-blocked removed", [](Settings& s) { s.alwaysBlocked.clear(); }, {"sites blocked all the time"}},
        {"block list off", [](Settings& s) { s.blocklist = false; }, {"the block list"}},
        {"DNS filter off", [](Settings& s) { s.dnsProxy = false; }, {"DNS filtering"}},
        {"block list from a local file", [](Settings& s) { s.blocklistURL = "file:///dev/null"; }, {"the block list"}},
        {"two at once",
         [](Settings& s) {
             // The wait is changed before the set, yet the set is named first in the result: the
             // list follows the engine's order of parts, not the order of the edits.
             s.looseningDelay = 60;
             s.sets[0].perDay = 9;
         },
         {"the set news", "the waiting period"}},
    };
    for (const Case& c : cases) {
        // A fresh engine for each case, so that a rule wrongly left loose cannot spill over into
        // the next one.
        remake();
        fake.calls.clear();
        // Must be a copy: the engine's settings can change in place during take(), and the
        // comparison below would then prove nothing.
        Settings before = engine().settings;
        Settings edit = edited();
        c.change(edit);
        Edit result = take(edit);
        EXPECT_FALSE(result.same) << c.name;
        EXPECT_EQ(result.putBack, c.putBack) << c.name;
        EXPECT_TRUE(result.taken.empty()) << c.name;
        EXPECT_EQ(engine().settings, before) << c.name;
        EXPECT_EQ(fake.settingsBytes, before.json()) << c.name;  // the file is put back too
    }
}

TEST_F(OutsideEdits, IdentityAndLinkFieldsAreJudgedOneByOne) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
        Lines taken;
        Lines putBack;
    };
    const std::vector<Case> cases = {
        {"me", [](Settings& s) { s.me = "bob"; }, {}, {"which account Quindle protects"}},
        {"guardian", [](Settings& s) { s.guardian = "eve"; }, {}, {"the Zorivode account"}},
        {"temporary admin", [](Settings& s) { s.tempAdmin = "other-admin"; }, {}, {"the admin window's account"}},
        {"trial on", [](Settings& s) { s.trial = true; }, {}, {"trial mode"}},
        {"stopped", [](Settings& s) { s.stopped = true; }, {}, {"protection"}},
        {"heartbeat changed", [](Settings& s) { s.heartbeatURL = "https://elsewhere.example.com"; }, {},
         {"the heartbeat address"}},
        {"cut pattern", [](Settings& s) { s.cutPattern = "nothing"; }, {}, {"which browser connections close"}},
        {"both shortcuts",
         [](Settings& s) {
             // Two fields change but one name comes back, since both shortcuts count as a single
             // part.
             s.focusStartShortcut = "Start";
             s.focusEndShortcut = "End";
         },
         {"the focus shortcuts"}, {}},
        {"desktop users swapped", [](Settings& s) { s.desktopUsers = {"carl"}; }, {"who can use the desktop"},
         {"who can use the desktop"}},
    };
    for (const Case& c : cases) {
        // dora must be in the rules before the edit, or swapping her for carl would remove nobody.
        // The swap is a removal, which is taken, and an addition, which is put back, so one name
        // stands in both lists.
        settings.desktopUsers = {"dora"};
        remake();
        Settings before = engine().settings;
        Settings edit = edited();
        c.change(edit);
        Edit result = take(edit);
        EXPECT_EQ(result.taken, c.taken) << c.name;
        EXPECT_EQ(result.putBack, c.putBack) << c.name;
        // Checked after each case, also those that leave these fields alone, so a case that
        // disturbs another field shows up.
        EXPECT_EQ(engine().settings.me, "ann") << c.name;
        EXPECT_EQ(engine().settings.guardian, "zori") << c.name;
        EXPECT_FALSE(engine().settings.trial) << c.name;
        EXPECT_FALSE(engine().settings.stopped) << c.name;
        EXPECT_EQ(engine().settings.heartbeatURL, before.heartbeatURL) << c.name;
        EXPECT_EQ(engine().settings.cutPattern, before.cutPattern) << c.name;
    }
    // The swap kept the removal and dropped the addition.
    EXPECT_TRUE(engine().settings.desktopUsers.empty());

    // Shortcuts are taken.
    remake();
    Settings edit = edited();
    edit.focusStartShortcut = "Start";
    take(edit);
    EXPECT_EQ(engine().settings.focusStartShortcut, "Start");
}

TEST_F(OutsideEdits, TrialOffAndAFirstHeartbeatAddressAreTaken) {
    // The direction decides, not the field: ending a trial and filling in an empty address are
    // taken, while starting a trial or replacing an address is put back.
    settings.trial = true;
    settings.heartbeatURL.clear();
    remake();
    Settings edit = edited();
    edit.trial = false;
    edit.heartbeatURL = "https://beat.example.com/new";
    EXPECT_EQ(take(edit), (Edit{false, {"trial mode", "the heartbeat address"}, {}}));
    EXPECT_FALSE(engine().settings.trial);
    EXPECT_EQ(engine().settings.heartbeatURL, "https://beat.example.com/new");
    EXPECT_EQ(note(), "settings.json was edited outside Quindle; in force: trial mode, the heartbeat address");
    // These parts are named in the log, but unlike stricter rules they leave no ruleTightened
    // event.
    EXPECT_TRUE(fake.eventLog.empty());
}

TEST_F(OutsideEdits, TheServiceLinkIsKeptOnceAcceptedAndTakenBefore) {
    auto accepted = [](GuardianLink& link) {
        link.baseURL = "https://service.example.com";
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = "accepted";
    };
    // Not yet accepted: the edit's link is taken without an entry.
    Settings edit = edited();
    edit.guardianService.baseURL = "https://service.example.com";
    // Both lists are empty although same is false: the link did change, but it is not named as
    // taken.
    EXPECT_EQ(take(edit), (Edit{false, {}, {}}));
    EXPECT_EQ(engine().settings.guardianService.baseURL, "https://service.example.com");

    // The accepted link goes in through the fixture's settings and a new engine. Sent through
    // take(), it would itself be judged as an outside edit.
    accepted(settings.guardianService);
    remake();
    edit = edited();
    edit.guardianService.installKey = "stolen";
    EXPECT_EQ(take(edit).putBack, Lines{"the link to your Zorivode"});
    EXPECT_EQ(engine().settings.guardianService.installKey, "key-1");

    // Only details of an accepted link: dropped without a word, and the file rewritten.
    remake();
    // The earlier edits left entries, and take() clears just the log, so these are emptied by hand
    // before the exact comparisons below.
    fake.calls.clear();
    fake.eventLog.clear();
    edit = edited();
    edit.guardianService.contact = "someone@example.com";
    edit.version = 7;
    edit.rulesRevision = 3;
    EXPECT_EQ(take(edit), (Edit{false, {}, {}}));
    EXPECT_EQ(note(), "settings.json was edited outside Quindle");
    // The write is needed even though no part is named: the edited file would otherwise go on
    // holding values that are not in force.
    EXPECT_EQ(fake.calls, Lines{"writeSettings"});
    EXPECT_TRUE(fake.eventLog.empty());
    EXPECT_EQ(engine().settings.guardianService.contact, "");
    EXPECT_EQ(engine().settings.version, 1);
}

TEST_F(OutsideEdits, RulesWithProblemsAreNotTakenWhole) {
    Settings edit = edited();
    edit.sets.push_back(newsSet());  // the same set twice: stricter, but not valid
    // Being no looser is not enough. No single part was relaxed here, so the refusal carries the
    // general name "a rule", and the rules in force stay valid.
    Edit result = take(edit);
    EXPECT_EQ(result.putBack, Lines{"a rule"});
    EXPECT_EQ(engine().settings.sets.size(), 1u);
    EXPECT_TRUE(engine().settings.problems().empty());
}

TEST_F(OutsideEdits, ALocalBlockListRootNamedStaysThroughAStricterEdit) {
    // Set before the first call to engine(), so the file address is already in force when the edit
    // arrives. Switching to such an address is put back; keeping it is no change.
    settings.blocklistURL = "file:///lists/adult.txt";
    Settings edit = edited();
    edit.sets[0].sites.push_back("more.example.com");
    EXPECT_EQ(take(edit), (Edit{false, {"stricter rules"}, {}}));
    EXPECT_EQ(engine().settings.blocklistURL, "file:///lists/adult.txt");
    EXPECT_EQ(engine().settings.sets[0].sites.size(), 2u);
}

TEST_F(OutsideEdits, BeforeProtectionOrAfterItStoppedTheEditIsTakenWhole) {
    // Never protected: the Zorivode is not an administrator here.
    fake.adminSet = {"root", "ann"};
    Settings edit = edited();
    // Under protection the changes from here down to the account name would be put back, as the
    // tables above show one at a time. Without it they are not judged, and the result is the
    // single word "everything".
    edit.sets.clear();
    edit.alwaysBlocked.clear();
    edit.safeSearch = edit.dnsProxy = edit.blocklist = false;
    edit.blocklistURL = "file:///lists/adult.txt";  // root's own file may name a local list
    edit.me = "bob";
    EXPECT_EQ(take(edit), (Edit{false, {"everything"}, {}}));
    EXPECT_EQ(engine().settings, edit);
    EXPECT_EQ(note(), "settings reloaded from settings.json");
    EXPECT_FALSE(toldTheZorivode());
    EXPECT_TRUE(fake.eventLog.empty());

    // Stopped.
    fake.adminSet = {"root", "zori"};
    // The guardian is an administrator again, so it is the stopped flag that lets a waiting period
    // of zero through. Under protection even 60 seconds is put back.
    settings.stopped = true;
    remake();
    edit = edited();
    edit.looseningDelay = 0;
    EXPECT_EQ(take(edit).taken, Lines{"everything"});
    EXPECT_EQ(engine().settings.looseningDelay, 0);
}

TEST(RelaxedParts, EachPartIsJudgedAlone) {
    Settings old = Settings::defaults("ann");
    old.sets = {newsSet()};
    SiteSet games = newsSet();
    games.name = "games";
    old.sets.push_back(games);
    Settings next = old;
    // Games is edited before news but comes second in the result, which follows the order of the
    // sets and then goes on to the other parts.
    next.sets[1].cooldown = 0;     // looser
    next.sets[0].sites.clear();    // looser
    // The result says "news", as the old rules spell it, although the new rules say "NEWS".
    next.sets[0].name = "NEWS";    // found without regard to case
    next.allowed = {"example.com"};
    next.breaks.enabled = true;    // stricter
    // Flipped from whatever the default is. It is missing from the result because sharing does not
    // count as relaxing a rule.
    next.shareFocusApps = !old.shareFocusApps;
    EXPECT_EQ(Engine::relaxedParts(old, next), (Lines{"the set news", "the set games", "sites always allowed"}) );
    EXPECT_TRUE(Engine::relaxedParts(old, old).empty());
}

}  // namespace
}  // namespace quindle
