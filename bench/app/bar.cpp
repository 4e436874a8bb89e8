// The menu-bar application at a person's real size, against the plainest ways of doing the same
// work, measured in the same run, each by its own CPU clock:
//
// - the Blocking pane opened (made, laid out and painted) with 0 and 6,000 always-blocked sites,
//   the height of its still, and one site added and removed again (the CPU it costs and the
//   tiles it makes); the same pane with 0 and 6,000 always-allowed sites (the allowed editor),
//   and the Sets pane with one set of 0 and 6,000 sites, its card open; the Changes pane drawn
//   whole against one label holding the same rules;
// - the built QuindleBar left idle on a simulated Mac whose daemon holds 0 and 6,000 sites,
//   against a peer that asks the same socket as often (every 2 s) and only reads the line: the
//   CPU each spends a minute (the median of 10 s windows, and the whole run's), how often each
//   wakes, and the memory each holds.
//
//   build/bench/bench_app_bar [--reps=5] [--seconds=60] [--warm=10] [--sites=0,6000]
//
// The daemon runs on the last usable CPU, the application and the peer together on the one
// before, this process (and the panes it draws) on the one before that.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QPixmap>

#include "../BenchPaths.h"
#include "../ProcessCpu.h"
#include "../SocketServers.h"
#include "ground/Model.h"
#include "settings/BlockingPane.h"
#include "settings/ChangesPane.h"
#include "settings/SetCard.h"
#include "settings/SetEditor.h"
#include "settings/SetsPane.h"
#include "ui/Look.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"
#include "ui/SitesEditor.h"

using namespace quindle;
namespace fs = std::filesystem;

namespace {

/// The settings window's pane width, and the window's height.
constexpr int paneWidth = 700;
constexpr int windowPaneHeight = 740;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::string list(const std::vector<double>& v) {
    std::string out;
    char buf[32];
    for (double x : v) {
        std::snprintf(buf, sizeof buf, "%.1f", x);
        out += (out.empty() ? "" : " ") + std::string(buf);
    }
    return out;
}

/// Milliseconds of CPU the calling thread has used.
double threadCPUms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::vector<std::string> sitesOf(int count) {
    std::vector<std::string> sites;
    sites.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) sites.push_back("site" + std::to_string(i) + ".example");
    return sites;
}

/// The rules table as the daemon writes it, with `sites` always-blocked sites.
std::string rulesText(int sites) {
    std::string always;
    for (int i = 0; i < sites; ++i) always += (i ? " site" : "site") + std::to_string(i) + ".example";
    return "protects        tester\nalways blocked  " + always +
           "\ndaily total     none\nadmin\n  open      every day 00:00-24:00\n"
           "  window    30 min    pause 5 min    per day 3\nbreaks          off\ndns proxy       off\n"
           "safe search     off\nblock list      off\nwaiting period  6 hours";
}

Snapshot snapshotWith(int sites) {
    Snapshot s;
    s.me = "tester";
    s.rules = rulesText(sites);
    s.alwaysBlocked = sitesOf(sites);
    s.alwaysApps = {"com.example.chess"};
    s.alwaysCategories = {"news"};
    s.allowed = {"wikipedia.org"};
    return s;
}

struct PaneFigures {
    std::vector<double> open, changesPane, label, add, remove, allowed, sets;
    int height = 0, allowedHeight = 0, setsHeight = 0;
    size_t tilesMadeOpen = 0, tilesMadeAdd = 0, tilesMadeRemove = 0, chipsMadeAllowed = 0, tilesMadeSet = 0;
};

/// The snapshot with `sites` always-allowed sites and nothing always blocked but an app and a
/// category.
Snapshot allowedWith(int sites) {
    Snapshot s = snapshotWith(0);
    s.allowed = sitesOf(sites);
    return s;
}

/// The snapshot with one set of `sites` sites.
Snapshot setWith(int sites) {
    Snapshot s = snapshotWith(0);
    Snapshot::SetInfo set;
    set.name = "work";
    set.sites = sitesOf(sites);
    set.apps = {"com.example.chess"};
    set.perDay = 3;
    set.access = 30 * 60;
    set.cooldown = 5 * 60;
    set.level = "patient";
    s.sets = {set};
    return s;
}

