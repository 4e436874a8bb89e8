// Waits that protect (leaving, a freeze, a queued loosening, a lockout) against a wall clock that
// was set on: each ends only when the wall clock and the count of time that really passed both
// say so. The fake Mac's monotonic clock is `fake.uptimeNow`; `pass` lets time really pass,
// `setClock` only moves the wall clock, as the protected user can during an administrator window.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

constexpr double kHour = 3600;
constexpr double kDay = 86400;

/// A protected Mac: alice is the user, zori the Zorivode's administrator account, a person who
/// accepted on the service. Changes that relax a rule wait six hours, and so does leaving.
struct WaitClockFixture : test::EngineFixture {
    WaitClockFixture() {
        settings.me = "alice";
        settings.guardian = "zori";
        settings.tempAdmin = "quindle-admin";
        SiteSet news;
        news.name = "News";
        news.sites = {"news.example"};
        news.access = 900;
        settings.sets = {news};
        settings.admin.hours = {{0, 1440}};
        auto& link = settings.guardianService;
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = "accepted";
        link.guardianEmail = "zori@example.com";
        freshMac();
    }
    void freshMac() {
        fake.accountSet = {"root", "alice", "zori"};
        fake.adminSet = {"root", "zori"};
        fake.offset = 0;
        fake.uptimeNow = 5000;
        fake.calls.clear();
        fake.logLines.clear();
        fake.eventLog.clear();
    }

    // Wednesday 4 March 2026, 10:00 in London.
    Date wall = at(2026, 3, 4, 10, 0);

    /// Time really passes: the wall clock and the monotonic clock move on together.
    void pass(double seconds) {
        wall += seconds;
        *fake.uptimeNow += seconds;
    }
    /// Only the wall clock moves: it was set.
    void setClock(double seconds) { wall += seconds; }

