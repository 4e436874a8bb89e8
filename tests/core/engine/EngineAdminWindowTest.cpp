// Opening and closing administrator windows on the recording fake Mac.

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Json.h"
#include "base/Text.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

using Words = std::vector<std::string>;

constexpr const char* kPassword = "Pz7-unique-window-secret-91";

// Wednesday 14 January 2026; default admin rules (30 min windows, 4 a day, 7 days' lockout).
struct AdminWindow : EngineFixture {
    AdminWindow() {
        settings = Settings::defaults("alice");
        fake.adminSet = {"root", "guardian"};
        fake.accountSet = {"root", "alice", "guardian", "bob"};
        fake.protectedList = {"/Library/quindle/settings.json", "/private/etc/sudoers", "/usr/local/bin/quindle"};
        fake.protectedFiles = {{"/Library/quindle/settings.json", "{}"}, {"/private/etc/sudoers", "root ALL"}};
        fake.nextPassword = kPassword;
        state.adminReason = "update Docker Desktop";
    }
    Date ten() const { return at(2026, 1, 14, 10, 0); }
    Date evening() const { return at(2026, 1, 14, 21, 0); }
    /// A Mac with the Zorivode and the user, and nothing recorded yet.
    void freshMac() {
        fake.adminSet = {"root", "guardian"};
        fake.accountSet = {"root", "alice", "guardian"};
        fake.calls.clear();
        fake.logLines.clear();
        fake.notifications.clear();
        fake.eventLog.clear();
        fake.nextPassword = kPassword;
        fake.tempAdminUID = 401;
        fake.passwordsMade = 0;
        fake.tempAdminStays = false;
    }
    /// A new engine that has just granted a window at `when`.
    Engine& granted(Date when) {
        Engine& e = remake();
        e.now = when;
        e.grantAdmin(evening(), when);
        return e;
    }
    void endAt(Engine& e, Date when) {
        e.now = when;
        e.endAdmin(when);
    }
    /// How many reasons `kept` stands for: those it holds, and the number a closing "and N more"
    /// gives in place of itself.
    static size_t counted(const Words& kept) {
        if (kept.empty()) return 0;
        const std::string& last = kept.back();
        if (last.rfind("and ", 0) != 0 || last.size() < 10 || last.substr(last.size() - 5) != " more") return kept.size();
        return kept.size() - 1 + std::stoul(last.substr(4, last.size() - 9));
    }
    /// Every text the fake Mac was handed that leaves the engine.
    Words outside() const {
        Words all = fake.logLines;
        all.insert(all.end(), fake.calls.begin(), fake.calls.end());
        all.insert(all.end(), fake.notifications.begin(), fake.notifications.end());
        all.insert(all.end(), fake.beats.begin(), fake.beats.end());
        for (const auto& [path, body] : fake.posts) all.insert(all.end(), {path, body});
        for (const Event& event : fake.eventLog) all.push_back(event.line());
        return all;
    }
};

}  // namespace

TEST_F(AdminWindow, GrantedAndEndedWithTheAdapterCallsInOrder) {
    state.adminUID = 399;
    Engine& e = granted(ten());
    EXPECT_EQ(fake.calls, (Words{
                              "deleteTempAdmin quindle-admin 399",
                              "createTempAdmin quindle-admin",
                              "writeAdminShellProfile /private/var/quindle-admin quindle-admin quindle admin until 10:30",
                              "notify Admin is on until 10:30. Show the password in the Quindle menu.",
                          }));
    EXPECT_EQ(fake.passwords["quindle-admin"], kPassword);
    EXPECT_TRUE(e.state.adminOpen);
    EXPECT_EQ(e.state.adminEnd, at(2026, 1, 14, 10, 30));
    EXPECT_EQ(e.state.adminUID, 401u);
    EXPECT_EQ(e.state.adminPassword, kPassword);
    EXPECT_FALSE(e.state.adminWarned);
    EXPECT_EQ(e.state.adminUsed, 1);
    EXPECT_EQ(e.state.adminStart, ten());
    EXPECT_FALSE(e.state.lastClock);
    EXPECT_EQ(fake.logLines, (Words{"2026-01-14 10:00  admin on as quindle-admin until 10:30 (window 1 of 4)"}));
    EXPECT_EQ(fake.eventLog,
              (std::vector<Event>{{ten(), Event::Kind::adminOpened, std::nullopt, std::nullopt, "update Docker Desktop"}}));
    // The baseline is the Mac without the temporary administrator.
    ASSERT_TRUE(e.state.baseline);
    EXPECT_EQ(e.state.baseline->accounts, (std::set<std::string>{"root", "alice", "guardian", "bob"}));
    EXPECT_EQ(e.state.baseline->admins, (std::set<std::string>{"root", "guardian"}));
    ASSERT_EQ(e.state.baseline->files.size(), fake.protectedFiles.size());
    for (const auto& [path, bytes] : fake.protectedFiles)
        EXPECT_EQ(fake.keptCopies.at(e.state.baseline->files.at(path).digest), bytes) << path;
    EXPECT_EQ(e.state.baseline->guardianPrint, "print-guardian");
    EXPECT_TRUE(e.state.baseline->chromeLocked);

    fake.calls.clear();
    fake.logLines.clear();
    endAt(e, at(2026, 1, 14, 10, 12, 59));
    // Its rights go first, before the account.
    EXPECT_EQ(fake.calls, (Words{"removeAdmins quindle-admin", "deleteTempAdmin quindle-admin 401",
                                 "endRootShells alice quindle-admin", "notify Admin is off."}));
    EXPECT_EQ(fake.logLines, (Words{"2026-01-14 10:12  admin off"}));
    EXPECT_EQ(fake.eventLog.back(),
              (Event{at(2026, 1, 14, 10, 12, 59), Event::Kind::adminClosed, std::nullopt, 12, std::nullopt}));
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_FALSE(e.state.adminEnd);
    EXPECT_EQ(e.state.adminPassword, "");
    EXPECT_FALSE(e.state.baseline);
    // Kept for the next grant and for leaving.
    EXPECT_EQ(e.state.adminStart, ten());
    EXPECT_EQ(e.state.adminUID, 401u);
    EXPECT_FALSE(e.state.lockedUntil);
    EXPECT_TRUE(e.state.lockReasons.empty());
    EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u);
}

