// Whether this Mac is still to be set up, as the daemon's snapshot says. Asked on the main thread
// by the window's start and the application's launch, so the wait has a short limit of its own.

#include <chrono>

#include "changes/Snapshot.h"
#include "models/SetupModel.h"

namespace quindle {

bool SetupModel::notSetUp() const {
    if (options_.notSetUp) return options_.notSetUp();
    return askNotSetUp(options_.daemon);
}

bool SetupModel::askNotSetUp(const DaemonConnection& daemon, double limit) {
    const auto said = daemon.ask({"snapshot"}, std::chrono::milliseconds(static_cast<int64_t>(limit * 1000))).reply;
    if (!said || !said->ok) return false;
    try {
        const Snapshot snap = Snapshot::parse(said->text);
        return snap.signedOut() && !snap.stopping;
    } catch (const std::exception&) {
        return false;  // no snapshot
    }
}

}  // namespace quindle
