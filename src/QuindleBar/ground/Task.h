#pragma once
// The application's one way for main-thread work to wait: a `Task` is a C++20 coroutine that
// starts at once, runs on the main thread up to its first wait, and is resumed by the Qt event
// loop when what it waits for is there. It may wait for
//
//   auto out = co_await offThread([=] { return blockingWork(); });   // the thread pool
//   bool slept = co_await sleepFor(30);   // the application's steady clock; false if cancelled
//   co_await sleepContinuous(600);        // the same, counting the time the machine sleeps
//   auto value = co_await otherTask;      // another task (its failure is thrown here)
//
// A member coroutine of a QObject (or a coroutine whose first argument is a QObject pointer)
// holds that object through a QPointer: when the object is gone by the time a wait ends, the
// coroutine is ended there, its locals destroyed, and nothing after the wait runs.
//
// `cancel()` ends a sleep at once (it answers false) and makes every later sleep of the task
// answer false without waiting; work already on the thread pool runs to its end.

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QObject>
#include <QPointer>

#include "ground/Background.h"
#include "ground/SteadyClock.h"

namespace quindle {

template <class T = void>
class Task;

/// The failure of a task whose object went away while it waited.
struct TaskDropped : std::runtime_error {
    TaskDropped() : std::runtime_error("The task ended because its object is gone.") {}
};

namespace task_detail {

struct State {
    bool finished = false;
    bool cancelled = false;
    std::exception_ptr error;
    std::vector<std::function<void()>> whenFinished;
    std::function<void()> onCancel;  ///< ends the sleep the task is in

    void finish() {
        finished = true;
        onCancel = nullptr;
        auto waiting = std::move(whenFinished);
        whenFinished.clear();
        for (auto& resume : waiting) resume();
    }
};

template <class T>
struct Result : State {
    std::optional<T> value;
};
template <>
struct Result<void> : State {};

struct PromiseBase {
    QPointer<QObject> owner;
    bool bound = false;

    template <class First>
    void bindTo(First& first) {
        using Bare = std::remove_cvref_t<First>;
        if constexpr (std::is_pointer_v<Bare>) {
            using Pointee = std::remove_cv_t<std::remove_pointer_t<Bare>>;
            if constexpr (std::is_base_of_v<QObject, Pointee>) {
                owner = const_cast<Pointee*>(first);
                bound = true;
            }
        } else if constexpr (std::is_base_of_v<QObject, Bare>) {
            owner = const_cast<Bare*>(&first);
            bound = true;
        }
    }
};

template <class T>
struct Holder : PromiseBase {
    std::shared_ptr<Result<T>> state = std::make_shared<Result<T>>();
    void return_value(T value) { state->value = std::move(value); }
};
template <>
struct Holder<void> : PromiseBase {
    std::shared_ptr<Result<void>> state = std::make_shared<Result<void>>();
    void return_void() {}
};

template <class T>
struct Promise : Holder<T> {
    Promise() = default;
    template <class First, class... Rest>
    Promise(First& first, Rest&...) {
        this->bindTo(first);
    }

    std::shared_ptr<State> sharedState() const { return this->state; }
    Task<T> get_return_object() { return Task<T>(this->state); }
    std::suspend_never initial_suspend() noexcept { return {}; }

    struct Final {
        bool await_ready() noexcept { return false; }
        void await_suspend(std::coroutine_handle<Promise> handle) noexcept {
            auto state = handle.promise().state;
            handle.destroy();
            state->finish();
        }
        void await_resume() noexcept {}
    };
    Final final_suspend() noexcept { return {}; }
    void unhandled_exception() { this->state->error = std::current_exception(); }
};

/// Resumes a waiting coroutine, or ends it when the object it holds is gone.
template <class P>
void resume(std::coroutine_handle<P> handle) {
    auto& promise = handle.promise();
    if (promise.bound && !promise.owner) {
        auto state = promise.sharedState();
        handle.destroy();
        state->error = std::make_exception_ptr(TaskDropped());
        state->finish();
        return;
    }
    handle.resume();
}

}  // namespace task_detail

template <class T>
class Task {
public:
    using promise_type = task_detail::Promise<T>;

    /// A task that never ran; it counts as done and has no result.
    Task() = default;
    explicit Task(std::shared_ptr<task_detail::Result<T>> state) : state_(std::move(state)) {}

    bool done() const { return !state_ || state_->finished; }
    bool cancelled() const { return state_ && state_->cancelled; }
    /// Whether the task finished by failing (a dropped task fails too).
    bool failed() const { return state_ && state_->finished && state_->error; }