TEST_F(AdminWindow, EndsAtTheEarlierOfTheHoursAndTheLength) {
    Engine& e = engine();
    e.now = ten();
    e.grantAdmin(at(2026, 1, 14, 10, 20), ten());
    EXPECT_EQ(e.state.adminEnd, at(2026, 1, 14, 10, 20));
    EXPECT_EQ(fake.callsStartingWith("writeAdminShellProfile"),
              (Words{"writeAdminShellProfile /private/var/quindle-admin quindle-admin quindle admin until 10:20"}));
    EXPECT_EQ(fake.notifications.back(), "Admin is on until 10:20. Show the password in the Quindle menu.");

    // Equal ends give that end; a longer allowance is cut by the hours.
    settings.admin.minutes = 3600;
    Engine& f = remake();
    f.now = ten();
    f.grantAdmin(at(2026, 1, 14, 11, 0), ten());
    EXPECT_EQ(f.state.adminEnd, at(2026, 1, 14, 11, 0));
}

TEST_F(AdminWindow, CountingTheWindow) {
    struct Case {
        const char* what;
        bool accountMode;
        std::optional<bool> fromAccount;
        int64_t usedBefore, usedAfter;
        bool reported;
    };
    const Case cases[] = {
        {"local, outside account mode", false, std::nullopt, 2, 3, false},
        {"local, in account mode", true, std::nullopt, 0, 1, true},
        {"marked false, in account mode", true, false, 1, 2, true},
        {"counted by the account, none used", true, true, 0, 1, false},
        {"counted by the account, three used", true, true, 3, 3, false},
    };
    for (const Case& c : cases) {
        state.account = c.accountMode ? std::optional<AccountOpenings>(AccountOpenings()) : std::nullopt;
        state.adminFromAccount = c.fromAccount;
        state.adminUsed = c.usedBefore;
        Engine& e = remake();
        e.now = ten();
        e.grantAdmin(evening(), ten());
        EXPECT_EQ(e.state.adminUsed, c.usedAfter) << c.what;
        std::vector<AccountReport> outbox = e.accountOutbox();
        ASSERT_EQ(outbox.size(), c.reported ? 1u : 0u) << c.what;
        if (!c.reported) continue;
        const AccountReport& report = outbox.front();
        EXPECT_EQ(report.kind, "admin");
        EXPECT_EQ(report.id.size(), 12u);
        EXPECT_EQ(report.at, ten());
        EXPECT_EQ(report.dayKey, "2026-01-14");
        EXPECT_EQ(report.weekKey, "2026-01-12");
        EXPECT_EQ(report.earnedKey, e.earnedPeriodKey(ten()));
        EXPECT_FALSE(report.set || report.startsAt || report.endsAt || report.until || report.reason);
    }
}

TEST_F(AdminWindow, NoPasswordOrNoAccountLeavesTheWindowClosed) {
    struct Case {
        const char* what;
        std::string password;
        std::optional<uint32_t> uid;
        Words creating;
    };
    const Case cases[] = {
        {"empty password", "", 401, {}},
        {"no user id", kPassword, std::nullopt, {"createTempAdmin quindle-admin"}},
    };
    for (const Case& c : cases) {
        freshMac();
        fake.nextPassword = c.password;
        fake.tempAdminUID = c.uid;
        state.adminUID = 399;
        state.adminUsed = 1;
        state.account = AccountOpenings();
        Engine& e = remake();
        e.now = ten();
        e.grantAdmin(evening(), ten());
        Words expected = {"deleteTempAdmin quindle-admin 399"};
        expected.insert(expected.end(), c.creating.begin(), c.creating.end());
        expected.push_back("deleteTempAdmin quindle-admin 399");
        expected.push_back("notify Admin didn't turn on: Quindle couldn't create the temporary account.");
        EXPECT_EQ(fake.calls, expected) << c.what;
        EXPECT_EQ(fake.logLines, (Words{"2026-01-14 10:00  admin could not start: creating quindle-admin failed"}));
        EXPECT_FALSE(e.state.adminOpen) << c.what;
        EXPECT_FALSE(e.state.baseline) << c.what;
        EXPECT_FALSE(e.state.adminEnd) << c.what;
        EXPECT_EQ(e.state.adminPassword, "") << c.what;
        EXPECT_EQ(e.state.adminUsed, 1) << c.what;
        EXPECT_EQ(e.state.adminUID, 399u) << c.what;
        EXPECT_TRUE(e.accountOutbox().empty()) << c.what;
        EXPECT_TRUE(fake.eventLog.empty()) << c.what;
    }
}

