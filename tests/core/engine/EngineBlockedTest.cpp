/*
 * Checks what the engine holds closed under given rules and what it does about it. Settings, the
 * open set, a freeze and the clock decide the closed names, apps and categories; whyClosed
 * explains a single host from the same rules; applyHosts writes the closed names as a marked block
 * into the hosts file through the fake. Later tests follow that write through full disks, links
 * and rule changes, including which room on the disk it may use, and the last ones cover storing
 * the settings. Tests that move the clock must mind that e() sets it back.
 */
#include <functional>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Text.h"
#include "engine/Hosts.h"

namespace quindle {
namespace {

// The rules overlap: shared.example is in both sets and the always list, video.example is listed
// as a host and as a page, and the dating and games categories each have a name that the allowed
// list takes out again. The category nosuch adds no names.
struct Blocked : test::EngineFixture {
    Blocked() {
        SiteSet news;
        news.name = "news";
        news.sites = {"news.example", "video.example/shorts", "video.example", "shared.example"};
        news.apps = {"com.example.news"};
        news.categories = {"dating", "nosuch"};
        SiteSet games;
        games.name = "games";
        games.sites = {"games.example", "shared.example"};
        games.categories = {"games"};
        settings.sets = {news, games};
        settings.alwaysBlocked = {"grok.com", "shared.example", "wiki.example/page"};
        settings.alwaysApps = {"com.example.always"};
        settings.alwaysCategories = {};
        settings.allowed = {"tinder.com", "chess.com"};
        now0 = at(2026, 1, 14, 10, 0);
    }
    Date now0;
    // Every call puts the clock back to now0. A test that has moved the clock must use engine()
    // instead, or the move is lost.
    Engine& e() {
        engine().now = now0;
        return engine();
    }
    std::vector<std::string> dating() const {
        // The dating seeds the never-blocked list leaves in.
        return {"bumble.com", "www.bumble.com", "hinge.co", "www.hinge.co", "match.com", "www.match.com",
                "okcupid.com", "www.okcupid.com", "grindr.com", "www.grindr.com", "badoo.com", "www.badoo.com"};
    }
};

TEST_F(Blocked, NamesEveryClosedSiteOnceInOrder) {
    std::vector<std::string> names = e().blockedNames();
    // The order is by set, and within a set its sites come before its category seeds; the always
    // list comes last. shared.example keeps its first place, from news, and its later mentions add
    // nothing. The page rule for video.example/shorts gives no name, since a hosts file can only
    // close whole hosts.
    std::vector<std::string> want = {"news.example", "video.example", "shared.example"};
    for (const auto& n : dating()) want.push_back(n);
    want.push_back("games.example");
    // Then the games seeds, less chess.com and www.chess.com, which the never-blocked chess.com covers.
    auto it = std::find(names.begin(), names.end(), "games.example");
    ASSERT_NE(it, names.end());
    // Compares the front of the list up to and including games.example, hence it + 1, so the games
    // seeds need not be spelled out here.
    EXPECT_EQ(std::vector<std::string>(names.begin(), it + 1), want);
    EXPECT_EQ(std::count(names.begin(), names.end(), "shared.example"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "chess.com"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "www.chess.com"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "tinder.com"), 0);
    EXPECT_EQ(names.back(), "grok.com");  // path rules never reach the list
}

TEST_F(Blocked, TheNamesAreMadeAgainOnlyWhenTheRulesTheOpenSetOrAFreezeMove) {
    state.openSet = "news";
    auto names = e().closedNames();
    auto has = [](const auto& list, const std::string& name) {
        return std::find(list->begin(), list->end(), name) != list->end();
    };
    // The steps build on one another: the freeze set in the third is what the fourth lets run out
    // at exactly now0 + 600, when it no longer holds. moves says whether closedNames() should
    // differ from the step before; a counter must not make it do so.
    const struct {
        const char* what;
        std::function<void(Engine&)> change;
        bool moves;
        const char* now;    ///< a name closed after the change
        const char* notNow; ///< a name open after the change
    } steps[] = {
        {"nothing", [](Engine&) {}, false, "games.example", "news.example"},
        {"a counter", [](Engine& en) { en.state.used["games"] = 2; }, false, "games.example", "news.example"},
        {"a freeze", [&](Engine& en) { en.state.freezeUntil = now0 + 600; }, true, "news.example", "tinder.com"},
        {"the freeze's end passed", [&](Engine& en) { en.now = now0 + 600; }, true, "games.example", "news.example"},
        {"the open set", [](Engine& en) { en.state.openSet.reset(); }, true, "news.example", "tinder.com"},
        {"the rules in place", [](Engine& en) { en.changeSettings().alwaysBlocked.push_back("new.example"); }, true,
         "new.example", "tinder.com"},
        {"new rules", [](Engine& en) { en.replaceSettings(Settings()); }, true, "", "news.example"},
    };
    Date at = now0;
    for (const auto& step : steps) {
        Engine& en = engine();
        en.now = at;
        step.change(en);
        // Carries a clock moved by the step into the next one. For the same reason the loop uses
        // engine(), as e() would return to now0 and bring the freeze back.
        at = en.now;
        auto next = en.closedNames();
        EXPECT_EQ(next != names, step.moves) << step.what;
        // Kept or made again, the list must equal what blockedNames() gives for the state after
        // the change.
        EXPECT_EQ(*next, en.blockedNames()) << step.what;
        if (*step.now) {
            EXPECT_TRUE(has(next, step.now)) << step.what;
        }
        EXPECT_FALSE(has(next, step.notNow)) << step.what;
        names = next;
    }
}

TEST_F(Blocked, AnAllowedNameListedDirectlyStaysBlocked) {
    settings.sets[1].sites.push_back("chess.com");
    auto names = e().blockedNames();
    EXPECT_EQ(std::count(names.begin(), names.end(), "chess.com"), 1);
    EXPECT_EQ(std::count(names.begin(), names.end(), "www.chess.com"), 0);
}

TEST_F(Blocked, TheOpenSetIsLeftOutUntilAFreeze) {
    state.openSet = "news";
    state.pendingSet = "games";  // waiting out its pause: still closed
    auto names = e().blockedNames();
    EXPECT_EQ(names.front(), "games.example");
    EXPECT_EQ(std::count(names.begin(), names.end(), "news.example"), 0);
    EXPECT_EQ(std::count(names.begin(), names.end(), "shared.example"), 1);  // still closed by games
    EXPECT_EQ(e().closedApps(), std::set<std::string>{"com.example.always"});
    EXPECT_EQ(e().closedCategories(), std::set<std::string>{"games"});

    engine().state.freezeUntil = now0 + 600;
    EXPECT_EQ(e().blockedNames().front(), "news.example");
    EXPECT_EQ(e().closedApps(), (std::set<std::string>{"com.example.always", "com.example.news"}));
    // A freeze overrides the open set, so the categories of news count again. nosuch appears
    // because closedCategories() reports categories as the rules list them, even one that adds no
    // names.
    EXPECT_EQ(e().closedCategories(), (std::set<std::string>{"dating", "games", "nosuch"}));
    // Once the freeze's end has passed it no longer holds.
    engine().now = now0 + 600;
    // The end is exclusive: at exactly freezeUntil the news set is open again. e() here would put
    // the clock back into the freeze.
    EXPECT_EQ(engine().blockedNames().front(), "games.example");
}

// The order of looking decides, not the end time: this Mac's session ends first, at now0 + 30, yet
// wins over the account's freeze at + 60 and its session at + 7200. With the local one gone the
// account's freeze comes next, then its focus session, provided another device started it.
TEST_F(Blocked, TheOnDemandBlockLooksAtThisMacThenTheAccount) {
    settings.guardianService.installID = "this-mac";
    state.account = AccountOpenings{};
    state.account->freezeUntil = now0 + 60;
    state.account->focusUntil = now0 + 7200;
    state.account->focusDevice = "this-mac";
    state.focusUntil = now0 + 30;
    EXPECT_EQ(e().onDemandBlock(), (Engine::OnDemandBlock{now0 + 30, "in a focus session"}));
    engine().state.focusUntil.reset();
    EXPECT_EQ(e().onDemandBlock(), (Engine::OnDemandBlock{now0 + 60, "frozen"}));
    engine().state.account->freezeUntil.reset();
    EXPECT_FALSE(e().onDemandBlock());  // a session this Mac started counts by its own field
    engine().state.account->focusDevice = "other-mac";
    EXPECT_EQ(e().onDemandBlock(), (Engine::OnDemandBlock{now0 + 7200, "in a focus session"}));
}

TEST_F(Blocked, CategoryClosingFollowsSeedsTheLoadedListsAndEverySite) {
    EXPECT_EQ(e().categoryClosing("www.bumble.com"), "dating");
    // Not a seed itself; it is closed as a subdomain of one.
    EXPECT_EQ(e().categoryClosing("m.grindr.com"), "dating");
    EXPECT_FALSE(e().categoryClosing("tinder.com"));  // never blocked
    EXPECT_FALSE(e().categoryClosing("lonely.example"));
    // Gives two hosts a category. news is the name of a set here but not a closed category, so the
    // hit for press.example closes nothing.
    engine().categoryLookup = [](const std::string& host) -> std::optional<std::string> {
        if (host == "lonely.example") return "dating";
        if (host == "press.example") return "news";
        return std::nullopt;
    };
    EXPECT_EQ(e().categoryClosing("lonely.example"), "dating");
    EXPECT_FALSE(e().categoryClosing("press.example"));  // news is not closed

    // web replaces the games category and closes hosts no list knows. With the allowed list
    // cleared, the two exceptions below, one particular host and a name without a dot, cannot come
    // from it.
    settings.sets[1].categories = {"web"};
    settings.allowed = {};
    remake();
    EXPECT_EQ(e().categoryClosing("anything.example"), "web");
    EXPECT_FALSE(e().categoryClosing("gateway.icloud.com"));
    EXPECT_FALSE(e().categoryClosing("printer"));

    // Nothing closed: nothing, even for a host in a loaded list.
    settings.sets = {};
    remake();
    // Answers dating for any host, so the empty result can only come from no category being
    // closed. It is set after remake(), on the engine that is asked.
    engine().categoryLookup = [](const std::string&) -> std::optional<std::string> { return "dating"; };
    EXPECT_FALSE(e().categoryClosing("lonely.example"));
}

TEST_F(Blocked, IsBlockedNameAndTheBlockListExemption) {
    EXPECT_TRUE(e().isBlockedName("m.news.example"));
    // Names are compared without regard to case or a trailing dot, and subdomains count. A page
    // rule such as wiki.example/page does not close its whole host.
    EXPECT_TRUE(e().isBlockedName("NEWS.example."));
    EXPECT_FALSE(e().isBlockedName("wiki.example"));
    EXPECT_TRUE(e().allowsThroughBlocklist("www.tinder.com"));
    EXPECT_FALSE(e().allowsThroughBlocklist("bumble.com"));
}

TEST_F(Blocked, EmptyRulesCloseNothing) {
    settings = Settings();
    // Cleared separately, so the result does not depend on what a default Settings holds in this
    // list.
    settings.alwaysBlocked = {};
    remake();
    EXPECT_TRUE(e().blockedNames().empty());
    EXPECT_TRUE(e().closedApps().empty());
    EXPECT_TRUE(e().closedCategories().empty());
    EXPECT_FALSE(e().categoryClosing("a.example"));
}

// ---- Why a host is closed.

TEST_F(Blocked, WhyNamesTheRuleThatClosesAHost) {
    state.openSet = "games";
    engine().categoryLookup = [](const std::string& host) -> std::optional<std::string> {
        if (host == "lonely.example") return "dating";
        return std::nullopt;
    };
    struct Case {
        // json is the exact compact text expected: keys in alphabetical order and a slash escaped
        // with a backslash. closed false together with a set means a rule holds the host but its
        // set is open; closed false with no set means no rule holds it. A subdomain is reported as
        // asked, while capitals and a trailing dot are normalised away.
        std::string ask, json;
    } cases[] = {
        // Always-blocked wins over the open set.
        {"shared.example", R"({"always":true,"closed":true,"site":"shared.example"})"},
        {"m.news.example", R"({"closed":true,"set":"news","site":"m.news.example"})"},
        {"NEWS.example.", R"({"closed":true,"set":"news","site":"news.example"})"},
        {"games.example", R"({"closed":false,"set":"games","site":"games.example"})"},
        {"www.bumble.com", R"({"category":"dating","categoryName":"Dating","closed":true,"set":"news","site":"www.bumble.com"})"},
        {"lonely.example", R"({"category":"dating","categoryName":"Dating","closed":true,"set":"news","site":"lonely.example"})"},
        {"tinder.com", R"({"closed":false,"site":"tinder.com"})"},
        {"www.chess.com", R"({"closed":false,"site":"www.chess.com"})"},
        {"roblox.com", R"({"category":"games","categoryName":"Games","closed":false,"set":"games","site":"roblox.com"})"},
        {"", R"({"closed":false,"site":""})"},
        // Pages: a path rule names the stored rule; none falls back to the host.
        {"wiki.example/page/deeper", R"({"always":true,"closed":true,"path":true,"site":"wiki.example\/page"})"},
        {"video.example/shorts/1", R"({"closed":true,"path":true,"set":"news","site":"video.example\/shorts"})"},
        {"news.example/any/page", R"({"closed":true,"set":"news","site":"news.example"})"},
        {"elsewhere.example/page", R"({"closed":false,"site":"elsewhere.example"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(e().whyClosed(c.ask), json::Style::compact), c.json) << c.ask;

    // The same host gave closed false above, with games open; a freeze closes the open set again
    // without changing which set is named.
    engine().state.freezeUntil = now0 + 600;
    EXPECT_EQ(json::write(e().whyClosed("games.example"), json::Style::compact),
              R"({"closed":true,"set":"games","site":"games.example"})");
}

// Both games and later hold web, and both are closed; the earlier one in the settings is named. An
// allowed host and an exempt one come back with no category at all.
TEST_F(Blocked, WhyWithEverySiteAsksTheFirstSetThatHoldsIt) {
    settings.sets[1].categories = {"web"};
    SiteSet later;
    later.name = "later";
    later.categories = {"web"};
    settings.sets.push_back(later);
    struct Case {
        std::string ask, json;
    } cases[] = {
        {"anything.example", R"({"category":"web","categoryName":"Every site","closed":true,"set":"games","site":"anything.example"})"},
        {"printer", R"({"category":"web","categoryName":"Every site","closed":true,"set":"games","site":"printer"})"},
        {"gateway.icloud.com", R"({"closed":false,"site":"gateway.icloud.com"})"},
        {"www.tinder.com", R"({"closed":false,"site":"www.tinder.com"})"},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(e().whyClosed(c.ask), json::Style::compact), c.json) << c.ask;
}

// ---- The hosts block.

TEST_F(Blocked, ApplyHostsWritesTheBlockOnceAndFlushes) {
    fake.hosts = "127.0.0.1\tlocalhost\n";
    settings.sets = {};
    settings.alwaysBlocked = {"a.example", "b.example"};
    remake();
    e().applyHosts();
    // Each name gets an IPv4 and an IPv6 line, so a lookup of either kind is answered from the
    // file and not by the network. The user's own line stays above the markers, and the names keep
    // the order of the closed list.
    EXPECT_EQ(fake.hosts,
              "127.0.0.1\tlocalhost\n"
              "# >>> Quindle >>>\n"
              "# Managed by /Library/quindle. Changes here are undone within seconds.\n"
              "0.0.0.0 a.example\n"
              ":: a.example\n"
              "0.0.0.0 b.example\n"
              ":: b.example\n"
              "# <<< Quindle <<<\n");
    // The flush must follow the write, or the system could go on answering from names cached
    // before it.
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"writeHosts", "flushDNS"}));
    EXPECT_EQ(Hosts::blocked(fake.hosts), (std::set<std::string>{"a.example", "b.example"}));