    void cancel() {
        if (!state_ || state_->finished) return;
        state_->cancelled = true;
        if (auto end = std::move(state_->onCancel)) {
            state_->onCancel = nullptr;
            end();
        }
    }

    bool await_ready() const { return done(); }
    template <class P>
    void await_suspend(std::coroutine_handle<P> waiting) {
        state_->whenFinished.push_back([waiting] { task_detail::resume(waiting); });
    }
    /// The result of the finished task; throws its failure.
    T await_resume() const {
        if (!state_) throw std::logic_error("The task never ran.");
        if (state_->error) std::rethrow_exception(state_->error);
        if constexpr (!std::is_void_v<T>) return *state_->value;
    }
    T result() const { return await_resume(); }

private:
    std::shared_ptr<task_detail::Result<T>> state_;
};

/// Waits `seconds` on `clock` (its continuous reading when `continuous`); answers true when the
/// time passed, false when the task was cancelled (before or during the wait).
struct Sleep {
    double seconds;
    SteadyClock* clock;
    bool continuous = false;
    bool slept = false;

    bool await_ready() const { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        auto state = handle.promise().sharedState();
        if (state->cancelled) return false;
        SteadyClock* on = clock;
        auto wake = [this, handle, state] {
            state->onCancel = nullptr;
            slept = true;
            task_detail::resume(handle);
        };
        const uint64_t wakeUp = continuous ? on->wakeAtContinuous(on->continuousNow() + seconds, std::move(wake))
                                           : on->wakeAt(on->now() + seconds, std::move(wake));
        state->onCancel = [on, wakeUp, handle] {
            on->cancel(wakeUp);
            task_detail::resume(handle);
        };
        return true;
    }
    bool await_resume() const { return slept; }
};

inline Sleep sleepFor(double seconds, SteadyClock& clock) { return Sleep{seconds, &clock}; }
/// A sleep that counts the time the machine sleeps, so it ends by the time really passed.
inline Sleep sleepContinuous(double seconds, SteadyClock& clock) {
    return Sleep{seconds, &clock, true};
}

/// The wait of `whenCalled`.
template <class T>
struct WhenCalled {
    struct Shared {
        std::optional<T> value;
        std::function<void()> resume;  ///< set while the coroutine waits
    };
    std::function<void(std::function<void(T)>)> start;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();

    bool await_ready() const { return false; }
    template <class P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        std::shared_ptr<Shared> s = shared;
        start([s](T value) {
            if (s->value) return;  // only the first answer counts
            s->value.emplace(std::move(value));
            if (auto resume = std::move(s->resume)) {
                s->resume = nullptr;
                resume();
            }
        });
        if (s->value) return false;  // answered at once: no wait
        s->resume = [handle] { task_detail::resume(handle); };
        return true;
    }
    T await_resume() { return std::move(*shared->value); }
};

/// Waits for an operation that reports through a callback: `start` is handed the function to
/// call, on the main thread, with the answer. An operation that never calls it leaves the
/// coroutine waiting.
///
///   auto connected = whenCalled<bool>([&](auto done) { setup.connect(done); });
///   bool ok = co_await connected;
template <class T>
WhenCalled<T> whenCalled(std::function<void(std::function<void(T)>)> start) {
    return WhenCalled<T>{std::move(start)};
}

/// The wait of `offThread`.
template <class Work>
struct OffThread {
    using R = std::invoke_result_t<Work&>;
    struct Outcome {
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> value{};
        std::exception_ptr error;
    };

    Work work;
    int priority;
    Outcome outcome{};

    bool await_ready() const { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> handle) {
        inBackground(
            QCoreApplication::instance(), priority,
            [work = std::move(work)]() mutable {
                Outcome out;
                try {
                    if constexpr (std::is_void_v<R>) {
                        work();
                        out.value = true;
                    } else {
                        out.value.emplace(work());
                    }
                } catch (...) {
                    out.error = std::current_exception();
                }
                return out;
            },
            [this, handle](QCoreApplication&, Outcome out) {
                outcome = std::move(out);
                task_detail::resume(handle);
            });
    }
    R await_resume() {
        if (outcome.error) std::rethrow_exception(outcome.error);
        if constexpr (!std::is_void_v<R>) return std::move(*outcome.value);
    }
};

/// Runs `work` on the thread pool; the wait answers its result or throws its failure.
template <class Work>
OffThread<Work> offThread(Work work, int priority = 0) {
    return OffThread<Work>{std::move(work), priority};
}

}  // namespace quindle
