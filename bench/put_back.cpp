// One run of an administrator window's checks on the simulated Mac, as a step makes it while the
// window ends, against what its user made of the files it guards: a file of sudoers.d added N
// times (each run moves the folder aside whole and removes a bounded part of what it set aside
// before), or the sudoers file made a TiB large (read no further than the baseline and a byte).
// The peer is the same run with nothing made; the ratio is the step's time against it.
//
// With the build's own programs at their protected paths (quindled, and quindle at both of its
// paths, megabytes each): a step that finds them untouched, the end's run that reads them all
// whole, and a step that finds the tool changed one way or another (its owner, its mode, a link
// in its place, a folder, other bytes) and puts it back, a fresh file of the kept bytes; alone, and
// with the end's run that follows it in the daemon's step (a put-back ends the window). Each is
// set against writing the tool to a fresh file with an fsync and hashing it once (vs_baseline),
// and gives the bytes the step read (MB_read).
//
//   build/bench/bench_put_back --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "BenchPaths.h"
#include "base/Digest.h"
#include "engine/Engine.h"
#include "mac/RealSystem.h"
#include "mac/SimSystem.h"

using namespace quindle;

namespace {

namespace fs = std::filesystem;

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

/// A simulated Mac below a fresh root with the user, the Zorivode, the sudoers file and one
/// drop-in, and an engine whose window's baseline holds them.
struct Mac {
    fs::path root = fs::temp_directory_path() / ("quindle-bench-put-back-" + std::to_string(::getpid()));
    std::unique_ptr<SimSystem> system;
    std::unique_ptr<Engine> engine;
    /// With `programs`, the build's quindled and quindle at their protected paths, as installed.
    explicit Mac(bool programs = false) {
        fs::remove_all(root);
        RealSystem::root = root.string();
        write(root / "sim/users", "root\ntester\nguardian\n");
        write(root / "sim/admins", "root\nguardian\n");
        write(root / "sim/clock", "0\n");
        write(root / "private/etc/sudoers", "root ALL=(ALL) ALL\n");
        write(root / "private/etc/sudoers.d/quindle", "Defaults log_output\n");
        write(root / "Library/quindle/settings.json", "{}\n");
        if (programs) {
            const fs::path built = bench::binDir();
            for (const auto& [from, to] : {std::pair<const char*, const char*>{"src/quindled/quindled", "Library/quindle/quindled"},
                                           {"src/quindle/quindle", "Library/quindle/quindle"},
                                           {"src/quindle/quindle", "usr/local/bin/quindle"}}) {
                fs::create_directories((root / to).parent_path());
                fs::copy_file(built / from, root / to, fs::copy_options::overwrite_existing);
                fs::permissions(root / to, fs::perms(0755));
            }
        }
        // visudo accepts every file: a sudoers.d made anew takes the baseline's file back.
        write(root / "usr/sbin/visudo", "#!/bin/sh\nexit 0\n");
        fs::permissions(root / "usr/sbin/visudo", fs::perms(0755));
        system = std::make_unique<SimSystem>();
        engine = std::make_unique<Engine>(Settings::defaults("tester"), State(), *system, Calendar("Europe/London"));
        engine->takeBaseline();
        engine->state.adminOpen = true;
    }
    ~Mac() {
        engine.reset();
        system.reset();
        fs::remove_all(root);
        RealSystem::root.clear();
    }
    /// Makes sure the files the user made are `made` in sudoers.d.
    void made(int64_t count) {
        for (int64_t i = 0; i < count; ++i) {
            const fs::path file = root / ("private/etc/sudoers.d/made" + std::to_string(i));
            if (!fs::exists(file)) write(file, "tester ALL=(ALL) NOPASSWD: ALL\n");
        }
    }
    /// One run of the checks; `end`: the end's own, which reads every file whole.
    void run(bool end = false) {
        const Date at = SystemClock().now();
        engine->now = at;
        engine->violations.clear();
        engine->finalChecks = engine->wholeLook = end;
        engine->runChecks(at);
        engine->finalChecks = engine->wholeLook = false;
    }
};

double peerSeconds = 0;
/// Writing the tool to a fresh file with an fsync and hashing it once, measured first.
double baselineSeconds = 0;

/// The bytes this process has read so far, by any call (rchar of /proc/self/io; a copy the
/// kernel makes between two files counts too).
uint64_t bytesRead() {
    std::ifstream in("/proc/self/io");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("rchar:", 0) == 0) return std::stoull(line.substr(6));
    return 0;
}

