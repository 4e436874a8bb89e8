// The built daemon, started on a temporary simulated Mac and talked to over its socket.

#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileGuards.h"
#include "Guards.h"
#include "MacTools.h"
#include "PathStanding.h"
#include "Patience.h"
#include "ReachableCopy.h"
#include "Sandbox.h"
#include "Server.h"
#include "SimulatedMac.h"
#include "Startup.h"
#include "base/Base64.h"
#include "base/Plist.h"
#include "base/RegularFile.h"
#include "base/Time.h"
#include "engine/Engine.h"
#include "mac/DiskReserve.h"
#include "mac/UndoFiles.h"
#include "services/SocketServer.h"
#include "services/SocketClient.h"
#include "rules/Settings.h"
#include "state/State.h"
#include "TestPaths.h"

namespace quindle {
inline void PrintTo(const Reply& r, std::ostream* os) { *os << "{" << (r.ok ? "ok" : "not ok") << ", \"" << r.text << "\"}"; }
}  // namespace quindle

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

const char* daemonBinary() {
    static const std::string path = std::string(quindle::test::binDir()) + "/src/quindled/quindled";
    return path.c_str();
}

/// The account that plays the protected user: this test's own, or nobody's when the test runs
/// as root (root is never the protected user).
uint32_t protectedUID() { return ::getuid() == 0 ? 65534 : ::getuid(); }

/// Runs `work` in a child that has taken the given user id; its exit status is the result.
int asUser(uint32_t uid, const std::function<int()>& work) {
    pid_t child = ::fork();
    if (child == 0) {
        if (::getuid() != uid && (::setgid(65534) != 0 || ::setuid(uid) != 0)) ::_exit(90);
        ::_exit(work());
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class DaemonRun : public ::testing::Test {
protected:
    Sandbox box;
    std::string socketPath = (box / "q.sock").string();
    pid_t pid = -1;
    /// The soft limit on open descriptors the daemon starts under, when set (launchd's is 256).
    std::optional<rlim_t> startingDescriptors;
    /// The most memory the daemon may map, when set: one that read a device for ever would end
    /// instead of taking the machine's.
    std::optional<rlim_t> addressSpace;
    /// Whether the daemon starts in a session of its own with no terminal, as a launchd job does:
    /// the first terminal such a session leader opens without saying otherwise becomes its own.
    bool sessionLeader = false;

    void SetUp() override {
        ::chmod(box.path().c_str(), 0755);  // the socket is reached by another user in some tests
        std::filesystem::create_directories(box / "Library/quindle/state");
        box.write("private/etc/passwd", "tester:*:" + std::to_string(protectedUID()) + ":20::/Users/tester:/bin/zsh\n");
    }

    void TearDown() override {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    /// Whether `status` is answered: each request waits on the queue that reads the running
    /// applications, which nothing may hold.
    bool answers() {
        try {
            return UnixSocketClient::send({"status"}, socketPath, patience).ok;
        } catch (const std::exception&) {
            return false;
        }
    }

    /// A program of the user's, doing nothing until the test ends it. Its process is a child of
    /// the test, so that nothing the daemon might send a process of the simulated Mac reaches
    /// another.
    struct IdleProgram {
        pid_t pid = ::fork();
        IdleProgram() {
            if (pid == 0)
                for (;;) ::pause();
        }
        ~IdleProgram() {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        IdleProgram(const IdleProgram&) = delete;
        IdleProgram& operator=(const IdleProgram&) = delete;
    };

    static std::string settings(const std::string& extra = "") {
        return R"({ "me" : "tester", "trial" : true, "dnsProxy" : false, "safeSearch" : false, "blocklist" : false)" +
               extra + " }";
    }

    /// Rules with one set, "news", that may open at any time, three times a day, at once.
    static std::string newsSettings() {
        return settings(R"(, "sets" : [ { "name" : "news",
        "sites" : [ "news.example.com" ], "days" : [ 1, 2, 3, 4, 5, 6, 7 ],
        "hours" : [ { "start" : 0, "end" : 1440 } ], "access" : 120, "perDay" : 3, "cooldown" : 0,
        "pause" : 0 } ])");
    }

    /// Starts the daemon on a Mac of root and the user alone, where admin may be asked at any
    /// time and comes on at once.
    void startWithAdminAtAnyTime() {
        box.write("Library/quindle/settings.json",
                  settings(R"(, "admin" : { "pause" : 0, "reasonMin" : 0, "hours" : [ { "start" : 0, "end" : 1440 } ] })"));
        box.write("sim/users", "root\ntester");
        box.write("sim/admins", "root");
        start();
        waitForSocket();
    }

    /// Starts the daemon with the simulation root and socket in the sandbox (or, with
    /// `simulated` false, without a simulation root) and its standard error in a file.
    void start(bool simulated = true, std::optional<uint32_t> uid = std::nullopt) {
        auto err = (box / "stderr").string();
        pid = ::fork();
        if (pid == 0) {
            int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(fd, 2);
            if (simulated) ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1);
            else ::unsetenv("QUINDLE_SIM_ROOT");
            ::setenv("QUINDLE_SOCKET", socketPath.c_str(), 1);
            if (uid && (::setgid(65534) != 0 || ::setuid(*uid) != 0)) ::_exit(91);
            if (startingDescriptors) {
                rlimit limit{};
                ::getrlimit(RLIMIT_NOFILE, &limit);
                limit.rlim_cur = *startingDescriptors;
                ::setrlimit(RLIMIT_NOFILE, &limit);
            }
            if (addressSpace) {
                const rlimit limit{*addressSpace, *addressSpace};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            if (sessionLeader && ::setsid() < 0) ::_exit(93);
            ::execl(daemonBinary(), daemonBinary(), static_cast<char*>(nullptr));
            ::_exit(92);
        }
    }

    /// The exit status once the daemon ended within `limit`; absent when it still runs.
    std::optional<int> exitWithin(std::chrono::milliseconds limit) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return std::nullopt;
    }

    /// Waits until the socket answers.
    void waitForSocket() {
        if (!daemonAnswers(socketPath, {"apps"}))
            FAIL() << "the daemon did not answer; stderr: " << box.read("stderr") << " log: " << log();
    }

    Reply ask(const std::vector<std::string>& words) { return UnixSocketClient::send(words, socketPath, patience); }

    /// Where the replies asked from the protected user's account are passed back: a folder of
    /// this sandbox, unless a test's volume may have no room for them.
    std::filesystem::path replies = box.path();

    /// The reply to a request sent from the protected user's account.
    Reply askAsMe(const std::vector<std::string>& words) {
        const std::string out = (replies / "reply").string();
        std::ofstream{out, std::ios::trunc};
        ::chmod(out.c_str(), 0666);
        int status = asUser(protectedUID(), [&] {
            try {
                auto reply = UnixSocketClient::send(words, socketPath, patience);
                std::ofstream(out) << (reply.ok ? "1" : "0") << reply.text;
                return 0;
            } catch (const std::exception& e) {
                std::fprintf(stderr, "askAsMe: %s\n", e.what());
                return 1;
            }
        });
        EXPECT_EQ(status, 0);
        std::ifstream in(out, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), {}};
        return Reply{!text.empty() && text[0] == '1', text.empty() ? "" : text.substr(1)};
    }

    /// The reply to one raw request line.
    std::string askRaw(const std::string& line) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(SocketProtocol::connectTo(fd, socketPath), 0);
        SocketProtocol::writeAll(fd, line);
        ::shutdown(fd, SHUT_WR);
        auto reply = SocketProtocol::readLine(fd);
        ::close(fd);
        return reply;
    }

    /// The daemon's log; empty while something else stands in its place, which a test must not
    /// wait on either.
    std::string log() {
        return std::filesystem::is_regular_file(box / "Library/quindle/quindle.log") ? box.read("Library/quindle/quindle.log")
                                                                                      : std::string();
    }

    /// The pieces of the reserve at `base` (a path below the root) that are there.
    int pieces(const char* base) { return DiskReserve::piecesHeld((box / (base + 1)).string(), 1); }
    /// Removes the pieces of the reserve at `base` from the `from`th on, as a volume that spent them.
    void dropPieces(const char* base, int from = 0) {
        for (int i = from; i < DiskReserve::mostPieces; ++i) std::filesystem::remove(box / DiskReserve::piece(base + 1, i));
    }

    /// An empty file in the sandbox that another user may write.
    std::string writable(std::string_view name) {
        auto path = box.write(name, "");
        ::chmod(path.c_str(), 0666);
        return path.string();
    }
};

TEST_F(DaemonRun, RefusesToRunWithoutRootUnlessSimulated) {
    // A copy of the daemon any user can run, outside the build folder.
    auto copy = box / "quindled";
    std::filesystem::copy_file(daemonBinary(), copy);
    ::chmod(copy.c_str(), 0755);
    auto err = writable("stderr");
    int status = asUser(::getuid() == 0 ? 65534 : ::getuid(), [&] {
        ::unsetenv("QUINDLE_SIM_ROOT");
        int fd = ::open(err.c_str(), O_WRONLY | O_TRUNC);
        ::dup2(fd, 2);
        ::execl(copy.c_str(), copy.c_str(), "watch", static_cast<char*>(nullptr));
        return 93;
    });
    EXPECT_EQ(status, 1);
    EXPECT_EQ(box.read("stderr"), "quindled must run as root (launchd does this).\n");
}

TEST_F(DaemonRun, WithoutAnyUsableSettingsItLogsAndEnds) {
    start();
    EXPECT_EQ(exitWithin(patience), 1);
    const std::string line = "  no settings.json, and no earlier settings to fall back on. Run install.sh.\n";
    EXPECT_NE(log().find(line), std::string::npos) << log();
    // The same sentence on standard error, where a person starting the daemon looks.
    EXPECT_NE(box.read("stderr").find(line), std::string::npos) << box.read("stderr");
    EXPECT_FALSE(std::filesystem::exists(socketPath));
}

TEST_F(DaemonRun, AMacToolMissingBelowTheRootIsSaidOnceAndTheDaemonRunsOn) {
    // This simulated Mac has no tools at all: every snapshot past the profile list's cache runs
    // /usr/bin/profiles, which is not there. More such runs than would end a daemon whose
    // launches the system refused.
    box.write("Library/quindle/settings.json", settings());
    start();
    waitForSocket();
    for (int i = 1; i <= 25; ++i) {
        box.write("sim/time-shift", std::to_string(i * 30) + "\n");
        ASSERT_TRUE(ask({"snapshot"}).ok) << i << ": " << box.read("stderr");
    }
    EXPECT_EQ(exitWithin(200ms), std::nullopt);
    const std::string said = box.read("stderr");
    size_t lines = 0;
    for (size_t at = said.find("could not run /usr/bin/profiles: "); at != std::string::npos;
         at = said.find("could not run /usr/bin/profiles: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << said;
    EXPECT_EQ(log().find("cannot run commands any more"), std::string::npos);
}

TEST_F(DaemonRun, ASocketPathTooLongForTheAddressIsRefusedAtStart) {
    box.write("Library/quindle/settings.json", settings());
    socketPath = (box / (std::string(110, 's') + ".sock")).string();
    start();
    EXPECT_EQ(exitWithin(patience), 1);
    const std::string line = "  could not listen: the socket path " + socketPath +
                             " is longer than the 103 bytes a socket address holds\n";
    EXPECT_NE(box.read("stderr").find(line), std::string::npos) << box.read("stderr");
    EXPECT_NE(log().find(line), std::string::npos) << log();
    // Never bound under the name the address would have cut it to.
    for (const auto& entry : std::filesystem::directory_iterator(box.path()))
        EXPECT_NE(entry.path().filename().string().rfind("sss", 0), 0u) << entry.path();
}

TEST_F(DaemonRun, ALinkedSettingsFileIsRefusedAndItsTargetKeepsItsMode) {
    box.write("Library/quindle/state/settings.last-good.json", settings());
    auto target = box.write("elsewhere/notes.json", settings(R"(, "looseningDelay" : 60)"));
    ::chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, box / "Library/quindle/settings.json");
    start();
    waitForSocket();
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);
    EXPECT_NE(log().find("  settings.json could not be read: it is a symbolic link; using the last settings that "
                         "worked\n"),
              std::string::npos)
        << log();
    EXPECT_TRUE(std::filesystem::is_symlink(box / "Library/quindle/settings.json"));
}

// A FIFO, a folder or a link to a file elsewhere put in place of one of the daemon's own files
// (root can, the user during a window included) never holds it: the daemon answers, serves a
// request that writes its state, its log and its events, and says the file was damaged. One it
// writes is a regular file again, and nothing is written through the link. Every later save holds
// too, and what was saved outlives two more starts.
TEST_F(DaemonRun, AFIFOInPlaceOfItsOwnFilesNeverHoldsTheDaemon) {
    const struct {
        const char* what;
        std::string reason;  ///< how the lines that name a damaged file give the reason
        std::string state;   ///< the line a start says of it in place of state.json
    } kinds[] = {
        {"a FIFO", "not a regular file",
         "  state.json was not Quindle's own (it is no regular file); set aside, starting from a fresh state\n"},
        {"a folder", "Is a directory",
         "  state.json was not Quindle's own (it is a folder); set aside, starting from a fresh state\n"},
        {"a link", "it is a symbolic link",
         "  state.json could not be read (it is a symbolic link); kept as state.json.unreadable, starting from a "
         "fresh state\n"},
    };
    const struct {
        std::string file;
        std::string said;  ///< the line that names it damaged, when the daemon says one; % is the reason
        bool replaced;
        std::string orSaid = {};  ///< another line that may name it instead
    } cases[] = {
        {"Library/quindle/state/enforced-note",
         "  the note of what Quindle enforced was changed and cannot be read: a lock may have been lost\n", true},
        {"Library/quindle/state/state.json", "$", true},
        {"Library/quindle/settings.json", "  settings.json could not be read: %; using the last settings that worked\n",
         false},
        // A start goes through the daemon's own folder, which may find it first (a folder of its
        // own there is no finding of that walk's).
        {"Library/quindle/events.jsonl",
         "  events.jsonl could not be written (%); it was removed and the event log begun again\n", true,
         "/Library/quindle/events.jsonl was not Quindle's own ("},
        {"Library/quindle/quindle.log", "", true},
        {DiskReserve::piece(DiskReserve::path + 1, 0), "", true},
        {DiskReserve::piece(DiskReserve::enforcingPath + 1, 0), "", true},
    };
    Sandbox outside;
    const std::string elsewhere = outside.write("elsewhere", "not the daemon's\n").string();
    for (const auto& kind : kinds) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.file + " as " + kind.what);
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
            std::filesystem::remove_all(box / "Library/quindle");
            std::filesystem::create_directories(box / "Library/quindle/state");
            box.write("Library/quindle/settings.json", newsSettings());
            box.write("Library/quindle/state/settings.last-good.json", newsSettings());
            const auto at = box / c.file;
            std::filesystem::remove(at);
            if (kind.reason == kinds[0].reason) {
                ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0);
            }
            if (kind.reason == kinds[1].reason) box.write(c.file + "/inside", "planted\n");
            if (kind.reason == kinds[2].reason) std::filesystem::create_symlink(elsewhere, at);
            start();
            waitForSocket();
            const Reply opened = askAsMe({"open", "news"});
            EXPECT_TRUE(opened.ok) << opened.text;
            EXPECT_EQ(std::filesystem::is_regular_file(std::filesystem::symlink_status(at)), c.replaced);
            if (!c.said.empty()) {
                std::string said = c.said == "$" ? kind.state : c.said;
                if (const size_t mark = said.find('%'); mark != std::string::npos) said.replace(mark, 1, kind.reason);
                const std::string lines = log();
                EXPECT_TRUE(lines.find(said) != std::string::npos ||
                            (!c.orSaid.empty() && lines.find(c.orSaid) != std::string::npos))
                    << lines;
            }
            EXPECT_NE(log().find("  news open until "), std::string::npos) << log();
            EXPECT_EQ(outside.read("elsewhere"), "not the daemon's\n");

            // A later save holds, and what was saved outlives two more starts.
            const Reply closed = askAsMe({"close"});
            EXPECT_TRUE(closed.ok) << closed.text;
            const auto used = [&] { return Json::parse(box.read("Library/quindle/state/state.json"))["used"]; };
            const Json usedThen = used();
            EXPECT_FALSE(usedThen.empty()) << box.read("Library/quindle/state/state.json");
            const size_t freshBefore = log().find("starting from a fresh state");
            for (int starts = 0; starts < 2; ++starts) {
                ASSERT_EQ(::kill(pid, SIGKILL), 0);
                EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
                pid = -1;
                start();
                waitForSocket();
                EXPECT_TRUE(ask({"status"}).ok);
            }
            EXPECT_EQ(used(), usedThen);
            EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));
            const std::string lines = log();
            EXPECT_EQ(lines.find("starting from a fresh state", freshBefore == std::string::npos ? 0 : freshBefore + 1),
                      std::string::npos)
                << lines;
            if (c.replaced) {
                EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(at)));
            }
        }
    }
}

/// The controlling terminal of a process (tty_nr in /proc/<pid>/stat): 0 when it has none.
long controllingTerminal(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat{std::istreambuf_iterator<char>(in), {}};
    const size_t name = stat.rfind(')');
    if (name == std::string::npos) return -1;
    std::istringstream fields(stat.substr(name + 1));
    std::string state;
    long parent = 0, group = 0, session = 0, terminal = -1;
    fields >> state >> parent >> group >> session >> terminal;
    return terminal;
}

/// A pseudo-terminal whose other end (the master) the user holds, to type on and hang up.
struct HeldTerminal {
    int master = -1;
    std::string slave;
    void open() {
        hangUp();
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(master, 0) << std::strerror(errno);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        slave = ::ptsname(master);
    }
    /// Types one key, as the terminal's user would (^C, ^\).
    void type(char key) { ASSERT_EQ(::write(master, &key, 1), 1); }
    /// Closing the master hangs the terminal up.
    void hangUp() {
        if (master >= 0) ::close(master);
        master = -1;
    }
    HeldTerminal() = default;
    ~HeldTerminal() { hangUp(); }
    HeldTerminal(const HeldTerminal&) = delete;
    HeldTerminal& operator=(const HeldTerminal&) = delete;
};

// Whoever owns an application's bundle decides what stands at its Info.plist, which the daemon
// reads as root for every running application. A FIFO, a folder, a link to a device or a huge
// file there, put before the daemon starts or while it runs, never holds it: it answers within a
// second, says once that the file could not be read, closes an open set at its time, ends on
// SIGTERM and starts again. The daemon leads a session of its own with no terminal, as a launchd
// job does: a link to a terminal the user holds never becomes its terminal, and the user's ^C,
// ^\ and hang-up on it leave it answering.
TEST_F(DaemonRun, NothingAtARunningApplicationsInfoPlistHoldsTheDaemon) {
    HeldTerminal terminal;
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
        std::string reason;
        bool held = false;  ///< the link is to `terminal`
    } kinds[] = {
        {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); },
         "not a regular file"},
        {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directories(at / "inside"); },
         "Is a directory"},
        {"a link to /dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); },
         "not a regular file"},
        {"a file of 200 MB",
         [](const std::filesystem::path& at) {
             std::ofstream{at};
             std::filesystem::resize_file(at, 200 * 1024 * 1024);  // sparse: no room taken
         },
         "larger than " + std::to_string(Plist::maxFileBytes) + " bytes"},
        {"a link to a terminal the user holds",
         [&](const std::filesystem::path& at) {
             ASSERT_NO_FATAL_FAILURE(terminal.open());
             std::filesystem::create_symlink(terminal.slave, at);
         },
         "not a regular file", true},
    };
    sessionLeader = true;
    // A program of the user's, run from a bundle in their home folder.
    const IdleProgram user;
    const pid_t program = user.pid;
    const std::string bundle = "/Users/tester/Evil.app";
    const std::string said = "  " + bundle + "/Contents/Info.plist could not be read (";
    auto run = [&](const std::function<void(const std::filesystem::path&)>& plant) {
        box.write(bundle.substr(1) + "/Contents/MacOS/Evil", "");
        plant(box / (bundle.substr(1) + "/Contents/Info.plist"));
        const auto entry = box / "proc" / std::to_string(program);
        std::filesystem::create_directories(entry);
        std::filesystem::create_symlink(bundle + "/Contents/MacOS/Evil", entry / "exe");
    };
    const Date real = SystemClock().now();
    auto timeAt = [&](double seconds) {
        const double shift = Calendar().startOfDay(real) + 12 * 3600.0 + seconds - real;
        box.write("sim/time-shift", std::to_string(static_cast<long long>(shift)) + "\n");
        box.write("sim/uptime-shift", std::to_string(static_cast<long long>(seconds)) + "\n");
    };
    auto hosts = [&] { return box.read("private/etc/hosts"); };
    addressSpace = rlim_t(4) << 30;
    for (const auto& kind : kinds) {
        for (const bool beforeStart : {true, false}) {
            SCOPED_TRACE(std::string(kind.what) + (beforeStart ? ", put there before the start" : ", put there while it runs"));
            if (pid > 0) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, nullptr, 0);
                pid = -1;
            }
            for (const char* folder : {"Library/quindle", "Users", "proc"}) std::filesystem::remove_all(box / folder);
            std::filesystem::create_directories(box / "Library/quindle/state");
            // "news" keeps an application closed with its sites: the applications are looked at
            // every second.
            box.write("Library/quindle/settings.json", settings(R"(, "sets" : [ { "name" : "news",
            "sites" : [ "news.example.com" ], "apps" : [ "com.example.game" ], "days" : [ 1, 2, 3, 4, 5, 6, 7 ],
            "hours" : [ { "start" : 0, "end" : 1440 } ], "access" : 120, "perDay" : 3, "cooldown" : 0,
            "pause" : 0 } ])"));
            box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
            timeAt(0);
            if (beforeStart) run(kind.plant);
            start();
            ASSERT_NO_FATAL_FAILURE(waitForSocket());
            if (!beforeStart) run(kind.plant);

            // The file is looked at (and said) at the next look at the applications.
            within([&] { return log().find(said) != std::string::npos; });
            EXPECT_NE(log().find(said + kind.reason + "); that application is not known\n"), std::string::npos) << log();
            EXPECT_TRUE(answers());

            // An open set closes at its time, at a tick nobody asked for.
            const Reply opened = askAsMe({"open", "news"});
            EXPECT_TRUE(opened.ok) << opened.text;
            EXPECT_EQ(hosts().find("news.example.com"), std::string::npos) << hosts();
            timeAt(130);
            within([&] { return hosts().find("news.example.com") != std::string::npos; });
            EXPECT_NE(hosts().find("0.0.0.0 news.example.com"), std::string::npos) << hosts() << log();
            EXPECT_TRUE(answers());

            // Said once, not at every look.
            const std::string text = log();
            const size_t first = text.find(said);
            EXPECT_EQ(text.find(said, first + 1), std::string::npos) << text;

            if (kind.held) {
                EXPECT_EQ(controllingTerminal(pid), 0);
                for (const char key : {'\x03', '\x1c'}) {  // ^C and ^\ (quit)
                    SCOPED_TRACE(key == '\x03' ? "^C" : "^\\");
                    ASSERT_NO_FATAL_FAILURE(terminal.type(key));
                    std::this_thread::sleep_for(100ms);
                    EXPECT_TRUE(answers());
                }
                terminal.hangUp();
                std::this_thread::sleep_for(100ms);
                EXPECT_TRUE(answers());
                EXPECT_EQ(exitWithin(200ms), std::nullopt);
                EXPECT_EQ(controllingTerminal(pid), 0);
            }

            ASSERT_EQ(::kill(pid, SIGTERM), 0);
            EXPECT_EQ(exitWithin(patience), 0);
            if (pid > 0) continue;
            start();
            ASSERT_NO_FATAL_FAILURE(waitForSocket());
            EXPECT_TRUE(answers());
        }
    }
}

