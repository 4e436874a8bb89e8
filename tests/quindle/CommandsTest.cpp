// The command table with a recording stand-in for the daemon: which words reach the daemon for
// what the person typed, what is printed, and the exit status.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Borrowed.h"
#include "Commands.h"
#include "Help.h"
#include "HostileText.h"
#include "Sandbox.h"
#include "base/Text.h"
#include "base/TextEscape.h"

namespace quindle::cli {
namespace {

using Words = std::vector<std::string>;

// Runs the quindle command table inside the test process and compares the words that would reach
// the daemon, the printed text and the exit status. Each call of the fixture's run builds a new
// relay and command line, while this recorder and the sandbox last for the whole test, so a later
// run sees what an earlier one left behind. The transport reads the fields at each request: down
// and silent throw before anything is recorded, and down wins if both are set. The last tests
// check the version report and help texts directly.
struct FakeDaemon {
    std::vector<Words> received;
    Reply answer{true, "all quiet"};
    bool down = false;
    bool silent = false;

    Relay::Transport transport() {
        return [this](const Words& words, const std::string&) -> Reply {
            if (down) throw std::runtime_error("connect /x.sock: No such file or directory");
            if (silent) throw NoAnswerInTime(std::chrono::seconds(60));
            received.push_back(words);
            return answer;
        };
    }
};

// The status starts at -1, which differs from the 0 and 1 that the tests expect of a command.
struct Outcome {
    int status = -1;
    std::string out;
};

class CommandsTest : public ::testing::Test {
protected:
    // The defaults describe an ordinary person with a working defaults store. A uid of 0 stands
    // for root, and defaultsOpen false for a store that cannot be opened.
    Outcome run(Words args, unsigned uid = 501, bool defaultsOpen = true) {
        std::ostringstream out;
        Relay relay(daemon.transport(), out, [] { return std::string("/tmp/x.sock"); });
        Surroundings env;
        env.out = &out;
        env.realUid = uid;
        // Puts the log and the application folder inside the sandbox, so that a run does not read
        // those of the machine.
        env.rootPrefix = sandbox.path().string();
        auto file = sandbox / "home/Library/Preferences/studio.ostrel.quindle.json";
        // Every run of a test opens the same file, which is how a later run knows that the guide
        // was shown before.
        env.openDefaults = [file, defaultsOpen]() -> std::optional<platform::UserDefaults> {
            if (!defaultsOpen) return std::nullopt;
            return platform::UserDefaults::inFile(file);
        };
        // Keeps the path it was asked for, so a test can check where the application was looked
        // for. An app without a value means that none is installed.
        env.appVersion = [this](const std::string& path) -> std::optional<std::string> {
            appPathAsked = path;
            return app;
        };
        CommandLine line(std::move(args), "/usr/local/bin/quindle", relay, env);
        Outcome r;
        r.status = line.run();
        r.out = out.str();
        return r;
    }

