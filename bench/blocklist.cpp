// Loading and looking up a generated one-million-name block list, against a node-based hash set
// of the same names as the peer. Memory figures are bytes per name; "peak" is the growth of
// the process's resident peak while one load runs.
//
//   build/bench/bench_blocklist [--reps=5] [--lookups=2000000] --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string_view>
#include <thread>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "Pinning.h"
#include "services/Blocklist.h"

using namespace quindle;

namespace {

constexpr std::size_t listSize = 1'000'000;

/// Names shaped like those of public lists: one to three labels of 3 to 12 letters below a
/// handful of top-level domains, about 20 bytes each.
std::vector<std::string> generatedNames(std::size_t n, unsigned seed) {
    std::mt19937 engine(seed);
    std::uniform_int_distribution<int> letter('a', 'z'), length(3, 12), labels(1, 3);
    const char* tlds[] = {"com", "net", "org", "xxx", "io", "co.uk", "de", "ru"};
    std::vector<std::string> names;
    names.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::string name;
        for (int l = labels(engine); l > 0; --l) {
            for (int k = length(engine); k > 0; --k) name += static_cast<char>(letter(engine));
            name += '.';
        }
        name += std::to_string(i % 97);  // keeps the names distinct enough without a set
        name += tlds[i % 8];
        names.push_back(std::move(name));
    }
    return names;
}

/// The list text in the wildcard form, with a few hosts-file lines and comments mixed in.
std::string listText(const std::vector<std::string>& names) {
    std::string text = "# generated list\n";
    text.reserve(names.size() * 26);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i % 10 == 0) {
            text += "0.0.0.0 ";
        } else {
            text += "*.";
        }
        text += names[i];
        text += '\n';
    }
    return text;
}

const std::vector<std::string>& names() {
    static const std::vector<std::string> all = generatedNames(listSize, 1);
    return all;
}

const std::string& text() {
    static const std::string all = listText(names());
    return all;
}

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::string(field).size()));
    }
    return 0;
}

