#include <gtest/gtest.h>

#include "HostsBlockCases.h"
#include "engine/Hosts.h"

namespace quindle {
namespace {

const std::string kBlockAB =
    "# >>> Quindle >>>\n"
    "# Managed by /Library/quindle. Changes here are undone within seconds.\n"
    "0.0.0.0 a.example\n"
    ":: a.example\n"
    "0.0.0.0 b.example\n"
    ":: b.example\n"
    "# <<< Quindle <<<\n";

const std::string kEmptyBlock =
    "# >>> Quindle >>>\n"
    "# Managed by /Library/quindle. Changes here are undone within seconds.\n"
    "# <<< Quindle <<<\n";

TEST(Hosts, WritesTheBlockByteForByte) {
    EXPECT_EQ(Hosts::rewrite("", {"a.example", "b.example"}), kBlockAB);
    EXPECT_EQ(Hosts::rewrite("", {}), kEmptyBlock);
    EXPECT_EQ(Hosts::rewrite("127.0.0.1\tlocalhost\n", {"a.example", "b.example"}), "127.0.0.1\tlocalhost\n" + kBlockAB);
}

TEST(Hosts, KeepsEveryLineOutsideTheBlocks) {
    // Files without a marker: the uninstall leaves those alone, so they are not in the shared table.
    struct Case {
        std::string text, want;
    } cases[] = {
        // Trailing empty lines go; an empty line between two others stays.
        {"one\n\n\n", "one\n"},
        {"one\n\ntwo\n", "one\n\ntwo\n"},
        // Markers are recognised only as whole lines.
        {" # >>> Quindle >>>\nc\n", " # >>> Quindle >>>\nc\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hosts::rewrite(c.text, {}), c.want + kEmptyBlock) << c.text;
    }
}

TEST(Hosts, TakesOutOldBlocksAsTheUninstallDoes) {
    // One table for the daemon and the payload's uninstall script: what is left of each file once
    // its blocks are taken out. Here the daemon's new block follows that.
    const std::string fresh = Hosts::rewrite("", {"new.example"});
    const auto cases = test::hostsBlockCases();
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Hosts::rewrite(c.hosts, {"new.example"}), c.left + fresh);
    }
}

TEST(Hosts, RewritingItsOwnTextChangesNothing) {
    std::string once = Hosts::rewrite("127.0.0.1 localhost\n\n# mine\n", {"a.example", "b.example"});
    EXPECT_EQ(Hosts::rewrite(once, {"a.example", "b.example"}), once);
}

TEST(Hosts, ABeginMarkerWithoutItsEndMarkerGoesWithTheBlocksOwnLinesAndEveryOtherLineStays) {
    // The stray marker goes with the old block's header and pairs of name lines, which would
    // otherwise keep a set blocked after it opens, outside any block; the user's lines after it
    // stay wherever they stand, a lone line of the block's address among them.
    std::string damaged =
        "127.0.0.1 localhost\n"
        "# >>> Quindle >>>\n"
        "# Managed by /Library/quindle. Changes here are undone within seconds.\n"
        "0.0.0.0 a.example\n"
        ":: a.example\n"
        "10.0.0.1 nas\n"
        "0.0.0.0 ads.example\n"
        "# my comment\n";
    const std::string once = Hosts::rewrite(damaged, {"b.example"});
    EXPECT_EQ(once,
              "127.0.0.1 localhost\n"
              "10.0.0.1 nas\n"
              "0.0.0.0 ads.example\n"
              "# my comment\n"
              "# >>> Quindle >>>\n"
              "# Managed by /Library/quindle. Changes here are undone within seconds.\n"
              "0.0.0.0 b.example\n"
              ":: b.example\n"
              "# <<< Quindle <<<\n");
    // The new block has both markers: the next rewrite replaces it whole and keeps the rest.
    EXPECT_EQ(Hosts::rewrite(once, {"b.example"}), once);
    EXPECT_EQ(Hosts::blocked(once), (std::set<std::string>{"b.example"}));

    // More stray blocks are in the shared table (TakesOutOldBlocksAsTheUninstallDoes).
}

TEST(Hosts, LeavesOutNamesThatWouldMakeOtherEntries) {
    EXPECT_EQ(Hosts::rewrite("", {"a.example", "evil.example 127.0.0.1", "x\n0.0.0.0 y", "tab\tname", "bell\a",
                                  "nbsp\xC2\xA0name", "b.example"}),
              kBlockAB);
}

TEST(Hosts, CountsTheRewritesBytesWithoutWritingThem) {
    // The closing's room is sized by the count alone: one byte short, and a closing on a full
    // disk finds no piece that holds its block.
    const std::string block = Hosts::rewrite("", {"a.example", "b.example"});
    const std::vector<std::string> texts = {
        "",
        "\n",
        "\n\n\n",
        "127.0.0.1\tlocalhost\n",
        "127.0.0.1\tlocalhost",
        "127.0.0.1\tlocalhost\n\n\n",
        "one\n\ntwo\n",
        "\n\none\n",
        "127.0.0.1 localhost\r\n10.0.0.1 nas\r\n",
        std::string(Hosts::macDefault),
        "127.0.0.1\tlocalhost\n" + block,
        "127.0.0.1\tlocalhost\n" + block + "\n\n",
        block + "10.0.0.1 nas\n" + block,
        "a\n# >>> QUINDLE >>>\n0.0.0.0 x\n# <<< quindle <<<\nb",
        " # >>> Quindle >>>\nc\n# <<< Quindle <<< \n",
        "a\n# <<< Quindle <<<\nb\n",
        // A begin marker with no end marker: its block's own lines go, every other line stays.
        "127.0.0.1 localhost\n# >>> Quindle >>>\n# Managed by /Library/quindle. Changes here are undone within "
        "seconds.\n0.0.0.0 a.example\n:: a.example\n10.0.0.1 nas\n0.0.0.0 ads.example\n\n\n",
        "# >>> Quindle >>>\n0.0.0.0 a.example\n:: b.example\n# >>> Quindle >>>\nx\n# <<< Quindle <<<\n",
        "# >>> Quindle >>>\n0.0.0.0 a.example\n",
        "# >>> Quindle >>>",
    };
    std::string longest(253, 'l');
    longest += ".example";
    const std::vector<std::vector<std::string>> lists = {
        {},
        {"a.example", "b.example"},
        {"x", longest, "a.b.c.d.e.example"},
        // IDN as the rules hold them, and as UTF-8 (written as given, two bytes a letter).
        {"xn--bcher-kva.example", "b\xC3\xBC" "cher.example", "\xE4\xBE\x8B\xE3\x81\x88.jp"},
        {"dup.example", "dup.example", "DUP.example"},
        // Names the block leaves out, among ones it writes.
        {"a.example", "evil.example 127.0.0.1", "x\n0.0.0.0 y", "tab\tname", "bell\a", "nbsp\xC2\xA0name",
         "\xE2\x80\xA8sep", "bad\xFFutf8.example", "", "b.example"},
    };
    for (const std::string& text : texts) {
        for (const auto& names : lists) {
            SCOPED_TRACE(::testing::Message() << "text: " << ::testing::PrintToString(text) << ", "
                                              << names.size() << " names");
            const size_t written = Hosts::rewrite(text, names).size();
            EXPECT_EQ(Hosts::rewrittenBytes(text, names), written);
            EXPECT_EQ(Hosts::keptBytes(text) + Hosts::blockBytes(names), written);
            // Counted on the rewritten file, the own lines are what they were.
            EXPECT_EQ(Hosts::keptBytes(Hosts::rewrite(text, names)), Hosts::keptBytes(text));
        }
    }
    for (const auto& c : test::hostsBlockCases()) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(Hosts::keptBytes(c.hosts), c.left.size());
        EXPECT_EQ(Hosts::rewrittenBytes(c.hosts, {"new.example"}), Hosts::rewrite(c.hosts, {"new.example"}).size());
    }
}

TEST(Hosts, ReadsBackTheNamesInsideTheBlock) {
    std::string file = "0.0.0.0 outside.example\n" + Hosts::rewrite("127.0.0.1 localhost\n", {"a.example", "b.example"});
    EXPECT_EQ(Hosts::blocked(file), (std::set<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(Hosts::blocked("# >>> Quindle >>>\n0.0.0.0 spaced \n:: v6\n# <<< Quindle <<<\n"),
              (std::set<std::string>{"spaced "}));
    EXPECT_TRUE(Hosts::blocked("0.0.0.0 a.example\n").empty());
}

}  // namespace
}  // namespace quindle
