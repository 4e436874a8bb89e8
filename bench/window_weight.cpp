// What one administrator window costs the daemon when its own built programs stand at their
// protected paths (quindled at /Library/quindle/quindled, quindle there and at
// /usr/local/bin/quindle, megabytes each), through the built daemon on a simulated Mac of its own,
// with the payload's other files at theirs as the set-up worker installs them (uninstall.sh, the
// two launchd plists in both folders, a small sudoers and sudoers.d/quindle). The peer is the
// same window with each program replaced by a file of a few bytes, every other file alike: the
// programs' weight is the only difference. Rules with no pause before admin and admin hours all
// day, so the window comes on at once. Measured, with the goals beside them:
//   - the grant: from sending `admin <reason>` until the snapshot says admin is on, within 5 s;
//   - each `status` during the window (--requests of them, median and max), within 1 s;
//   - the daemon's CPU time (user + system, /proc/<pid>/stat) over --idle seconds of open window
//     with nobody asking anything, under 1 s for 15 s (in proportion for another --idle);
//   - state.json's size during the window (the most it was seen at), under 1 MiB;
//   - `admin done` with nothing made in the window, within 3 s.
//
//   build/bench/bench_window_weight [--reps=3] [--requests=10] [--idle=15] [--limit=120]
//                                   [--daemon=LABEL=PATH ...]
//   build/bench/bench_window_weight --windows=100 [--tamper] [--limit=120] [--daemon=LABEL=PATH ...]
//
// Each repetition runs every daemon with its programs and with the small files, one window each
// on a fresh Mac; the table gives the median over repetitions (the status max is the most over
// all of them) and the protected files' total size of each column. A request the daemon has not
// answered within --limit seconds is given up on, with a note, and the rest of that window is not
// measured. Without --daemon the daemon built beside this benchmark is used; give an older build's
// daemon as a second --daemon to compare before and after in the same run: the quindled placed is
// the daemon measured (quindle is this build's). Requests come from the protected user's account,
// as the rules name it: this process's, or nobody's (65534) when run as root, each request then
// sent from a child that took that account. Everything is below a temporary folder, removed at
// the end.
//
// With --windows=N, N windows one after another on one daemon instead, with its programs: the
// daemon's resident memory (VmRSS) and open files after each, which should stay flat after the
// first few. Each
// window ends with `admin done`, or with --tamper the window's user overwrites the tool and the
// daemon puts it back and ends the window: then for each the time from the overwrite until the
// snapshot says the window is over, set against writing the tool to a fresh file with an fsync
// and hashing it once (the baseline, measured in the same window just before), the slowest
// `status` asked meanwhile (within 1 s), and the bytes the daemon read (rchar of /proc/<pid>/io).
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "BenchPaths.h"
#include "SocketServers.h"
#include "base/Digest.h"
#include "base/Json.h"

using namespace quindle;
using quindle::bench::SimDaemon;
namespace fs = std::filesystem;
using Steady = std::chrono::steady_clock;