TEST_F(AdminWindow, NoWindowWithoutABaseline) {
    // Unread accounts or admin group would make every account look new to the checks, which
    // would delete them all; the window does not open.
    for (int which = 0; which < 2; ++which) {
        freshMac();
        (which == 0 ? fake.accountSet : fake.adminSet).clear();
        Engine& e = remake();
        e.now = ten();
        e.grantAdmin(evening(), ten());
        EXPECT_EQ(fake.calls, (Words{"deleteTempAdmin quindle-admin 0",
                                     "notify Admin didn't turn on: Quindle couldn't read this Mac's accounts."}));
        EXPECT_EQ(fake.passwordsMade, 0);
        EXPECT_EQ(fake.logLines,
                  (Words{"2026-01-14 10:00  admin could not start: the accounts of this Mac could not be read"}));
        EXPECT_FALSE(e.state.adminOpen);
        EXPECT_FALSE(e.state.baseline);
        EXPECT_EQ(e.state.adminUsed, 0);
    }
    // Only the temporary administrator left over is no baseline either.
    freshMac();
    fake.adminSet = {"quindle-admin"};
    fake.accountSet = {"quindle-admin"};
    fake.tempAdminStays = true;
    Engine& e = remake();
    e.now = ten();
    e.grantAdmin(evening(), ten());
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(fake.passwordsMade, 0);
}

TEST_F(AdminWindow, AViolationEndsInALockout) {
    Engine& e = granted(ten());
    fake.protectedFiles["/private/etc/sudoers"] = "alice ALL=(ALL) NOPASSWD: ALL";
    fake.accountSet.insert("eve");
    fake.calls.clear();
    fake.logLines.clear();
    const Date end = at(2026, 1, 14, 10, 7, 30);
    endAt(e, end);

    const Words found = {"/private/etc/sudoers was changed or removed (restored)",
                         "the account eve was created (deleted)"};
    EXPECT_EQ(fake.calls, (Words{
                              "removeAdmins quindle-admin",
                              "deleteTempAdmin quindle-admin 401",
                              "endRootShells alice quindle-admin",
                              "writeProtectedFile /private/etc/sudoers",
                              "deleteAccount eve",
                              "notify Admin is off and locked for 7 days, because something protected was changed.",
                              "beat /fail",
                              "post /tamper",
                          }));
    EXPECT_EQ(fake.logLines, (Words{
                                 "2026-01-14 10:07  VIOLATION: " + found[0],
                                 "2026-01-14 10:07  VIOLATION: " + found[1],
                                 "2026-01-14 10:07  admin off; admin locked for 7 days",
                             }));
    const std::string joined = found[0] + "; " + found[1];
    ASSERT_GE(fake.eventLog.size(), 2u);
    EXPECT_EQ(fake.eventLog[fake.eventLog.size() - 2], (Event{end, Event::Kind::adminClosed, std::nullopt, 7, joined}));
    EXPECT_EQ(fake.eventLog.back(), (Event{end, Event::Kind::lockout, std::nullopt, std::nullopt, joined}));
    EXPECT_EQ(fake.posts, (std::vector<std::pair<std::string, std::string>>{{"/tamper", found[0] + "\n" + found[1]}}));
    EXPECT_EQ(e.state.lockedUntil, end + 604800.0);
    EXPECT_EQ(e.state.lockReasons, found);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(fake.protectedFiles["/private/etc/sudoers"], "root ALL");

    // The lock refuses the next window until it passes.
    auto refusal = e.adminEligible(at(2026, 1, 15, 10, 0), false);
    ASSERT_TRUE(std::holds_alternative<Message>(refusal));
    EXPECT_EQ(std::get<Message>(refusal).text,
              "Admin is locked until Wed 21 Jan 10:07 because something protected was changed.");

    // Another lockout length is worded by its duration.
    settings.admin.lockout = 86400;
    Engine& f = granted(ten());
    fake.chromeIsLocked = false;
    endAt(f, at(2026, 1, 14, 10, 1));
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:01  admin off; admin locked for 1 day");
}

TEST_F(AdminWindow, ADeletedZorivodeAccountLeavesTheUserAnAdministrator) {
    const std::string text =
        "the guardian account was deleted, so alice is left an administrator (this Mac must keep one)";
    for (bool aliceWasAdmin : {false, true}) {
        freshMac();
        if (aliceWasAdmin) fake.adminSet.insert("alice");
        Engine& e = granted(ten());
        fake.accountSet.erase("guardian");
        fake.adminSet.erase("guardian");
        fake.calls.clear();
        endAt(e, at(2026, 1, 14, 10, 5));
        // The window's own account loses its rights before it goes.
        const Words expected = aliceWasAdmin ? Words{"removeAdmins quindle-admin"}
                                             : Words{"setAdmin alice on", "removeAdmins quindle-admin"};
        Words changes = fake.callsStartingWith("setAdmin"), removed = fake.callsStartingWith("removeAdmins");
        changes.insert(changes.end(), removed.begin(), removed.end());
        EXPECT_EQ(changes, expected);
        EXPECT_EQ(fake.adminSet.count("alice"), 1u);
        ASSERT_FALSE(e.state.lockReasons.empty());
        EXPECT_EQ(e.state.lockReasons.front(), text);
        EXPECT_TRUE(e.state.lockedUntil);
        // The end of the window, not the checks, speaks of the deleted account.
        EXPECT_EQ(std::count(e.state.lockReasons.begin(), e.state.lockReasons.end(), text), 1);
    }
}

