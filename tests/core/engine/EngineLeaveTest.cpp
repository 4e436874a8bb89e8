// Leaving: the request and its wait, the cancel, stopping at once, the stop itself, the request
// falling due, and the upkeep of a stopped Mac.

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

// Drives a stop of protection against a fake system and a hand-set time, from the request through
// the wait to the stop and the upkeep afterwards. Tests fill the fixture's settings and fake, make
// or remake the engine, then compare its reply and state with the calls, log lines, beats and
// notifications the fake recorded. A request sets leaveAt, leaveDue acts on it once that time
// comes, and the stop saves a fresh state and signed-out settings before it changes the system.
// keepStopped then repairs the admin group of a Mac already signed out.
SiteSet newsSet() {
    SiteSet s;
    s.name = "News";
    s.sites = {"news.example"};
    return s;
}

/// A protected Mac: alice is the user, zori the Zorivode's administrator account, and a person
/// accepted to be the Zorivode on the service.
struct Leaving : test::EngineFixture {
    Leaving() {
        settings.me = "alice";
        settings.guardian = "zori";
        settings.tempAdmin = "quindle-admin";
        settings.sets = {newsSet()};
        accept("zori@example.com");
        fake.accountSet = {"alice", "zori"};
        fake.adminSet = {"zori"};
    }
    // Wednesday 4 March 2026, 10:00.
    Date t = at(2026, 3, 4, 10, 0);

    // Writes to the fixture's settings, so tests that change the link this way remake the engine
    // before they use it.
    void accept(const std::string& email) {
        auto& link = settings.guardianService;
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = "accepted";
        link.guardianEmail = email;
    }
    // The service as Zorivode differs from a person only in the e-mail address: the link is just
    // as accepted, with escrowGuardianEmail in it.
    void escrow() { accept(std::string(escrowGuardianEmail)); }
    // Goes straight to Engine::leave, so words holds only what follows "leave" on the command
    // line. The engine's now is set to the same t as the argument, which keeps the log stamps in
    // step with the request when a test moves t on.
    Reply leave(const Words& words, Requester who = Requester::me) {
        engine().now = t;
        return engine().leave(words, t, who);
    }
};

// Runs a plain request once for each kind of Zorivode and checks that the wait, the reply, the
// notice and the log line agree with one another.
TEST_F(Leaving, TheWaitDependsOnWhoTheZorivodeIs) {
    struct Case {
        std::string name;
        bool service;
        bool guardianOnly;
        std::string contact, contactStatus;
        std::map<std::string, int64_t> delays;
        int64_t wait;
        std::string words;  ///< the wait as the reply gives it
        std::string notice;
        std::string logTail;
    };
    // Waits are in seconds: 604800 is 7 days, 86400 is 1 day, 21600 is 6 hours. A person whose
    // approval is needed gives 7 days, otherwise the loosening delay counts. The service gives 7
    // days, or 1 day once a contact has accepted; a contact who declined counts as none. An
    // escrowDelays entry for "leave" sets its own time: 1209600 / 86400 = 14 days.
    const std::vector<Case> cases = {
        {"person, approval needed", false, true, "", "", {}, 604800, "7 days",
         " zori@example.com is notified and can approve it sooner.",
         " unless zori@example.com denies it, or sooner if they approve it"},
        {"person, no approval", false, false, "", "", {}, 21600, "6 hours",
         " zori@example.com is notified and can approve it now or deny it.",
         " unless zori@example.com denies it, or sooner if they approve it"},
        {"service, no contact", true, false, "", "", {}, 604800, "7 days", " Nobody can make it sooner.", ""},
        {"service, declined contact", true, false, "bob@example.com", "declined", {}, 604800, "7 days",
         " Nobody can make it sooner.", ""},
        {"service, contact", true, false, "bob@example.com", "accepted", {}, 86400, "1 day",
         " bob@example.com is notified and can deny it before then. Nobody can make it sooner.",
         " unless bob@example.com denies it"},
        {"service's own time", true, false, "", "", {{"leave", 1209600}}, 1209600, "14 days",
         " Nobody can make it sooner.", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.service) escrow(); else accept("zori@example.com");
        // Stays at 6 hours in all rows, so a wait of 7 days or 1 day shows that another rule than
        // this setting decided it.
        settings.looseningDelay = 21600;
        settings.guardianOnly = c.guardianOnly;
        settings.guardianService.contact = c.contact;
        settings.guardianService.contactStatus = c.contactStatus;
        settings.guardianService.escrowDelays = c.delays;
        fake.logLines.clear();
        fake.beats.clear();
        // A new engine for each row: with the previous row's request still waiting, leave would
        // only answer that a stop is already set.
        auto& e = remake();

        // For the row with no approval this is 10:00 plus 21600 seconds, so 16:00 the same day.
        // The reply, the state and the log must all name this one time.
        const Date at = t + static_cast<double>(c.wait);
        EXPECT_EQ(leave({}), (Reply{true, "Quindle stops protecting your Mac at " + e.when(at) + ", in " + c.words +
                                              ". You'll be an administrator again and the Zorivode account is removed."
                                              " The app stays, so you can sign in again." +
                                              c.notice + " Your rules stay on your account."}));
        EXPECT_EQ(e.state.leaveAt, at);
        EXPECT_EQ(e.state.leaveRequestedAt, t);
        EXPECT_FALSE(e.state.leaveUninstall);
        EXPECT_EQ(fake.logLines,
                  (Words{"2026-03-04 10:00  stopping protection requested; it takes effect at " + e.when(at) + c.logTail}));
        EXPECT_EQ(fake.beats, (Words{"/log?msg=leave-requested"}));
        // Asking must change nothing on the system yet; the stop itself belongs to leaveDue.
        EXPECT_TRUE(fake.callsStartingWith("stopProtecting").empty());
    }
}

