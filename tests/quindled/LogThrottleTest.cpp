// A line any local account can cause reaches the log at most once a minute, with its count.

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "LogThrottle.h"

namespace quindle::test {
namespace {

class LogThrottleTest : public ::testing::Test {
protected:
    // Declared before the throttle, as is the vector: members are built in this order, and the
    // throttle is handed both.
    ManualClock clock{Date::since1970(1'800'000'000)};
    std::vector<std::string> written;
    LogThrottle throttle{clock, [this](const std::string& text) { written.push_back(text); }};
};

TEST_F(LogThrottleTest, TheFirstLineAtOnceThenOneAMinuteWithTheCountLeftOut) {
    throttle.note("hung up 1");
    for (int i = 2; i <= 20'000; ++i) throttle.note("hung up " + std::to_string(i));
    EXPECT_EQ(written, std::vector<std::string>{"hung up 1"});
    // Of 20,000 notes within one second of the clock, the first is written and 19,999 are counted.
    EXPECT_EQ(throttle.leftOut(), 19'999u);

    // At 59 s the minute still holds, so the next note only joins the count (19,999 + 1 = 20,000)
    // and the flush writes nothing.
    clock.advance(59);
    throttle.note("hung up 20001");
    throttle.flush();
    EXPECT_EQ(written.size(), 1u) << "within the minute";

    clock.advance(1);
    throttle.note("hung up 20002");
    // The count leaves out the line that carries it: 20,000 were held back before this one.
    EXPECT_EQ(written, (std::vector<std::string>{"hung up 1", "hung up 20002 (20000 more like it left out)"}));
    EXPECT_EQ(throttle.leftOut(), 0u);

    // A minute later with nothing left out: written plainly.
    clock.advance(60);
    throttle.note("hung up again");
    EXPECT_EQ(written.back(), "hung up again");
}

TEST_F(LogThrottleTest, AFloodThatStoppedIsToldByTheFlushOnceTheMinuteIsOver) {
    throttle.note("first");
    throttle.note("second");
    throttle.note("third");
    throttle.flush();
    EXPECT_EQ(written, std::vector<std::string>{"first"});
    clock.advance(61);
    throttle.flush();
    // Two were held back; the flush writes the later one and counts the other, so 2 - 1 = 1.
    EXPECT_EQ(written, (std::vector<std::string>{"first", "third (1 more like it left out)"}));
    throttle.flush();
    EXPECT_EQ(written.size(), 2u) << "nothing left to tell";

    // One left out alone is told as it is.
    clock.advance(61);
    throttle.note("fourth");
    throttle.note("fifth");
    clock.advance(61);
    throttle.flush();
    EXPECT_EQ(written.back(), "fifth");
}

TEST_F(LogThrottleTest, AClockSetBackDoesNotSilenceTheLine) {
    throttle.note("before");
    // Elapsed time is now -3600 s; a bare "less than 60" test would hold lines back for over an
    // hour.
    clock.advance(-3600);
    throttle.note("after the clock went back");
    EXPECT_EQ(written, (std::vector<std::string>{"before", "after the clock went back"}));
}

TEST_F(LogThrottleTest, ManyThreadsAtOnceWriteOneLine) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) throttle.note("hung up");
        });
    // The vector has no lock of its own, so it is read only after the joins.
    for (auto& t : threads) t.join();
    EXPECT_EQ(written.size(), 1u);
    // The clock stands still, so 8 x 1000 = 8000 notes share one minute, less the one written.
    EXPECT_EQ(throttle.leftOut(), 7999u);
}

}  // namespace
}  // namespace quindle::test
