/*
 * Checks how the set-up lays out its pages and how it reads answers and secrets. Layout tests
 * compare captured output byte for byte, with COLUMNS set where the width matters, and questions
 * read from a replaced standard input. Tests on a terminal start a probe program behind a
 * pseudo-terminal instead, since echo and Ctrl-C have no meaning on a plain stream. The done lines
 * and the switch to standard error are variables shared by the whole process, so a test that sets
 * one puts it back.
 */
#include "setup/Pages.h"

#include <csignal>
#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "PtyProgram.h"
#include "SetupRoot.h"
#include "StdStreams.h"
#include "TestPaths.h"

namespace quindle::Setup {
namespace {

using test::CapturedStream;
using test::ScopedInput;
using test::ScopedVariable;

// Runs one page function in a process of its own, so that a signal can end it without ending the
// tests.
const std::string probe = std::string(quindle::test::binDir()) + "/tests/quindle-setup-probe";

// Repeats the whole piece, so a character of several bytes such as the bar's block still counts as
// one cell. A count of zero gives an empty string.
std::string times(std::string_view piece, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += piece;
    return out;
}

// A number is brought into the range: 40 and -60 become 50, 200 becomes 78. Text that is no plain
// number, such as "abc", "80 " with its trailing space or "+-60", gives 78. A value too long for
// an integer must also end at 78 and not wrap round to something narrow.
TEST(SetupPages, TheWidthComesFromColumnsWithin50To78) {
    struct Case {
        std::optional<std::string> columns;
        int width;
    };
    for (const Case& c : {Case{std::nullopt, 78}, Case{"abc", 78}, Case{"80 ", 78}, Case{"", 78}, Case{"40", 50},
                          Case{"200", 78}, Case{"+60", 60}, Case{"-60", 50}, Case{"+-60", 78}, Case{"++60", 78},
                          Case{"99999999999999999999999", 78}}) {
        ScopedVariable columns("COLUMNS", c.columns.value_or(""));
        // Unset and empty are separate cases, so the variable set just above is taken away again
        // for the first of them.
        if (!c.columns) ::unsetenv("COLUMNS");
        EXPECT_EQ(pageWidth(), c.width) << (c.columns ? "\"" + *c.columns + "\"" : "unset");
    }
}

// The filled part is 20 * step / 7 rounded down: step 1 gives 20 / 7 = 2 cells, step 3 gives 60 /
// 7 = 8, and only step 7 fills all 20. The light cells make up the rest, so the bar keeps its
// length.
TEST(SetupPages, TheHeaderBarFillsStepTimes20Over7Cells) {
    const std::string head = "\x1b[1mquindle setup\x1b[0m   ";
    EXPECT_EQ(pageHeader(3), head + times("\u2588", 8) + times("\u2591", 12) + "  step 3 of 7");
    EXPECT_EQ(pageHeader(0), head + times("\u2591", 20) + "  step 0 of 7");
    EXPECT_EQ(pageHeader(1), head + times("\u2588", 2) + times("\u2591", 18) + "  step 1 of 7");
    EXPECT_EQ(pageHeader(7), head + times("\u2588", 20) + "  step 7 of 7");
}

TEST(SetupPages, APageClearsTheScreenAndShowsDoneLinesTitleAndWrappedBody) {
    ScopedVariable columns("COLUMNS", "60");
    doneLines = {"FileVault is on"};
    CapturedStream out;
    page(3, "Your Zorivode", "  1. A person you choose\n\nlast words\n");
    // The list outlives this test; left filled, it would show up on any page drawn later in the
    // same process.
    doneLines.clear();
    // The three leading sequences clear the screen, clear the scrollback and move the cursor home.
    // The rule below the header is as wide as COLUMNS, and the body has lost its leading spaces
    // through wrapping.
    EXPECT_EQ(out.text(), "\x1b[2J\x1b[3J\x1b[H" + pageHeader(3) + "\n" + times("\u2500", 60) +
                              "\n"
                              "  \x1b[32m\u2713\x1b[0m FileVault is on\n"
                              "\n"
                              "\x1b[1mYour Zorivode\x1b[0m\n"
                              "\n"
                              "1. A person you choose\n"
                              "\n"
                              "last words\n"
                              "\n"  // the body's closing line feed gives one more empty line
                              "\n");
}

// A line takes words as long as they fit: "aa bb" is five characters, so it stays together at
// width 5 and breaks at width 4. A word longer than the width is not cut but gets a line of its
// own, as the 60 letters do at width 50. Text made only of spaces comes out empty.
TEST(SetupPages, WrappingFillsLinesGreedilyCountingCharactersNotBytes) {
    const std::string long60(60, 'x');
    struct Case {
        std::string text;
        int width;
        std::string want;
    };
    for (const Case& c : {
             Case{"  1. A person you choose", 78, "1. A person you choose"},
             Case{"aa bb cc", 5, "aa bb\ncc"},
             Case{"aa bb cc", 4, "aa\nbb\ncc"},
             Case{"short " + long60 + " end", 50, "short\n" + long60 + "\nend"},
             // "é" as e and a combining accent is one character: "éé éé" is five wide.
             Case{"e\u0301e\u0301 e\u0301e\u0301 x", 5, "e\u0301e\u0301 e\u0301e\u0301\nx"},
             Case{"   ", 50, ""},
             Case{"", 50, ""},
         })
        EXPECT_EQ(wrap(c.text, c.width), c.want) << c.text << " at " << c.width;
}

// Answers are taken without regard to case or surrounding blanks, and anything unknown asks again.
// The default belongs to an empty line only: at the end of input the answer is no even where the
// default is yes, so a closed input never agrees to anything.
TEST(SetupPages, AskTakesYesNoOrTheDefaultAndEndOfInputIsNo) {
    struct Case {
        std::string input;
        bool defaultYes;
        bool want;
        // How many times the question must appear: "maybe" followed by the end of input asks
        // twice, once for each read.
        int asked;
    };
    for (const Case& c : {Case{"\n", true, true, 1}, Case{"YES\n", true, true, 1}, Case{" n \n", true, false, 1},
                          Case{"\tY\t\n", false, true, 1}, Case{"No\n", true, false, 1},
                          Case{"maybe\ny\n", false, true, 2}, Case{"", true, false, 1},
                          Case{"maybe\n", true, false, 2}, Case{"\n", false, false, 1}}) {
        ScopedInput input(c.input);
        CapturedStream out;
        EXPECT_EQ(ask("Go on?", c.defaultYes), c.want) << "\"" << c.input << "\"";
        const std::string question = c.defaultYes ? "Go on? [Y/n] " : "Go on? [y/N] ";
        EXPECT_EQ(out.text(), times(question, c.asked)) << "\"" << c.input << "\"";
    }
}

TEST(SetupPages, AnAnswerLeavesTheNextLinesForWhoeverReadsNext) {
    // A tool started after a question reads the same standard input: nothing may be read ahead.
    ScopedInput input("y\nzori\nsecret\n");
    CapturedStream out;
    EXPECT_TRUE(ask("Remove?", false));
    // Looks at what is still waiting on standard input. A buffered reader would have swallowed all
    // three lines with the first one, and the tool started next would find nothing.
    EXPECT_EQ(input.unread(), "zori\nsecret\n");
}

// A row starts with two spaces and puts one between cells. In the second case "ab" is padded to 4,
// "x" fills its 1 and the empty cell becomes 2 spaces, which leaves three spaces on either side of
// the "x". Width counts characters, so the accented letter takes one place.
TEST(SetupPages, RowsCutAndPadEveryCellToItsWidth) {
    EXPECT_EQ(row({{"full name", 6}}), "  full n");
    EXPECT_EQ(row({{"ab", 4}, {"x", 1}, {"", 2}}), "  ab   x   ");
    EXPECT_EQ(row({{"e\u0301x", 3}, {"yes", 3}}), "  e\u0301x  yes");
}

// The last argument names the one account that is expected to be hidden, so its row says a quiet
// "yes" while any other hidden account says "HIDDEN". The full name is cut at 24 characters, which
// ends the long one after "in".
TEST(SetupPages, TheTableMarksHiddenAccountsOtherThanTheZorivodes) {
    CapturedStream out;
    table({{"anna", 501, "Anna Smith", false, false, true},
           {"zori", 502, "Zorivode", true, true, false},
           {"spy", 503, "A very long full name indeed", true, true, false}},
          "zori");
    EXPECT_EQ(out.text(),
              "  account          full name                admin  hidden   token  \n"
              "  anna             Anna Smith               no     no       yes    \n"
              "  zori             Zorivode                 yes    yes      no     \n"
              "  spy              A very long full name in yes    HIDDEN   no     \n");
}

// Escape becomes ^[, delete becomes ^? and the C1 character U+009B becomes M-^[, while a tab stays
// as it is. Cells are padded after this change: the first full name grows to 16 visible characters
// and gets 8 spaces to reach 24, so the columns stay in line.
TEST(SetupPages, TheTableShowsControlCharactersInNamesInCaretNotation) {
    // A full name that would return to the start of its row, erase it and climb into the header.
    CapturedStream out;
    table({{"anna", 501, "Anna\r\x1b[2K\x1b[1A", true, false, false},
           {"b\x7f", 502, "C1 \u009b2K\ttab", false, false, false}},
          "zori");
    EXPECT_EQ(out.text(),
              "  account          full name                admin  hidden   token  \n"
              "  anna             Anna^M^[[2K^[[1A         yes    no       no     \n"
              "  b^?              C1 M-^[2K\ttab            no     no       no     \n");
}

TEST(SetupPages, SayGoesToStandardErrorWhileWordsToStderrIsSet) {
    CapturedStream out(STDOUT_FILENO);
    CapturedStream err(STDERR_FILENO);
    say("to the person");
    wordsToStderr = true;
    say("beside the replies");
    // The switch is shared by the whole process; left on, later tests would find their words on
    // the wrong stream.
    wordsToStderr = false;
    EXPECT_EQ(out.text(), "to the person\n");
    EXPECT_EQ(err.text(), "beside the replies\n");
}

// An empty line gives an empty string and the end of input gives no value, so a caller can tell
// them apart. A carriage return before the line feed is dropped, and a last line without an ending
// still counts.
TEST(SetupPages, ReadLineGivesNothingOnlyAtTheEndOfInput) {
    ScopedInput input("one\r\n\nlast without end");
    EXPECT_EQ(readLine(), "one");
    EXPECT_EQ(readLine(), "");
    EXPECT_EQ(readLine(), "last without end");
    EXPECT_EQ(readLine(), std::nullopt);
}

// Blanks are part of a secret, so they are kept here, unlike in ask. The line feed after the
// prompt is printed by the function, because the typed one is not echoed on a terminal.
TEST(SetupPages, ReadSecretOnANonTerminalReadsTheLineAsItComes) {
    ScopedInput input("  spaces stay \n");
    CapturedStream out;
    EXPECT_EQ(readSecret("Password: "), "  spaces stay ");
    EXPECT_EQ(out.text(), "Password: \n");
}

TEST(SetupPagesOnATerminal, ReadSecretHidesWhatIsTypedAndEchoesAgainAfterwards) {
    test::PtyProgram program({probe, "readSecret", "Secret: "});
    ASSERT_TRUE(program.expect("Secret: ")) << program.output();
    // Typing has to wait for the echo to go off: the prompt alone does not prove it, and keys sent
    // too early would be shown by the terminal.
    ASSERT_TRUE(program.waitForEcho(false));
    program.typeLine("hunter2");
    ASSERT_TRUE(program.expect("echo: on")) << program.output();
    ASSERT_TRUE(program.expect("result: [hunter2]")) << program.output();
    EXPECT_EQ(program.finish(), 0);
    // The one place the secret shows is the probe's own report of it.
    EXPECT_EQ(program.output().find("hunter2"), program.output().find("[hunter2]") + 1) << program.output();
    EXPECT_TRUE(program.echoes());
}

// The end of input must not leave the terminal silent: the empty result comes back by the ordinary
// path, with the echo on again.
TEST(SetupPagesOnATerminal, ReadSecretAtTheEndOfInputIsEmptyAndEchoesAgain) {
    test::PtyProgram program({probe, "readSecret", "Secret: "});
    ASSERT_TRUE(program.expect("Secret: ")) << program.output();
    program.endInput();
    ASSERT_TRUE(program.expect("echo: on")) << program.output();
    ASSERT_TRUE(program.expect("result: []")) << program.output();
    EXPECT_EQ(program.finish(), 0);
    EXPECT_TRUE(program.echoes());
}

TEST(SetupPagesOnATerminal, ReadSecretEndedByASignalPutsTheEchoBack) {
    struct Case {
        const char* how;
        int signal;  ///< 0: Ctrl-C typed at the terminal
        int status;
    };
    // The status is 128 plus the signal's number, as a shell reports it: SIGINT 2 gives 130,
    // SIGTERM 15 gives 143 and SIGHUP 1 gives 129.
    for (const Case& c : {Case{"Ctrl-C", 0, 130}, Case{"SIGTERM", SIGTERM, 143}, Case{"SIGHUP", SIGHUP, 129}}) {
        SCOPED_TRACE(c.how);
        test::PtyProgram program({probe, "readSecret", "Secret: "});
        ASSERT_TRUE(program.expect("Secret: ")) << program.output();
        ASSERT_TRUE(program.waitForEcho(false));
        program.type("half typed");
        if (c.signal == 0)
            program.type("\x03");
        else
            program.signal(c.signal);
        EXPECT_EQ(program.finish(), c.status) << program.output();
        // Echo is a setting of the terminal, not of the process, so it would stay off after the
        // program's end if the clean-up had not restored it.
        EXPECT_TRUE(program.echoes());
        // No result line means the read never returned to the probe: the signal ended the program
        // in the middle of it.
        EXPECT_EQ(program.output().find("result:"), std::string::npos) << program.output();
        EXPECT_EQ(program.output().find("half typed"), std::string::npos) << program.output();
        // The half-typed secret is gone, not left for the shell's command line.
        EXPECT_EQ(program.nextReaderGets(), "\n");
    }
}

TEST(SetupPagesOnATerminal, KeysThatComeWhileTheCleanUpRunsAreThrownAwayUnseen) {
    // The probe lets the test type after the clean-up's first call on the terminal: the input
    // must be thrown away while the echo is still off, so nothing typed then is shown, nor left
    // for the shell.
    test::PtyProgram program({probe, "typedAhead"});
    ASSERT_TRUE(program.expect("ready")) << program.output();
    ASSERT_TRUE(program.waitForEcho(false));
    program.signal(SIGTERM);
    // The signal is already being handled at this point, so the keys that follow arrive during the
    // clean-up and not during the read.
    ASSERT_TRUE(program.expect("type now")) << program.output();
    program.typeLine("typed ahead");
    EXPECT_EQ(program.finish(), 143) << program.output();
    EXPECT_EQ(program.output().find("typed ahead"), std::string::npos) << program.output();
    EXPECT_EQ(program.nextReaderGets(), "\n");
    EXPECT_TRUE(program.echoes());
}

// The same rule as on a plain stream, on a real terminal: "perhaps" brings the question back, and
// ending the input then gives no although the default is yes.
TEST(SetupPagesOnATerminal, AskAtTheEndOfInputSaysNo) {
    test::PtyProgram program({probe, "ask", "Go on?", "yes"});
    ASSERT_TRUE(program.expect("Go on? [Y/n] ")) << program.output();
    program.typeLine("perhaps");
    ASSERT_TRUE(program.expect("Go on? [Y/n] ")) << program.output();
    program.endInput();
    ASSERT_TRUE(program.expect("result: false")) << program.output();
    EXPECT_EQ(program.finish(), 0);
}

}  // namespace
}  // namespace quindle::Setup
