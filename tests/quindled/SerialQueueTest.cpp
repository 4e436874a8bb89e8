/*
 * Checks that a serial queue runs its pieces one at a time and in the order given, whether a sync
 * piece runs on the queue's thread or on the caller's. Thread ids tell where a piece ran, a gate
 * keeps the queue busy while more work lines up, and an atomic flag catches two pieces inside at
 * once. Results and exceptions must also come back through sync.
 */
#include "SerialQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <tuple>
#include <vector>

namespace quindle::test {
namespace {

/// Holds the queue's thread inside a piece of work until let go.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    // Both flags are guarded by the lock. The waits test them, so a notify sent before the other
    // side waits is not lost.
    bool entered = false, open = false;

    void holdHere() {
        std::unique_lock hold(lock);
        entered = true;
        changed.notify_all();
        // The wait gives up the lock while it sleeps; otherwise letGo() could never take it.
        changed.wait(hold, [&] { return open; });
    }
    void waitUntilEntered() {
        std::unique_lock hold(lock);
        changed.wait(hold, [&] { return entered; });
    }
    void letGo() {
        std::lock_guard hold(lock);
        open = true;
        changed.notify_all();
    }
};

TEST(SerialQueue, SyncInPlaceRunsOnTheCallerOnlyWhenNothingRunsOrWaits) {
    SerialQueue queue("test", SerialQueue::SyncInPlace::yes);
    const auto caller = std::this_thread::get_id();

    // Free: the work runs here, and counts as the queue's.
    EXPECT_FALSE(queue.isCurrent());
    auto [where, current, nested] = queue.sync([&] {
        // If a nested sync waited for its turn, it would wait for the very piece it is in,
        // forever.
        auto inner = queue.sync([&] { return std::this_thread::get_id(); });  // nested: at once
        return std::tuple(std::this_thread::get_id(), queue.isCurrent(), inner);
    });
    EXPECT_EQ(where, caller);
    EXPECT_TRUE(current);
    EXPECT_EQ(nested, caller);
    EXPECT_FALSE(queue.isCurrent());

    // Busy: work handed over earlier goes first, and the sync waits its turn on the queue.
    Gate gate;
    std::vector<int> order;
    queue.async([&] {
        gate.holdHere();
        order.push_back(1);
    });
    // Makes sure the first piece is running, so what follows meets a busy queue.
    gate.waitUntilEntered();
    queue.async([&] { order.push_back(2); });
    // Another thread must open the gate, since this one is about to block in sync. The pause lets
    // that sync start waiting first; the expected order does not depend on it.
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.letGo();
    });
    queue.sync([&] { order.push_back(3); });
    release.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(SerialQueue, WorkNeverOverlapsWhereverItRuns) {
    for (auto inPlace : {SerialQueue::SyncInPlace::no, SerialQueue::SyncInPlace::yes}) {
        SerialQueue queue("test", inPlace);
        std::atomic<bool> inside{false};
        std::atomic<int> overlaps{0};
        int count = 0;  // guarded by the queue alone
        auto piece = [&] {
            // exchange returns the old value: true means another piece has entered and not yet
            // left.
            if (inside.exchange(true)) ++overlaps;
            ++count;
            inside = false;
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < 500; ++i) {
                    // Adding t shifts the pattern, so at the same i the threads mix async and sync
                    // differently.
                    if ((i + t) % 3 == 0) queue.async(piece);
                    else queue.sync(piece);
                }
            });
        }
        for (auto& t : threads) t.join();
        // The joins end the callers, not the async pieces they left behind; this empty sync waits
        // behind those. After it, 4 x 500 = 2000 pieces have run.
        queue.sync([] {});
        EXPECT_EQ(overlaps, 0);
        EXPECT_EQ(queue.sync([&] { return count; }), 2000);
    }
}

TEST(SerialQueue, WithoutSyncInPlaceWorkRunsOnTheQueuesThread) {
    SerialQueue queue("test");
    EXPECT_NE(queue.sync([] { return std::this_thread::get_id(); }), std::this_thread::get_id());
    // A throw on the queue's thread has to be carried over to the caller of sync.
    EXPECT_THROW(queue.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    SerialQueue inPlace("test", SerialQueue::SyncInPlace::yes);
    EXPECT_THROW(inPlace.sync([]() -> int { throw std::runtime_error("no"); }), std::runtime_error);
    EXPECT_EQ(inPlace.sync([] { return 7; }), 7) << "the turn is given back after a throw";
}

}  // namespace
}  // namespace quindle::test
