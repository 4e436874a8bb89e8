#include <gtest/gtest.h>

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
    struct Case {
        std::string text, want;
    } cases[] = {
        // Old block in the middle: lines around it survive in order, the new block goes last.
        {"127.0.0.1 localhost\n" + kEmptyBlock + "10.0.0.2 printer\n", "127.0.0.1 localhost\n10.0.0.2 printer\n"},
        // Trailing empty lines go; an empty line between two others stays.
        {"one\n\n\n", "one\n"},
        {"one\n\ntwo\n", "one\n\ntwo\n"},
        // Markers are recognised in any letter case, but only as whole lines.
        {"a\n# >>> QUINDLE >>>\n0.0.0.0 x\n# <<< quindle <<<\nb\n", "a\nb\n"},
        {" # >>> Quindle >>>\nc\n", " # >>> Quindle >>>\nc\n"},
        // Two old blocks and a stray end marker all disappear.
        {"a\n" + kBlockAB + "b\n" + kEmptyBlock + "c\n# <<< Quindle <<<\n", "a\nb\nc\n"},
        // Foreign lines between the markers go with the block.
        {"a\n# >>> Quindle >>>\nmy own line\n# <<< Quindle <<<\n", "a\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hosts::rewrite(c.text, {}), c.want + kEmptyBlock) << c.text;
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

    struct Case {
        std::string text, want;
    } cases[] = {
        // A begin marker alone, at the very end or in the middle.
        {"a\n# >>> Quindle >>>\n", "a\n"},
        {"a\n# >>> Quindle >>>\nb\n", "a\nb\n"},
        // A stray begin marker before a whole block: the stray goes alone, the block whole.
        {"a\n# >>> Quindle >>>\n10.0.0.1 nas\n" + kBlockAB + "c\n", "a\n10.0.0.1 nas\nc\n"},
        // Two stray begin markers, in any letter case.
        {"# >>> QUINDLE >>>\nx\n# >>> Quindle >>>\ny\n", "x\ny\n"},
        // A pair goes only whole and of one name; a pair before a stray marker is the user's.
        {"0.0.0.0 u\n:: u\n# >>> Quindle >>>\n0.0.0.0 a\n:: b\n:: c\n0.0.0.0 d\n:: d\n0.0.0.0 e\n",
         "0.0.0.0 u\n:: u\n0.0.0.0 a\n:: b\n:: c\n0.0.0.0 e\n"},
        // A stray's pairs go up to the next begin marker, whose block goes whole.
        {"# >>> Quindle >>>\n0.0.0.0 a\n:: a\n" + kBlockAB + "0.0.0.0 z\n:: z\n", "0.0.0.0 z\n:: z\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Hosts::rewrite(c.text, {}), c.want + kEmptyBlock) << c.text;
    }
}

TEST(Hosts, LeavesOutNamesThatWouldMakeOtherEntries) {
    EXPECT_EQ(Hosts::rewrite("", {"a.example", "evil.example 127.0.0.1", "x\n0.0.0.0 y", "tab\tname", "bell\a",
                                  "nbsp\xC2\xA0name", "b.example"}),
              kBlockAB);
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