    /// One periodic step at the present wall time.
    void step() { engine().tick(wall); }
    /// A request and the step the daemon runs after it.
    Reply ask(const Words& words, Requester who = Requester::me) {
        Reply reply = engine().handle(words, who, wall);
        step();
        return reply;
    }
    void openWindow() {
        Reply asked = ask({"admin", "update Docker Desktop"});
        ASSERT_TRUE(asked.ok) << asked.text;
        pass(static_cast<double>(settings.admin.pause));
        step();
        ASSERT_TRUE(engine().state.adminOpen);
    }
    bool stopped() const { return !fake.callsStartingWith("stopProtecting").empty(); }
    bool logged(const std::string& text) const {
        return std::any_of(fake.logLines.begin(), fake.logLines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
};

TEST_F(WaitClockFixture, LeavingSurvivesAClockSetOnDuringAWindow) {
    struct Case {
        const char* what;
        std::optional<int64_t> offset;  ///< what network time says of the clock after it was set
        std::string violation;
    };
    const Case cases[] = {
        {"network time measures the move", 6 * 3600 + 60, "the clock was moved (set back to network time)"},
        {"network time out of reach", std::nullopt, "the clock was moved"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        freshMac();
        wall = at(2026, 3, 4, 10, 0);
        Engine& e = remake();
        step();

        ASSERT_TRUE(ask({"leave"}).ok);
        ASSERT_TRUE(e.state.leaveAt);
        EXPECT_EQ(*e.state.leaveAt, wall + 6 * kHour);
        openWindow();

        // Six hours and a minute on, as far as the wall clock goes: leaving's time has come by
        // it, but not by the time that passed. The window's checks find the move first.
        setClock(6 * kHour + 60);
        fake.offset = c.offset;
        step();
        EXPECT_FALSE(stopped());
        EXPECT_FALSE(e.settings.stopped);
        EXPECT_TRUE(e.state.leaveAt);
        EXPECT_FALSE(e.state.adminOpen);
        EXPECT_NE(std::find(e.state.lockReasons.begin(), e.state.lockReasons.end(), c.violation),
                  e.state.lockReasons.end());
        EXPECT_TRUE(logged("VIOLATION: " + c.violation));
        ASSERT_FALSE(fake.eventLog.empty());
        EXPECT_EQ(fake.eventLog.back().kind, Event::Kind::lockout);

        // The steps that follow keep protecting until six hours have really passed since the request.
        pass(5);
        step();
        EXPECT_FALSE(stopped());
        pass(6 * kHour - 600 - 5 - 1);
        step();
        EXPECT_FALSE(stopped());
        pass(1);
        step();
        EXPECT_TRUE(stopped());
        EXPECT_TRUE(e.settings.stopped);
    }
}

TEST_F(WaitClockFixture, NothingLoosensWhileAWindowIsOpen) {
    Engine& e = engine();
    step();
    ASSERT_TRUE(ask({"leave"}).ok);
    ASSERT_TRUE(ask({"change", "set", "News", "access", "20m"}).ok);
    pass(6 * kHour - 1200);
    ASSERT_TRUE(ask({"freeze", "15"}).ok);
    openWindow();

    // Leaving, the freeze and the loosening have each passed on both clocks; the window holds them.
    pass(900);
    step();
    EXPECT_FALSE(stopped());
    ASSERT_TRUE(e.onDemandBlock());
    EXPECT_EQ(e.onDemandBlock()->kind, "frozen");
    EXPECT_FALSE(logged("freeze over"));
    EXPECT_EQ(e.settings.sets[0].access, 900);

    // The window ends without a violation; the step after it lets them go, in the tick's order.
    ASSERT_TRUE(ask({"admin", "done"}).ok);
    EXPECT_TRUE(logged("change #1 applied after its delay"));
    EXPECT_TRUE(logged("freeze over"));
    EXPECT_TRUE(stopped());
}

TEST_F(WaitClockFixture, AFourteenDayFreezeSurvivesAClockJump) {
    Engine& e = engine();
    step();
    const Date asked = wall;
    ASSERT_TRUE(ask({"freeze", "14d"}).ok);

    setClock(15 * kDay);
    step();
    ASSERT_TRUE(e.onDemandBlock());
    // The end it shows is the one that time can still reach: fourteen counted days from the freeze.
    EXPECT_EQ(e.onDemandBlock()->until, wall + 14 * kDay);
    EXPECT_EQ(e.status(wall).rfind("Every set is frozen until " + e.when(wall + 14 * kDay) + ".", 0), 0u)
        << e.status(wall);
    EXPECT_FALSE(logged("freeze over"));
    const Words blocked = e.blockedNames();
    EXPECT_NE(std::find(blocked.begin(), blocked.end(), "news.example"), blocked.end());
    // A shorter freeze does not replace it.
    EXPECT_EQ(ask({"freeze", "1d"}), (Reply{false, "Already frozen until " + e.when(wall + 14 * kDay) + "."}));
    EXPECT_EQ(*e.state.freezeUntil, asked + 14 * kDay);

    pass(14 * kDay - 1);
    step();
    EXPECT_TRUE(e.onDemandBlock());
    pass(1);
    step();
    EXPECT_FALSE(e.onDemandBlock());
    EXPECT_TRUE(logged("freeze over"));
    EXPECT_FALSE(e.state.freezeUntil);
    EXPECT_FALSE(e.state.freezeUntilCount);
}

TEST_F(WaitClockFixture, AQueuedLooseningWaitsItsFullDelay) {
    Engine& e = engine();
    step();
    Reply queued = ask({"change", "set", "News", "access", "20m"});
    ASSERT_EQ(queued.text.rfind("Pending: ", 0), 0u) << queued.text;
    ASSERT_EQ(e.state.queue.size(), 1u);

    // Seven hours on the wall clock, one of them real: five hours are left.
    setClock(6 * kHour);
    pass(kHour);
    step();
    EXPECT_EQ(e.settings.sets[0].access, 900);
    EXPECT_EQ(e.pendingText(wall), "#1  " + e.state.queue[0].change.description() + "\n     takes effect " +
                                       e.when(wall + 5 * kHour) + ", in " + durationText(5 * 3600));
    EXPECT_EQ(e.snapshot(wall, Requester::me).pending.at(0).appliesAt, wall + 5 * kHour);

    pass(5 * kHour - 1);
    step();
    EXPECT_EQ(e.settings.sets[0].access, 900);
    pass(1);
    step();
    EXPECT_EQ(e.settings.sets[0].access, 1200);
    EXPECT_TRUE(e.state.queue.empty());
}

TEST_F(WaitClockFixture, ARestartCountsOnlyTheTimeSinceTheNewStart) {
    Engine& e = engine();
    step();
    ASSERT_TRUE(ask({"change", "set", "News", "access", "20m"}).ok);
    pass(2 * kHour);
    step();

    // The Mac is off for four hours and starts again: its uptime reads small, which is a
    // restart and never time passed; the four hours off count for nothing.
    wall += 4 * kHour + 60;
    fake.uptimeNow = 60;
    step();
    ASSERT_TRUE(e.state.waitClock);
    EXPECT_EQ(e.state.waitClock->restarts, 1);
    EXPECT_EQ(e.settings.sets[0].access, 900);

    pass(4 * kHour - 60 - 1);
    step();
    EXPECT_EQ(e.settings.sets[0].access, 900);
    pass(1);
    step();
    EXPECT_EQ(e.settings.sets[0].access, 1200);
}

TEST_F(WaitClockFixture, ALockoutLastsItsFullTimeOnTheWaitClock) {
    Engine& e = engine();
    step();
    openWindow();
    fake.stoppedFlag = true;
    step();
    ASSERT_FALSE(e.state.adminOpen);
    const Date lockEnd = wall + 7 * kDay;
    ASSERT_EQ(e.state.lockedUntil, lockEnd);

    setClock(8 * kDay);
    step();
    const std::string until = e.when(wall + 7 * kDay);
    EXPECT_EQ(ask({"admin", "update Docker Desktop"}),
              (Reply{false, "Not now. Admin is locked until " + until + " because something protected was changed."}));
    EXPECT_NE(e.status(wall).find("Admin is LOCKED until " + until), std::string::npos) << e.status(wall);
    EXPECT_EQ(e.snapshot(wall, Requester::me).admin.state, "locked");

    pass(7 * kDay);
    EXPECT_TRUE(ask({"admin", "update Docker Desktop"}).ok);
}

TEST_F(WaitClockFixture, WaitsFromBeforeTheClockWasCountedKeepWhatIsLeftOfThem) {
    // A state from before the Mac's time was counted, or one whose wait clock was lost: counts
    // that belong to no clock are dropped, and every wait keeps what is left of it by the wall clock.
    QueuedChange q;
    q.id = 1;
    q.change.value = SettingsChange::SetAccess{"News", 1200};
    q.requestedAt = wall - kHour;
    q.appliesAt = wall + kHour;
    q.appliesAtCount = 123456789;
    state.queue = {q};
    state.nextChangeID = 2;
    state.leaveRequestedAt = wall;
    state.leaveAt = wall + 2 * kHour;
    state.freezeUntil = wall + 3 * kHour;
    state.lockedUntil = wall + 4 * kHour;
    state.lockedUntilCount = 1;
    Engine& e = engine();
    step();
    ASSERT_TRUE(e.state.waitClock);
    EXPECT_EQ(e.state.waitClock->elapsed, 0);
    EXPECT_EQ(e.state.queue.at(0).appliesAtCount, kHour);
    EXPECT_EQ(e.state.leaveAtCount, 2 * kHour);
    EXPECT_EQ(e.state.freezeUntilCount, 3 * kHour);
    EXPECT_EQ(e.state.lockedUntilCount, 4 * kHour);

    // Now a clock set on ends none of them.
    setClock(5 * kHour);
    step();
    EXPECT_EQ(e.state.queue.size(), 1u);
    EXPECT_FALSE(stopped());
    EXPECT_TRUE(e.onDemandBlock());
    EXPECT_TRUE(e.locked(wall));
}

TEST_F(WaitClockFixture, AQuietMacKeepsItsWaitClockAsOftenAsTheStepsOwnTime) {
    // The wait clock moves with every step but is written into the state only when the step's
    // own time is, so a quiet Mac's state.json is not rewritten every five seconds.
    Engine& e = engine();
    step();
    ASSERT_TRUE(e.state.waitClock);
    const WaitClock first = *e.state.waitClock;
    for (int i = 0; i < 5; ++i) {
        pass(5);
        step();
    }
    EXPECT_EQ(*e.state.waitClock, first);
    EXPECT_EQ(e.waitCount, 25);
    pass(5);
    step();
    EXPECT_EQ(e.state.waitClock->elapsed, 30);
    EXPECT_EQ(e.state.lastTick, wall);
}

TEST_F(WaitClockFixture, WithoutAMonotonicClockEveryWaitFollowsTheWallClock) {
    fake.uptimeNow.reset();
    Engine& e = engine();
    step();
    EXPECT_FALSE(e.state.waitClock);
    ASSERT_TRUE(ask({"change", "set", "News", "access", "20m"}).ok);
    EXPECT_FALSE(e.state.queue.at(0).appliesAtCount);
    setClock(6 * kHour);
    step();
    EXPECT_EQ(e.settings.sets[0].access, 1200);
}

}  // namespace
}  // namespace quindle