TEST_F(AdminWindow, LengthInWholeMinutes) {
    struct Case {
        std::optional<Date> start;
        Date end;
        int64_t minutes;
    };
    const Case cases[] = {
        {ten(), at(2026, 1, 14, 10, 0, 59), 0},
        {ten(), at(2026, 1, 14, 10, 1), 1},
        {std::nullopt, at(2026, 1, 14, 10, 20), 0},
        {at(2026, 1, 14, 10, 30), ten(), 0},  // a clock set back gives no negative length
    };
    for (const Case& c : cases) {
        state.adminOpen = true;
        state.adminEnd = at(2026, 1, 14, 10, 30);
        state.adminStart = c.start;
        Engine& e = remake();
        endAt(e, c.end);
        EXPECT_EQ(fake.eventLog.back().minutes, c.minutes) << local(c.end);
    }
}

TEST_F(AdminWindow, WithoutABaselineTheWindowClosesQuietly) {
    // A state whose window lost its baseline: nothing to compare, nothing to lock.
    state.adminOpen = true;
    state.adminEnd = at(2026, 1, 14, 10, 30);
    state.adminUID = 401;
    state.lockedUntil = at(2026, 1, 13, 0, 0);
    state.lockReasons = {"old"};
    fake.accountSet = {"alice"};
    fake.adminSet = {"alice", "eve"};
    fake.stoppedFlag = true;
    Engine& e = engine();
    endAt(e, ten());
    EXPECT_EQ(fake.calls, (Words{"deleteTempAdmin quindle-admin 401", "endRootShells alice quindle-admin",
                                 "notify Admin is off."}));
    EXPECT_TRUE(e.violations.empty());
    EXPECT_EQ(e.state.lockedUntil, at(2026, 1, 13, 0, 0));
    EXPECT_EQ(e.state.lockReasons, Words{"old"});
    EXPECT_TRUE(fake.stoppedFlag);
}

// The window is over only when its administrator is gone: until then it stays on record, its
// checks go on at every step, what they find is locked and told once, and the end is tried again.
TEST_F(AdminWindow, AWindowWhoseAccountCannotGoStaysOnRecordUntilItGoes) {
    Engine& e = granted(ten());
    // A full volume: nothing the window's user did can be taken back, and its account stays.
    fake.tempAdminStays = true;
    fake.restoresFail = true;
    fake.accountSet.insert("evil");
    fake.adminSet.insert("evil");
    fake.calls.clear();
    fake.logLines.clear();
    fake.notifications.clear();
    fake.eventLog.clear();
    const std::string ending =
        "Admin is over, but Quindle couldn't remove quindle-admin or put the admin group back as it was yet. It "
        "keeps trying, and admin's checks go on until then.";
    // Not said undone while it is not.
    const Words first = {"evil was made an administrator (could not be removed)",
                         "the account evil was created (could not be deleted)"};

    const Date done = at(2026, 1, 14, 10, 10);
    e.now = done;
    EXPECT_EQ(e.admin({"done"}, done), (Reply{false, ending}));
    EXPECT_TRUE(e.state.adminOpen);
    ASSERT_TRUE(e.state.baseline);
    EXPECT_EQ(e.state.adminEnd, done);
    EXPECT_EQ(e.state.adminPassword, "");
    EXPECT_EQ(e.state.adminEnding, first);
    EXPECT_EQ(e.state.lockedUntil, done + 604800.0);
    EXPECT_EQ(e.state.lockReasons, first);
    EXPECT_EQ(e.admin({"show", "token"}, done), (Reply{false, ending}));
    EXPECT_EQ(fake.eventLog, (std::vector<Event>{{done, Event::Kind::lockout, std::nullopt, std::nullopt,
                                                   first[0] + "; " + first[1]}}));
    EXPECT_EQ(fake.notifications,
              (Words{"Admin is locked for 7 days, because something protected was changed."}));
    EXPECT_EQ(fake.posts, (std::vector<std::pair<std::string, std::string>>{{"/tamper", first[0] + "\n" + first[1]}}));
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:10  admin locked for 7 days");

    // Each step tries again; what was told already is not told again, what is new is.
    fake.prints["guardian"] = "changed";
    e.tick(at(2026, 1, 14, 10, 10, 5));
    e.tick(at(2026, 1, 14, 10, 10, 10));
    EXPECT_EQ(fake.callsStartingWith("deleteTempAdmin").size(), 3u);
    EXPECT_TRUE(e.state.adminOpen);
    const std::string changed = "the guardian account or its password was changed";
    // Found by the step's checks and again by the end's: one finding.
    EXPECT_EQ(fake.posts.size(), 2u);
    EXPECT_EQ(fake.posts.back().second, changed);
    Words all = first;
    all.push_back(changed);
    EXPECT_EQ(e.state.lockReasons, all);
    EXPECT_FALSE(std::count_if(fake.eventLog.begin(), fake.eventLog.end(),
                               [](const Event& ev) { return ev.kind == Event::Kind::adminClosed; }));

    // What was told is found at every step, and said once in the log.
    for (const auto& found : first)
        EXPECT_EQ(std::count_if(fake.logLines.begin(), fake.logLines.end(),
                                [&](const std::string& line) { return line.find("VIOLATION: " + found) != std::string::npos; }),
                  1)
            << found;

    // Room again: the account goes, the account made in the window too, and the window ends;
    // the Zorivode learns that what could not be undone now is, and nothing is locked again for it.
    fake.tempAdminStays = false;
    fake.restoresFail = false;
    const Date later = at(2026, 1, 14, 10, 20);
    e.tick(later);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_FALSE(e.state.baseline);
    EXPECT_FALSE(e.state.adminEnding);
    EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u);
    EXPECT_EQ(fake.accountSet.count("evil"), 0u);
    EXPECT_EQ(fake.adminSet.count("evil"), 0u);
    const Words undone = {"evil was made an administrator (removed)", "the account evil was created (deleted)"};
    // The lock stands, and says how each thing stands now.
    Words now = undone;
    now.push_back(changed);
    EXPECT_EQ(e.state.lockReasons, now);
    EXPECT_EQ(e.state.lockedUntil, at(2026, 1, 14, 10, 10, 5) + 604800.0) << "no new lock for what was told";
    EXPECT_EQ(fake.posts.size(), 3u);
    EXPECT_EQ(fake.posts.back().second, undone[0] + "\n" + undone[1]) << "each told once more, now undone";
    const auto closed = std::find_if(fake.eventLog.rbegin(), fake.eventLog.rend(),
                                     [](const Event& ev) { return ev.kind == Event::Kind::adminClosed; });
    ASSERT_NE(closed, fake.eventLog.rend());
    EXPECT_EQ(closed->minutes, 20);
    EXPECT_EQ(closed->note, text::join(now, "; ")) << "each thing found told once, though found again";
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:20  admin off");
}

