/*
 * Drives the Safari extension's message handler against daemons that listen on a Unix socket
 * inside a sandbox, and checks three things: the words that reach the socket, the JSON that comes
 * back, and the small mark file kept below the home folder. `send` passes words and gives an
 * Outcome, `handle` turns a message into words and the Outcome into an answer, and `beginRequest`
 * adds the mark and the one completion. StandInDaemon serves well-formed replies, while RawDaemon
 * serves exact bytes or silence. The last tests run the built program with a prepared input and
 * environment, once against a simulated Mac.
 */
#include "SafariWebExtensionHandler.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "ExtensionContext.h"
#include "Patience.h"
#include "Sandbox.h"
#include "SimulatedMac.h"
#include "StandInDaemon.h"
#include "base/Text.h"
#include "services/SocketClient.h"
#include "TestPaths.h"

namespace quindle {
namespace {

using namespace std::chrono_literals;
using test::Sandbox;
using test::StandInDaemon;
using Words = std::vector<std::string>;
using Outcome = SafariWebExtensionHandler::Outcome;

// The socket file does not exist in these cases, so connect fails with ENOENT, and the system's
// text for that error stands in the parentheses.
const std::string notRunning = "quindle is not running (connect: No such file or directory)";

/// A daemon that answers every request with the same raw bytes (or, when told to, never accepts),
/// for replies the real server never writes.
class RawDaemon {
public:
    // With `accepting` false the socket still listens but no thread is started. The thread starts
    // in the body, when every member, also the lock and the list declared after it, has been
    // constructed.
    RawDaemon(std::string path, std::string reply, bool accepting = true) : path_(std::move(path)), reply_(std::move(reply)) {
        // A socket file left at the path would make bind fail with "address in use", so the name
        // is removed first.
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ::unlink(path_.c_str());
        // A constructor returns no value, which the ASSERT macros need to be able to do, so a
        // failed setup is recorded with ADD_FAILURE and the test goes on.
        if (SocketProtocol::bindTo(fd_, path_) != 0 || ::listen(fd_, 4) != 0) ADD_FAILURE() << "cannot listen";
        if (accepting) thread_ = std::thread([this] { serve(); });
    }
    // The order matters: shutdown makes the blocked accept fail, which ends `serve`, and the join
    // waits for that. Closing first could let the descriptor's number be reused while the thread
    // still accepts on it.
    ~RawDaemon() {
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // Returns a copy taken under the lock, because the serving thread may add a line at the same
    // time.
    std::vector<std::string> lines() const {
        std::lock_guard guard(lock_);
        return lines_;
    }

private:
    // Serves one connection at a time until accept fails, which is how the destructor stops it.
    void serve() {
        for (;;) {
            int peer = ::accept(fd_, nullptr, nullptr);
            if (peer < 0) return;
            std::string line = SocketProtocol::readLine(peer);
            {
                // The line is stored before the reply is written or the connection closed. A
                // client that has its answer, or has seen the end of the stream, therefore finds
                // its request in `lines()` without waiting.
                std::lock_guard guard(lock_);
                lines_.push_back(line);
            }
            // An empty reply writes nothing, so the client sees only the close that follows.
            SocketProtocol::writeAll(peer, reply_);
            ::close(peer);
        }
    }

    std::string path_;
    std::string reply_;
    int fd_ = -1;
    std::thread thread_;
    mutable std::mutex lock_;
    std::vector<std::string> lines_;
};

// Gives each test its own sandbox with a socket path and a home folder. No daemon listens until a
// test makes one, so a test that makes none sees the handler's answers to a missing socket.
class SafariHandlerTest : public ::testing::Test {
protected:
    std::string socket() const { return (box / "d.sock").string(); }
    std::string home() const { return (box / "home").string(); }
    // Each call builds a new handler, so nothing held in one handler object carries over between
    // requests; what lasts is in the mark file and the daemon.
    SafariWebExtensionHandler handler(std::chrono::milliseconds limit = test::patience) const {
        return SafariWebExtensionHandler(socket(), home(), limit);
    }
    std::filesystem::path mark() const { return box / "home" / SafariWebExtensionHandler::seenMark; }
    std::string markText() const { return box.read("home/" + std::string(SafariWebExtensionHandler::seenMark)); }
    /// Sets the mark's modification time far into the past, so that a renewal shows.
    void ageMark() const {
        // One billion seconds after 1970 lies in September 2001, far outside the minute that
        // `markIsFresh` allows. The mark must exist already, or utimensat fails and the check
        // reports it.
        timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, mark().c_str(), times, 0), 0);
    }
    // True when the mark was modified within the last 60 seconds; a missing mark counts as not
    // fresh.
    bool markIsFresh() const {
        struct stat st {};
        if (::stat(mark().c_str(), &st) != 0) return false;
        return st.st_mtim.tv_sec > ::time(nullptr) - 60;
    }
    // Goes the whole way through `beginRequest`, unlike the tests that call `handle` directly, and
    // requires exactly one completion. A context left without an answer yields a null Json, which
    // equals none of the expected answers.
    Json request(const std::vector<Json>& items) const {
        platform::StandInExtensionContext context(items);
        handler().beginRequest(context);
        EXPECT_EQ(context.completions(), 1);
        return context.answer().value_or(Json());
    }

