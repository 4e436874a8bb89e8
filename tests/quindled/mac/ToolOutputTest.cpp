/*
 * Checks the readers of tool output: number parsers that give nullopt unless the whole text is one
 * number in range, and splitters that return no empty pieces.
 */
#include "mac/ToolOutput.h"

#include <gtest/gtest.h>

namespace quindle {
namespace {

TEST(ToolOutputTest, NumbersAreReadOnlyWhenTheTextIsExactlyOne) {
    using toolOutput::decimal, toolOutput::signed64, toolOutput::unsigned32;
    EXPECT_EQ(unsigned32("401"), 401u);
    EXPECT_EQ(unsigned32("4294967295"), 4294967295u);
    // 4294967296 is one past the largest 32-bit value; a sign is refused here, though signed64
    // takes one.
    for (const char* bad : {"", " 1", "1 ", "+1", "-1", "4294967296", "1x", "0x1"}) EXPECT_EQ(unsigned32(bad), std::nullopt) << bad;

    EXPECT_EQ(signed64("+42"), 42);
    EXPECT_EQ(signed64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(signed64("9223372036854775807"), INT64_MAX);
    for (const char* bad : {"", "-", "+-1", "9223372036854775808", "-9223372036854775809", "1.0", " 7"})
        EXPECT_EQ(signed64(bad), std::nullopt) << bad;

    EXPECT_EQ(decimal("-42.7"), -42.7);
    EXPECT_EQ(decimal("+0.503741"), 0.503741);
    EXPECT_EQ(decimal(".5"), 0.5);
    EXPECT_EQ(decimal("3."), 3.0);
    EXPECT_EQ(decimal("1e3"), 1000.0);
    // 1e400 exceeds a double's range and gives nullopt, not infinity.
    for (const char* bad : {"", ".", "-", "nan", "inf", "1e400", "0x10", "1e", "1,5", "12abc"})
        EXPECT_EQ(decimal(bad), std::nullopt) << bad;
}

TEST(ToolOutputTest, PiecesDropEmptyOnes) {
    EXPECT_EQ(toolOutput::pieces("  a \t b  ", " \t"), (std::vector<std::string>{"a", "b"}));
    // The carriage return goes with the line ending, but trailing spaces stay.
    EXPECT_EQ(toolOutput::rawLines("one\r\n\ntwo  \n"), (std::vector<std::string>{"one", "two  "}));
    EXPECT_TRUE(toolOutput::pieces("===", "=").empty());
}

}  // namespace
}  // namespace quindle