// A window ended at its time the same way; and a difference first found by the end that finally
// removes the account still locks.
TEST_F(AdminWindow, TheEndThatRemovesTheAccountLocksForWhatIsNew) {
    Engine& e = granted(ten());
    fake.tempAdminStays = true;
    e.tick(at(2026, 1, 14, 10, 30));
    EXPECT_TRUE(e.state.adminEnding);
    EXPECT_TRUE(e.state.adminEnding->empty());
    EXPECT_FALSE(e.state.lockedUntil);
    EXPECT_NE(e.status(at(2026, 1, 14, 10, 30)).find("Admin is over, but Quindle couldn't remove quindle-admin yet."),
              std::string::npos);
    EXPECT_NE(std::find(fake.logLines.begin(), fake.logLines.end(),
                        "2026-01-14 10:30  admin is over, but quindle-admin could not be removed; its checks go on "
                        "until it is"),
              fake.logLines.end());

    fake.tempAdminStays = false;
    fake.chromeIsLocked = false;
    const Date end = at(2026, 1, 14, 10, 31);
    e.tick(end);
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(e.state.lockedUntil, end + 604800.0);
    ASSERT_FALSE(e.state.lockReasons.empty());
    EXPECT_EQ(e.state.lockReasons.front(), "the Chrome lockdown profile was removed");
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:31  admin off; admin locked for 7 days");
}

// Administrators made in the window lose their rights before any account is deleted. One the
// admin group does not let go (a full volume) has its sessions ended and keeps the window ending,
// its checks at every step; once its rights go the window closes, and an account made in it that
// cannot be deleted yet outlives the window on record, across a save and a load, and is deleted,
// with its violation, at the first step that can.
TEST_F(AdminWindow, AnAccountTheChecksCouldNotDeleteIsDeletedOnceItCan) {
    Engine& e = granted(ten());
    fake.accountSet.insert("evil");
    fake.adminSet.insert("evil");
    fake.restoresFail = true;
    fake.calls.clear();
    endAt(e, at(2026, 1, 14, 10, 5));
    const auto first = [&](const std::string& call) { return std::find(fake.calls.begin(), fake.calls.end(), call); };
    EXPECT_LT(first("removeAdmins quindle-admin evil"), first("deleteTempAdmin quindle-admin 401"));
    EXPECT_NE(first("endSessions evil"), fake.calls.end());
    EXPECT_TRUE(e.state.adminEnding) << "its rights are not taken back yet";
    EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u);
    EXPECT_EQ(e.state.lockReasons, (Words{"evil was made an administrator (could not be removed)",
                                          "the account evil was created (could not be deleted)"}));

    // The group lets it go, the directory still keeps the account: the window closes, the account
    // on record in the window's own accounts.
    fake.restoresFail = false;
    fake.deletionsFail = true;
    e.tick(at(2026, 1, 14, 10, 6));
    EXPECT_FALSE(e.state.adminOpen);
    EXPECT_EQ(fake.adminSet.count("evil"), 0u);
    const Words own = {"alice", "bob", "guardian", "root"};
    EXPECT_EQ(e.state.ownAccounts, own);
    EXPECT_EQ(State::parse(e.state.json()).ownAccounts, own);
    EXPECT_EQ(e.state.lockedUntil, at(2026, 1, 14, 10, 5) + 604800.0) << "what was told locks nothing again";

    fake.deletionsFail = false;
    fake.calls.clear();
    e.tick(at(2026, 1, 14, 10, 7));
    EXPECT_FALSE(e.state.ownAccounts);
    EXPECT_EQ(fake.accountSet.count("evil"), 0u);
    EXPECT_NE(first("deleteAccount evil"), fake.calls.end());
    EXPECT_EQ(fake.posts.back().second, "the account evil was created (deleted)");
    EXPECT_NE(std::find(fake.logLines.begin(), fake.logLines.end(),
                        "2026-01-14 10:07  VIOLATION: the account evil was created (deleted)"),
              fake.logLines.end());
}

