#pragma once
// The daemon's clock on a simulated Mac: the machine's wall clock moved on by the whole number of
// seconds in <root>/sim/time-shift, read afresh at every reading (absent, unreadable or not a
// number: no shift). A rehearsal or a test writes the file to let hours pass in seconds: pauses,
// accesses and windows then end at once. Only a simulated run uses it; a real one keeps the
// machine's clock.

#include <string>

#include "base/Time.h"

namespace quindle {

class SimClock final : public Clock {
public:
    /// `shiftFile`: the file holding the shift in seconds.
    explicit SimClock(std::string shiftFile) : shiftFile_(std::move(shiftFile)) {}

    Date now() const override;
    /// The shift now in force, in seconds.
    double shift() const;

private:
    std::string shiftFile_;
    SystemClock system_;
};

}  // namespace quindle
