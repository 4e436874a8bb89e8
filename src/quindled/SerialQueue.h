#pragma once
// A serial queue: one thread of its own runs the work handed to it, one piece at a time, in the
// order it was handed over. `sync` waits for its work to be done; `async` does not. The daemon's
// server queue, its two timer queues and its signal queue are each one of these.
//
//   SerialQueue queue("studio.ostrel.quindle");
//   int n = queue.sync([&] { return engine.count(); });
//   queue.async([&] { server.persist(); });

#include <functional>
#include <future>
#include <string>
#include <thread>
#include <type_traits>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace quindle {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    /// Finishes the work already handed over, then ends the thread.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const { return label_; }
    asio::io_context& context() { return context_; }
    /// Whether the caller runs on this queue's thread.
    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

    void async(std::function<void()> work) { asio::post(context_, std::move(work)); }

    /// Runs `work` on the queue and gives back its result (or its exception). Called from the
    /// queue itself it runs at once, as waiting there would wait for ever.
    template <class F>
    auto sync(F&& work) -> std::invoke_result_t<F&> {
        using R = std::invoke_result_t<F&>;
        if (isCurrent()) return work();
        std::packaged_task<R()> task(std::ref(work));
        auto result = task.get_future();
        asio::post(context_, [&task] { task(); });
        return result.get();
    }

private:
    std::string label_;
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

}  // namespace quindle
