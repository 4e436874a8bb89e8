/*
 * These tests pin down how a person's first answers become managed site sets. A catalogue of
 * starters supplies the site lists, a Choice names starters by key and carries the numbers, and
 * from it come the sets, a plain sentence, a strictness level and a JSON text. Applying a Choice
 * to a Settings document replaces its sets and fills a few related fields, leaving the rest alone.
 * Expected texts and orders are compared exactly, so a change of wording, catalogue order or
 * default numbers shows up here. No state is shared: each test builds its own values.
 */
#include <gtest/gtest.h>

#include <set>

#include "rules/Names.h"
#include "rules/SitePresets.h"
#include "rules/StarterSets.h"

using namespace quindle;
using StarterSets::Choice;
using StarterSets::When;

namespace {

// Fills the six fields that most cases vary and leaves waiting, adult and oneSet at the defaults
// of Choice. Tests that care about those three set them on the result afterwards.
Choice choiceOf(std::vector<std::string> sets, int64_t access, int64_t perDay, When when, int64_t cooldown,
                int64_t pause) {
    // Starts from a default Choice, so a field not assigned below still holds a defined value when
    // two choices are compared.
    Choice c;
    c.sets = std::move(sets);
    c.access = access;
    c.perDay = perDay;
    c.when = when;
    c.cooldown = cooldown;
    c.pause = pause;
    return c;
}

}  // namespace

TEST(StarterSets, CatalogueAndItsSites) {
    // The pairs are in catalogue order and each number is the site count after presets are
    // expanded and repeats dropped. Adding a site to a preset that a starter uses can therefore
    // change a count here too.
    const std::vector<std::pair<std::string, size_t>> expected = {
        {"social", 42}, {"streaming", 15}, {"news", 9}, {"games", 7}, {"shopping", 14}, {"forums", 12},
    };
    const auto& all = StarterSets::all();
    // Stops the test on a size mismatch, because the loop indexes expected with positions taken
    // from all.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].key, expected[i].first);
        auto sites = all[i].sites();
        EXPECT_EQ(sites.size(), expected[i].second) << all[i].key;
        // A std::set drops repeats, so equal sizes prove that the list holds no site twice.
        EXPECT_EQ(std::set<std::string>(sites.begin(), sites.end()).size(), sites.size()) << all[i].key;
        for (const auto& s : sites) EXPECT_TRUE(names::validSite(s)) << s;
        // Every service a starter names is in the preset catalogue.
        for (const auto& service : all[i].services) EXPECT_TRUE(SitePresets::named(service)) << service;
    }
    // Lookup goes by key and not by the displayed name, which can differ from it. The match is
    // case-sensitive, so "Forums" finds nothing.
    EXPECT_EQ(StarterSets::named("forums")->name, "Reddit and forums");
    EXPECT_FALSE(StarterSets::named("Forums"));
}

TEST(StarterSets, StarterSitesTakePresetsInOrderThenLooseOnceEach) {
    // Traces the merge: the first "Hacker News" gives news.ycombinator.com, the unknown service is
    // skipped without an error, Netflix gives three names, and the second "Hacker News" adds
    // nothing. Of the loose sites netflix.com is already present and a.example enters once. The
    // position of the first occurrence decides the order.
    StarterSets::Starter s{"k", "K", {"Hacker News", "No Such Service", "Netflix", "Hacker News"},
                           {"netflix.com", "a.example", "a.example"}, ""};
    EXPECT_EQ(s.sites(), (std::vector<std::string>{"news.ycombinator.com", "netflix.com", "www.netflix.com",
                                                   "nflxvideo.net", "a.example"}));
}