// A repeated request must neither push the time back nor alter what happens at the end, or asking
// twice would change a promise already made.
TEST_F(Leaving, ASecondRequestOnlyTellsWhenAndKeepsTheFirstChoice) {
    auto& e = engine();
    Reply first = leave({"uninstall", "please"});  // unknown words are passed over
    ASSERT_TRUE(first.ok);
    EXPECT_NE(first.text.find(". Then quindle uninstalls. zori@example.com"), std::string::npos) << first.text;
    EXPECT_EQ(e.state.leaveUninstall, true);
    EXPECT_EQ(fake.logLines.back().find("2026-03-04 10:00  stopping protection requested, then uninstalling; it takes effect at "), 0u);

    // Cleared by hand so that the next check can tell: if the second "uninstall" were taken up,
    // the field would be set again.
    e.state.leaveUninstall.reset();
    const Date at = *e.state.leaveAt;
    t += 3600;
    fake.beats.clear();
    EXPECT_EQ(leave({"uninstall"}), (Reply{true, "Quindle already stops protecting your Mac at " + e.when(at) + "."}));
    EXPECT_EQ(e.state.leaveAt, at);
    // t has moved on by 3600 seconds, so t - 3600 is the moment of the first request, which must
    // still stand.
    EXPECT_EQ(e.state.leaveRequestedAt, t - 3600);
    EXPECT_FALSE(e.state.leaveUninstall);
    EXPECT_TRUE(fake.beats.empty());
}

// Cancelling with nothing waiting is an error that leaves no trace in the log or the beats; with a
// request waiting it clears all three leave fields together.
TEST_F(Leaving, CancelNeedsAWaitingRequestAndClearsIt) {
    auto& e = engine();
    EXPECT_EQ(leave({"cancel"}), (Reply{false, "Quindle isn't set to stop protecting your Mac."}));
    EXPECT_TRUE(fake.logLines.empty());
    EXPECT_TRUE(fake.beats.empty());

    ASSERT_TRUE(leave({"uninstall"}).ok);
    fake.logLines.clear();
    fake.beats.clear();
    // The "now" after "cancel" is ignored. If it were read first, this would ask for a stop at
    // once and be refused, and the request would go on waiting.
    EXPECT_EQ(leave({"cancel", "now"}), (Reply{true, "Cancelled. Quindle keeps protecting your Mac."}));
    EXPECT_FALSE(e.state.leaveAt);
    EXPECT_FALSE(e.state.leaveRequestedAt);
    EXPECT_FALSE(e.state.leaveUninstall);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  stopping protection cancelled"}));
    EXPECT_EQ(fake.beats, (Words{"/log?msg=leave-cancelled"}));
    EXPECT_TRUE(fake.callsStartingWith("stopProtecting").empty());

    // "cancel" counts only as the first word.
    EXPECT_TRUE(leave({"please", "cancel"}).ok);
    // "please" stands first here, so "cancel" is just another unknown word and the line counts as
    // a new request.
    EXPECT_TRUE(e.state.leaveAt);
}

