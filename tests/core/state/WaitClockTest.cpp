/*
 * Checks how WaitClock adds up waiting time across reboots and decides when a queued wait has run
 * out. A tick feeds an uptime, and optionally a wall clock time, into elapsed, restarts and
 * bootedAt. isDue compares the current counter with the one kept at queueing, and turns to server
 * time once the restart count has grown. The last test checks that this state survives being
 * written as JSON and read back.
 */
#include <gtest/gtest.h>

#include "state/WaitClock.h"

using namespace quindle;

TEST(WaitClock, CountsForwardWithoutRestart) {
    WaitClock c(0, 1000);
    c.tick(1060);
    EXPECT_EQ(c.elapsed, 60);
    EXPECT_EQ(c.lastUptime, 1060);
    EXPECT_EQ(c.restarts, std::nullopt);
    EXPECT_EQ(c.bootedAt, std::nullopt);
}

TEST(WaitClock, UptimeGoingBackIsARestartAndCountsTheNewUptime) {
    WaitClock c(500, 5000);
    // 100 is below the last uptime of 5000, so the whole new uptime is added: 500 + 100 = 600, and
    // after the next drop 600 + 50 = 650.
    c.tick(100);
    EXPECT_EQ(c.restarts, 1);
    EXPECT_EQ(c.elapsed, 600);
    c.tick(50);
    EXPECT_EQ(c.restarts, 2);
    EXPECT_EQ(c.elapsed, 650);
}

TEST(WaitClock, FirstWallClockTickOnlyRecordsTheBootMoment) {
    WaitClock c(0, 1000);
    c.tick(1100, 50000);
    // 50000 - 1100 = 48900. With no earlier boot moment to compare it with, it cannot count as a
    // restart.
    EXPECT_EQ(c.bootedAt, 48900);
    EXPECT_EQ(c.restarts, std::nullopt);
    EXPECT_EQ(c.elapsed, 100);

    WaitClock back(0, 1000);
    back.tick(10, 50000);
    EXPECT_EQ(back.restarts, 1);
}

TEST(WaitClock, BootMomentMovingMoreThan300SecondsIsARestart) {
    WaitClock c(0, 1000);
    c.tick(1000, 10000);  // boot moment 9000
    c.tick(1010, 10310);  // boot moment 9300: moved exactly 300
    EXPECT_EQ(c.restarts, std::nullopt);
    EXPECT_EQ(c.bootedAt, 9300);
    // The comparison is with 9300 from the tick before. Measured from the first 9000 the move
    // would be only 1, so this also shows that bootedAt follows the latest tick.
    c.tick(1020, 10019);  // boot moment 8999: moved 301 back
    EXPECT_EQ(c.restarts, 1);
    EXPECT_EQ(c.elapsed, 20);  // the uptime difference still counts
    EXPECT_EQ(c.bootedAt, 8999);
}

TEST(WaitClock, IsDue) {
    const std::optional<double> none;
    // By the counter alone.
    EXPECT_TRUE(WaitClock::isDue(100, none, 60, 160, none, none, none));
    EXPECT_FALSE(WaitClock::isDue(100, 0, 60, 159, 1e9, 0, 0));
    // A current count below the queued one, 1 against 2, does not open the server fallback either.
    EXPECT_FALSE(WaitClock::isDue(100, 0, 60, 159, 1e9, 2, 1));
    // Absent queued counter or wait: never due.
    EXPECT_FALSE(WaitClock::isDue(none, 0, 60, 1e9, 1e9, 0, 5));
    EXPECT_FALSE(WaitClock::isDue(100, 0, none, 1e9, 1e9, 0, 5));
    // After a restart, by the server's time.
    EXPECT_TRUE(WaitClock::isDue(100, 5000, 60, 110, 5060, 0, 1));
    EXPECT_FALSE(WaitClock::isDue(100, 5000, 60, 110, 5059, 0, 1));
    EXPECT_FALSE(WaitClock::isDue(100, none, 60, 110, 5060, 0, 1));
    EXPECT_FALSE(WaitClock::isDue(100, 5000, 60, 110, none, 0, 1));
    // No restart count at queueing: no server fallback; an absent current count is 0.
    EXPECT_FALSE(WaitClock::isDue(100, 5000, 60, 110, 9000, none, 1));
    EXPECT_FALSE(WaitClock::isDue(100, 5000, 60, 110, 9000, 0, none));
}

TEST(WaitClock, UptimeMovesForward) {
    const double a = WaitClock::uptime();
    const double b = WaitClock::uptime();
    EXPECT_GT(a, 0);
    EXPECT_GE(b, a);
}

TEST(WaitClock, Json) {
    WaitClock c(3600, 86400.5);
    EXPECT_EQ(json::write(toJson(c), json::Style::compact), R"({"elapsed":3600,"lastUptime":86400.5})");
    c.restarts = 1;
    c.bootedAt = 1767225000.25;
    const Json j = toJson(c);
    EXPECT_EQ(json::write(j, json::Style::compact),
              R"({"bootedAt":1767225000.25,"elapsed":3600,"lastUptime":86400.5,"restarts":1})");
    WaitClock back;
    decode(j, back, {});
    EXPECT_EQ(back, c);

    // A null optional counts as absent and an unknown key is ignored. The restarts and bootedAt
    // that back still holds from above must be cleared.
    decode(json::parse(R"({"elapsed":1,"lastUptime":2,"restarts":null,"other":"x"})"), back, {});
    EXPECT_EQ(back, WaitClock(1, 2));
    for (const char* bad : {R"({"elapsed":1})", R"({"elapsed":null,"lastUptime":2})",
                            R"({"elapsed":1,"lastUptime":"2"})", R"({"elapsed":1,"lastUptime":2,"restarts":1.5})",
                            R"({"elapsed":1,"lastUptime":2,"bootedAt":true})"}) {
        EXPECT_THROW(decode(json::parse(bad), back, {}), JsonError) << bad;
    }
}