TEST(StarterSets, WhenCasesAndWeeks) {
    // Days run from 1 for Monday to 7 for Sunday and hours are minutes after midnight, so 0 to
    // 1440 is a whole day.
    const Week allDay = Week::fromDaysHours({1, 2, 3, 4, 5, 6, 7}, {{0, 1440}});
    EXPECT_EQ(StarterSets::when::week(When::anyTime), allDay);
    // 1080 is 18 * 60 and 1320 is 22 * 60, which gives 18:00 to 22:00 on every day.
    EXPECT_EQ(StarterSets::when::week(When::evenings).text(), Week::fromDaysHours({1, 2, 3, 4, 5, 6, 7}, {{1080, 1320}}).text());
    // Outside work is the complement of 09:00 to 17:00 on weekdays: 540 closes the early range and
    // 1020 opens the late one. Days 1 and 5 check both ends of the working week, and day 6 is open
    // throughout.
    Week outside = StarterSets::when::week(When::outsideWork);
    EXPECT_EQ(outside[1], (std::vector<TimeRange>{{0, 540}, {1020, 1440}}));
    EXPECT_EQ(outside[5], (std::vector<TimeRange>{{0, 540}, {1020, 1440}}));
    EXPECT_EQ(outside[6], (std::vector<TimeRange>{{0, 1440}}));
    Week weekends = StarterSets::when::week(When::weekends);
    // Friday stays closed, so the weekend begins at midnight on Saturday and not on Friday
    // evening.
    EXPECT_TRUE(weekends[5].empty());
    EXPECT_EQ(weekends[7], (std::vector<TimeRange>{{0, 1440}}));

    std::vector<std::string> raws;
    // Walks every case through its raw value and back, so a case added to only one of the two
    // conversions fails here.
    for (When w : StarterSets::when::allCases) {
        raws.emplace_back(StarterSets::when::rawValue(w));
        EXPECT_EQ(StarterSets::when::fromRawValue(raws.back()), w);
    }
    // Raw values are what the JSON form stores under "when", so renaming one would make texts that
    // were already saved unreadable.
    EXPECT_EQ(raws, (std::vector<std::string>{"anyTime", "evenings", "outsideWork", "weekends"}));
    EXPECT_FALSE(StarterSets::when::fromRawValue("Evenings"));
    EXPECT_EQ(StarterSets::when::title(When::outsideWork), "Outside work");
}

TEST(StarterSets, DefaultChoiceMakesSocialAndStreamingOpenAllWeek) {
    Choice c;
    auto sets = c.siteSets();
    // Must stop on a wrong size, since the lines below index two elements.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "social");
    EXPECT_EQ(sets[0].sites.size(), 42u);
    EXPECT_EQ(sets[1].name, "streaming");
    EXPECT_EQ(sets[1].sites.size(), 15u);
    for (const auto& s : sets) {
        EXPECT_EQ(s.schedule(), Week::fromDaysHours({1, 2, 3, 4, 5, 6, 7}, {{0, 1440}}));
        // The arguments after the sites are access, daily count, cooldown, pause and reason
        // length: 15 minutes, twice a day, an hour between, 5 minutes first, no reason asked.
        SiteSet expected(s.name, s.sites, 900, 2, 3600, 300, 0);
        // The week is copied from the set under test, so the comparison below says nothing about
        // the schedule. The check against the full week above covers that.
        expected.week = s.schedule();
        EXPECT_EQ(s, expected);  // new-set days and hours, no apps, categories, budget or creation time
        // The level is worked out from the numbers, so a set made from a Choice must report the
        // same level as the Choice itself.
        EXPECT_EQ(s.level(), SetLevel::patient);
    }
    EXPECT_EQ(c.level(), SetLevel::patient);
    EXPECT_EQ(c.sentence(),
              "Social and Streaming open for 15 minutes, twice a day, at any hour, with an hour between and a 5 "
              "minute pause first.");
    c.oneSet = true;  // no combined set is defined: one set per starter either way
    EXPECT_EQ(c.siteSets(), sets);
}

TEST(StarterSets, ChosenStartersRepeatAndSkipUnknownKeys) {
    Choice c;
    // A repeated key gives a repeated set. Choice does not remove duplicates, unlike the site list
    // inside one starter.
    c.sets = {"news", "news"};
    auto sets = c.siteSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "news");
    EXPECT_EQ(sets[1].name, "news");

    // Unknown keys are dropped in silence and the rest keep their order. "Social" counts as
    // unknown because keys are matched with their case.
    c.sets = {"nope", "social", "Social"};
    ASSERT_EQ(c.siteSets().size(), 1u);
    EXPECT_EQ(c.siteSets()[0].name, "social");

    // Nothing but unknown keys has the same effect as no keys: the sentence depends on the sets
    // that result and not on how many keys were given.
    for (auto keys : {std::vector<std::string>{"nope", "Social"}, std::vector<std::string>{}}) {
        c.sets = keys;
        EXPECT_TRUE(c.siteSets().empty());
        EXPECT_EQ(c.sentence(), "Nothing gets managed time yet. You can add sets later.");
    }
}