// Goes through handle(), which refuses words that are not plain text. A cancel is let through
// whatever trails it, because the first two words already say all that is needed and it keeps
// protection on.
TEST_F(Leaving, LeaveCancelCallsTheStopOffWhateverWordsFollowIt) {
    auto& e = engine();
    // Control characters, a terminal escape, a line break and two bytes that can't occur in UTF-8,
    // each of which would be refused in a word that matters.
    const std::vector<Words> further = {
        {"please"}, {"\x01"}, {"now\x1b[2J"}, {"line\nbreak"}, {"\xff\xfe"}, {"uninstall", "\x7f", "now"},
    };
    for (const Requester who : {Requester::me, Requester::root}) {
        for (const Words& more : further) {
            SCOPED_TRACE(testing::PrintToString(more));
            // Each round needs a request of its own, since the round before cancelled the last
            // one.
            ASSERT_TRUE(leave({}).ok);
            ASSERT_TRUE(e.state.leaveAt);
            Words words{"leave", "cancel"};
            words.insert(words.end(), more.begin(), more.end());
            EXPECT_EQ(e.handle(words, who, t), (Reply{true, "Cancelled. Quindle keeps protecting your Mac."}));
            EXPECT_FALSE(e.state.leaveAt);
            EXPECT_FALSE(e.state.leaveRequestedAt);
        }
    }
    // Words that say what to do are still checked: a request to leave, or a cancel that is not
    // plain text, is refused and the stop stays called off or waiting as it was.
    ASSERT_TRUE(leave({}).ok);
    const auto leaveAt = e.state.leaveAt;
    // In none of these is "leave" followed directly by a clean "cancel": the second word is
    // spoiled, the unreadable word comes between them, or the first word is spoiled. So the
    // exception doesn't apply and the waiting request keeps its time.
    for (const Words& words : std::vector<Words>{{"leave", "cancel\x01"}, {"leave", "\x01", "cancel"}, {"leave\x01", "cancel"}}) {
        SCOPED_TRACE(testing::PrintToString(words));
        EXPECT_EQ(e.handle(words, Requester::me, t), (Reply{false, std::string(Engine::unreadableWords)}));
        EXPECT_EQ(e.state.leaveAt, leaveAt);
    }
    EXPECT_TRUE(e.handle({"leave", "cancel"}, Requester::me, t).ok);
    // The cancel above left nothing waiting, so an empty leaveAt afterwards shows that the refused
    // "now" made no ordinary request either.
    EXPECT_EQ(e.handle({"leave", "now\x01"}, Requester::me, t), (Reply{false, std::string(Engine::unreadableWords)}));
    EXPECT_FALSE(e.state.leaveAt);
}

// "now" passes through several gates: the user is refused, root is refused while admin is on, and
// root is refused again when the service is the Zorivode.
TEST_F(Leaving, StoppingAtOnceNeedsRootAndAPersonAsZorivode) {
    const Reply needsPassword{false,
                              "Stopping at once needs your Zorivode's password. Without it, it takes effect after the "
                              "waiting period."};
    EXPECT_EQ(leave({"now"}), needsPassword);
    EXPECT_FALSE(engine().state.leaveAt);

    // An open admin window blocks even root. The flag is set on the same engine and taken off
    // again, so only the window explains the refusal.
    engine().state.adminOpen = true;
    EXPECT_EQ(leave({"now"}, Requester::root), (Reply{false, "Not while admin is on. Turn admin off first."}));
    engine().state.adminOpen = false;

    EXPECT_EQ(leave({"now"}, Requester::root),
              (Reply{true, "Quindle has stopped protecting your Mac. You're an administrator again, and you can sign "
                           "in again from Setup."}));
    // The fake records the user and then the Zorivode's account; a third word, "uninstall",
    // appears only when that was asked for.
    EXPECT_EQ(fake.callsStartingWith("stopProtecting"), (Words{"stopProtecting alice zori"}));

    // With the service as Zorivode nobody shortens the wait, root included.
    escrow();
    for (Requester who : {Requester::me, Requester::root}) {
        fake.calls.clear();
        // The stop above signed the first engine out, so each requester starts from a fresh one
        // that is still protecting.
        remake();
        const Reply expected = who == Requester::me
                                   ? needsPassword
                                   : Reply{false, "With Quindle as your Zorivode, nobody can make it sooner."};
        // Unlike "cancel", "now" counts in second place too. The user and root are refused with
        // different words, because a password would not help root here.
        EXPECT_EQ(leave({"uninstall", "now"}, who), expected) << toString(who);
        // An empty list means that not even the settings were written.
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_FALSE(engine().settings.stopped);
    }
}

// With no working Zorivode there is nobody to protect the rules for the user, so a plain request
// stops at once, with no wait and no password.
TEST_F(Leaving, AMacNeverProtectedStopsAtOnceForTheUser) {
    // Needed first: an accepted link alone makes neverProtected() false, whatever accounts exist.
    settings.guardianService.status = "invited";
    for (const auto& [accounts, admins] : std::vector<std::pair<std::set<std::string>, std::set<std::string>>>{
             {{"alice"}, {"alice"}},                // no Zorivode account at all
             {{"alice", "zori"}, {"alice"}},        // the Zorivode is not an administrator
             {{"alice"}, {"zori", "alice"}}}) {     // an administrator without an account
        fake.accountSet = accounts;
        fake.adminSet = admins;
        fake.calls.clear();
        auto& e = remake();
        EXPECT_TRUE(e.neverProtected());
        // The open window is checked before the stop at once, so even a Mac that was never
        // protected must turn admin off first.
        e.state.adminOpen = true;
        EXPECT_EQ(leave({}), (Reply{false, "Not while admin is on. Turn admin off first."}));
        e.state.adminOpen = false;
        EXPECT_EQ(leave({"uninstall"}),
                  (Reply{true, "Quindle has stopped protecting your Mac and is uninstalling. You're an administrator "
                               "again."}));
        EXPECT_EQ(fake.callsStartingWith("stopProtecting"), (Words{"stopProtecting alice zori uninstall"}));
        // The stop happened directly; no request was left waiting for leaveDue to find.
        EXPECT_FALSE(e.state.leaveAt);
    }

    // With "now" too, from the user.
    fake.accountSet = {"alice"};
    remake();
    EXPECT_TRUE(leave({"now"}).ok);
    EXPECT_TRUE(engine().settings.stopped);
}

