#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/Text.h"

using namespace quindle;

TEST(Text, CountsUserPerceivedCharacters) {
    struct Case { std::string s; size_t count; };
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"e\xCC\x81", 1},                                      // e + combining acute
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family emoji
        {"\r\n", 1}, {"h\xC3\xA9llo", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(text::characterCount(c.s), c.count) << c.s;
    EXPECT_EQ(text::prefixCharacters("e\xCC\x81xyz", 2), "e\xCC\x81x");
}

TEST(Text, InvalidUtf8NeverCrashes) {
    const std::string bad[] = {"\xff", "a\xc3", "\xed\xa0\x80", std::string("\0\xfe", 2), "\xe2\x82"};
    for (const auto& s : bad) {
        EXPECT_FALSE(text::isValidUtf8(s));
        EXPECT_TRUE(text::isValidUtf8(text::sanitized(s)));
        EXPECT_GE(text::characterCount(s), 1u);
        EXPECT_NO_THROW(text::lowercased(s));
        EXPECT_NO_THROW(text::trimWhitespace(s));
        EXPECT_NO_THROW(text::characters(s));
    }
    EXPECT_TRUE(text::isValidUtf8(std::string("a\0b", 3)));
}

TEST(Text, TrimsAndCases) {
    EXPECT_EQ(text::trimSpacesTabs(" \t a b \t"), "a b");
    EXPECT_EQ(text::trimSpacesTabs("\n a \n"), "\n a \n");
    EXPECT_EQ(text::trimWhitespace("\n \xE2\x80\xA8 a b\r\n\t"), "a b");
    EXPECT_EQ(text::lowercased("\xC3\x84" "BC WORK"), "\xC3\xA4" "bc work");
    EXPECT_EQ(text::uppercased("stra\xC3\x9F" "e"), "STRASSE");
    EXPECT_EQ(text::asciiLower("ABC\xC3\x84"), "abc\xC3\x84");
}

TEST(Text, CharacterClasses) {
    EXPECT_TRUE(text::isLetter(U'a'));
    EXPECT_TRUE(text::isLetter(U'\u00e9'));
    EXPECT_TRUE(text::isLetter(U'\u4e2d'));
    EXPECT_FALSE(text::isLetter(U'1'));
    EXPECT_TRUE(text::isNumber(U'7'));
    EXPECT_TRUE(text::isNumber(U'\u0663'));  // Arabic-Indic three
    EXPECT_FALSE(text::isNumber(U'-'));
    EXPECT_TRUE(text::isControl(U'\x07'));
    EXPECT_TRUE(text::hasControl("a\x1b[0m"));
    EXPECT_FALSE(text::hasControl("plain"));
}

TEST(Text, SplitsAndJoins) {
    EXPECT_EQ(text::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(text::words("  open \t news  now "), (std::vector<std::string>{"open", "news", "now"}));
    EXPECT_EQ(text::join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(text::format("%02d:%02d", 9, 5), "09:05");
}

TEST(Text, SignedIntegersAreASignAndDigitsThatFit) {
    for (const auto& [word, value] : std::vector<std::pair<std::string, std::optional<int64_t>>>{
             {"7", 7},
             {"+7", 7},
             {"-7", -7},
             {"007", 7},
             {"9223372036854775807", INT64_MAX},
             {"-9223372036854775808", INT64_MIN},
             {"9223372036854775808", std::nullopt},
             {"-9223372036854775809", std::nullopt},
             {"", std::nullopt},
             {"-", std::nullopt},
             {"+-7", std::nullopt},
             {" 7", std::nullopt},
             {"7 ", std::nullopt},
             {"7.0", std::nullopt},
             {"0x7", std::nullopt},
         })
        EXPECT_EQ(text::signedInteger(word), value) << word;
}

namespace quindle {
namespace {

TEST(TextEmailTest, AnAddressHasOneAtAndADotAfterItAndNoWhiteSpace) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"ann@example.com", true},
        {"a.b+c@d.e.f", true},
        {"ännä@exämple.de", true},
        {"a@b", false},
        {"a@@b.c", false},
        {"a@b@c.d", false},
        {"a b@c.d", false},
        {"a\tb@c.d", false},
        {"a@b.c\nd", false},
        {"a\u00a0b@c.d", false},  // no-break space
        {"a\u2003b@c.d", false},  // em space
        {"@b.c", false},
        {"a@.c", false},
        {"a@..c", true},
        {"a@b.", false},
        {"", false},
    };
    for (const auto& [address, good] : cases) EXPECT_EQ(text::looksLikeEmail(address), good) << address;
}

}  // namespace
}  // namespace quindle
