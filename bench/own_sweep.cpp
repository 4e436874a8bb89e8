// A window's end going through the daemon's own folder (`RealSystem::putOwnFilesRight`), as the
// engine's steps make it, on the simulated Mac: the folder as the daemon makes it (its logs, state,
// reserves, reports), alone (the peer) and with N files the window's user was given there. Each
// part is one call, in a turn of its own (a request waits for one part at most; the daemon's own
// step goes on with several, `Server::ownPartsPerStep`); the figures are the parts until it is
// done, the time of a part (mean and longest), the bytes a part read, and the longest part against
// the peer's whole sweep.
//
// Files given to the user that the daemon does not use are made its own where they stand, without
// a copy and a flush each: the parts grow with N by the bounds on entries a call looks at and puts
// right, never with the machine's speed.
//
//   build/bench/bench_own_sweep --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/DiskReserve.h"
#include "mac/RealSystem.h"

using namespace quindle;

namespace {

namespace fs = std::filesystem;

/// An account that is not the daemon's.
constexpr uid_t other = 65534;

void write(const fs::path& file, const std::string& text, mode_t mode = 0600) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    ::chmod(file.c_str(), mode);
}

/// The daemon's folder below a fresh root, as a year of running makes it.
struct Folder {
    fs::path root = fs::temp_directory_path() / ("quindle-bench-own-sweep-" + std::to_string(::getpid()));
    Folder() {
        fs::remove_all(root);
        RealSystem::root = root.string();
        const fs::path base = root / "Library/quindle";
        write(base / "settings.json", "{}\n");
        write(base / "events.jsonl", std::string(200'000, 'e'));
        write(base / "quindle.log", std::string(500'000, 'l'), 0644);
        write(base / "error.log", "", 0644);
        write(base / "state/state.json", std::string(20'000, 's'));
        write(base / "state/settings.last-good.json", "{}\n");
        write(base / "state/enforced-note", std::string(4096, ' '));
        for (const char* reserve : {DiskReserve::path, DiskReserve::enforcingPath, DiskReserve::putBackPath})
            for (int i = 0; i < 4; ++i) write(root / DiskReserve::piece(reserve + 1, i), std::string(64 << 10, '\0'));
        for (int week = 0; week < 52; ++week) write(base / ("reports/week-" + std::to_string(week) + ".txt"), "the week\n", 0644);
        write(base / "state/categories/news.txt", "news.example\n");
        write(root / "private/var/log/quindle-leave.log", "", 0644);
    }
    ~Folder() {
        fs::remove_all(root);
        RealSystem::root.clear();
    }
    /// `count` files made in the window in a folder of the daemon's and given to the user.
    void give(int64_t count) {
        const fs::path made = root / "Library/quindle/made";
        fs::create_directories(made);
        for (int64_t i = 0; i < count; ++i) {
            const std::string file = (made / std::to_string(i)).string();
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (fd >= 0) {
                (void)::fchown(fd, other, other);
                ::close(fd);
            }
        }
        (void)::chown(made.c_str(), other, other);
    }
};

/// The bytes this process has read so far, by any call (rchar of /proc/self/io).
uint64_t bytesRead() {
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

double peerSeconds = 0;

void BM_OwnSweep(benchmark::State& state) {
    const int64_t given = state.range(0);
    double parts = 0, total = 0, longest = 0;
    uint64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Folder folder;
        folder.give(given);
        ::sync();
        RealSystem system;
        state.ResumeTiming();
        bool done = false;
        for (bool first = true; !done; first = false) {
            const auto start = std::chrono::steady_clock::now();
            const uint64_t before = bytesRead();
            done = system.putOwnFilesRight(first);
            read += bytesRead() - before;
            const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            total += took;
            longest = std::max(longest, took);
            ++parts;
        }
        state.PauseTiming();
        // Everything the user was given is the daemon's own now.
        struct stat st {};
        if (given > 0 && (::lstat((folder.root / "Library/quindle/made/0").c_str(), &st) != 0 || st.st_uid != ::geteuid()))
            state.SkipWithError("a given file was not put right");
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    if (given == 0) peerSeconds = total / runs;
    state.counters["given"] = static_cast<double>(given);
    state.counters["parts"] = parts / runs;
    state.counters["ms_per_part"] = total / parts * 1000;
    state.counters["ms_longest_part"] = longest * 1000;
    state.counters["s_all_parts"] = total / runs;
    state.counters["kB_read_per_part"] = static_cast<double>(read) / parts / 1e3;
    if (peerSeconds > 0) state.counters["longest_vs_peer"] = longest / peerSeconds;
}

}  // namespace

BENCHMARK(BM_OwnSweep)->Arg(0)->Arg(20'000)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