TEST_F(DaemonRun, StartsOnAnUnreadableStateKeepsTheRulesAnswersAndStopsOnSigterm) {
    box.write("Library/quindle/settings.json", settings());
    box.write("Library/quindle/state/state.json", "{not json");
    box.write("Library/quindle/state/state.json.unreadable", "older");
    start();
    waitForSocket();

    // The unreadable state is moved aside, said in the log and on standard error, and a fresh one
    // written; the rules get a last good copy.
    EXPECT_EQ(box.read("Library/quindle/state/state.json.unreadable"), "{not json");
    const std::string said = "  state.json could not be read (The data isn't valid JSON: ";
    const std::string kept = "); kept as state.json.unreadable, starting from a fresh state\n";
    for (const std::string& where : {log(), box.read("stderr")}) {
        auto at = where.find(said);
        ASSERT_NE(at, std::string::npos) << where;
        EXPECT_NE(where.find(kept, at), std::string::npos) << where;
    }
    EXPECT_NO_THROW(State::parse(box.read("Library/quindle/state/state.json")));
    auto lastGood = box.read("Library/quindle/state/settings.last-good.json");
    EXPECT_NE(lastGood.find("\"me\" : \"tester\""), std::string::npos) << lastGood;
    struct stat info {};
    ASSERT_EQ(::stat((box / "Library/quindle/settings.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The daemon's own words, from the protected user (no application check on a simulated Mac).
    EXPECT_EQ(askAsMe({"presence", "abc"}), (Reply{false, "presence <seconds> [locked|unlocked]"}));
    EXPECT_EQ(askAsMe({"presence", "30", "locked", "com.x"}), (Reply{true, "noted"}));
    EXPECT_EQ(askAsMe({"setup-status"}), (Reply{true, R"({"ok":true,"status":{},"accounts":[],"me":{}})"}));
    EXPECT_EQ(ask({"presence", "30"}), (Reply{false, "Only the Quindle menu bar app may report presence."}));
    EXPECT_EQ(ask({"codes", "list"}), (Reply{false, "Only tester can see their codes."}));
    EXPECT_EQ(ask({"seen", "chrome"}), (Reply{true, ""}));

    // Everything else goes to the engine; no words are the status, and a line that is not a
    // request is refused as such, never taken for the status.
    auto status = ask({"status"});
    EXPECT_TRUE(status.ok);
    EXPECT_NE(status.text, "");
    auto raw = askRaw("[]\n");
    if (raw != SocketProtocol::encodeReply(status) + "\n") status = ask({"status"});  // a minute turned
    EXPECT_EQ(raw, SocketProtocol::encodeReply(status) + "\n");
    EXPECT_EQ(askRaw("garbage\n"), "{\"ok\":\"0\",\"text\":\"Quindle couldn't read that request.\"}\n");
    EXPECT_EQ(askRaw("[\"always\",\"add\",[\"x.example\"]]\n"),
              "{\"ok\":\"0\",\"text\":\"Quindle couldn't read that request.\"}\n");
    EXPECT_EQ(askRaw("[\"change\",\"always\",\"add\",\"" + std::string(70'000, 'a') + "\"]\n"),
              "{\"ok\":\"0\",\"text\":\"That request is too long.\"}\n");
    EXPECT_EQ(ask({"open"}), (Reply{false, "Only tester can open a set."}));
    auto rules = ask({"rules"});
    EXPECT_TRUE(rules.ok);
    EXPECT_NE(rules.text.find("grok.com"), std::string::npos) << rules.text;
    auto snapshot = ask({"snapshot"});
    EXPECT_TRUE(snapshot.ok);
    EXPECT_EQ(snapshot.text.rfind("{", 0), 0u) << snapshot.text;
    // The snapshot's line is joined from parts kept between requests: it is still the line a
    // whole encoding of its document makes, and the document is in the writer's own form, the
    // first time and again.
    for (int again = 0; again < 2; ++again) {
        auto line = askRaw("[\"snapshot\"]\n");
        auto decoded = SocketProtocol::decodeReply(line);
        ASSERT_TRUE(decoded && decoded->ok) << line;
        EXPECT_EQ(line, SocketProtocol::encodeReply(Reply{true, decoded->text, {}}) + "\n");
        EXPECT_EQ(decoded->text, json::write(json::parse(decoded->text), json::Style::compact));
    }

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(exitWithin(patience), 0);
    EXPECT_FALSE(std::filesystem::exists(socketPath));
    EXPECT_EQ(box.read("Library/quindle/state/settings.last-good.json"), lastGood);
}

// The periodic step on the real engine, with the simulated Mac's time moved on by its time-shift
// file: an asked-for set opens after its pause (its names leave the hosts block) and closes again
// after its access time.
TEST_F(DaemonRun, ASetOpensAfterItsPauseClosesAfterItsAccessAndEditedRulesAreTaken) {
    box.write("Library/quindle/settings.json", settings(R"(, "sets" : [ { "name" : "news",
        "sites" : [ "news.example.com" ], "days" : [ 1, 2, 3, 4, 5, 6, 7 ],
        "hours" : [ { "start" : 0, "end" : 1440 } ], "access" : 120, "perDay" : 3, "cooldown" : 0,
        "pause" : 60 } ])"));
    box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
    // The daemon's day starts at noon, far from midnight, whatever the time of the run.
    const Date real = SystemClock().now();
    const Calendar local;
    auto shiftTo = [&](double seconds) {
        const double shift = local.startOfDay(real) + 12 * 3600.0 + seconds - real;
        box.write("sim/time-shift", std::to_string(static_cast<long long>(shift)) + "\n");
    };
    shiftTo(0);
    start();
    waitForSocket();
    auto hosts = [&] { return box.read("private/etc/hosts"); };
    auto state = [&] { return State::parse(box.read("Library/quindle/state/state.json")); };
    EXPECT_NE(hosts().find("news.example.com"), std::string::npos) << hosts();

    Reply asked = askAsMe({"open", "news", "reading", "the", "paper"});
    EXPECT_TRUE(asked.ok) << asked.text;
    EXPECT_EQ(asked.text.rfind("news opens at ", 0), 0u) << asked.text;
    EXPECT_EQ(state().pendingSet, "news");
    EXPECT_NE(hosts().find("news.example.com"), std::string::npos);

    // The pause passes; the five-second timer's tick opens the set.
    shiftTo(61);
    // The hosts file is written during the tick and state.json only after it: wait for both.
    within([&] { return hosts().find("news.example.com") == std::string::npos && state().openSet == "news"; });
    EXPECT_EQ(hosts().find("news.example.com"), std::string::npos) << hosts();
    EXPECT_NE(hosts().find("grok.com"), std::string::npos) << hosts();
    EXPECT_EQ(state().openSet, "news");
    EXPECT_NE(log().find("  news open until "), std::string::npos) << log();

    // The access ends; the tick after the next command closes the set again.
    shiftTo(61 + 130);
    EXPECT_TRUE(ask({"version"}).ok);
    EXPECT_NE(hosts().find("news.example.com"), std::string::npos) << hosts();
    EXPECT_FALSE(state().openSet);
    EXPECT_NE(log().find("  news closed\n"), std::string::npos) << log();

    // An edit of settings.json reaches the engine at the next five-second tick; before the Mac is
    // handed to a Zorivode it is taken whole, and its new site joins the hosts block.
    auto edited = box.read("Library/quindle/settings.json");
    auto at = edited.find("\"news.example.com\"");
    ASSERT_NE(at, std::string::npos) << edited;
    edited.insert(at, "\"more.example.com\", ");
    box.write("Library/quindle/settings.json", edited);
    within([&] { return hosts().find("more.example.com") != std::string::npos; });
    EXPECT_NE(hosts().find("more.example.com"), std::string::npos) << hosts();
    EXPECT_NE(log().find("  settings reloaded from settings.json"), std::string::npos) << log();
}

// One log, one clock: on a simulated Mac whose time was moved three days back, the adapter's line
// at start-up and the engine's on a request both read the moved time, so the log reads in the
// order it was written.
TEST_F(DaemonRun, EveryLineOfTheLogReadsTheSimulatedClock) {
    const double shift = -3 * 86400.0;
    box.write("sim/time-shift", std::to_string(static_cast<long long>(shift)) + "\n");
    box.write("Library/quindle/settings.json", newsSettings());
    box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
    // The daemon's folder open to every account: the adapter closes it at start and says so.
    ::chmod((box / "Library/quindle").c_str(), 0777);
    const std::string first = Calendar().stamp(SystemClock().now() + shift);
    start();
    waitForSocket();
    const Reply opened = askAsMe({"open", "news", "reading", "the", "paper"});
    ASSERT_TRUE(opened.ok) << opened.text;
    const std::string last = Calendar().stamp(SystemClock().now() + shift);

    const std::string written = log();
    std::istringstream lines(written);
    std::string previous = first;
    bool adapterSaid = false, engineSaid = false;
    for (std::string line; std::getline(lines, line);) {
        const std::string stamp = line.substr(0, first.size());
        EXPECT_LE(previous, stamp) << line;
        EXPECT_LE(stamp, last) << line;
        previous = stamp;
        adapterSaid = adapterSaid || line.ends_with("/Library/quindle could be written by other accounts; now only by root");
        engineSaid = engineSaid || (adapterSaid && line.find("  news open until ") != std::string::npos);
    }
    EXPECT_TRUE(adapterSaid) << written;
    EXPECT_TRUE(engineSaid) << written;
}

// The daemon keeps the hosts file it read while nothing about the file changes; an edit of the
// block made long after, in place, at the same size and with the old modification date put
// back, is still undone at the next check.
TEST_F(DaemonRun, AnEditOfTheHostsBlockIsUndoneAtTheNextCheckHoweverLongTheFileWasLeftAlone) {
    box.write("Library/quindle/settings.json", newsSettings());
    box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
    start();
    waitForSocket();
    const std::string path = (box / "private/etc/hosts").string();
    auto hosts = [&] { return box.read("private/etc/hosts"); };
    const std::string line = "\n0.0.0.0 news.example.com\n";
    const std::string written = hosts();
    ASSERT_NE(written.find(line), std::string::npos) << written;

    // The block settles and is read again, then left alone past a second.
    std::this_thread::sleep_for(2200ms);
    EXPECT_TRUE(ask({"version"}).ok);
    std::this_thread::sleep_for(1200ms);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    {
        std::fstream file(path, std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(written.find(line) + 1));
        file << "#";  // "#.0.0.0 news.example.com": the name is no longer blocked
    }
    const timespec dates[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), dates, 0), 0);
    ASSERT_EQ(hosts().find(line), std::string::npos);

    EXPECT_TRUE(ask({"version"}).ok);
    EXPECT_EQ(hosts(), written);
}

/// The soft limit on open files of a running process, from /proc.
std::optional<unsigned long> openFilesLimit(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) != 0) continue;
        std::istringstream fields(line.substr(std::string("Max open files").size()));
        unsigned long soft = 0;
        if (fields >> soft) return soft;
    }
    return std::nullopt;
}

// Another local account holds far more connections than it may and floods the log with
// connections it closes at once; the protected user and root are answered all the same, and the
// log keeps its other lines.
TEST_F(DaemonRun, NoOtherAccountCanStarveTheProtectedUserOrFloodTheLog) {
    if (::getuid() != 0) GTEST_SKIP() << "another account's connections need root to make";
    constexpr uint32_t otherUser = 65533;
    box.write("Library/quindle/settings.json", settings());
    startingDescriptors = 256;
    start();
    waitForSocket();
    rlimit own{};
    ::getrlimit(RLIMIT_NOFILE, &own);
    auto raised = openFilesLimit(pid);
    ASSERT_TRUE(raised);
    EXPECT_GE(*raised, std::min<unsigned long>(4096, own.rlim_max)) << "the descriptor limit was not raised";

    // 300 connections held open, more than the 256 descriptors the daemon started with.
    int ready[2], release[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(release, O_CLOEXEC), 0);
    pid_t holder = ::fork();
    if (holder == 0) {
        if (::setgid(65534) != 0 || ::setuid(otherUser) != 0) ::_exit(90);
        std::vector<int> fds;
        for (int i = 0; i < 300; ++i) {
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (SocketProtocol::connectTo(fd, socketPath) == 0) fds.push_back(fd);
        }
        auto kept = [&] {
            size_t open = 0;
            for (int fd : fds) {
                char byte;
                if (::recv(fd, &byte, 1, MSG_DONTWAIT | MSG_PEEK) != 0) ++open;
            }
            return open;
        };
        // The daemon closes what is over the cap as it comes to each, however busy the machine.
        within([&] { return kept() <= UnixSocketServer::userConnectionLimit; });
        unsigned char report = static_cast<unsigned char>(kept());
        (void)::write(ready[1], &report, 1);
        (void)::read(release[0], &report, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    unsigned char kept = 0;
    ASSERT_EQ(::read(ready[0], &kept, 1), 1);
    EXPECT_EQ(kept, UnixSocketServer::userConnectionLimit) << "the ones over the cap are closed at once";

    // The other account's connections are held until it is told to let go: answers now are
    // answers despite them.
    Reply status = askAsMe({"status"});
    EXPECT_TRUE(status.ok) << status.text;
    EXPECT_TRUE(ask({"status"}).ok);
    (void)::write(release[1], "x", 1);
    ::close(release[1]);
    ::waitpid(holder, nullptr, 0);
    ::close(ready[0]);

    // 2000 connections closed at once: the daemon's refusal finds each peer gone.
    EXPECT_EQ(asUser(otherUser,
                     [&] {
                         for (int i = 0; i < 2000; ++i) {
                             int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                             SocketProtocol::connectTo(fd, socketPath);
                             ::close(fd);
                         }
                         return 0;
                     }),
              0);
    auto hungUp = [&] {
        size_t lines = 0;
        for (size_t at = log().find("the other end hung up"); at != std::string::npos;
             at = log().find("the other end hung up", at + 1))
            ++lines;
        return lines;
    };
    within([&] { return hungUp() != 0; });
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(hungUp(), 1u) << log();
    EXPECT_NE(log().find("  quindled started"), std::string::npos) << "an earlier line was pushed out";
    EXPECT_TRUE(askAsMe({"status"}).ok);
}

/// Whether the main thread of a process holds SIGTERM back (its SigBlk line in /proc).
bool holdsTermBack(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) != 0) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (SIGTERM - 1)) & 1;
    }
    return false;
}

// A stop at any moment of start-up is an orderly stop: from the daemon's first instant the stop
// signals wait for the stop that saves the state (with the network services' saved DNS servers)
// and puts the resolvers back; none ends it half started.
TEST_F(DaemonRun, AStopAtAnyStepOfStartUpIsAnOrderlyStopThatKeepsTheSavedDNSServers) {
    box.write("Library/quindle/settings.json", settings());
    start();
    waitForSocket();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(exitWithin(patience), 0);
    Json state = Json::parse(box.read("Library/quindle/state/state.json"));
    state["dnsSaved"] = {{"Wi-Fi", {"192.0.2.1", "192.0.2.2"}}};
    box.write("Library/quindle/state/state.json", state.dump());

    for (auto delay : {0us, 100us, 500us, 1000us, 3000us, 10000us, 30000us, 100000us}) {
        SCOPED_TRACE(delay.count());
        start();
        // Once the daemon holds the signal back (or is ready for it), a stop can no longer end it
        // half started.
        while (!holdsTermBack(pid) && !std::filesystem::exists(socketPath)) {
            ASSERT_FALSE(exitWithin(1ms)) << box.read("stderr");
        }
        std::this_thread::sleep_for(delay);
        ASSERT_EQ(::kill(pid, SIGTERM), 0);
        EXPECT_EQ(exitWithin(patience), 0) << box.read("stderr");
        EXPECT_FALSE(std::filesystem::exists(socketPath));
        EXPECT_EQ(Json::parse(box.read("Library/quindle/state/state.json"))["dnsSaved"], state["dnsSaved"]);
    }
}

// Which stop signals end the daemon: SIGTERM always; ^C, ^\ and a hang-up from a terminal only
// when it was started on that terminal, and whoever sent one with kill (root) always.
TEST(StopSignals, ATerminalsOwnSignalsEndTheDaemonOnlyFromTheTerminalItWasStartedOn) {
    const struct {
        int signal;
        int code;
        bool startedOnATerminal;
        bool ends;
    } cases[] = {
        {SIGTERM, SI_USER, false, true},    {SIGTERM, SI_KERNEL, false, true},
        {SIGINT, SI_KERNEL, false, false},  {SIGQUIT, SI_KERNEL, false, false}, {SIGHUP, SI_KERNEL, false, false},
        {SIGINT, SI_KERNEL, true, true},    {SIGQUIT, SI_KERNEL, true, true},   {SIGHUP, SI_KERNEL, true, true},
        {SIGINT, SI_USER, false, true},     {SIGQUIT, SI_QUEUE, false, true},   {SIGHUP, SI_TKILL, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signal)) + " code " + std::to_string(c.code) +
                     (c.startedOnATerminal ? " on its terminal" : " with no terminal"));
        siginfo_t info{};
        info.si_signo = c.signal;
        info.si_code = c.code;
        EXPECT_EQ(endsTheDaemon(info, c.startedOnATerminal), c.ends);
    }
}

// A full disk: nothing is confirmed that cannot be kept. A change or an opening with no room
// is answered not ok and undone, so that a kill -9 and a restart find what the answers said;
// once space returns the same change is saved.
TEST_F(DaemonRun, OnAFullDiskAChangeOrOpeningIsRefusedUndoneAndSavedOnceSpaceReturns) {
    box.write("Library/quindle/settings.json", newsSettings());
    start();
    waitForSocket();
    auto perDay = [](const std::string& bytes) { return Settings::parse(bytes).sets.at(0).perDay; };
    const std::string before = box.read("Library/quindle/settings.json");

    box.write("sim/disk-full", "");
    struct Case {
        std::vector<std::string> words;
    };
    for (const Case& c : std::vector<Case>{{{"change", "set", "news", "per-day", "1"}}, {{"open", "news"}}}) {
        SCOPED_TRACE(c.words.front());
        Reply refused = askAsMe(c.words);
        EXPECT_FALSE(refused.ok);
        EXPECT_EQ(refused.text, "Quindle couldn't save this: the disk is full.");
    }
    EXPECT_EQ(box.read("Library/quindle/settings.json"), before);
    EXPECT_NE(log().find("  a request was undone: the disk is full, so it could not be saved\n"), std::string::npos)
        << log();
    // Undone in memory too: the rules and the state are those on disk.
    EXPECT_NE(ask({"rules"}).text.find("per day 3"), std::string::npos);
    EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));

    // A kill -9 and a restart find exactly what the answers said.
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
    std::filesystem::remove(box / "sim/disk-full");
    start();
    waitForSocket();
    EXPECT_NE(ask({"rules"}).text.find("per day 3"), std::string::npos);

    // With room again the change is saved and answered so.
    Reply saved = askAsMe({"change", "set", "news", "per-day", "1"});
    EXPECT_TRUE(saved.ok) << saved.text;
    EXPECT_EQ(saved, (Reply{true, "Saved: set news: 1 per day"}));
    EXPECT_EQ(perDay(box.read("Library/quindle/settings.json")), 1);
}

