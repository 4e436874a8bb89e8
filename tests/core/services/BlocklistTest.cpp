/*
 * Tests domain lists read from text in several common formats, and the mapping of search hosts to
 * their safe-search targets. A load parses the text, replaces the whole set of names and records
 * the given date; look-ups then try a host and its parent domains against that set. Two of the
 * tests run look-ups on one thread while another loads, because a reader must see one complete
 * list and never a mixture. The safe-search part shares no state with the lists.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "services/Blocklist.h"
#include "services/SafeSearch.h"

using namespace quindle;

namespace {

// Loads the text into a fresh list, so no names carry over from one case to the next.
std::vector<std::string> namesOf(std::string_view text) {
    Blocklist list;
    list.load(text, Date::since1970(0));
    return list.names();
}

}  // namespace

TEST(Blocklist, EveryListFormYieldsItsDomain) {
    struct Case {
        const char* line;
        std::vector<std::string> names;
    };
    // The last word of a line is the candidate, stripped of its "||", "^" or "*." dressing and
    // lower-cased, including letters outside ASCII. White space covers the no-break and
    // ideographic spaces too. A candidate needs a dot inside it, which drops "nodot",
    // ".leading.example" and "trailing.example.", and bare addresses and the usual hosts-file
    // names for the local machine are dropped as well.
    Case cases[] = {
        {"0.0.0.0 hosts.example", {"hosts.example"}},
        {"127.0.0.1\tTabbed.Example", {"tabbed.example"}},
        {"||blocker.example^", {"blocker.example"}},
        {"||nocaret.example", {"nocaret.example"}},
        {"*.wild.example", {"wild.example"}},
        {"bare.example", {"bare.example"}},
        {"  \t padded.example \t ", {"padded.example"}},
        {"crlf.example\r", {"crlf.example"}},
        {"\xC2\xA0nbsp.example\xE3\x80\x80", {"nbsp.example"}},
        {"ÜBER.example", {"über.example"}},
        // A comment after the domain gives the comment's last word, kept only when it is a name.
        {"0.0.0.0 a.example # see b.example", {"b.example"}},
        {"0.0.0.0 a.example # tracker", {}},
        {"# comment.example", {}},
        {"! comment.example", {}},
        {"   ", {}},
        {"127.0.0.1 localhost", {}},
        {"127.0.0.1 localhost.localdomain", {}},
        {"255.255.255.255 broadcasthost", {}},
        {"0.0.0.0 0.0.0.0", {}},
        {"0.0.0.0", {}},
        {"nodot", {}},
        {".leading.example", {}},
        {"trailing.example.", {}},
        {"*.", {}},
        {"||^", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(namesOf(c.line), c.names) << c.line;
}

TEST(Blocklist, LoadReplacesTheNamesAndKeepsTheDate) {
    Blocklist list;
    EXPECT_EQ(list.count(), 0u);
    EXPECT_FALSE(list.fetchedAt());
    EXPECT_FALSE(list.contains("a.example"));

    list.load("# list\n\n0.0.0.0 a.example\n||b.example^\n*.c.example\na.example\n\n", Date::since1970(100));
    // Four lines carry a name but a.example appears twice, in two formats, so three remain.
    EXPECT_EQ(list.count(), 3u);
    EXPECT_EQ(list.names(), (std::vector<std::string>{"a.example", "b.example", "c.example"}));
    EXPECT_EQ(list.fetchedAt(), Date::since1970(100));

    list.load("d.example\ne.example", Date::since1970(200));
    EXPECT_EQ(list.count(), 2u);
    EXPECT_FALSE(list.contains("a.example"));
    EXPECT_TRUE(list.contains("e.example"));
    EXPECT_EQ(list.fetchedAt(), Date::since1970(200));

    // An error page in place of a list yields no names, yet the load still counts: the old names
    // go and the date moves on.
    list.load("<html>Not found</html>", Date::since1970(300));
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.fetchedAt(), Date::since1970(300));
}

TEST(Blocklist, ContainsLooksUpTheNameAndItsParentsButNotTheTopLevel) {
    Blocklist list;
    list.load("bad.example\nDeep.Sub.Site.test\n", Date{});
    struct Case {
        const char* host;
        bool found;
    };
    // Parents are tried at label borders, so "notbad.example" does not match bad.example. Matching
    // goes upwards only: a listed deep.sub.site.test covers hosts below it but not site.test
    // itself. Case is ignored, while a trailing dot on the host is not removed and prevents a
    // match.
    Case cases[] = {
        {"bad.example", true},         {"BAD.Example", true},        {"www.bad.example", true},
        {"a.b.c.bad.example", true},   {"notbad.example", false},    {"example", false},
        {"other.example", false},      {"deep.sub.site.test", true}, {"x.deep.sub.site.test", true},
        {"sub.site.test", false},      {"site.test", false},         {"test", false},
        {"bad.example.", false},       {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(list.contains(c.host), c.found) << c.host;
}

TEST(Blocklist, ReadersSeeOneWholeListWhileAnotherLoads) {
    Blocklist list;
    const std::string first = "one.example\ntwo.example\n";
    const std::string second = "three.example\n";
    list.load(first, Date{});
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        const std::vector<std::string> a{"one.example", "two.example"}, b{"three.example"};
        while (!done) {
            std::vector<std::string> names = list.names();
            // Each snapshot must equal one of the two full lists; a mixture, or an empty list seen
            // during a replacement, counts as torn. The count is checked after the join, outside
            // the reader thread.
            if (names != a && names != b) ++torn;
        }
    });
    // Even rounds load the second list and odd rounds the first, so every load changes the content
    // and gives the reader a chance to catch it halfway.
    for (int i = 0; i < 500; ++i) list.load(i % 2 ? first : second, Date::since1970(i));
    done = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

// Look-ups read a set the thread kept without a lock: a load must still be seen by every look-up
// made after it, on any thread, and a new list must never answer from an older list's names,
// even one that stood at the same address.
TEST(Blocklist, ALookupSeesTheLastLoadOnEveryThreadAndOnlyItsOwnList) {
    std::optional<Blocklist> slot;
    slot.emplace();
    slot->load("kept.example\n", Date{});
    EXPECT_TRUE(slot->contains("kept.example"));
    const Blocklist* before = &*slot;
    // Destroying and rebuilding inside the optional reuses its storage, which puts a new, empty
    // list at the old address. This thread has just looked up kept.example there, so a remembered
    // set recognised by address alone would wrongly answer yes.
    slot.reset();
    slot.emplace();
    ASSERT_EQ(&*slot, before);
    EXPECT_FALSE(slot->contains("kept.example"));

    Blocklist& list = *slot;
    // The two counters make the threads take turns. Both start at -1 so that round 0 has to wait
    // as well.
    std::atomic<int> loaded{-1}, checked{-1}, wrong{0};
    std::thread reader([&] {
        for (int round = 0; round < 200; ++round) {
            while (loaded.load() < round) std::this_thread::yield();
            if (!list.contains("n" + std::to_string(round) + ".example")) ++wrong;
            // The previous round's name must be gone: in round 5, n5.example is found and
            // n4.example is not.
            if (round > 0 && list.contains("n" + std::to_string(round - 1) + ".example")) ++wrong;
            checked = round;
        }
    });
    for (int round = 0; round < 200; ++round) {
        list.load("n" + std::to_string(round) + ".example\n", Date::since1970(round));
        // Published only after load has returned, so the reader's look-up truly comes after the
        // load. The wait that follows keeps the next load from replacing the list before the
        // reader has checked it.
        loaded = round;
        while (checked.load() < round) std::this_thread::yield();
        EXPECT_TRUE(list.contains("n" + std::to_string(round) + ".example"));
    }
    reader.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(SafeSearch, TargetsOfSearchHosts) {
    struct Case {
        const char* host;
        std::optional<std::string> target;
    };
    const std::string google(SafeSearch::googleTarget);
    const std::string youTube(SafeSearch::youTubeTarget);
    Case cases[] = {
        {"www.bing.com", std::string(SafeSearch::bingTarget)},
        {"Bing.com", std::string(SafeSearch::bingTarget)},
        {"start.duckduckgo.com", std::string(SafeSearch::duckDuckGoTarget)},
        {"duckduckgo.com", std::string(SafeSearch::duckDuckGoTarget)},
        {"m.youtube.com", youTube},
        {"youtubei.googleapis.com", youTube},
        {"www.youtube-nocookie.com", youTube},
        {"www.google.co.uk", google},
        {"google.com", google},
        {"WWW.GOOGLE.DE", google},
        {"google.com.au", google},
        {"google.", google},
        {"www.google.com.ausx", std::nullopt},  // 15 characters once www. is gone
        {"www.google.com.aus", google},         // 14
        {"mail.google.com", std::nullopt},
        {"google.c0m", std::nullopt},
        {"www.www.google.com", std::nullopt},
        {"images.bing.com", std::nullopt},
        {"example.org", std::nullopt},
        {std::string(SafeSearch::googleTarget).c_str(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(SafeSearch::target(c.host), c.target) << c.host;
    // The number of targets and the first and last positions are pinned, so code that indexes the
    // array notices a reordering.
    EXPECT_EQ(SafeSearch::targets.size(), 4u);
    EXPECT_EQ(SafeSearch::targets[0], SafeSearch::bingTarget);
    EXPECT_EQ(SafeSearch::targets[3], SafeSearch::googleTarget);
}