// However many administrators were made in the window, its end takes them and its own account
// out of the admin group in one write, the window's account first, in the room set aside for it;
// the accounts are deleted after it. Whether the end comes at a step (whose checks find them) or
// by `admin done`, no other write of the group follows.
TEST_F(AdminWindow, ItsEndTakesEveryAdministratorMadeInItOutInOneWrite) {
    for (const int made : {1, 60, 100}) {
        for (const bool atStep : {true, false}) {
            SCOPED_TRACE(std::to_string(made) + (atStep ? " made, at a step" : " made, by admin done"));
            freshMac();
            fake.groupRooms.clear();
            Engine& e = granted(ten());
            Words expected = {"removeAdmins quindle-admin"};
            Words names;
            for (int i = 1; i <= made; ++i) names.push_back("made" + std::to_string(i));
            std::sort(names.begin(), names.end());
            for (const std::string& name : names) {
                fake.accountSet.insert(name);
                fake.adminSet.insert(name);
                expected[0] += " " + name;
            }
            fake.calls.clear();
            if (atStep)
                e.tick(at(2026, 1, 14, 10, 5));
            else
                endAt(e, at(2026, 1, 14, 10, 5));
            EXPECT_FALSE(e.state.adminOpen);
            EXPECT_EQ(fake.callsStartingWith("removeAdmins"), expected);
            EXPECT_TRUE(fake.callsStartingWith("setAdmin").empty());
            EXPECT_EQ(fake.groupRooms, std::vector<WriteRoom>{WriteRoom::windowEnd});
            EXPECT_EQ(fake.adminSet, (std::set<std::string>{"root", "guardian"}));
            // As many deleted as the end's runs of the checks may; the others at later steps.
            const size_t runs = atStep ? 2 : 1;
            EXPECT_EQ(fake.callsStartingWith("deleteAccount").size(),
                      std::min<size_t>(static_cast<size_t>(made), runs * Engine::madeWorkPerStep));
            const auto first = [&](const std::string& call) {
                return std::find_if(fake.calls.begin(), fake.calls.end(),
                                    [&](const std::string& line) { return line.rfind(call, 0) == 0; });
            };
            EXPECT_LT(first("removeAdmins"), first("deleteAccount"));
            EXPECT_LT(first("removeAdmins"), first("deleteTempAdmin"));
            EXPECT_EQ(counted(e.state.lockReasons), static_cast<size_t>(2 * made)) << "each made one said once";
        }
    }
}

// However many accounts a window makes, with names as long as a Mac's directory takes, the state
// keeps a bounded part of the lock's reasons: the first ones whole and in order, then how many
// more there were; the Zorivode is told every one. A window whose account cannot go yet (a full
// volume, where nothing made can be undone) keeps its told reasons bounded alike, and tells none
// of them again at the steps that follow.
TEST_F(AdminWindow, TheReasonsAnEndKeepsAreBoundedWhateverTheWindowMade) {
    struct Case {
        int made;
        bool full;  ///< nothing can be undone, the window's account stays
    };
    const Case cases[] = {{1, false}, {60, false}, {300, false}, {1, true}, {60, true}, {300, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.made) + (c.full ? " made, nothing undone" : " made"));
        state = State();
        freshMac();
        fake.posts.clear();
        Engine& e = granted(ten());
        State window = e.state;
        for (int i = 1; i <= c.made; ++i) {
            std::string name = "made" + std::to_string(i);
            name.resize(255, 'x');
            fake.accountSet.insert(name);
            fake.adminSet.insert(name);
        }
        fake.restoresFail = c.full;
        fake.tempAdminStays = c.full;
        endAt(e, at(2026, 1, 14, 10, 5));
        ASSERT_TRUE(e.state.lockedUntil);
        ASSERT_EQ(fake.posts.size(), 1u);
        const Words told = text::split(fake.posts.back().second, '\n');
        EXPECT_EQ(told.size(), static_cast<size_t>(2 * c.made)) << "the Zorivode is told every one";
        ASSERT_EQ(e.state.adminEnding.has_value(), c.full);
        std::vector<Words> keptLists = {e.state.lockReasons};
        if (c.full) keptLists.push_back(*e.state.adminEnding);
        for (const Words& kept : keptLists) {
            ASSERT_FALSE(kept.empty());
            EXPECT_EQ(counted(kept), told.size());
            // Whole reasons, the first ones found, in order.
            const size_t whole = kept.size() - (counted(kept) != kept.size() ? 1 : 0);
            EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(whole), told.begin()));
            EXPECT_LE(Json(kept).dump(2).size(), Engine::keptReasonBytes + 32);
        }
        EXPECT_EQ(e.state.lockReasons.size() == told.size(), c.made == 1) << "two reasons fit whole";
        // Beside the names still to be removed, the end adds no more than the bound to the
        // window's state, however many were made.
        State ended = e.state;
        ended.undeletedAccounts.reset();
        EXPECT_LE(ended.json().size(), window.json().size() + 2 * (Engine::keptReasonBytes + 64) + 512);
        if (!c.full) continue;
        EXPECT_TRUE(e.state.adminOpen);
        // Found again at each step: told once.
        e.tick(at(2026, 1, 14, 10, 6));
        e.tick(at(2026, 1, 14, 10, 7));
        EXPECT_EQ(fake.posts.size(), 1u);
        EXPECT_EQ(counted(e.state.lockReasons), told.size());
    }
}

// A made account that cannot be deleted is found by the step's checks and again by the end's
// last ones: each violation stands once in the lock's reasons.
TEST_F(AdminWindow, WhatTheStepAndTheEndBothFindIsSaidOnce) {
    Engine& e = granted(ten());
    fake.accountSet.insert("evil");
    fake.adminSet.insert("evil");
    fake.restoresFail = true;
    e.tick(at(2026, 1, 14, 10, 5));
    EXPECT_TRUE(e.state.adminEnding) << "ending until the group lets the made administrator go";
    EXPECT_EQ(e.state.lockReasons, (Words{"evil was made an administrator (could not be removed)",
                                          "the account evil was created (could not be deleted)"}));
}