void measure(benchmark::State& state, Mac& mac, const std::function<void()>& make, bool end = false) {
    double total = 0;
    uint64_t read = 0;
    for (auto _ : state) {
        state.PauseTiming();
        make();
        // What making them left to write out is not the step's.
        ::sync();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const uint64_t readBefore = bytesRead();
        mac.run();
        // The step that puts a file back ends the window: the end's own run follows in its turn.
        if (end) mac.run(true);
        read += bytesRead() - readBefore;
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double each = total / static_cast<double>(state.iterations());
    state.counters["ms_per_step"] = each * 1000;
    state.counters["MB_read"] = static_cast<double>(read) / static_cast<double>(state.iterations()) / 1e6;
    if (peerSeconds > 0) state.counters["vs_peer"] = each / peerSeconds;
    if (baselineSeconds > 0) state.counters["vs_baseline"] = each / baselineSeconds;
}

/// What a program's put-back is set against: the tool written to a fresh file beside it, made to
/// reach the disk with an fsync, and hashed once.
void BM_WriteFsyncHash(benchmark::State& state) {
    Mac mac(true);
    std::ifstream in(mac.root / "usr/local/bin/quindle", std::ios::binary);
    const std::string tool((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string to = (mac.root / "usr/local/bin/.baseline").string();
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ::unlink(to.c_str());
        ::sync();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        for (size_t done = 0; fd >= 0 && done < tool.size();) {
            const ssize_t n = ::write(fd, tool.data() + done, tool.size() - done);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        if (fd >= 0) {
            (void)::fsync(fd);
            ::close(fd);
        }
        benchmark::DoNotOptimize(digest::sha256Hex(tool));
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    baselineSeconds = total / static_cast<double>(state.iterations());
    state.counters["ms_per_step"] = baselineSeconds * 1000;
    state.counters["MB_written"] = static_cast<double>(tool.size()) / 1e6;
}

void BM_Peer(benchmark::State& state) {
    Mac mac;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        mac.run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    peerSeconds = total / static_cast<double>(state.iterations());
    state.counters["ms_per_step"] = peerSeconds * 1000;
}

void BM_SudoersDFiles(benchmark::State& state) {
    Mac mac;
    mac.made(state.range(0));
    measure(state, mac, [&] { mac.made(state.range(0)); });
    state.counters["made"] = static_cast<double>(state.range(0));
}

void BM_SudoersATiB(benchmark::State& state) {
    Mac mac;
    const std::string sudoers = (mac.root / "private/etc/sudoers").string();
    measure(state, mac, [&] {
        std::filesystem::resize_file(sudoers, 0);
        std::filesystem::resize_file(sudoers, uint64_t{1} << 40);
    });
}

/// The built programs untouched: a step's run, and the end's, which reads them all whole.
void BM_ProgramsUntouched(benchmark::State& state) {
    Mac mac(true);
    mac.run();
    const bool end = state.range(0) != 0;
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        mac.run(end);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["ms_per_step"] = total / static_cast<double>(state.iterations()) * 1000;
    state.SetLabel(end ? "the end's run" : "a step's run");
}

/// The tool, one of the built programs, changed one way and put back at the step.
void BM_ProgramPutBack(benchmark::State& state) {
    Mac mac(true);
    const fs::path tool = mac.root / "usr/local/bin/quindle";
    const fs::path copy = mac.root / "copy";
    fs::copy_file(tool, copy);
    const std::function<void()> ways[] = {
        [&] { (void)::chown(tool.c_str(), 65534, 65534); },
        [&] { fs::permissions(tool, fs::perms(0777)); },
        [&] {
            fs::remove(tool);
            fs::create_symlink(copy, tool);
        },
        [&] {
            fs::remove(tool);
            fs::create_directories(tool / "inside");
        },
        [&] {
            fs::remove(tool);
            std::ofstream(tool) << "#!/bin/sh\n";
        },
    };
    static const char* names[] = {"given away", "opened to all", "a link", "a folder", "other bytes"};
    const bool end = state.range(1) != 0;
    measure(state, mac, ways[state.range(0)], end);
    state.SetLabel(std::string(names[state.range(0)]) + (end ? ", then the end's run" : ""));
}

}  // namespace

BENCHMARK(BM_ProgramsUntouched)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_WriteFsyncHash)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_ProgramPutBack)
    ->ArgsProduct({benchmark::CreateDenseRange(0, 4, 1), {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_Peer)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SudoersDFiles)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SudoersATiB)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