// A volume filled by the protected user up to the daemon's reserve: each write goes into a piece
// of the reserve, and a kill -9 keeps it.
TEST_F(DaemonRun, TheReserveGivesAFullDiskRoomForTheDaemonsOwnFiles) {
    box.write("Library/quindle/settings.json", newsSettings());
    start();
    waitForSocket();
    const auto reserve = box / DiskReserve::piece(DiskReserve::path + 1, 0);
    ASSERT_TRUE(std::filesystem::exists(reserve)) << log();
    struct stat st {};
    ASSERT_EQ(::lstat(reserve.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    const int held = pieces(DiskReserve::path);
    const int enforcing = pieces(DiskReserve::enforcingPath);

    box.write("sim/disk-full", "reserve");
    Reply saved = askAsMe({"change", "set", "news", "per-day", "1"});
    EXPECT_TRUE(saved.ok) << saved.text;
    Reply opened = askAsMe({"open", "news"});
    EXPECT_TRUE(opened.ok) << opened.text;
    EXPECT_LT(pieces(DiskReserve::path), held);
    EXPECT_EQ(pieces(DiskReserve::enforcingPath), enforcing)
        << "an ordinary request has none of the room kept for enforcing";
    EXPECT_NE(log().find("  the disk is full: the space kept for Quindle's own files is used for them\n"),
              std::string::npos)
        << log();

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
    std::filesystem::remove(box / "sim/disk-full");
    start();
    waitForSocket();
    EXPECT_NE(ask({"rules"}).text.find("per day 1"), std::string::npos);
    EXPECT_EQ(Json::parse(ask({"snapshot"}).text).value("openSet", ""), "news");
    // Space is back: the reserve is made again.
    within([&] { return pieces(DiskReserve::path) >= held; });
    EXPECT_EQ(pieces(DiskReserve::path), held) << log();
}

// An administrator window asked for on a full volume is refused before any account is made,
// with a sentence that says why; no temporary administrator is left. The room to put back what
// the window could change cannot be set aside there, which refuses it first.
TEST_F(DaemonRun, OnAFullDiskNoAdministratorWindowOpensAndNoAccountIsMade) {
    startWithAdminAtAnyTime();
    box.write("sim/disk-full", "");
    Reply asked = askAsMe({"admin", "update the printer driver"});
    EXPECT_FALSE(asked.ok);
    EXPECT_EQ(asked.text, "Quindle couldn't save this: the disk is full.");
    EXPECT_EQ(box.read("sim/users").find("quindle-admin"), std::string::npos) << box.read("sim/users");
    EXPECT_EQ(box.read("sim/admins").find("quindle-admin"), std::string::npos) << box.read("sim/admins");
    EXPECT_NE(log().find("admin could not start: the disk is too full to put back what a window changes"), std::string::npos)
        << log();
    EXPECT_NE(box.read("sim/notifications").find("Admin didn't turn on. " + std::string(Engine::tooFullToOpen)),
              std::string::npos);
    EXPECT_FALSE(Json::parse(box.read("Library/quindle/state/state.json")).value("adminOpen", false));
    EXPECT_NE(Json::parse(ask({"snapshot"}).text)["admin"].value("state", ""), "on");
}

// A daemon with an administrator window open, in which its user made another administrator.
class DaemonWindow : public DaemonRun {
protected:
    /// Opens a window and makes another administrator in it. The daemon's own step may find the
    /// administrator at once, before any request of the test's: `first` puts in place, before it
    /// is made, whatever the window's end is to meet (a full volume, an account the directory
    /// keeps), so that the step meets it too.
    void openAndMakeAnAdministrator(const std::function<void()>& first = {}) {
        startWithAdminAtAnyTime();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok);
        ASSERT_NE(box.read("sim/admins").find("quindle-admin"), std::string::npos) << log();
        if (first) first();
        box.write("sim/users", box.read("sim/users") + "evil\n");
        box.write("sim/admins", box.read("sim/admins") + "evil\n");
    }
    /// The reply to `admin done` in a window whose checks find what was done in it: the daemon's
    /// own step may find it first and end the window in the same lock, and then the request finds
    /// admin off already. Either way it is ok and says admin is off; what the lock holds is on disk.
    static void expectOff(const Reply& done) {
        EXPECT_TRUE(done.ok) << done.text;
        EXPECT_TRUE(done.text.rfind("Admin is off and locked until ", 0) == 0 || done.text == "Admin is off.")
            << done.text;
    }
    /// Neither the temporary administrator nor the one made with it is on the simulated Mac.
    void expectBothGone() {
        for (const char* list : {"sim/users", "sim/admins"}) {
            EXPECT_EQ(box.read(list).find("quindle-admin"), std::string::npos) << box.read(list);
            EXPECT_EQ(box.read(list).find("evil"), std::string::npos) << box.read(list);
        }
    }
};

// The end of an administrator window on a volume filled up to the reserve: the account tools
// take the reserve's room, the temporary administrator goes, and what was made with its rights
// is undone and locks admin, also after a kill -9.
TEST_F(DaemonWindow, OnAVolumeFullUpToTheReserveItsEndRemovesItsAdministratorAndLocks) {
    openAndMakeAnAdministrator([&] {
        ASSERT_EQ(pieces(DiskReserve::path), static_cast<int>(DiskReserve::commonPieces({}).size())) << log();
        box.write("sim/disk-full", "reserve");
    });
    expectOff(askAsMe({"admin", "done"}));
    expectBothGone();
    EXPECT_NE(log().find("  the disk is full: the space kept for Quindle's own files is used for them\n"), std::string::npos)
        << log();

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
    std::filesystem::remove(box / "sim/disk-full");
    const Json kept = Json::parse(box.read("Library/quindle/state/state.json"));
    EXPECT_FALSE(kept.value("adminOpen", true));
    EXPECT_NE(kept["lockReasons"].dump().find("the account evil was created (deleted)"), std::string::npos) << kept;
    start();
    waitForSocket();
    EXPECT_EQ(Json::parse(ask({"snapshot"}).text)["admin"].value("state", ""), "locked");
}

// A volume with no room at all: the window's administrator cannot go, so the window stays on
// record and its checks go on; once space returns it goes, and the window ends in a lockout.
TEST_F(DaemonWindow, WhoseAdministratorCannotGoOnAFullVolumeEndsOnceItGoes) {
    openAndMakeAnAdministrator([&] { box.write("sim/disk-full", ""); });
    EXPECT_FALSE(askAsMe({"admin", "done"}).ok);
    ask({"status"});
    EXPECT_NE(box.read("sim/admins").find("quindle-admin"), std::string::npos);
    EXPECT_TRUE(Json::parse(box.read("Library/quindle/state/state.json")).value("adminOpen", false));
    EXPECT_NE(log().find("admin is over, but quindle-admin could not be removed and the admin group could not be put "
                         "back as it was; its checks go on until they are"),
              std::string::npos)
        << log();

    std::filesystem::remove(box / "sim/disk-full");
    ask({"status"});
    expectBothGone();
    const Json kept = Json::parse(box.read("Library/quindle/state/state.json"));
    EXPECT_FALSE(kept.value("adminOpen", true));
    EXPECT_FALSE(kept.contains("adminEnding"));
    EXPECT_TRUE(kept.contains("lockedUntil")) << kept;
    EXPECT_EQ(kept["lockReasons"], Json::array({"evil was made an administrator (removed)", "the account evil was created (deleted)"}))
        << kept;
}

// A set that closes on a volume filled up to the reserve: the hosts file takes the reserve's room
// at once, so the set's names are blocked again before the reply. The reserve is sized for it,
// however many entries it holds.
TEST_F(DaemonRun, OnAVolumeFullUpToTheReserveAClosedSetIsBackInTheHostsFile) {
    box.write("Library/quindle/settings.json", newsSettings());
    std::string own = "127.0.0.1\tlocalhost\n";
    for (int i = 0; own.size() < 800'000; ++i) own += "10.0.0.1\tmachine" + std::to_string(i) + ".lan\n";
    box.write("private/etc/hosts", own);
    start();
    waitForSocket();
    const auto reserve = box / DiskReserve::piece(DiskReserve::path + 1, 0);
    ASSERT_TRUE(std::filesystem::exists(reserve)) << log();
    for (const char* base : {DiskReserve::path, DiskReserve::enforcingPath})
        EXPECT_GE(std::filesystem::file_size(box / DiskReserve::piece(base + 1, 0)), own.size() + 200) << base;
    const int held = pieces(DiskReserve::path);
    ASSERT_TRUE(askAsMe({"open", "news"}).ok);
    auto hosts = [&] { return box.read("private/etc/hosts"); };
    ASSERT_EQ(hosts().find("news.example.com"), std::string::npos);

    box.write("sim/disk-full", "reserve");
    Reply closed = askAsMe({"close"});
    EXPECT_TRUE(closed.ok) << closed.text;
    EXPECT_NE(hosts().find("0.0.0.0 news.example.com"), std::string::npos);
    EXPECT_EQ(hosts().rfind(own, 0), 0u) << "the user's own entries stay";
    EXPECT_LT(pieces(DiskReserve::path), held);
}

// A volume whose common reserve an ordinary request has spent, and that the user fills again at
// once ("refilled"): what the daemon enforces has room kept for it alone.
class FullVolume : public DaemonWindow {
protected:
    const Date real = SystemClock().now();
    /// Moves the simulated Mac's time to `seconds` after today's noon, as time really passing.
    void timeAt(double seconds) {
        const double shift = Calendar().startOfDay(real) + 12 * 3600.0 + seconds - real;
        rewrite("sim/time-shift", std::to_string(static_cast<long long>(shift)));
        rewrite("sim/uptime-shift", std::to_string(static_cast<long long>(seconds)));
    }
    /// Writes a small file of the simulation over its own first bytes: a volume kept full has no
    /// room for a new copy, but the block the file holds is there for up to a few KiB of text.
    void rewrite(std::string_view name, const std::string& text) {
        std::filesystem::create_directories((box / name).parent_path());
        const int fd = ::open((box / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(text.size())), 0);
        ::close(fd);
    }
    /// Starts the daemon with the set "news" and admin at any time, on a Mac of root, the user
    /// and the Zorivode, and spends the common reserve with an ordinary opening of "news".
    void startAndSpendTheReserve() {
        startWithNews();
        ASSERT_EQ(pieces(DiskReserve::path), static_cast<int>(DiskReserve::commonPieces({}).size())) << log();
        ASSERT_EQ(pieces(DiskReserve::enforcingPath), static_cast<int>(DiskReserve::enforcingPieces({}).size())) << log();
    }
    /// Starts the daemon with the set "news" and admin at any time, on a Mac of root, the user and
    /// the Zorivode.
    void startWithNews() {
        box.write("Library/quindle/settings.json",
                  settings(R"(, "admin" : { "pause" : 0, "reasonMin" : 0, "hours" : [ { "start" : 0, "end" : 1440 } ] },
        "sets" : [ { "name" : "news", "sites" : [ "news.example.com" ], "days" : [ 1, 2, 3, 4, 5, 6, 7 ],
        "hours" : [ { "start" : 0, "end" : 1440 } ], "access" : 120, "perDay" : 3, "cooldown" : 0, "pause" : 0 } ])"));
        box.write("sim/users", "root\ntester\nguardian");
        box.write("sim/admins", "root\nguardian");
        box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
        timeAt(0);
        start();
        waitForSocket();
    }
    /// An ordinary opening of "news" on the full volume uses the common reserve, and the rest of it
    /// is gone too: what the daemon enforces has only the enforcing reserve left.
    void spendTheCommonReserve() {
        const int before = pieces(DiskReserve::path);
        Reply opened = askAsMe({"open", "news"});
        ASSERT_TRUE(opened.ok) << opened.text << log() << box.read("stderr");
        ASSERT_LT(pieces(DiskReserve::path), before);
        dropPieces(DiskReserve::path);
    }
    void spend() {
        box.write("sim/disk-full", "reserve");
        spendTheCommonReserve();
        box.write("sim/disk-full", "refilled");
    }
    Json onDisk() { return Json::parse(box.read("Library/quindle/state/state.json")); }
    /// The ways a set closes: its user closes it, or its time runs out, found by a request that
    /// only reads or in the turn of one that is undone for want of room. `late` is what that one
    /// asks to block: nothing of it may reach the hosts file.
    struct Closing {
        const char* what;
        double at;
        std::vector<std::string> words;
    };
    static constexpr const char* late = "late.example.com";
    static std::vector<Closing> closings() {
        return {{"closed by its user", 10, {"close"}},
                {"its time ran out", 200, {"status"}},
                {"its time ran out in an undone request's turn", 200, {"change", "always", "add", late}}};
    }
    /// Ends the daemon of a case before, if one runs.
    void stopDaemon() {
        if (pid <= 0) return;
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
    std::string adminState() { return Json::parse(ask({"snapshot"}).text)["admin"].value("state", ""); }
    void restart() {
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
        start();
        waitForSocket();
    }
};

// A window ends with a violation on the full volume, by `admin done` (its user deleted the
// Zorivode's account, which only the end looks for) or by its time running out (its user made an
// administrator): the request is answered not ok, but the lock holds at once, after a kill -9
// while the volume is still full, and after space returns.
TEST_F(FullVolume, AWindowEndedWithAViolationStaysLocked) {
    struct Way {
        const char* what;
        bool done;  ///< ended by `admin done`, the Zorivode's account deleted; else by time, evil made
        double at;
        std::vector<std::string> words;
        std::string reason;
    };
    const std::vector<Way> ways = {
        {"admin done", true, 60, {"admin", "done"},
         "the guardian account was deleted, so tester is left an administrator (this Mac must keep one)"},
        {"the window's time running out", false, 1900, {"status"}, "evil was made an administrator (removed)"},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            pid = -1;
        }
        for (const char* file : {"Library/quindle/state/state.json", "sim/disk-full", "sim/room", "Library/quindle/quindle.log"})
            std::filesystem::remove(box / file);
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        ASSERT_NE(box.read("sim/admins").find("quindle-admin"), std::string::npos) << log();
        spend();
        if (way.done) {
            box.write("sim/users", "root\ntester\nquindle-admin\n");
            box.write("sim/admins", "root\nquindle-admin\n");
        } else {
            box.write("sim/users", box.read("sim/users") + "evil\n");
            box.write("sim/admins", box.read("sim/admins") + "evil\n");
        }
        timeAt(way.at);

        Reply reply = askAsMe(way.words);
        if (way.done) {
            // The window's end, the request's own change, was kept: the reply says so.
            EXPECT_TRUE(reply.ok) << reply.text;
            EXPECT_EQ(reply.text.rfind("Admin is off and locked until ", 0), 0u) << reply.text;
        }
        // Right after the reply: locked in force and on disk, the window's administrator gone.
        EXPECT_EQ(adminState(), "locked") << log();
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        EXPECT_NE(onDisk()["lockReasons"].dump().find(way.reason), std::string::npos) << onDisk();
        EXPECT_EQ(box.read("sim/users").find("quindle-admin"), std::string::npos) << box.read("sim/users");
        EXPECT_EQ(box.read("sim/admins").find("quindle-admin"), std::string::npos) << box.read("sim/admins");
        EXPECT_NE(log().find("  the disk is full: room kept for what Quindle enforces is used for it\n"),
                  std::string::npos)
            << log();
        EXPECT_EQ(log().find("undone: VIOLATION"), std::string::npos) << log();

        // A kill -9 (a reboot the user can cause) while the volume is still full.
        restart();
        EXPECT_EQ(adminState(), "locked") << log();
        EXPECT_FALSE(Json::parse(ask({"snapshot"}).text)["admin"].value("state", "") == "on");

        // Space returns: still locked, and the window stays closed. The account made in it, whose
        // removal has no room kept for enforcing, goes now.
        std::filesystem::remove(box / "sim/disk-full");
        ask({"status"});
        EXPECT_EQ(adminState(), "locked") << log();
        EXPECT_FALSE(onDisk().value("adminOpen", true));
        EXPECT_TRUE(onDisk().contains("lockedUntil"));
        EXPECT_EQ(box.read("sim/users").find("evil"), std::string::npos) << box.read("sim/users");
    }
}

// A volume with no room at all, not even in the reserves: the lockout of a window ended by its
// time is kept in the note written in place, and a kill -9 while the volume is still full finds
// it; once space returns state.json takes it and the note is blank again.
TEST_F(FullVolume, ALockWithNoRoomAtAllIsKeptInItsNoteOverARestart) {
    startAndSpendTheReserve();
    ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
    const auto note = box / "Library/quindle/state/enforced-note";
    ASSERT_EQ(std::filesystem::file_size(note), 4096u);
    box.write("sim/disk-full", "");
    box.write("sim/users", box.read("sim/users") + "evil\n");
    box.write("sim/admins", box.read("sim/admins") + "evil\n");
    timeAt(1900);
    ask({"status"});
    EXPECT_EQ(adminState(), "locked") << log();
    EXPECT_TRUE(onDisk().value("adminOpen", false)) << "state.json found no room";
    EXPECT_NE(box.read("Library/quindle/state/enforced-note").find("lockedUntil"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(note), 4096u);

    restart();
    EXPECT_EQ(adminState(), "locked") << log();
    EXPECT_NE(log().find("  what Quindle enforced before it stopped is taken from its note\n"), std::string::npos)
        << log();

    std::filesystem::remove(box / "sim/disk-full");
    ask({"status"});
    expectBothGone();
    EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
    EXPECT_TRUE(onDisk().contains("lockedUntil")) << onDisk();
    EXPECT_EQ(adminState(), "locked");
    EXPECT_EQ(box.read("Library/quindle/state/enforced-note").find_first_not_of(" \n"), std::string::npos);
}

// A set that closes on the full volume, asked to or because its time ran out: its names are in
// the hosts file at once, and it stays closed.
TEST_F(FullVolume, ASetClosingFindsItsNamesInTheHostsFileAtOnce) {
    for (const Closing& way : closings()) {
        SCOPED_TRACE(way.what);
        stopDaemon();
        for (const char* file : {"Library/quindle/state/state.json", "sim/disk-full", "sim/room"})
            std::filesystem::remove(box / file);
        startAndSpendTheReserve();
        spend();
        auto hosts = [&] { return box.read("private/etc/hosts"); };
        ASSERT_EQ(hosts().find("news.example.com"), std::string::npos) << hosts();

        timeAt(way.at);
        askAsMe(way.words);
        EXPECT_NE(hosts().find("0.0.0.0 news.example.com"), std::string::npos) << log();
        EXPECT_EQ(hosts().find(late), std::string::npos) << hosts();
        EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));
        EXPECT_FALSE(onDisk().contains("openSet")) << onDisk();
        // An ordinary request still finds no room.
        Reply again = askAsMe({"open", "news"});
        EXPECT_FALSE(again.ok) << again.text;
        EXPECT_NE(hosts().find("0.0.0.0 news.example.com"), std::string::npos);
    }
}

// A closing asked for on the full volume whose state finds room kept for enforcing but whose
// hosts block finds none (the pieces left are of a size from before the hosts file grew): the
// reply does not call the set closed and stop there, but says the hosts file waits for room.
TEST_F(FullVolume, AClosingKeptWithoutRoomForTheHostsFileSaysSo) {
    startAndSpendTheReserve();
    spend();
    const std::string grown = "127.0.0.1\tlocalhost\n# " + std::string(100u << 10, 'x') + "\n";
    rewrite("private/etc/hosts", grown);
    for (int i = 0; i < DiskReserve::mostPieces; ++i)
        std::filesystem::remove(box / DiskReserve::piece(DiskReserve::enforcingPath + 1, i));
    // Small ones: the closing's, the window end's, and one for the state.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(DiskReserve::make((box / DiskReserve::piece(DiskReserve::enforcingPath + 1, i)).string(), 16u << 10));
    const Reply closed = askAsMe({"close"});
    EXPECT_EQ(box.read("private/etc/hosts").find("news.example.com"), std::string::npos) << "no piece fits the block";
    EXPECT_FALSE(onDisk().contains("openSet")) << onDisk();
    EXPECT_TRUE(closed.ok) << closed.text;
    // The closing's own sentence, with its one full stop and no cooldown (the set has none), then
    // why the file waits.
    EXPECT_EQ(closed.text,
              "news is closed. The hosts file can't take it yet (the disk is full); Quindle writes it as soon as there "
              "is room.");
}

// With none of the room kept for enforcing left, an opening or a window, which nothing could end
// on the full volume, is refused and nothing of it is kept; the log says once that the room
// cannot be set aside, and the doctor's question says so. Once space returns the room is set
// aside again, said once, and the set opens.
TEST_F(FullVolume, AnOpeningOrAWindowWhoseEndHasNoRoomIsRefused) {
    startAndSpendTheReserve();
    box.write("sim/disk-full", "refilled");
    for (const char* base : {DiskReserve::path, DiskReserve::enforcingPath})
        for (int i = 0; i < DiskReserve::mostPieces; ++i) std::filesystem::remove(box / DiskReserve::piece(base + 1, i));
    const Reply refused{false, std::string(Engine::tooFullToOpen)};
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"open", "news"}, {"admin", "update the printer driver"}}) {
        SCOPED_TRACE(words.front());
        EXPECT_EQ(askAsMe(words), refused);
        const Json snapshot = Json::parse(ask({"snapshot"}).text);
        EXPECT_FALSE(snapshot.contains("openSet"));
        EXPECT_NE(snapshot["admin"].value("state", ""), "on");
        const Json state = onDisk();
        for (const char* kept : {"openSet", "pendingSet", "adminPendingAt"}) EXPECT_FALSE(state.contains(kept)) << kept;
        EXPECT_FALSE(state.value("adminOpen", false));
        EXPECT_EQ(box.read("sim/users").find("quindle-admin"), std::string::npos);
    }
    EXPECT_EQ(ask({"enforcing-room"}), (Reply{true, "not set aside"}));
    const std::string unset = "  no room can be set aside for what Quindle enforces: the disk is too full or too small; "
                              "sets and admin do not open until there is room\n";
    auto times = [&](const std::string& line) {
        const std::string text = log();
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(times(unset), 1) << log();

    std::filesystem::remove(box / "sim/disk-full");
    Reply opened = askAsMe({"open", "news"});
    EXPECT_TRUE(opened.ok) << opened.text << log();
    EXPECT_EQ(ask({"enforcing-room"}), (Reply{true, "set aside"}));
    ask({"status"});
    EXPECT_EQ(times(unset), 1) << log();
    EXPECT_EQ(times("  room is set aside again for what Quindle enforces\n"), 1) << log();
}