    test::Sandbox sandbox;
    FakeDaemon daemon;
    std::optional<std::string> app;
    std::string appPathAsked;
};

TEST_F(CommandsTest, RelaysTheWordsTheDaemonExpects) {
    struct Case {
        Words typed;
        Words sent;
    };
    const std::vector<Case> cases{
        {{"status", "now"}, {"status", "now"}},
        {{"admin", "update", "the", "printer"}, {"admin", "update the printer"}},
        {{"admin", "update the printer"}, {"admin", "update the printer"}},
        {{"admin", "done"}, {"admin", "done"}},
        {{"admin"}, {"admin"}},
        {{"admin", "show", "x"}, {"admin", "show x"}},
        {{"delay", "12h"}, {"change", "delay", "12h"}},
        {{"set", "news", "sites", "add", "a.com", "b.com"}, {"change", "set", "news", "sites", "add", "a.com", "b.com"}},
        {{"admin-rule", "window", "30m"}, {"change", "admin-rule", "window", "30m"}},
        {{"freeze", "until", "morning"}, {"freeze", "until morning"}},
        {{"freeze", "3h"}, {"freeze", "3h"}},
        {{"freeze"}, {"freeze"}},
        {{"open", "news", "a", "reason"}, {"open", "news", "a", "reason"}},
        {{"codes", "add", "4", "phone"}, {"codes", "add", "4", "phone"}},
        {{"leave"}, {"leave"}},
        {{"leave", "uninstall"}, {"leave", "uninstall"}},
        {{"leave", "now"}, {"leave", "now"}},
        {{"leave", "now", "uninstall"}, {"leave", "now", "uninstall"}},
        {{"leave", "uninstall", "now"}, {"leave", "uninstall", "now"}},
        {{"leave", "cancel"}, {"leave", "cancel"}},
        // The daemon reads only the first word of a cancel: nothing after it can start a leave.
        {{"leave", "cancel", "now"}, {"leave", "cancel", "now"}},
        {{"leave", "cancel", "it", "please"}, {"leave", "cancel", "it", "please"}},
        {{"rules"}, {"rules"}},
    };
    // Three shapes come out of the table: admin and freeze join everything after the verb into one
    // word, the rule verbs get change put in front, and the others go as typed. So admin update
    // the printer is sent as two words, and delay 12h as three.
    for (const auto& c : cases) {
        // Cleared each time, so that a size of 1 means exactly one request for this command.
        daemon.received.clear();
        Outcome r = run(c.typed);
        ASSERT_EQ(daemon.received.size(), 1u) << c.typed.front();
        EXPECT_EQ(daemon.received[0], c.sent) << c.typed.front();
        EXPECT_EQ(r.status, 0);
    }
    // Every rule-change verb is relayed as a change.
    for (const auto& verb : changeCommands()) {
        daemon.received.clear();
        run({verb, "x"});
        ASSERT_EQ(daemon.received.size(), 1u) << verb;
        EXPECT_EQ(daemon.received[0], (Words{"change", verb, "x"}));
    }
}

TEST_F(CommandsTest, RelayedReplyDecidesTheStatusAndIsPrintedUnchanged) {
    daemon.answer = {false, "That set is closed until 17:00.\nAsk again then."};
    Outcome r = run({"open", "news"});
    EXPECT_EQ(r.status, 1);
    // One line feed is added at the end; the one inside the reply stays where it was.
    EXPECT_EQ(r.out, "That set is closed until 17:00.\nAsk again then.\n");

    daemon.answer = {true, "Opening news in 5 minutes."};
    r = run({"open", "news"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Opening news in 5 minutes.\n");
}

TEST_F(CommandsTest, ARequestOverTheSocketsLineLimitIsNotSentAndSaysToSplitIt) {
    // About 3000 names: far over what the daemon reads of one request.
    Words typed{"always", "add"};
    // With quotes and commas these names come to about 92,000 bytes, against a limit of 65536.
    for (int i = 0; i < 3000; ++i) typed.push_back("site-number-" + std::to_string(i) + ".example.com");
    Outcome r = run(typed);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, Relay::tooLongSentence() + "\n");
    EXPECT_NE(r.out.find("Split it"), std::string::npos);
    EXPECT_TRUE(daemon.received.empty()) << "a request over the limit reached the daemon";

    // Just within the limit it goes: the line is ["change","always","add","<name>"] and a line feed.
    const size_t framing = std::string(R"(["change","always","add",""])").size() + 1;
    std::string name(65536 - framing, 'a');
    r = run({"always", "add", name});
    EXPECT_EQ(r.status, 0);
    ASSERT_EQ(daemon.received.size(), 1u);
    r = run({"always", "add", name + "a"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(daemon.received.size(), 1u);
}

TEST_F(CommandsTest, UnknownWordsPrintTheUsageAndFail) {
    // Only the part from the first line feed on is used, since the first line differs with each
    // word typed.
    const std::string expected = "Unknown command: Status\n\n" + help() + "\n";
    // Case matters, so Status and Set are unknown. --help is unknown as well, though -h is taken.
    for (const Words& typed : std::vector<Words>{{"Status"}, {"--help"}, {"run-as-root"}, {"Set", "add", "x"}}) {
        Outcome r = run(typed);
        EXPECT_EQ(r.status, 1) << typed.front();
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "Unknown command: " + typed.front());
        EXPECT_EQ(r.out.substr(r.out.find('\n')), expected.substr(expected.find('\n')));
    }
    EXPECT_TRUE(daemon.received.empty());
}

TEST_F(CommandsTest, LeaveWithAWordItDoesNotKnowAsksNothingAndShowsItsUsage) {
    // The daemon reads any word but cancel, now and uninstall as a plain request to leave.
    const std::vector<std::pair<Words, std::string>> cases{
        {{"leave", "cancle"}, "cancle"},
        {{"leave", "Cancel"}, "Cancel"},
        {{"leave", "now", "cancel"}, "now cancel"},
        {{"leave", "now", "now"}, "now now"},
        {{"leave", ""}, ""},
        {{"leave", "uninstall", "the", "app"}, "uninstall the app"},
        {{"leave", std::string(10 * 1024, 'x')}, text::echoed(std::string(10 * 1024, 'x'))},
        {{"leave", "x\x1b[2J"}, "x\\u{001B}[2J"},
    };
    // All words after leave are quoted together, joined by spaces. now and uninstall may stand
    // together in either order, as the relay table shows, but a repeated or foreign word makes the
    // whole command fail before anything is sent.
    for (const auto& [typed, shown] : cases) {
        Outcome r = run(typed);
        EXPECT_EQ(r.status, 1) << shown;
        EXPECT_EQ(r.out, "quindle leave does not take '" + shown + "'. Nothing was asked of Quindle.\n\n" + leaveUsage());
    }
    EXPECT_TRUE(daemon.received.empty());
    EXPECT_TRUE(leaveUsage().starts_with("  quindle leave [uninstall]     stop protecting")) << leaveUsage();
    // The short usage has to be a literal part of the full one, so a change to only one of the two
    // texts is caught here.
    EXPECT_NE(usage().find(leaveUsage()), std::string::npos);
}

TEST_F(CommandsTest, NoHostileWordOrReplyReachesTheTerminalRaw) {
    const std::string usage = "\n\n" + help() + "\n";
    for (const auto& hostile : test::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        // A word that is no command is echoed on one line, short and escaped, before the usage.
        Outcome r = run({hostile.value});
        EXPECT_EQ(r.status, 1);
        // The usage is taken off from the end and not cut at the first line feed. A raw line feed
        // in the echoed word therefore stays in first and fails the one-line check.
        ASSERT_TRUE(r.out.ends_with(usage));
        const std::string first = r.out.substr(0, r.out.size() - usage.size());
        EXPECT_EQ(first, "Unknown command: " + text::echoed(hostile.value));
        EXPECT_TRUE(test::nothingRaw(first + "\n", test::Lines::one)) << first;
        // Bounds the whole line with its opening words, however long the typed word was.
        EXPECT_LE(text::characterCount(first), 200u);

        // A reply quoting outside text keeps its lines but none of its commands.
        daemon.answer = {false, "Not now. " + hostile.value + "\nAsk again later."};
        r = run({"open", "news"});
        EXPECT_EQ(r.status, 1);
        // Terminal escaping leaves line feeds alone, so the reply keeps its separate lines while
        // control characters in it become visible text.
        EXPECT_EQ(r.out, text::escapedForTerminal(daemon.answer.text) + "\n");
        EXPECT_TRUE(test::nothingRaw(r.out, test::Lines::any)) << r.out;
        // The same reply goes out through status, which prints the guide and a help line around it
        // and so takes another path to the terminal.
        r = run({"status"});
        EXPECT_TRUE(test::nothingRaw(r.out, test::Lines::any)) << r.out;

        // So do log lines written before the log escaped what it quotes.
        sandbox.write("Library/quindle/quindle.log", "2026-12-13 10:00  said " + hostile.value + "\n");
        r = run({"log"});
        // The time and the start of the quoted text must survive: escaping may change the line but
        // not swallow it.
        EXPECT_EQ(r.out.rfind("2026-12-13 10:00  said k", 0), 0u) << r.out;
        EXPECT_TRUE(test::nothingRaw(r.out, test::Lines::any)) << r.out;
    }
    // Two requests for each text, from open and status. The unknown word and the log must not ask
    // the daemon.
    EXPECT_TRUE(daemon.received.size() == 2 * test::hostileTexts().size());
}

TEST_F(CommandsTest, AdminShowNeverReachesTheDaemonWithoutItsToken) {
    // These two words alone are kept from the plain relay, while admin show x in the table above
    // is passed on like other text after admin.
    Outcome r = run({"admin", "show"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(daemon.received.empty());
}

TEST_F(CommandsTest, DaemonDownEndsEveryDaemonCommandWithTheSentence) {
    daemon.down = true;
    // The empty list is a bare quindle. The others cover a plain relay, a rule change and the two
    // commands that join their words, so each way of asking has to handle the failure.
    for (const Words& typed : std::vector<Words>{{}, {"rules"}, {"delay", "1h"}, {"freeze"}, {"admin", "x"}}) {
        Outcome r = run(typed);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "Quindle is not running (could not reach /tmp/x.sock). Is it installed?\n");
    }
}

TEST_F(CommandsTest, SilentDaemonGivesUpWithItsOwnSentence) {
    // The transport throws a different exception here, and the sentence must differ too: the
    // daemon is there but slow, so the advice is to try again and not to check the installation.
    daemon.silent = true;
    Outcome r = run({"pending"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out,
              "Quindle did not answer within 60 seconds (/tmp/x.sock), so the command gave up. "
              "Try again in a moment.\n");
}

TEST_F(CommandsTest, StatusShowsTheGuideOnceForAPersonAndNeverForRoot) {
    daemon.answer = {true, "Everything is closed."};
    const std::string tail = "Everything is closed.\n\nHelp: quindle help\n";

    // Root has to come first: if its run stored anything, the file would exist and the person's
    // first run would miss the guide.
    Outcome root = run({}, 0);
    EXPECT_EQ(root.out, tail);
    EXPECT_FALSE(std::filesystem::exists(sandbox / "home/Library/Preferences/studio.ostrel.quindle.json"));
    ASSERT_EQ(daemon.received.size(), 1u);
    EXPECT_TRUE(daemon.received[0].empty());  // bare `quindle` sends no words at all

    Outcome first = run({}, 501);
    EXPECT_EQ(first.out, guide() + "\n" + tail);
    // Typed as status this time, while the run before was bare. Both share one memory of the
    // guide.
    Outcome second = run({"status"}, 501);
    EXPECT_EQ(second.out, tail);
    EXPECT_EQ(daemon.received.back(), Words{"status"});

    // A not-ok answer still shows the guide first and fails.
    daemon.answer = {false, "Something is wrong."};
    // The sandbox file already remembers the guide, but this run cannot open it, so the guide
    // comes again.
    Outcome failed = run({}, 501, /*defaultsOpen=*/false);
    EXPECT_EQ(failed.out, guide() + "\nSomething is wrong.\n\nHelp: quindle help\n");
    EXPECT_EQ(failed.status, 1);
    // Without a defaults store the guide cannot be remembered and comes every time.
    EXPECT_EQ(run({}, 501, false).out.substr(0, guide().size()), guide());
}

TEST_F(CommandsTest, StatusWithTheDaemonDownShowsNoGuide) {
    daemon.down = true;
    Outcome r = run({}, 501);
    EXPECT_EQ(r.out, "Quindle is not running (could not reach /tmp/x.sock). Is it installed?\n");
    // No file means that the failed run did not use up the guide; it is still to come when the
    // daemon answers.
    EXPECT_FALSE(std::filesystem::exists(sandbox / "home/Library/Preferences/studio.ostrel.quindle.json"));
}

TEST_F(CommandsTest, HelpPrintsTheGuideAndUsageEvenForRoot) {
    for (const Words& typed : std::vector<Words>{{"help"}, {"-h"}}) {
        // Runs as root on purpose: status keeps the guide from root, but help was asked for and
        // shows it.
        Outcome r = run(typed, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, guide() + "\n" + help() + "\n");
    }
    EXPECT_TRUE(daemon.received.empty());
}

TEST_F(CommandsTest, VersionShortNeverAsksTheDaemon) {
    // With the daemon down, the full report would still succeed and add a line saying that it is
    // not answering. The single line below shows that the short form leaves the report out.
    daemon.down = true;
    Outcome r = run({"version", "--short"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "0.9.59\n");
}

TEST_F(CommandsTest, VersionReportsEachProgram) {
    // The spaces and the line feed around the number must be trimmed, or the daemon's line would
    // break and the versions would seem to differ.
    daemon.answer = {true, " 0.9.59\n"};
    app = "0.9.59";
    Outcome r = run({"--version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "0.9.59\n"
              "command  0.9.59  (/usr/local/bin/quindle)\n"
              "daemon   0.9.59\n"
              "app      0.9.59  (menu bar and setup)\n");
    EXPECT_EQ(daemon.received.back(), Words{"version"});
    EXPECT_EQ(appPathAsked, (sandbox / "Applications/quindle.app").string());

    // A silent daemon is reported in its line and does not fail the command. The newer application
    // brings no closing sentence here, although it differs from the command.
    daemon.down = true;
    app = "0.9.60";
    r = run({"version"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out,
              "0.9.59\n"
              "command  0.9.59  (/usr/local/bin/quindle)\n"
              "daemon   not answering\n"
              "app      0.9.60  (menu bar and setup)\n");
}

TEST(VersionReport, SaysWhenTheProgramsDiffer) {
    struct Case {
        std::string daemon, app, daemonLine, appLine;
        bool differ;
    };
    const std::vector<Case> cases{
        {"0.9.59", "0.9.59", "0.9.59", "0.9.59", false},
        {"0.9.58", "0.9.59", "0.9.58", "0.9.59", true},
        {"0.9.59", "0.9.60", "0.9.59", "0.9.60", true},
        {"0.9.59", "", "0.9.59", "not in Applications", false},
        {"", "0.9.60", "not answering", "0.9.60", false},
        {"ok", "", "before 0.2.20", "not in Applications", true},
        {"1.x", "", "before 0.2.20", "not in Applications", true},
        {"10.2-beta", "", "10.2-beta", "not in Applications", true},
    };
    // A reply that does not pass for a version, such as ok or 1.x, is shown as before 0.2.20 and
    // counts as different. A program that is missing or not answering does not count as a
    // difference by itself.
    for (const auto& c : cases) {
        std::string report = versionReport({"quindle", c.daemon, c.app});
        std::string expected = "command  0.9.59  (quindle)\ndaemon   " + c.daemonLine + "\napp      " + c.appLine +
                               "  (menu bar and setup)\n";
        if (c.differ) expected += "Not all the same: open Quindle from Applications, then Overview, then Update Quindle.\n";
        EXPECT_EQ(report, expected) << c.daemon << " / " << c.app;
    }
}

TEST_F(CommandsTest, LogPrintsTheLastThirtyNonEmptyLines) {
    // There is no log file yet: the result is an empty line and success, not an error.
    Outcome none = run({"log"});
    EXPECT_EQ(none.status, 0);
    EXPECT_EQ(none.out, "\n");

    std::string log;
    // Every entry is followed by a blank line. The file has 200 lines but 100 entries, and the
    // last thirty of those are 71 to 100; counting the blank ones would give only fifteen.
    for (int i = 1; i <= 100; ++i) log += "2026-12-13 10:00  line " + std::to_string(i) + "\n\n";
    sandbox.write("Library/quindle/quindle.log", log);
    Outcome r = run({"log"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "2026-12-13 10:00  line 71");
    // One line feed for each entry, so neither a blank line nor an extra one at the end has
    // slipped in.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 30);
    EXPECT_TRUE(r.out.ends_with("line 100\n"));

    // A byte that is no UTF-8 shows as U+FFFD and hides nothing around it; a line of megabytes,
    // written before lines were cut, is shown cut as the log cuts lines now.
    sandbox.write("Library/quindle/quindle.log", "2026-12-13 10:00  before\n2026-12-13 10:01  bad \xFF byte\n" +
                                                     std::string(3'000'000, 'm') + "\n2026-12-13 10:02  after\n");
    r = run({"log"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2026-12-13 10:00  before\n2026-12-13 10:01  bad \uFFFD byte\n" + text::logLine(std::string(3'000'000, 'm')) +
                         "\n2026-12-13 10:02  after\n");

    // Nor does a line of few characters that carry thousands of marks each run for kilobytes.
    std::string marked = "2026-12-13 10:03  admin requested: ";
    // Gives ten letters with 2000 combining marks each, two bytes a mark: about 40,000 bytes that
    // a person sees as ten characters. A cut that counts only such characters would let the line
    // through whole.
    for (int i = 0; i < 10 * 2001; ++i) marked += i % 2001 == 0 ? "e" : "\xCC\x81";
    sandbox.write("Library/quindle/quindle.log", marked + "\n");
    r = run({"log"});
    // The bound is in bytes, and the 50 allows a little for what is printed besides the cut line.
    EXPECT_LT(r.out.size(), text::cutBytes(text::logLineLimit) + 50) << r.out.substr(r.out.size() - 50);
    EXPECT_TRUE(r.out.starts_with("2026-12-13 10:03  admin requested: e\xCC\x81")) << r.out.substr(0, 50);

    EXPECT_EQ(lastLines("a\n\nb\nc"), "a\nb\nc");
    // The second argument replaces the usual thirty. The result has no line feed at its end; the
    // command adds it when printing.
    EXPECT_EQ(lastLines("a\nb\nc\n", 2), "b\nc");
}

TEST(HelpTexts, GuideAndUsageKeepTheirColumns) {
    // getline drops the last line feed, so the result is the same with or without one. How each
    // text ends is therefore checked separately.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    };
    auto g = lines(guide());
    ASSERT_EQ(g.size(), 18u);
    EXPECT_FALSE(guide().ends_with("\n"));
    EXPECT_EQ(g[1], std::string(28, '='));
    EXPECT_EQ(g[6], "  Ask for an access:              quindle open x        (opens after a pause)");
    // The window's length is the rules' to say (`quindle rules`), so the guide names none.
    EXPECT_EQ(g[8], "  Ask for an admin window:        quindle admin \"what it is for\"");
    // The 34 spaces put this line under the commands of the rows above: in the row for an access,
    // 20 characters of text and 14 spaces come before quindle.
    EXPECT_EQ(g[10], std::string(34, ' ') + "quindle shell         (a terminal with sudo)");
    EXPECT_EQ(g[12], "  The rules, and how to change them (tightening is instant; loosening waits):");
    // The guide names only commands there are; the set-up is the one to run first.
    EXPECT_EQ(g[16], "First time installing? The hand-over of the keys to a Zorivode is:");
    EXPECT_EQ(g[17], "  quindle setup");

    auto u = lines(usage());
    EXPECT_EQ(u[0], "quindle: scheduled access to the sites you choose, and admin only on request.");
    EXPECT_EQ(u[2], "  quindle status                what is allowed right now");
    EXPECT_EQ(u[9], "  quindle freeze [until morning | 3h | 2d]   close every set; nobody can undo it");
    // The descriptions in the usage start at column 32, as in the status row with its 16
    // characters and 16 spaces. A line that continues a description is indented to the same place.
    EXPECT_EQ(u[11], std::string(32, ' ') + "back, everything quindle set up removed (with uninstall, the");
    EXPECT_NE(usage().find("\n  quindle guardian <command>    run a quindle command as the Zorivode, through\n"),
              std::string::npos);
    EXPECT_TRUE(usage().ends_with("Zorivode by email\n\n"));
    // The usage ends in two line feeds, so the part on rule changes follows after one blank line
    // and nothing has to be put between the two texts.
    EXPECT_EQ(help(), usage() + changeHelp());
    // The joined text has no line feed at its end, which is why the tests above add one when they
    // compare printed help.
    EXPECT_TRUE(help().ends_with("sudo quindle approve <id>"));
}

}  // namespace
}  // namespace quindle::cli
