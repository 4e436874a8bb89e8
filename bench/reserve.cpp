// The room the daemon keeps on its volume for its own files (the common and the enforcing
// reserve) against the files it covers, and the bytes written to keep it as the block grows.
// The peer is the earlier rule: pieces of one size, twice the largest file seen doubled up from
// 16 KiB, at least four in each reserve, the common one holding twice the files in whole MiB,
// and pieces never shrinking.
//
// "Sizes" lays the files out below a temporary root and lets the adapter make its reserves there
// (bytes on disk); "Growth" follows the pieces' rule as the block grows name by name, or by a
// hundred at a time, from 0 to 6,000 names and counts the bytes the pieces made anew take.
//
//   build/bench/bench_reserve --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "engine/Hosts.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "rules/Settings.h"

using namespace quindle;

namespace {

std::vector<std::string> siteNames(size_t n) {
    std::vector<std::string> names;
    names.reserve(n);
    for (size_t i = 1; i <= n; ++i) names.push_back("site" + std::to_string(i) + ".example.com");
    return names;
}

/// The files of a Mac whose always-blocked list holds `sites` names; the hosts file padded with
/// the user's own lines up to `hostsAtLeast` bytes.
struct Files {
    std::string hosts, settings, state;
};
Files filesFor(size_t sites, size_t hostsAtLeast = 0) {
    Files f;
    const std::vector<std::string> names = siteNames(sites);
    const size_t block = Hosts::rewrite("", names).size();
    std::string own(Hosts::macDefault);
    for (int i = 0; own.size() + block < hostsAtLeast; ++i)
        own += "10.0." + std::to_string(i / 250 % 250) + "." + std::to_string(i % 250) + " printer" + std::to_string(i) + ".lan\n";
    f.hosts = Hosts::rewrite(own, names);
    Settings s = Settings::defaults("tester");
    s.alwaysBlocked = siteNames(sites);
    f.settings = s.json();
    f.state = std::string(3u << 10, ' ');
    return f;
}

uint64_t onDisk(const std::string& base) {
    uint64_t total = 0;
    for (int i = 0; i < DiskReserve::mostPieces; ++i) total += files::size(DiskReserve::piece(base, i)).value_or(0);
    return total;
}

/// What the earlier rule kept for files of these sizes, with `largestSeen` the largest file seen.
uint64_t peerReserve(uint64_t total, uint64_t largestSeen) {
    const uint64_t piece = DiskReserve::pieceSizeFor(largestSeen);
    auto count = [&](uint64_t bytes) { return std::clamp<uint64_t>((bytes + piece - 1) / piece, 4, 64); };
    const uint64_t common = (std::max<uint64_t>(1u << 20, 2 * total) + (1u << 20) - 1) / (1u << 20) * (1u << 20);
    return (count(common) + count(1u << 20)) * piece;
}

/// Lays out the files, lets the adapter size its reserves and reports both.
void BM_Sizes(benchmark::State& state) {
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("quindle-bench-reserve-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root / "Library/quindle/state");
    std::filesystem::create_directories(root / "private/etc");
    RealSystem::root = root.string();
    RealSystem system;
    struct Step {
        const char* what;
        size_t sites, hostsAtLeast;
    };
    const std::vector<Step> steps = {
        {"0 sites", 0, 0},         {"6,000 sites", 6000, 0},  {"20,000 sites", 20000, 0},
        {"shrunk to 100 sites", 100, 0}, {"6,000 sites, 800 KB hosts", 6000, 800000},
        {"shrunk to 100 sites again", 100, 0},
    };
    const Step& step = steps[static_cast<size_t>(state.range(0))];
    uint64_t reserve = 0, covered = 0, largestSeen = 0;
    for (auto _ : state) {
        // Each step after the ones before it, as one daemon would see them.
        for (size_t i = 0; i <= static_cast<size_t>(state.range(0)); ++i) {
            const Files f = filesFor(steps[i].sites, steps[i].hostsAtLeast);
            files::replace(RealSystem::path("/private/etc/hosts"), f.hosts, 0644);
            files::replace(RealSystem::path("/Library/quindle/settings.json"), f.settings, 0600);
            files::replace(RealSystem::path("/Library/quindle/state/settings.last-good.json"), f.settings, 0600);
            files::replace(RealSystem::path("/Library/quindle/state/state.json"), f.state, 0600);
            system.roomToClose(f.hosts.size());
            // The adapter looks again only a second after it last found its reserves in place.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            RealSystem::keepReserve();
            covered = f.hosts.size() + 2 * f.settings.size() + f.state.size();
            largestSeen = std::max<uint64_t>({largestSeen, f.hosts.size(), f.settings.size()});
        }
        reserve = onDisk(RealSystem::path(DiskReserve::path)) + onDisk(RealSystem::path(DiskReserve::enforcingPath));
    }
    state.SetLabel(step.what);
    state.counters["covered_KB"] = static_cast<double>(covered) / 1000;
    state.counters["reserve_KB"] = static_cast<double>(reserve) / 1000;
    state.counters["times"] = static_cast<double>(reserve) / static_cast<double>(covered);
    const uint64_t peer = peerReserve(covered, largestSeen);
    state.counters["peer_KB"] = static_cast<double>(peer) / 1000;
    state.counters["peer_times"] = static_cast<double>(peer) / static_cast<double>(covered);
    RealSystem::root.clear();
    std::filesystem::remove_all(root);
}
BENCHMARK(BM_Sizes)->DenseRange(0, 5)->Iterations(1)->Unit(benchmark::kMillisecond);

/// Bytes of pieces made anew as the block grows from 0 to 6,000 names `state.range(0)` at a
/// time, by the pieces' rule (as `RealSystem::keepReserve` applies it), against the peer's.
void BM_Growth(benchmark::State& state) {
    const size_t by = static_cast<size_t>(state.range(0));
    const std::vector<std::string> names = siteNames(6000);
    const Files empty = filesFor(0);
    // Sizes follow the names: two lines each in the hosts file, one in each settings file.
    uint64_t written = 0, peerWritten = 0, makes = 0;
    for (auto _ : state) {
        std::vector<std::vector<uint64_t>> held(2);
        uint64_t peerPiece = 0, hosts = empty.hosts.size(), settings = empty.settings.size();
        written = peerWritten = makes = 0;
        for (size_t n = 0; n <= names.size(); n += by) {
            if (n > 0)
                for (size_t i = n - by; i < n; ++i) {
                    hosts += 2 * names[i].size() + 13;
                    settings += names[i].size() + 8;
                }
            const DiskReserve::Needs needs{hosts, settings, 3u << 10};
            const std::vector<DiskReserve::Piece> plans[] = {DiskReserve::enforcingPieces(needs),
                                                             DiskReserve::commonPieces(needs)};
            for (size_t r = 0; r < 2; ++r) {
                held[r].resize(plans[r].size(), 0);
                for (size_t i = 0; i < plans[r].size(); ++i) {
                    const std::optional<uint64_t> size = held[r][i] ? std::optional<uint64_t>(held[r][i]) : std::nullopt;
                    if (!DiskReserve::outOfStep(size, plans[r][i])) continue;
                    if (n > 0) {
                        written += plans[r][i].size;
                        ++makes;
                    }
                    held[r][i] = plans[r][i].size;
                }
            }
            const uint64_t piece = DiskReserve::pieceSizeFor(std::max(hosts, settings));
            if (piece > peerPiece) {
                if (n > 0) peerWritten += peerReserve(hosts + 2 * settings + (3u << 10), std::max(hosts, settings));
                peerPiece = piece;
            }
        }
    }
    state.counters["written_MB"] = static_cast<double>(written) / 1e6;
    state.counters["pieces_made"] = static_cast<double>(makes);
    state.counters["peer_written_MB"] = static_cast<double>(peerWritten) / 1e6;
}
BENCHMARK(BM_Growth)->Arg(1)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