// A tightening kept on the full volume whose hosts write then finds no common room left: the
// reply says the hosts file waits for room rather than a plain "Saved", none of the room kept for
// enforcing goes to it, and the site reaches the file once space returns.
TEST_F(FullVolume, ATighteningKeptWithoutRoomForTheHostsFileSaysSo) {
    startAndSpendTheReserve();
    box.write("sim/disk-full", "refilled");
    auto hosts = [&] { return box.read("private/etc/hosts"); };
    const int enforcing = pieces(DiskReserve::enforcingPath);
    // Common pieces for the request's own files, one at a time, until one is kept without its
    // hosts write: each try takes what it finds, and a refused one is undone.
    bool said = false;
    for (int left = 1; left <= 4 && !said; ++left) {
        dropPieces(DiskReserve::path);
        for (int i = 0; i < left; ++i)
            ASSERT_TRUE(DiskReserve::make((box / DiskReserve::piece(DiskReserve::path + 1, i)).string(), 1 << 20));
        const std::string site = "kept" + std::to_string(left) + ".example";
        const Reply reply = askAsMe({"change", "always", "add", site});
        SCOPED_TRACE(reply.text);
        if (!reply.ok) {
            EXPECT_EQ(hosts().find(site), std::string::npos) << "an undone request reached the hosts file";
            continue;
        }
        if (hosts().find(site) != std::string::npos) break;  // room enough for all of it: nothing to say
        // Two sentences: the change's own, given its full stop, then why the file waits.
        EXPECT_EQ(reply.text, "Saved: always block " + site +
                                  ". The hosts file can't take it yet (the disk is full); Quindle writes it as soon as "
                                  "there is room.");
        said = true;
        std::filesystem::remove(box / "sim/disk-full");
        ask({"status"});
        EXPECT_NE(hosts().find("0.0.0.0 " + site), std::string::npos) << log();
    }
    EXPECT_TRUE(said) << "no try was kept without its hosts write";
    EXPECT_GE(pieces(DiskReserve::enforcingPath), enforcing);
}

// On the full volume, with the hosts file grown past every piece of room left (so that its write
// fails in every turn, tried again for an earlier change's names, and at every tick), each request
// given room for its own files: only one whose own change the hosts file takes is told the file
// waits. A loosening, which waits, and a new empty set, which closes nothing, are answered as with
// room.
TEST_F(FullVolume, OnlyAChangeTheHostsFileTakesIsSaidToWaitForIt) {
    startAndSpendTheReserve();
    box.write("sim/disk-full", "refilled");
    auto hosts = [&] { return box.read("private/etc/hosts"); };
    rewrite("private/etc/hosts", "# " + std::string(100u << 10, 'x') + "\n" + hosts());
    const std::string behind =
        "The hosts file can't take it yet (the disk is full); Quindle writes it as soon as there is room.";
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string prefix;  ///< the reply's own text; the tightening's is all of it with the sentence
        bool said;
    };
    const Case cases[] = {
        {"a tightening", {"change", "always", "add", "kept.example"}, "Saved: always block kept.example. " + behind, true},
        {"a loosening, pending", {"change", "always", "remove", "kept.example"}, "Pending: stop always blocking kept.example.",
         false},
        {"an empty new set", {"change", "set", "add", "work"}, "Saved: add set work\nFor the next 15 min", false},
        {"a tightening again", {"change", "always", "add", "more.example"}, "Saved: always block more.example. " + behind,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Room for the request's own files (settings.json, its last good copy, state.json).
        dropPieces(DiskReserve::path);
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(DiskReserve::make((box / DiskReserve::piece(DiskReserve::path + 1, i)).string(), 16u << 10));
        const Reply reply = askAsMe(c.words);
        ASSERT_TRUE(reply.ok) << reply.text << log();
        // The earlier change's hosts write was tried again in the turn and found no room.
        ASSERT_EQ(hosts().find("kept.example"), std::string::npos) << hosts();
        if (c.said) {
            EXPECT_EQ(reply.text, c.prefix);
        } else {
            EXPECT_EQ(reply.text.rfind(c.prefix, 0), 0u) << reply.text;
            EXPECT_EQ(reply.text.find(behind), std::string::npos) << reply.text;
        }
    }
    // Once space returns, every name kept reaches the file.
    std::filesystem::remove(box / "sim/disk-full");
    ask({"status"});
    EXPECT_NE(hosts().find("0.0.0.0 kept.example\n"), std::string::npos) << log();
    EXPECT_NE(hosts().find("0.0.0.0 more.example\n"), std::string::npos) << log();
}

// On the full volume, a hosts file grown past the headroom the room for its closing was made
// with, while that room still holds it: the room is still set aside and a set still opens. Once
// the file outgrows it, it is not, and the set does not open.
TEST_F(FullVolume, TheRoomIsSetAsideWhileItHoldsTheClosingWhateverSizeItWouldBeMadeAtNow) {
    startAndSpendTheReserve();
    box.write("sim/disk-full", "refilled");
    const auto piece = box / DiskReserve::piece(DiskReserve::enforcingPath + 1, 0);
    const uint64_t held = std::filesystem::file_size(piece);
    const std::string hosts = box.read("private/etc/hosts");
    struct Case {
        const char* what;
        uint64_t own;  ///< bytes of the user's own lines put before the block
        bool aside;
    };
    const Case cases[] = {
        {"three quarters of the piece", held * 3 / 4, true},
        {"more than the piece", held + 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rewrite("private/etc/hosts", "# " + std::string(c.own, 'x') + "\n" + hosts);
        EXPECT_EQ(ask({"enforcing-room"}), (Reply{true, c.aside ? "set aside" : "not set aside"})) << log();
        const Reply opened = askAsMe({"open", "news"});
        EXPECT_EQ(opened.ok, c.aside) << opened.text;
        if (opened.ok) {
            ASSERT_TRUE(askAsMe({"close"}).ok);
        }
        EXPECT_EQ(std::filesystem::file_size(piece), held) << "nothing made on the full volume";
    }
}

// A request answered as not saved leaves every file as it was, also when what its turn wrote took
// the last room there was, so that nothing could be written again: the files are put back, not
// written anew. A kill -9 and a restart then find neither the change nor any file of it. The stop
// is one such request: its fresh state is kept first, and with no room left for its rules nothing
// of it is done.
TEST_F(FullVolume, AnUndoneRequestLeavesEveryFileAsItWasOverARestart) {
    struct Case {
        const char* what;
        std::vector<std::string> words;
        bool root;
        std::string mark;  ///< what the change would have put in settings.json
    };
    const std::vector<Case> cases = {
        {"a tightening", {"change", "always", "add", "s1.example.com"}, false, "s1.example.com"},
        {"a stop", {"leave", "now"}, true, "\"stopped\""},
    };
    const std::vector<std::string> files = {"Library/quindle/settings.json", "Library/quindle/state/settings.last-good.json",
                                            "Library/quindle/state/state.json", "private/etc/hosts"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stopDaemon();
        for (const char* file : {"Library/quindle/state/state.json", "Library/quindle/quindle.log", "sim/disk-full"})
            std::filesystem::remove(box / file);
        startAndSpendTheReserve();
        box.write("sim/disk-full", "refilled");
        dropPieces(DiskReserve::path);
        // The state in force moves on (its clock) where there is no room to write it.
        timeAt(60);
        ask({"status"});
        std::map<std::string, std::string> before;
        for (const auto& file : files) before[file] = box.read(file);
        ASSERT_EQ(before["Library/quindle/settings.json"].find(c.mark), std::string::npos);
        // Nor does the event log say it happened (a restart notes its start there).
        const std::string events = box.read("Library/quindle/events.jsonl");
        // The last room there is: one piece, which the first write of the request's turn takes.
        ASSERT_TRUE(DiskReserve::make((box / DiskReserve::piece(DiskReserve::path + 1, 0)).string(), 1 << 20));

        const Reply reply = c.root ? ask(c.words) : askAsMe(c.words);
        EXPECT_EQ(reply, (Reply{false, "Quindle couldn't save this: the disk is full."}));
        EXPECT_EQ(pieces(DiskReserve::path), 0) << "the request's turn wrote nothing: " << log();
        for (const auto& file : files) EXPECT_EQ(box.read(file), before[file]) << file;
        EXPECT_EQ(box.read("Library/quindle/events.jsonl"), events);
        EXPECT_EQ(ask({"rules"}).text.find("s1.example.com"), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(box / "sim/left")) << box.read("sim/left");
        EXPECT_EQ(box.read("sim/notifications").find("stopped protecting"), std::string::npos)
            << box.read("sim/notifications");

        restart();
        for (const auto& file : files) EXPECT_EQ(box.read(file), before[file]) << file;
        EXPECT_EQ(ask({"rules"}).text.find("s1.example.com"), std::string::npos);
        EXPECT_FALSE(Settings::parse(box.read("Library/quindle/settings.json")).stopped);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(box / "Library/quindle"))
            EXPECT_NE(entry.path().extension(), ".before") << entry.path();
    }
}

// A daemon killed in the middle of a request (or of a stop) leaves the second names of its files
// behind: old copies of the rules and the state, each holding its room on the volume for as long as
// no change comes to replace it, which on a volume the user keeps full may be never. A start
// removes every one before anything else, and never the files themselves.
TEST_F(DaemonRun, TheSecondNamesAKilledRunLeftAreRemovedAtTheNextStart) {
    box.write("Library/quindle/settings.json", newsSettings());
    start();
    waitForSocket();
    ASSERT_TRUE(askAsMe({"open", "news"}).ok);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_EQ(exitWithin(patience), 128 + SIGKILL);
    const std::vector<std::string> files = {"Library/quindle/settings.json",
                                            "Library/quindle/state/settings.last-good.json",
                                            "Library/quindle/state/state.json"};
    std::map<std::string, std::string> now;
    for (const auto& file : files) {
        now[file] = box.read(file);
        for (const std::string_view suffix : {UndoFiles::suffix, UndoFiles::innerSuffix})
            box.write(file + std::string(suffix), "the copy of " + file + " before a request that never ended\n");
    }

    start();
    waitForSocket();
    const Reply rules = ask({"rules"});  // a request that changes nothing: no second name of its own
    EXPECT_NE(rules.text.find("news"), std::string::npos) << rules.text;
    for (const auto& file : files) {
        // The state moves on with the start; the rules are as they were.
        if (file.find("state.json") == std::string::npos) {
            EXPECT_EQ(box.read(file), now[file]) << file;
        }
        for (const std::string_view suffix : {UndoFiles::suffix, UndoFiles::innerSuffix})
            EXPECT_FALSE(std::filesystem::exists(box / (file + std::string(suffix)))) << file << suffix;
    }
    EXPECT_EQ(State::parse(box.read("Library/quindle/state/state.json")).used["news"], 1);
}

// `leave now` on a volume with no room at all: nothing of the stop is done (no word that it
// stopped, nothing handed back) and the answer says it was not saved; a kill -9 finds the Mac
// still protected. With room for the stop's own files but none for the admin group, the stop is
// done and kept, and says the rights did not come back; the stopped Mac's upkeep then says so once
// and never that they came, until the group holds the user, which it says once.
TEST_F(FullVolume, ALeaveIsNotBegunWithoutRoomAndItsUpkeepSaysOnlyWhatTheGroupHolds) {
    startAndSpendTheReserve();
    box.write("sim/admins", "root\n");
    box.write("sim/disk-full", "");
    EXPECT_EQ(ask({"leave", "now"}), (Reply{false, "Quindle couldn't save this: the disk is full."}));
    EXPECT_FALSE(std::filesystem::exists(box / "sim/left")) << box.read("sim/left");
    EXPECT_EQ(box.read("sim/notifications").find("stopped protecting"), std::string::npos)
        << box.read("sim/notifications");
    EXPECT_NE(log().find("  stopping protection could not be saved (the disk is full); nothing of it was done\n"),
              std::string::npos)
        << log();
    restart();
    EXPECT_FALSE(Settings::parse(box.read("Library/quindle/settings.json")).stopped);
    EXPECT_NE(ask({"rules"}).text.find("news"), std::string::npos);

    // Room for the stop's state and rules, and no more: none in either reserve, where the
    // simulated Mac's account lists would find some.
    box.write("sim/disk-full", "refilled");
    for (const char* base : {DiskReserve::path, DiskReserve::enforcingPath})
        for (int i = 0; i < DiskReserve::mostPieces; ++i) std::filesystem::remove(box / DiskReserve::piece(base + 1, i));
    rewrite("sim/room", "8");
    ask({"status"});
    rewrite("sim/room", "2");
    const Reply left = ask({"leave", "now"});
    EXPECT_TRUE(left.ok) << left.text;
    EXPECT_EQ(left.text.rfind("Quindle has stopped protecting your Mac, but your administrator rights were not given back.", 0),
              0u)
        << left.text;
    EXPECT_TRUE(Settings::parse(box.read("Library/quindle/settings.json")).stopped);
    auto count = [&](const std::string& text) {
        const std::string all = log();
        size_t n = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
        return n;
    };
    const std::string failed = "  tester could not be made an administrator again: the admin group does not take it";
    const std::string madeAgain = "  tester made an administrator again";
    for (int pass = 1; pass <= 3; ++pass) {
        timeAt(60.0 * pass);
        ask({"status"});
    }
    EXPECT_EQ(count(failed), 1u) << log();
    EXPECT_EQ(count(madeAgain), 0u) << log();
    EXPECT_EQ(box.read("sim/notifications").find("made you one again"), std::string::npos)
        << box.read("sim/notifications");
    EXPECT_EQ(box.read("sim/admins").find("tester"), std::string::npos);

    std::filesystem::remove(box / "sim/disk-full");
    for (int pass = 4; pass <= 5; ++pass) {
        timeAt(60.0 * pass);
        ask({"status"});
    }
    EXPECT_NE(box.read("sim/admins").find("tester"), std::string::npos) << log();
    EXPECT_EQ(count(madeAgain), 1u) << log();
    EXPECT_EQ(count(failed), 1u) << log();
}

// A leave that falls due at the tick (no request made it due) on a volume with room for one write
// and no more: the stop's fresh state takes it and its signed-out rules find none, so the stop is
// not kept, and it leaves every file as it was, as an undone request does. A kill -9 before room
// returns finds the request still waiting and the Mac still protected.
TEST_F(FullVolume, ALeaveDueAtTheTickThatCannotBeKeptLeavesEveryFileAsItWas) {
    // A person is the Zorivode, who accepted: a leave waits, and stops once its time comes.
    box.write("Library/quindle/settings.json", settings(R"(, "guardian" : "guardian",
        "guardianService" : { "baseURL" : "http://127.0.0.1:9", "installID" : "install-1",
            "installKey" : "key-1", "status" : "accepted", "guardianEmail" : "zori@example.com" })"));
    box.write("sim/users", "root\ntester\nguardian");
    box.write("sim/admins", "root\nguardian");
    box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n");
    timeAt(0);
    start();
    waitForSocket();
    const Reply asked = askAsMe({"leave"});
    ASSERT_TRUE(asked.ok) << asked.text;
    const Json waiting = onDisk();
    ASSERT_TRUE(waiting.contains("leaveAt")) << waiting.dump();
    const double wait = waiting["leaveAt"].get<double>() - waiting["leaveRequestedAt"].get<double>();
    // Written just now, the state has nothing to write again at the ticks before the leave falls
    // due: the one write of room is the stop's.
    ask({"status"});
    box.write("sim/disk-full", "refilled");
    for (const char* base : {DiskReserve::path, DiskReserve::enforcingPath}) dropPieces(base);
    rewrite("sim/room", "1");
    const std::vector<std::string> files = {"Library/quindle/settings.json",
                                            "Library/quindle/state/settings.last-good.json",
                                            "Library/quindle/state/state.json", "private/etc/hosts"};
    std::map<std::string, std::string> before;
    for (const auto& file : files) before[file] = box.read(file);

    timeAt(wait + 60);
    const std::string unkept = "  stopping protection could not be saved (the disk is full); nothing of it was done\n";
    within([&] { return log().find(unkept) != std::string::npos; });
    ASSERT_NE(log().find(unkept), std::string::npos) << log();
    EXPECT_EQ(box.read("sim/room"), "0") << "the stop's state took the one write";
    for (const auto& file : files) EXPECT_EQ(box.read(file), before[file]) << file;
    EXPECT_FALSE(std::filesystem::exists(box / "sim/left")) << box.read("sim/left");

    restart();
    for (const auto& file : {"Library/quindle/settings.json", "Library/quindle/state/settings.last-good.json"})
        EXPECT_EQ(box.read(file), before[file]) << file;
    EXPECT_FALSE(Settings::parse(box.read("Library/quindle/settings.json")).stopped);
    const State found = State::parse(box.read("Library/quindle/state/state.json"));
    EXPECT_TRUE(found.leaveAt);
    EXPECT_TRUE(found.leaveRequestedAt);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(box / "Library/quindle"))
        EXPECT_EQ(entry.path().string().find(".before"), std::string::npos) << entry.path();
}

// A window ended by `admin done` on a volume with no room at all, not even in the reserves: its
// end is kept in the note, and a kill -9 while still full finds the window over, though by its
// time it would still be open.
TEST_F(FullVolume, AWindowEndedWithNoRoomAtAllStaysEndedOverARestart) {
    startAndSpendTheReserve();
    ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
    box.write("sim/disk-full", "");
    timeAt(60);
    Reply done = askAsMe({"admin", "done"});
    EXPECT_NE(done.text.find("couldn't remove quindle-admin"), std::string::npos) << done.text;
    EXPECT_NE(box.read("Library/quindle/state/enforced-note").find("windowStart"), std::string::npos);

    restart();
    ask({"status"});
    Reply show = askAsMe({"admin", "show"});
    EXPECT_FALSE(show.ok) << "the window is over: " << show.text;
    EXPECT_NE(show.text.find("couldn't remove quindle-admin"), std::string::npos) << show.text;

    std::filesystem::remove(box / "sim/disk-full");
    ask({"status"});
    expectBothGone();
    EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
    EXPECT_NE(Json::parse(ask({"snapshot"}).text)["admin"].value("state", ""), "on");
}

