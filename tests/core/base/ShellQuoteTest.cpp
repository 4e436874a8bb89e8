/*
 * Checks the quoting of words for a POSIX shell twice: against exact expected text, and by letting
 * a real shell parse the command line and comparing the words it hands back.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "base/ShellQuote.h"

using namespace quindle;

TEST(ShellQuote, QuotesEachWordAsTheShellNeeds) {
    EXPECT_EQ(shellQuoted(""), "''");
    EXPECT_EQ(shellQuoted("plain"), "'plain'");
    // A single quote can't stand inside single quotes, so the word is closed, an escaped quote
    // follows, and the word is opened again.
    EXPECT_EQ(shellQuoted("it's"), "'it'\\''s'");
    EXPECT_EQ(shellQuoted("''"), "''\\'''\\'''");
    EXPECT_EQ(shellLine({"/usr/bin/tool", "a b"}), "'/usr/bin/tool' 'a b'");
    EXPECT_EQ(shellLine({}), "");
}

// The shell itself must read every quoted word back unchanged, one word each.
TEST(ShellQuote, TheShellReadsTheWordsBackUnchanged) {
    const std::vector<std::string> words = {
        "", "it's", "a b\tc", "$HOME", "`id`", "$(id)", "; rm -rf /tmp/nothing", "back\\slash",
        "\"double\"", "line\nbreak", "*", "~", "-n", "'", "\\'", "ünïcode", "a'\"'b",
    };
    // printf reuses its format for each argument and ends each with a NUL, which no argument can
    // contain, so empty words and line breaks survive the split below.
    std::string command = "printf '%s\\0' " + shellLine(words);
    FILE* shell = ::popen(command.c_str(), "r");
    ASSERT_NE(shell, nullptr);
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, shell)) > 0) out.append(buffer, n);
    ASSERT_EQ(::pclose(shell), 0);

    std::vector<std::string> back;
    size_t start = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] == '\0') {
            back.push_back(out.substr(start, i - start));
            start = i + 1;
        }
    EXPECT_EQ(back, words);
}