/// Hands freed memory back and resets the resident peak, so the next reading covers only what
/// follows.
void resetPeak() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_BlocklistLoad(benchmark::State& state) {
    const std::string& t = text();
    double peak = 0;
    std::size_t count = 0, bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto list = std::make_unique<Blocklist>();
        resetPeak();
        long before = statusKilobytes("VmRSS:");
        state.ResumeTiming();
        list->load(t, Date{});
        state.PauseTiming();
        peak = std::max(peak, static_cast<double>(statusKilobytes("VmHWM:") - before) * 1024.0);
        count = list->count();
        bytes = list->memoryBytes();
        list.reset();
        state.ResumeTiming();
    }
    state.counters["names"] = static_cast<double>(count);
    state.counters["bytes_per_name"] = static_cast<double>(bytes) / static_cast<double>(count);
    state.counters["peak_per_name"] = peak / static_cast<double>(count);
    state.counters["text_MB"] = static_cast<double>(t.size()) / 1e6;
}
BENCHMARK(BM_BlocklistLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

/// The peer: the same lines into a node-based hash set of strings.
void BM_UnorderedSetLoad(benchmark::State& state) {
    const std::vector<std::string>& all = names();
    double peak = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        long before = statusKilobytes("VmRSS:");
        state.ResumeTiming();
        {
            std::unordered_set<std::string> set;
            set.reserve(text().size() / 20);
            for (const std::string& name : all) set.insert(name);
            state.PauseTiming();
            peak = std::max(peak, static_cast<double>(statusKilobytes("VmHWM:") - before) * 1024.0);
        }
        state.ResumeTiming();
    }
    state.counters["peak_per_name"] = peak / static_cast<double>(all.size());
}
BENCHMARK(BM_UnorderedSetLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

/// Look-ups of random names over the whole list: half a subdomain of a listed name (found on the
/// second probe), half an unlisted name, in random order, so the caches hold no small working set.
/// All threads read one shared list (as the proxy's threads do), each pinned to a CPU of its own.
const Blocklist& sharedList() {
    static const Blocklist* list = [] {
        auto* made = new Blocklist;
        made->load(text(), Date{});
        return made;
    }();
    return *list;
}

constexpr std::size_t queryCount = 1u << 20;

const std::vector<std::string>& queries() {
    static const std::vector<std::string> hosts = [] {
        std::vector<std::string> out;
        out.reserve(queryCount);
        const std::vector<std::string>& all = names();
        std::vector<std::string> misses = generatedNames(queryCount / 2, 2);
        std::mt19937_64 pick(3);
        std::uniform_int_distribution<std::size_t> anyName(0, all.size() - 1);
        for (std::size_t i = 0; i < queryCount / 2; ++i) {
            out.push_back("www." + all[anyName(pick)]);
            out.push_back("cdn." + misses[i] + ".example");
        }
        std::shuffle(out.begin(), out.end(), pick);
        return out;
    }();
    return hosts;
}

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using StringSet = std::unordered_set<std::string, TransparentHash, std::equal_to<>>;

/// The peer: the same names in a node-based hash set, looked up with the same parent walk.
const StringSet& sharedSet() {
    static const StringSet* set = new StringSet(names().begin(), names().end());
    return *set;
}

bool setContains(const StringSet& set, std::string_view h) {
    while (true) {
        if (set.find(h) != set.end()) return true;
        std::size_t dot = h.find('.');
        if (dot == std::string_view::npos) return false;
        h.remove_prefix(dot + 1);
        if (h.find('.') == std::string_view::npos) return false;
    }
}

/// Look-ups per second over all threads, in wall time; thread k pinned to the k-th usable CPU.
template <class Contains>
double lookupRate(int threads, std::size_t each, const Contains& contains) {
    const std::vector<std::string>& hosts = queries();
    const std::vector<int> cpus = bench::usableCPUs();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> running;
    std::atomic<std::size_t> found{0};
    for (int t = 0; t < threads; ++t) {
        running.emplace_back([&, t] {
            if (!cpus.empty()) {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(cpus[static_cast<std::size_t>(t) % cpus.size()], &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
            }
            ++ready;
            while (!go.load()) std::this_thread::yield();
            std::size_t i = static_cast<std::size_t>(t) * (queryCount / static_cast<std::size_t>(threads)), mine = 0;
            for (std::size_t n = 0; n < each; ++n) mine += contains(hosts[i++ & (queryCount - 1)]);
            found += mine;
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    auto begun = std::chrono::steady_clock::now();
    go = true;
    for (auto& t : running) t.join();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    benchmark::DoNotOptimize(found.load());
    return static_cast<double>(each) * threads / seconds;
}

/// Repetitions with the thread counts and the two sets in turn, so a neighbour's burst falls on
/// all alike; printed per repetition, with the medians.
void lookups(int reps, std::size_t each) {
    const Blocklist& list = sharedList();
    const StringSet& set = sharedSet();
    queries();
    auto ours = [&](std::string_view h) { return list.contains(h); };
    auto peer = [&](std::string_view h) { return setContains(set, h); };
    const std::vector<int> counts{1, 2, 4};
    std::map<int, std::vector<double>> ourRate, peerRate, ratio, ourScale, peerScale;
    std::printf("\nRandom look-ups over %zu names (%zu queries, half found), threads pinned to CPUs %s\n",
                names().size(), queryCount, [] {
                    std::string shown;
                    for (int cpu : bench::usableCPUs()) shown += (shown.empty() ? "" : ",") + std::to_string(cpu);
                    return shown;
                }().c_str());
    std::printf("%-4s %-8s %14s %14s %8s %10s %10s\n", "rep", "threads", "list /s", "peer set /s", "ratio",
                "list xT1", "peer xT1");
    for (int rep = 0; rep < reps; ++rep) {
        double ourOne = 0, peerOne = 0;
        for (int threads : counts) {
            double o = lookupRate(threads, each, ours);
            double p = lookupRate(threads, each, peer);
            if (threads == 1) {
                ourOne = o;
                peerOne = p;
            }
            ourRate[threads].push_back(o);
            peerRate[threads].push_back(p);
            ratio[threads].push_back(o / p);
            ourScale[threads].push_back(o / ourOne);
            peerScale[threads].push_back(p / peerOne);
            std::printf("%-4d %-8d %14.0f %14.0f %8.2f %10.2f %10.2f\n", rep + 1, threads, o, p, o / p, o / ourOne,
                        p / peerOne);
        }
    }
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::printf("medians\n");
    for (int threads : counts)
        std::printf("%-4s %-8d %14.0f %14.0f %8.2f %10.2f %10.2f\n", "", threads, median(ourRate[threads]),
                    median(peerRate[threads]), median(ratio[threads]), median(ourScale[threads]),
                    median(peerScale[threads]));
}

}  // namespace

int main(int argc, char** argv) {
    // Look-up repetitions and their count per thread, taken off the command line first.
    int reps = 5;
    std::size_t each = 2'000'000;
    std::vector<char*> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--lookups=", 0) == 0) each = std::stoul(a.substr(10));
        else args.push_back(argv[i]);
    }
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    lookups(reps, each);
    return 0;
}