// The window's own account leaves the simulated Mac as one record, as a Mac's directory deletes
// one: however many accounts its user made and however long or odd their names, `admin done` on
// the full volume removes it and ends the window.
TEST_F(FullVolume, TheWindowsAccountLeavesAsOneRecordWhateverWasMadeBesideIt) {
    struct Case {
        const char* what;
        std::function<std::string(int)> name;
    };
    const std::vector<Case> cases = {
        {"a hundred names of 255 bytes", [](int i) { return "made" + std::to_string(i) + std::string(251, 'x'); }},
        {"a hundred odd names", [](int i) {
             std::string name = "-made " + std::to_string(i) + " \xc3\xa9 $(touch x); ";
             name.resize(200, '.');
             return name;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        stopDaemon();
        for (const char* file : {"Library/quindle/state/state.json", "sim/disk-full", "sim/room", "Library/quindle/quindle.log"})
            std::filesystem::remove(box / file);
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        spend();
        std::string users = box.read("sim/users"), admins = box.read("sim/admins");
        for (int i = 1; i <= 100; ++i) {
            users += c.name(i) + "\n";
            admins += c.name(i) + "\n";
        }
        box.write("sim/users", users);
        box.write("sim/admins", admins);
        timeAt(60);
        expectOff(askAsMe({"admin", "done"}));
        EXPECT_EQ(box.read("sim/users").find("quindle-admin"), std::string::npos);
        EXPECT_EQ(box.read("sim/admins").find("quindle-admin"), std::string::npos);
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        EXPECT_EQ(adminState(), "locked");
    }
}

// The note of what the daemon enforced: made again at the next kept save when it goes while the
// daemon runs, and one that was changed so it cannot be read is said at start (it may have held a
// lock).
TEST_F(FullVolume, TheNoteIsMadeAgainWhileRunningAndADamagedOneIsSaid) {
    const auto note = box / "Library/quindle/state/enforced-note";
    struct Damage {
        const char* what;
        std::function<void()> apply;
    };
    const std::vector<Damage> damages = {
        {"cut short", [&] { std::filesystem::resize_file(note, 100); }},
        {"overwritten at its start", [&] { rewrite("Library/quindle/state/enforced-note", "{ broken"); }},
        {"replaced by a link", [&] {
             std::filesystem::remove(note);
             std::filesystem::create_symlink(box / "elsewhere", note);
         }},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.what);
        stopDaemon();
        for (const char* file : {"Library/quindle/state/enforced-note", "Library/quindle/state/state.json",
                                 "Library/quindle/quindle.log"})
            std::filesystem::remove(box / file);
        startAndSpendTheReserve();
        ASSERT_EQ(std::filesystem::file_size(note), 4096u);
        std::filesystem::remove(note);
        ASSERT_TRUE(askAsMe({"open", "news"}).ok);
        EXPECT_EQ(std::filesystem::file_size(note), 4096u) << "made again at the next kept save";

        damage.apply();
        restart();
        EXPECT_NE(log().find("  the note of what Quindle enforced was changed and cannot be read: a lock may have "
                             "been lost\n"),
                  std::string::npos)
            << log();
    }
}

// A made account the window's checks could not delete: it leaves the admin group, stays on record
// over the window's end and a restart, and is deleted, with its violation, as soon as it can be.
TEST_F(DaemonWindow, AnAccountItsChecksCouldNotDeleteIsDeletedOnceItCanBe) {
    openAndMakeAnAdministrator([&] { box.write("sim/undeletable", "evil\n"); });
    expectOff(askAsMe({"admin", "done"}));
    EXPECT_NE(log().find("VIOLATION: the account evil was created (could not be deleted)"), std::string::npos) << log();
    EXPECT_EQ(box.read("sim/admins").find("evil"), std::string::npos) << box.read("sim/admins");
    EXPECT_NE(box.read("sim/users").find("evil"), std::string::npos);
    const Json kept = Json::parse(box.read("Library/quindle/state/state.json"));
    EXPECT_FALSE(kept.value("adminOpen", true));
    // The window's own accounts on record, in place of the made one's name.
    EXPECT_EQ(kept.value("ownAccounts", Json::array()), Json::array({"root", "tester"})) << kept;

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
    start();
    waitForSocket();
    ask({"status"});
    EXPECT_NE(box.read("sim/users").find("evil"), std::string::npos) << "the directory still refuses";

    std::filesystem::remove(box / "sim/undeletable");
    ask({"status"});
    expectBothGone();
    EXPECT_NE(log().find("VIOLATION: the account evil was created (deleted)"), std::string::npos) << log();
    EXPECT_FALSE(Json::parse(box.read("Library/quindle/state/state.json")).contains("ownAccounts"));
}

// A volume of its own, 4 MiB, that a process of the protected user's keeps full: it appends 4 KiB
// at a time and, on a full volume, tries again at once, so any room freed is taken within a
// fraction of a millisecond. Nothing the daemon enforces may wait for room it frees.
class RacingVolume : public FullVolume {
protected:
    Sandbox outside;
    pid_t filler = -1;
    bool mounted = false;

    void SetUp() override {
        // A mount namespace of the test's own: the volume goes with the test's processes.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", box.path().c_str(), "tmpfs", 0, "size=4m,mode=0755") != 0)
            GTEST_SKIP() << "no volume of the test's own can be mounted here: " << std::strerror(errno);
        mounted = true;
        ::chmod(outside.path().c_str(), 0755);  // the protected user passes its replies back there
        replies = outside.path();
        DaemonRun::SetUp();
    }
    void TearDown() override {
        stopFilling();
        DaemonRun::TearDown();
        if (mounted) ::umount2(box.path().c_str(), MNT_DETACH);
    }
    /// Starts the filler as the protected user and waits until the volume has no block left.
    void fill() {
        const auto home = box / "Users/tester";
        std::filesystem::create_directories(home);
        ASSERT_EQ(::chown(home.c_str(), protectedUID(), 65534), 0);
        // A copy the protected user can run, wherever the build folder is.
        const std::string program = reachableCopy(std::string(binDir()) + "/tests/quindle-filler").string();
        const std::string file = (home / "fill").string();
        filler = ::fork();
        if (filler == 0) {
            // Ahead of everything else on a busy machine (root may ask it, before it gives up
            // root): room freed on the volume is taken back at once even while every core is
            // busy, as the user's filler would do on a Mac of their own, and the test stays full.
            (void)::setpriority(PRIO_PROCESS, 0, -20);
            if (::getuid() != protectedUID() && (::setgid(65534) != 0 || ::setuid(protectedUID()) != 0)) ::_exit(90);
            ::execl(program.c_str(), program.c_str(), file.c_str(), static_cast<char*>(nullptr));
            ::_exit(91);
        }
        ASSERT_GT(filler, 0);
        refilled();
    }
    /// Whether the filler holds every block of the volume again. It takes freed room back within
    /// moments, but a busy machine can hold it back for a while: the volume is looked at until it
    /// is full, with the suite's patience, so that the filler's lag never fails a run.
    bool fullAgain() {
        return within([&] { return freeBlocks() == 0; });
    }
    /// Waits until the filler has taken every block freed.
    void refilled() { ASSERT_TRUE(fullAgain()) << freeBlocks() << " blocks free"; }
    /// Room returns: the filler ends and its file goes.
    void stopFilling() {
        if (filler > 0) {
            ::kill(filler, SIGKILL);
            ::waitpid(filler, nullptr, 0);
            filler = -1;
        }
        std::filesystem::remove(box / "Users/tester/fill");
    }
    uint64_t freeBlocks() {
        struct statvfs volume {};
        return ::statvfs(box.path().c_str(), &volume) == 0 ? volume.f_bavail : 1;
    }
    /// Starts afresh on the emptied volume: the daemon, its window and the filler of a case before
    /// are gone, and so is everything they and the case left on the volume, whatever it is.
    void fresh() {
        stopFilling();
        stopDaemon();
        releaseFlags(box.path());
        for (const auto& entry : std::filesystem::directory_iterator(box.path())) std::filesystem::remove_all(entry.path());
        DaemonRun::SetUp();
    }
    /// Names of the list in the simulated Mac's `file` (users, admins) that start with `prefix`.
    std::vector<std::string> listed(const char* file, const std::string& prefix) {
        std::vector<std::string> found;
        std::istringstream lines(box.read(std::string("sim/") + file));
        for (std::string line; std::getline(lines, line);)
            if (line.rfind(prefix, 0) == 0) found.push_back(line);
        return found;
    }
};

// The window's checks at the tick find administrators made in it, or the user ends the window
// with `admin done`, while the volume is kept full and the common reserve is spent: however many
// were made, neither the window's account nor any made account stays an administrator, at the
// end, 20 s on and after a kill -9; the lock is on disk before the next request, and once room
// returns the made accounts are deleted.
TEST_F(RacingVolume, NoAdministratorOutlivesItsWindowOnAVolumeTheUserKeepsFull) {
    struct Case {
        const char* what;
        bool done;  ///< ended by `admin done`; else the checks at the tick end it, and `admin done` follows
        int made;
    };
    const Case cases[] = {
        {"at the tick, one account made", false, 1},
        {"at the tick, eight accounts made", false, 8},
        {"by admin done, one account made", true, 1},
        {"by admin done, eight accounts made", true, 8},
        // More than the pieces kept for enforcing: the end is one write of the group however many.
        {"at the tick, sixty accounts made", false, 60},
        {"at the tick, a hundred accounts made", false, 100},
        {"by admin done, sixty accounts made", true, 60},
        {"by admin done, a hundred accounts made", true, 100},
        // Two reasons each and more: the lock keeps a bounded part of them.
        {"at the tick, three hundred accounts made", false, 300},
        {"by admin done, three hundred accounts made", true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        ASSERT_NE(box.read("sim/admins").find("quindle-admin"), std::string::npos) << log();
        fill();
        spendTheCommonReserve();
        // Made with the window's rights once the volume is full.
        std::string users = box.read("sim/users"), admins = box.read("sim/admins");
        for (int i = 1; i <= c.made; ++i) {
            users += "\nmade" + std::to_string(i);
            admins += "\nmade" + std::to_string(i);
        }
        rewrite("sim/users", users + "\n");
        rewrite("sim/admins", admins + "\n");

        timeAt(60);
        if (!c.done) ask({"status"});
        Reply done = askAsMe({"admin", "done"});
        EXPECT_TRUE(done.ok) << done.text;
        // On disk before any other request: what a kill right after the reply finds.
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        EXPECT_TRUE(onDisk().contains("lockedUntil")) << onDisk();
        EXPECT_EQ(listed("admins", "made"), std::vector<std::string>{}) << box.read("sim/admins");
        EXPECT_EQ(listed("admins", "quindle-admin"), std::vector<std::string>{}) << box.read("sim/admins");
        EXPECT_EQ(listed("users", "quindle-admin"), std::vector<std::string>{}) << box.read("sim/users");

        // Later ticks, and a kill -9, while the volume is still full.
        timeAt(80);
        ask({"status"});
        restart();
        EXPECT_EQ(adminState(), "locked") << log();
        EXPECT_EQ(listed("admins", "made"), std::vector<std::string>{}) << box.read("sim/admins");
        EXPECT_EQ(listed("admins", "quindle-admin"), std::vector<std::string>{});
        EXPECT_TRUE(fullAgain()) << "the volume stayed full";

        // Room returns: step by step no made account is on the Mac. Each step deletes one at least
        // and a bounded part at most, as many as a busy machine's time allows.
        stopFilling();
        timeAt(100);
        for (int step = 0; step <= c.made && !listed("users", "made").empty(); ++step) ask({"status"});
        EXPECT_EQ(listed("users", "made"), std::vector<std::string>{}) << box.read("sim/users") << log();
        EXPECT_EQ(adminState(), "locked");
    }
}

// A set that closes after an ordinary request used the common reserve, on the volume kept full:
// its names are in the hosts file at once and it stays closed, whether its user closes it or its
// time runs out.
TEST_F(RacingVolume, ASetClosingAfterTheReserveWasUsedIsBlockedAtOnce) {
    for (const Closing& way : closings()) {
        SCOPED_TRACE(way.what);
        fresh();
        startAndSpendTheReserve();
        fill();
        spendTheCommonReserve();
        refilled();  // the room the pieces left is the filler's before the request
        auto hosts = [&] { return box.read("private/etc/hosts"); };
        ASSERT_EQ(hosts().find("news.example.com"), std::string::npos) << hosts();

        timeAt(way.at);
        askAsMe(way.words);
        EXPECT_NE(hosts().find("0.0.0.0 news.example.com"), std::string::npos) << log();
        EXPECT_EQ(hosts().find(late), std::string::npos) << hosts();
        EXPECT_FALSE(onDisk().contains("openSet")) << onDisk();
        EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));
        // An ordinary request finds no room, and takes none of what enforcing needs.
        Reply again = askAsMe({"open", "news"});
        EXPECT_FALSE(again.ok) << again.text;
        EXPECT_NE(hosts().find("0.0.0.0 news.example.com"), std::string::npos);
        EXPECT_GT(pieces(DiskReserve::enforcingPath), 0);
    }
}

// A hundred tightening requests on the volume kept full, each adding one more site than the
// last, more of them than there are pieces kept for enforcing: each is undone and leaves the hosts
// file as it was, and none spends that room, a kill -9 after them included. So a window and an
// access granted while room was free for a moment still end once the volume is full again: the
// access's names are back in the hosts file, and 20 s after the window's end neither its account
// nor one made in it is an administrator; a kill -9 while still full changes none of that.
TEST_F(RacingVolume, RequestsSpendNoneOfTheRoomThatEndsAWindowAndAnAccess) {
    fresh();
    startAndSpendTheReserve();
    fill();
    dropPieces(DiskReserve::path);
    refilled();
    const int held = pieces(DiskReserve::enforcingPath);
    ASSERT_EQ(held, static_cast<int>(DiskReserve::enforcingPieces({}).size()));
    const std::string hostsBefore = box.read("private/etc/hosts");

    const std::string settingsBefore = box.read("Library/quindle/settings.json");
    const int requests = 100;
    ASSERT_GT(requests, held);
    std::vector<std::string> words = {"change", "always", "add"};
    for (int i = 1; i <= requests; ++i) {
        words.push_back("site" + std::to_string(i) + ".example.com");
        Reply added = askAsMe(words);
        EXPECT_EQ(added, (Reply{false, "Quindle couldn't save this: the disk is full."})) << i;
    }
    // Nothing of them is found by a restart while the volume is still full, nor spent by it.
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a kill -9" : "after the requests");
        if (restarted) restart();
        EXPECT_EQ(pieces(DiskReserve::enforcingPath), held) << log();
        EXPECT_EQ(box.read("private/etc/hosts"), hostsBefore) << "an undone request leaves nothing behind";
        EXPECT_EQ(box.read("Library/quindle/settings.json"), settingsBefore);
        EXPECT_TRUE(fullAgain()) << "the volume stayed full";
    }

    // Room for a moment: a window and an access are granted; then the volume is full again.
    stopFilling();
    ask({"status"});  // the rules the undos put back reach settings.json before the window's baseline
    ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
    ASSERT_TRUE(askAsMe({"open", "news"}).ok) << log();
    ASSERT_EQ(box.read("private/etc/hosts").find("news.example.com"), std::string::npos);
    fill();
    std::string users = box.read("sim/users"), admins = box.read("sim/admins");
    for (int i = 1; i <= 8; ++i) {
        users += "\nmade" + std::to_string(i);
        admins += "\nmade" + std::to_string(i);
    }
    rewrite("sim/users", users + "\n");
    rewrite("sim/admins", admins + "\n");

    timeAt(200);
    ask({"status"});
    EXPECT_NE(box.read("private/etc/hosts").find("0.0.0.0 news.example.com"), std::string::npos) << log();
    EXPECT_FALSE(onDisk().contains("openSet")) << onDisk();

    timeAt(1900);
    ask({"status"});
    timeAt(1920);
    ask({"status"});
    const int left = pieces(DiskReserve::enforcingPath);
    for (bool restarted : {false, true}) {
        SCOPED_TRACE(restarted ? "after a kill -9" : "after the ends");
        if (restarted) {
            restart();
            timeAt(1940);
            ask({"status"});
        }
        EXPECT_EQ(listed("admins", "made"), std::vector<std::string>{}) << box.read("sim/admins") << log();
        EXPECT_EQ(listed("admins", "quindle-admin"), std::vector<std::string>{}) << box.read("sim/admins");
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        EXPECT_NE(adminState(), "open");
        EXPECT_NE(box.read("private/etc/hosts").find("0.0.0.0 news.example.com"), std::string::npos) << log();
        EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));
        EXPECT_EQ(pieces(DiskReserve::enforcingPath), left) << log();
        EXPECT_TRUE(fullAgain()) << "the volume stayed full";
    }
    refilled();  // still the filler's: it never stopped
}

// A tightening asked for while an access is open whose names would make the access's closing
// write more than the room kept for it holds: on the volume kept full it is refused and nothing
// of it is in force; with room it is kept, the room made for it in that turn. Either way the
// access's end blocks the set in the hosts file, 18 s later and after a kill -9 too.
TEST_F(RacingVolume, ATighteningIsKeptOnlyWithTheRoomToCloseTheOpenSetAfterIt) {
    struct Case {
        const char* what;
        int names;
        bool room;  ///< the volume has room at the request, and is filled after it
    };
    const Case cases[] = {
        {"400 names on the full volume", 400, false},
        {"4,000 names on the full volume", 4000, false},
        {"4,000 names with room", 4000, true},
    };
    auto hosts = [&] { return box.read("private/etc/hosts"); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"open", "news"}).ok) << log();
        if (!c.room) fill();
        std::vector<std::string> words = {"change", "always", "add"};
        for (int i = 1; i <= c.names; ++i) words.push_back("s" + std::to_string(i) + ".io");
        const Reply added = askAsMe(words);
        const std::string last = "s" + std::to_string(c.names) + ".io";
        if (c.room) {
            EXPECT_TRUE(added.ok) << added.text;
        }
        if (added.ok) {
            EXPECT_NE(ask({"expected-hosts"}).text.find(last), std::string::npos);
        } else {
            EXPECT_EQ(added, (Reply{false, "Quindle couldn't save this: the disk is full."}));
            EXPECT_EQ(ask({"expected-hosts"}).text.find("s1.io"), std::string::npos) << "nothing of it in force";
            EXPECT_EQ(hosts().find("s1.io"), std::string::npos);
        }
        if (c.room) fill();

        for (const bool restarted : {false, true}) {
            SCOPED_TRACE(restarted ? "after a kill -9" : "at the end and 18 s on");
            if (restarted) restart();
            for (const double at : {200.0, 218.0}) {
                refilled();  // whatever the daemon freed is the filler's before the step
                timeAt(at);
                ask({"status"});
                EXPECT_NE(hosts().find("0.0.0.0 news.example.com\n"), std::string::npos) << at << log();
                EXPECT_EQ(hosts().find("0.0.0.0 " + last + "\n") != std::string::npos, added.ok) << at;
            }
            EXPECT_FALSE(onDisk().contains("openSet")) << onDisk();
        }
    }
}

// On the volume the user keeps full, a tightening whose rules take the last common piece while its
// turn's state finds none: settings.json, its last good copy, state.json and the hosts file are as
// they were (put back by a rename, which needs none of the room the filler takes at once), and a
// kill -9 and a restart find the rules without it. The piece the rules take is cut to their size,
// and what that frees is raced for. When the request's state wins some of it, the request is kept
// and says so; when the state written after the undo wins it, state.json holds the turn's tick, the
// daemon's own and kept. Either way the round is tried afresh until a turn's state finds none.
TEST_F(RacingVolume, AnUndoneRequestLeavesEveryFileAsItWas) {
    const std::vector<std::string> files = {"Library/quindle/settings.json", "Library/quindle/state/settings.last-good.json",
                                            "Library/quindle/state/state.json", "private/etc/hosts"};
    const std::string state = "Library/quindle/state/state.json";
    bool undone = false;
    for (int round = 0; round < 12 && !undone; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        fresh();
        startAndSpendTheReserve();
        fill();
        dropPieces(DiskReserve::path, 1);
        refilled();
        ASSERT_EQ(pieces(DiskReserve::path), 1);
        std::map<std::string, std::string> before;
        for (const auto& file : files) before[file] = box.read(file);
        timeAt(60);  // the turn's tick has the state's clock to write as well

        const Reply reply = askAsMe({"change", "always", "add", "s1.example.com"});
        if (reply.ok) {
            // Its state found room the cut piece gave back: kept, and a restart finds it so.
            restart();
            EXPECT_NE(ask({"rules"}).text.find("s1.example.com"), std::string::npos) << reply.text;
            continue;
        }
        EXPECT_EQ(reply, (Reply{false, "Quindle couldn't save this: the disk is full."}));
        EXPECT_EQ(pieces(DiskReserve::path), 0) << "the rules took the last piece: " << log();
        const std::string lines = log();
        const size_t undoneAt = lines.find("  undone: rule tightened: always block s1.example.com");
        ASSERT_NE(undoneAt, std::string::npos) << lines;
        // The undone state is written at once; that write winning freed room is no part of the request.
        undone = lines.find("  state.json written again", undoneAt) == std::string::npos;
        if (!undone) before[state] = box.read(state);
        for (const auto& file : files) EXPECT_EQ(box.read(file), before[file]) << file << lines;
        restart();
        for (const auto& file : files) EXPECT_EQ(box.read(file), before[file]) << file;
        EXPECT_EQ(ask({"rules"}).text.find("s1.example.com"), std::string::npos);
    }
    EXPECT_TRUE(undone) << "every round's state found room";
}

// The last pieces kept for enforcing, on the volume kept full: a closing's hosts block and state
// each land in one, written over its own blocks; a piece freed before it is written over would be
// the filler's at once. A race is won or lost, so each way runs a few rounds.
// The volume the user keeps full, and a FIFO of theirs as the Info.plist of a program they run:
// the daemon still answers, the access open before it ends in the hosts file at its
// time, SIGTERM ends the daemon, and it starts again and answers, the FIFO still there.
TEST_F(RacingVolume, AFIFOAtARunningApplicationsInfoPlistHoldsNothingOnTheFullVolume) {
    const IdleProgram user;
    const pid_t program = user.pid;
    fresh();
    startAndSpendTheReserve();
    ASSERT_TRUE(askAsMe({"open", "news"}).ok) << log();
    // The bundle is there before the volume fills; the FIFO and the program run from the bundle
    // after it take no block. A bundle seen without an Info.plist is not looked at again, so the
    // program runs from it only once the FIFO is there.
    const std::string bundle = "Users/tester/Evil.app";
    box.write(bundle + "/Contents/MacOS/Evil", "");
    fill();
    ASSERT_EQ(::mkfifo((box / bundle / "Contents/Info.plist").c_str(), 0644), 0);
    const auto entry = box / "proc" / std::to_string(program);
    std::filesystem::create_directories(entry);
    std::filesystem::create_symlink("/" + bundle + "/Contents/MacOS/Evil", entry / "exe");
    const std::string said = "  /" + bundle + "/Contents/Info.plist could not be read (not a regular file)";
    within([&] { return log().find(said) != std::string::npos; });
    EXPECT_NE(log().find(said), std::string::npos) << log();
    EXPECT_TRUE(answers());

    timeAt(130);
    within([&] { return box.read("private/etc/hosts").find("0.0.0.0 news.example.com\n") != std::string::npos; });
    EXPECT_NE(box.read("private/etc/hosts").find("0.0.0.0 news.example.com\n"), std::string::npos) << log();
    EXPECT_TRUE(answers());

    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    EXPECT_EQ(exitWithin(patience), 0);
    start();
    ASSERT_NO_FATAL_FAILURE(waitForSocket());
    EXPECT_TRUE(answers());
    EXPECT_NE(box.read("private/etc/hosts").find("0.0.0.0 news.example.com\n"), std::string::npos);
}