// The fixture's zori has an account and is an administrator, so this Mac counts as protected and
// can't stop at once. With the link only invited, even a request that waits is refused.
TEST_F(Leaving, ANewZorivodeWhoHasNotAcceptedBlocksTheRequest) {
    settings.guardianService.status = "invited";
    EXPECT_EQ(leave({}), (Reply{false, "Your new Zorivode hasn't accepted yet. Stopping needs your Zorivode's "
                                       "password until they do."}));
    EXPECT_FALSE(engine().state.leaveAt);
    EXPECT_TRUE(fake.beats.empty());
    // Root still stops at once: it holds the Zorivode's password.
    EXPECT_TRUE(leave({"now"}, Requester::root).ok);
}

// Fixes the order of precedence: an accepted link decides first, then stopped, and only then the
// accounts.
TEST_F(Leaving, WhatDecidesThatAMacWasNeverProtected) {
    struct Case {
        std::string name;
        std::string status;
        bool stopped;
        std::set<std::string> accounts, admins;
        bool never;
    };
    // The second row is both accepted and stopped and gives false, so the link outranks the stop.
    // The third has a working Zorivode administrator but is stopped and gives true, so the stop
    // outranks the accounts. The last two show that the account must also be in the admin group.
    const std::vector<Case> cases = {
        {"accepted, even without a Zorivode account", "accepted", false, {"alice"}, {"alice"}, false},
        {"accepted, even after a stop", "accepted", true, {"alice"}, {"alice"}, false},
        {"stopped, even with a Zorivode administrator", "invited", true, {"alice", "zori"}, {"zori"}, true},
        {"a Zorivode administrator with an account", "invited", false, {"alice", "zori"}, {"zori"}, false},
        {"a Zorivode account that is no administrator", "", false, {"alice", "zori"}, {"alice"}, true},
    };
    for (const Case& c : cases) {
        settings.guardianService.status = c.status;
        settings.stopped = c.stopped;
        fake.accountSet = c.accounts;
        fake.adminSet = c.admins;
        EXPECT_EQ(remake().neverProtected(), c.never) << c.name;
    }
}

TEST_F(Leaving, TheStopHandsTheMacBackAndKeepsOnlyTheDNSBookkeeping) {
    auto& e = engine();
    e.now = t;
    // Puts the block into the hosts file first, so that its absence after the stop proves
    // something was removed.
    e.applyHosts();
    ASSERT_NE(fake.hosts.find("news.example"), std::string::npos);
    // From here to the DNS fields the state is filled with leftovers of many kinds. Each must be
    // gone afterwards, apart from dnsSaved and dnsUpstreams.
    e.state.frozenApps = {{42, "com.example.game"}};
    e.state.adminOpen = true;
    e.state.adminUID = 502;
    e.state.adminPassword = "secret";
    e.state.openSet = "News";
    e.state.queue.push_back(QueuedChange{});
    e.state.nextChangeID = 7;
    e.state.leaveAt = t;
    e.state.account = AccountOpenings{};
    e.state.dnsSaved = {{"Wi-Fi", {"192.0.2.1"}}};
    e.state.dnsUpstreams = {"192.0.2.1"};
    fake.calls.clear();
    fake.logLines.clear();

    EXPECT_EQ(e.stopProtecting(t, false),
              (Reply{true, "Quindle has stopped protecting your Mac. You're an administrator again, and you can sign in "
                           "again from Setup."}));

    // Compared as a whole against a fresh State with only the two DNS fields filled, so a leftover
    // in any compared field fails the test.
    State expected;
    expected.dnsSaved = {{"Wi-Fi", {"192.0.2.1"}}};
    expected.dnsUpstreams = {"192.0.2.1"};
    EXPECT_EQ(e.state, expected);

    EXPECT_EQ(e.settings, Settings::signedOut(settings));
    EXPECT_TRUE(e.settings.stopped);
    // The former Zorivode's name outlives the sign-out because keepStopped() needs it to take that
    // account out of the admin group.
    EXPECT_EQ(e.settings.stoppedGuardian, "zori");
    EXPECT_TRUE(e.blockedNames().empty());
    EXPECT_EQ(fake.hosts.find("news.example"), std::string::npos);

    // The order matters. The settings are written before anything is undone, so a restart midway
    // finds a Mac that is already stopped. The notification comes last, when it is known whether
    // the rights came back.
    EXPECT_EQ(fake.calls, (Words{"writeSettings", "thawApp 42", "deleteTempAdmin quindle-admin 502", "writeHosts",
                                "flushDNS", "stopProtecting alice zori",
                                "notify Quindle has stopped protecting your Mac. You're an administrator again."}));
    EXPECT_TRUE(fake.adminSet.count("alice"));
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0], (Event{t, Event::Kind::looseningApplied, std::nullopt, std::nullopt,
                                       "Quindle stopped protecting the Mac"}));
    EXPECT_EQ(fake.logLines,
              (Words{"2026-03-04 10:00  protection stopped: no rules, no Zorivode and no account on this Mac now"}));
}

