// Reading the release feed leniently.

#include <gtest/gtest.h>

#include "models/ReleaseFeed.h"

namespace quindle {
namespace {

// Pins down how ReleaseFeed::read turns a response body into a release or into nothing. A required
// key that is missing or of another type rejects the whole body, while an optional one in the same
// state falls back to 0 or an empty text. How address() joins the file name to a service's base is
// checked on its own.
TEST(ReleaseFeed, TakesTheThreeRequiredKeysAndDefaultsTheRest) {
    // The checksum comes back in lower case, ABCdef01 as abcdef01; the size 12.0 counts as the
    // whole number 12, and the unknown key is ignored.
    auto release = ReleaseFeed::read(
        R"({"version":"0.9.60","url":"https://downloads.example/q.dmg","sha256":"ABCdef01","size":12.0,)"
        R"("notes":"Breaks can be skipped.","date":"2026-12-01","other":[1]})");
    ASSERT_TRUE(release);
    EXPECT_EQ(*release, (UpdateRelease{"0.9.60", "https://downloads.example/q.dmg", "abcdef01", 12,
                                       "Breaks can be skipped.", "2026-12-01"}));

    release = ReleaseFeed::read(R"({"version":"0.9.60","url":"https://d.example/q.dmg","sha256":"ab"})");
    ASSERT_TRUE(release);
    EXPECT_EQ(release->size, 0);
    EXPECT_EQ(release->notes, "");
    EXPECT_EQ(release->date, "");
}

TEST(ReleaseFeed, AValueOfAnotherTypeCountsAsAbsent) {
    // A size has to be a whole number that fits int64_t: 12.5 and 1e30 give 0, and so does the
    // text "12". The sign is not looked at, so -3 comes through as it is.
    const std::pair<const char*, int64_t> sizes[] = {
        {"12.5", 0}, {"\"12\"", 0}, {"-3", -3}, {"1e30", 0}, {"true", 0}, {"null", 0}, {"48213504", 48213504},
    };
    for (const auto& [size, expected] : sizes) {
        auto release = ReleaseFeed::read(std::string(R"({"version":"1","url":"https://d.example/x","sha256":"a",)")
                                             .append(R"("notes":7,"date":false,"size":)")
                                             .append(size)
                                             .append("}"));
        ASSERT_TRUE(release) << size;
        EXPECT_EQ(release->size, expected) << size;
        EXPECT_EQ(release->notes, "");
        EXPECT_EQ(release->date, "");
    }
}

TEST(ReleaseFeed, AnythingButAUsableFeedIsNone) {
    // From the fourth body on, one thing is wrong with an otherwise full feed, so each of these
    // fails by its own flaw. In a raw string \n stays a JSON escape, and the line break appears in
    // the version only after parsing.
    const char* bodies[] = {
        "",
        "[]",
        "<html>",
        R"({"version":"0.9.60","url":"https://d.example/q.dmg"})",                   // no sha256
        R"({"version":"0.9.60","url":"https://d.example/q.dmg","sha256":7})",        // of another type
        R"({"version":0.96,"url":"https://d.example/q.dmg","sha256":"ab"})",
        R"({"version":"0.9.60","url":"not a url","sha256":"ab"})",
        R"({"version":"0.9.60","url":"/quindle.dmg","sha256":"ab"})",                // no scheme or host
        R"({"version":"0.9.60","url":"file:///etc/passwd","sha256":"ab"})",          // no host
        R"({"version":"../../x","url":"https://d.example/q.dmg","sha256":"ab"})",     // a path in the version
        R"({"version":"0.9\n60","url":"https://d.example/q.dmg","sha256":"ab"})",
        R"({"version":"0.9.60","url":"https://d.example/q.dmg","sha256":"a)",        // truncated
    };
    for (const char* body : bodies) EXPECT_FALSE(ReleaseFeed::read(body)) << body;
    EXPECT_FALSE(ReleaseFeed::read(std::string(ReleaseFeed::maxBytes + 1, ' ')));
}

TEST(ReleaseFeed, LiesAtTheRootOfTheService) {
    EXPECT_EQ(ReleaseFeed::address("https://api.quindle.ostrel.studio"), "https://api.quindle.ostrel.studio/release.json");
    // The slash that ends the base is not doubled.
    EXPECT_EQ(ReleaseFeed::address("http://127.0.0.1:8080/"), "http://127.0.0.1:8080/release.json");
}

}  // namespace
}  // namespace quindle