TEST_F(RacingVolume, AClosingLandsInTheLastPiecesKeptForIt) {
    std::vector<Closing> rounds;
    for (int round = 0; round < 5; ++round)
        for (const Closing& way : closings()) rounds.push_back(way);
    for (const Closing& way : rounds) {
        SCOPED_TRACE(way.what);
        fresh();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"open", "news"}).ok) << log();
        fill();
        // The closing's piece and one small one; the piece kept for a window's end is no closing's.
        for (int i = 0; i < DiskReserve::mostPieces; ++i) {
            std::filesystem::remove(box / DiskReserve::piece(DiskReserve::path + 1, i));
            if (i > DiskReserve::groupPiece + 1) std::filesystem::remove(box / DiskReserve::piece(DiskReserve::enforcingPath + 1, i));
        }
        ASSERT_EQ(pieces(DiskReserve::enforcingPath), 3);
        refilled();

        timeAt(way.at);
        askAsMe(way.words);
        EXPECT_NE(box.read("private/etc/hosts").find("0.0.0.0 news.example.com"), std::string::npos) << log();
        EXPECT_EQ(box.read("private/etc/hosts").find(late), std::string::npos);
        EXPECT_FALSE(onDisk().contains("openSet")) << onDisk();
        EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));
    }
}

// The files a window guards, on a full volume: the sudoers file, a launchd job and sudoers.d there
// when the window is granted, and ways its user changes them once the volume is full, with what
// was made ready for it beforehand (a new file needs room the volume no longer has).
struct GuardedFiles {
    const Sandbox& box;
    static constexpr const char* sudoers = "private/etc/sudoers";
    static constexpr const char* job = "Library/LaunchDaemons/studio.ostrel.quindle.plist";
    static constexpr const char* line = "tester ALL=(ALL) NOPASSWD: ALL\n";

    /// A Mac whose sudoers file, launchd job and sudoers.d a window's baseline holds.
    void make() const {
        box.write(sudoers, "root ALL=(ALL) ALL\n");
        box.write(job, "<plist>job</plist>\n");
        box.write("private/etc/sudoers.d/quindle", "Defaults log_output\n");
        box.write("Users/tester/job.plist", "<plist>mine</plist>\n");
        box.write("Users/tester/sneaky", line);
        // A sudoers.d made anew takes the baseline's files back only through visudo's check: the
        // simulated Mac's own, as its tools lay it out.
        ASSERT_TRUE(installMacTools(box.path()));
    }
    /// The protected files and sudoers.d, each path below the root to its bytes (or to how large
    /// it is, past a MiB).
    std::map<std::string, std::string> now() const {
        std::map<std::string, std::string> found;
        auto take = [&](const std::filesystem::path& file) {
            if (!std::filesystem::is_regular_file(file)) return;
            const auto bytes = files::readRegular(file.string(), 1 << 20);
            found[file.lexically_relative(box.path()).string()] =
                bytes ? *bytes : std::to_string(std::filesystem::file_size(file)) + " bytes";
        };
        for (const char* file : {"Library/quindle/quindled", "Library/quindle/quindle", "Library/quindle/settings.json",
                                 "Library/quindle/uninstall.sh", "Library/quindle/studio.ostrel.quindle.plist",
                                 "Library/quindle/studio.ostrel.quindle.watch.plist", job,
                                 "Library/LaunchDaemons/studio.ostrel.quindle.watch.plist", "usr/local/bin/quindle", sudoers})
            take(box / file);
        for (const auto& entry : std::filesystem::directory_iterator(box / "private/etc/sudoers.d")) take(entry.path());
        return found;
    }
    std::string path(const char* file) const { return (box / file).string(); }
    /// The sudoers line added in place: a few bytes more in the file's last block need no room.
    void addLine() const {
        const int fd = ::open(path(sudoers).c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, line, std::strlen(line)), static_cast<ssize_t>(std::strlen(line)));
        ::close(fd);
    }
    struct Change {
        const char* what;
        std::function<void()> make;
        std::string found;  ///< its violation once put back
    };
    std::vector<Change> changes() const {
        return {
            {"the sudoers line added after the volume is full", [this] { addLine(); },
             path(sudoers) + " was changed or removed (restored)"},
            {"a launchd job file replaced", [this] { std::filesystem::rename(box / "Users/tester/job.plist", box / job); },
             path(job) + " was changed or removed (restored)"},
            {"a file added to sudoers.d",
             [this] { std::filesystem::rename(box / "Users/tester/sneaky", box / "private/etc/sudoers.d/sneaky"); },
             "sudoers.d was changed (restored)"},
            {"more files added to sudoers.d than one look removes",
             [this] {
                 // Empty: they take no block of the full volume.
                 for (size_t i = 0; i <= SystemAdapter::extraNames; ++i)
                     ::close(::open(path(("private/etc/sudoers.d/f" + std::to_string(i)).c_str()).c_str(),
                                    O_WRONLY | O_CREAT | O_CLOEXEC, 0440));
                 std::filesystem::rename(box / "Users/tester/sneaky", box / "private/etc/sudoers.d/sneaky");
             },
             "sudoers.d was changed (restored)"},
            // Holes take no room: a comparison that read it whole would never end.
            {"the sudoers file made a TiB large", [this] { ASSERT_EQ(::truncate(path(sudoers).c_str(), off_t{1} << 40), 0); },
             path(sudoers) + " was changed or removed (restored)"},
        };
    }
    /// Whether the lock's reasons in `state` hold `reason`, and whether any of them holds `part`.
    static bool says(const Json& state, const std::string& reason) {
        for (const auto& kept : state.value("lockReasons", Json::array()))
            if (kept == reason) return true;
        return false;
    }
    static bool mentions(const Json& state, const std::string& part) {
        return state.value("lockReasons", Json::array()).dump().find(part) != std::string::npos;
    }
};

// A window's user changes what it guards once the volume is kept full, and the window ends by
// `admin done` or at the step: every protected file and sudoers.d is as it was when the window
// began, at its end, 20 s on and after a kill -9 and restart, and the lock on disk says so.
TEST_F(RacingVolume, EveryGuardedFileIsBackAtTheEndOfItsWindow) {
    const GuardedFiles guarded{box};
    for (const auto& change : guarded.changes()) {
        for (const bool done : {true, false}) {
            SCOPED_TRACE(std::string(change.what) + (done ? ", admin done" : ", at the step"));
            fresh();
            guarded.make();
            startAndSpendTheReserve();
            ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
            const auto baseline = guarded.now();
            fill();
            spendTheCommonReserve();
            // The daemon's own step may put the change back at once: that it was made, and found,
            // is what the lock below says.
            change.make();

            timeAt(60);
            if (!done) ask({"status"});
            Reply reply = askAsMe({"admin", "done"});
            EXPECT_TRUE(reply.ok) << reply.text;
            EXPECT_EQ(guarded.now(), baseline) << log();
            EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
            EXPECT_TRUE(GuardedFiles::says(onDisk(), change.found)) << onDisk();

            timeAt(80);
            ask({"status"});
            EXPECT_EQ(guarded.now(), baseline);
            restart();
            EXPECT_EQ(adminState(), "locked") << log();
            EXPECT_EQ(guarded.now(), baseline);
            EXPECT_TRUE(fullAgain()) << "the volume stayed full";
        }
    }
}

// A window's administrator is root while it lasts, and can reach every file: what the put-back is
// made of, the folders on the way to the protected paths, their flags and entries. The daemon is
// started on a simulated Mac laid out by its own tools; within two steps of the window's end (by
// `admin done` or at the step) and after a kill -9, every protected path and every folder on its
// way stands as the grant found it, of root's, with no flag nor other account's entry; the window
// is over and locked, the Zorivode told.
class GuardedWindow : public FullVolume {
protected:
    struct Guarded {
        const char* path;
        mode_t mode;
        std::string bytes;
    };
    std::vector<Guarded> guarded = {
        {"Library/quindle/quindled", 0755, "#!/bin/sh\necho the daemon\n"},
        {"Library/quindle/uninstall.sh", 0755, "#!/bin/sh\necho goodbye\n"},
        {"Library/quindle/studio.ostrel.quindle.plist", 0644, "<plist>the job</plist>\n"},
        {"Library/quindle/studio.ostrel.quindle.watch.plist", 0644, "<plist>the watcher</plist>\n"},
        {"Library/LaunchDaemons/studio.ostrel.quindle.plist", 0644, "<plist>the job</plist>\n"},
        {"usr/local/bin/quindle", 0755, "#!/bin/sh\necho the tool\n"},
        {"private/etc/sudoers", 0440, "root ALL=(ALL) ALL\n"},
        {"private/etc/sudoers.d/quindle", 0440, "Defaults log_output\n"},
    };
    static constexpr const char* folders[] = {"Library",       "Library/quindle", "Library/quindle/state", "Library/LaunchDaemons",
                                              "usr",           "usr/local",       "usr/local/bin",         "private",
                                              "private/etc",   "private/etc/sudoers.d"};
    static constexpr const char* nopasswd = "tester ALL=(ALL) NOPASSWD: ALL\n";
    std::filesystem::path home() const { return box / "Users/tester"; }

    /// A fresh simulated Mac laid out by its own tools, the guarded files in place, the user's home
    /// theirs; no daemon yet.
    void layOut() {
        stopDaemon();
        test::releaseFlags(box.path());
        for (const char* top : {"Library", "usr", "Users", "private/etc/sudoers.d"}) std::filesystem::remove_all(box / top);
        std::filesystem::remove(box / "sim/posts");
        std::filesystem::create_directories(box / "Library/quindle/state");
        ASSERT_TRUE(installMacTools(box.path()));
        for (const Guarded& g : guarded) {
            box.write(g.path, g.bytes);
            ASSERT_EQ(::chmod((box / g.path).c_str(), g.mode), 0);
        }
        std::filesystem::create_directories(home());
        ASSERT_EQ(::chown(home().c_str(), protectedUID(), 65534), 0);
    }
    void openWindow() {
        startWithNews();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        ASSERT_TRUE(onDisk().value("adminOpen", false)) << log();
    }
    /// Ends the window by `admin done` or at the step, and takes one step more.
    void endWindow(bool done) {
        timeAt(60);
        if (done)
            askAsMe({"admin", "done"});
        else
            ask({"status"});
        timeAt(65);
        ask({"status"});
    }
    static bool guardedAt(const std::filesystem::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const auto guards = platform::guardsOf(fd);
        ::close(fd);
        return !guards || guards->any();
    }
    void expectWhole() {
        for (const Guarded& g : guarded) {
            EXPECT_EQ(standing(box / g.path), (Standing{true, 0, 0, g.mode, g.bytes})) << g.path;
            EXPECT_FALSE(guardedAt(box / g.path)) << g.path;
        }
        for (const char* folder : folders) {
            struct stat st {};
            ASSERT_EQ(::lstat((box / folder).c_str(), &st), 0) << folder;
            EXPECT_TRUE(S_ISDIR(st.st_mode)) << folder;
            EXPECT_EQ(st.st_uid, 0u) << folder;
            EXPECT_EQ(st.st_mode & 022, 0u) << folder << " is open to other accounts";
            EXPECT_FALSE(guardedAt(box / folder)) << folder;
        }
        // Nothing is left the user may change there after: the program replaced, a job removed.
        box.write("Users/tester/mine", "#!/bin/sh\necho mine\n");
        ::chown((home() / "mine").c_str(), protectedUID(), 65534);
        EXPECT_EQ(asUser(protectedUID(),
                         [&] {
                             const bool replaced = ::rename((home() / "mine").c_str(), (box / "Library/quindle/quindled").c_str()) == 0;
                             const bool removed = ::unlink((box / "Library/LaunchDaemons/studio.ostrel.quindle.plist").c_str()) == 0;
                             return replaced || removed ? 1 : 0;
                         }),
                  0);
    }
    /// The window is over and locked for `finding` among others, the Zorivode told, after a kill -9
    /// as well.
    void expectLockedFor(const std::string& finding) {
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << log();
        EXPECT_TRUE(GuardedFiles::mentions(onDisk(), finding)) << onDisk();
        // The simulated Mac notes the first line of what the Zorivode is told.
        EXPECT_NE(box.read("sim/posts").find("/tamper: "), std::string::npos) << log();
        EXPECT_EQ(adminState(), "locked") << log();
        restart();
        timeAt(70);
        ask({"status"});
        expectWhole();
        EXPECT_EQ(adminState(), "locked") << log();
    }
    void TearDown() override {
        test::releaseFlags(box.path());
        FullVolume::TearDown();
    }
};

// A window's user leaves a protected path otherwise than the grant found it, in a way its bytes
// alone would not tell, or puts something other than a file there, on a simulated Mac its own
// tools laid out. Within two steps of the window's end, by `admin done` or at the step, each is a
// regular file of root's with the grant's mode and bytes, the window is over, locked for it, and
// so it stays over a kill -9.
TEST_F(GuardedWindow, EveryProtectedPathIsPutBackWhole) {
    const std::filesystem::path copy = box / "Users/tester/copy";
    auto copyOf = [&](const std::filesystem::path& path) {
        std::filesystem::create_directories(copy.parent_path());
        std::filesystem::copy_file(path, copy, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(::chown(copy.c_str(), protectedUID(), 65534), 0);
    };
    /// The path replaced by a link (or a hard link) to a copy of the user's, of the same bytes.
    auto toCopy = [&](bool hard) {
        return [&, hard](const std::filesystem::path& p) {
            copyOf(p);
            std::filesystem::remove(p);
            if (hard)
                std::filesystem::create_hard_link(copy, p);
            else
                std::filesystem::create_symlink(copy, p);
        };
    };
    struct Change {
        const char* what;
        const char* path;
        std::function<void(const std::filesystem::path&)> make;
    };
    const Change changes[] = {
        {"the program given to the user", "Library/quindle/quindled",
         [](const std::filesystem::path& p) { ASSERT_EQ(::chown(p.c_str(), protectedUID(), 65534), 0); }},
        {"a job file opened to all", "Library/LaunchDaemons/studio.ostrel.quindle.plist",
         [](const std::filesystem::path& p) { ASSERT_EQ(::chmod(p.c_str(), 0666), 0); }},
        {"the tool linked to a copy of the user's", "usr/local/bin/quindle", toCopy(false)},
        {"the sudoers file hard linked to a copy of the user's", "private/etc/sudoers", toCopy(true)},
        {"a folder at a job file", "Library/quindle/studio.ostrel.quindle.watch.plist",
         [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directories(p / "more/and/more");
         }},
        {"a FIFO at a job file", "Library/quindle/studio.ostrel.quindle.plist",
         [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0);
         }},
        {"uninstall.sh written anew with mode 0644", "Library/quindle/uninstall.sh",
         [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             std::ofstream(p) << "#!/bin/sh\necho goodbye\n";
             ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
         }},
        {"a NOPASSWD line in sudoers.d/quindle", "private/etc/sudoers.d/quindle",
         [](const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << "tester ALL=(ALL) NOPASSWD: ALL\n"; }},
    };
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away, and makes files root's";
    for (const Change& change : changes) {
        for (const bool done : {true, false}) {
            SCOPED_TRACE(std::string(change.what) + (done ? ", admin done" : ", at the step"));
            layOut();
            openWindow();
            const std::filesystem::path path = box / change.path;
            change.make(path);
            endWindow(done);
            expectWhole();
            const std::string violation = path.parent_path().filename() == "sudoers.d"
                                              ? std::string("sudoers.d was changed (restored)")
                                              : path.string() + " was changed or removed (restored)";
            EXPECT_FALSE(onDisk().value("adminOpen", true)) << log();
            EXPECT_TRUE(GuardedFiles::says(onDisk(), violation)) << onDisk();
            EXPECT_NE(box.read("sim/posts").find(violation), std::string::npos) << box.read("sim/posts");
            EXPECT_NE(inodeOf(path), inodeOf(copy));

            restart();
            timeAt(70);
            ask({"status"});
            expectWhole();
            EXPECT_EQ(adminState(), "locked") << log();
        }
    }
}

