// The focus-app line written and read back, names with commas and escapes included, and the
// shapes of line the statistics skip.

#include <gtest/gtest.h>

#include "engine/FocusTally.h"

namespace quindle::focustally {
namespace {

TEST(FocusTally, WritesPlainNamesAsTheyAre) {
    EXPECT_EQ(write({}), "");
    EXPECT_EQ(write({{"Xcode", 20}, {"Safari", 5}}), "Xcode 20, Safari 5");
}

TEST(FocusTally, EveryWrittenLineReadsBackToItsEntries) {
    const std::vector<std::vector<Entry>> lines = {
        {{"Xcode", 20}, {"Safari", 5}},
        {{"Acme, Inc. Editor", 12}, {"Mail", 3}},
        {{"a,b,c", 1}, {",", 2}, {"\\", 3}, {"ends with \\", 4}, {"\\,", 5}},
        {{"Office 365", 7}},  // a name ending in a number
        {{"Zoë's Editor", 9}},
    };
    for (const auto& entries : lines) EXPECT_EQ(read(write(entries)), entries) << write(entries);
}

TEST(FocusTally, ReadsLinesOfTheOlderFormAndSkipsOddPieces) {
    EXPECT_EQ(read("Xcode 25, Safari 10, Xcode 5"), (std::vector<Entry>{{"Xcode", 25}, {"Safari", 10}, {"Xcode", 5}}));
    // Extra spaces and tabs change nothing; a name of several words is joined by single spaces.
    EXPECT_EQ(read("  Visual\tStudio   Code  7 ,,Mail  3"),
              (std::vector<Entry>{{"Visual\tStudio Code", 7}, {"Mail", 3}}));
    EXPECT_EQ(read("Safari, 12, Xcode x, Notes 1 2, Keynote -3, Big 12345678901234567890"),
              (std::vector<Entry>{{"Notes 1", 2}}));
    // A stray escape of an older line stays as written.
    EXPECT_EQ(read("C:\\Tools 4"), (std::vector<Entry>{{"C:\\Tools", 4}}));
    EXPECT_EQ(read("Odd\\"), (std::vector<Entry>{}));
    EXPECT_EQ(read(""), (std::vector<Entry>{}));
}

}  // namespace
}  // namespace quindle::focustally
