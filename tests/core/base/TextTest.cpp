/*
 * Checks the text helpers on UTF-8 input: counting and cutting by the characters a reader sees,
 * trimming, case, splitting, strict integers and the shape of an email address. The second half
 * covers escaping for logs and terminals, where line breaks, control characters and invisible
 * direction marks must come out in a visible form. The cutting functions build on that escaping
 * and keep to two bounds at once, a number of characters and a number of bytes, so the worked
 * sizes in the tables depend on each other.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "base/Text.h"
#include "base/TextEscape.h"

using namespace quindle;

TEST(Text, CountsUserPerceivedCharacters) {
    struct Case { std::string s; size_t count; };
    // The count follows grapheme clusters, not bytes or code points. The family emoji is three
    // emoji held together by two zero-width joiners, five code points in 18 bytes, yet it counts
    // as one, and so does a carriage return with its line feed.
    const Case cases[] = {
        {"", 0}, {"abc", 3}, {"e\xCC\x81", 1},                                      // e + combining acute
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1},  // family emoji
        {"\r\n", 1}, {"h\xC3\xA9llo", 5},
    };
    for (const auto& c : cases) EXPECT_EQ(text::characterCount(c.s), c.count) << c.s;
    // Two characters are four bytes here: the e, its two-byte accent and the x. Cutting by code
    // points would have lost the x.
    EXPECT_EQ(text::prefixCharacters("e\xCC\x81xyz", 2), "e\xCC\x81x");
}

TEST(Text, InvalidUtf8NeverCrashes) {
    // The inputs are a byte that can't occur in UTF-8, sequences cut short after one or two bytes,
    // an encoded surrogate, and a NUL followed by a bad byte. That last one needs its explicit
    // length, or the string would end at the NUL.
    const std::string bad[] = {"\xff", "a\xc3", "\xed\xa0\x80", std::string("\0\xfe", 2), "\xe2\x82"};
    for (const auto& s : bad) {
        EXPECT_FALSE(text::isValidUtf8(s));
        EXPECT_TRUE(text::isValidUtf8(text::sanitized(s)));
        // Bad bytes still count as something, so text that isn't empty doesn't pass for empty.
        EXPECT_GE(text::characterCount(s), 1u);
        EXPECT_NO_THROW(text::lowercased(s));
        EXPECT_NO_THROW(text::trimWhitespace(s));
        EXPECT_NO_THROW(text::characters(s));
    }
    // A NUL is valid UTF-8 and must not end the check early.
    EXPECT_TRUE(text::isValidUtf8(std::string("a\0b", 3)));
}

TEST(Text, TrimsAndCases) {
    EXPECT_EQ(text::trimSpacesTabs(" \t a b \t"), "a b");
    // The line feeds at both ends aren't spaces or tabs, so they stay and shield the spaces behind
    // them. trimWhitespace below removes line ends too, including the three-byte line separator
    // U+2028.
    EXPECT_EQ(text::trimSpacesTabs("\n a \n"), "\n a \n");
    EXPECT_EQ(text::trimWhitespace("\n \xE2\x80\xA8 a b\r\n\t"), "a b");
    // The literals are split because B and C are hexadecimal digits and would otherwise be read as
    // part of the \x escape before them.
    EXPECT_EQ(text::lowercased("\xC3\x84" "BC WORK"), "\xC3\xA4" "bc work");
    // Upper case can change the length: the sharp s becomes two letters, so six characters turn
    // into seven.
    EXPECT_EQ(text::uppercased("stra\xC3\x9F" "e"), "STRASSE");
    // asciiLower changes A to Z alone and leaves the bytes of the capital umlaut as they are.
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
    // split keeps the empty field between two separators, whereas words treats a run of blanks as
    // one gap and yields no empty entries at the ends.
    EXPECT_EQ(text::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(text::words("  open \t news  now "), (std::vector<std::string>{"open", "news", "now"}));
    EXPECT_EQ(text::join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(text::format("%02d:%02d", 9, 5), "09:05");
}

TEST(Text, SignedIntegersAreASignAndDigitsThatFit) {
    // Leading zeros don't mean octal, and one plus or minus sign is allowed. The whole word must
    // match, so blanks on either side, a fraction or a 0x prefix yield no value. INT64_MIN is
    // accepted although its digits without the sign wouldn't fit.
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
    // The rule is loose on purpose of shape alone: one @ with something before it, and after it a
    // dot with at least one character on each side. In a@..c the second dot has a dot before it
    // and c after it, so it passes, while a@.c and a@b. leave one side of their dot empty.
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
        // A line end after the address is no part of one: the whole text must match.
        {"a@b.c\n", false},
        {"a@b.c\r", false},
        {"a@b.c\r\n", false},
        {"a@b.c\v", false},
        {"a@b.c\u0085", false},  // next line
        {"a@b.c\u2028", false},  // line separator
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

TEST(TextEscaping, EveryHostileTextStaysOnOneLineAndReachesNoTerminalRaw) {
    for (const auto& hostile : test::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        // The line feed added here ends the one line the text may take up; one left raw inside the
        // text would make a second.
        EXPECT_TRUE(test::nothingRaw(text::escapedControls(hostile.value) + "\n", test::Lines::one));
        // This form keeps line feeds and tabs as they are, so its result may run over several
        // lines.
        EXPECT_TRUE(test::nothingRaw(text::escapedForTerminal(hostile.value), test::Lines::any));
        EXPECT_TRUE(test::nothingRaw(text::caretNotation(hostile.value) + "\n", test::Lines::one));
        EXPECT_TRUE(test::nothingRaw(text::loggedCut(hostile.value, 500) + "\n", test::Lines::one));
        EXPECT_TRUE(test::nothingRaw(text::echoed(hostile.value) + "\n", test::Lines::one));
        // Escaping what is escaped already changes nothing: quoting a quote adds no backslashes.
        EXPECT_EQ(text::escapedControls(text::escapedControls(hostile.value)), text::escapedControls(hostile.value));
    }
}

TEST(TextEscaping, EachBreakOrControlHasOneVisibleForm) {
    struct Case { std::string in, escaped, forTerminal; };
    // The two expected forms differ just in line feed and tab, which escapedControls spells out
    // and escapedForTerminal leaves alone. Invalid bytes are each replaced by U+FFFD, so a lone 9B
    // isn't mistaken for the control U+009B, which is encoded as C2 9B.
    const Case cases[] = {
        {"plain caf\xC3\xA9", "plain caf\xC3\xA9", "plain caf\xC3\xA9"},
        {"a\nb\tc", "a\\nb\\tc", "a\nb\tc"},
        {"a\rb", "a\\rb", "a\\rb"},
        {std::string("a\0b", 3), "a\\u{0000}b", "a\\u{0000}b"},
        {"\x1b[31mred", "\\u{001B}[31mred", "\\u{001B}[31mred"},
        {"del\x7F", "del\\u{007F}", "del\\u{007F}"},
        {"nel\xC2\x85" "csi\xC2\x9B", "nel\\u{0085}csi\\u{009B}", "nel\\u{0085}csi\\u{009B}"},
        {"ls\xE2\x80\xA8ps\xE2\x80\xA9", "ls\\u{2028}ps\\u{2029}", "ls\\u{2028}ps\\u{2029}"},
        {"bad\xFF\x9B", "bad\xEF\xBF\xBD\xEF\xBF\xBD", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
        // Controls that show nothing but make the line read otherwise: the bidirectional ones,
        // zero-width spaces, the byte-order mark, the soft hyphen.
        {"rlo\u202Eexe.txt", "rlo\\u{202E}exe.txt", "rlo\\u{202E}exe.txt"},
        {"\u202A\u202B\u202C\u202D", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}", "\\u{202A}\\u{202B}\\u{202C}\\u{202D}"},
        {"\u2066a\u2067b\u2068c\u2069\n", "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}\\n", "\\u{2066}a\\u{2067}b\\u{2068}c\\u{2069}\n"},
        {"\u200E\u200F\u061C", "\\u{200E}\\u{200F}\\u{061C}", "\\u{200E}\\u{200F}\\u{061C}"},
        {"zero\u200Bwidth\uFEFF soft\u00AD", "zero\\u{200B}width\\u{FEFF} soft\\u{00AD}", "zero\\u{200B}width\\u{FEFF} soft\\u{00AD}"},
        // What shapes letters and emoji, and a number sign that is shown, stay as they are.
        {"\U0001F469\u200D\U0001F4BB \u0645\u200C\u0646", "\U0001F469\u200D\U0001F4BB \u0645\u200C\u0646",
         "\U0001F469\u200D\U0001F4BB \u0645\u200C\u0646"},
        {"\U0001F3F4\U000E0067\U000E0062\U000E007F \u0600\u0661", "\U0001F3F4\U000E0067\U000E0062\U000E007F \u0600\u0661",
         "\U0001F3F4\U000E0067\U000E0062\U000E007F \u0600\u0661"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::escapedControls(c.in), c.escaped);
        EXPECT_EQ(text::escapedForTerminal(c.in), c.forTerminal);
    }
}

TEST(TextEscaping, CaretNotationNeverPassesBytesThatAreNoUtf8) {
    // Caret notation adds 0x40 to a control's code: escape is 0x1B, and 0x5B is the opening
    // bracket. Tabs stay raw.
    EXPECT_EQ(text::caretNotation("a\x1b[2Jb\tc"), "a^[[2Jb\tc");
    // U+009B is 0x80 above escape, hence the M- prefix in front of the same caret form. The lone
    // byte 9B is no character and becomes U+FFFD.
    EXPECT_EQ(text::caretNotation("csi\xC2\x9B" "lone\x9B"), "csiM-^[lone\xEF\xBF\xBD");
    EXPECT_EQ(text::caretNotation("ls\xE2\x80\xA8"), "ls\\u{2028}");
    EXPECT_EQ(text::caretNotation("caf\xC3\xA9 \xE2\x82\xAC"), "caf\xC3\xA9 \xE2\x82\xAC");
    EXPECT_EQ(text::caretNotation("rlo\u202Eexe.txt\u2066\u200D"), "rlo\\u{202E}exe.txt\\u{2066}\u200D");
}

// The long texts are appended to in place: GCC 12 takes the move out of
// `std::string(500, 'k') + "..."` for a read past the end of the cases.
TEST(TextEscaping, LongTextIsCutAtItsLimitWithAnEllipsisOrItsLength) {
    struct Case { std::string in; size_t limit; std::string shortened, logged; };
    const std::string e = "e\xCC\x81";  // one character of two code points
    // The limit counts characters of the source, before escaping: with a limit of 2, a and the
    // line feed are kept, although the log shows the line feed as a backslash and an n. The length
    // in parentheses is that of the whole source, and text exactly at the limit gets no ellipsis.
    const Case cases[] = {
        {"", 3, "", ""},
        {"abc", 3, "abc", "abc"},
        {"abcd", 3, "abc\xE2\x80\xA6", "abc\xE2\x80\xA6 (4 characters)"},
        {e + e + e + e, 2, e + e + "\xE2\x80\xA6", e + e + "\xE2\x80\xA6 (4 characters)"},
        {"a\nbcd", 2, "a\n\xE2\x80\xA6", "a\\n\xE2\x80\xA6 (5 characters)"},
        {std::string(10 * 1024, 'k'), 500, std::string(500, 'k').append("\xE2\x80\xA6"),
         std::string(500, 'k').append("\xE2\x80\xA6 (10240 characters)")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::shortened(c.in, c.limit), c.shortened) << c.in.substr(0, 20);
        EXPECT_EQ(text::loggedCut(c.in, c.limit), c.logged) << c.in.substr(0, 20);
    }
    EXPECT_EQ(text::echoed("Status"), "Status");
    // An echoed word ends in the ellipsis alone, without the length that loggedCut adds.
    EXPECT_EQ(text::echoed(std::string(10 * 1024, 'x')), std::string(text::echoLimit, 'x').append("\xE2\x80\xA6"));
    EXPECT_EQ(text::echoed("st\x1b[2Jatus"), "st\\u{001B}[2Jatus");
    // A log line of 3 MB is written as its head and its length.
    EXPECT_EQ(text::logLine(std::string(3'000'000, 'g')),
              std::string(text::logLineLimit, 'g').append("\xE2\x80\xA6 (3000000 characters)"));
    // A line of exactly logLineLimit characters is returned whole, so the limit is inclusive.
    EXPECT_EQ(text::logLine(std::string(text::logLineLimit, 'g')), std::string(text::logLineLimit, 'g'));
}

// Few characters are not few bytes: a letter may carry any number of combining marks, and an
// escape takes several bytes for one.
TEST(TextEscaping, ALoggedOrEchoedTextKeepsFourBytesForEachCharacterItMayKeep) {
    const std::string mark = "\xCC\x81";  // a combining acute accent: two bytes, no character of its own
    auto marks = [&](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += mark;
        return out;
    };
    std::string heavy;
    // Each round adds one letter and 2000 marks, 4001 bytes, so the text has 10 characters but
    // 40010 bytes. The byte bound cuts it long before the character limit could.
    for (int i = 0; i < 10; ++i) heavy += "a" + marks(2000);
    struct Case { std::string in; size_t limit; std::string logged; };
    // A limit of 2 leaves 8 bytes. The letter with three marks takes 7 and fits; with four it
    // takes 9, so the last mark goes. An escape sequence fills 8 bytes, so the same 8 hold one
    // escape, and a limit of 8, with 32 bytes, holds four. The byte bound applies to the escaped
    // text, but the sizes in parentheses are those of the source.
    const Case cases[] = {
        {"a" + marks(3), 2, "a" + marks(3)},
        {"a" + marks(4), 2, "a" + marks(3) + "\xE2\x80\xA6 (1 character, 9 bytes)"},
        {"ab" + marks(4), 2, "ab" + marks(3) + "\xE2\x80\xA6 (2 characters, 10 bytes)"},
        {heavy, text::reasonLogLimit, "a" + marks(999) + "\xE2\x80\xA6 (10 characters, 40010 bytes)"},
        {heavy, text::logLineLimit, "a" + marks(1999) + "\xE2\x80\xA6 (10 characters, 40010 bytes)"},
        {std::string(8, '\x1b'), 8, "\\u{001B}\\u{001B}\\u{001B}\\u{001B}\xE2\x80\xA6 (8 characters, 8 bytes)"},
        {std::string(9, '\x1b'), 2, "\\u{001B}\xE2\x80\xA6 (9 characters, 9 bytes)"},
    };
    for (const auto& c : cases) {
        const std::string logged = text::loggedCut(c.in, c.limit);
        EXPECT_EQ(logged, c.logged) << c.in.substr(0, 20);
        // Measures what stands before the ellipsis. For text that wasn't cut, find returns npos
        // and substr takes the whole string.
        EXPECT_LE(logged.substr(0, logged.find("\xE2\x80\xA6 (")).size(), text::cutBytes(c.limit));
    }
    // A word echoed in an error is bounded the same way, with its ellipsis alone.
    EXPECT_EQ(text::echoed(heavy), "a" + marks(119) + "\xE2\x80\xA6");
    // The word is within the character limit, but its escapes need 8 bytes each and the room ends
    // after 30 of them, 240 bytes, so the ellipsis follows.
    EXPECT_EQ(text::echoed(std::string(text::echoLimit, '\x1b')), [] {
        std::string thirty;
        for (int i = 0; i < 30; ++i) thirty += "\\u{001B}";
        return thirty + "\xE2\x80\xA6";
    }());
    // Thirty escapes fill the byte bound exactly. The equal size also shows that no ellipsis was
    // added, as that would take three bytes more.
    EXPECT_EQ(text::echoed(std::string(30, '\x1b')).size(), text::cutBytes(text::echoLimit));
    // A line of the daemon's log quoting such a reason: its whole room, and what was cut.
    EXPECT_EQ(text::logLine("2026-12-13 10:00  admin requested: " + heavy),
              "2026-12-13 10:00  admin requested: a" + marks(1982) + "\xE2\x80\xA6 (45 characters, 40045 bytes)");
}
