/*
 * Checks a single site set and the named levels it can match. readSet() decodes a JSON text into a
 * fresh SiteSet, so what the text omits shows the default, and toJson() covers the way back. Dates
 * depend on the epoch passed to both directions. The later tests work out the schedule, the weekly
 * allowance and the level from the stored fields.
 */
#include <gtest/gtest.h>

#include "rules/SiteSet.h"

using namespace quindle;

namespace {

// Throws JsonError on bad input. The epoch must be the one the text was written with, or createdAt
// comes back as a different date.
SiteSet readSet(const char* text, DateEpoch epoch = DateEpoch::since2001) {
    SiteSet s;
    decode(json::parse(text), s, {{}, epoch});
    return s;
}

}  // namespace

TEST(SiteSet, MinimalObjectReadsAsPatientWeekdaySetAndWritesEveryKey) {
    SiteSet s = readSet(R"({"name":"news","sites":["a.example"],"apps":null,"unknown":[1]})");
    EXPECT_EQ(s, SiteSet("news", {"a.example"}, 900, 2, 3600, 300, 0));
    EXPECT_EQ(s.days, (std::set<int>{1, 2, 3, 4, 5}));
    // Ranges are in minutes from midnight: 540 is 9 × 60, so 540 to 720 is 09:00-12:00 and 840 to
    // 1020 is 14:00-17:00.
    EXPECT_EQ(s.hours, (std::vector<TimeRange>{{540, 720}, {840, 1020}}));
    EXPECT_EQ(s.level(), SetLevel::patient);
    EXPECT_EQ(s.schedule().text(), "Mon-Fri 09:00-12:00 14:00-17:00");

    Json j = toJson(s, {{}, DateEpoch::since2001});
    for (const char* key : {"name", "sites", "apps", "categories", "days", "hours", "access", "perDay", "cooldown",
                            "pause", "reasonMin", "earned", "budgetWeekly"})
        EXPECT_TRUE(j.contains(key)) << key;
    // These three are optional and are left out when unset, while the keys above are written even
    // at their defaults.
    for (const char* key : {"createdAt", "week", "budget"}) EXPECT_FALSE(j.contains(key)) << key;
}

TEST(SiteSet, EveryFieldRoundTripsInEitherEpoch) {
    SiteSet s("Work", {"b.example", "a.example/path"}, 1800, 6, 900, 60, 20, {6, 7}, {{0, 1440}});
    s.apps = {"com.example.app"};
    s.categories = {"social"};
    s.createdAt = Date::since1970(1700000000.5);
    s.earned = true;
    s.week = Week::fromDaysHours({2}, {{600, 660}});
    s.budget = 3600;
    s.budgetWeekly = true;
    for (DateEpoch epoch : {DateEpoch::since2001, DateEpoch::since1970}) {
        Json j = toJson(s, {{}, epoch});
        // The two epochs lie 978307200 s apart, so 1700000000.5 since 1970 is 721692800.5 since
        // 2001. The half second is exact in binary, which makes comparing doubles with == sound
        // here.
        EXPECT_EQ(j["createdAt"].get<double>(), epoch == DateEpoch::since2001 ? 721692800.5 : 1700000000.5);
        EXPECT_EQ(readSet(json::write(j).c_str(), epoch), s);
    }
}

TEST(SiteSet, ReadingFailures) {
    const char* bad[] = {
        R"({"sites":["a.example"]})",                         // no name
        R"({"name":null,"sites":["a.example"]})",             // name null
        R"({"name":"n"})",                                    // no sites
        R"({"name":"n","sites":"a.example"})",                // sites not an array
        R"({"name":"n","sites":[],"access":"900"})",          // text for a number
        R"({"name":"n","sites":[],"access":900.5})",          // fraction
        R"({"name":"n","sites":[],"budget":1e30})",           // out of range
        R"({"name":"n","sites":[],"hours":[{"start":1}]})",   // malformed range
        R"({"name":"n","sites":[],"week":{"day":[]}})",       // malformed week
        R"({"name":"n","sites":[],"earned":1})",              // number for a flag
        R"(["n"])",
    };
    // A missing key can fall back to a default, but one that is present with the wrong kind of
    // value must throw. Otherwise a damaged set would quietly turn into a different one.
    for (const char* text : bad) EXPECT_THROW(readSet(text), JsonError) << text;
}

TEST(SiteSet, DaysAreASetAndSitesAList) {
    SiteSet s = readSet(R"({"name":"n","sites":[],"days":[3,3,1]})");
    EXPECT_EQ(s.days, (std::set<int>{1, 3}));
    // An empty list means no days at all and isn't replaced by the Monday to Friday default.
    EXPECT_TRUE(readSet(R"({"name":"n","sites":[],"days":[]})").days.empty());

    // The sites differ only in order, which makes the sets unequal; the days differ in order too,
    // but a std::set sorts them.
    SiteSet a("n", {"a.example", "b.example"}, 900, 2, 3600, 300, 0, {1, 2});
    SiteSet b("n", {"b.example", "a.example"}, 900, 2, 3600, 300, 0, {2, 1});
    EXPECT_NE(a, b);
    b.sites = a.sites;
    EXPECT_EQ(a, b);
}