// Here adminUID was never set, so there is no temporary account to delete. The same run covers the
// uninstall wording in the reply, the event, the log and the notification.
TEST_F(Leaving, TheStopLeavesTheTemporaryAdministratorAloneWhenThereIsNone) {
    auto& e = engine();
    e.now = t;
    EXPECT_EQ(e.stopProtecting(t, true).text,
              "Quindle has stopped protecting your Mac and is uninstalling. You're an administrator again.");
    EXPECT_TRUE(fake.callsStartingWith("deleteTempAdmin").empty());
    EXPECT_EQ(fake.eventLog.at(0).note, "Quindle stopped protecting the Mac and uninstalls");
    EXPECT_EQ(fake.logLines.back(),
              "2026-03-04 10:00  protection stopped: no rules, no Zorivode and no account on this Mac now; quindle uninstalls");
    EXPECT_EQ(fake.notifications.back(),
              "Quindle has stopped protecting your Mac and is uninstalling. You're an administrator again.");
}

// A directory that does not take the change (a full volume) keeps the rights from coming back:
// the answer and the notification say what the admin group holds, never what was asked of it.
TEST_F(Leaving, TheStopSaysTheRightsCameBackOnlyWhenTheAdminGroupHoldsThem) {
    const struct {
        bool uninstall;
        std::string reply, notice;
    } cases[] = {
        {false,
         "Quindle has stopped protecting your Mac, but your administrator rights were not given back. You can sign in "
         "again from Setup.",
         "Quindle has stopped protecting your Mac, but your administrator rights were not given back."},
        {true, "Quindle has stopped protecting your Mac and is uninstalling, but your administrator rights were not given back.",
         "Quindle has stopped protecting your Mac and is uninstalling, but your administrator rights were not given back."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uninstall);
        // Reset for each case so that alice starts outside the admin group and only a successful
        // restore could put her in it.
        fake.adminSet = {"zori"};
        fake.restoresFail = true;
        auto& e = remake();
        e.now = t;
        // The reply is still ok: protection did stop, and only the text tells that the rights are
        // missing.
        EXPECT_EQ(e.stopProtecting(t, c.uninstall), (Reply{true, c.reply}));
        EXPECT_EQ(fake.notifications.back(), c.notice);
        EXPECT_FALSE(fake.adminSet.count("alice"));
    }
}