// An account that was on the Mac before the window, the user's own included, made an
// administrator in it where the directory will not take the rights back: the window goes on
// ending over a restart until they go, and the account stays. A state an earlier version wrote
// after such a window names it instead: a later window's checks take its rights, never the
// account, and outside a window its rights go at the first step that can.
TEST_F(AdminWindow, APreexistingAccountWhoseRightsCouldNotBeTakenStaysOnRecordUntilTheyGo) {
    for (const std::string name : {"bob", "alice"}) {
        SCOPED_TRACE(name);
        {
            state = State();
            freshMac();
            fake.accountSet.insert("bob");
            Engine& window = granted(ten());
            fake.adminSet.insert(name);
            fake.restoresFail = true;
            endAt(window, at(2026, 1, 14, 10, 5));
            EXPECT_TRUE(window.state.adminEnding);
            state = State::parse(window.state.json());
            Engine& e = remake();
            e.tick(at(2026, 1, 14, 10, 6));
            EXPECT_TRUE(e.state.adminEnding);
            EXPECT_TRUE(fake.adminSet.count(name));
            fake.restoresFail = false;
            e.tick(at(2026, 1, 14, 10, 7));
            EXPECT_FALSE(e.state.adminOpen);
            EXPECT_FALSE(fake.adminSet.count(name));
            EXPECT_TRUE(fake.accountSet.count(name)) << "an account of the Mac's is never deleted";
            EXPECT_TRUE(fake.callsStartingWith("deleteAccount " + name).empty());
        }
        // As an earlier version left it: the window closed, the account named.
        auto leftOver = [&]() -> Engine& {
            state = State();
            state.unremovedAdmins = Words{name};
            state = State::parse(state.json());
            freshMac();
            fake.accountSet.insert("bob");
            fake.adminSet.insert(name);
            return remake();
        };
        {
            Engine& e = leftOver();
            fake.restoresFail = true;
            e.tick(at(2026, 1, 14, 10, 6));
            EXPECT_EQ(e.state.unremovedAdmins, Words{name});
            fake.restoresFail = false;
            e.tick(at(2026, 1, 14, 10, 7));
            EXPECT_FALSE(e.state.unremovedAdmins);
            EXPECT_FALSE(fake.adminSet.count(name));
            EXPECT_TRUE(fake.accountSet.count(name));
            EXPECT_NE(std::find(fake.logLines.begin(), fake.logLines.end(),
                                "2026-01-14 10:07  VIOLATION: " + name + " was made an administrator (removed)"),
                      fake.logLines.end());
        }
        {
            // A window opened meanwhile: the rights are no fact of the Mac's to keep, the account is.
            Engine& e = leftOver();
            fake.restoresFail = true;
            e.tick(at(2026, 1, 14, 10, 6));
            e.now = at(2026, 1, 14, 10, 7);
            e.grantAdmin(evening(), e.now);
            ASSERT_TRUE(e.state.adminOpen);
            fake.restoresFail = false;
            fake.calls.clear();
            e.tick(at(2026, 1, 14, 10, 8));
            EXPECT_FALSE(fake.adminSet.count(name)) << "taken by the window's checks";
            EXPECT_TRUE(fake.accountSet.count(name)) << "an account of the Mac's is never deleted";
            EXPECT_TRUE(fake.callsStartingWith("deleteAccount").empty());
        }
    }
}