TEST(SiteSet, WeekTakesThePlaceOfDaysAndHoursButBothAreKept) {
    SiteSet s = readSet(R"({"name":"n","sites":[],"days":[6],"hours":[{"start":0,"end":60}],)"
                        R"("week":{"days":[[{"start":540,"end":600}],[],[],[],[],[],[]]}})");
    // The week opens only on its first day, Monday, so the schedule gives day 1 although days says
    // 6. The unused days and hours are still written out.
    EXPECT_EQ(s.schedule(), *s.week);
    EXPECT_EQ(s.schedule().openDays(), (std::set<int>{1}));
    Json j = toJson(s, {});
    EXPECT_EQ(j["days"], Json::array({6}));
    EXPECT_EQ(j["hours"].size(), 1u);
}

TEST(SiteSet, ClosedAndWeeklyAllowance) {
    SiteSet s("n", {}, 900, 2, 3600, 300, 0);
    EXPECT_FALSE(s.isClosed());
    // 900 s, twice a day, on five open days: 900 × 2 × 5 = 9000.
    EXPECT_EQ(s.weeklyAllowance(), 9000);
    s.budget = 3600;
    // A budget takes the place of access times perDay: 3600 × 5 = 18000. Once it is weekly it
    // counts a single time, giving 3600.
    EXPECT_EQ(s.weeklyAllowance(), 18000);
    s.budgetWeekly = true;
    EXPECT_EQ(s.weeklyAllowance(), 3600);
    s.perDay = 0;
    // With a budget, a perDay of 0 doesn't close the set; only when the budget is gone does it
    // count as closed.
    EXPECT_FALSE(s.isClosed());
    s.budget.reset();
    EXPECT_TRUE(s.isClosed());

    SiteSet never("n", {}, 900, 2, 3600, 300, 0, {});
    EXPECT_EQ(never.weeklyAllowance(), 1800);  // no open day counts as one
    // The product is far beyond int64_t, so the allowance must stop at the maximum instead of
    // wrapping round.
    never.access = maxDuration * 1000;
    never.perDay = maxDuration;
    EXPECT_EQ(never.weeklyAllowance(), std::numeric_limits<int64_t>::max());
}

TEST(SetLevel, NumbersRecognitionAndOrder) {
    struct Case { int64_t access, perDay, cooldown, pause; std::optional<SetLevel> level; };
    // A level is recognised only when the numbers fit exactly: a pause of 300 is patient, 301 is
    // no level. A perDay of 0 reads as closed even beside the other three numbers of gentle, but
    // -1 doesn't.
    const Case cases[] = {
        {1800, 0, 900, 60, SetLevel::closed},  {900, 2, 3600, 301, std::nullopt},
        {1800, 6, 900, 60, SetLevel::gentle},  {900, 2, 3600, 300, SetLevel::patient},
        {900, -1, 3600, 300, std::nullopt},    {1800, 6, 900, 61, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(setLevel::of(c.access, c.perDay, c.cooldown, c.pause), c.level) << c.access << " " << c.perDay;

    // Feeding a level's own numbers back must give the same level, so no two levels may share all
    // four. The comparison is strict: no level is tighter than itself.
    for (SetLevel level : setLevel::allCases) {
        EXPECT_EQ(setLevel::of(setLevel::access(level), setLevel::perDay(level), setLevel::cooldown(level),
                               setLevel::pause(level)),
                  level);
        EXPECT_EQ(setLevel::fromRawValue(setLevel::rawValue(level)), level);
        EXPECT_FALSE(setLevel::tighter(level, level));
    }
    EXPECT_EQ(setLevel::fromRawValue("Patient"), std::nullopt);
    EXPECT_EQ(setLevel::title(SetLevel::gentle), "Gentle");
    EXPECT_EQ(setLevel::blurb(SetLevel::patient), "15 min at a time, twice a day, 1 h cooldown, 5 min pause");
    EXPECT_TRUE(setLevel::tighter(SetLevel::closed, SetLevel::gentle));
    EXPECT_FALSE(setLevel::tighter(SetLevel::gentle, SetLevel::patient));

    // Starts at a different level, so the decode has to change the value for the check to pass.
    SetLevel read = SetLevel::gentle;
    decode(Json("closed"), read, {});
    EXPECT_EQ(read, SetLevel::closed);
    EXPECT_EQ(toJson(SetLevel::patient), Json("patient"));
    EXPECT_THROW(decode(Json("Closed"), read, {}), JsonError);
}