TEST(StarterSets, Sentences) {
    // The cases cover the joints of the sentence. One starter takes "opens" and several take
    // "open"; counts 1 and 2 read "once" and "twice", others "N times", 0 included. A cooldown or
    // pause of 0 drops its clause, while a cooldown of 1 second keeps it and reads "0 minutes".
    // Before "pause" the unit stays singular, as in "2 hour pause".
    struct Case {
        Choice choice;
        const char* sentence;
    } cases[] = {
        {choiceOf({"news"}, 1800, 6, When::evenings, 900, 60),
         "News opens for 30 minutes, 6 times a day, from 6 pm to 10 pm, with 15 minutes between and a 1 minute pause "
         "first."},
        {choiceOf({"games"}, 3600, 1, When::weekends, 0, 0), "Games opens for 1 hour, once a day, at weekends."},
        {choiceOf({"social", "streaming", "news"}, 5400, 0, When::outsideWork, 7200, 7200),
         "Social, Streaming and News open for 90 minutes, 0 times a day, outside 9 to 5 on weekdays, with 2 hours "
         "between and a 2 hour pause first."},
        {choiceOf({"forums", "shopping"}, 150, 3, When::anyTime, 0, 90),
         "Reddit and forums and Shopping open for 2 minutes, 3 times a day, at any hour, with a 1 minute pause first."},
        {choiceOf({"shopping"}, 900, 2, When::anyTime, 1, 0),
         "Shopping opens for 15 minutes, twice a day, at any hour, with 0 minutes between."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.choice.sentence(), c.sentence);
}

TEST(StarterSets, LongText) {
    // Whole multiples of 3600 are given in hours, which is why 0 reads "0 hours". Anything else is
    // given in minutes rounded down: 119 / 60 is 1 and 3660 / 60 is 61. durationText rounds up
    // instead, so the two must not be swapped.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 hours"},       {59, "0 minutes"},   {60, "1 minute"},     {90, "1 minute"},
        {119, "1 minute"},    {120, "2 minutes"},  {150, "2 minutes"},   {900, "15 minutes"},
        {3600, "1 hour"},     {3660, "61 minutes"}, {5400, "90 minutes"}, {7200, "2 hours"},
        {86400, "24 hours"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Choice::longText(seconds), text) << seconds;
}

TEST(StarterSets, LevelAndUse) {
    for (SetLevel level : setLevel::allCases) {
        // The same odd numbers start each round, so the level read back has to come from use().
        // Sets, when and waiting are not part of a level and must survive it.
        Choice c = choiceOf({"news"}, 1, 5, When::evenings, 7, 11);
        c.waiting = 42;
        c.use(level);
        EXPECT_EQ(c.level(), level);
        EXPECT_EQ(c.sets, std::vector<std::string>{"news"});
        EXPECT_EQ(c.when, When::evenings);
        EXPECT_EQ(c.waiting, 42);
    }
    EXPECT_EQ(choiceOf({}, 1800, 0, When::anyTime, 0, 0).level(), SetLevel::closed);
    // These are the patient numbers except for an access of 1200 instead of 900, and one differing
    // field is enough for no level to match.
    EXPECT_EQ(choiceOf({}, 1200, 2, When::anyTime, 3600, 300).level(), std::nullopt);
    EXPECT_EQ(choiceOf({}, 1800, 6, When::anyTime, 900, 60).level(), SetLevel::gentle);
}

TEST(StarterSets, ApplyReplacesSetsAndSetsTheFourFields) {
    Settings before = Settings::defaults("ann");
    // Three old sets with names outside the catalogue make it visible that apply() replaces the
    // list and does not append to it.
    before.sets = {SiteSet("a", {"a.example"}, 900, 2, 3600, 300, 0), SiteSet("b", {"b.example"}, 900, 2, 3600, 300, 0),
                   SiteSet("c", {"c.example"}, 900, 2, 3600, 300, 0)};
    // Turned off beforehand so that the check below can tell that apply() switches it on, which
    // happens even when adult is false.
    before.dnsProxy = false;
    Choice c;
    c.adult = false;
    c.waiting = 3600;
    Settings after = StarterSets::apply(c, before);
    EXPECT_EQ(after.sets, c.siteSets());
    EXPECT_EQ(after.looseningDelay, 3600);
    EXPECT_FALSE(after.blocklist);
    EXPECT_FALSE(after.safeSearch);
    EXPECT_TRUE(after.dnsProxy);

    // Puts the five changed fields back and compares the whole document, so a further field
    // touched by apply() fails without having to be named here.
    Settings rest = after;  // nothing else moved
    rest.sets = before.sets;
    rest.looseningDelay = before.looseningDelay;
    rest.blocklist = before.blocklist;
    rest.safeSearch = before.safeSearch;
    rest.dnsProxy = before.dnsProxy;
    EXPECT_EQ(rest, before);

    c.adult = true;
    // Starts again from before, since applying to the earlier result would hide what depends on
    // it. One flag, adult, drives both the blocklist and safe search.
    after = StarterSets::apply(c, before);
    EXPECT_TRUE(after.blocklist);
    EXPECT_TRUE(after.safeSearch);
}

TEST(StarterSets, ChoiceJsonRoundTripsWithNineKeys) {
    Choice c;
    // Keys come out in alphabetical order without spaces, and the text is compared byte for byte.
    // This also fixes the defaults, including a wait of 21600 seconds, or 6 hours.
    EXPECT_EQ(c.json(),
              R"({"access":900,"adult":true,"cooldown":3600,"oneSet":false,"pause":300,"perDay":2,)"
              R"("sets":["social","streaming"],"waiting":21600,"when":"anyTime"})");
    EXPECT_EQ(Choice::parse(c.json()), c);

    // All nine fields differ from their defaults, so one that is not written or not read back
    // would show. The unknown key "nope" survives because parsing does not check keys against the
    // catalogue.
    Choice other = choiceOf({"games", "nope"}, 60, 0, When::outsideWork, 0, 0);
    other.waiting = 0;
    other.adult = false;
    other.oneSet = true;
    EXPECT_EQ(Choice::parse(other.json()), other);

    Json j = json::parse(c.json());
    // An unknown key is ignored, so a text with additional fields still loads.
    j["future"] = {1, 2};
    EXPECT_EQ(Choice::parse(j.dump()), c);
}

TEST(StarterSets, ChoiceJsonFailsWhole) {
    // Each round copies this text and spoils one field, which ties the exception to that field. A
    // missing key and a null are both refused; neither falls back to a default.
    const Json good = json::parse(Choice().json());
    for (const auto& key : {"sets", "access", "perDay", "when", "cooldown", "pause", "waiting", "adult", "oneSet"}) {
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(Choice::parse(missing.dump()), JsonError) << "without " << key;
        Json null = good;
        null[key] = nullptr;
        EXPECT_THROW(Choice::parse(null.dump()), JsonError) << key << " null";
    }
    // Values are not converted: "900" is no number, 1 is no boolean, true is no count, 900.5 has a
    // fraction and 1e30 does not fit in 64 bits. The raw value of when is matched with its case,
    // so "Evenings" fails.
    const std::pair<const char*, Json> wrong[] = {
        {"when", "Evenings"}, {"when", ""},          {"when", 1},        {"sets", "social"},
        {"sets", {1}},        {"access", "900"},     {"access", 900.5},  {"perDay", true},
        {"adult", 1},         {"oneSet", "false"},   {"waiting", 1e30},
    };
    for (const auto& [key, value] : wrong) {
        Json bad = good;
        bad[key] = value;
        EXPECT_THROW(Choice::parse(bad.dump()), JsonError) << key << " = " << value.dump();
    }
    // "" and "{" are broken JSON, while "[]" and "null" are valid JSON but no object. Both kinds
    // reach the caller as the same exception type.
    for (const char* text : {"", "[]", "{", "null"}) EXPECT_THROW(Choice::parse(text), JsonError) << text;
}
