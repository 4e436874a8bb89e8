// The built `quindle` program against a recording stand-in for the daemon on a temporary socket.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "Help.h"
#include "Patience.h"
#include "ReachableCopy.h"
#include "Relay.h"
#include "Sandbox.h"
#include "SimulatedMac.h"
#include "ToolRun.h"
#include "base/Text.h"
#include "services/SocketServer.h"

namespace quindle::test {
namespace {

using Words = std::vector<std::string>;

/// Listens on a socket path and answers every request with a set reply, keeping the words.
class RecordingDaemon {
public:
    explicit RecordingDaemon(const std::string& path) : server_(path) {
        // The thread starts in the constructor's body, when every member exists, because its
        // handler uses mutex_, received_ and answer_.
        thread_ = std::thread([this] {
            server_.serve([this](const Words& words, uint32_t, int32_t) {
                std::lock_guard lock(mutex_);
                received_.push_back(words);
                return answer_;
            });
        });
    }
    ~RecordingDaemon() {
        // join waits for serve to return, so stop has to come first. Without the join, destroying
        // a running std::thread would end the whole test program.
        server_.stop();
        thread_.join();
    }
    void answer(Reply reply) {
        // The handler reads answer_ on the server's thread, hence the lock. The new reply holds
        // for each later request until it is replaced again.
        std::lock_guard lock(mutex_);
        answer_ = std::move(reply);
    }
    std::vector<Words> received() {
        // The list is copied under the lock, so a test can compare it while the server goes on
        // recording.
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    UnixSocketServer server_;
    std::mutex mutex_;
    std::vector<Words> received_;
    Reply answer_{true, "noted"};
    std::thread thread_;
};

// Gives each test a sandbox and a socket path inside it. The path has nobody behind it until the
// test starts a RecordingDaemon there, so a test without one sees the tool with the daemon down.
class ToolTest : public ::testing::Test {
protected:
    ToolTest() {
        // Readable by any user, so the tool can also run as an ordinary person.
        std::filesystem::permissions(box.path(), std::filesystem::perms::all);
        socket = (box / "quindle.sock").string();
    }

    ToolRun run(const Words& args, int asUser = -1) {
        ToolOptions options;
        // This is the child's whole environment, so nothing from the tester's own session leaks
        // in. HOME lies in the sandbox, and tests that need the folder to be there create it
        // first.
        options.env = {{"QUINDLE_SOCKET", socket}, {"HOME", (box / "home").string()}, {"PATH", "/usr/bin:/bin"}};
        options.asUser = asUser;
        // A copy, so that the build folder need not be open to other users.
        if (asUser >= 0) options.program = reachableCopy(builtTool()).string();
        return runTool(args, options);
    }

