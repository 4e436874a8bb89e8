#pragma once
// The daemon's clock on a simulated Mac: the machine's wall clock moved on by the whole number of
// seconds in <root>/sim/time-shift (absent, unreadable or not a number: no shift). The file is read
// when the clock is made and at every `refresh`, which the daemon calls once per tick and per
// request, not at every reading. A rehearsal or a test writes the file to let hours pass in seconds: pauses,
// accesses and windows then end at once. Only a simulated run uses it; a real one keeps the
// machine's clock.

#include <atomic>
#include <string>

#include "base/Time.h"

namespace quindle {

class SimClock final : public Clock {
public:
    /// `shiftFile`: the file holding the shift in seconds.
    explicit SimClock(std::string shiftFile) : shiftFile_(std::move(shiftFile)) { refresh(); }

    Date now() const override;
    /// The shift now in force, in seconds, as last read.
    double shift() const { return shift_.load(std::memory_order_relaxed); }
    /// Reads the file again.
    void refresh();

private:
    std::string shiftFile_;
    std::atomic<double> shift_{0};
    SystemClock system_;
};

}  // namespace quindle
