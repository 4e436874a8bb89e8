// The menu-bar application as it runs for days, off screen, against the plainest ways of doing
// the same work, measured in the same run:
//
// - the Changes pane drawn with the written-out rules of 0 and 6,000 always-blocked sites, whole
//   (made, laid out and painted), against one label holding the same text at the same width;
// - the model polling the built daemon (on a simulated Mac with 0 and 6,000 sites) as the
//   application does every 2 s, with the menu-bar item drawn at every signal, against a loop that
//   only asks the same socket as often: CPU per poll, the signals, and the memory the process
//   gained over the polls once the first few were read.
//
//   build/bench/bench_app_bar [--reps=5] [--polls=900] [--interval=20] [--sites=0,6000]
//
// --interval: milliseconds between polls (the application waits 2,000; the polls are made
// faster so that --polls, half an hour's worth by default, fit in a short run).
// The daemon runs on the last usable CPU, this process on the one before it.
#include <sys/resource.h>

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include "../SocketServers.h"
#include "StatusItem.h"
#include "ground/Model.h"
#include "settings/ChangesPane.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"

using namespace quindle;
namespace fs = std::filesystem;

namespace {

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

/// Seconds of CPU this process has used, every thread.
double processCPU() {
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return static_cast<double>(use.ru_utime.tv_sec + use.ru_stime.tv_sec) +
           static_cast<double>(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e6;
}

/// Kilobytes resident now.
long residentKB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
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

void runEvents(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

/// Milliseconds from nothing to the pane painted whole, the Advanced section open.
double drawPane(Model& model) {
    ui::PageEdits edits;
    QElapsedTimer clock;
    clock.start();
    ChangesPane pane(model, edits);
    pane.resize(780, 900);
    pane.advancedHeader()->click();
    const QPixmap picture = pane.grab();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6 + (picture.isNull() ? 1e9 : 0);
}

/// The same for one label holding the text at the pane's width: how the rules were drawn before.
double drawLabel(const std::string& text) {
    QElapsedTimer clock;
    clock.start();
    QLabel label(QString::fromStdString(text));
    label.setTextFormat(Qt::PlainText);
    label.setFont(ui::Look::mono(Brand::TextStyle::caption));
    label.setWordWrap(true);
    label.setFixedWidth(700);
    label.resize(700, label.heightForWidth(700));
    const QPixmap picture = label.grab();
    return static_cast<double>(clock.nsecsElapsed()) / 1e6 + (picture.isNull() ? 1e9 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int reps = 5, polls = 900, interval = 20;
    std::vector<int> siteCounts{0, 6000};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a.rfind("--reps=", 0) == 0) reps = std::stoi(a.substr(7));
        else if (a.rfind("--polls=", 0) == 0) polls = std::stoi(a.substr(8));
        else if (a.rfind("--interval=", 0) == 0) interval = std::stoi(a.substr(11));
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
    const std::vector<int> usable = bench::usableCPUs();
    std::optional<int> daemonCPU, ownCPU;
    if (usable.size() >= 3) {
        daemonCPU = usable.back();
        ownCPU = usable[usable.size() - 2];
    }
    std::printf("daemon on CPU %s, this process on CPU %s\n", daemonCPU ? std::to_string(*daemonCPU).c_str() : "any",
                ownCPU ? std::to_string(*ownCPU).c_str() : "any");
    bench::pinTo(ownCPU);  // the threads made from now on follow

    const std::string base = (fs::temp_directory_path() / ("quindle-bench-bar-" + std::to_string(::getpid()))).string();
    fs::create_directories(base);
    for (int sites : siteCounts) {
        std::printf("\n== %d always-blocked sites\n", sites);
        // The pane, drawn from a snapshot handed to the model.
        {
            Model::Options options;
            options.socketPath = base + "/none.sock";
            options.rootPrefix = base;
            options.pollInterval = std::chrono::hours(1);
            options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
            options.followers.clear();
            Model model(options);
            Snapshot s;
            s.me = "tester";
            s.rules = rulesText(sites);
            model.adopt(s);
            std::vector<double> pane, label;
            for (int rep = 0; rep < reps; ++rep) {
                pane.push_back(drawPane(model));
                label.push_back(drawLabel(s.rules));
            }
            std::printf("Changes pane drawn whole, ms    %s  (median %.1f)\n", list(pane).c_str(), median(pane));
            std::printf("one label of the rules, ms      %s  (median %.1f)\n", list(label).c_str(), median(label));
        }
        // The model polling the daemon.
        bench::SimDaemon daemon(std::string(QUINDLE_BIN_DIR) + "/src/quindled/quindled",
                                base + "/d" + std::to_string(sites), daemonCPU, sites);
        Model::Options options;
        options.socketPath = daemon.socket();
        options.rootPrefix = base + "/d" + std::to_string(sites);
        options.pollInterval = std::chrono::hours(1);  // asked below, once every interval
        options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
        options.followers.clear();
        auto item = platform::StatusItem::make(platform::StatusItem::Kind::recording);
        int changes = 0;
        long rssWarm = 0;
        const double cpuBefore = processCPU();
        int asked = 0;
        {
            Model model(options);
            QImage picture(36, 36, QImage::Format_ARGB32_Premultiplied);
            QObject::connect(&model, &Model::snapChanged, [&] {
                ++changes;
                picture.fill(Qt::black);
                item->showImage(picture, true);
            });
            while (model.refreshing()) runEvents(1);
            for (; asked < polls; ++asked) {
                model.refresh();
                while (model.refreshing()) runEvents(1);
                runEvents(interval);
                // Once the first answers have been read and drawn, the memory should stay put.
                if (asked == 9) rssWarm = residentKB();
            }
        }
        const double modelCPU = processCPU() - cpuBefore;
        const long rssAfter = residentKB();
        const double peerBefore = processCPU();
        for (int i = 0; i < asked; ++i) {
            try {
                UnixSocketClient::send({"snapshot"}, daemon.socket());
            } catch (...) {
            }
            runEvents(interval);
        }
        const double peerCPU = processCPU() - peerBefore;
        std::printf("%d polls, one every %d ms\n", asked, interval);
        std::printf("  model CPU ms a poll           %.3f\n", modelCPU * 1000 / asked);
        std::printf("  plain loop CPU ms a poll      %.3f  (model / loop %.2f)\n", peerCPU * 1000 / asked,
                    modelCPU / peerCPU);
        std::printf("  signals of a new snapshot     %d\n", changes);
        std::printf("  looks the item keeps          %zu\n", item->history().size());
        std::printf("  resident memory gained after the first 10 polls, kB  %ld\n", rssAfter - rssWarm);
        std::fflush(stdout);
    }
    fs::remove_all(base);
    return 0;
}
