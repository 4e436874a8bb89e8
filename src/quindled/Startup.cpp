#include "Startup.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>

#include "DNSUpstreams.h"
#include "Daemon.h"
#include "LogThrottle.h"
#include "SerialQueue.h"
#include "Server.h"
#include "ServiceCalls.h"
#include "SettingsLoading.h"
#include "EnforcedNote.h"
#include "StateLoading.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "mac/Files.h"
#include "mac/SimClock.h"
#include "mac/SimSystem.h"
#include "mac/SetAside.h"
#include "mac/SimWatch.h"
#include "services/SocketServer.h"

namespace quindle {

namespace {

/// The adapter for this run: the simulated Mac, or the real one.
std::unique_ptr<RealSystem> makeAdapter(bool simulated) {
    if (simulated) {
        SimSystem::simulateFullDisk();
        return std::make_unique<SimSystem>();
    }
    return std::make_unique<RealSystem>();
}

/// A repeating timer on a serial queue: first `period` from now, then every `period`.
class RepeatingTimer {
public:
    RepeatingTimer(SerialQueue& queue, std::chrono::milliseconds period, std::function<void()> work)
        : timer_(queue.context()), period_(period), work_(std::move(work)) {}

    void resume() {
        timer_.expires_after(period_);
        arm();
    }

private:
    void arm() {
        timer_.async_wait([this](const std::error_code& ec) {
            if (ec) return;
            work_();
            timer_.expires_at(timer_.expiry() + period_);
            arm();
        });
    }

