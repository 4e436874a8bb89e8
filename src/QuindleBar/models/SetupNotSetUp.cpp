// Whether this Mac is still to be set up, as the daemon's snapshot says. Asked on the main thread
// by the window's start and the application's launch, so the wait has a short limit of its own.

#include <chrono>

#include "changes/Snapshot.h"
#include "models/SetupModel.h"
#include "services/SocketClient.h"

namespace quindle {

bool SetupModel::notSetUp() const {
    if (options_.notSetUp) return options_.notSetUp();
    return askNotSetUp(options_.socketPath);
}

bool SetupModel::askNotSetUp(const std::string& socket, double limit) {
    try {
        const Reply said =
            UnixSocketClient::send({"snapshot"}, socket, std::chrono::milliseconds(static_cast<int64_t>(limit * 1000)));
        if (!said.ok) return false;
        const Snapshot snap = Snapshot::parse(said.text);
        return snap.signedOut() && !snap.stopping;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace quindle
