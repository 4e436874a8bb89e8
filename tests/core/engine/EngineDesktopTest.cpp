// Desktop policing and the early close of a set.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

// Sets up a Mac where seven names have a desktop session. Five of them have an account; root and
// _mbsetupuser are on the desktop without being in the account list, so the tests also cover
// sessions that belong to neither a known user nor a stranger.
struct Desktop : test::EngineFixture {
    Desktop() {
        settings.me = "alice";
        settings.guardian = "zori";
        settings.desktopUsers = {"kid"};
        fake.accountSet = {"alice", "zori", "kid", "eve", "mallory"};
        fake.adminSet = {"zori"};
        fake.desktopSet = {"alice", "zori", "root", "_mbsetupuser", "kid", "eve", "mallory"};
    }
    Date t = at(2026, 3, 4, 10, 0);
    // The time is stored by hand because enforceDesktop takes none and is called here without
    // going through a command. The 10:00 in the expected log lines comes from it.
    void police() {
        engine().now = t;
        engine().enforceDesktop();
    }
};

TEST_F(Desktop, OnlyAllowedAccountsKeepTheirSession) {
    police();
    // The order is fixed because the fake keeps its users in a sorted set: eve comes before
    // mallory.
    EXPECT_EQ(fake.calls, (Words{"endSessions eve", "endSessions mallory"}));
    EXPECT_EQ(fake.desktopSet, (std::set<std::string>{"alice", "zori", "root", "_mbsetupuser", "kid"}));
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  desktop session for eve ended",
                                    "2026-03-04 10:00  desktop session for mallory ended"}));
    // Outside an administrator window a stranger's session is ended and logged, but not counted as
    // a violation.
    EXPECT_TRUE(engine().violations.empty());
}

TEST_F(Desktop, DuringAnAdministratorWindowAStrangerIsAViolation) {
    engine().state.adminOpen = true;
    fake.desktopSet = {"alice", "eve"};
    police();
    // The session ends just as it does outside a window. What changes is the record: the violation
    // line stands in place of the ordinary log line, not beside it.
    EXPECT_EQ(fake.calls, (Words{"endSessions eve"}));
    EXPECT_EQ(engine().violations, (Words{"someone logged in to the desktop as eve (session ended)"}));
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  VIOLATION: someone logged in to the desktop as eve (session ended)"}));
}

TEST_F(Desktop, AnUnprotectedMacIsLeftAloneExceptInRehearsal) {
    struct Case {
        std::string name;
        bool stopped;
        std::set<std::string> accounts, admins;
    };
    // The last two cases differ in which half is lacking: in one zori exists without administrator
    // rights, in the other zori is listed as administrator but has no account.
    for (const Case& c : std::vector<Case>{{"stopped", true, {"alice", "zori"}, {"zori"}},
                                           {"Zorivode no administrator", false, {"alice", "zori"}, {"alice"}},
                                           {"no Zorivode account", false, {"alice"}, {"zori"}}}) {
        for (bool trial : {false, true}) {
            settings.stopped = c.stopped;
            settings.trial = trial;
            fake.accountSet = c.accounts;
            fake.adminSet = c.admins;
            fake.desktopSet = {"alice", "eve"};
            // The fake outlives each pass, so calls left from the previous one would be compared
            // again.
            fake.calls.clear();
            remake();
            police();
            EXPECT_EQ(fake.calls, trial ? Words{"endSessions eve"} : Words{}) << c.name << (trial ? " in rehearsal" : "");
        }
    }
}

SiteSet news() {
    SiteSet s;
    s.name = "News";
    s.sites = {"news.example"};
    s.cooldown = 1800;
    return s;
}

struct Close : test::EngineFixture {
    Close() {
        settings.me = "alice";
        settings.sets = {news()};
    }
    Reply close(Date when, Requester who = Requester::me) { return engine().handle({"close"}, who, when); }
};

TEST_F(Close, ClosingAnOpenSetGivesTheCooldownsEndUpToTheMinute) {
    const Date now = at(2026, 3, 4, 14, 7, 45);
    auto& e = engine();
    e.state.openSet = "News";
    // Five minutes into an access with ten left. The cooldown must count from the close, 14:07:45
    // plus 1800 seconds, which is 14:37:45; counted from the planned end it would be 14:47:45.
    e.state.openStart = now - 300;
    e.state.openEnd = now + 600;
    // The reply rounds 14:37:45 up to 14:38, so nobody is told a minute at which the set is still
    // cooling down.
    EXPECT_EQ(close(now), (Reply{true, "News is closed. Cooling down until 14:38."}));
    EXPECT_FALSE(e.state.openSet);
    EXPECT_EQ(e.state.cooldownUntil, at(2026, 3, 4, 14, 37, 45));
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0].kind, Event::Kind::accessClosed);
}

TEST_F(Close, CancellingAWaitingOpeningTellsTheAccountOnlyWhenItCameFromThere) {
    const Date now = at(2026, 3, 4, 10, 0);
    for (bool fromAccount : {false, true}) {
        SCOPED_TRACE(fromAccount ? "from the account" : "local");
        state.account = AccountOpenings{};  // account mode either way
        auto& e = remake();
        e.state.pendingSet = "News";
        e.state.pendingAt = now - 60;
        if (fromAccount) e.state.openFromAccount = true;
        fake.logLines.clear();
        EXPECT_EQ(engine().handle({"cancel-open"}, Requester::me, now),
                  (Reply{true, "Request cancelled. News stays closed."}));
        EXPECT_FALSE(e.state.pendingSet);
        EXPECT_FALSE(e.state.pendingAt);
        EXPECT_FALSE(e.state.openFromAccount);
        EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  News request cancelled"}));
        const auto outbox = e.accountOutbox();
        // A request made on this Mac leaves the outbox empty even in account mode. Only an opening
        // that came from the account is reported back, as one "close".
        if (!fromAccount) {
            EXPECT_TRUE(outbox.empty());
            continue;
        }
        ASSERT_EQ(outbox.size(), 1u);
        const AccountReport& r = outbox[0];
        EXPECT_EQ(r.kind, "close");
        EXPECT_EQ(r.id.size(), 12u);
        EXPECT_EQ(r.at, now);
        EXPECT_EQ(r.set, "News");
        EXPECT_EQ(r.dayKey, "2026-03-04");
        EXPECT_EQ(r.weekKey, "2026-03-02");
        EXPECT_EQ(r.earnedKey, e.earnedPeriodKey(now));
        EXPECT_FALSE(r.startsAt || r.endsAt || r.until || r.reason);
    }
}

TEST_F(Close, NothingToClose) {
    EXPECT_EQ(close(at(2026, 3, 4, 10, 0)), (Reply{true, "Nothing to close."}));
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_TRUE(fake.logLines.empty());
}

}  // namespace
}  // namespace quindle