    Sandbox box;
};

// ---------------------------------------------------------------------------------------------
// Messages that ask nothing

TEST_F(SafariHandlerTest, MessagesWithoutAKnownOpAnswerUnknownOpAndStillRenewTheMark) {
    StandInDaemon daemon(socket());
    box.write("home/Library/Caches/safari-seen", "full private");
    // The text ends in a space because the missing or unusable op is put after "unknown op " as an
    // empty string.
    const Json unknownEmpty = {{"type", "error"}, {"text", "unknown op "}};
    struct Case {
        std::vector<Json> items;
        Json answer;
    };
    const std::vector<Case> cases = {
        {{Json::object()}, unknownEmpty},
        {{Json{{"op", 5}}}, unknownEmpty},
        {{Json{{"op", nullptr}}}, unknownEmpty},
        {{Json{{"op", "SNAPSHOT"}}}, {{"type", "error"}, {"text", "unknown op SNAPSHOT"}}},
        {{}, unknownEmpty},                                   // no input item
        {{Json::array({Json{{"op", "close"}}})}, unknownEmpty},  // not a dictionary
        {{Json("snapshot")}, unknownEmpty},
        {{Json(nullptr), Json{{"op", "close"}}}, unknownEmpty},  // only the first item counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Json(c.items).dump());
        // Ageing the mark before every case keeps the renewal made by one case from passing as
        // that of the next. The contents must stay, since no message here carries `full` or
        // `private`.
        ageMark();
        EXPECT_EQ(request(c.items), c.answer);
        EXPECT_TRUE(markIsFresh());
        EXPECT_EQ(markText(), "full private");
    }
    EXPECT_TRUE(daemon.requests().empty());
}

// ---------------------------------------------------------------------------------------------
// The words sent

TEST_F(SafariHandlerTest, SendsTheWordsOfEachOp) {
    StandInDaemon daemon(socket());
    std::string hundred;
    // The expected request is "open" and then w0 to w79, 81 words in all: the reason is cut after
    // 80 words, and w80 to w99 are dropped.
    Words first80{"open"};
    for (int i = 0; i < 100; ++i) {
        std::string word = "w" + std::to_string(i);
        // Every kind of white space separates, runs of it count once.
        hundred += word + (i % 4 == 0 ? " " : i % 4 == 1 ? "\t" : i % 4 == 2 ? "\n " : "\u2003\r\n");
        if (i < 80) first80.push_back(word);
    }
    struct Case {
        Json message;
        Words sent;
    };
    // Set and host are trimmed, and the host is lowercased beyond ASCII too (Ä becomes ä). A blank
    // or missing set adds no word at all, so " news " sends two words and "   " none, whereas a
    // missing host is still sent as an empty word. Fields that an op does not use, such as the set
    // of a close, are left out.
    const std::vector<Case> cases = {
        {{{"op", "open"}, {"set", "   "}, {"reason", hundred}}, first80},
        {{{"op", "open"}, {"set", " news "}}, {"open", "news"}},
        {{{"op", "open"}, {"set", "\n news\t"}, {"reason", "  for  work "}}, {"open", "news", "for", "work"}},
        {{{"op", "open"}, {"set", 3}, {"reason", Json::array({"a"})}}, {"open"}},  // wrong types are missing
        {{{"op", "open"}}, {"open"}},
        {{{"op", "close"}, {"set", "news"}}, {"close"}},
        {{{"op", "why"}, {"host", " Example.COM "}}, {"why", "example.com"}},
        {{{"op", "why"}, {"host", "\tÄBC.example\n"}}, {"why", "äbc.example"}},
        {{{"op", "why"}}, {"why", ""}},
        {{{"op", "snapshot"}, {"host", "x"}}, {"snapshot"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.dump());
        // Clearing the earlier requests lets the check below demand exactly one request for each
        // message.
        daemon.clear();
        handler().handle(c.message);
        ASSERT_EQ(daemon.requests().size(), 1u);
        EXPECT_EQ(daemon.requests()[0], c.sent);
    }
}

TEST_F(SafariHandlerTest, ARequestTooLongForTheDaemonIsNotMadeAndSaysSo) {
    StandInDaemon daemon(socket());
    std::string reason;
    // Eighty words are just what the word limit lets through, so that limit cuts nothing here. At
    // 1,000 letters each they come to 80,000 bytes before separators, and it is the length of the
    // request that stops it.
    for (int i = 0; i < 80; ++i) reason.append(1000, 'x').append(" ");
    EXPECT_EQ(handler().handle({{"op", "open"}, {"reason", reason}}),
              (Json{{"type", "reply"}, {"ok", false}, {"text", "That request is too long."}}));
    EXPECT_TRUE(daemon.requests().empty());
}

TEST_F(SafariHandlerTest, ASnapshotFarLargerThanARequestLineArrivesWhole) {
    // Thousands of always-blocked sites make a snapshot of some hundred KB; the request limit
    // is no limit on what comes back.
    StandInDaemon daemon(socket());
    Json sites = Json::array();
    // Each name has 19 characters, as in site-100000.example, and takes 22 bytes with its quotes
    // and comma. Fifteen thousand of them make about 330,000 bytes, above the 300,000 asserted
    // below.
    for (int i = 0; i < 15'000; ++i) sites.push_back("site-" + std::to_string(100'000 + i) + ".example");
    const Json snapshot = {{"always", sites}, {"headline", "All closed"}};
    ASSERT_GT(json::write(snapshot, json::Style::compact).size(), 300'000u);
    daemon.answer([&](const Words&) { return Reply{true, json::write(snapshot, json::Style::compact)}; });
    EXPECT_EQ(handler().handle({{"op", "snapshot"}}), (Json{{"type", "snapshot"}, {"snapshot", snapshot}}));
}

TEST_F(SafariHandlerTest, InvalidUtf8GetsADefinedAnswer) {
    StandInDaemon daemon(socket());
    // The bytes ff and fe occur nowhere in valid UTF-8, and c3 opens a two-byte sequence that is
    // cut short, here by a tab or the end of the string. Only the kind of each answer is checked,
    // not what becomes of the bad bytes.
    const std::string bad = "\xff\xfe news\xc3";
    EXPECT_EQ(handler().handle({{"op", "open"}, {"set", bad}, {"reason", bad + "\t" + bad}})["type"], "reply");
    EXPECT_EQ(handler().handle({{"op", "why"}, {"host", bad}})["type"], "why");
    Json unknown = handler().handle({{"op", bad}});
    EXPECT_EQ(unknown["type"], "error");
    // The answer can always be written out.
    EXPECT_NO_THROW(json::write(unknown, json::Style::compact));
    // The open and the why reached the daemon; the unreadable op was answered without it.
    EXPECT_EQ(daemon.requests().size(), 2u);
}

// ---------------------------------------------------------------------------------------------
// Replies

TEST_F(SafariHandlerTest, RepliesAreReadByTheSocketProtocol) {
    struct Case {
        std::string reply;
        Outcome outcome;
    };
    // Only the string "1" means success; "true" and "0" are valid replies that say no, and so is
    // an object without `ok`. A reply that is not an object, holds a number for `ok`, has invalid
    // UTF-8 or never comes is no reply at all, and its text is not passed on.
    const std::vector<Case> cases = {
        {"{\"ok\":\"1\"}\n", {true, ""}},
        {"{\"ok\":\"true\",\"text\":\"x\"}\n", {false, "x"}},
        {"{\"ok\":\"0\",\"text\":\"no\"}\n", {false, "no"}},
        {"{}\n", {false, ""}},
        {"{\"ok\":\"1\",\"text\":\"a\\/b\"}", {true, "a/b"}},  // no line end: the end of the stream
        {"not json\n", {false, "no reply from quindle"}},
        {"{\"ok\":1,\"text\":\"x\"}\n", {false, "no reply from quindle"}},
        {"[\"ok\"]\n", {false, "no reply from quindle"}},
        {"", {false, "no reply from quindle"}},
        {"{\"ok\":\"1\",\"text\":\"\xff\"}\n", {false, "no reply from quindle"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        // A new daemon for every case takes over the same path. It is destroyed at the end of the
        // round, so its socket is gone before the next one binds.
        RawDaemon daemon(socket(), c.reply);
        EXPECT_EQ(handler().send({"close"}), c.outcome);
        ASSERT_EQ(daemon.lines().size(), 1u);
        // This pins the form of a request on the wire: a compact JSON array of the words, ended by
        // one newline.
        EXPECT_EQ(daemon.lines()[0], "[\"close\"]\n");
    }
}

TEST_F(SafariHandlerTest, AnswersFollowTheReply) {
    StandInDaemon daemon(socket());
    const std::string snapshot = R"({"headline":"All open","sets":[{"name":"news","openable":true}],"x":null})";
    struct Case {
        Json message;
        Reply reply;
        Json answer;
    };
    // A snapshot counts only when the reply is ok and its text is a JSON object. "[1]" parses but
    // is an array, so the snapshot is null and the raw text goes along. For a why, a refusal or an
    // unreadable text becomes `closed` false with no text, even when the refused text said true.
    const std::vector<Case> cases = {
        {{{"op", "snapshot"}}, {true, snapshot}, {{"type", "snapshot"}, {"snapshot", json::parse(snapshot)}}},
        {{{"op", "snapshot"}}, {false, "x"}, {{"type", "snapshot"}, {"snapshot", nullptr}, {"text", "x"}}},
        {{{"op", "snapshot"}}, {true, "[1]"}, {{"type", "snapshot"}, {"snapshot", nullptr}, {"text", "[1]"}}},
        {{{"op", "snapshot"}}, {false, snapshot}, {{"type", "snapshot"}, {"snapshot", nullptr}, {"text", snapshot}}},
        {{{"op", "open"}, {"set", "news"}}, {true, "news is open until 14:05."},
         {{"type", "reply"}, {"ok", true}, {"text", "news is open until 14:05."}}},
        {{{"op", "close"}}, {false, "Nothing is open."}, {{"type", "reply"}, {"ok", false}, {"text", "Nothing is open."}}},
        {{{"op", "why"}, {"host", "a.example"}}, {true, R"({"closed":true,"set":"news","site":"a.example"})"},
         {{"type", "why"}, {"why", {{"closed", true}, {"set", "news"}, {"site", "a.example"}}}}},
        {{{"op", "why"}, {"host", "a.example"}}, {true, "not json"}, {{"type", "why"}, {"why", {{"closed", false}}}}},
        {{{"op", "why"}, {"host", "a.example"}}, {false, R"({"closed":true})"}, {{"type", "why"}, {"why", {{"closed", false}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.dump() + " " + c.reply.text);
        daemon.answer([&](const Words&) { return c.reply; });
        Json answer = handler().handle(c.message);
        EXPECT_EQ(answer, c.answer);
        // The null snapshot is present as an explicit null.
        if (answer["type"] == "snapshot" && answer["snapshot"].is_null()) {
            EXPECT_NE(json::write(answer, json::Style::compact).find("\"snapshot\":null"), std::string::npos);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// No daemon

TEST_F(SafariHandlerTest, WithoutADaemonEveryOpAnswersAsNotRunning) {
    EXPECT_EQ(handler().send({"close"}), (Outcome{false, notRunning}));
    EXPECT_EQ(handler().handle({{"op", "snapshot"}}),
              (Json{{"type", "snapshot"}, {"snapshot", nullptr}, {"text", notRunning}}));
    EXPECT_EQ(handler().handle({{"op", "open"}, {"set", "news"}}), (Json{{"type", "reply"}, {"ok", false}, {"text", notRunning}}));
    EXPECT_EQ(handler().handle({{"op", "close"}}), (Json{{"type", "reply"}, {"ok", false}, {"text", notRunning}}));
    // The why answer carries no error text, so the caller cannot tell a missing daemon from a site
    // that is not closed.
    EXPECT_EQ(handler().handle({{"op", "why"}, {"host", "a.example"}}), (Json{{"type", "why"}, {"why", {{"closed", false}}}}));
}

TEST_F(SafariHandlerTest, APathTooLongForTheAddressIsNeverConnected) {
    // A daemon at a path of exactly 103 bytes, the most the address holds with its zero.
    const std::string folder = box.path().string() + "/";
    // Leaves more than ten characters for the file name. Without this check a longer folder would
    // make the unsigned subtraction below wrap round and ask for a huge string; a folder of 30
    // bytes gets 73 letters.
    ASSERT_LT(folder.size() + 10, SocketProtocol::pathLimit);
    const std::string fits = folder + std::string(SocketProtocol::pathLimit - folder.size(), 's');
    ASSERT_EQ(fits.size(), 103u);
    StandInDaemon daemon(fits);
    daemon.answer([](const Words&) { return Reply{true, "closed"}; });

    EXPECT_EQ(SafariWebExtensionHandler(fits, home()).send({"close"}), (Outcome{true, "closed"}));
    // These paths have 104 and 105 bytes, one and two more than fit.
    for (const std::string& over : {fits + "x", fits + "xy"}) {
        SCOPED_TRACE(over.size());
        SafariWebExtensionHandler far(over, home());
        // The refusal comes before any connect, so there is no system error to quote. `send` gives
        // a default Outcome, and `handle` puts its own wording in place of the empty text.
        EXPECT_EQ(far.send({"close"}), Outcome{});
        EXPECT_EQ(far.handle({{"op", "snapshot"}}),
                  (Json{{"type", "snapshot"}, {"snapshot", nullptr}, {"text", "Quindle is not running"}}));
        EXPECT_EQ(far.handle({{"op", "open"}}), (Json{{"type", "reply"}, {"ok", false}, {"text", "Quindle is not running"}}));
        EXPECT_EQ(far.handle({{"op", "why"}, {"host", "a"}}), (Json{{"type", "why"}, {"why", {{"closed", false}}}}));
    }
    // Only the first request reached the daemon: a cut path would have named its socket.
    EXPECT_EQ(daemon.requests().size(), 1u);
}

TEST_F(SafariHandlerTest, ADaemonThatNeverAnswersCannotHoldTheRequest) {
    // Connections wait in the backlog: connect and write succeed, the reply never comes.
    RawDaemon daemon(socket(), "", /*accepting=*/false);
    auto start = std::chrono::steady_clock::now();
    // The two requests wait about 200 ms each, so some 400 ms in all, and their connections fit in
    // the backlog of four.
    EXPECT_EQ(handler(200ms).send({"close"}), (Outcome{false, "no reply from quindle"}));
    EXPECT_EQ(handler(200ms).handle({{"op", "snapshot"}}),
              (Json{{"type", "snapshot"}, {"snapshot", nullptr}, {"text", "no reply from quindle"}}));
    // Well short of the default limit, which the handler's own limit replaces.
    EXPECT_LT(std::chrono::steady_clock::now() - start, UnixSocketClient::timeLimit / 2);
}

// ---------------------------------------------------------------------------------------------
// The seen mark

TEST_F(SafariHandlerTest, TheMarkSaysWhatTheMessageSaid) {
    struct Case {
        std::optional<std::string> before;  // absent: no mark yet
        Json message;
        std::string after;
    };
    // A boolean `full` decides whether the mark is rewritten: it gives "full" or "partial", and a
    // boolean `private` adds the second word. The old text is replaced whole, so "full private
    // long old contents" becomes just "partial". Without a boolean `full` the old text stays, even
    // if `private` is given, and a mark that was not there is made empty.
    const std::vector<Case> cases = {
        {std::nullopt, {{"full", true}}, "full"},
        {std::nullopt, {{"full", false}, {"private", false}}, "partial noprivate"},
        {"partial noprivate", {{"full", true}, {"private", true}}, "full private"},
        {"full private long old contents", {{"full", false}}, "partial"},
        {"partial private", {{"full", "yes"}, {"private", false}}, "partial private"},
        {"full", {{"private", true}}, "full"},
        {std::nullopt, {{"op", "snapshot"}}, ""},
        {std::nullopt, {{"full", 1}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.dump());
        // Removing the home folder means that, where no earlier mark is written, the handler has
        // to make the folders on the way to it as well.
        std::filesystem::remove_all(box / "home");
        if (c.before) {
            box.write("home/Library/Caches/safari-seen", *c.before);
            ageMark();
        }
        request({c.message});
        ASSERT_TRUE(std::filesystem::exists(mark()));
        EXPECT_EQ(markText(), c.after);
        EXPECT_TRUE(markIsFresh());
    }
}

TEST_F(SafariHandlerTest, AMarkThatCannotBeWrittenLeavesTheAnswerAlone) {
    // With a plain file named Library, the Caches folder below it cannot be made, so the mark has
    // nowhere to go.
    box.write("home/Library", "a file where the folder should be");
    EXPECT_EQ(request({Json{{"op", "close"}, {"full", true}}}),
              (Json{{"type", "reply"}, {"ok", false}, {"text", notRunning}}));
}

// ---------------------------------------------------------------------------------------------
// The program

struct ProgramRun {
    // Stays -1 when the program had to be killed for taking too long. Otherwise it holds the exit
    // code, or 128 plus the signal's number: a program ended by signal 11 gives 139.
    int status = -1;
    std::string out;
};

/// Runs the built QuindleSafari with `input` on its standard input and the given environment.
ProgramRun runProgram(const Sandbox& box, const std::string& input, const std::vector<std::string>& env) {
    const std::string program = std::string(quindle::test::binDir()) + "/src/safari-handler/QuindleSafari";
    // Input and output are files rather than pipes, so the program meets the end of its input by
    // itself and cannot block on output that nobody reads yet.
    const std::string in = box.write("program-in", input).string();
    const std::string out = (box / "program-out").string();
    pid_t pid = ::fork();
    if (pid == 0) {
        int i = ::open(in.c_str(), O_RDONLY);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(i, 0);
        ::dup2(o, 1);
        std::vector<char*> envp;
        for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        // execve needs both arrays ended by a null pointer. The program gets only the variables
        // listed by the test, none of the test's own environment.
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ::execve(program.c_str(), argv, envp.data());
        ::_exit(127);
    }
    ProgramRun run;
    int status = 0;
    // Polls without blocking, so that a hanging program cannot hang the test. Once waitpid returns
    // the pid, the child is reaped and its status is valid; on a timeout the child is killed and
    // reaped below.
    if (test::within([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = box.read("program-out");
        return run;
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return run;
}

TEST_F(SafariHandlerTest, TheProgramAnswersAnyInputWithOneJsonLine) {
    // The program looks for its socket below QUINDLE_SIM_ROOT, where nothing listens in this test.
    // If it followed QUINDLE_SOCKET instead, the close further down would reach `elsewhere`.
    const std::vector<std::string> env = {"HOME=" + home(), "QUINDLE_SIM_ROOT=" + (box / "sim").string(),
                                          "QUINDLE_SOCKET=" + socket()};
    StandInDaemon elsewhere(socket());  // QUINDLE_SOCKET is never read
    // Empty input, broken JSON, two values in a row and a wrong type are all handled like a
    // message without an op: exit code 0, one line of output, and a mark made in a home folder
    // that did not exist before.
    for (const std::string input : {"", "not json", "[1]", "{\"op\": 5}", "{} {}", "\xff{"}) {
        SCOPED_TRACE(input);
        std::filesystem::remove_all(box / "home");
        ProgramRun run = runProgram(box, input, env);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, "{\"text\":\"unknown op \",\"type\":\"error\"}\n");
        EXPECT_TRUE(std::filesystem::exists(mark()));
    }
    ProgramRun run = runProgram(box, R"({"op":"close","full":false,"private":true})", env);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(json::parse(run.out), (Json{{"type", "reply"}, {"ok", false},
                                          {"text", "quindle is not running (connect: No such file or directory)"}}));
    // The last round of the loop left an empty mark, so this text comes from the close message
    // alone.
    EXPECT_EQ(markText(), "partial private");
    EXPECT_TRUE(elsewhere.requests().empty());
}

TEST(SafariHandlerProgramTest, AnswersTheSnapshotOfTheDaemonOnASimulatedMac) {
    test::SimulatedMac mac;
    // Set before `start`, so that the daemon listens at the very path the program works out from
    // the same root.
    mac.setSocketPath(SafariWebExtensionHandler::socketBelow(mac.rootPath()));
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    Sandbox home;
    ProgramRun run = runProgram(home, R"({"op":"snapshot","full":true})",
                                {"HOME=" + home.path().string(), "QUINDLE_SIM_ROOT=" + mac.rootPath()});
    // Asks the daemon directly for a snapshot to compare with, which must happen before the
    // simulated Mac is stopped.
    Reply direct = UnixSocketClient::send({"snapshot"}, mac.socketPath());
    mac.stop();

    EXPECT_EQ(run.status, 0);
    // Needed before the next check: with empty output, `find` gives npos and `size() - 1` wraps
    // round to the same value, so the comparison would pass.
    ASSERT_FALSE(run.out.empty());
    // The first newline is also the last character, so the output is exactly one line.
    EXPECT_EQ(run.out.find('\n'), run.out.size() - 1);
    Json answer = json::parse(run.out);
    EXPECT_EQ(answer["type"], "snapshot");
    ASSERT_TRUE(answer["snapshot"].is_object()) << run.out;
    ASSERT_TRUE(direct.ok);
    Json snapshot = json::parse(direct.text);
    // The two snapshots come from separate requests, so the headline, the sets and the number of
    // members are compared, not the whole text.
    EXPECT_EQ(answer["snapshot"]["headline"], snapshot["headline"]);
    EXPECT_EQ(answer["snapshot"]["sets"], snapshot["sets"]);
    EXPECT_EQ(answer["snapshot"].size(), snapshot.size());
    EXPECT_EQ(home.read("Library/Caches/safari-seen"), "full");
}

}  // namespace
}  // namespace quindle
