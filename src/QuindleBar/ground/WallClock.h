#pragma once
// The application's wall clock. The program makes one and hands it to every model and view that
// shows a time, as it hands them the steady clock; the screenshot tool hands one stopped at a
// single moment, so that two runs draw the same pictures, and tests hand a `ManualClock`.
//
//   const Clock& wall = givenWall(options.wallClock);   // the machine's when none was handed in

#include "base/Time.h"

namespace quindle {

/// The clock handed in, else the machine's wall clock.
inline const Clock& givenWall(const Clock* given) {
    static const SystemClock machine;
    return given ? *given : machine;
}

}  // namespace quindle
