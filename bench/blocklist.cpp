// Loading and looking up a generated one-million-name block list, against a node-based hash set
// of the same names as the peer. Memory figures are bytes per name; "peak" is the growth of
// the process's resident peak while one load runs.
//
//   build/bench/bench_blocklist --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <fstream>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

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

/// Look-ups of a subdomain of a listed name (found on the second probe) and of unlisted names,
/// all threads in one shared list (as the proxy's threads are); items per second are the total
/// over the threads in wall time, so four threads that scale give four times one's rate.
const Blocklist& sharedList() {
    static const Blocklist* list = [] {
        auto* made = new Blocklist;
        made->load(text(), Date{});
        return made;
    }();
    return *list;
}

const std::vector<std::string>& lookedUp() {
    static const std::vector<std::string> hosts = [] {
        std::vector<std::string> out;
        const std::vector<std::string>& all = names();
        std::vector<std::string> misses = generatedNames(4096, 2);
        for (std::size_t i = 0; i < 4096; ++i) {
            out.push_back("www." + all[(i * 7919) % all.size()]);
            out.push_back("cdn." + misses[i] + ".example");
        }
        return out;
    }();
    return hosts;
}

void BM_BlocklistLookup(benchmark::State& state) {
    const Blocklist& list = sharedList();
    const std::vector<std::string>& hosts = lookedUp();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 1024, found = 0;
    for (auto _ : state) {
        found += list.contains(hosts[i++ & 8191]);
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

struct TransparentHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using StringSet = std::unordered_set<std::string, TransparentHash, std::equal_to<>>;

/// The peer: the same names in a node-based hash set, shared by the threads as the list is.
/// Both are read-only while the threads look up, so the two should scale alike unless the list
/// shares something written; where both fall short of four times one thread, the machine's
/// caches and memory are the limit, not the list.
const StringSet& sharedSet() {
    static const StringSet* set = new StringSet(names().begin(), names().end());
    return *set;
}

void BM_UnorderedSetLookup(benchmark::State& state) {
    const StringSet& set = sharedSet();
    const std::vector<std::string>& hosts = lookedUp();
    std::size_t i = static_cast<std::size_t>(state.thread_index()) * 1024, found = 0;
    for (auto _ : state) {
        // The same parent walk as Blocklist::contains.
        std::string_view h = hosts[i++ & 8191];
        while (true) {
            if (set.find(h) != set.end()) {
                ++found;
                break;
            }
            std::size_t dot = h.find('.');
            if (dot == std::string_view::npos) break;
            h.remove_prefix(dot + 1);
            if (h.find('.') == std::string_view::npos) break;
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

// Repetitions of the thread counts and of the two sets run interleaved in random order, so a
// neighbour's burst of load falls on all of them alike instead of on one thread count's block.
BENCHMARK(BM_BlocklistLookup)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnorderedSetLookup)->Threads(1)->Threads(2)->Threads(4)->UseRealTime()->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise (a later flag wins).
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