/// A pane made, given the pane's width and its own height, and painted: the CPU it costs.
template <class Pane>
double drawn(Pane& pane) {
    pane.resize(paneWidth, pane.heightForWidth(paneWidth) > 0 ? pane.heightForWidth(paneWidth) : pane.sizeHint().height());
    const QPixmap picture = pane.grab();
    return picture.isNull() ? 1e9 : 0;
}

/// One repetition of every pane at `sites` sites.
void drawPanesOnce(Model& model, int sites, PaneFigures& f) {
    const Snapshot s = snapshotWith(sites);
    Snapshot more = s;
    more.alwaysBlocked.insert(more.alwaysBlocked.begin(), "added.example");
    model.adopt(s);
    {
        ui::PageEdits edits;
        const double before = threadCPUms();
        BlockingPane pane(model, s, edits, BlockingPane::Dock{});
        pane.resize(paneWidth, pane.heightForWidth(paneWidth) > 0 ? pane.heightForWidth(paneWidth)
                                                                   : pane.sizeHint().height());
        const QPixmap opened = pane.grab();
        f.open.push_back(threadCPUms() - before + (opened.isNull() ? 1e9 : 0));
        f.height = pane.height();
        f.tilesMadeOpen = pane.blockedStrip()->tilesMade();

        // One site in, where it shows, and out again: each a new snapshot the pane follows.
        size_t made = pane.blockedStrip()->tilesMade();
        double at = threadCPUms();
        model.adopt(more);
        pane.grab();
        f.add.push_back(threadCPUms() - at);
        f.tilesMadeAdd = pane.blockedStrip()->tilesMade() - made;
        made = pane.blockedStrip()->tilesMade();
        at = threadCPUms();
        model.adopt(s);
        pane.grab();
        f.remove.push_back(threadCPUms() - at);
        f.tilesMadeRemove = pane.blockedStrip()->tilesMade() - made;
    }
    {
        const Snapshot a = allowedWith(sites);
        model.adopt(a);
        ui::PageEdits edits;
        const double before = threadCPUms();
        BlockingPane pane(model, a, edits, BlockingPane::Dock{});
        const double failed = drawn(pane);
        f.allowed.push_back(threadCPUms() - before + failed);
        f.allowedHeight = pane.height();
        f.chipsMadeAllowed = pane.allowedEditor()->chipsMade();
    }
    {
        const Snapshot one = setWith(sites);
        model.adopt(one);
        ui::PageEdits edits;
        const double before = threadCPUms();
        SetsPane pane(model, one, edits);
        if (SetCard* card = pane.card("work")) card->toggle();
        const double failed = drawn(pane);
        f.sets.push_back(threadCPUms() - before + failed);
        f.setsHeight = pane.height();
        if (SetCard* card = pane.card("work")) f.tilesMadeSet = card->editor()->strip()->tilesMade();
        model.adopt(s);
    }
    {
        ui::PageEdits edits;
        const double before = threadCPUms();
        ChangesPane pane(model, edits);
        pane.resize(paneWidth + 80, 900);
        pane.advancedHeader()->click();
        const QPixmap picture = pane.grab();
        f.changesPane.push_back(threadCPUms() - before + (picture.isNull() ? 1e9 : 0));
    }
    {
        const double before = threadCPUms();
        QLabel label(QString::fromStdString(s.rules));
        label.setTextFormat(Qt::PlainText);
        label.setFont(ui::Look::mono(Brand::TextStyle::caption));
        label.setWordWrap(true);
        label.setFixedWidth(paneWidth);
        label.resize(paneWidth, label.heightForWidth(paneWidth));
        const QPixmap picture = label.grab();
        f.label.push_back(threadCPUms() - before + (picture.isNull() ? 1e9 : 0));
    }
}