    Sandbox box;
    std::string socket;
};

TEST_F(ToolTest, SaysTheDaemonIsNotRunningAtThePathInEffect) {
    ToolRun r = run({"rules"});
    EXPECT_EQ(r.status, 1);
    // The message carries the path from QUINDLE_SOCKET and goes to standard output; standard error
    // stays empty even though the status is 1.
    EXPECT_EQ(r.out, "Quindle is not running (could not reach " + socket + "). Is it installed?\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(ToolTest, UnknownCommandPrintsTheUsage) {
    ToolRun r = run({"Status"});
    EXPECT_EQ(r.status, 1);
    // The expected usage is taken from cli::help itself, so rewording the help leaves this test
    // alone. What is pinned is the first line and the blank line after it.
    EXPECT_EQ(r.out, "Unknown command: Status\n\n" + cli::help() + "\n");
}

TEST_F(ToolTest, RelaysWordsAndTakesTheStatusFromTheReply) {
    RecordingDaemon daemon(socket);
    ToolRun freeze = run({"freeze", "until", "morning"});
    EXPECT_EQ(freeze.status, 0);
    EXPECT_EQ(freeze.out, "noted\n");

    daemon.answer({false, "Loosening waits 6 hours."});
    ToolRun delay = run({"delay", "12h"});
    EXPECT_EQ(delay.status, 1);
    EXPECT_EQ(delay.out, "Loosening waits 6 hours.\n");

    // Shows how typed words become requests: the words after `freeze` are joined into one, and
    // `delay 12h` becomes a `change` request with the setting and its value. The exit status
    // follows the reply's flag, true giving 0 and false giving 1.
    EXPECT_EQ(daemon.received(), (std::vector<Words>{{"freeze", "until morning"}, {"change", "delay", "12h"}}));
}

TEST_F(ToolTest, VersionShortNeverTouchesTheSocket) {
    // The daemon is up so that a request would be recorded; with none running, an empty list would
    // prove nothing.
    RecordingDaemon daemon(socket);
    ToolRun r = run({"version", "--short"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.9.59\n");
    EXPECT_TRUE(daemon.received().empty());
}

TEST_F(ToolTest, VersionWithTheDaemonDownStillReports) {
    ToolRun r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "0.9.59\ncommand  0.9.59  (" + builtTool() +
                  ")\ndaemon   not answering\napp      not in Applications  (menu bar and setup)\n");
}

TEST_F(ToolTest, VersionComparesTheDaemonAndTheInstalledApp) {
    RecordingDaemon daemon(socket);
    // The reply ends with a newline and the expected table has no blank line after the daemon's
    // version, so the tool has to trim it.
    daemon.answer({true, "0.9.59\n"});
    box.write("mac/Applications/quindle.app/Contents/Info.plist",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "  <key>CFBundleShortVersionString</key>\n  <string>0.9.60</string>\n</dict>\n</plist>\n");
    ToolOptions options;
    // run() has no way to add QUINDLE_SIM_ROOT, so the environment is built here. It points the
    // tool at the sandbox's Applications folder, where the app says 0.9.60 while command and
    // daemon say 0.9.59; that one difference brings the closing advice.
    options.env = {{"QUINDLE_SOCKET", socket}, {"QUINDLE_SIM_ROOT", (box / "mac").string()}};
    ToolRun r = runTool({"version"}, options);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.9.59\ncommand  0.9.59  (" + builtTool() +
                         ")\ndaemon   0.9.59\napp      0.9.60  (menu bar and setup)\n"
                         "Not all the same: open Quindle from Applications, then Overview, then Update Quindle.\n");
    EXPECT_EQ(daemon.received(), std::vector<Words>{{"version"}});
}

TEST_F(ToolTest, APersonSeesTheGuideBeforeTheirFirstStatusOnly) {
    RecordingDaemon daemon(socket);
    daemon.answer({true, "Everything is closed."});
    std::filesystem::create_directories(box / "home");
    // When the suite is root, the folder belongs to root, and the child with its other user id
    // could not write there unless it were opened.
    std::filesystem::permissions(box / "home", std::filesystem::perms::all);
    // As a person (not root), with a home folder the tool may write its defaults into.
    const int nobody = 65534;
    ToolRun first = run({}, nobody);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, cli::guide() + "\nEverything is closed.\n\nHelp: quindle help\n");
    // Nothing is changed between the two runs, and the daemon's answer is the same, so the missing
    // guide comes from what the first run left behind.
    ToolRun second = run({}, nobody);
    EXPECT_EQ(second.out, "Everything is closed.\n\nHelp: quindle help\n");
    // The bare command sends a request with no words. Two empty entries mean one request for each
    // run, so showing the guide costs no extra one.
    EXPECT_EQ(daemon.received(), (std::vector<Words>{{}, {}}));
}

// scripts/try asks `version` until the daemon answers, and its session counts on the first
// status still showing the guide.
TEST_F(ToolTest, AskingTheVersionLeavesTheGuideForTheFirstStatus) {
    RecordingDaemon daemon(socket);
    daemon.answer({true, "0.9.59\n"});
    std::filesystem::create_directories(box / "home");
    std::filesystem::permissions(box / "home", std::filesystem::perms::all);
    const int nobody = 65534;
    ToolRun asked = run({"version"}, nobody);
    EXPECT_EQ(asked.status, 0) << asked.err;
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(asked.out.find("\ndaemon   0.9.59\n"), std::string::npos) << asked.out;
    EXPECT_EQ(asked.out.find(cli::guide()), std::string::npos);

    daemon.answer({true, "Everything is closed."});
    ToolRun first = run({}, nobody);
    EXPECT_EQ(first.out, cli::guide() + "\nEverything is closed.\n\nHelp: quindle help\n");
}

// Drives the Relay inside the test process instead of the built program, so that the time limit
// can be set to 300 milliseconds.
TEST(RelayTimeLimit, ADaemonThatNeverAnswersIsGivenUpOn) {
    Sandbox box;
    const std::string path = (box / "silent.sock").string();
    std::vector<UnixSocketServer::Answer> held;  // kept unanswered until the test ends
    std::mutex mutex;
    UnixSocketServer server(path);
    std::thread serving([&] {
        server.serveAnswering([&](std::vector<std::string>, uint32_t, int32_t, std::optional<ProcessToken>,
                                  UnixSocketServer::Answer answer) {
            std::lock_guard lock(mutex);
            held.push_back(std::move(answer));
        });
    });
    std::ostringstream out;
    cli::Relay relay(cli::Relay::socketClient(std::chrono::milliseconds(300)), out, [&] { return path; });
    // relay ends by throwing Ended with the exit status. A status still at -1 afterwards would
    // mean that it returned normally.
    int status = -1;
    try {
        relay.relay({"rules"});
    } catch (const cli::Ended& ended) {
        status = ended.status;
    }
    EXPECT_EQ(status, 1);
    // The limit of 300 milliseconds is told as 1 second, not as 0.
    EXPECT_EQ(out.str(), "Quindle did not answer within 1 second (" + path +
                             "), so the command gave up. Try again in a moment.\n");
    // The server is stopped before the join, since the thread stays in serveAnswering until then.
    server.stop();
    serving.join();
}

// A daemon that answers, but with something that is no reply: the person is told so, not sent
// to look for a daemon that is running. A socket nobody listens on is still "not running".
TEST(RelayReplies, AnUnreadableReplyIsNotADaemonThatIsNotRunning) {
    Sandbox box;
    const std::string path = (box / "garbled.sock").string();
    std::ostringstream out;
    cli::Relay relay(cli::Relay::socketClient(patience), out, [&] { return path; });
    auto status = [&] {
        try {
            relay.relay({"status"});
        } catch (const cli::Ended& ended) {
            return ended.status;
        }
        return 0;
    };
    // No socket file exists at this point, so this is the "not running" case that the second half
    // is compared with.
    EXPECT_EQ(status(), 1);
    EXPECT_EQ(out.str(), cli::Relay::notRunningSentence(path) + "\n");

    // A plain socket is used because UnixSocketServer answers through its own reply type and could
    // not send a garbled line.
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf cuts a path too long for sun_path and still ends it with a zero byte.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    std::thread garbling([&] {
        // Takes exactly one connection, to match the one status() call below; the join after that
        // call would otherwise wait on accept.
        int fd = ::accept(listener, nullptr, nullptr);
        // The request is read first, so the relay has sent its line before the answer and the
        // close arrive.
        SocketProtocol::readLine(fd);
        SocketProtocol::writeAll(fd, "<html>502 Bad Gateway</html>\n");
        ::close(fd);
    });
    // Drops the first sentence, or the last comparison would see both.
    out.str("");
    EXPECT_EQ(status(), 1);
    garbling.join();
    ::close(listener);
    EXPECT_EQ(out.str(), "Quindle answered, but its reply could not be read (" + path + "). Try again in a moment.\n");
}

// The tool against the built daemon on a simulated Mac whose Zorivode, a person, has accepted:
// whatever follows `leave cancel`, the stop waiting is called off.
TEST(ToolOnASimulatedMac, LeaveCancelCallsTheStopOffWhateverFollowsIt) {
    SimulatedMac mac;
    mac.root().write("Library/quindle/settings.json", R"({ "me" : "tester", "guardian" : "zori", "trial" : true,
        "dnsProxy" : false, "safeSearch" : false, "blocklist" : false,
        "guardianService" : { "baseURL" : "http://127.0.0.1:1", "installID" : "install-1", "installKey" : "key-1",
                              "status" : "accepted", "guardianEmail" : "zori@example.com" } })");
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    ToolOptions options;
    options.env = {{"QUINDLE_SOCKET", mac.socketPath()}, {"HOME", (mac.root() / "home").string()},
                   {"PATH", "/usr/bin:/bin"}};
    // The extra words are a bare control character, a word followed by the terminal sequence that
    // clears the screen, and two bytes that are not valid UTF-8.
    for (const std::string& further : {std::string("\x01"), std::string("now\x1b[2J"), std::string("\xff\xfe")}) {
        // Escaped, so that a failure message shows which word was in use without sending its raw
        // bytes to the terminal.
        SCOPED_TRACE(text::escapedControls(further));
        // Each round sets the stop anew, because the round before has cancelled it. The assertions
        // end the test if it was not set, as the cancelling would then prove nothing.
        ToolRun asked = runTool({"leave"}, options);
        ASSERT_EQ(asked.status, 0) << asked.out;
        ASSERT_TRUE(text::startsWith(asked.out, "Quindle stops protecting your Mac at ")) << asked.out;
        ToolRun cancelled = runTool({"leave", "cancel", further}, options);
        EXPECT_EQ(cancelled.status, 0);
        EXPECT_EQ(cancelled.out, "Cancelled. Quindle keeps protecting your Mac.\n");
        // Nothing waits any more.
        ToolRun again = runTool({"leave", "cancel"}, options);
        // A plain cancel serves as the probe here: it fails with status 1 when there is nothing
        // left to call off.
        EXPECT_EQ(again.status, 1);
        EXPECT_EQ(again.out, "Quindle isn't set to stop protecting your Mac.\n");
    }
    EXPECT_TRUE(mac.stop());
}

}  // namespace
}  // namespace quindle::test
