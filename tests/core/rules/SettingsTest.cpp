/*
 * Checks the life of a Settings document: its starting values, its JSON form, reading it back,
 * lookups in it, the guardian rules and signing out. Most tests build a Settings, push it through
 * json() and parse(), and compare whole objects with ==, so a field lost on the way shows up as
 * inequality. everything() supplies the fully filled document for the round trip and sign-out
 * tests, and acceptedLink() the guardian link that it and the approval table start from. The last
 * test covers Message on its own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/Message.h"
#include "rules/Names.h"
#include "rules/Settings.h"
#include "TestPaths.h"

using namespace quindle;

namespace {

// Binary mode keeps line endings as they are on disk, because the golden file is compared byte for
// byte. A file that can't be opened gives an empty string and no error, so the caller has to check
// for that.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fills in what guardianApproves() looks for in a link: status "accepted", a non-empty installKey
// and an address that isn't escrowGuardianEmail. Tests copy it and spoil one of these at a time.
GuardianLink acceptedLink(std::string guardianEmail = "zoe@example.com") {
    GuardianLink link;
    link.installID = "install-1";
    link.installKey = "key-1";
    link.status = "accepted";
    link.guardianEmail = std::move(guardianEmail);
    return link;
}

// A document with every optional field present and every field away from its initial value.
Settings everything() {
    // A field left at its default would come back equal even if the writer or reader skipped it. A
    // new field therefore needs a line here with some other value, or the round trip test can't
    // notice its loss.
    Settings s = Settings::defaults("ann");
    s.version = 2;
    s.guardian = "zoe";
    s.tempAdmin = "helper";
    s.trial = true;
    s.desktopUsers = {"kid"};
    // The first four numbers are access, perDay, cooldown and pause: 1800 s is half an hour at a
    // time, six times a day. The range 0 to 1440 is in minutes and spans the whole day.
    SiteSet games("Games", {"games.example", "b.example/path"}, 1800, 6, 900, 60, 12, {6, 7}, {{0, 1440}});
    games.apps = {"com.example.game"};
    games.categories = {"games"};
    // A quarter of a second is exact in binary, so the number survives being written as text and
    // still compares equal.
    games.createdAt = Date::sinceReference(790000000.25);
    games.earned = true;
    // Set alongside days and hours on purpose: the week replaces them when the schedule is worked
    // out, but all three must survive a round trip.
    games.week = Week::fromDaysHours({6}, {{600, 720}});
    games.budget = 7200;
    games.budgetWeekly = true;
    s.sets.push_back(games);
    s.alwaysBlocked = {"always.example"};
    s.alwaysApps = {"com.example.chat"};
    s.alwaysCategories = {"adult"};
    s.earned.period = EarnedSettings::Period::week;
    s.earned.resetDay = 6;
    s.earned.week = Week::fromDaysHours({1, 2}, {{480, 600}});
    s.shareFocusApps = true;
    s.focusStartShortcut = "Focus on";
    s.focusEndShortcut = "Focus off";
    s.dailyTotal = 2700;
    s.admin.reasonMin = 0;
    s.admin.week = Week::fromDaysHours({3}, {{60, 120}});
    s.looseningDelay = 86400;
    s.guardianOnly = true;
    s.heartbeatURL = "https://beat.example/ping?x=1";
    s.breaks.enabled = true;
    s.breaks.grace = {30};
    s.dnsProxy = false;
    s.safeSearch = false;
    s.blocklist = false;
    s.blocklistURL = "file:///tmp/list.txt";
    s.allowed = {"ok.example"};
    s.guardianService = acceptedLink();
    s.guardianService.pendingGuardianAt = Date::sinceReference(800000000.5);
    s.guardianService.escrowDelays = {{"admin", 3600}};
    s.cutPattern = "";
    s.rulesRevision = 7;
    s.stopped = true;
    s.stoppedGuardian = "zoe";
    // The address differs from the one in guardianService, so a reader or writer that mixed up the
    // two links would fail the comparison.
    s.quietLink = acceptedLink("old@example.com");
    s.quietLink->pendingGuardianAt = Date::sinceReference(1);
    return s;
}

}  // namespace

TEST(Settings, DefaultsForAnnMatchTheGoldenFile) {
    const std::string golden = readFile(std::string(quindle::test::testDataDir()) + "/settings-defaults-ann.json");
    // Stops here when the golden file is missing or unreadable, which is clearer than a long
    // mismatch against an empty string.
    ASSERT_FALSE(golden.empty());
    const std::string bytes = Settings::defaults("ann").json();
    EXPECT_EQ(bytes, golden);
    EXPECT_NE(bytes.find("\"https:\\/\\/"), std::string::npos);
    // An unset optional leaves its key out altogether; it isn't written as null.
    EXPECT_EQ(bytes.find("dailyTotal"), std::string::npos);
    EXPECT_EQ(bytes.find("quietLink"), std::string::npos);
    EXPECT_EQ(Settings::parse(bytes), Settings::defaults("ann"));
}

TEST(Settings, StartingDocument) {
    Settings s = Settings::defaults("ann");
    ASSERT_EQ(s.sets.size(), 1u);
    const SiteSet& x = s.sets[0];
    EXPECT_EQ(x, SiteSet("x", Settings::xSites, 900, 2, 3600, 300, 0));
    EXPECT_EQ(x.hours, (std::vector<TimeRange>{*TimeRange::parse("09:00-12:00"), *TimeRange::parse("14:00-17:00")}));
    EXPECT_EQ(x.level(), SetLevel::patient);
    EXPECT_EQ(Settings::xSites.size(), 18u);
    EXPECT_EQ(s.me, "ann");
    // Works on a copy because x refers into s.sets, and clearing that list would leave x dangling.
    Settings rest = s;
    rest.me = "";
    rest.sets.clear();
    // Once the user name and the one starting set are taken away, nothing may differ from a plain
    // Settings. This pins down everything defaults() adds.
    EXPECT_EQ(rest, Settings());
    EXPECT_EQ(Settings().cutPattern.size(), 104u);
    EXPECT_EQ(Settings().alwaysBlocked.size(), 2u);
    for (const auto& site : s.allSites()) EXPECT_TRUE(names::validSite(site)) << site;
    EXPECT_TRUE(names::validUser(s.guardian) && names::validUser(s.tempAdmin));
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(s.blocklistURL.rfind("https://", 0), 0u);
}

TEST(Settings, EveryFieldRoundTrips) {
    const Settings s = everything();
    const std::string bytes = s.json();
    // These fragments fix the text itself, including the space on both sides of the colon.
    // Comparing parsed objects alone would not notice a change in layout or number format.
    for (const char* key : {"\"dailyTotal\" : 2700", "\"quietLink\" : {", "\"createdAt\" : 790000000.25",
                            "\"pendingGuardianAt\" : 800000000.5", "\"budget\" : 7200"})
        EXPECT_NE(bytes.find(key), std::string::npos) << key;
    EXPECT_EQ(Settings::parse(bytes), s);
    // Compact bytes and plain slashes read the same.
    EXPECT_EQ(Settings::parse(json::write(json::parse(bytes), json::Style::compact)), s);
    EXPECT_EQ(Settings::parse(R"({"heartbeatURL":"https://a/b"})").heartbeatURL, "https://a/b");
}

TEST(Settings, ReadingTable) {
    EXPECT_EQ(Settings::parse("{}"), Settings());
    // Null counts as absent and unknown keys are skipped, so neither moves the result away from
    // the defaults.
    EXPECT_EQ(Settings::parse(R"({"looseningDelay":null,"sets":null,"guardianService":null,"unknown":{"a":1}})"),
              Settings());

    // With no "stopped" key the reader works the state out: dnsProxy is false, there are no sets
    // and no registered link, so the document counts as stopped. The guardian isn't named either,
    // so stoppedGuardian becomes "guardian".
    Settings off = Settings::parse(R"({"dnsProxy":false})");
    EXPECT_TRUE(off.stopped);
    EXPECT_EQ(off.stoppedGuardian, "guardian");

    // One set, even without sites, is enough to keep the document from being read as stopped. A
    // link does the same, but only with both installID and installKey; the ID alone isn't enough.
    Settings withSet = Settings::parse(R"({"dnsProxy":false,"sets":[{"name":"a","sites":[]}]})");
    EXPECT_FALSE(withSet.stopped);
    EXPECT_EQ(withSet.stoppedGuardian, "");
    Settings registered =
        Settings::parse(R"({"dnsProxy":false,"guardianService":{"installID":"i","installKey":"k"}})");
    EXPECT_FALSE(registered.stopped);
    EXPECT_TRUE(Settings::parse(R"({"dnsProxy":false,"guardianService":{"installID":"i"}})").stopped);

    // When stopped is true and stoppedGuardian is missing, the name comes from guardian.
    Settings named = Settings::parse(R"({"stopped":true,"guardian":"ann"})");
    EXPECT_EQ(named.stoppedGuardian, "ann");
    // A written false beats the inference, even though dnsProxy is off and there are no sets.
    EXPECT_EQ(Settings::parse(R"({"stopped":false,"guardian":"ann","dnsProxy":false})").stoppedGuardian, "");
    EXPECT_EQ(Settings::parse(R"({"stopped":true,"stoppedGuardian":"bob"})").stoppedGuardian, "bob");

    // A signed-out document still reads as signed out without its flag.
    Json doc = json::parse(Settings::signedOut(everything()).json());
    // What remains has dnsProxy off, no sets and an unregistered link, which is what the inference
    // needs. The name "zoe" goes with the erased key, so the reader falls back to "guardian".
    doc.erase("stopped");
    doc.erase("stoppedGuardian");
    Settings back = Settings::parse(json::write(doc));
    EXPECT_TRUE(back.stopped);
    EXPECT_EQ(back.stoppedGuardian, "guardian");

    // 60.0 is accepted for a whole number because it has no fraction; 21600.5 is refused in the
    // next test.
    Settings total = Settings::parse(R"({"dailyTotal":2700,"looseningDelay":60.0})");
    EXPECT_EQ(total.dailyTotal, 2700);
    EXPECT_EQ(total.looseningDelay, 60);
    // Null means no quiet link, while an empty object means a link with default fields. The
    // difference matters because merely holding a quietLink turns guardianApproves() off.
    EXPECT_FALSE(Settings::parse(R"({"quietLink":null})").quietLink);
    EXPECT_EQ(Settings::parse(R"({"quietLink":{}})").quietLink, GuardianLink());
}

TEST(Settings, BadDocumentsFailWhole) {
    // Each text must be refused outright, with no fallback to a default for the bad part. Null is
    // allowed for a key but not as the whole document, and 9223372036854775808 is one more than an
    // int64_t can hold. In the last entry the null is fine and the 7 is what must fail.
    const char* bad[] = {
        "",
        "not json",
        "[]",
        "null",
        "\"settings\"",
        "3",
        "{} {}",
        R"({"looseningDelay":"21600"})",
        R"({"looseningDelay":21600.5})",
        R"({"looseningDelay":9223372036854775808})",
        R"({"dailyTotal":-1e300})",
        R"({"version":"1"})",
        R"({"sets":{}})",
        R"({"sets":[{"sites":[]}]})",
        R"({"sets":[{"name":"a","sites":[],"perDay":2.5}]})",
        R"({"sets":[{"name":"a","sites":[]}, 3]})",
        R"({"alwaysBlocked":"grok.com"})",
        R"({"alwaysBlocked":[1]})",
        R"({"earned":{"period":"year"}})",
        R"({"admin":{"hours":[{"end":60}]}})",
        R"({"breaks":{"grace":["60"]}})",
        R"({"guardianService":{"escrowDelays":{"admin":0.5}}})",
        R"({"guardianService":[]})",
        R"({"quietLink":{"installID":5}})",
        R"({"stopped":"no"})",
        R"({"dnsProxy":0})",
        R"({"me":null,"guardian":7})",
    };
    // Uses try and catch instead of EXPECT_THROW so that the message can be checked too. Any other
    // exception type escapes the handler and fails the test.
    for (const char* text : bad) {
        try {
            Settings::parse(text);
            ADD_FAILURE() << "read: " << text;
        } catch (const JsonError& e) {
            EXPECT_FALSE(std::string(e.what()).empty()) << text;
        }
    }
}

TEST(Settings, ReaderErrorNamesThePlace) {
    try {
        Settings::parse(R"({"sets":[{"name":"a","sites":[]},{"name":"b","sites":[],"access":"x"}]})");
        FAIL();
    } catch (const JsonError& e) {
        // Sets are counted from zero, so the bad access in the second one is reported under
        // sets[1].
        EXPECT_NE(std::string(e.what()).find("sets[1].access"), std::string::npos) << e.what();
    }
}

TEST(Settings, WritesEveryKeyButTheAbsentOptionals) {
    Json doc = json::parse(Settings().json());
    // A new key that is always written raises both counts, here and after dailyTotal is set, where
    // one optional key makes 29 into 30.
    EXPECT_EQ(doc.size(), 29u);
    EXPECT_FALSE(doc.contains("dailyTotal"));
    EXPECT_FALSE(doc.contains("quietLink"));
    Settings s;
    s.dailyTotal = 2700;
    doc = json::parse(s.json());
    EXPECT_EQ(doc.size(), 30u);
    EXPECT_EQ(doc["dailyTotal"], 2700);
}

TEST(Settings, SetLookupIsCaseBlind) {
    Settings s;
    EXPECT_FALSE(s.set("work"));
    EXPECT_FALSE(s.index("work"));
    // "Work" and "work" are the same name to the lookup, and the first in the list wins, so "WORK"
    // gives index 0 and never 3. Case folding covers Ä and ä as well, but the accent still counts:
    // "arger" finds nothing. Part of a name, such as "wor", finds nothing either.
    s.sets = {SiteSet("Work", {"a.example"}, 900, 2, 3600, 300, 0), SiteSet("home", {}, 900, 2, 3600, 300, 0),
              SiteSet("ÄRGER", {}, 900, 2, 3600, 300, 0), SiteSet("work", {"b.example"}, 900, 2, 3600, 300, 0)};
    EXPECT_EQ(s.set("WORK")->sites, (std::vector<std::string>{"a.example"}));
    EXPECT_EQ(s.index("WORK"), 0u);
    EXPECT_EQ(s.index("HOME"), 1u);
    EXPECT_EQ(s.index("ärger"), 2u);
    EXPECT_EQ(s.set("Ärger")->name, "ÄRGER");
    EXPECT_FALSE(s.index("wor"));
    EXPECT_FALSE(s.index("arger"));
}

TEST(Settings, AllSitesKeepsFirstOccurrences) {
    Settings s;
    s.sets = {SiteSet("one", {"a", "b"}, 900, 2, 3600, 300, 0), SiteSet("two", {"b", "c"}, 900, 2, 3600, 300, 0)};
    s.alwaysBlocked = {"c", "d"};
    // Sites are gathered from the sets in order and then from alwaysBlocked, and a repeat is
    // dropped where it turns up again: a, b, then c, then d.
    EXPECT_EQ(s.allSites(), (std::vector<std::string>{"a", "b", "c", "d"}));
    s.sets.clear();
    s.alwaysBlocked = {"B", "b", "B"};
    // Unlike set names, sites are compared with case, so "B" and "b" both stay and only the second
    // "B" goes.
    EXPECT_EQ(s.allSites(), (std::vector<std::string>{"B", "b"}));
}

TEST(Settings, GuardianApprovesAndExitDelay) {
    // The first case meets every condition for approval, and each later one breaks a single
    // condition, so a failure points to the rule concerned.
    struct Case {
        const char* what;
        bool guardianOnly;
        GuardianLink link;
        bool quiet;
        bool approves;
    };
    GuardianLink invited = acceptedLink();
    invited.status = "invited";
    GuardianLink noKey = acceptedLink();
    noKey.installKey = "";
    const Case cases[] = {
        {"accepted person", true, acceptedLink(), false, true},
        {"guardianOnly off", false, acceptedLink(), false, false},
        {"not accepted", true, invited, false, false},
        {"no install key", true, noKey, false, false},
        {"service is the Zorivode", true, acceptedLink(std::string(escrowGuardianEmail)), false, false},
        {"quiet link held", true, acceptedLink(), true, false},
    };
    for (const auto& c : cases) {
        Settings s;
        s.guardianOnly = c.guardianOnly;
        s.guardianService = c.link;
        // An empty link will do, since holding one is what counts and not its contents.
        if (c.quiet) s.quietLink = GuardianLink();
        EXPECT_EQ(s.guardianApproves(), c.approves) << c.what;
        s.looseningDelay = 21600;
        // With an approving guardian the exit delay is the longer of looseningDelay and 604800 s,
        // which is seven days. So 21600 and 0 are both raised to 604800, while fourteen days stays
        // as it is. Without approval looseningDelay is used unchanged, even when it is 0.
        EXPECT_EQ(s.exitDelay(), c.approves ? 604800 : 21600) << c.what;
        s.looseningDelay = 14 * 86400;
        EXPECT_EQ(s.exitDelay(), 14 * 86400) << c.what;
        s.looseningDelay = 0;
        EXPECT_EQ(s.exitDelay(), c.approves ? 604800 : 0) << c.what;
    }
    EXPECT_EQ(Settings::guardianOnlyExit, 604800);
}

TEST(Settings, SignedOutKeepsOnlyTheUserTheZorivodeAndTheServiceAddress) {
    Settings old = everything();
    old.guardianService.baseURL = "https://other.example";
    // Cleared first, so that the true in the result has to come from signedOut() and can't be
    // copied from the old document.
    old.stopped = false;
    Settings out = Settings::signedOut(old);

    // Starts from the defaults and lists each difference, so any other field carried over from the
    // old document makes the comparison fail. alwaysBlocked is emptied explicitly because a plain
    // Settings has two entries there.
    Settings expected;
    expected.me = "ann";
    expected.alwaysBlocked = {};
    expected.dnsProxy = false;
    expected.safeSearch = false;
    expected.blocklist = false;
    expected.guardianService.baseURL = "https://other.example";
    expected.stopped = true;
    expected.stoppedGuardian = "zoe";
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(out.quietLink);
    EXPECT_EQ(out.breaks, BreakSettings());
    EXPECT_EQ(Settings::parse(out.json()), out);
}

TEST(Message, IsAThrowableText) {
    Message m("first line\nsecond line");
    EXPECT_EQ(m.description(), "first line\nsecond line");
    EXPECT_STREQ(m.what(), "first line\nsecond line");
    EXPECT_EQ(m, Message("first line\nsecond line"));
    EXPECT_NE(m, Message("other"));
    // what() has to follow the public text field, so it can't return a copy made at construction.
    m.text = "changed";
    EXPECT_STREQ(m.what(), "changed");
    try {
        // Caught through the standard base class to show that handlers written for
        // std::runtime_error also receive a Message with its text whole.
        throw Message("set 'x' can't open now");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "set 'x' can't open now");
    }
}
