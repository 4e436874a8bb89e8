#pragma once
// The application's steady clock: seconds that only go forward, and wake-ups at a given reading.
// It has two readings: the monotonic one, which stands still while the machine sleeps, and the
// continuous one, which goes on counting in sleep; a wait that must end by real time passed (a
// secret's time on screen) waits on the continuous one.
// The program makes one `QtSteadyClock` and hands it to what waits; tests hand in a
// `ManualSteadyClock` and move it by hand, so nothing they check waits for real time.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

class QTimer;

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
    /// Seconds since an arbitrary start, counting the time the machine slept.
    virtual double continuousNow() const = 0;
    /// As `wakeAt`, when the continuous reading is `deadline` or later; `cancel` drops it.
    virtual uint64_t wakeAtContinuous(double deadline, Wake wake) = 0;
};

/// The machine's monotonic clock and its continuous one (the clock that counts in sleep), waking
/// through Qt timers on the main thread.
class QtSteadyClock final : public SteadyClock {
public:
    /// Qt's timers count monotonic time, so a continuous wake-up looks at the continuous reading
    /// at least this often: after the machine wakes, one comes due at most this late.
    static constexpr double continuousLook = 1;

    /// The machine's continuous reading, looked at every `continuousLook` seconds.
    QtSteadyClock();
    /// Continuous readings taken from `continuous` (a stand-in for the machine's, which a test
    /// moves to play a sleep), looked at every `look` seconds.
    QtSteadyClock(std::function<double()> continuous, double look);
    ~QtSteadyClock() override;
    QtSteadyClock(const QtSteadyClock&) = delete;
    QtSteadyClock& operator=(const QtSteadyClock&) = delete;

    double now() const override;
    uint64_t wakeAt(double deadline, Wake wake) override;
    void cancel(uint64_t wakeUp) override;
    double continuousNow() const override;
    uint64_t wakeAtContinuous(double deadline, Wake wake) override;

private:
    /// Starts a timer that wakes once `left` seconds have passed; a continuous one looks again
    /// every `continuousLook` seconds until `left` answers no more than zero.
    uint64_t start(std::function<double()> left, bool continuous, Wake wake);

    std::function<double()> continuous_;
    double look_;
    uint64_t next_ = 0;
    std::map<uint64_t, QTimer*> timers_;
};

/// A clock that moves only when told; wake-ups that come due run inside `advance` or
/// `advanceAsleep`, in the order of their deadlines.
class ManualSteadyClock final : public SteadyClock {
public:
    double now() const override { return now_; }
    uint64_t wakeAt(double deadline, Wake wake) override;
    void cancel(uint64_t wakeUp) override { pending_.erase(wakeUp); }
    double continuousNow() const override { return continuous_; }
    uint64_t wakeAtContinuous(double deadline, Wake wake) override;
    /// Time passes with the machine awake: both readings move.
    void advance(double seconds);
    /// Time passes with the machine asleep: only the continuous reading moves.
    void advanceAsleep(double seconds);
    /// Wake-ups not yet run.
    size_t pending() const { return pending_.size(); }

private:
    struct Pending {
        double deadline;
        bool continuous;
        Wake wake;
    };
    void runDue();

    double now_ = 0;
    double continuous_ = 0;
    uint64_t next_ = 0;
    std::map<uint64_t, Pending> pending_;
};

/// The clock of something that may be handed one: the one handed in, else a real clock of its own.
class GivenSteadyClock {
public:
    explicit GivenSteadyClock(SteadyClock* given)
        : own_(given ? nullptr : std::make_unique<QtSteadyClock>()), clock_(given ? *given : *own_) {}
    SteadyClock& operator*() const { return clock_; }

private:
    std::unique_ptr<QtSteadyClock> own_;
    SteadyClock& clock_;
};

}  // namespace quindle