/// Every pane at every site count, the counts taking turns within each repetition, so that a
/// change in the machine's load falls on all of them alike.
std::map<int, PaneFigures> drawPanes(const std::string& base, const std::vector<int>& counts, int reps) {
    Model::Options options;
    options.daemon = DaemonConnection(base + "/none.sock");
    options.rootPrefix = base;
    options.pollInterval = std::chrono::hours(1);
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    options.followers.clear();
    Model model(options);
    std::map<int, PaneFigures> figures;
    for (int rep = 0; rep < reps; ++rep)
        for (int sites : counts) drawPanesOnce(model, sites, figures[sites]);
    return figures;
}

/// Starts a program pinned to one CPU, its output in `log`.
pid_t launch(const std::string& program, const std::vector<std::string>& arguments,
             const std::vector<std::pair<std::string, std::string>>& environment, std::optional<int> cpu,
             const std::string& log) {
    const pid_t pid = ::fork();
    if (pid != 0) return pid;
    bench::pinTo(cpu);
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    for (const auto& [name, value] : environment) ::setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(92);
}

void end(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

/// One process's CPU and wake-ups over a window, from its threads' own clocks: every thread seen
/// is followed from its first look to its last, so a thread that ends between looks loses only
/// what it did since the last one.
class ThreadClocks {
public:
    explicit ThreadClocks(pid_t pid) : pid_(pid) {}

    void look() {
        std::error_code ec;
        for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec)) {
            const std::string tid = task.path().filename();
            double onCPU = 0;
            std::ifstream(task.path() / "schedstat") >> onCPU;
            double switches = 0;
            std::ifstream status(task.path() / "status");
            for (std::string line; std::getline(status, line);)
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                    switches += std::stod(line.substr(line.find(':') + 1));
            auto [it, fresh] = threads_.try_emplace(tid);
            if (fresh && looked_) it->second.first = {0, 0};
            else if (fresh) it->second.first = {onCPU, switches};
            it->second.last = {onCPU, switches};
        }
        looked_ = true;
    }
    /// Seconds on a CPU since the first look.
    double cpu() const {
        double total = 0;
        for (const auto& [tid, t] : threads_) total += (t.last.first - t.first.first) / 1e9;
        return total;
    }
    /// Times a thread left the CPU since the first look.
    double wakes() const {
        double total = 0;
        for (const auto& [tid, t] : threads_) total += t.last.second - t.first.second;
        return total;
    }

private:
    struct Thread {
        std::pair<double, double> first, last;
    };
    pid_t pid_;
    bool looked_ = false;
    std::map<std::string, Thread> threads_;
};

long residentKB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

/// The idle figures are taken over windows this long.
constexpr double windowSeconds = 10;

struct IdleFigures {
    /// Medians of the windows' figures; the whole run's means beside them.
    double barPerMinute = 0, peerPerMinute = 0, barWholeRun = 0, peerWholeRun = 0, barWakes = 0, peerWakes = 0;
    size_t windows = 0;
    long gainedKB = 0, barKB = 0, peerKB = 0;
    bool barAlive = true;
};