    e().applyHosts();  // already right: neither written nor flushed
    EXPECT_EQ(fake.calls.size(), 2u);

    // Found right before, the file is still read each time: an edit of it is undone, and so is a
    // change of the closed names.
    const std::string right = fake.hosts;
    fake.hosts = "127.0.0.1\tlocalhost\n";
    e().applyHosts();
    EXPECT_EQ(fake.hosts, right);
    // Each repair makes two calls, a write and a flush: 2 after the first block, 4 after the edit
    // is undone, 6 after the rule changes.
    EXPECT_EQ(fake.calls.size(), 4u);
    e().changeSettings().alwaysBlocked = {"a.example"};
    e().applyHosts();
    EXPECT_EQ(Hosts::blocked(fake.hosts), (std::set<std::string>{"a.example"}));
    EXPECT_EQ(fake.calls.size(), 6u);
}

// Only a closing, and what the daemon found at its start, may take the room kept for enforcing,
// until its block is in the file; a change of the rules never does. While a request's outcome is open nothing is written, and
// letting go writes what is kept then.
TEST_F(Blocked, OnlyAClosingsHostsWriteTakesTheRoomKeptForEnforcing) {
    fake.hosts = "127.0.0.1\tlocalhost\n";
    state.openSet = "news";
    state.openStart = now0;
    remake();
    using Room = WriteRoom;
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<Room> rooms;  ///< of the writes it makes
    };
    // The steps share one engine and run in order. Once the set closes, its block is owed: the
    // failed attempt, the retry and the write that succeeds all use the enforcing room. When the
    // block is in the file nothing is owed any more, so undoing an edit goes back to the common
    // room. The fake lists the room of a failed write as well.
    const std::vector<Step> steps = {
        {"the first look after start", [&] { e().applyHosts(); }, {Room::enforcing}},
        {"a rule added", [&] {
             e().changeSettings().alwaysBlocked.push_back("added.example");
             e().applyHosts();
         }, {Room::common}},
        {"a rule added while a request is open", [&] {
             // The hold has to come before the change, so that applyHosts finds it and writes
             // nothing. Releasing it makes the write by itself, without another applyHosts.
             e().holdHosts(true);
             e().changeSettings().alwaysBlocked.push_back("held.example");
             e().applyHosts();
         }, {}},
        {"the request kept", [&] { e().holdHosts(false); }, {Room::common}},
        {"the set closing with no room for its block", [&] {
             // Set before endAccess, since that call makes the first attempt at the write.
             fake.hostsWriteFails = true;
             e().endAccess(now0 + 60, false);
         }, {Room::enforcing}},
        {"its block tried again, still without room", [&] { e().applyHosts(); }, {Room::enforcing}},
        {"and once there is room", [&] {
             fake.hostsWriteFails = false;
             e().applyHosts();
         }, {Room::enforcing}},
        {"an edit of the file undone", [&] {
             fake.hosts = "127.0.0.1\tlocalhost\n";
             e().applyHosts();
         }, {Room::common}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        fake.hostsRooms.clear();
        step.act();
        EXPECT_EQ(fake.hostsRooms, step.rooms);
    }
    // The rule added during the hold was delayed, not lost.
    EXPECT_EQ(Hosts::blocked(fake.hosts).count("held.example"), 1u);
}

// At start the first write takes the room kept for enforcing only when the file lacks a name of
// a closed set: a tightening kept while the disk had no room for its block is no closing.
TEST_F(Blocked, AtStartOnlyAClosedSetsMissingNamesTakeTheRoomKeptForEnforcing) {
    state.openSet = "news";
    remake();
    const std::vector<std::string> all = e().blockedNames();
    // Builds a hosts file that is right but for one name, so the room chosen can depend on that
    // name alone.
    auto without = [&](const std::string& name) {
        std::vector<std::string> names;
        for (const auto& n : all)
            if (n != name) names.push_back(n);
        return Hosts::rewrite("127.0.0.1\tlocalhost\n", names);
    };
    struct Case {
        const char* what;
        std::string file;
        WriteRoom room;
    };
    // news is open, so games is the closed set. The entry after games.example in the name order is
    // its first category seed, which is how the third case picks one; a missing seed weighs as
    // much as a missing site.
    const Case cases[] = {
        {"no block at all", "127.0.0.1\tlocalhost\n", WriteRoom::enforcing},
        {"a closed set's site missing", without("games.example"), WriteRoom::enforcing},
        {"a closed set's category seed missing", without(*(std::find(all.begin(), all.end(), "games.example") + 1)),
         WriteRoom::enforcing},
        {"only an always-blocked site missing", without("grok.com"), WriteRoom::common},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.hosts = c.file;
        // A new engine has not written the file yet, which makes the next applyHosts the first
        // write after a start.
        remake();
        fake.hostsRooms.clear();
        e().applyHosts();
        EXPECT_EQ(fake.hostsRooms, std::vector<WriteRoom>{c.room});
        EXPECT_EQ(Hosts::blocked(fake.hosts).size(), all.size());
    }
}

// The room kept for a closing is told the hosts text with every set closed, whichever is open;
// a change that makes it larger than that room holds is not paid for while a set is open.
TEST_F(Blocked, AChangeThatOutgrowsTheRoomForTheOpenSetsClosingIsNotPaidFor) {
    fake.hosts = "127.0.0.1\tlocalhost\n";
    remake();
    // Measured with no set open, so this is the full text with both sets closed. Opening news
    // afterwards must not lower closingHostsBytes(), because the room has to cover the block as it
    // will be once news closes.
    const uint64_t closed = Hosts::rewrite(fake.hosts, e().blockedNames()).size();
    state.openSet = "news";
    remake();
    EXPECT_EQ(e().closingHostsBytes(), closed) << "the open set's names count";
    e().applyHosts();
    ASSERT_FALSE(fake.closingsTold.empty());
    EXPECT_EQ(fake.closingsTold.back(), closed);

    // Exactly as large as the closing needs now, so one more name is too much. new.example takes
    // 20 bytes for its IPv4 line and 15 for its IPv6 line, newlines included, 35 in all;
    // news.example is in the full text already and adds none. With no set open there is no closing
    // to come, and the same growth is let through.
    fake.closingRoom = closed;
    struct Case {
        const char* what;
        bool open;
        std::vector<std::string> added;
        bool paid;
    };
    const Case cases[] = {
        {"nothing added", true, {}, true},
        {"a site the block has", true, {"news.example"}, true},
        {"a new site, with the set open", true, {"new.example"}, false},
        {"a new site, with no set open", false, {"new.example"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state.openSet = c.open ? std::optional<std::string>("news") : std::nullopt;
        remake();
        // Has to be read before the rules change: closingPaidFor() is given it to tell growth from
        // a text that was this size already.
        const uint64_t before = e().closingHostsBytes();
        for (const auto& site : c.added) e().changeSettings().alwaysBlocked.push_back(site);
        EXPECT_EQ(e().closingPaidFor(before), c.paid);
    }
    // The 1000 spare bytes take in the 35 new ones.
    fake.closingRoom = closed + 1000;
    state.openSet = "news";
    remake();
    const uint64_t before = e().closingHostsBytes();
    e().changeSettings().alwaysBlocked.push_back("new.example");
    EXPECT_TRUE(e().closingPaidFor(before)) << "the room holds the larger text";
}

// The closing's bytes are counted, never written out, and only what moved is counted again:
// whatever moved, the count is the length of the text the closing would write.
TEST_F(Blocked, TheClosingsBytesAreThoseOfItsTextWhateverMoved) {
    fake.hosts = "127.0.0.1\tlocalhost\n";
    state.openSet = "news";
    state.openStart = now0;
    remake();
    // The long way round: builds the whole text with every set closed and measures it, to hold
    // against the engine's own count. It reads fake.hosts at each call, so it follows edits made
    // by a step.
    auto closing = [&] { return Hosts::rewrite(fake.hosts, *e().namesClosing(std::nullopt)).size(); };
    // Each step starts from what the ones before left in the file and the engine. The spoilt end
    // marker is as long as the real one, so a count renewed only when the file's length changes
    // would go stale there. After the write that fails, the rules hold a name the file lacks, and
    // the count must still include it.
    const struct {
        const char* what;
        std::function<void(Engine&)> change;
    } steps[] = {
        {"nothing yet", [](Engine&) {}},
        {"the block written", [](Engine& en) { en.applyHosts(); }},
        {"the block written again, the same", [](Engine& en) { en.applyHosts(); }},
        {"a rule added", [](Engine& en) { en.changeSettings().alwaysBlocked.push_back("added.example"); }},
        {"its block written", [](Engine& en) { en.applyHosts(); }},
        {"a line of the user's added before the block",
         [&](Engine&) { fake.hosts = "10.0.0.1 nas\n" + fake.hosts; }},
        {"the file put back by the block's write", [](Engine& en) { en.applyHosts(); }},
        {"the end marker spoilt in place, the file's length the same",
         [&](Engine&) { fake.hosts.replace(fake.hosts.find(Hosts::end), Hosts::end.size(), "# <<< Quindle <<-"); }},
        {"the block written again", [](Engine& en) { en.applyHosts(); }},
        {"a write that found no room",
         [&](Engine& en) {
             fake.hostsWriteFails = true;
             en.changeSettings().alwaysBlocked.push_back("late.example");
             en.applyHosts();
         }},
        {"and one that did", [&](Engine& en) {
             fake.hostsWriteFails = false;
             en.applyHosts();
         }},
        {"the set closed", [&](Engine& en) { en.endAccess(now0 + 60, false); }},
        {"a rule added with no set open", [](Engine& en) { en.changeSettings().alwaysBlocked.push_back("b.example"); }},
        {"a stray begin marker of the user's", [&](Engine&) { fake.hosts = "# >>> Quindle >>>\n" + fake.hosts; }},
        {"its block written", [](Engine& en) { en.applyHosts(); }},
        {"the rules replaced", [](Engine& en) { en.replaceSettings(Settings()); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(e());
        // Asked twice because the second answer may come from what the first one kept, and has to
        // agree.
        EXPECT_EQ(e().closingHostsBytes(), closing());
        EXPECT_EQ(e().closingHostsBytes(), closing()) << "asked again";
    }
}

TEST_F(Blocked, AnUnreadableHostsFileIsLeftAlone) {
    // An empty text is taken as a read that failed. Writing a block over it would lose whatever
    // lines the real file has, so nothing is written or flushed.
    fake.hosts = "";
    e().applyHosts();
    EXPECT_TRUE(fake.calls.empty());
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  the hosts file could not be read; leaving it alone this time");
}

TEST_F(Blocked, AHostsFileMadeALinkIsTamperingAndARegularFileWithTheBlockComesBack) {
    settings.sets = {};
    settings.alwaysBlocked = {"a.example"};
    const std::string block = "# >>> Quindle >>>\n"
                              "# Managed by /Library/quindle. Changes here are undone within seconds.\n"
                              "0.0.0.0 a.example\n"
                              ":: a.example\n"
                              "# <<< Quindle <<<\n";
    const std::string found = "/private/etc/hosts was changed or removed (restored)";
    struct Case {
        const char* what;
        bool seenBefore;   ///< the file was read as a regular file before it became a link
        std::string base;  ///< the lines put back before the block
    };
    const Case cases[] = {
        {"known before", true, "127.0.0.1\tlocalhost\n10.0.0.7 printer.lan\n"},
        {"never read by this daemon", false, std::string(Hosts::macDefault)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.calls.clear();
        fake.eventLog.clear();
        fake.posts.clear();
        fake.hosts = "127.0.0.1\tlocalhost\n10.0.0.7 printer.lan\n";
        // Gives each case an engine with no memory of the file, so seenBefore alone decides
        // whether it has read one.
        remake();
        if (c.seenBefore) e().applyHosts();
        // Root makes it a link to a file only root may read: its text must not reach the hosts file.
        fake.hostsLink = true;
        fake.hosts = "the secret the link points at\n";
        // Drops the calls of the ordinary first write, which one case makes and the other does
        // not.
        fake.calls.clear();
        e().applyHosts();
        EXPECT_FALSE(fake.hostsLink);
        EXPECT_EQ(fake.hosts, c.base + block);
        EXPECT_EQ(fake.calls, (std::vector<std::string>{"writeHosts", "flushDNS", "post /tamper"}));
        EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  the hosts file was replaced by a link; a regular file "
                                        "with the block is back in its place");
        ASSERT_FALSE(fake.eventLog.empty());
        EXPECT_EQ(fake.eventLog.back().kind, Event::Kind::lockout);
        EXPECT_EQ(fake.eventLog.back().note, found);
        EXPECT_EQ(fake.posts, (std::vector<std::pair<std::string, std::string>>{{"/tamper", found}}));

        // The file is a file again: the next rewrite is the ordinary one, and nothing more is told.
        e().applyHosts();
        EXPECT_EQ(fake.posts.size(), 1u);
    }
}

// Outside a window, a link whose put-back does not hold (a full disk) is not said put back: it is
// told once as it stands, tried at every step, and told again once the file is back.
TEST_F(Blocked, ALinkedHostsFilePutBackOnlyOnceThereIsRoomIsToldAsItStands) {
    settings.sets = {};
    settings.alwaysBlocked = {"a.example"};
    const std::string unheld = "/private/etc/hosts was changed or removed (could not be restored yet)";
    const std::string held = "/private/etc/hosts was changed or removed (restored)";
    fake.hosts = "127.0.0.1\tlocalhost\n";
    remake();
    e().applyHosts();
    fake.hostsLink = true;
    fake.hostsWriteFails = true;
    fake.posts.clear();
    fake.eventLog.clear();
    // Telling follows a change of outcome, not each attempt: three failed tries give one post and
    // one event. The 4 writes counted below are the one that succeeded before the link and these
    // three.
    for (int step = 0; step < 3; ++step) e().applyHosts();
    EXPECT_TRUE(fake.hostsLink);
    EXPECT_EQ(fake.callsStartingWith("writeHosts").size(), 4u) << "tried at every step";
    EXPECT_EQ(fake.posts, (std::vector<std::pair<std::string, std::string>>{{"/tamper", unheld}}));
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog.back().note, unheld);
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  the hosts file was replaced by a link; a regular file with the "
                                    "block could not be put in its place yet, and Quindle tries again at every step")
        << text::join(fake.logLines, "\n");

    fake.hostsWriteFails = false;
    // The first call puts the file back and tells it; the second finds a regular file with its
    // block and must add no third post.
    e().applyHosts();
    e().applyHosts();
    EXPECT_FALSE(fake.hostsLink);
    EXPECT_EQ(fake.posts, (std::vector<std::pair<std::string, std::string>>{{"/tamper", unheld}, {"/tamper", held}}));
}

// ---- Applying settings.

// settings.json's bytes are encoded once for each generation of the rules, and are those of the
// rules in force whatever changed them.
TEST_F(Blocked, TheRulesBytesFollowEveryChangeOfTheRules) {
    // The rules change here by three routes: edited in place, applied as a whole, and replaced.
    // Bytes kept from before such a change would differ from a fresh encoding, which is what the
    // loop compares with.
    const struct {
        const char* what;
        std::function<void(Engine&)> change;
    } steps[] = {
        {"as started", [](Engine&) {}},
        {"a site added in place", [](Engine& en) { en.changeSettings().alwaysBlocked.push_back("added.example"); }},
        {"new rules applied", [&](Engine& en) {
             Settings next = en.settings;
             next.alwaysBlocked.push_back("applied.example");
             en.applySettings(next, "rule tightened");
             EXPECT_EQ(fake.settingsBytes, en.settings.json()) << "the file takes the bytes of the rules it applies";
         }},
        {"the rules replaced", [](Engine& en) { en.replaceSettings(Settings::defaults("tester")); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(e());
        EXPECT_EQ(e().rulesJSON(), e().settings.json());
        EXPECT_EQ(e().rulesJSON(), e().settings.json()) << "asked again";
    }
}

TEST_F(Blocked, ApplySettingsWritesTheFileEveryTimeAndLogsTheNote) {
    Settings same = e().settings;
    e().applySettings(same, "rules unchanged");
    EXPECT_TRUE(engine().settingsChanged);
    // The settings file is the only thing written: closed names reach the hosts file through
    // applyHosts(), a separate call. Equal rules are written too and still raise settingsChanged.
    EXPECT_EQ(fake.calls, std::vector<std::string>{"writeSettings"});
    EXPECT_EQ(fake.settingsBytes, same.json());
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  rules unchanged");
}

// The floors hold when guardianEmail is the escrow one. A pause of 900 and a delay of 3600 seconds
// are both raised to 86400, one day, and guardianOnly is turned off. The raised values go to the
// file as well, not just into memory.
TEST_F(Blocked, ApplySettingsKeepsTheServicesFloorsWhenTheServiceHoldsTheKeys) {
    Settings next = e().settings;
    next.guardianService.installID = "id";
    next.guardianService.installKey = "key";
    next.guardianService.status = "accepted";
    next.guardianService.guardianEmail = std::string(escrowGuardianEmail);
    next.admin.pause = 900;
    next.looseningDelay = 3600;
    next.guardianOnly = true;
    e().applySettings(next, "linked");
    EXPECT_EQ(engine().settings.admin.pause, 86400);
    EXPECT_EQ(engine().settings.looseningDelay, 86400);
    EXPECT_FALSE(engine().settings.guardianOnly);
    EXPECT_EQ(Settings::parse(fake.settingsBytes), engine().settings);

    // next still has the values asked for, since the raising is done on the engine's own settings.
    // 172800 is two days.
    next.looseningDelay = 172800;  // longer than the floor: kept
    e().applySettings(next, "linked");
    EXPECT_EQ(engine().settings.looseningDelay, 172800);

    next.guardianService.guardianEmail = "person@example.com";  // a person holds the keys: unchanged
    e().applySettings(next, "linked");
    // Without the floors, the pause of 900 and guardianOnly are taken exactly as next gives them.
    EXPECT_EQ(engine().settings, next);
}

}  // namespace
}  // namespace quindle