namespace {

constexpr double grantGoalS = 5, statusGoalS = 1, idleGoalS = 1, doneGoalS = 3;
constexpr double stateGoalBytes = 1024 * 1024;

constexpr const char* adminAnyTime =
    R"(, "admin" : { "pause" : 0, "reasonMin" : 0, "hours" : [ { "start" : 0, "end" : 1440 } ] })";
/// The same for a series of windows on one daemon: as many as it takes in a day, and one whose
/// user changed what it protects locks none after it.
constexpr const char* adminEveryTime =
    R"(, "admin" : { "pause" : 0, "reasonMin" : 0, "perDay" : 100000, "lockout" : 0, )"
    R"("hours" : [ { "start" : 0, "end" : 1440 } ] })";

/// A protected file as the set-up worker installs it: where, from which payload file (empty for
/// the small sudoers, which the Mac itself has), and its mode.
struct Placed {
    const char* path;
    const char* from;
    fs::perms mode;
    bool program;
};
const std::vector<Placed> placed{
    {"/Library/quindle/quindled", "quindled", fs::perms(0755), true},
    {"/Library/quindle/quindle", "quindle", fs::perms(0755), true},
    {"/usr/local/bin/quindle", "quindle", fs::perms(0755), true},
    {"/Library/quindle/uninstall.sh", "uninstall.sh", fs::perms(0755), false},
    {"/Library/quindle/studio.ostrel.quindle.plist", "studio.ostrel.quindle.plist", fs::perms(0644), false},
    {"/Library/quindle/studio.ostrel.quindle.watch.plist", "studio.ostrel.quindle.watch.plist", fs::perms(0644), false},
    {"/Library/LaunchDaemons/studio.ostrel.quindle.plist", "studio.ostrel.quindle.plist", fs::perms(0644), false},
    {"/Library/LaunchDaemons/studio.ostrel.quindle.watch.plist", "studio.ostrel.quindle.watch.plist", fs::perms(0644), false},
    {"/private/etc/sudoers", "", fs::perms(0440), false},
    {"/private/etc/sudoers.d/quindle", "quindle.sudoers", fs::perms(0440), false},
};

constexpr const char* smallSudoers = "root ALL = (ALL) ALL\n#includedir /private/etc/sudoers.d\n";

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// Puts the protected files below `root`; returns their total size, settings.json included.
uintmax_t placeProtected(const std::string& root, const std::string& daemon, bool programs) {
    const std::string payload = std::string(bench::binDir()) + "/payload/";
    uintmax_t total = fs::file_size(root + "/Library/quindle/settings.json");
    for (const Placed& p : placed) {
        const std::string to = root + p.path;
        fs::create_directories(fs::path(to).parent_path());
        fs::remove(to);
        if (p.program && programs) {
            // The daemon measured stands at its own path, so an older build is weighed with its own.
            fs::copy_file(std::string(p.from) == "quindled" ? daemon : payload + p.from, to);
        } else if (p.program) {
            std::ofstream(to, std::ios::binary) << "#!/bin/sh\n";
        } else {
            const std::string bytes = *p.from ? contents(payload + p.from) : smallSudoers;
            // The set-up worker fills in the protected user and the window's administrator.
            std::ofstream(to, std::ios::binary) << std::regex_replace(
                std::regex_replace(bytes, std::regex("@ME@"), "tester"), std::regex("@TEMP_ADMIN@"), "quindle-admin");
        }
        fs::permissions(to, p.mode);
        total += fs::file_size(to);
    }
    return total;
}

/// One window's figures; a figure absent was not measured (the window was given up on first).
struct Window {
    uintmax_t protectedBytes = 0;
    std::optional<double> grantS, statusMedianS, statusMaxS, idleCpuS, doneS;
    uintmax_t stateBytes = 0;
    std::string note;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

/// Whether the daemon's snapshot says admin is on; absent when it did not answer in time.
std::optional<bool> adminOn(const std::string& socket, std::chrono::milliseconds limit) {
    const bench::Asked asked = bench::askAsProtected(socket, {"snapshot"}, limit);
    if (!asked.reply) return std::nullopt;
    try {
        return Json::parse(asked.reply->text)["admin"].value("state", "") == "on";
    } catch (const std::exception&) {
        return false;
    }
}

double secondsSince(Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); }

/// Asks for a window and waits for the snapshot to say it is on: the seconds that took, or
/// absent with `note` saying why.
std::optional<double> grantWindow(const std::string& socket, std::chrono::milliseconds limit, std::string& note) {
    const auto asked = Steady::now();
    auto left = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Steady::now() - asked)); };
    const bench::Asked grant = bench::askAsProtected(socket, {"admin", "update the printer driver"}, limit);
    if (!grant.reply) {
        note = "admin not answered within the limit";
        return std::nullopt;
    }
    if (!grant.reply->ok) {
        note = "admin refused: " + grant.reply->text;
        return std::nullopt;
    }
    for (;;) {
        const auto on = adminOn(socket, std::max(left(), std::chrono::milliseconds(1)));
        if (on && *on) return secondsSince(asked);
        if (!on || left().count() <= 0) {
            note = "the window was not on within the limit";
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

Window once(const std::string& binary, const std::string& folder, bool programs, int requests, double idle,
            std::chrono::milliseconds limit) {
    Window w;
    SimDaemon daemon(binary, folder, std::nullopt, 0, adminAnyTime);
    // The protected user reaches the socket below it.
    fs::permissions(folder, fs::perms(0755));
    std::ofstream(folder + "/sim/users") << "root\ntester\n";
    std::ofstream(folder + "/sim/admins") << "root\n";
    w.protectedBytes = placeProtected(folder, binary, programs);
    const std::string stateFile = folder + "/Library/quindle/state/state.json";
    auto noteState = [&] {
        std::error_code ec;
        const uintmax_t size = fs::file_size(stateFile, ec);
        if (!ec) w.stateBytes = std::max(w.stateBytes, size);
    };
    w.grantS = grantWindow(daemon.socket(), limit, w.note);
    if (!w.grantS) return w;
    noteState();

    std::vector<double> each;
    for (int i = 0; i < requests; ++i) {
        const bench::Asked status = bench::askAsProtected(daemon.socket(), {"status"}, limit);
        if (!status.reply) {
            w.note = "status " + std::to_string(i + 1) + " not answered within the limit";
            return w;
        }
        each.push_back(status.ms / 1000);
        noteState();
    }
    w.statusMedianS = median(each);
    w.statusMaxS = *std::max_element(each.begin(), each.end());

    const double cpuBefore = daemon.cpuSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(idle));
    w.idleCpuS = daemon.cpuSeconds() - cpuBefore;
    noteState();

    const bench::Asked done = bench::askAsProtected(daemon.socket(), {"admin", "done"}, limit);
    if (!done.reply) {
        w.note = "admin done not answered within the limit";
        return w;
    }
    if (!done.reply->ok) w.note = "admin done refused: " + done.reply->text;
    w.doneS = done.ms / 1000;
    return w;
}

/// One figure of one column over the repetitions: the median, or the most for `most`; absent
/// when any repetition did not get that far.
std::optional<double> over(const std::vector<Window>& runs, std::optional<double> Window::*figure, bool most = false) {
    std::vector<double> values;
    for (const Window& w : runs) {
        if (!(w.*figure)) return std::nullopt;
        values.push_back(*(w.*figure));
    }
    return most ? *std::max_element(values.begin(), values.end()) : median(values);
}

/// A cell: the figure and whether it meets its goal, which it may reach (`within`) or must stay
/// under.
std::string cell(std::optional<double> value, double goal, const char* format, bool within = true) {
    if (!value) return "not reached";
    char text[64];
    std::snprintf(text, sizeof text, format, *value);
    return std::string(text) + ((within ? *value <= goal : *value < goal) ? " met" : " MISSED");
}

// ---- many windows on one daemon (--windows=N) ----

/// The number after `key` on its line of /proc/<pid>/<file> (VmRSS: in kB of status, rchar: of io).
uint64_t procFigure(pid_t pid, const char* file, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0) return std::stoull(line.substr(key.size()));
    return 0;
}

