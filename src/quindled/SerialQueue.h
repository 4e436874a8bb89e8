#pragma once
// A serial queue: the work handed to it runs one piece at a time, in the order it was handed
// over. `sync` waits for its work to be done; `async` does not. The daemon's server queue, its
// two timer queues and its signal queue are each one of these.
//
//   SerialQueue queue("studio.ostrel.quindle");
//   int n = queue.sync([&] { return engine.count(); });
//   queue.async([&] { server.persist(); });
//
// A queue has a thread of its own. One made with `SyncInPlace::yes` also lets `sync` run its work
// on the calling thread when nothing of the queue runs or waits at that moment, as a serial
// dispatch queue does: the caller is blocked for that time anyway, and the work needs no trip to
// the queue's thread and back. The work is still alone: whoever runs a piece of the queue's work,
// on any thread, holds the queue's one turn for it. Such a queue takes work only through `async`
// and `sync`, never through handlers given to its `context()` directly, which would run without
// the turn.

#include <atomic>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace quindle {

class SerialQueue {
public:
    enum class SyncInPlace { no, yes };

    explicit SerialQueue(std::string label, SyncInPlace inPlace = SyncInPlace::no);
    /// Finishes the work already handed over, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    asio::io_context& context() { return context_; }
    /// Whether the caller runs this queue's work now: on the queue's thread, or in place.
    bool isCurrent() const {
        if (std::this_thread::get_id() == thread_.get_id()) return true;
        for (const Turn* t = held_; t; t = t->below)
            if (t->queue == this) return true;
        return false;
    }

    void async(std::function<void()> work) {
        waiting_.fetch_add(1);
        asio::post(context_, [this, work = std::move(work)] {
            Turn turn(*this);
            work();
        });
    }

    /// Runs `work` on the queue and gives back its result (or its exception). Called from the
    /// queue's own work it runs at once, as waiting there would wait for ever.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (isCurrent()) return work();
        if (inPlace_ && waiting_.load() == 0 && turn_.try_lock()) {
            // Work handed over before the turn was taken goes first.
            if (waiting_.load() == 0) {
                Turn turn(*this, std::adopt_lock);
                return work();
            }
            turn_.unlock();
        }
        std::packaged_task<R()> task(std::ref(work));
        auto result = task.get_future();
        waiting_.fetch_add(1);
        asio::post(context_, [this, &task] {
            Turn turn(*this);
            task();
        });
        return result.get();
    }

private:
    /// The queue's turn, held by this thread while it runs a piece of the queue's work.
    struct Turn {
        explicit Turn(SerialQueue& q) : queue(&q), below(held_) {
            q.turn_.lock();
            q.waiting_.fetch_sub(1);
            held_ = this;
        }
        Turn(SerialQueue& q, std::adopt_lock_t) : queue(&q), below(held_) { held_ = this; }
        ~Turn() {
            held_ = below;
            queue->turn_.unlock();
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

        SerialQueue* queue;
        Turn* below;
    };
    static thread_local Turn* held_;

    std::string label_;
    const bool inPlace_;
    std::mutex turn_;
    std::atomic<int> waiting_{0};  ///< handed over and not started yet
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace quindle
