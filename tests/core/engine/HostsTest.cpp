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

TEST(Hosts, ReadsBackTheNamesInsideTheBlock) {
    std::string file = "0.0.0.0 outside.example\n" + Hosts::rewrite("127.0.0.1 localhost\n", {"a.example", "b.example"});
    EXPECT_EQ(Hosts::blocked(file), (std::set<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(Hosts::blocked("# >>> Quindle >>>\n0.0.0.0 spaced \n:: v6\n# <<< Quindle <<<\n"),
              (std::set<std::string>{"spaced "}));
    EXPECT_TRUE(Hosts::blocked("0.0.0.0 a.example\n").empty());
}

}  // namespace
}  // namespace quindle