// Nothing of a stop is done before it is kept: the fresh state first, then the signed-out rules.
// When either cannot be written, the Mac stays as it was (no app thawed, no account removed, no
// word that it stopped) and the answer says why; said in the log once while it lasts.
TEST_F(Leaving, TheStopIsKeptBeforeAnyOfItIsDoneAndNotBegunWhenItCannotBe) {
    struct Case {
        std::string name;
        std::optional<std::string> stateUnkept;
        bool settingsUnkept;
        std::string reply;  ///< empty: stopped
    };
    // The two writes fail one at a time, the state in the second row and the settings in the
    // third, because either alone must call the whole stop off.
    const std::vector<Case> cases = {
        {"kept", std::nullopt, false, ""},
        {"no room for the state", "the disk is full", false, "Quindle couldn't save this: the disk is full."},
        {"no room for the rules", std::nullopt, true, "Quindle couldn't save this (settings.json could not be written)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.logLines.clear();
        fake.notifications.clear();
        fake.eventLog.clear();
        fake.settingsWriteFails = c.settingsUnkept;
        fake.adminSet = {"zori"};
        auto& e = remake();
        e.now = t;
        e.state.frozenApps = {{42, "com.example.game"}};
        e.state.adminUID = 502;
        e.state.lockedUntil = t + 3600.0;
        // Taken after the frozen app, the temporary administrator and the lockout are set, so a
        // failed stop has to bring all of them back.
        const State before = e.state;
        std::vector<State> kept;
        // Stands in for writing the state to disk; a returned text is the reason it could not be
        // kept. The engine already holds the fresh state when it calls this, so the copy pushed
        // here shows what would be written.
        e.keepState = [&]() -> std::optional<std::string> {
            // What a daemon started again now would find, while nothing of the stop is done yet.
            EXPECT_TRUE(fake.calls.empty()) << fake.calls.front();
            kept.push_back(e.state);
            return c.stateUnkept;
        };
        // The files are held before the first write, and put back (not written again) only when
        // the stop is not kept.
        int held = 0, putBack = 0;
        // Runs before keepState: on the first attempt both counts are 0, on the second both are 1.
        // Were the state written first, kept would be one ahead of held.
        e.holdFiles = [&]() -> std::function<bool()> {
            EXPECT_EQ(kept.size(), static_cast<size_t>(held));
            ++held;
            return [&] {
                ++putBack;
                return true;
            };
        };
        // The second attempt shows that a failed stop can be tried again from the same state and
        // that the log stays at one line. A stop that succeeds leaves the loop after the first.
        for (int attempt = 0; attempt < 2; ++attempt) {
            fake.calls.clear();
            const Reply reply = e.leave({"now"}, t, Requester::root);
            ASSERT_EQ(kept.size(), static_cast<size_t>(attempt + 1));
            EXPECT_EQ(held, attempt + 1);
            EXPECT_EQ(putBack, c.reply.empty() ? 0 : attempt + 1);
            // The lockout was in force before the call, so its absence here shows that the fresh
            // state, not the old one, was handed over to be kept.
            EXPECT_FALSE(kept.back().lockedUntil);
            if (c.reply.empty()) {
                EXPECT_TRUE(reply.ok) << reply.text;
                EXPECT_EQ(fake.calls.front(), "writeSettings");
                EXPECT_TRUE(e.settings.stopped);
                // Reads back the bytes the fake was given, so the stop is in the written settings
                // and not just in memory.
                EXPECT_TRUE(Settings::parse(fake.settingsBytes).stopped);
                EXPECT_FALSE(e.state.lockedUntil);
                EXPECT_EQ(fake.callsStartingWith("stopProtecting"), (Words{"stopProtecting alice zori"}));
                break;
            }
            EXPECT_EQ(reply, (Reply{false, c.reply}));
            // After a failure the engine must go on exactly as before, with the frozen app, the
            // account id and the lockout still on record.
            EXPECT_EQ(e.state, before);
            EXPECT_FALSE(e.settings.stopped);
            EXPECT_EQ(e.settings, settings);
            EXPECT_TRUE(fake.callsStartingWith("thawApp").empty());
            EXPECT_TRUE(fake.callsStartingWith("deleteTempAdmin").empty());
            EXPECT_TRUE(fake.callsStartingWith("stopProtecting").empty());
            EXPECT_TRUE(fake.callsStartingWith("writeHosts").empty());
            EXPECT_TRUE(fake.notifications.empty());
            EXPECT_TRUE(fake.eventLog.empty());
            const std::string why = c.stateUnkept ? *c.stateUnkept : "settings.json could not be written";
            // The lines were cleared before the first attempt only, so a second attempt that
            // logged again would make two.
            EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  stopping protection could not be saved (" + why +
                                            "); nothing of it was done"}));
        }
    }
}

// A due request whose stop cannot be kept waits with its request, and stops once it can be.
TEST_F(Leaving, ADueStopThatCannotBeKeptWaitsForRoom) {
    auto& e = engine();
    ASSERT_TRUE(leave({}).ok);
    const Date due = *e.state.leaveAt;
    std::optional<std::string> unkept = "the disk is full";
    // Captures unkept by reference, so clearing it further down makes the same hook succeed.
    e.keepState = [&] { return unkept; };
    fake.calls.clear();
    // Two passes, because the first failure must not use the request up: leaveAt has to survive
    // for the next one.
    for (const Date when : {due, due + 30}) {
        e.now = when;
        EXPECT_FALSE(e.leaveDue(when));
        EXPECT_EQ(e.state.leaveAt, due);
        EXPECT_FALSE(e.settings.stopped);
    }
    EXPECT_TRUE(fake.callsStartingWith("stopProtecting").empty());
    EXPECT_TRUE(fake.notifications.empty());

    unkept.reset();
    // A request that is overdue by a minute still counts, so the wait for room costs time but
    // never the request.
    e.now = due + 60;
    EXPECT_TRUE(e.leaveDue(due + 60));
    EXPECT_TRUE(e.settings.stopped);
    EXPECT_FALSE(e.state.leaveAt);
    EXPECT_EQ(fake.callsStartingWith("stopProtecting"), (Words{"stopProtecting alice zori"}));
}

