/*
 * Reads the records for earned time, admin time, breaks and the guardian link from JSON, and
 * checks what they hold, what they refuse and what they write back. The read helper decodes into a
 * record that already has its initial values, so an absent key leaves its field alone, while a
 * value of the wrong type throws JsonError. Round trips go through toJson, json::write and read,
 * and must give back an equal record. Other tests check values worked out from the fields, such as
 * weekly caps, delays and the one-line text. One test changes an environment variable of the whole
 * process and restores it at the end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "rules/AdminSettings.h"
#include "rules/BreakSettings.h"
#include "rules/EarnedSettings.h"
#include "rules/GuardianLink.h"
#include "rules/Settings.h"

using namespace quindle;

namespace {

// Works for a type T that can be built without arguments and has a decode overload. Parse and
// decode errors pass through to the caller, which the EXPECT_THROW loops rely on. Dates are read
// as seconds since 2001 unless the caller names another epoch.
template <class T>
T read(const char* text, DateEpoch epoch = DateEpoch::since2001) {
    T out;
    decode(json::parse(text), out, {{}, epoch});
    return out;
}

}  // namespace

TEST(EarnedSettings, ReadsFromInitialValues) {
    EXPECT_EQ(read<EarnedSettings>("{}"), EarnedSettings());
    // A null week counts as no week, the repeated 3 collapses in the set of days, and the unknown
    // key "x" is ignored.
    auto weekly = read<EarnedSettings>(R"({"period":"week","week":null,"days":[3,3,1],"x":true})");
    EXPECT_EQ(weekly.period, EarnedSettings::Period::week);
    EXPECT_EQ(weekly.resetDay, 1);
    EXPECT_EQ(weekly.days, (std::set<int>{1, 3}));
    EXPECT_FALSE(weekly.week);
    // Without a week of its own the schedule is built from days and hours. Hours are minutes of
    // the day: 360 to 1380 is 06:00 to 23:00.
    EXPECT_EQ(weekly.schedule(), Week::fromDaysHours({1, 3}, {{360, 1380}}));

    // Nothing is converted to fit: a number in quotes, a fraction or a period in another case is
    // an error, not a fallback to the initial value.
    for (const char* bad : {R"({"period":"Week"})", R"({"period":1})", R"({"cap":"7200"})", R"({"cap":1.5})",
                            R"({"hours":[{"start":1}]})", R"({"days":{}})", "[]"})
        EXPECT_THROW(read<EarnedSettings>(bad), JsonError) << bad;
    EXPECT_EQ(EarnedSettings::periodFromRawValue("Week"), std::nullopt);
    EXPECT_EQ(EarnedSettings::periodFromRawValue("month"), EarnedSettings::Period::month);
}

TEST(EarnedSettings, DerivedValues) {
    EarnedSettings e;
    EXPECT_EQ(e.text(),
              "5 min of focus earns 1 min, up to 2 hours a day; a session counts from 25 min and up to 2 hours, "
              "5 min apart, 8 a day, every day 06:00-23:00");
    EXPECT_DOUBLE_EQ(e.rate(), 0.2);
    // The cap of 7200 s is per period, and weeklyCap makes periods comparable: 7200 x 7 = 50400
    // for a day, 7200 as it is for a week, 7200 x 7 / 30 = 1680 for a month.
    EXPECT_EQ(e.weeklyCap(), 50400);
    e.period = EarnedSettings::Period::week;
    EXPECT_EQ(e.weeklyCap(), 7200);
    EXPECT_NE(e.text().find("up to 2 hours a week, from Mon; a session"), std::string::npos) << e.text();
    e.period = EarnedSettings::Period::month;
    EXPECT_EQ(e.weeklyCap(), 1680);
    e.resetDay = 15;
    EXPECT_NE(e.text().find("up to 2 hours a month, from day 15; a session counts from 25 min"), std::string::npos);
    e.cap = 100;
    // 100 x 7 / 30 is 23.3, and the fraction is dropped.
    EXPECT_EQ(e.weeklyCap(), 23);
    e.focusFor = 0;
    // Zero or negative focus must not divide by zero or turn the rate negative. The result is 60,
    // as if a single second of focus earned the minute.
    EXPECT_DOUBLE_EQ(e.rate(), 60);
    e.focusFor = -5;
    EXPECT_DOUBLE_EQ(e.rate(), 60);
}

TEST(EarnedSettings, TextOfAResetDayOutsideTheWeekNamesNoDay) {
    EarnedSettings e;
    e.period = EarnedSettings::Period::week;
    // 2^32 + 1 would read as Monday if it were narrowed before the range check.
    for (int64_t day : {int64_t{0}, int64_t{8}, int64_t{-1}, int64_t{4294967297}, std::numeric_limits<int64_t>::min()}) {
        // Days run from 1 to 7. For any other number the text must still come out whole, with a
        // gap where the name would stand.
        e.resetDay = day;
        EXPECT_NE(e.text().find("up to 2 hours a week, from ; a session"), std::string::npos) << day;
    }
}

TEST(EarnedSettings, WritesEveryKeyAndWeekOnlyWhenPresent) {
    EarnedSettings e;
    Json j = toJson(e);
    // The count has to change with the record: a field that is added without being written, or the
    // reverse, shows up here.
    EXPECT_EQ(j.size(), 11u);
    EXPECT_EQ(j["period"], "day");
    EXPECT_FALSE(j.contains("week"));
    e.period = EarnedSettings::Period::month;
    e.week = Week::fromDaysHours({7}, {{0, 60}});
    e.days = {2};
    // A week that is set wins over days and hours, so the days {2} have no effect on the schedule.
    EXPECT_EQ(e.schedule(), *e.week);
    EXPECT_EQ(read<EarnedSettings>(json::write(toJson(e)).c_str()), e);
}

TEST(AdminSettings, ReadsWritesAndComparesDaysAsASet) {
    EXPECT_EQ(read<AdminSettings>("{}"), AdminSettings());
    AdminSettings a;
    EXPECT_EQ(a.schedule().text(), "every day 07:00-21:00");
    a.days = {3, 1};
    a.hours = {{60, 120}, {0, 30}};
    a.week = Week::fromDaysHours({5}, {{0, 1440}});
    // Zero is a value of its own and must survive the round trip instead of being taken for an
    // absent key.
    a.lockout = 0;
    Json j = toJson(a);
    EXPECT_EQ(j.size(), 8u);
    EXPECT_EQ(read<AdminSettings>(json::write(j).c_str()), a);

    AdminSettings b = a;
    // Days are equal in any order, so {3, 1} matches {1, 3}. Hours are compared as a list, and
    // swapping the two ranges makes the records differ.
    b.days = {1, 3};
    EXPECT_EQ(a, b);
    b.hours = {{0, 30}, {60, 120}};
    EXPECT_NE(a, b);
    for (const char* bad : {R"({"minutes":"30"})", R"({"week":{"days":7}})", R"({"perDay":true})"})
        EXPECT_THROW(read<AdminSettings>(bad), JsonError) << bad;
}

TEST(BreakSettings, ReadsWritesAndFails) {
    EXPECT_EQ(read<BreakSettings>(R"({"grace":null,"window":null})"), BreakSettings());
    EXPECT_EQ(BreakSettings().grace, (std::vector<int64_t>{180, 120, 60}));
    BreakSettings b;
    b.enabled = true;
    // An empty list means no grace steps. It has to be written as [], because leaving the key out
    // would bring back 180, 120 and 60 on the next read.
    b.grace = {};
    b.idleThreshold = 1;
    Json j = toJson(b);
    EXPECT_EQ(j.size(), 6u);
    EXPECT_EQ(j["grace"], Json::array());
    EXPECT_EQ(read<BreakSettings>(json::write(j).c_str()), b);
    // The last text is a whole number below the smallest int64_t, about -9.2e18, and is refused
    // instead of wrapping round.
    for (const char* bad : {R"({"enabled":"yes"})", R"({"grace":[1.5]})", R"({"grace":60})", R"({"warn":-1e19})"})
        EXPECT_THROW(read<BreakSettings>(bad), JsonError) << bad;
}

TEST(GuardianLink, AcceptedAndEscrow) {
    GuardianLink link = read<GuardianLink>("{}");
    EXPECT_EQ(link, GuardianLink());
    EXPECT_EQ(link.baseURL, defaultServiceURL);
    EXPECT_FALSE(link.isAccepted());

    link = read<GuardianLink>(R"({"installID":"i","status":"accepted","guardianEmail":"g@example.com"})");
    // The status alone isn't enough: the link counts as accepted once it also has its install key.
    // isEscrow builds on that and also needs the escrow address, so it falls back to false as soon
    // as the status changes.
    EXPECT_FALSE(link.isAccepted());
    EXPECT_FALSE(link.isEscrow());
    link.installKey = "k";
    EXPECT_TRUE(link.isAccepted());
    EXPECT_FALSE(link.isEscrow());
    link.guardianEmail = std::string(escrowGuardianEmail);
    EXPECT_TRUE(link.isEscrow());
    link.status = "invited";
    EXPECT_FALSE(link.isAccepted());
    EXPECT_FALSE(link.isEscrow());
    link.status = "Accepted";
    EXPECT_FALSE(link.isAccepted());
}

TEST(GuardianLink, RulesThatNameNoServiceReachNoneOnASimulatedMac) {
    const char* was = std::getenv("QUINDLE_SIM_ROOT");
    // The value is copied because setenv and unsetenv may invalidate the pointer from getenv. The
    // optional keeps an unset variable apart from one that is set but empty.
    const std::optional<std::string> before = was ? std::optional<std::string>(was) : std::nullopt;
    struct Case {
        const char* rules;
        std::string onAMac;
        std::string simulated;
    };
    const std::string named = "http://127.0.0.1:8080";
    // The same text is parsed twice, without and with the variable. Only the fallback address
    // depends on it: rules that name a service keep that address both times.
    for (const Case& c : std::vector<Case>{
             {R"({"me":"ann"})", std::string(defaultServiceURL), ""},
             {R"({"me":"ann","guardianService":{"status":"none"}})", std::string(defaultServiceURL), ""},
             {R"({"me":"ann","guardianService":{"baseURL":"http://127.0.0.1:8080"}})", named, named},
         }) {
        ::unsetenv("QUINDLE_SIM_ROOT");
        EXPECT_EQ(Settings::parse(c.rules).guardianService.baseURL, c.onAMac) << c.rules;
        ::setenv("QUINDLE_SIM_ROOT", "/tmp/a-simulated-mac", 1);
        EXPECT_EQ(Settings::parse(c.rules).guardianService.baseURL, c.simulated) << c.rules;
    }
    // The environment outlives this test, so later tests in the process would otherwise run as on
    // a simulated Mac. The checks above use EXPECT, which lets a failure carry on to this point.
    if (before)
        ::setenv("QUINDLE_SIM_ROOT", before->c_str(), 1);
    else
        ::unsetenv("QUINDLE_SIM_ROOT");
}

TEST(GuardianLink, EscrowDelayByKind) {
    GuardianLink link;
    // Without times from the service the defaults hold: 604800 s is seven days and 86400 s is one.
    // A kind without a default of its own, such as "sunrise", gets one day. Once the service sends
    // times, a kind missing from them, like "leave" below, still uses its default.
    EXPECT_EQ(link.delay("guardianChange"), 604800);
    EXPECT_EQ(link.delay("admin"), 86400);
    EXPECT_EQ(link.delay("sunrise"), 86400);
    link.escrowDelays = {{"guardianChange", 3600}, {"admin", 0}};
    EXPECT_EQ(link.delay("guardianChange"), 3600);
    EXPECT_EQ(link.delay("admin"), 0);  // the service's own time holds even below the default
    EXPECT_EQ(link.delay("leave"), 604800);
}

TEST(GuardianLink, JsonForm) {
    GuardianLink link;
    Json j = toJson(link, {{}, DateEpoch::since2001});
    EXPECT_EQ(j.size(), 11u);
    EXPECT_FALSE(j.contains("pendingGuardianAt"));
    // With no delays the value is still written as an object, not as null.
    EXPECT_TRUE(j["escrowDelays"].is_object());

    link.baseURL = "";
    link.pendingGuardian = "p@example.com";
    link.pendingGuardianAt = Date::sinceReference(800000000);
    link.escrowDelays = {{"admin", 0}, {"leave", 604800}};
    j = toJson(link, {{}, DateEpoch::since2001});
    // The date is written in the epoch passed to toJson, so the number equals the one since the
    // reference date. read uses the same epoch by default; with another one the date would shift
    // by 31 years.
    EXPECT_EQ(j["pendingGuardianAt"], 800000000);
    auto back = read<GuardianLink>(json::write(j).c_str());
    EXPECT_EQ(back, link);
    EXPECT_EQ(back.baseURL, "");  // an empty address is kept, not replaced
    EXPECT_EQ(read<GuardianLink>(R"({"status":null})").status, "");
    for (const char* bad : {R"({"status":1})", R"({"escrowDelays":"x"})", R"({"escrowDelays":{"a":"1"}})",
                            R"({"pendingGuardianAt":"2020"})"})
        EXPECT_THROW(read<GuardianLink>(bad), JsonError) << bad;
}
