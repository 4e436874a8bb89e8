// One run of an administrator window's checks on the simulated Mac, as a step makes it while the
// window ends, against what its user made of the files it guards: a file of sudoers.d added N
// times (each run moves the folder aside whole and removes a bounded part of what it set aside
// before), or the sudoers file made a TiB
// large (read no further than the baseline and a byte). The peer is the same run with nothing
// made; the ratio is the step's time against it.
//
//   build/bench/bench_put_back --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include <unistd.h>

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
    Mac() {
        fs::remove_all(root);
        RealSystem::root = root.string();
        write(root / "sim/users", "root\ntester\nguardian\n");
        write(root / "sim/admins", "root\nguardian\n");
        write(root / "sim/clock", "0\n");
        write(root / "private/etc/sudoers", "root ALL=(ALL) ALL\n");
        write(root / "private/etc/sudoers.d/quindle", "Defaults log_output\n");
        write(root / "Library/quindle/settings.json", "{}\n");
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
    void run() {
        const Date at = SystemClock().now();
        engine->now = at;
        engine->violations.clear();
        engine->runChecks(at);
    }
};

double peerSeconds = 0;

void measure(benchmark::State& state, Mac& mac, const std::function<void()>& make) {
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        make();
        // What making them left to write out is not the step's.
        ::sync();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        mac.run();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double each = total / static_cast<double>(state.iterations());
    state.counters["ms_per_step"] = each * 1000;
    if (peerSeconds > 0) state.counters["vs_peer"] = each / peerSeconds;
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

}  // namespace

BENCHMARK(BM_Peer)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_SudoersDFiles)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SudoersATiB)->Unit(benchmark::kMillisecond)->Iterations(20);

BENCHMARK_MAIN();
