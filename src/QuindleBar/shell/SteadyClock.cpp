/*
 * Gives the program its clock and lets another be put in its place. The real clock keeps one Qt
 * timer for each wake-up, the manual one a map that `advance` works through. Both take a wake-up
 * off their list before running it, so it may freely ask for or cancel others.
 */
#include "shell/SteadyClock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include <QTimer>

namespace quindle {

namespace {
// Null means that the real clock is in use.
SteadyClock* chosen = nullptr;
}  // namespace

SteadyClock& SteadyClock::app() {
    static QtSteadyClock real;
    return chosen ? *chosen : real;
}

void SteadyClock::use(SteadyClock* clock) { chosen = clock; }

double QtSteadyClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint64_t QtSteadyClock::wakeAt(double deadline, Wake wake) {
    // Numbers start at 1, so a caller may use 0 for "none".
    const uint64_t id = ++next_;
    const double wait = std::max(0.0, deadline - now());
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    timers_[id] = timer;
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, wake = std::move(wake)]() {
        auto found = timers_.find(id);
        if (found == timers_.end()) return;
        // Not deleted directly, as the timer is still sending this signal.
        found->second->deleteLater();
        timers_.erase(found);
        wake();
    });
    // Rounded up so as not to wake early: 0.0101 seconds becomes 11 ms. The cap keeps the number
    // within an `int`.
    timer->start(static_cast<int>(std::min(std::ceil(wait * 1000), 2.0e9)));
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
    pending_[id] = {deadline, std::move(wake)};
    return id;
}

void ManualSteadyClock::advance(double seconds) {
    now_ += seconds;
    // A wake-up may add or cancel others, so the next due one is looked for afresh each time.
    for (;;) {
        // The comparison is strict, so of equal deadlines the one asked for first runs first.
        auto due = pending_.end();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.first <= now_ && (due == pending_.end() || it->second.first < due->second.first)) due = it;
        if (due == pending_.end()) return;
        Wake wake = std::move(due->second.second);
        pending_.erase(due);
        wake();
    }
}

}  // namespace quindle