IdleFigures idle(const std::string& base, int sites, double warm, double seconds, std::optional<int> daemonCPU,
                 std::optional<int> barCPU, std::optional<int> peerCPU) {
    const std::string root = base + "/idle" + std::to_string(sites);
    bench::SimDaemon daemon(std::string(quindle::bench::binDir()) + "/src/quindled/quindled", root, daemonCPU, sites);
    for (const char* folder : {"home/Library/Logs", "run", "sim"}) fs::create_directories(root + "/" + folder);
    fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
    const pid_t bar = launch(quindle::bench::barProgram(), {},
                             {{"QUINDLE_SIM_ROOT", root},
                              {"QUINDLE_SOCKET", daemon.socket()},
                              {"HOME", root + "/home"},
                              {"XDG_RUNTIME_DIR", root + "/run"},
                              {"QT_QPA_PLATFORM", "offscreen"}},
                             barCPU, base + "/bar" + std::to_string(sites) + ".log");
    const pid_t peer = launch(std::string(quindle::bench::binDir()) + "/bench/bench_line_poller", {"2000"},
                              {{"QUINDLE_SOCKET", daemon.socket()}, {"QT_QPA_PLATFORM", "offscreen"}}, peerCPU,
                              base + "/peer" + std::to_string(sites) + ".log");
    // The application's launch (fonts, the first snapshot, the inventory) is not idling.
    std::this_thread::sleep_for(std::chrono::duration<double>(warm));
    ThreadClocks barClock(bar), peerClock(peer);
    barClock.look();
    peerClock.look();
    const long rssWarm = residentKB(bar);
    // On a shared host a few windows now and then cost either process several times its usual
    // figure; the median of short windows is what each costs when nothing else interferes.
    const double window = std::min(windowSeconds, seconds);
    std::vector<double> barWindows, peerWindows;
    double barAt = 0, peerAt = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto stop = start + std::chrono::duration<double>(seconds);
    auto windowEnd = start + std::chrono::duration<double>(window);
    while (std::chrono::steady_clock::now() < stop) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        barClock.look();
        peerClock.look();
        if (std::chrono::steady_clock::now() < windowEnd) continue;
        barWindows.push_back((barClock.cpu() - barAt) * 1e3 * 60 / window);
        peerWindows.push_back((peerClock.cpu() - peerAt) * 1e3 * 60 / window);
        barAt = barClock.cpu();
        peerAt = peerClock.cpu();
        windowEnd += std::chrono::duration<double>(window);
    }
    IdleFigures f;
    f.gainedKB = residentKB(bar) - rssWarm;
    f.barKB = residentKB(bar);
    f.peerKB = residentKB(peer);
    f.barAlive = ::waitpid(bar, nullptr, WNOHANG) == 0;
    const double minutes = seconds / 60;
    f.barPerMinute = barWindows.empty() ? barClock.cpu() * 1e3 / minutes : median(barWindows);
    f.peerPerMinute = peerWindows.empty() ? peerClock.cpu() * 1e3 / minutes : median(peerWindows);
    f.barWholeRun = barClock.cpu() * 1e3 / minutes;
    f.peerWholeRun = peerClock.cpu() * 1e3 / minutes;
    f.windows = barWindows.size();
    f.barWakes = barClock.wakes() / seconds;
    f.peerWakes = peerClock.wakes() / seconds;
    end(bar);
    end(peer);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int reps = 5;
    double seconds = 60, warm = 10;
    std::vector<int> siteCounts{0, 6000};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--seconds=", 0) == 0) seconds = std::stod(a.substr(10));
        else if (a.rfind("--warm=", 0) == 0) warm = std::stod(a.substr(7));
        else if (a.rfind("--sites=", 0) == 0) {
            siteCounts.clear();
            for (std::stringstream in(a.substr(8)); in.good();) {
                std::string one;
                std::getline(in, one, ',');
                siteCounts.push_back(std::stoi(one));
            }
        } else {
            std::fprintf(stderr, "unknown argument %s\n", a.c_str());
            return 1;
        }
    }
    QApplication app(argc, argv);
    ui::Look::install();
    const std::vector<int> usable = bench::usableCPUs();
    std::optional<int> daemonCPU, barCPU, peerCPU, ownCPU;
    if (usable.size() >= 3) {
        // The application and its peer share one CPU: on a virtual machine one CPU's switches
        // can cost several times another's, which would be measured as the programs' difference.
        daemonCPU = usable[usable.size() - 1];
        barCPU = usable[usable.size() - 2];
        peerCPU = barCPU;
        ownCPU = usable[usable.size() - 3];
    }
    auto cpu = [](std::optional<int> c) { return c ? std::to_string(*c) : std::string("any"); };
    std::printf("daemon on CPU %s, QuindleBar on CPU %s, the peer on CPU %s, the panes on CPU %s\n",
                cpu(daemonCPU).c_str(), cpu(barCPU).c_str(), cpu(peerCPU).c_str(), cpu(ownCPU).c_str());
    bench::pinTo(ownCPU);

    const std::string base = (fs::temp_directory_path() / ("quindle-bench-bar-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    std::map<int, PaneFigures> panes = drawPanes(base, siteCounts, reps);
    std::map<int, IdleFigures> idles;
    for (int sites : siteCounts) {
        std::printf("\n== %d always-blocked sites\n", sites);
        const PaneFigures& p = panes[sites];
        std::printf("Blocking pane opened, CPU ms         %s  (median %.1f), %zu tiles made, %d px high\n",
                    list(p.open).c_str(), median(p.open), p.tilesMadeOpen, p.height);
        std::printf("  one site added, CPU ms             %s  (median %.1f), %zu tiles made\n", list(p.add).c_str(),
                    median(p.add), p.tilesMadeAdd);
        std::printf("  one site removed, CPU ms           %s  (median %.1f), %zu tiles made\n",
                    list(p.remove).c_str(), median(p.remove), p.tilesMadeRemove);
        std::printf("Blocking pane, %d allowed sites, CPU ms %s  (median %.1f), %zu chips made, %d px high\n", sites,
                    list(p.allowed).c_str(), median(p.allowed), p.chipsMadeAllowed, p.allowedHeight);
        std::printf("Sets pane, a set of %d sites open, CPU ms %s  (median %.1f), %zu tiles made, %d px high\n", sites,
                    list(p.sets).c_str(), median(p.sets), p.tilesMadeSet, p.setsHeight);
        std::printf("Changes pane drawn whole, CPU ms     %s  (median %.1f)\n", list(p.changesPane).c_str(),
                    median(p.changesPane));
        std::printf("one label of the rules, CPU ms       %s  (median %.1f)\n", list(p.label).c_str(),
                    median(p.label));
        std::fflush(stdout);

        const IdleFigures& f = idles[sites] = idle(base, sites, warm, seconds, daemonCPU, barCPU, peerCPU);
        std::printf("idle for %.0f s after %.0f s of launch (median of %zu windows of %.0f s; whole run):\n", seconds,
                    warm, f.windows, windowSeconds);
        std::printf("  QuindleBar CPU ms a minute         %.1f; %.1f  (%.1f wakes a second)%s\n", f.barPerMinute,
                    f.barWholeRun, f.barWakes, f.barAlive ? "" : "  ENDED EARLY");
        std::printf("  line poller CPU ms a minute        %.1f; %.1f  (%.1f wakes a second)\n", f.peerPerMinute,
                    f.peerWholeRun, f.peerWakes);
        std::printf("  QuindleBar / poller                %.2f; %.2f\n", f.barPerMinute / f.peerPerMinute,
                    f.barWholeRun / f.peerWholeRun);
        std::printf("  resident memory, kB                QuindleBar %ld (gained %ld), poller %ld\n", f.barKB, f.gainedKB,
                    f.peerKB);
        std::fflush(stdout);
    }

    std::printf("\n== goals\n");
    const double none = panes.count(0) ? median(panes[0].open) : 0;
    for (const auto& [sites, p] : panes) {
        const double open = median(p.open);
        std::printf("Blocking pane at %d sites: %.1f ms CPU (goal <= 50), %.2fx the pane with none (goal <= 1.5), "
                    "%d px high (goal: the window's %d), %zu/%zu tiles for one site added/removed (goal: about 1)\n",
                    sites, open, none > 0 ? open / none : 0, p.height, windowPaneHeight, p.tilesMadeAdd,
                    p.tilesMadeRemove);
    }
    const double allowedNone = panes.count(0) ? median(panes[0].allowed) : 0;
    const double setsNone = panes.count(0) ? median(panes[0].sets) : 0;
    for (const auto& [sites, p] : panes) {
        std::printf("Always allowed editor at %d sites: %.1f ms CPU (goal <= 50), %.2fx the pane with none (goal <= 1.5), "
                    "%d px high\n",
                    sites, median(p.allowed), allowedNone > 0 ? median(p.allowed) / allowedNone : 0, p.allowedHeight);
        std::printf("Sets pane with a set of %d sites: %.1f ms CPU (goal <= 50), %.2fx the pane with none (goal <= 1.5)\n",
                    sites, median(p.sets), setsNone > 0 ? median(p.sets) / setsNone : 0);
    }
    for (const auto& [sites, f] : idles)
        std::printf("idle QuindleBar at %d sites: %.2fx the line poller's CPU a minute (goal <= 1.5)\n", sites,
                    f.barPerMinute / f.peerPerMinute);
    fs::remove_all(base);
    return 0;
}
