#pragma once
// The application's steady clock: seconds that only go forward, and wake-ups at a given reading.
// The program runs on `QtSteadyClock`; tests put a `ManualSteadyClock` in its place and move it
// by hand, so nothing they check waits for real time.

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

namespace quindle {

class SteadyClock {
public:
    using Wake = std::function<void()>;

    virtual ~SteadyClock() = default;
    /// Seconds since an arbitrary start.
    virtual double now() const = 0;
    /// Calls `wake` once on the main thread when the clock reads `deadline` or later; the number
    /// given back cancels it.
    virtual uint64_t wakeAt(double deadline, Wake wake) = 0;
    /// Drops a wake-up that has not run yet; one that ran or was dropped is ignored.
    virtual void cancel(uint64_t wakeUp) = 0;

    /// The clock the application's waits use.
    static SteadyClock& app();
    /// Puts `clock` in the place of the application's clock (none: the real one again). The
    /// caller keeps it alive while it is in place.
    static void use(SteadyClock* clock);
};

/// The machine's monotonic clock, waking through Qt timers on the main thread.
class QtSteadyClock final : public SteadyClock {
public:
    double now() const override;
    uint64_t wakeAt(double deadline, Wake wake) override;
    void cancel(uint64_t wakeUp) override;

private:
    uint64_t next_ = 0;
    std::map<uint64_t, class QTimer*> timers_;
};

/// A clock that moves only when told; wake-ups that come due run inside `advance`, in the order
/// of their deadlines.
class ManualSteadyClock final : public SteadyClock {
public:
    double now() const override { return now_; }
    uint64_t wakeAt(double deadline, Wake wake) override;
    void cancel(uint64_t wakeUp) override { pending_.erase(wakeUp); }
    void advance(double seconds);
    /// Wake-ups not yet run.
    size_t pending() const { return pending_.size(); }

private:
    double now_ = 0;
    uint64_t next_ = 0;
    std::map<uint64_t, std::pair<double, Wake>> pending_;
};

/// Puts a clock in place of the application's for the life of this value.
class UsingSteadyClock {
public:
    explicit UsingSteadyClock(SteadyClock& clock) { SteadyClock::use(&clock); }
    ~UsingSteadyClock() { SteadyClock::use(nullptr); }
    UsingSteadyClock(const UsingSteadyClock&) = delete;
    UsingSteadyClock& operator=(const UsingSteadyClock&) = delete;
};

}  // namespace quindle
