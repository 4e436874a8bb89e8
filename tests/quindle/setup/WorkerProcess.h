#pragma once
// The built set-up worker as a child process on three pipes: a test writes request lines, reads
// reply lines as they come, closes the input, and waits for the exit status. Standard error is
// gathered on the side, so the worker can never block on it.
//
//   WorkerProcess worker({builtTool(), "setup-worker"}, env);
//   Json reply = worker.ask({{"op", "ping"}});
//   worker.closeInput();
//   EXPECT_EQ(worker.wait(), 0);

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "base/Json.h"
#include "Patience.h"
#include "TestPaths.h"

namespace quindle::test {

/// The built command-line tool.
inline std::string builtQuindle() { return std::string(quindle::test::binDir()) + "/src/quindle/quindle"; }
/// The worker with its idle limits given as arguments (tests/standins/setup-worker).
inline std::string shortWorker() { return std::string(quindle::test::binDir()) + "/tests/quindle-short-worker"; }

class WorkerProcess {
public:
    using Environment = std::map<std::string, std::string>;

    /// Starts `argv` (element 0 is the program) with exactly this environment; as `asUser` (user
    /// and group id) when that is set and this process is root.
    WorkerProcess(const std::vector<std::string>& argv, const Environment& env, int asUser = -1);
    ~WorkerProcess();  ///< kills a child still running
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    /// Writes the text and a line feed; false when the worker no longer reads.
    bool send(const std::string& line);
    /// The next line of standard output, line feed removed; none when the output ended or
    /// `limit` passed first.
    std::optional<std::string> line(std::chrono::milliseconds limit = patience);
    /// Sends the request compact and reads the reply as JSON (null when none came or it is not JSON).
    Json ask(const Json& request);
    void closeInput();
    /// The exit status (128 plus the signal for a signal); none when it has not ended within `limit`.
    std::optional<int> wait(std::chrono::milliseconds limit = patience);
    /// Whether it is still running (without waiting).
    bool running();
    /// Sends the signal to the worker.
    void signal(int number);
    /// Whether a signal sent to the worker still waits to be taken (Linux's process-wide pending set).
    bool signalPending() const;

    /// Everything on standard output not yet taken as a line, once the output has ended.
    std::string rest(std::chrono::milliseconds limit = patience);
    /// Standard error gathered so far.
    const std::string& err() const { return err_; }

private:
    /// Reads whatever is ready within `limit`; false once standard output has ended.
    bool pump(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, errFd_ = -1;
    std::string outBuffer_, err_;
    std::optional<int> status_;
};

}  // namespace quindle::test