// An end that waits holds back root's words only while the admin group still holds what the window
// gave: root may be the user then. Nobody can turn admin off, as it is over, so the refusal says
// what the end waits for. While it waits for its account or a file, nobody is root but the
// Zorivode, and the set-up's words and the Zorivode's go as when admin is off.
TEST_F(AdminWindow, AnEndThatWaitsHoldsBackRootOnlyWhileTheAdminGroupIsOwed) {
    struct Case {
        const char* what;
        std::function<void(quindle::test::FakeSystem&)> make;
        bool rights;
    };
    const Case cases[] = {
        {"bob made an administrator whom the group will not let go",
         [](auto& f) {
             f.adminSet.insert("bob");
             f.restoresFail = true;
         },
         true},
        {"its account left", [](auto& f) { f.tempAdminStays = true; }, false},
        {"a protected file not put back",
         [](auto& f) {
             f.protectedFiles["/private/etc/sudoers"] += "\nalice ALL=(ALL) NOPASSWD: ALL";
             f.putBacksFail = true;
         },
         false},
    };
    // In order: the hand-over is read, replaced and confirmed before protection stops.
    const std::vector<std::pair<Words, Reply>> wentWithAdminOff = {
        {{"heldHandOver", "password"}, {true, "pw"}},
        {{"handover", "password", "s3cret"},
         {true, "Saved. Your Zorivode sees it on their page once they accept, until they write it down."}},
        {{"handedOver", "password"}, {true, "Confirmed."}},
        {{"guardianCreating"}, {true, "Noted."}},
        {{"guardianMade"}, {true, "Noted."}},
        {{"approve", "1"}, {false, "There's no pending change with that number."}},
        {{"change", "always", "add", "late.example.com"}, {true, "Saved by the Zorivode: always block late.example.com"}},
        {{"unlock"}, {true, "Lockout lifted. You can ask for admin again."}},
        {{"leave", "now"}, {true, ""}},
    };
    const Reply heldBack{false, std::string(Engine::notWhileGroupOwed)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state = State();
        freshMac();
        fake.accountSet.insert("bob");
        fake.putBacksFail = false;
        fake.restoresFail = false;
        fake.protectedFiles = {{"/Library/quindle/settings.json", "{}"}, {"/private/etc/sudoers", "root ALL"}};
        Engine& e = granted(ten());
        c.make(fake);
        const Date done = at(2026, 1, 14, 10, 10);
        endAt(e, done);
        ASSERT_TRUE(e.state.adminEnding);
        ASSERT_EQ(e.endingWaits.rights, c.rights);
        ASSERT_FALSE(e.adminOn());
        e.state.setHandOvers({HandOver{"password", "pw", "guardian", done, std::nullopt, std::nullopt}});
        e.state.lockedUntil = done + 3600;
        const Date asked = done + 1;
        for (const auto& [words, went] : wentWithAdminOff) {
            const Reply reply = e.handle(words, Requester::root, asked);
            if (c.rights) {
                EXPECT_EQ(reply, heldBack) << text::join(words, " ");
            } else if (words == Words{"leave", "now"}) {
                EXPECT_TRUE(reply.ok) << reply.text;
            } else {
                EXPECT_EQ(reply, went) << text::join(words, " ") << ": " << reply.text;
            }
        }
        if (c.rights) {
            // Nothing of it was done, and the Zorivode's page is told the same.
            EXPECT_EQ(e.state.handOvers().size(), 1u);
            EXPECT_EQ(e.state.lockedUntil, done + 3600);
            EXPECT_EQ(e.runGuardianCommand({"unlock"}, asked), heldBack);
            EXPECT_EQ(e.runGuardianCommand({"approve", "1"}, asked), heldBack);
            EXPECT_EQ(e.runGuardianCommand({"always", "add", "late.example.com"}, asked), heldBack);
            EXPECT_NE(e.status(asked).find("Admin is over"), std::string::npos);
        } else {
            EXPECT_FALSE(e.state.lockedUntil);
            EXPECT_TRUE(e.settings.stopped);
        }
    }
}

TEST_F(AdminWindow, ThePasswordNeverLeavesTheState) {
    state.adminReason = "install printer driver";
    state.account = AccountOpenings();
    Engine& e = granted(ten());
    // A step's checks that find the Zorivode's password changed, then the end's checks again.
    fake.prints["guardian"] = "changed";
    fake.offset = 900;
    e.violations.clear();
    e.now = at(2026, 1, 14, 10, 5);
    e.runChecks(e.now);
    endAt(e, at(2026, 1, 14, 10, 5));
    ASSERT_TRUE(e.state.lockedUntil);
    EXPECT_EQ(e.state.lockReasons.size(), 2u) << "each found by the step and the end, told once";
    EXPECT_EQ(e.state.adminPassword, "");
    ASSERT_EQ(e.accountOutbox().size(), 1u);
    EXPECT_EQ(toJson(e.accountOutbox().front(), JsonContext{}).dump().find(kPassword), std::string::npos);
    // A window failing to open, too.
    fake.tempAdminUID = std::nullopt;
    Engine& f = remake();
    f.now = at(2026, 1, 14, 11, 0);
    f.grantAdmin(evening(), f.now);

    ASSERT_FALSE(fake.posts.empty());
    ASSERT_FALSE(fake.eventLog.empty());
    for (const std::string& text : outside()) EXPECT_EQ(text.find(kPassword), std::string::npos) << text;
}

TEST_F(AdminWindow, TheWindowIsSavedBeforeItsAccountIsMadeAndNotMadeWhenItCannotBe) {
    struct Case {
        std::string name;
        std::optional<std::string> failure;  ///< why the state could not be kept
    };
    for (const Case& c : std::vector<Case>{{"kept", std::nullopt}, {"the disk is full", "the disk is full"}}) {
        SCOPED_TRACE(c.name);
        freshMac();
        Engine& e = remake();
        e.now = ten();
        std::vector<State> kept;
        e.keepState = [&]() -> std::optional<std::string> {
            // What a daemon started again now would find: the window, its baseline and its end,
            // while no account exists yet.
            EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u);
            kept.push_back(e.state);
            return c.failure;
        };
        e.grantAdmin(evening(), ten());
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_TRUE(kept[0].adminOpen);
        EXPECT_TRUE(kept[0].baseline.has_value());
        EXPECT_EQ(kept[0].adminEnd, at(2026, 1, 14, 10, 30));
        EXPECT_EQ(kept[0].adminPassword, kPassword);
        if (!c.failure) {
            EXPECT_TRUE(e.state.adminOpen);
            EXPECT_EQ(fake.accountSet.count("quindle-admin"), 1u);
            continue;
        }
        // Refused: no account, no window, and the user is told why.
        EXPECT_EQ(fake.accountSet.count("quindle-admin"), 0u);
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "createTempAdmin quindle-admin"), 0);
        EXPECT_FALSE(e.state.adminOpen);
        EXPECT_FALSE(e.state.adminEnd);
        EXPECT_TRUE(e.state.adminPassword.empty());
        EXPECT_FALSE(e.state.baseline);
        EXPECT_EQ(e.state.adminUsed, 0);
        EXPECT_EQ(fake.notifications,
                  (Words{"Admin didn't turn on: Quindle couldn't save it, because the disk is full."}));
        ASSERT_FALSE(fake.logLines.empty());
        EXPECT_NE(fake.logLines.back().find("admin could not start: the window could not be saved (the disk is full)"),
                  std::string::npos);
    }
}