TEST_F(Leaving, ADueRequestStopsWhileTheLinkIsAccepted) {
    auto& e = engine();
    ASSERT_TRUE(leave({"uninstall"}).ok);
    const Date due = *e.state.leaveAt;
    // One second early nothing happens; at the exact due time below it stops, so the limit itself
    // is included.
    e.now = due - 1;
    EXPECT_FALSE(e.leaveDue(due - 1));
    EXPECT_TRUE(e.state.leaveAt);

    e.now = due;
    EXPECT_TRUE(e.leaveDue(due));
    EXPECT_EQ(fake.callsStartingWith("stopProtecting"), (Words{"stopProtecting alice zori uninstall"}));
    EXPECT_TRUE(e.settings.stopped);
    EXPECT_FALSE(e.state.leaveAt);
    EXPECT_FALSE(e.state.leaveRequestedAt);
    // Nothing waits any more.
    EXPECT_FALSE(e.leaveDue(due + 5));
}

// The Zorivode changed while the request waited: the request lapses, and the user hears of it
// rather than finding a week later that nothing happened.
TEST_F(Leaving, ADueRequestLapsesWithAWordWhenTheLinkIsNoLongerAccepted) {
    auto& e = engine();
    ASSERT_TRUE(leave({"uninstall"}).ok);
    const Date due = *e.state.leaveAt;
    // Goes through the engine's own settings, since the engine already exists and holds the
    // waiting request.
    e.changeSettings().guardianService.status = "invited";
    fake.logLines.clear();
    fake.calls.clear();
    e.now = due + 30;
    EXPECT_FALSE(e.leaveDue(due + 30));
    EXPECT_FALSE(e.state.leaveAt);
    EXPECT_FALSE(e.state.leaveUninstall);
    EXPECT_FALSE(e.state.leaveRequestedAt);
    EXPECT_FALSE(e.settings.stopped);
    // The notification is the only call: a lapse neither stops anything nor rewrites the settings.
    EXPECT_EQ(fake.calls, (Words{"notify Quindle didn't stop protecting your Mac because your Zorivode hasn't accepted. "
                                 "Stopping needs your Zorivode's password until they do."}));
    EXPECT_EQ(fake.logLines, (Words{e.stamp(due + 30) +
                                    "  stopping protection lapsed: the Zorivode hasn't accepted; Quindle keeps "
                                    "protecting this Mac"}));
}

/// A Mac on which making the user an administrator does not take.
struct StubbornFake : test::FakeSystem {
    // Records the attempt but leaves the admin group alone, so an engine that trusted its own call
    // instead of reading the group back would go wrong. Other changes pass through to the ordinary
    // fake.
    void setAdmin(const std::string& account, bool on) override {
        if (account == "alice" && on) {
            calls.push_back("setAdmin alice on (did not take)");
            return;
        }
        FakeSystem::setAdmin(account, on);
    }
};

// The base constructor runs first, so signedOut works on the protected Mac's settings and can
// carry zori over as the former Zorivode. The accounts are left as if the stop had not reached the
// admin group: zori is in it and alice is not.
struct Stopped : Leaving {
    Stopped() {
        settings = Settings::signedOut(settings);
        fake.accountSet = {"alice", "zori"};
        fake.adminSet = {"zori"};
    }
};