    asio::steady_timer timer_;
    std::chrono::milliseconds period_;
    std::function<void()> work_;
};

/// A start-up failure that ends the daemon: the sentence goes to the log and, since nobody may
/// ever read that log, to standard error as well (launchd keeps it; a person starting the
/// daemon by hand sees it).
int fail(RealSystem& system, const std::string& line) {
    system.log(line);
    std::cerr << text::logLine(line) << std::endl;
    return 1;
}

[[noreturn]] void exitNow(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

/// Whether this process has a controlling terminal: opening /dev/tty names it, and never makes one.
bool hasTerminal() {
    const int fd = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

const char* signalName(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        default: return "SIGTERM";
    }
}

}  // namespace

bool endsTheDaemon(const siginfo_t& signal, bool startedOnATerminal) {
    if (signal.si_signo == SIGTERM || startedOnATerminal) return true;
    // Sent by a process (root's kill); a terminal's own signals come from the kernel.
    bool sent = signal.si_code == SI_USER || signal.si_code == SI_QUEUE;
#ifdef SI_TKILL
    sent = sent || signal.si_code == SI_TKILL;
#endif
    return sent;
}

std::optional<uint32_t> accountUID(const std::string& name) {
    if (name.empty()) return std::nullopt;
    if (Daemon::simulated()) {
        auto passwd = files::read(RealSystem::path("/private/etc/passwd"));
        if (!passwd) return std::nullopt;
        std::istringstream lines(*passwd);
        std::string line;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string field;
            while (std::getline(parts, field, ':')) fields.push_back(field);
            if (fields.size() < 3 || fields[0] != name) continue;
            try {
                size_t used = 0;
                unsigned long uid = std::stoul(fields[2], &used);
                if (used == fields[2].size() && uid <= UINT32_MAX) return static_cast<uint32_t>(uid);
            } catch (const std::exception&) {
            }
            return std::nullopt;
        }
        return std::nullopt;
    }
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return std::nullopt;
    return found->pw_uid;
}

int runDaemon(int argc, char** argv, const EngineMaker& makeEngine) {
    // The stop signals are held back first of all, in this thread and in every thread made
    // from it, until the orderly stop is ready to take them (step 24): a stop during start-up
    // would otherwise end the daemon with the network services pointed at a proxy that is gone.
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : stopSignals) sigaddset(&stops, signal);
    ::pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const bool startedOnATerminal = hasTerminal();
    // 1. A peer that hangs up must not end the daemon.
    std::signal(SIGPIPE, SIG_IGN);
    Daemon::raiseDescriptorLimit();
    // 3. The arguments.
    std::vector<std::string> args(argv, argv + argc);
    // 4. Root, or the simulated Mac. A simulated Mac's time can be moved on by a file, so
    // rehearsals and tests need not wait: that clock is the run's one wall clock, which the
    // engine, the server and the stamp of every log line read. It is never destroyed, for lines
    // are stamped on any thread until the process ends.
    auto simulated = Daemon::simulated();
    SimClock* simClock = nullptr;
    if (simulated) {
        RealSystem::root = *simulated;
        simClock = new SimClock(RealSystem::path("/sim/time-shift"));
        RealSystem::stampClock = simClock;
    } else if (::getuid() != 0) {
        std::cerr << "quindled must run as root (launchd does this)." << std::endl;
        return 1;
    }
    // Before the first write: what stands where it goes is set aside, never emptied in place.
    RealSystem::watchOwnFiles();
    // 2. Trimmed once the root prefix is known, so a simulated run never trims the Mac's own log.
    RealSystem::trimErrorLog();
    // 5. The watcher.
    if (args.size() >= 2 && args[1] == "watch") {
        ::pthread_sigmask(SIG_UNBLOCK, &stops, nullptr);  // the watcher has nothing to put back
        Daemon::watch();
        return 0;
    }
    // 6. The state folder.
    {
        std::error_code ec;
        auto folder = RealSystem::path("/Library/quindle/state");
        std::filesystem::create_directories(folder, ec);
        files::setMode(folder, 0700);  // never through a link planted in its place
        // Folders others could write are closed now, and a link in their place is said now.
        RealSystem::ownFolders(folder + "/state.json");
    }
    // 7, 8. The adapter, its calls to the web service and the administrator-window right.
    connectServiceCalls();
    std::unique_ptr<RealSystem> system = makeAdapter(simulated.has_value());
    system->installAdminRight();
    // 9. The rules. When there are none, the one line said about it is the daemon's last word.
    std::string said;
    auto loaded = loadSettings([&](const std::string& line) {
        system->log(line);
        said = line;
    });
    if (!loaded) {
        std::cerr << text::logLine(said) << std::endl;
        return 1;
    }
    // 10. A settings.json that is a link keeps its target's mode: the link is not followed.
    files::setMode(settingsPath(), 0600);
    // 11, 12. The runtime state and the engine.
    auto state = loadState([&](const std::string& line) { system->log(line); },
                           [&](const std::string& line) {
                               system->log(line);
                               std::cerr << text::logLine(line) << std::endl;
                           });
    // What an earlier run enforced but could not write into state.json (a full volume).
    bool noteDamaged = false;
    if (auto note = EnforcedNote::read(RealSystem::path(EnforcedNote::path), &noteDamaged)) {
        State& taken = state.state ? *state.state : state.state.emplace();
        if (EnforcedNote::apply(taken, *note))
            system->log(Daemon::stamp() + "  what Quindle enforced before it stopped is taken from its note");
    }
    if (noteDamaged)
        system->log(Daemon::stamp() +
                    "  the note of what Quindle enforced was changed and cannot be read: a lock may have been lost");
    // The daemon's one wall clock, which the engine and the server read (step 4).
    SystemClock machineClock;
    const Clock& wall = simClock ? static_cast<const Clock&>(*simClock) : machineClock;
    std::unique_ptr<DaemonEngine> engine = makeEngine(loaded->settings, state.state, *system, wall);
    const bool stateWasMissing = state.wasMissing;
    std::error_code ec;
    // 13, 14.
    engine->thawAll();
    if (simulated) engine->setTempHomeBase(*simulated + "/private/var");
    // 15, 16.
    Server::Options options;
    options.simulated = simulated.has_value();
    // A simulated Mac reaches no resolver outside this machine unless the environment names one:
    // the public last resorts are the real Mac's.
    if (simulated) options.lastResort = dnsupstreams::resolversFrom(std::getenv("QUINDLE_DNS_UPSTREAMS"));
    // Its tests may give the proxy's forwards longer to wait for their stand-in resolvers
    // (QUINDLE_DNS_WAIT, in whole seconds, and a third of it for silence) than a Mac's network
    // needs: a test machine busy with other work may keep an answer a while.
    if (const char* wait = simulated ? std::getenv("QUINDLE_DNS_WAIT") : nullptr) {
        if (const auto seconds = text::signedInteger(wait); seconds && *seconds > 0 && *seconds <= 3600)
            DNSProxy::setWaits({std::chrono::seconds(*seconds), std::chrono::seconds(*seconds) / 3});
    }
    options.clock = &wall;
    options.uidOf = accountUID;
    Server server(*engine, *system, std::move(options));
    engine->noteStartup(server.now(), stateWasMissing);
    // 17. An edit of settings.json made while the daemon was not running.
    if (loaded->edited) server.queue.sync([&] { server.takeOutsideEdit(*loaded->edited); });
    // The simulated time shifts are looked at once per tick and per request, not at every
    // reading, and read again only when their folder has changed. One turn at a time: a request
    // never goes on with the shifts another thread is still reading.
    auto* simSystem = dynamic_cast<SimSystem*>(system.get());
    std::unique_ptr<SimWatch> simWatch;
    if (simulated) simWatch = std::make_unique<SimWatch>(*simulated);
    std::mutex turnLock;
    auto newTurn = [simClock, simSystem, &simWatch, &turnLock] {
        std::lock_guard hold(turnLock);
        if (simWatch && !simWatch->changed()) return;
        if (simClock) simClock->refresh();
        if (simSystem) simSystem->refreshUptimeShift();
    };
    // 18.
    Daemon::ensureLoaded("studio.ostrel.quindle.watch");
    newTurn();
    server.tick();
    // 19, 20, 21. The control socket on its own thread.
    std::unique_ptr<UnixSocketServer> socketServer;
    // Every way out from here on stops the proxy the first tick started and gives the network
    // services their own servers back first.
    auto failStopped = [&](const std::string& line) {
        server.stop();
        return fail(*system, line);
    };
    // A longer path would be cut to fit the address, and the daemon would listen under a name
    // nobody asks for; it is refused instead.
    if (Daemon::socketPath().size() > SocketProtocol::pathLimit)
        return failStopped(Daemon::stamp() + "  could not listen: the socket path " + Daemon::socketPath() +
                           " is longer than the " + std::to_string(SocketProtocol::pathLimit) +
                           " bytes a socket address holds");
    try {
        socketServer = std::make_unique<UnixSocketServer>(Daemon::socketPath());
    } catch (const std::exception& e) {
        return failStopped(Daemon::stamp() + "  could not listen: " + e.what());
    }
    // Any local account can make peers hang up at will, so their line is kept to one a minute.
    SystemClock wallClock;
    LogThrottle hangUps(wallClock,
                        [&system](const std::string& text) { system->log(Daemon::stamp() + "  socket: " + text); });
    SocketProtocol::setOnBrokenPipe([&hangUps](const std::string& text) { hangUps.note(text); });
    socketServer->setPrivileged([&server](uint32_t uid) { return server.privileged(uid); });
    socketServer->setTokenWanted(&Server::wantsPeerToken);
    std::thread socketThread([&] {
        socketServer->serveAnswering([&](std::vector<std::string> words, uint32_t uid, int32_t pid,
                                         std::optional<ProcessToken> token, UnixSocketServer::Answer reply) {
            newTurn();
            server.answer(std::move(words), uid, pid, std::move(token), std::move(reply));
        });
    });
    socketThread.detach();
    // 22. Applications, every second.
    SerialQueue appsQueue("studio.ostrel.quindle.apps");
    RepeatingTimer appWatch(appsQueue, std::chrono::milliseconds(1000), [&] {
        newTurn();
        server.queue.sync([&] { engine->enforceApps(server.now()); });
    });
    appsQueue.sync([&] { appWatch.resume(); });
    // The control socket stays the daemon's: whatever took its name (root can, the user in a
    // window included), a socket of theirs that would take every request among them, is set aside
    // and the daemon listens there anew.
    bool relistenFailureSaid = false;
    auto keepSocket = [&] {
        if (socketServer->standsAtPath()) return;
        const std::string& where = Daemon::socketPath();
        SetAside::move(where, RealSystem::path("/Library/quindle/state/aside"));
        try {
            socketServer->listenAgain();
            relistenFailureSaid = false;
            system->log(Daemon::stamp() + "  the control socket " + where +
                        " was not Quindle's own; what stood there was set aside and Quindle listens there anew");
        } catch (const std::exception& e) {
            if (!std::exchange(relistenFailureSaid, true))
                system->log(Daemon::stamp() + "  the control socket " + where + " was not Quindle's own, and it could "
                            "not listen there anew (" + e.what() + "); trying again at every tick");
        }
    };
    // 23. The tick, every five seconds; the watcher job every twelfth.
    SerialQueue timerQueue("studio.ostrel.quindle.timer");
    int ticks = 0;
    RepeatingTimer timer(timerQueue, std::chrono::milliseconds(5000), [&] {
        newTurn();
        server.tick();
        keepSocket();
        hangUps.flush();
        if (++ticks % 12 == 0) Daemon::ensureLoaded("studio.ostrel.quindle.watch");
    });
    timerQueue.sync([&] { timer.resume(); });
    // 24. SIGTERM (and the other stop signals that count): stop the proxy, put the resolvers
    // back, save, remove the socket, exit 0. A stop that came during start-up was held back
    // until now and is taken at once. The signals stay held back in every thread and are taken
    // here, where who sent each one can be seen: nothing else ever ends the daemon with them.
    std::thread signalThread([&] {
        bool ignoredSaid = false;
        for (;;) {
            siginfo_t signal{};
            if (::sigwaitinfo(&stops, &signal) < 0) continue;
            if (endsTheDaemon(signal, startedOnATerminal)) break;
            if (ignoredSaid) continue;
            ignoredSaid = true;
            server.queue.sync([&] {
                system->log(Daemon::stamp() + "  " + signalName(signal.si_signo) +
                            " from a terminal Quindle was never given; ignored");
            });
        }
        server.stop();
        std::filesystem::remove(Daemon::socketPath(), ec);
        exitNow(0);
    });
    signalThread.detach();
    // 25. The main loop.
    asio::io_context mainLoop;
    auto keep = asio::make_work_guard(mainLoop);
    mainLoop.run();
    exitNow(0);
}

}  // namespace quindle
