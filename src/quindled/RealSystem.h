#pragma once
// The daemon's adapter to the real Mac, and the small shared operations the daemon's own code
// uses: the program runner, atomic file replacement and the daemon's log.
//
// Every fixed path the daemon reads or writes itself, and every tool it runs, is taken below the
// process-wide prefix `RealSystem::root`: empty on a Mac, the value of QUINDLE_SIM_ROOT in a
// simulated run (set once at start-up). Tests point it at a temporary folder holding stand-in
// tools under usr/bin and friends, so nothing ever reaches this machine's own files or tools.
//
// The adapter's operations never throw: a failure shows as an empty or absent answer, or is
// logged where that is useful; the engine judges outcomes by reading the Mac again.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Event.h"
#include "EventLog.h"
#include "GuardianLink.h"
#include "ProcessRunner.h"
#include "Time.h"

namespace quindle {

class RealSystem {
public:
    RealSystem() = default;
    virtual ~RealSystem() = default;
    RealSystem(const RealSystem&) = delete;
    RealSystem& operator=(const RealSystem&) = delete;

    // ---- process-wide ------------------------------------------------------------------------

    /// Prefix of every fixed path and tool path; see the top of this file.
    static inline std::string root;

    /// `root` followed by a fixed absolute path.
    static std::string path(std::string_view fixed) { return root + std::string(fixed); }

    /// Launches that failed in a row end the daemon at this count, with this exit status, so
    /// launchd starts a fresh one.
    static constexpr int launchFailureLimit = 20;
    static constexpr int launchFailureExit = 70;

    /// Runs a program: args[0] is its absolute path (taken below `root`), the rest its
    /// arguments, passed without a shell; `input` goes to its standard input, else it shares
    /// the daemon's. At `timeout` seconds the child gets SIGTERM, one second later SIGKILL.
    /// A program that cannot start gives status -1 and a line on standard error; the 20th such
    /// failure in a row ends the daemon with status 70.
    static RunResult run(const std::vector<std::string>& args,
                         const std::optional<std::string>& input = std::nullopt,
                         double timeout = 20);

    /// How many launches have failed since the last one that worked.
    static int launchFailuresInARow();

    /// Replaces the file at `path` with `data`, mode `mode`, owner root:wheel, through a
    /// temporary file and a rename. False when it could not; the old file then stays, and the
    /// caller should count the write as not done.
    static bool atomicWrite(const std::string& path, std::string_view data, uint16_t mode);

    /// The non-empty lines of a command's output, each trimmed of spaces and tabs.
    static std::vector<std::string> lines(std::string_view out);

    /// Logs one line about a failed command: its first three arguments, status and the last
    /// line of its output.
    static void failed(const std::vector<std::string>& args, const RunResult& result);

    /// Appends one whole line (the caller puts the stamp in front) to <root>/Library/quindle/
    /// quindle.log, keeping it bounded. Safe from any thread. The adapter's `log` calls it.
    static void appendLog(std::string_view line);

    /// Bounds <root>/Library/quindle/error.log; called once, first thing at daemon start.
    static void trimErrorLog();

    /// Local time now as "yyyy-MM-dd HH:mm", the head of the adapter's own log lines.
    static std::string stamp();

    /// The adapter's copy of this Mac's link to the Zorivode; the daemon's sync steps replace
    /// it from any queue, so it is read and written whole under a lock.
    static GuardianLink guardianLink();
    static void setGuardianLink(GuardianLink link);

    /// Sends one notice of `record` to the web service with the given link. Until the service
    /// client is wired in here it stays empty and nothing is sent. It is called on the
    /// recording thread and must hand its call to the background without waiting; its failures
    /// are its own.
    static inline std::function<void(const GuardianLink&, const ServiceNotice&)> serviceNotices;

    // ---- protected files, hosts and sudoers -------------------------------------------------

    /// The ten files that guard the system, each below `root`.
    virtual std::vector<std::string> protectedPaths();
    /// Path to bytes of each protected file that exists and can be read.
    virtual std::map<std::string, std::string> readProtectedFiles();
    /// Puts a protected file back with these bytes, keeping its mode, owned by root:wheel.
    virtual void writeProtectedFile(const std::string& path, const std::string& data);
    virtual void removeProtectedFile(const std::string& path);
    /// File name to bytes of every readable file in the sudoers drop-in folder.
    virtual std::map<std::string, std::string> readSudoersDir();
    /// Makes the sudoers drop-in folder hold exactly these files (mode 0440, root:wheel); a
    /// file that visudo does not accept never replaces the one there.
    virtual void writeSudoersDir(const std::map<std::string, std::string>& files);
    /// Whether Chrome's managed policy is in place.
    virtual bool chromeLocked();
    /// Whether the watcher left its stopped flag; removes it, so each flag answers once.
    virtual bool consumeStoppedFlag();
    /// The hosts file's text; empty only when it cannot be read (an empty file reads as one
    /// line feed, so the engine still writes its block into it).
    virtual std::string readHosts();
    /// Replaces the hosts file's text, keeping its mode and owner; a missing file stays missing.
    virtual void writeHosts(const std::string& text);
    virtual void writeSettings(const std::string& data);
    /// Writes <home>/.zshrc for an administrator account: a red prompt and a greeting.
    virtual void writeAdminShellProfile(const std::string& home, const std::string& prompt,
                                        const std::string& owner);

    // ---- event log, reports and the daemon log -----------------------------------------------

    /// Tells the service of the events that concern the Zorivode, then appends to events.jsonl.
    virtual void record(const Event& event);
    virtual std::vector<Event> events(Date since);
    /// Stores a report as <root>/Library/quindle/reports/<name>.txt.
    virtual void saveReport(const std::string& name, const std::string& text);
    virtual void log(const std::string& line);
};

}  // namespace quindle