TEST_F(Stopped, TheUserIsMadeAnAdministratorAndThenTheFormerZorivodeTakenOut) {
    auto& e = engine();
    e.now = t;
    e.keepStopped();
    // The user goes in before the former Zorivode comes out. The other way round, the Mac would
    // have no administrator between the two calls.
    EXPECT_EQ(fake.calls, (Words{"setAdmin alice on", "setAdmin zori off"}));
    EXPECT_EQ(fake.logLines,
              (Words{"2026-03-04 10:00  alice made an administrator again: Quindle isn't protecting this Mac",
                     "2026-03-04 10:00  the old Zorivode account zori taken out of the admin group: Quindle isn't "
                     "protecting this Mac"}));

    // Nothing left to do.
    fake.calls.clear();
    // The upkeep runs again and again, so a pass that finds the group in order must make no call.
    e.keepStopped();
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(Stopped, TheFormerZorivodeStaysWhileTheUserIsNoAdministrator) {
    StubbornFake stubborn;
    stubborn.accountSet = {"alice", "zori"};
    stubborn.adminSet = {"zori"};
    // Built by hand because the fixture's engine works on the ordinary fake.
    Engine e(settings, state, stubborn, Calendar(zone));
    e.now = t;
    e.keepStopped();
    // The list ends here: with alice still out of the group, removing zori would leave the Mac
    // with no administrator at all.
    EXPECT_EQ(stubborn.calls, (Words{"setAdmin alice on (did not take)"}));
    EXPECT_TRUE(stubborn.adminSet.count("zori"));
}

// A directory that does not take the user back into the admin group (a full volume): the upkeep
// reads the group back, says the failure once and never that the user is one again, until the
// group holds them; then it says so once.
TEST_F(Stopped, TheUpkeepSaysTheRightsCameBackOnlyWhenTheGroupHoldsThem) {
    struct Case {
        std::string name;
        std::set<std::string> admins;
        std::function<void(Engine&)> upkeep;
        std::string failed, madeAgain, notice;
    };
    // The two upkeep paths share the rule but not the wording, and only policeNoAdmin sends a
    // notification. Its group holds root alone, which doesn't count as an administrator being
    // left.
    const std::vector<Case> cases = {
        {"the stopped Mac's upkeep", {"zori"}, [](Engine& e) { e.keepStopped(); },
         "alice could not be made an administrator again: the admin group does not take it; Quindle tries again",
         "alice made an administrator again: Quindle isn't protecting this Mac", ""},
        {"no administrator left", {"root"}, [](Engine& e) { e.policeNoAdmin(); },
         "no administrator is left on this Mac, and alice could not be made one again: the admin group does not "
         "take it; Quindle tries again",
         "no administrator was left on this Mac; alice is one again",
         "Your Mac had no administrator, so Quindle made you one again. Open Setup in the Quindle menu to continue."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake.adminSet = c.admins;
        fake.logLines.clear();
        fake.notifications.clear();
        fake.restoresFail = true;
        auto& e = remake();
        // Passes at 0, 30 and 60 seconds all fail, yet only the first may write a line.
        for (int pass = 0; pass < 3; ++pass) {
            e.now = t + 30.0 * pass;
            c.upkeep(e);
        }
        EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  " + c.failed}));
        EXPECT_TRUE(fake.notifications.empty());
        EXPECT_FALSE(fake.adminSet.count("alice"));

        fake.restoresFail = false;
        fake.logLines.clear();
        for (int pass = 0; pass < 2; ++pass) {
            // Both passes use t plus 120 seconds, hence the 10:02 stamp below.
            e.now = t + 120.0;
            c.upkeep(e);
        }
        ASSERT_FALSE(fake.logLines.empty());
        EXPECT_EQ(fake.logLines.front(), "2026-03-04 10:02  " + c.madeAgain);
        // Counts this one line instead of the whole log, because in the first case keepStopped
        // goes on to take zori out and logs that as well.
        EXPECT_EQ(std::count(fake.logLines.begin(), fake.logLines.end(), fake.logLines.front()), 1);
        EXPECT_EQ(fake.notifications, c.notice.empty() ? Words{} : Words{c.notice});
        EXPECT_TRUE(fake.adminSet.count("alice"));
    }
}

TEST_F(Stopped, TheFormerZorivodeIsLeftAloneWhenItIsNoAdministratorOrGoneOrTheUser) {
    struct Case {
        std::string name;
        std::string former;
        std::set<std::string> accounts, admins;
    };
    // alice is an administrator in each row, so any call would concern the former Zorivode. An
    // account that is gone, or not in the group, needs nothing; when the name is the user's own,
    // taking it out would undo the rights just given back.
    for (const Case& c : std::vector<Case>{{"gone", "zori", {"alice"}, {"alice", "zori"}},
                                           {"no administrator", "zori", {"alice", "zori"}, {"alice"}},
                                           {"the user", "alice", {"alice"}, {"alice"}},
                                           {"none", "", {"alice", "zori"}, {"alice", "zori"}}}) {
        settings.stoppedGuardian = c.former;
        fake.accountSet = c.accounts;
        fake.adminSet = c.admins;
        fake.calls.clear();
        remake().keepStopped();
        EXPECT_TRUE(fake.calls.empty()) << c.name;
    }
}

TEST_F(Leaving, SettingsFromTheDaemonAreStampedWithThePresentOfTheClockItIsHanded) {
    // The daemon's clock, not the machine's: a simulated Mac's time is moved on by a file.
    ManualClock wall(at(2031, 3, 4, 9, 30));
    // Set before the first engine() call, because the engine reads its clock when it is made.
    clock = &wall;
    auto& e = engine();
    EXPECT_EQ(e.now, wall.now()) << "made at the clock's present";
    // Put far from the true time, so the later check passes only if applySettingsFromDaemon reads
    // the clock afresh.
    e.now = Date::since1970(0);
    Settings next = e.settings;
    next.heartbeatURL = "https://beat.example/x";
    wall.advance(90);
    e.applySettingsFromDaemon(next, "rules taken from the account");
    // 9:30:00 plus the 90 seconds advanced gives 9:31:30, and the log line below carries the stamp
    // of that same moment.
    EXPECT_EQ(e.now, at(2031, 3, 4, 9, 31, 30));
    EXPECT_EQ(e.settings.heartbeatURL, "https://beat.example/x");
    EXPECT_TRUE(e.settingsChanged);
    EXPECT_EQ(fake.logLines.back(), e.stamp(e.now) + "  rules taken from the account");
}

}  // namespace
}  // namespace quindle