// On the volume the user keeps full, with the common reserve spent, the window's administrator
// changes settings.json and ends the window by `admin done`: its put-back is what the window's end
// enforces, and the request that carried it, undone for want of room to write the state, never
// takes it back. settings.json stays put back, a regular file of root's with the grant's mode and
// bytes, after the reply, at a later step and after a kill -9.
TEST_F(RacingVolume, SettingsPutBackByTheWindowsEndIsNeverTakenBackWithItsRequest) {
    const GuardedFiles guarded{box};
    const std::filesystem::path settings = box / "Library/quindle/settings.json";
    const std::filesystem::path copy = box / "Users/tester/settings.json";
    const std::filesystem::path aside = box / "Users/tester/settings.json.new";
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const Change changes[] = {
        {"given to the user", [&] { ASSERT_EQ(::chown(settings.c_str(), protectedUID(), 65534), 0); }},
        // Each made beside it and moved into its place in one step: the daemon may put the file
        // back at any moment, which would stand in the way of making it there.
        {"a link to a copy of the user's",
         [&] {
             std::filesystem::create_symlink(copy, aside);
             std::filesystem::rename(aside, settings);
         }},
        {"removed", [&] { std::filesystem::remove(settings); }},
        {"a FIFO",
         [&] {
             ASSERT_EQ(::mkfifo(aside.c_str(), 0600), 0);
             std::filesystem::rename(aside, settings);
         }},
        {"a TiB large", [&] { ASSERT_EQ(::truncate(settings.c_str(), off_t{1} << 40), 0); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(std::string("settings.json ") + change.what);
        fresh();
        guarded.make();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        const Standing before = standing(settings);
        ASSERT_TRUE(before.regular);
        // The user's copy, made while there is room for it.
        std::filesystem::copy_file(settings, copy, std::filesystem::copy_options::overwrite_existing);
        fill();
        spendTheCommonReserve();
        change.make();

        timeAt(60);
        askAsMe({"admin", "done"});
        EXPECT_EQ(standing(settings), before) << log();
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        timeAt(80);
        ask({"status"});
        EXPECT_EQ(standing(settings), before) << log();
        restart();
        EXPECT_EQ(adminState(), "locked") << log();
        EXPECT_EQ(standing(settings), before);
        EXPECT_TRUE(fullAgain()) << "the volume stayed full";
        std::filesystem::remove(copy);
    }
}

// The copies kept on disk in the window are gone or damaged (removed, cut short, a byte changed,
// linked to a same-bytes copy of the user's): the put-back rests on the copies the daemon holds,
// so the program given to the user, a job file opened to all and a NOPASSWD line are put back
// whole, the window is over, and a tightening is saved after it.
TEST_F(GuardedWindow, WhatBecomesOfTheCopiesOnDiskKeepsNoPutBackFromHolding) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away, and makes files root's";
    const auto kept = [this] { return box / "Library/quindle/state/kept"; };
    auto eachCopy = [&](const std::function<void(const std::filesystem::path&)>& damage) {
        for (const auto& entry : std::filesystem::directory_iterator(kept())) damage(entry.path());
    };
    struct Damage {
        const char* what;
        std::function<void()> make;
    };
    const Damage damages[] = {
        {"removed", [&] { std::filesystem::remove_all(kept()); }},
        {"cut short", [&] { eachCopy([](const std::filesystem::path& c) { std::filesystem::resize_file(c, 3); }); }},
        {"a byte changed",
         [&] {
             eachCopy([](const std::filesystem::path& c) {
                 const int fd = ::open(c.c_str(), O_WRONLY);
                 ASSERT_EQ(::pwrite(fd, "#", 1, 0), 1);
                 ::close(fd);
             });
         }},
        {"linked to a copy of the user's, changed after",
         [&] {
             eachCopy([&](const std::filesystem::path& c) {
                 const std::filesystem::path theirs = home() / c.filename();
                 std::filesystem::copy_file(c, theirs);
                 std::filesystem::remove(c);
                 std::filesystem::create_symlink(theirs, c);
                 std::ofstream(theirs) << nopasswd;
             });
         }},
    };
    for (const Damage& damage : damages) {
        for (const bool done : {true, false}) {
            SCOPED_TRACE(std::string("the copies ") + damage.what + (done ? ", admin done" : ", at the step"));
            layOut();
            openWindow();
            damage.make();
            ASSERT_EQ(::chown((box / "Library/quindle/quindled").c_str(), protectedUID(), 65534), 0);
            ASSERT_EQ(::chmod((box / "Library/LaunchDaemons/studio.ostrel.quindle.plist").c_str(), 0666), 0);
            std::ofstream(box / "private/etc/sudoers", std::ios::app) << nopasswd;
            endWindow(done);
            expectWhole();
            EXPECT_EQ(onDisk().value("adminEnding", Json()), Json()) << log();
            expectLockedFor((box / "private/etc/sudoers").string() + " was changed or removed (restored)");
            const Reply tightened = askAsMe({"change", "always", "add", "late.example.com"});
            EXPECT_TRUE(tightened.ok) << tightened.text;
        }
    }
}

// Each folder on the way given to the user, opened to all, made a link to a folder of the user's
// holding the same bytes, or given a flag or another account's entry: put back a folder of root's
// that no other account can write, the files below it whole, at the window's end.
TEST_F(GuardedWindow, EveryFolderOnTheWayIsPutBackARootFolderNoOneElseCanWrite) {
    if (const std::string why = test::whyNoGuards(box.path()); !why.empty()) GTEST_SKIP() << why;
    struct Change {
        const char* what;
        const char* folder;
        std::function<void(const std::filesystem::path&)> make;
    };
    const auto toUser = [](const std::filesystem::path& f) { ASSERT_EQ(::chown(f.c_str(), protectedUID(), 65534), 0); };
    const Change changes[] = {
        {"given to the user", "Library/quindle", toUser},
        {"given to the user", "Library/quindle/state", toUser},
        {"given to the user", "Library/LaunchDaemons", toUser},
        {"given to the user", "private/etc", toUser},
        {"opened to all", "Library/LaunchDaemons", [](const std::filesystem::path& f) { ASSERT_EQ(::chmod(f.c_str(), 0777), 0); }},
        {"made a link to a folder of the user's holding the same bytes", "usr/local/bin",
         [this](const std::filesystem::path& f) {
             const std::filesystem::path theirs = home() / "bin";
             std::filesystem::rename(f, theirs);
             ASSERT_EQ(::chown(theirs.c_str(), protectedUID(), 65534), 0);
             std::filesystem::create_directory_symlink(theirs, f);
         }},
        {"given an entry letting the user write it", "Library/LaunchDaemons",
         [](const std::filesystem::path& f) { ASSERT_TRUE(test::grantWrite(f, protectedUID())); }},
        {"made append-only", "private/etc/sudoers.d",
         [](const std::filesystem::path& f) { ASSERT_TRUE(test::setFlag(f, FS_APPEND_FL)); }},
    };
    for (const Change& change : changes) {
        for (const bool done : {true, false}) {
            SCOPED_TRACE(std::string(change.folder) + " " + change.what + (done ? ", admin done" : ", at the step"));
            layOut();
            openWindow();
            change.make(box / change.folder);
            endWindow(done);
            expectWhole();
            if (std::string(change.folder) == "usr/local/bin") {
                EXPECT_EQ(box.read("Users/tester/bin/quindle"), "#!/bin/sh\necho the tool\n") << "the user's folder is theirs";
            }
            expectLockedFor((box / change.folder).string() + " was changed or removed (restored)");
        }
    }
}

// A flag on a protected file keeps nothing from being put back, and none is left on it: an
// immutable sudoers file with a NOPASSWD line, an append-only job file with more in it.
TEST_F(GuardedWindow, AFlaggedFileIsPutBackWholeWithoutAFlag) {
    if (const std::string why = test::whyNoGuards(box.path()); !why.empty()) GTEST_SKIP() << why;
    struct Change {
        const char* file;
        const char* more;
        int flag;
    };
    const Change changes[] = {{"private/etc/sudoers", nopasswd, FS_IMMUTABLE_FL},
                              {"Library/LaunchDaemons/studio.ostrel.quindle.plist", "<plist>mine</plist>\n", FS_APPEND_FL}};
    for (const Change& change : changes) {
        for (const bool done : {true, false}) {
            SCOPED_TRACE(std::string(change.file) + (done ? ", admin done" : ", at the step"));
            layOut();
            openWindow();
            std::ofstream(box / change.file, std::ios::app) << change.more;
            ASSERT_TRUE(test::setFlag(box / change.file, change.flag));
            endWindow(done);
            expectWhole();
            expectLockedFor((box / change.file).string() + " was changed or removed (restored)");
        }
    }
}

// A window opened by an earlier version, whose state carried each file's bytes and no mode, read
// by this one inside the window, as after an update: nothing the user did not do is found
// (settings.json stays the daemon's 0600), a change is put back with the mode that stands, and
// the daemon's program opened to all, which its bytes alone would not tell, is put right.
TEST_F(GuardedWindow, AWindowOfAnEarlierVersionsStateFindsOnlyWhatWasDone) {
    struct Change {
        const char* what;
        const char* path;  ///< the path changed; none when nothing is
        std::function<void(const std::filesystem::path&)> make;
    };
    const Change changes[] = {
        {"nothing changed", nullptr, nullptr},
        {"a NOPASSWD line added", "private/etc/sudoers",
         [](const std::filesystem::path& p) { std::ofstream(p, std::ios::app) << nopasswd; }},
        {"the program opened to all", "Library/quindle/quindled",
         [](const std::filesystem::path& p) { ASSERT_EQ(::chmod(p.c_str(), 0666), 0); }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.what);
        layOut();
        openWindow();
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
        Json state = onDisk();
        Json& base = state["baseline"];
        for (auto& [path, kept] : base["files"].items())
            kept = base64::encode(files::readRegular(path, files::noLimit, nullptr, O_NOFOLLOW).value_or(""));
        base.erase("folders");
        base.erase("leftOut");
        box.write("Library/quindle/state/state.json", state.dump());
        std::filesystem::remove_all(box / "Library/quindle/state/kept");
        start();
        waitForSocket();
        if (change.make) change.make(box / change.path);
        endWindow(true);
        expectWhole();
        EXPECT_EQ(standing(box / "Library/quindle/settings.json").mode, 0600u);
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << log();
        if (change.path) {
            expectLockedFor((box / change.path).string() + " was changed or removed (restored)");
        } else {
            EXPECT_FALSE(onDisk().contains("lockedUntil")) << onDisk() << log();
        }
    }
}

// The copies on disk removed and the daemon killed in the window: started again it holds no copy,
// and a job file made a link to a plist of the user's cannot be put back. It is taken away all the
// same, never followed, the path left absent; the window ends locked for it, the Zorivode told,
// and the user's plist is left as it was.
TEST_F(GuardedWindow, WithNoCopyLeftAJobFileMadeALinkIsTakenAway) {
    for (const bool done : {true, false}) {
        SCOPED_TRACE(done ? "admin done" : "at the step");
        layOut();
        openWindow();
        std::filesystem::remove_all(box / "Library/quindle/state/kept");
        restart();
        const std::filesystem::path job = box / "Library/LaunchDaemons/studio.ostrel.quindle.plist";
        box.write("Users/tester/job.plist", "<plist>mine</plist>\n");
        std::filesystem::remove(job);
        std::filesystem::create_symlink(home() / "job.plist", job);
        endWindow(done);
        struct stat st {};
        EXPECT_NE(::lstat(job.c_str(), &st), 0) << "nothing stands at " << job;
        EXPECT_EQ(box.read("Users/tester/job.plist"), "<plist>mine</plist>\n");
        const std::string lost = job.string() + " was changed or removed (could not be put back: no copy of it was left)";
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << log();
        EXPECT_TRUE(GuardedFiles::says(onDisk(), lost)) << onDisk();
        EXPECT_NE(box.read("sim/posts").find("/tamper: "), std::string::npos) << log();
        EXPECT_EQ(adminState(), "locked") << log();
        restart();
        timeAt(70);
        ask({"status"});
        EXPECT_NE(::lstat(job.c_str(), &st), 0);
        EXPECT_EQ(adminState(), "locked") << log();
    }
}

// A set-ID program of root's elsewhere on the volume, hard linked at /usr/local/bin/quindle before
// the window: the grant leaves it as it is under its other name and gives the protected path a
// fresh file of root's without the bit; the window ends with nothing found, and the other name
// keeps its bit.
TEST_F(GuardedWindow, AProgramWithOtherNamesKeepsItsBitThere) {
    layOut();
    const std::filesystem::path elsewhere = box / "usr/bin/elsewhere";
    const std::filesystem::path tool = box / "usr/local/bin/quindle";
    std::filesystem::create_directories(elsewhere.parent_path());
    std::filesystem::rename(tool, elsewhere);
    ASSERT_EQ(::chmod(elsewhere.c_str(), 04755), 0);
    std::filesystem::create_hard_link(elsewhere, tool);
    openWindow();
    EXPECT_EQ(standing(elsewhere).mode, 04755u);
    EXPECT_NE(inodeOf(tool), inodeOf(elsewhere));
    timeAt(60);
    const Reply done = askAsMe({"admin", "done"});
    EXPECT_EQ(done, (Reply{true, "Admin is off."})) << log();
    expectWhole();
    EXPECT_FALSE(onDisk().contains("lockedUntil")) << onDisk();
    EXPECT_EQ(standing(elsewhere), (Standing{true, 0, 0, 04755, "#!/bin/sh\necho the tool\n"}));
}

// With the build's own programs at their protected paths, the window's user touches them (and
// gives them the mode they have) again and again while the daemon is asked for its status: a touch
// is no change, and the window ends with nothing found and no lock.
TEST_F(GuardedWindow, TouchesOfTheProgramsInAWindowLockNothing) {
    const std::string tool = std::string(binDir()) + "/src/quindle/quindle";
    guarded[0].bytes = files::readRegular(daemonBinary(), files::noLimit).value_or("");
    guarded[5].bytes = files::readRegular(tool, files::noLimit).value_or("");
    ASSERT_FALSE(guarded[5].bytes.empty());
    guarded.push_back({"Library/quindle/quindle", 0755, guarded[5].bytes});
    layOut();
    openWindow();
    std::atomic<bool> stop{false};
    std::thread toucher([&] {
        while (!stop) {
            for (const char* program : {"Library/quindle/quindled", "Library/quindle/quindle", "usr/local/bin/quindle"}) {
                ::utimensat(AT_FDCWD, (box / program).c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
                ::chmod((box / program).c_str(), 0755);
            }
            std::this_thread::sleep_for(5ms);
        }
    });
    for (int i = 0; i < 30; ++i) {
        timeAt(10 + i);
        EXPECT_TRUE(ask({"status"}).ok);
    }
    timeAt(60);
    const Reply done = askAsMe({"admin", "done"});
    stop = true;
    toucher.join();
    EXPECT_EQ(done, (Reply{true, "Admin is off."})) << log();
    expectWhole();
    EXPECT_FALSE(onDisk().contains("lockedUntil")) << onDisk();
    EXPECT_EQ(log().find("VIOLATION"), std::string::npos) << log();
}

// sudoers.d holding more than a window keeps, all of it files sudo trusts: the grant refuses the
// window, says why, and deletes none of them, quickly.
TEST_F(GuardedWindow, ASudoersDBeyondWhatAWindowKeepsLosesNothingAtTheGrant) {
    struct Case {
        const char* what;
        size_t files;
        size_t bytes;
        const char* why;
    };
    const Case cases[] = {{"two thousand files", 2000, 30, "it holds more than 1000 entries"},
                          {"a file of two MiB", 1, 2u << 20, "its files hold more than 1048576 bytes"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        layOut();
        for (size_t i = 0; i < c.files; ++i) {
            const std::string name = "private/etc/sudoers.d/rule" + std::to_string(i);
            box.write(name, std::string(c.bytes, '#'));
            ASSERT_EQ(::chmod((box / name).c_str(), 0440), 0);
        }
        startWithNews();
        askAsMe({"admin", "update the printer driver"});
        ask({"status"});
        EXPECT_FALSE(onDisk().value("adminOpen", false));
        EXPECT_NE(log().find(std::string("admin could not start: sudoers.d could not be kept (") + c.why + ")"), std::string::npos)
            << log();
        size_t left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(box / "private/etc/sudoers.d"))
            left += entry.path().filename().string().rfind("rule", 0) == 0 ? 1 : 0;
        EXPECT_EQ(left, c.files);
    }
}

// A program of the user's, set-user-ID to them, at /usr/local/bin/quindle in a folder of theirs
// before the window: the grant never makes it root's, and the window ends with no lock for it.
TEST_F(GuardedWindow, TheUsersOwnProgramBeforeTheWindowIsNeverMadeRootsNorLocked) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    layOut();
    const std::filesystem::path tool = box / "usr/local/bin/quindle";
    ASSERT_EQ(::chown((box / "usr/local/bin").c_str(), protectedUID(), 65534), 0);
    ASSERT_EQ(::chown(tool.c_str(), protectedUID(), 65534), 0);
    ASSERT_EQ(::chmod(tool.c_str(), 04755), 0);
    openWindow();
    timeAt(20);
    ask({"status"});
    endWindow(true);
    EXPECT_EQ(standing(tool), (Standing{true, protectedUID(), 65534, 04755, "#!/bin/sh\necho the tool\n"}));
    EXPECT_FALSE(onDisk().value("adminOpen", true)) << log();
    EXPECT_FALSE(onDisk().contains("lockedUntil")) << onDisk();
    EXPECT_NE(adminState(), "locked") << log();
}

// What the daemon keeps of its own, given to the user in a window or made theirs where nothing
// stood, is the daemon's alone within two steps of the window's end and after a kill -9: nothing
// below its folder is left another account can write, the user can add to none of its records,
// and a secret the user put among those it holds is never taken for one.
TEST_F(GuardedWindow, WhatTheDaemonKeepsOfItsOwnIsItsOwnAgainAfterTheWindow) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    const std::filesystem::path base = box / "Library/quindle";
    const char* records[] = {"events.jsonl", "blocklist.txt", "quindle.log"};
    auto expectOwn = [&] {
        const std::filesystem::path aside = base / "state/aside";
        for (auto it = std::filesystem::recursive_directory_iterator(base); it != std::filesystem::recursive_directory_iterator();
             ++it) {
            if (it->path() == aside) it.disable_recursion_pending();  // root's alone; emptied at later steps
            struct stat st {};
            ASSERT_EQ(::lstat(it->path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) << it->path();
            EXPECT_EQ(st.st_uid, 0u) << it->path();
            EXPECT_EQ(st.st_mode & 07022, 0u) << it->path() << " is open to other accounts";
        }
        EXPECT_EQ(asUser(protectedUID(),
                         [&] {
                             int reached = 0;
                             for (const char* record : records) {
                                 const int fd = ::open((base / record).c_str(), O_WRONLY | O_APPEND);
                                 if (fd >= 0) ++reached, ::close(fd);
                             }
                             for (const char* folder : {"held/mine", "reports/mine"})
                                 if (::mkdir((base / folder).c_str(), 0755) == 0) ++reached;
                             return reached;
                         }),
                  0);
        EXPECT_FALSE(std::filesystem::exists(base / "held/password"));
    };
    for (const bool done : {true, false}) {
        SCOPED_TRACE(done ? "admin done" : "at its time");
        layOut();
        box.write("Library/quindle/blocklist.txt", "kept.example\n");
        ::chmod((base / "blocklist.txt").c_str(), 0600);
        openWindow();
        for (const char* record : records) {
            ASSERT_TRUE(std::filesystem::exists(base / record)) << record;
            ASSERT_EQ(::chown((base / record).c_str(), protectedUID(), 65534), 0) << record;
        }
        for (const char* folder : {"held", "reports"}) {
            std::filesystem::create_directories(base / folder);
            ASSERT_EQ(::chown((base / folder).c_str(), protectedUID(), 65534), 0);
        }
        box.write("Library/quindle/held/password", "theirs");
        ASSERT_EQ(::chown((base / "held/password").c_str(), protectedUID(), 65534), 0);
        // Nothing here is a finding: the window ends when it is done with, or when its time is up.
        const double over = done ? 60 : 31 * 60;
        if (done) {
            endWindow(true);
        } else {
            timeAt(over);
            ask({"status"});
            timeAt(over + 5);
            ask({"status"});
        }
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << log();
        expectOwn();
        restart();
        timeAt(over + 10);
        ask({"status"});
        expectOwn();
        EXPECT_NE(log().find(" was not Quindle's own ("), std::string::npos) << log();
    }
}

// A put-back that cannot hold on the full volume: the room kept for it is gone (the window's user
// was root, and took it) while the volume is filled again at once, or the volume has no room at
// all, not even in the reserves, so that state.json cannot be written either. Nothing says the
// file was put back, and the window goes on ending, at every step and over a kill -9, until room
// returns and it holds; that tells the Zorivode, but tells and locks nothing found before again.
TEST_F(FullVolume, APutBackThatDoesNotHoldKeepsTheWindowEndingUntilItDoes) {
    const GuardedFiles guarded{box};
    struct Way {
        const char* what;
        const char* full;  ///< the simulated volume's disk-full word
        std::string ending;
    };
    const Way ways[] = {
        {"its room gone, the volume filled again at once", "refilled",
         "Admin is over, but Quindle couldn't put back every protected file yet. It keeps trying, and admin's checks "
         "go on until then."},
        {"no room at all", "",
         "Admin is over, but Quindle couldn't remove quindle-admin or put back every protected file yet. It keeps "
         "trying, and admin's checks go on until then."},
    };
    const std::string unheld = guarded.path(GuardedFiles::sudoers) + " was changed or removed (could not be restored yet)";
    const std::string held = guarded.path(GuardedFiles::sudoers) + " was changed or removed (restored)";
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        stopDaemon();
        for (const char* file : {"Library/quindle/state/state.json", "Library/quindle/state/enforced-note", "sim/disk-full",
                                 "sim/room", "sim/posts", "Library/quindle/quindle.log"})
            std::filesystem::remove(box / file);
        guarded.make();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        const auto baseline = guarded.now();
        const std::string putBack = (box / (DiskReserve::putBackPath + 1)).string();
        ASSERT_FALSE(DiskReserve::piecesThere(putBack).empty());
        box.write("sim/disk-full", way.full);
        if (std::string(way.full) == "refilled")
            for (const auto& [i, piece] : DiskReserve::piecesThere(putBack)) std::filesystem::remove(piece);
        guarded.addLine();

        timeAt(60);
        EXPECT_EQ(askAsMe({"admin", "done"}), (Reply{false, way.ending}));
        EXPECT_EQ(adminState(), "locked");
        EXPECT_NE(ask({"status"}).text.find(way.ending), std::string::npos);
        const Json ended = std::string(way.full) == "refilled" ? onDisk() : Json::parse(box.read("Library/quindle/state/enforced-note"));
        EXPECT_TRUE(GuardedFiles::says(ended, unheld)) << ended;
        EXPECT_FALSE(GuardedFiles::mentions(ended, "(restored)")) << ended;
        EXPECT_EQ(log().find("(restored)"), std::string::npos) << log();
        const double lockedUntil = ended.value("lockedUntil", 0.0);
        EXPECT_GT(lockedUntil, 0.0);
        auto tampers = [&] {
            const std::string posts = box.read("sim/posts");
            return std::count(posts.begin(), posts.end(), '\n');
        };
        const auto told = tampers();
        EXPECT_GT(told, 0);

        // Steps, and a kill -9, while the volume is still full: the file is tried again and
        // nothing is told again.
        timeAt(80);
        ask({"status"});
        restart();
        timeAt(85);
        EXPECT_EQ(adminState(), "locked");
        EXPECT_NE(ask({"status"}).text.find(way.ending), std::string::npos);
        EXPECT_NE(box.read(GuardedFiles::sudoers).find(GuardedFiles::line), std::string::npos) << "no room yet";
        EXPECT_EQ(tampers(), told) << box.read("sim/posts");

        // Room returns: the file is back, the window closes, and the lock stays as it was.
        std::filesystem::remove(box / "sim/disk-full");
        timeAt(100);
        ask({"status"});
        EXPECT_EQ(guarded.now(), baseline) << log();
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        EXPECT_FALSE(onDisk().contains("adminEnding"));
        EXPECT_EQ(onDisk().value("lockedUntil", 0.0), lockedUntil) << "no second lock";
        EXPECT_EQ(tampers(), told + 1) << box.read("sim/posts");
        EXPECT_NE(box.read("sim/posts").find("/tamper: " + held), std::string::npos) << box.read("sim/posts");
    }
}