/// What the put-back is set against: the tool's bytes written to a fresh file beside it, made to
/// reach the disk with an fsync, and hashed once. Seconds.
double writeFsyncHash(const std::string& bytes, const std::string& to) {
    const auto start = Steady::now();
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    size_t done = 0;
    while (fd >= 0 && done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    if (fd >= 0) {
        (void)::fsync(fd);
        ::close(fd);
    }
    (void)digest::sha256Hex(bytes);
    const double took = secondsSince(start);
    ::unlink(to.c_str());
    return took;
}

/// One window of a series; a figure absent was not measured.
struct SeriesWindow {
    double rssMB = 0;
    size_t fds = 0;
    std::optional<double> endS, statusMaxS, baselineS;
    uint64_t readBytes = 0;
    std::string note;
};

/// One window on a daemon already running: granted, then either the tool overwritten by the
/// window's user (`tamper`: the daemon puts it back and ends the window, status asked all along)
/// or `admin done`; the daemon's resident memory once it is over.
SeriesWindow seriesWindow(const SimDaemon& daemon, const std::string& folder, bool tamper, const std::string& tool,
                          std::chrono::milliseconds limit) {
    SeriesWindow w;
    if (!grantWindow(daemon.socket(), limit, w.note)) return w;
    if (tamper) {
        w.baselineS = writeFsyncHash(tool, folder + "/usr/local/bin/.baseline-copy");
        const uint64_t readBefore = procFigure(daemon.pid(), "io", "rchar:");
        const auto changed = Steady::now();
        // In place, as a root shell's redirection would.
        std::ofstream(folder + "/usr/local/bin/quindle", std::ios::binary | std::ios::trunc) << "#!/bin/sh\n";
        std::vector<double> each;
        for (;;) {
            const bench::Asked status = bench::askAsProtected(daemon.socket(), {"status"}, limit);
            if (!status.reply) {
                w.note = "status not answered within the limit";
                return w;
            }
            each.push_back(status.ms / 1000);
            const auto on = adminOn(daemon.socket(), limit);
            if (!on) {
                w.note = "snapshot not answered within the limit";
                return w;
            }
            if (!*on) break;
            if (secondsSince(changed) > static_cast<double>(limit.count()) / 1000) {
                w.note = "the window did not end within the limit";
                return w;
            }
        }
        w.endS = secondsSince(changed);
        w.statusMaxS = *std::max_element(each.begin(), each.end());
        w.readBytes = procFigure(daemon.pid(), "io", "rchar:") - readBefore;
    } else {
        const bench::Asked done = bench::askAsProtected(daemon.socket(), {"admin", "done"}, limit);
        if (!done.reply || !done.reply->ok) {
            w.note = done.reply ? "admin done refused: " + done.reply->text : "admin done not answered within the limit";
            return w;
        }
    }
    // What the window's end left to free is freed by then.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    w.rssMB = static_cast<double>(procFigure(daemon.pid(), "status", "VmRSS:")) / 1024;
    std::error_code ec;
    for (fs::directory_iterator it("/proc/" + std::to_string(daemon.pid()) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
        ++w.fds;
    return w;
}

/// `windows` windows one after another on one daemon with its programs at their paths: its
/// resident memory after each (printed at a few of them), and with `tamper` each put-back's
/// figures against writing the tool with an fsync and hashing it once, in the same window.
void series(const std::string& label, const std::string& binary, const std::string& folder, int windows, bool tamper,
            std::chrono::milliseconds limit) {
    SimDaemon daemon(binary, folder, std::nullopt, 0, adminEveryTime);
    fs::permissions(folder, fs::perms(0755));
    std::ofstream(folder + "/sim/users") << "root\ntester\n";
    std::ofstream(folder + "/sim/admins") << "root\n";
    const uintmax_t bytes = placeProtected(folder, binary, true);
    const std::string tool = contents(folder + "/usr/local/bin/quindle");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const double idleMB = static_cast<double>(procFigure(daemon.pid(), "status", "VmRSS:")) / 1024;
    std::printf("\n%s: %d windows on one daemon, %s; protected files %.1f MB, the tool %.1f MB\n", label.c_str(), windows,
                tamper ? "the tool overwritten in each and put back" : "each ended by admin done",
                static_cast<double>(bytes) / 1e6, static_cast<double>(tool.size()) / 1e6);
    std::printf("  %-8s %-10s %-8s", "window", "RSS, MB", "files");
    if (tamper) std::printf(" %-14s %-14s %-10s %-14s %-12s", "to its end, s", "baseline, s", "ratio", "status max, s", "read, MB");
    std::printf("\n  %-8s %-10.1f\n", "idle", idleMB);
    std::vector<SeriesWindow> all;
    for (int i = 1; i <= windows; ++i) {
        SeriesWindow w = seriesWindow(daemon, folder, tamper, tool, limit);
        if (!w.note.empty()) {
            std::printf("  note: window %d: %s; the series stops\n", i, w.note.c_str());
            break;
        }
        const bool shown = i <= 3 || i == 5 || i == 10 || i == 20 || i % 25 == 0 || i == windows;
        if (shown) {
            std::printf("  %-8d %-10.1f %-8zu", i, w.rssMB, w.fds);
            if (tamper)
                std::printf(" %-14.3f %-14.3f %-10.2f %-14.3f %-12.1f", *w.endS, *w.baselineS, *w.endS / *w.baselineS,
                            *w.statusMaxS, static_cast<double>(w.readBytes) / 1e6);
            std::printf("\n");
        }
        std::fflush(stdout);
        all.push_back(std::move(w));
    }
    if (all.empty()) return;
    std::printf("  RSS: idle %.1f MB, after the first window %.1f MB, after the last %.1f MB", idleMB, all.front().rssMB,
                all.back().rssMB);
    if (all.size() >= 10) {
        // Flat after the first few: the growth from the 5th window to the last, per window.
        const double perWindow = (all.back().rssMB - all[4].rssMB) / static_cast<double>(all.size() - 5);
        std::printf(", %+.3f MB a window from the 5th on", perWindow);
    }
    std::printf("\n");
    if (!tamper) return;
    std::vector<double> ends, ratios, statuses, reads;
    for (const SeriesWindow& w : all) {
        ends.push_back(*w.endS);
        ratios.push_back(*w.endS / *w.baselineS);
        statuses.push_back(*w.statusMaxS);
        reads.push_back(static_cast<double>(w.readBytes) / 1e6);
    }
    std::printf("  tool overwritten to window over: median %.3f s; against write+fsync+hash: median %.2f, max %.2f\n",
                median(ends), median(ratios), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("  status during it: max %.3f s (goal <= 1)   read by the daemon: median %.1f MB a put-back\n",
                *std::max_element(statuses.begin(), statuses.end()), median(reads));
}

}  // namespace

int main(int argc, char** argv) {
    int reps = 3, requests = 10, windows = 0;
    bool tamper = false;
    double idle = 15, limitS = 120;
    std::vector<std::pair<std::string, std::string>> daemons;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::stoi(a.substr(7)));
        else if (a.rfind("--requests=", 0) == 0) requests = std::max(1, std::stoi(a.substr(11)));
        else if (a.rfind("--idle=", 0) == 0) idle = std::stod(a.substr(7));
        else if (a.rfind("--limit=", 0) == 0) limitS = std::stod(a.substr(8));
        else if (a.rfind("--windows=", 0) == 0) windows = std::max(1, std::stoi(a.substr(10)));
        else if (a == "--tamper") tamper = true;
        else if (a.rfind("--daemon=", 0) == 0) {
            if (!bench::addDaemon(a.substr(9), daemons)) return 1;
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    if (daemons.empty()) daemons.emplace_back("daemon", std::string(bench::binDir()) + "/src/quindled/quindled");
    const auto limit = std::chrono::milliseconds(static_cast<long long>(limitS * 1000));

    const std::string base = (fs::temp_directory_path() / ("quindle-window-bench-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    fs::permissions(base, fs::perms(0755));
    if (windows > 0) {
        for (const auto& [label, binary] : daemons) series(label, binary, base + "/w", windows, tamper, limit);
        std::fflush(stdout);
        fs::remove_all(base);
        return 0;
    }
    std::printf("%d repetitions; %d status requests and %g s idle in each window; requests given up after %g s\n", reps,
                requests, idle, limitS);
    std::fflush(stdout);

    // (daemon, with its programs) -> one window per repetition.
    std::map<std::pair<size_t, bool>, std::vector<Window>> runs;
    for (int rep = 0; rep < reps; ++rep)
        for (size_t d = 0; d < daemons.size(); ++d)
            for (const bool programs : {true, false}) {
                Window w = once(daemons[d].second, base + "/w", programs, requests, idle, limit);
                if (!w.note.empty())
                    std::printf("note: %s, %s, repetition %d: %s\n", daemons[d].first.c_str(),
                                programs ? "programs" : "small files", rep + 1, w.note.c_str());
                std::fflush(stdout);
                runs[{d, programs}].push_back(std::move(w));
            }

    const double idleGoal = idleGoalS * idle / 15;
    for (size_t d = 0; d < daemons.size(); ++d) {
        const auto& big = runs[{d, true}];
        const auto& small = runs[{d, false}];
        std::printf("\n%s: protected files %.1f MB with its programs, %.1f KB with small files\n", daemons[d].first.c_str(),
                    static_cast<double>(big.front().protectedBytes) / 1e6,
                    static_cast<double>(small.front().protectedBytes) / 1e3);
        std::printf("  %-28s %-12s %-22s %-22s\n", "figure", "goal", "programs", "small files");
        auto row = [&](const char* name, const char* goalText, std::optional<double> Window::*figure, double goal,
                       const char* format, bool most = false, bool within = true) {
            std::printf("  %-28s %-12s %-22s %-22s\n", name, goalText,
                        cell(over(big, figure, most), goal, format, within).c_str(),
                        cell(over(small, figure, most), goal, format, within).c_str());
        };
        char idleName[64], idleGoalText[32];
        std::snprintf(idleName, sizeof idleName, "idle CPU over %g s, s", idle);
        std::snprintf(idleGoalText, sizeof idleGoalText, "< %.2g", idleGoal);
        row("grant, s", "<= 5", &Window::grantS, grantGoalS, "%.2f");
        row("status median, s", "<= 1", &Window::statusMedianS, statusGoalS, "%.3f");
        row("status max, s", "<= 1", &Window::statusMaxS, statusGoalS, "%.3f", true);
        row(idleName, idleGoalText, &Window::idleCpuS, idleGoal, "%.2f", false, false);
        // state.json's size is seen in every run that got its window.
        auto stateCell = [&](const std::vector<Window>& these) {
            std::vector<double> sizes;
            for (const Window& w : these)
                if (w.grantS) sizes.push_back(static_cast<double>(w.stateBytes) / 1024);
            return cell(sizes.empty() ? std::nullopt : std::optional<double>(median(sizes)), stateGoalBytes / 1024, "%.1f",
                        false);
        };
        std::printf("  %-28s %-12s %-22s %-22s\n", "state.json, KiB", "< 1024", stateCell(big).c_str(),
                    stateCell(small).c_str());
        row("admin done, s", "<= 3", &Window::doneS, doneGoalS, "%.2f");
    }
    std::fflush(stdout);
    fs::remove_all(base);
    return 0;
}
