#include "ground/SteadyClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QTimer>

#include "state/WaitClock.h"

namespace quindle {

QtSteadyClock::QtSteadyClock() : QtSteadyClock([] { return WaitClock::uptime(); }, continuousLook) {}

QtSteadyClock::QtSteadyClock(std::function<double()> continuous, double look)
    : continuous_(std::move(continuous)), look_(look) {}

QtSteadyClock::~QtSteadyClock() {
    // Wake-ups still to come would call into a clock that is gone.
    for (auto& [id, timer] : timers_) delete timer;
}

double QtSteadyClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint64_t QtSteadyClock::wakeAt(double deadline, Wake wake) {
    // Qt's timers wait monotonic time themselves: one look is enough.
    return start([this, deadline] { return deadline - now(); }, false, std::move(wake));
}

double QtSteadyClock::continuousNow() const { return continuous_(); }

uint64_t QtSteadyClock::wakeAtContinuous(double deadline, Wake wake) {
    return start([this, deadline] { return deadline - continuousNow(); }, true, std::move(wake));
}

uint64_t QtSteadyClock::start(std::function<double()> left, bool continuous, Wake wake) {
    const uint64_t id = ++next_;
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timers_[id] = timer;
    const double look = continuous ? look_ : 2.0e6;  // Qt's limit: 2e9 ms
    auto interval = [left, look] { return static_cast<int>(std::ceil(std::clamp(left(), 0.0, look) * 1000)); };
    QObject::connect(timer, &QTimer::timeout, timer,
                     [this, id, continuous, left, interval, wake = std::move(wake)]() {
        auto found = timers_.find(id);
        if (found == timers_.end()) return;
        // Qt's timer stands still while the machine sleeps, so a continuous wait goes in short
        // looks at the continuous reading until it reaches the deadline.
        if (continuous && left() > 0) {
            found->second->start(interval());
            return;
        }
        found->second->deleteLater();
        timers_.erase(found);
        wake();
    });
    timer->start(interval());
    return id;
}

void QtSteadyClock::cancel(uint64_t wakeUp) {
    auto found = timers_.find(wakeUp);
    if (found == timers_.end()) return;
    found->second->stop();
    found->second->deleteLater();
    timers_.erase(found);
}

uint64_t ManualSteadyClock::wakeAt(double deadline, Wake wake) {
    const uint64_t id = ++next_;
    pending_[id] = {deadline, false, std::move(wake)};
    return id;
}

uint64_t ManualSteadyClock::wakeAtContinuous(double deadline, Wake wake) {
    const uint64_t id = ++next_;
    pending_[id] = {deadline, true, std::move(wake)};
    return id;
}

void ManualSteadyClock::advance(double seconds) {
    now_ += seconds;
    continuous_ += seconds;
    runDue();
}

void ManualSteadyClock::advanceAsleep(double seconds) {
    continuous_ += seconds;
    runDue();
}

void ManualSteadyClock::runDue() {
    // A wake-up may add or cancel others, so the next due one is looked for afresh each time.
    auto lateness = [this](const Pending& p) { return (p.continuous ? continuous_ : now_) - p.deadline; };
    for (;;) {
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (lateness(it->second) >= 0 && (due == pending_.end() || lateness(it->second) > lateness(due->second)))
                due = it;
        if (due == pending_.end()) return;
        Wake wake = std::move(due->second.wake);
        pending_.erase(due);
        wake();
    }
}

}  // namespace quindle