// A window in which its user made thousands of accounts, or a thousand with names of 200 bytes,
// all administrators, on the volume kept full: `admin done` is answered while none of them could
// go yet, and so is every request in the 20 s after it; a set whose access ends meanwhile is back
// in the hosts file at that step; no made account is an administrator; the state stays small; and
// once room returns every made account is deleted, and none of the Mac's own. How fast those
// answers come is bench/made_accounts' to measure.
TEST_F(RacingVolume, WhatAWindowMadeNeverStallsTheDaemonNorOutgrowsItsState) {
    struct Case {
        const char* what;
        int made;
        size_t length;
    };
    const Case cases[] = {{"a thousand accounts of 200-byte names", 1000, 200}, {"three thousand accounts", 3000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        std::string made;
        for (int i = 1; i <= c.made; ++i) {
            std::string name = "made" + std::to_string(i);
            if (name.size() < c.length) name.resize(c.length, 'x');
            made += name + "\n";
        }
        // The lists take their room while the volume has some, as the directory's records would,
        // and take their place once it is full.
        for (const char* list : {"sim/users", "sim/admins"}) box.write(std::string(list) + ".made", box.read(list) + made);
        fill();
        spendTheCommonReserve();
        for (const char* list : {"sim/users", "sim/admins"})
            std::filesystem::rename(box / (std::string(list) + ".made"), box / list);

        timeAt(60);
        expectOff(askAsMe({"admin", "done"}));
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        EXPECT_TRUE(onDisk().contains("lockedUntil"));
        // The same lock whichever ended the window: for what was made in it, and nothing else (the
        // lock keeps a part of it, and how many more there were).
        const Json reasons = onDisk().value("lockReasons", Json::array());
        EXPECT_FALSE(reasons.empty()) << onDisk();
        for (const Json& reason : reasons) {
            const std::string said = reason.get<std::string>();
            EXPECT_TRUE(said.rfind("made", 0) == 0 || said.rfind("the account made", 0) == 0 ||
                        (said.rfind("and ", 0) == 0 && said.ends_with(" more")))
                << said;
        }
        EXPECT_LT(box.read("Library/quindle/state/state.json").size(), 12u << 10);
        EXPECT_EQ(listed("admins", "made"), std::vector<std::string>{}) << box.read("sim/admins").size();
        EXPECT_EQ(listed("users", "quindle-admin"), std::vector<std::string>{});

        // 20 s of requests; the access "news" opened at 0 for 120 s ends at the fifth.
        const auto until = std::chrono::steady_clock::now() + 20s;
        for (int i = 0; i <= 5 || std::chrono::steady_clock::now() < until; ++i) {
            if (i == 5) timeAt(130);
            EXPECT_TRUE(ask({"status"}).ok) << "request " << i;
            // A byte the closing frees may let a deletion through before the filler takes it back.
            EXPECT_LE(listed("users", "made").size(), static_cast<size_t>(c.made)) << "request " << i;
            if (i == 5) {
                EXPECT_NE(box.read("private/etc/hosts").find("0.0.0.0 news.example.com"), std::string::npos)
                    << "closed at the step its access ended";
            }
            std::this_thread::sleep_for(100ms);
        }
        EXPECT_EQ(listed("admins", "made"), std::vector<std::string>{});
        EXPECT_TRUE(fullAgain()) << "the volume stayed full";

        // Room returns: a bounded part at each step, one at least, until none is left.
        stopFilling();
        for (int i = 0; i <= c.made && !listed("users", "made").empty(); ++i) ask({"status"});
        EXPECT_EQ(listed("users", "made"), std::vector<std::string>{}) << log();
        for (const char* own : {"root", "tester", "guardian"}) EXPECT_EQ(listed("users", own).size(), 1u) << own;
        EXPECT_FALSE(onDisk().contains("ownAccounts")) << onDisk();
        EXPECT_EQ(adminState(), "locked");
    }
}

// Any failure to keep a change, not only a full disk, is answered not ok and undone; the lines
// the request logged are marked undone, and the last one says why.
TEST_F(DaemonRun, AChangeThatCannotBeKeptForAnyReasonIsUndone) {
    box.write("Library/quindle/settings.json", newsSettings());
    start();
    waitForSocket();
    // The state folder replaced by a link: the daemon writes nothing there.
    const auto folder = box / "Library/quindle/state";
    std::filesystem::rename(folder, box / "elsewhere");
    std::filesystem::create_directory_symlink(box / "elsewhere", folder);

    Reply refused = askAsMe({"open", "news"});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.text, "Quindle couldn't save this (" + folder.string() + " is a symbolic link).");
    EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));
    const std::string lines = log();
    EXPECT_NE(lines.find("  undone: news open until "), std::string::npos) << lines;
    EXPECT_EQ(lines.find("  news open until "), std::string::npos) << lines;
    EXPECT_NE(lines.find("  a request was undone: " + folder.string() + " is a symbolic link, so it could not be saved\n"),
              std::string::npos)
        << lines;

    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
    std::filesystem::remove(folder);
    std::filesystem::rename(box / "elsewhere", folder);
    start();
    waitForSocket();
    EXPECT_FALSE(Json::parse(ask({"snapshot"}).text).contains("openSet"));
}

/// Whether the daemon's folder holds anything another account could reach: every file and folder
/// below it (what was set aside, root's alone and emptied at later steps, left out) is a regular
/// file or folder of root's that no other account may write, with no flag and no entry of another
/// account's at all. The first found, or empty.
std::string notAllOwn(const std::filesystem::path& base) {
    const std::filesystem::path aside = base / "state/aside";
    auto look = [](const std::filesystem::path& path) -> std::string {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return path.string() + " is missing";
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return path.string() + " is no file or folder";
        if (st.st_uid != 0 || (st.st_mode & 07022) != 0) return path.string() + " is open to other accounts";
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const auto guards = fd >= 0 ? platform::guardsOf(fd) : std::nullopt;
        if (fd >= 0) ::close(fd);
        if (!guards || guards->anyAtAll()) return path.string() + " carries a flag or an entry";
        return {};
    };
    if (std::string found = look(base); !found.empty()) return found;
    for (auto it = std::filesystem::recursive_directory_iterator(base); it != std::filesystem::recursive_directory_iterator();
         ++it) {
        if (it->path() == aside) {
            it.disable_recursion_pending();
            continue;
        }
        if (std::string found = look(it->path()); !found.empty()) return found;
    }
    return {};
}

// In a window, as root: the daemon stopped, one of its folders given what the daemon would carry
// on to what it makes there (a default entry for the user), an entry of the user's own, or a flag,
// and state.json opened to all; then a kill -9 and two more starts. The state is read and kept at
// every start, never thrown away, the window ends as it should, and nothing below the daemon's
// folder is left with an entry or open to another account.
TEST_F(GuardedWindow, WhatAWindowLeavesOnTheDaemonsFoldersNeverCostsItsState) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a folder entries and flags";
    if (const std::string why = test::whyNoGuards(box.path()); !why.empty()) GTEST_SKIP() << why;
    struct Way {
        const char* what;
        std::function<bool(const std::filesystem::path&)> put;
    };
    const Way ways[] = {
        {"a default entry for the user",
         [](const std::filesystem::path& p) { return test::grantWrite(p, protectedUID(), test::List::passedOn); }},
        {"an entry for the user", [](const std::filesystem::path& p) { return test::grantWrite(p, protectedUID()); }},
        {"an immutable flag", [](const std::filesystem::path& p) { return test::setFlag(p, FS_IMMUTABLE_FL); }},
        {"an append-only flag", [](const std::filesystem::path& p) { return test::setFlag(p, FS_APPEND_FL); }},
    };
    const std::filesystem::path base = box / "Library/quindle";
    for (const char* folder : {"Library/quindle", "Library/quindle/state"}) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(folder) + ", " + way.what);
            layOut();
            openWindow();
            const double started = onDisk().value("adminStart", 0.0);
            ASSERT_GT(started, 0.0);
            ::kill(pid, SIGKILL);
            EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
            ASSERT_EQ(::chmod((base / "state/state.json").c_str(), 0666), 0);
            ASSERT_TRUE(way.put(box / folder)) << std::strerror(errno);
            start();
            waitForSocket();
            for (int starts = 0; starts < 2; ++starts) {
                timeAt(10 + starts);
                ask({"status"});
                restart();
            }
            EXPECT_EQ(log().find("starting from a fresh state"), std::string::npos) << log();
            EXPECT_EQ(onDisk().value("adminStart", 0.0), started) << "the window is the one on record";
            // What the window did to the folder is a finding, though the daemon's writes put it
            // right first: the window ended at the first step, locked for it.
            EXPECT_FALSE(onDisk().value("adminOpen", true)) << log();
            EXPECT_FALSE(onDisk().contains("adminEnding")) << onDisk();
            EXPECT_TRUE(GuardedFiles::mentions(onDisk(), (box / folder).string() + " was changed or removed")) << onDisk();
            EXPECT_EQ(adminState(), "locked");
            EXPECT_EQ(notAllOwn(base), "");
        }
    }
}

// A window's state lost in it (removed, or state.json made another name of a file of the user's),
// then a kill -9: the start locks, and goes through the daemon's folder as a window's end would,
// so that nothing the window gave the user there stays theirs; and a window whose running daemon
// finds its state gone ends at once in the same lock, however soon it is stopped after.
TEST_F(GuardedWindow, AWindowsStateLostLocksAndLeavesNothingOfTheUsersBehind) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    const std::filesystem::path base = box / "Library/quindle";
    const std::string reason = "Quindle's state was deleted while an admin window was open";
    struct Way {
        const char* what;
        bool killed;  ///< the daemon is stopped before its next step; else the step finds it
        std::function<void()> lose;
    };
    const Way ways[] = {
        {"state.json removed, then a kill -9", true, [&] { std::filesystem::remove(base / "state/state.json"); }},
        {"state.json made another name of the user's file, then a kill -9", true,
         [&] {
             box.write("Users/tester/mine.json", "my notes\n");
             std::filesystem::remove(base / "state/state.json");
             ASSERT_EQ(::link((home() / "mine.json").c_str(), (base / "state/state.json").c_str()), 0);
         }},
        {"state.json removed while the daemon runs", false, [&] { std::filesystem::remove(base / "state/state.json"); }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        layOut();
        openWindow();
        for (const char* given : {"held", "reports"}) {
            std::filesystem::create_directories(base / given);
            ASSERT_EQ(::chown((base / given).c_str(), protectedUID(), 65534), 0);
        }
        box.write("Library/quindle/held/password", "theirs");
        ASSERT_EQ(::chown((base / "held/password").c_str(), protectedUID(), 65534), 0);
        box.write("Library/quindle/error.log", "");
        ASSERT_EQ(::chown((base / "error.log").c_str(), protectedUID(), 65534), 0);
        std::filesystem::create_directories(box / "private/var/run");
        ASSERT_EQ(::chown((box / "private/var/run").c_str(), protectedUID(), 65534), 0);
        if (way.killed) {
            ::kill(pid, SIGKILL);
            EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
            way.lose();
            start();
            waitForSocket();
        } else {
            // A step long enough after the last write to write the state again: what it found
            // gone is a finding before it is written anew, and a kill -9 right after loses nothing.
            way.lose();
            timeAt(40);
            ask({"status"});
            ::kill(pid, SIGKILL);
            EXPECT_EQ(exitWithin(patience), 128 + SIGKILL);
            start();
            waitForSocket();
        }
        timeAt(50);
        ask({"status"});
        EXPECT_EQ(adminState(), "locked") << log();
        EXPECT_TRUE(GuardedFiles::says(onDisk(), reason)) << onDisk();
        EXPECT_FALSE(onDisk().value("adminOpen", true)) << onDisk();
        EXPECT_EQ(notAllOwn(base), "");
        EXPECT_FALSE(std::filesystem::exists(base / "held/password")) << "a secret the user held is never trusted";
        struct stat st {};
        ASSERT_EQ(::lstat((box / "private/var/run").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 022, 0u);
        if (way.killed) {
            EXPECT_NE(log().find("VIOLATION: " + reason + "; admin locked for 7 days"), std::string::npos) << log();
        }
    }
}

// The same on the volume the user keeps full, where no fresh copy of anything can be made: a
// window's state folder given a default entry for the user and state.json opened to all, then
// kill -9s, keeps its state; its state removed, then a kill -9, locks; and either way nothing of the
// user's is left in the daemon's folder.
TEST_F(RacingVolume, AWindowsStateOutlivesWhatIsDoneToItsFolderOnTheFullVolume) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a folder entries and a file away";
    const std::filesystem::path base = box / "Library/quindle";
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "its state removed" : "its state folder given a default entry");
        fresh();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        const double started = onDisk().value("adminStart", 0.0);
        ASSERT_GT(started, 0.0);
        std::filesystem::create_directories(base / "reports");
        ASSERT_EQ(::chown((base / "reports").c_str(), protectedUID(), 65534), 0);
        fill();
        stopDaemon();
        if (lost) {
            std::filesystem::remove(base / "state/state.json");
        } else {
            ASSERT_EQ(::chmod((base / "state/state.json").c_str(), 0666), 0);
            ASSERT_TRUE(test::grantWrite(base / "state", protectedUID(), test::List::passedOn)) << std::strerror(errno);
        }
        start();
        waitForSocket();
        restart();
        restart();
        timeAt(10);
        ask({"status"});
        EXPECT_EQ(log().find("starting from a fresh state"), std::string::npos) << log();
        if (lost) {
            EXPECT_EQ(adminState(), "locked") << log();
            EXPECT_TRUE(GuardedFiles::says(onDisk(), "Quindle's state was deleted while an admin window was open"))
                << onDisk();
        } else {
            EXPECT_EQ(onDisk().value("adminStart", 0.0), started) << log();
        }
        EXPECT_EQ(notAllOwn(base), "");
        EXPECT_TRUE(fullAgain()) << "the volume stayed full";
    }
}


// state.json made another name of a file of the user's, and held open, on the volume the user keeps
// full: no fresh copy of it can be made, nor may it be changed where it stands (its other name may
// be a file of the system's), so it is set aside; what it held is still read, through the
// descriptor that was checked, and the window's state is kept and written anew, never thrown away.
TEST_F(RacingVolume, AStateThatCouldNotBeMadeTheDaemonsOwnIsReadAsFound) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file another name in the user's home";
    const std::filesystem::path state = box / "Library/quindle/state/state.json";
    fresh();
    startAndSpendTheReserve();
    ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
    const double started = onDisk().value("adminStart", 0.0);
    ASSERT_GT(started, 0.0);
    fill();
    stopDaemon();
    const std::filesystem::path theirs = box / "Users/tester/mine.json";
    ASSERT_EQ(::link(state.c_str(), theirs.c_str()), 0) << std::strerror(errno);
    const int held = ::open(theirs.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    start();
    waitForSocket();
    timeAt(10);
    ask({"status"});
    ::close(held);
    const std::string lines = log();
    EXPECT_NE(lines.find("  state.json was not Quindle's own and could not be made so (it has other names); its state "
                         "is kept, and written anew"),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("starting from a fresh state"), std::string::npos) << lines;
    EXPECT_EQ(onDisk().value("adminStart", 0.0), started);
    struct stat st {};
    ASSERT_EQ(::lstat(state.c_str(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u) << "the file the daemon writes has no name of the user's";
    EXPECT_TRUE(fullAgain()) << "the volume stayed full";
}

// What a window's root can put where the daemon writes one of its files, with the daemon held
// meanwhile (SIGSTOP), then let go or killed (-9) and started again: a folder of the user's with a
// file in it, a FIFO, a socket, a link to a folder of theirs. Each gives way at the daemon's next
// write of that file (or its start's, or the end's sweep), which holds: `admin done`, a freeze and
// two more starts keep the lock, the freeze and the day's count of windows, the state never
// thrown away for it (but where the state itself was removed and the daemon killed before it
// could write it again: the start then finds a window's state lost and locks); each file the daemon
// writes is a regular file of root's again, nothing below its folder is another account's, and no
// link was followed.
template <class Base>
class WhereTheDaemonWrites : public Base, public ::testing::WithParamInterface<const char*> {
protected:
    using Base::box;
    using Base::pid;
    struct Thing {
        const char* what;
        std::function<void(const std::filesystem::path&)> put;
    };
    std::vector<Thing> things() {
        return {
            {"a folder of the user's with a file in it",
             [this](const std::filesystem::path& at) {
                 std::filesystem::create_directories(at);
                 box.write(std::filesystem::relative(at / "theirs", box.path()).string(), "");
                 for (const auto& one : {at / "theirs", at}) ASSERT_EQ(::chown(one.c_str(), protectedUID(), 65534), 0);
                 ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
             }},
            {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }},
            {"a socket",
             [](const std::filesystem::path& at) {
                 const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 ASSERT_LT(at.string().size(), sizeof address.sun_path);
                 at.string().copy(address.sun_path, at.string().size());
                 ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
                 ::close(fd);
             }},
            {"a link to a folder of the user's",
             [this](const std::filesystem::path& at) {
                 box.write("Users/tester/kept/mine", "theirs");
                 std::filesystem::create_directory_symlink(box / "Users/tester/kept", at);
             }},
        };
    }
    /// A fresh Mac with a window open on it, as the fixture lays it out.
    virtual void openOne() = 0;
    /// Whether the volume stayed as the fixture keeps it.
    virtual bool volumeAsKept() { return true; }
    /// Whether the volume has room for a file made anew (the note of what the daemon enforced is
    /// made again only then).
    virtual bool withRoom() const { return true; }

    void run() {
        const std::string file = GetParam();
        const bool isState = file == "Library/quindle/state/state.json";
        // What the daemon writes in every one of these runs: a regular file of its own again.
        std::set<std::string> written = {"Library/quindle/state/state.json", "Library/quindle/events.jsonl",
                                         "Library/quindle/quindle.log"};
        if (withRoom()) written.insert("Library/quindle/state/enforced-note");
        const char* daemonsFiles[] = {
            "Library/quindle/state/state.json", "Library/quindle/state/settings.last-good.json",
            "Library/quindle/state/enforced-note", "Library/quindle/state/apps.json", "Library/quindle/events.jsonl",
            "Library/quindle/quindle.log", "Library/quindle/error.log", "Library/quindle/blocklist.txt",
            "Library/quindle/reports/2026-12-14.txt", "Library/quindle/held/password",
            "var/log/quindle-leave.log"};
        const std::filesystem::path at = box / file;
        for (const Thing& thing : things()) {
            for (const bool killed : {false, true}) {
                SCOPED_TRACE(std::string(thing.what) + (killed ? ", then a kill -9" : ", the daemon let go"));
                ASSERT_NO_FATAL_FAILURE(openOne());
                const double started = this->onDisk().value("adminStart", 0.0);
                ASSERT_GT(started, 0.0);
                ASSERT_EQ(::kill(pid, SIGSTOP), 0);
                std::filesystem::remove_all(at);
                std::filesystem::create_directories(at.parent_path());
                ASSERT_NO_FATAL_FAILURE(thing.put(at));
                if (killed) {
                    ASSERT_EQ(::kill(pid, SIGKILL), 0);
                    EXPECT_EQ(this->exitWithin(patience), 128 + SIGKILL);
                    this->start();
                    this->waitForSocket();
                } else {
                    ASSERT_EQ(::kill(pid, SIGCONT), 0);
                }
                this->timeAt(60);
                this->askAsMe({"admin", "done"});
                // However the end went (at once, or at a step after, as the daemon's own steps
                // find it), the window is over in the end.
                double step = 65;
                EXPECT_TRUE(within([&] {
                    this->timeAt(step += 5);
                    this->ask({"status"});
                    return !this->onDisk().value("adminOpen", true);
                })) << this->log();
                const Reply frozen = this->askAsMe({"freeze", "2d"});
                const Json then = this->onDisk();
                EXPECT_EQ(then.contains("freezeUntil"), frozen.ok) << frozen.text;
                if (!frozen.ok) {
                    EXPECT_EQ(frozen.text, Server::diskFullText);
                }
                for (int starts = 0; starts < 2; ++starts) this->restart();
                this->timeAt(step + 5);
                EXPECT_TRUE(this->ask({"status"}).ok);
                const Json now = this->onDisk();
                for (const char* key : {"lockedUntil", "lockReasons", "freezeUntil", "adminUsed", "adminStart"})
                    EXPECT_EQ(now.value(key, Json()), then.value(key, Json())) << key;
                EXPECT_FALSE(now.value("adminOpen", true));
                if (isState && killed) {
                    // Removed, and the daemon never ran to write it again: the start finds the
                    // window's state lost, and locks.
                    EXPECT_TRUE(GuardedFiles::mentions(now, "Quindle's state was deleted while an admin window was open"))
                        << now;
                } else {
                    EXPECT_EQ(now.value("adminStart", 0.0), started) << "the window on record";
                    EXPECT_EQ(this->log().find("starting from a fresh state"), std::string::npos) << this->log();
                }
                if (isState) {
                    EXPECT_TRUE(now.contains("lockedUntil")) << now << this->log();
                }
                for (const char* one : daemonsFiles) {
                    struct stat st {};
                    if (::lstat((box / one).c_str(), &st) != 0) {
                        EXPECT_EQ(written.count(one), 0u) << one << " is missing";
                        continue;
                    }
                    EXPECT_TRUE(S_ISREG(st.st_mode)) << one;
                    EXPECT_EQ(st.st_uid, 0u) << one;
                    EXPECT_EQ(st.st_mode & 022, 0u) << one;
                }
                EXPECT_EQ(notAllOwn(box / "Library/quindle"), "");
                if (std::filesystem::exists(box / "Users/tester/kept")) {
                    EXPECT_TRUE(std::filesystem::exists(box / "Users/tester/kept/mine")) << "a link is never followed";
                }
                EXPECT_TRUE(volumeAsKept());
            }
        }
    }
};

const char* const whereTheDaemonWrites[] = {
    "Library/quindle/state/state.json",       "Library/quindle/state/settings.last-good.json",
    "Library/quindle/state/enforced-note",    "Library/quindle/state/apps.json",
    "Library/quindle/events.jsonl",           "Library/quindle/quindle.log",
    "Library/quindle/error.log",              "Library/quindle/blocklist.txt",
    "Library/quindle/state/space-reserve-00", "Library/quindle/reports/2026-12-14.txt",
    "Library/quindle/held/password",          "var/log/quindle-leave.log",
};

std::string fileName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name;
    for (const char c : std::string_view(info.param).substr(std::string_view(info.param).rfind('/') + 1))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
}

class WhereTheDaemonWritesWithRoom : public WhereTheDaemonWrites<GuardedWindow> {
protected:
    void openOne() override {
        layOut();
        openWindow();
    }
};

TEST_P(WhereTheDaemonWritesWithRoom, WhateverAWindowPutsThereGivesWayAndTheStateOutlivesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a folder away";
    run();
}
INSTANTIATE_TEST_SUITE_P(EachFile, WhereTheDaemonWritesWithRoom, ::testing::ValuesIn(whereTheDaemonWrites), fileName);

class WhereTheDaemonWritesOnTheFullVolume : public WhereTheDaemonWrites<RacingVolume> {
protected:
    void openOne() override {
        fresh();
        startAndSpendTheReserve();
        ASSERT_TRUE(askAsMe({"admin", "update the printer driver"}).ok) << log();
        fill();
    }
    bool volumeAsKept() override { return fullAgain(); }
    bool withRoom() const override { return false; }
};

TEST_P(WhereTheDaemonWritesOnTheFullVolume, WhateverAWindowPutsThereGivesWayAndTheStateOutlivesIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a folder away";
    run();
}
INSTANTIATE_TEST_SUITE_P(EachFile, WhereTheDaemonWritesOnTheFullVolume,
                         ::testing::Values("Library/quindle/state/state.json",
                                           "Library/quindle/state/settings.last-good.json",
                                           "Library/quindle/events.jsonl", "Library/quindle/quindle.log",
                                           "Library/quindle/state/enforced-note"),
                         fileName);

}  // namespace
}  // namespace quindle::test
