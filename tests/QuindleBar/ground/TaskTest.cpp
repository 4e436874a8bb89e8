// Main-thread tasks: sleeps on a hand-moved clock, cancelling, waiting for other tasks and for
// the thread pool, and the end of a task whose object went away.

#include "ground/Task.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include "Patience.h"
#include "ShellTesting.h"

namespace quindle {
namespace {

/// An object whose member coroutines record how far they got.
class Sleeper : public QObject {
public:
    std::vector<std::string> seen;

    Task<> nap(double seconds, SteadyClock& clock) {
        seen.push_back("before");
        const bool slept = co_await sleepFor(seconds, clock);
        seen.push_back(slept ? "slept" : "woken");
    }
};

TEST(TaskTest, ASleepEndsOnlyWhenTheClockPassesItsTime) {
    ManualSteadyClock clock;
    Sleeper sleeper;
    Task<> task = sleeper.nap(30, clock);
    // Ran at once up to its wait.
    EXPECT_EQ(sleeper.seen, std::vector<std::string>{"before"});
    clock.advance(29.9);
    EXPECT_FALSE(task.done());
    EXPECT_EQ(sleeper.seen.size(), 1u);
    clock.advance(0.1);
    EXPECT_TRUE(task.done());
    EXPECT_EQ(sleeper.seen, (std::vector<std::string>{"before", "slept"}));
    EXPECT_EQ(clock.pending(), 0u);
}

TEST(TaskTest, CancellingEndsASleepAtOnceAndLaterSleepsDoNotWait) {
    ManualSteadyClock clock;
    Sleeper sleeper;
    Task<> task = sleeper.nap(30, clock);
    task.cancel();
    EXPECT_TRUE(task.done());
    EXPECT_TRUE(task.cancelled());
    EXPECT_EQ(sleeper.seen, (std::vector<std::string>{"before", "woken"}));
    EXPECT_EQ(clock.pending(), 0u) << "the wake-up is dropped";

    std::vector<bool> answers;
    auto twice = [&]() -> Task<> {
        answers.push_back(co_await sleepFor(5, clock));
        answers.push_back(co_await sleepFor(5, clock));
    };
    Task<> second = twice();
    second.cancel();
    EXPECT_TRUE(second.done());
    EXPECT_EQ(answers, (std::vector<bool>{false, false}));
}

TEST(TaskTest, ATaskWhoseObjectIsGoneDoesNothingAfterItsWait) {
    ManualSteadyClock clock;
    auto sleeper = std::make_unique<Sleeper>();
    std::vector<std::string>* seen = &sleeper->seen;
    Task<> task = sleeper->nap(10, clock);
    const std::vector<std::string> before = *seen;
    sleeper.reset();
    clock.advance(10);
    EXPECT_TRUE(task.done());
    EXPECT_TRUE(task.failed());
    EXPECT_THROW(task.result(), TaskDropped);
    EXPECT_EQ(before, std::vector<std::string>{"before"});
    (void)seen;  // gone with its object; nothing may have written to it
}

/// Waits for a callback-style operation that `start` begins.
Task<int> answerOf(std::function<void(std::function<void(int)>)> start) {
    auto answered = whenCalled<int>(std::move(start));
    co_return co_await answered;
}

TEST(TaskTest, ACallbackAnsweredAtOnceOrLaterEndsTheWaitWithItsFirstAnswer) {
    Task<int> atOnce = answerOf([](std::function<void(int)> done) { done(7); });
    EXPECT_TRUE(atOnce.done());
    EXPECT_EQ(atOnce.result(), 7);

    std::function<void(int)> later;
    Task<int> waiting = answerOf([&](std::function<void(int)> done) { later = std::move(done); });
    EXPECT_FALSE(waiting.done());
    later(3);
    later(4);  // a second answer is ignored
    EXPECT_TRUE(waiting.done());
    EXPECT_EQ(waiting.result(), 3);
}

TEST(TaskTest, ATaskWaitsForAnotherAndTakesItsResultOrFailure) {
    ManualSteadyClock clock;
    auto later = [&](int value) -> Task<int> {
        co_await sleepFor(1, clock);
        if (value < 0) throw std::runtime_error("negative");
        co_return value;
    };
    std::vector<std::string> seen;
    auto outer = [&]() -> Task<> {
        Task<int> good = later(7);
        Task<int> bad = later(-1);
        seen.push_back(std::to_string(co_await good));
        try {
            co_await bad;
        } catch (const std::exception& e) {
            seen.push_back(e.what());
        }
        // A finished task is awaited without waiting.
        seen.push_back(std::to_string(co_await good));
    };
    Task<> task = outer();
    EXPECT_TRUE(seen.empty());
    clock.advance(1);
    EXPECT_TRUE(task.done());
    EXPECT_EQ(seen, (std::vector<std::string>{"7", "negative", "7"}));
}

TEST(TaskTest, WorkOffTheMainThreadComesBackToIt) {
    QThread* main = QThread::currentThread();
    QThread* ranOn = nullptr;
    // Named: a coroutine lambda's captures live in the lambda, which must outlive the task.
    auto body = [&]() -> Task<std::string> {
        std::string got = co_await offThread([&] {
            ranOn = QThread::currentThread();
            return std::string("done");
        });
        EXPECT_EQ(QThread::currentThread(), main);
        try {
            co_await offThread([]() -> int { throw std::runtime_error("broken"); });
        } catch (const std::exception& e) {
            got += std::string(" and ") + e.what();
        }
        co_return got;
    };
    Task<std::string> task = body();
    ASSERT_TRUE(test::waitFor([&] { return task.done(); }));
    EXPECT_EQ(task.result(), "done and broken");
    EXPECT_NE(ranOn, main);
}

TEST(TaskTest, OnlyAContinuousSleepCountsTheTimeTheMachineSleeps) {
    ManualSteadyClock clock;
    auto nap = [](SteadyClock& on, bool continuous) -> Task<bool> {
        const bool slept = co_await (continuous ? sleepContinuous(600, on) : sleepFor(600, on));
        co_return slept;
    };
    Task<bool> awake = nap(clock, false);
    Task<bool> always = nap(clock, true);
    clock.advance(100);
    clock.advanceAsleep(499);
    EXPECT_FALSE(always.done()) << "599 s passed";
    clock.advanceAsleep(1);
    ASSERT_TRUE(always.done());
    EXPECT_TRUE(always.result());
    EXPECT_FALSE(awake.done()) << "the monotonic reading stood still in sleep";
    EXPECT_DOUBLE_EQ(clock.now(), 100);
    EXPECT_DOUBLE_EQ(clock.continuousNow(), 600);
    clock.advance(500);
    EXPECT_TRUE(awake.done());
}

TEST(TaskTest, TheRealClockWakesThroughTheEventLoop) {
    QtSteadyClock clock;
    auto body = [&clock]() -> Task<bool> { co_return co_await sleepFor(0.01, clock); };
    Task<bool> task = body();
    ASSERT_TRUE(test::waitFor([&] { return task.done(); }));
    EXPECT_TRUE(task.result());
}

TEST(TaskTest, TheRealContinuousClockWakesInLooksThroughTheEventLoop) {
    QtSteadyClock clock;
    const double from = clock.continuousNow();
    // Longer than one look: the wait goes on past the first.
    const double wait = QtSteadyClock::continuousLook + 0.05;
    auto body = [&clock, wait]() -> Task<bool> { co_return co_await sleepContinuous(wait, clock); };
    Task<bool> task = body();
    ASSERT_TRUE(test::waitFor([&] { return task.done(); }, test::patienceMs));
    EXPECT_TRUE(task.result());
    EXPECT_GE(clock.continuousNow() - from, wait);
}

TEST(TaskTest, TheRealClocksContinuousWaitLooksAgainAndWakesOnlyOnceItsReadingIsDue) {
    // The continuous reading is a stand-in the test moves: a jump plays a sleep of the machine,
    // through which Qt's timers, counting monotonic time, stood still.
    double continuous = 1000;
    constexpr double look = 0.05;
    QtSteadyClock clock([&continuous] { return continuous; }, look);
    EXPECT_DOUBLE_EQ(clock.continuousNow(), 1000);
    int woken = 0, dropped = 0;
    clock.wakeAtContinuous(1000 + 3600, [&] { ++woken; });
    const uint64_t cancelled = clock.wakeAtContinuous(1000 + 3600, [&] { ++dropped; });
    // Look after look passes while the reading stands: each finds the deadline still ahead.
    QTest::qWait(static_cast<int>(look * 1000 * 5));
    EXPECT_EQ(woken, 0) << "woke before the continuous reading reached the deadline";
    clock.cancel(cancelled);

    // The machine slept an hour: the next look finds the deadline passed, without an hour of
    // the monotonic clock.
    continuous += 3600;
    ASSERT_TRUE(test::waitFor([&] { return woken == 1; }, test::patienceMs)) << "the sleep went unnoticed";
    QTest::qWait(static_cast<int>(look * 1000 * 3));
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(dropped, 0);
}

}  // namespace
}  // namespace quindle
