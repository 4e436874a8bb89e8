#pragma once
// The built daemon running on a temporary simulated Mac, for tests of its clients.
//
//   SimulatedMac mac;            // a Mac with one protected user and trial rules, daemon stopped
//   mac.start();                 // runs quindled with QUINDLE_SIM_ROOT and QUINDLE_SOCKET set
//   auto reply = UnixSocketClient::send({"snapshot"}, mac.socketPath());
//   mac.stop();                  // SIGTERM; the daemon removes its socket
//
// The daemon's program also lies at <root>/Library/quindle/quindled, as on an installed Mac.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

#include "Sandbox.h"

namespace quindle::test {

class SimulatedMac {
public:
    SimulatedMac();
    ~SimulatedMac();  ///< kills a daemon still running
    SimulatedMac(const SimulatedMac&) = delete;
    SimulatedMac& operator=(const SimulatedMac&) = delete;

    const Sandbox& root() const { return root_; }
    std::string rootPath() const { return root_.path().string(); }
    std::string socketPath() const { return socket_.empty() ? (root_ / "q.sock").string() : socket_; }
    /// Where the daemon is to listen (QUINDLE_SOCKET) from the next start; the folder is made then.
    void setSocketPath(std::string path) { socket_ = std::move(path); }
    /// More variables the daemon gets from the next start.
    void setEnvironment(std::map<std::string, std::string> environment) { environment_ = std::move(environment); }
    /// Variables of this process the daemon does not get from the next start: unset, not empty.
    void setUnset(std::vector<std::string> names) { unset_ = std::move(names); }

    /// Starts the daemon and waits (with the suite's patience) until its socket answers; false when
    /// it did not.
    bool start();
    /// Stops the daemon with SIGTERM and waits (with the suite's patience) for it to end; false when
    /// it did not.
    bool stop();
    /// The daemon's log and its standard error, for failure messages.
    std::string diagnostics() const;

    /// The built daemon.
    static std::string daemonProgram();

private:
    Sandbox root_;
    std::string socket_;
    std::map<std::string, std::string> environment_;
    std::vector<std::string> unset_;
    pid_t pid_ = -1;
};

/// Waits, with the suite's patience, until the daemon listening at `socket` answers `request`:
/// true once it has; false when it did not, or when `ended` (looked at meanwhile) says that it
/// ended first. For tests that start the daemon themselves.
bool daemonAnswers(const std::string& socket, const std::vector<std::string>& request = {"version"},
                   const std::function<bool()>& ended = {});

}  // namespace quindle::test
