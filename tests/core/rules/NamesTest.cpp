/*
 * Runs tables of typed text through the name rules and compares each result with the expected one.
 * A site first goes through cleanSite, which returns text whatever it was given, and the result
 * then goes to validSite, which accepts or refuses it. User, set and application names have no
 * cleaning step and are judged as they stand. For hosts and paths the checks climb from the small
 * steps, normalHost, normalPath and plainPath, to covers and pathRule, which match a visited
 * address against a list of rules. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "rules/Names.h"

using namespace quindle;
using namespace quindle::names;

namespace {

// Repeats whole pieces, not bytes: a piece may be a character of several bytes or several code
// points, which the std::string(n, c) constructor can't repeat. With n at 0 the result is empty.
std::string repeat(std::string_view piece, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; ++i) out += piece;
    return out;
}

}  // namespace

TEST(Names, CleanSite) {
    struct Case { std::string typed; std::string stored; bool valid; };
    const Case cases[] = {
        {"FTP://Example.com/Path/", "example.com/path", true},
        {"news.example.org/", "news.example.org", true},
        {"example.com///", "example.com", true},
        {"www.example.com", "www.example.com", true},
        {" \tExample.COM\u00a0\u3000", "example.com", true},  // every kind of blank is trimmed
        {"example.com\n", "example.com\n", false},              // a line break is not
        {"https://a://b.example.com", "a://b.example.com", false},  // up to the first "://" only
        {"example.com:8080", "example.com:8080", false},
        {"example.com/a?b=1", "example.com/a?b=1", false},
        {"example.com.", "example.com.", false},
        {"bücher.example", "xn--bcher-kva.example", true},
        {"HTTPS://BÜCHER.example/", "xn--bcher-kva.example", true},
        {"\uff45\uff58\uff41\uff4d\uff50\uff4c\uff45.com", "example.com", true},  // full-width letters map
        {"\u2603.com/Snow", "xn--n3h.com/snow", true},
        {"example.com/ü", "example.com/%c3%bc", true},
        {"bücher.example/Straße/", "xn--bcher-kva.example/stra%c3%9fe", true},
        {"example.com/ü?x", "example.com/%c3%bc?x", false},  // ASCII that a path may not hold stays visible
        {"xn--bcher-kva.example", "xn--bcher-kva.example", true},
        {"a\u05d0.com", "a\u05d0.com", false},  // mixed directions: no conversion, the host stays as typed
        {"", "", false}, {"https://", "", false}, {"///", "", false},
    };
    for (const auto& c : cases) {
        std::string stored = cleanSite(c.typed);
        EXPECT_EQ(stored, c.stored) << c.typed;
        // cleanSite reports no failure of its own, so a caller has to ask validSite about the
        // result before storing it.
        EXPECT_EQ(validSite(stored), c.valid) << c.typed;
    }
}

TEST(Names, CleanSiteRefusesBrokenAndHugeText) {
    // Three texts are broken UTF-8: a byte that can't occur, a lead byte without its follower, and
    // a three-byte character cut after two. The others are too long. In a path "ü" is escaped to
    // the six characters "%c3%bc", so 300 of them would make 1800, far past the 500 that validSite
    // takes.
    const std::string typed[] = {
        "exa\xffmple.com", "example.com/\xc3", "\xe2\x82", repeat("ü", 100000) + ".com",
        repeat("ü", 300) + ".com", "example.com/" + repeat("ü", 300),
    };
    // What cleanSite returns for such text is left open; the rule is that validSite refuses it.
    // The message shows the first 20 bytes, since one of the inputs has 200000.
    for (const auto& t : typed) EXPECT_FALSE(validSite(cleanSite(t))) << t.substr(0, 20);
}

TEST(Names, ValidSite) {
    struct Case { std::string site; bool valid; };
    // These sites are judged without cleaning, so "Example.com" and "example.com/" fail here
    // although cleanSite would turn both into a valid site. A host needs a dot inside it, and a
    // path may hold up to 500 characters after its first slash, without empty parts or a slash at
    // the end.
    const Case cases[] = {
        {"example.com", true}, {"a.b-c.example", true}, {"10.0.0.1", true}, {"-a.example", true},
        {"video.example.com/shorts", true}, {"example.com/a;b=c/~d%2f@e:f", true},
        {"localhost", false}, {".example.com", false}, {"example.com.", false}, {"exa_mple.com", false},
        {"Example.com", false}, {"example.com/", false}, {"example.com/a/", false}, {"example.com/a//b", false},
        {"example.com/A", false}, {"example.com/a b", false}, {"example.com/a#b", false}, {"/a", false}, {"", false},
        {repeat("a.", 126) + "a", true}, {repeat("a.", 126) + "ab", false},  // 253 and 254 characters
        {"example.com/" + std::string(500, 'p'), true}, {"example.com/" + std::string(501, 'p'), false},
    };
    for (const auto& c : cases) EXPECT_EQ(validSite(c.site), c.valid) << c.site.substr(0, 60);
}

TEST(Names, AccountSetAndApplicationNames) {
    // The length limits count characters as a reader sees them. 32 of these are 64 code points and
    // 96 bytes, yet they still fit a set name of at most 32.
    const std::string accent = "e\u0301";  // one character of two code points
    struct Case { std::string name; bool user; bool set; bool app; };
    // Each name is put to all three validators, because their rules overlap without one containing
    // another. A set name takes no dot and at most 32 characters, a user name at most 64. An
    // application name needs a dot that is neither first nor last, and may have 200 characters:
    // "a." and 198 more pass, 199 more do not.
    const Case cases[] = {
        {"john.smith_2", true, false, true},
        {"deep-work", true, true, false},
        {"Deep_Work", true, true, false},
        {"deep work", false, false, false},
        // the words that add and remove sets are no set names, in any case
        {"add", true, false, false}, {"Remove", true, false, false}, {"REMOVE", true, false, false},
        {"adds", true, true, false}, {"remove-me", true, true, false},
        {"", false, false, false},
        {"\u0141ukasz", true, true, false},
        {"\u65e5\u672c.\u0661", true, false, true},  // letters and numbers of other scripts
        {"com.example.app", true, false, true},
        {"com", true, true, false},
        {".com.example", true, false, false},
        {"com.example.", true, false, false},
        {"com..example", true, false, true},
        {"a\u0301b", true, true, false},       // a combining mark rides on its letter
        {"\u0301", false, false, false},       // but is nothing alone
        {".\u0301x", false, false, false},
        {"\U0001F600", false, false, false},   // an emoji is neither letter nor number
        {"name\n", false, false, false}, {"a/b", false, false, false}, {"a\u00a0b", false, false, false},
        {"ok\xff", false, false, false}, {"\xc3", false, false, false},
        {std::string(32, 'a'), true, true, false}, {std::string(33, 'a'), true, false, false},
        {repeat(accent, 32), true, true, false}, {repeat(accent, 33), true, false, false},
        {std::string(64, 'u'), true, false, false}, {std::string(65, 'u'), false, false, false},
        {repeat(accent, 64), true, false, false}, {repeat(accent, 65), false, false, false},
        {"a." + std::string(198, 'b'), false, false, true}, {"a." + std::string(199, 'b'), false, false, false},
        {"a." + repeat(accent, 198), false, false, true},
        {std::string(1 << 20, 'a'), false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(validUser(c.name), c.user) << c.name.substr(0, 40);
        EXPECT_EQ(validName(c.name), c.set) << c.name.substr(0, 40);
        EXPECT_EQ(validApp(c.name), c.app) << c.name.substr(0, 40);
    }
}

TEST(Names, HostsAreCoveredByTheirRulesAndTheNamesBelow) {
    const std::vector<std::string> rules = {"example.com", "other.example.org"};
    struct Case { std::string host; bool covered; };
    // A rule covers a host that equals it or ends in a dot followed by it, so "news.example.com"
    // is covered and "badexample.com" is not. Capitals don't count and one dot at the end is
    // ignored. With two, "example.com.." still ends in a dot after the first is cut and matches
    // nothing.
    const Case cases[] = {
        {"example.com", true}, {"news.example.com", true}, {"a.b.example.com", true}, {"NEWS.Example.COM", true},
        {"example.com.", true}, {"news.example.com.", true}, {"x.other.example.org", true},
        {"badexample.com", false}, {"example.co", false}, {"example.com.evil.net", false},
        {"example.com..", false}, {"example.org", false}, {"", false}, {".", false}, {"com", false},
    };
    for (const auto& c : cases) EXPECT_EQ(covers(rules, c.host), c.covered) << c.host;
    EXPECT_FALSE(covers({}, "example.com"));

    EXPECT_EQ(normalHost("Example.COM."), "example.com");
    EXPECT_EQ(normalHost("example.com.."), "example.com.");
    EXPECT_EQ(normalHost(""), "");
    // A slash is what makes an entry a path rule; an entry without one names a whole host.
    EXPECT_TRUE(isPath("example.com/a"));
    EXPECT_FALSE(isPath("example.com"));
}

TEST(Names, PathForms) {
    struct Case { std::string path; std::string normal; };
    // normalPath decodes an escape when it stands for a letter, digit or one of "-._~", and
    // lower-cases the rest, so "%2F" stays an escape and can't pass for a slash. It goes through
    // the text once: in "/%2541" the "%25" is kept and the "41" after it isn't read as a new
    // escape. "%4%41" gives "%4a", which isn't decoded again.
    const Case normal[] = {
        {"%41", "a"}, {"%7E", "~"}, {"%7e%2D%2e%5F", "~-._"}, {"%2F", "%2f"}, {"%20", "%20"},
        {"%C3%BC", "%c3%bc"}, {"/A%42c", "/abc"}, {"%4", "%4"}, {"%", "%"}, {"%zz", "%zz"},
        {"%%41", "%a"}, {"%4%41", "%4a"}, {"/%2541", "/%2541"}, {"", ""},
    };
    for (const auto& c : normal) EXPECT_EQ(normalPath(c.path), c.normal) << c.path;

    // The second field is the expected plain path here. Parameters run from ";" to the next slash
    // and go before slashes are merged: "/;x/" first becomes "//" and then "/". The other order
    // would leave the double slash.
    const Case plain[] = {
        {"/a;jsessionid=1/b", "/a/b"}, {"//a///b", "/a/b"}, {"/a;x", "/a"}, {"/a;x;y/b;z", "/a/b"},
        {"/;x/", "/"}, {"", ""}, {"/", "/"},
    };
    for (const auto& c : plain) EXPECT_EQ(plainPath(c.path), c.normal) << c.path;
}

TEST(Names, PathRules) {
    const std::vector<std::string> watch = {"example.com/watch"};
    struct Case { std::vector<std::string> rules; std::string host; std::string path; std::optional<std::string> rule; };
    // A match ends at a part boundary, so "/watch/abc" matches the watch rule and "/watching" does
    // not. "/w%61tch%2Fx" becomes "/watch%2fx", a single part, and matches nothing. A rule without
    // a path is passed over even when its host fits. The rule comes back as it was written,
    // "example.com/shorts;x/" included, although its plain form did the matching.
    const Case cases[] = {
        {watch, "news.example.com.", "/watch?v=1", "example.com/watch"},
        {watch, "example.com", "/Watch", "example.com/watch"},
        {watch, "EXAMPLE.com", "/watch/", "example.com/watch"},
        {watch, "example.com", "/watch/abc#top", "example.com/watch"},
        {watch, "example.com", "/watch;x=1", "example.com/watch"},
        // The query is cut before the parameters go: a "/" in the query is no part of the path.
        {watch, "example.com", "/watch;x=1?next=/home", "example.com/watch"},
        {{"example.com/a/b"}, "example.com", "/a;x=1?next=/b", std::nullopt},
        {{"example.com/a/b"}, "example.com", "/a;x=1#/b", std::nullopt},
        {watch, "example.com", "//watch//", "example.com/watch"},
        {watch, "example.com", "/%77atch", "example.com/watch"},
        {watch, "example.com", "/watching", std::nullopt},
        {watch, "example.com", "/", std::nullopt},
        {watch, "badexample.com", "/watch", std::nullopt},
        {watch, "example.com", "/w%61tch%2Fx", std::nullopt},
        {{"example.com/a/b"}, "example.com", "/a%2Fb", std::nullopt},
        {{"example.com/a/b"}, "example.com", "/a/b/c", "example.com/a/b"},
        {{"example.com", "example.com/a"}, "example.com", "/a", "example.com/a"},
        {{"example.com/a", "example.com/a/b"}, "example.com", "/a/b", "example.com/a"},  // the first match wins
        {{"other.org/a", "example.com/a"}, "example.com", "/a", "example.com/a"},
        {{"example.com/shorts;x/"}, "example.com", "/shorts/1", "example.com/shorts;x/"},
        {{"example.com/"}, "example.com", "/", "example.com/"},
        {{}, "example.com", "/a", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(pathRule(c.rules, c.host, c.path), c.rule) << c.host << c.path;
}
