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
    auto left = [&](Steady::time_point since) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(limit - (Steady::now() - since));
    };
    auto seconds = [](Steady::time_point since) { return std::chrono::duration<double>(Steady::now() - since).count(); };

    // The grant: the request, then the snapshot until the window is on.
    const auto asked = Steady::now();
    const bench::Asked grant = bench::askAsProtected(daemon.socket(), {"admin", "update the printer driver"}, limit);
    if (!grant.reply) {
        w.note = "admin not answered within the limit";
        return w;
    }
    if (!grant.reply->ok) {
        w.note = "admin refused: " + grant.reply->text;
        return w;
    }
    for (;;) {
        const auto on = adminOn(daemon.socket(), std::max(left(asked), std::chrono::milliseconds(1)));
        if (on && *on) break;
        if (!on || left(asked).count() <= 0) {
            w.note = "the window was not on within the limit";
            return w;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    w.grantS = seconds(asked);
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

}  // namespace

int main(int argc, char** argv) {
    int reps = 3, requests = 10;
    double idle = 15, limitS = 120;
    std::vector<std::pair<std::string, std::string>> daemons;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::max(1, std::stoi(a.substr(7)));
        else if (a.rfind("--requests=", 0) == 0) requests = std::max(1, std::stoi(a.substr(11)));
        else if (a.rfind("--idle=", 0) == 0) idle = std::stod(a.substr(7));
        else if (a.rfind("--limit=", 0) == 0) limitS = std::stod(a.substr(8));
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
