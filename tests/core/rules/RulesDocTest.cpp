/*
 * Follows a rules document through its life: cut out of Settings, applied to Settings again,
 * merged with another document, landed on a Mac whose rules have changed, and written as JSON. The
 * helpers start from the same defaults, so two documents differ just where a test changes them. In
 * stricter the receiver wins ties and comes first in lists; in landing the receiver is the
 * incoming document, and the arguments are the current rules and the base both sides started from.
 * Optional fields need the most care, since what an absent one means depends on the field and the
 * operation.
 */
#include <gtest/gtest.h>

#include <limits>

#include "rules/RulesDoc.h"
#include "rules/Settings.h"

using namespace quindle;

namespace {

constexpr int64_t int64Max = std::numeric_limits<int64_t>::max();

// The fixed 300 is the pause in seconds. Times are in seconds throughout, and a set made here is
// open on five days a week, which the allowance sums below depend on.
SiteSet set(std::string name, int64_t access = 900, int64_t perDay = 2, int64_t cooldown = 3600) {
    return SiteSet(std::move(name), {"a.example"}, access, perDay, cooldown, 300, 0);
}

// The access stays at 900 s, so the cases differ in count and budget alone. The budget is in
// seconds a day, or a week when weekly is true.
SiteSet budgeted(std::string name, int64_t perDay, int64_t budget, bool weekly) {
    SiteSet s = set(std::move(name), 900, perDay);
    s.budget = budget;
    s.budgetWeekly = weekly;
    return s;
}

// Starting from the defaults keeps the other fields equal on both sides of a merge, so a
// difference in the result comes from the sets.
RulesDoc withSets(std::vector<SiteSet> sets) {
    RulesDoc d = Settings::defaults("ann").rulesDoc();
    d.sets = std::move(sets);
    return d;
}

}  // namespace

// ---- Cutting out and putting back ----

TEST(RulesDoc, CutFromSettingsCarriesTheSharedFieldsAndNoExplicitFalseApproval) {
    Settings s = Settings::defaults("ann");
    s.alwaysCategories = {"adult"};
    s.dailyTotal = 3600;
    RulesDoc d = s.rulesDoc();
    EXPECT_EQ(d.sets, s.sets);
    EXPECT_EQ(d.alwaysCategories, std::vector<std::string>{"adult"});
    EXPECT_EQ(d.dailyTotal, 3600);
    EXPECT_EQ(d.earned, s.earned);
    EXPECT_EQ(d.shareFocusApps, false);
    EXPECT_EQ(d.dnsProxy, true);
    // A false guardianOnly is left out of the document instead of being written as false. Nothing
    // is lost by it, as applying the document gives back equal settings.
    EXPECT_FALSE(d.guardianOnly.has_value());
    EXPECT_EQ(s.applying(d), s);

    s.guardianOnly = true;
    EXPECT_EQ(s.rulesDoc().guardianOnly, true);
    EXPECT_TRUE(s.applying(s.rulesDoc()).guardianOnly);
    Settings off = s;
    off.guardianOnly = false;
    // An absent guardianOnly means false when a document is applied, so it switches off a flag
    // that was on. It doesn't mean "leave as it is".
    EXPECT_FALSE(s.applying(off.rulesDoc()).guardianOnly);
}

TEST(RulesDoc, ApplyingFillsAbsentFieldsAndKeepsWhatBelongsToTheMac) {
    Settings s = Settings::defaults("ann");
    s.guardian = "zoe";
    s.heartbeatURL = "https://ping.example";
    s.alwaysCategories = {"adult"};
    s.earned.cap = 3600;
    s.shareFocusApps = true;
    // The default is true, so false here shows later that the Mac's own value was kept and not the
    // default filled in.
    s.dnsProxy = false;
    s.rulesRevision = 7;

    RulesDoc d = s.rulesDoc();
    // Absent fields fall back in two ways. An empty blocklistURL and an absent dnsProxy keep what
    // the Mac has; an absent earned, shareFocusApps or alwaysCategories returns to its initial
    // value, so the cap of 3600 set above is lost.
    d.blocklistURL = "";
    d.dnsProxy.reset();
    d.earned.reset();
    d.shareFocusApps.reset();
    d.alwaysCategories.reset();
    d.looseningDelay = 86400;

    Settings out = s.applying(d);
    EXPECT_EQ(out.blocklistURL, s.blocklistURL);
    EXPECT_FALSE(out.dnsProxy);
    EXPECT_EQ(out.earned, EarnedSettings());
    EXPECT_FALSE(out.shareFocusApps);
    EXPECT_TRUE(out.alwaysCategories.empty());
    EXPECT_EQ(out.looseningDelay, 86400);
    // The names, the heartbeat address and the revision belong to the Mac and are no part of the
    // document, so applying one must not touch them.
    EXPECT_EQ(out.me, "ann");
    EXPECT_EQ(out.guardian, "zoe");
    EXPECT_EQ(out.heartbeatURL, "https://ping.example");
    EXPECT_EQ(out.rulesRevision, 7);

    d.blocklistURL = "file:///lists/adult.txt";
    d.dnsProxy = true;
    out = s.applying(d);
    EXPECT_EQ(out.blocklistURL, "file:///lists/adult.txt");
    EXPECT_TRUE(out.dnsProxy);
}

// ---- The stricter merge ----

TEST(RulesDoc, StricterMergesSetsOfTheSameExactName) {
    SiteSet mine = set("Home", 1800, 2, 900);
    mine.sites = {"a.example", "b.example"};
    mine.reasonMin = 10;
    mine.days = {1, 2, 3};
    SiteSet theirs = set("Home", 900, 2, 3600);
    theirs.sites = {"c.example", "b.example", "c.example"};
    theirs.pause = 60;
    theirs.days = {2, 3, 4};
    theirs.hours = {{600, 1200}};

    // Sets pair up by exact name. The receiver's sets come first in their order, followed by those
    // that exist just in the other document.
    RulesDoc merged = withSets({mine}).stricter(withSets({theirs, set("home")}));
    ASSERT_EQ(merged.sets.size(), 2u);
    const SiteSet& home = merged.sets[0];
    // What is stricter depends on the field: the shorter access, but the longer cooldown and
    // pause.
    EXPECT_EQ(home.access, 900);
    EXPECT_EQ(home.cooldown, 3600);
    EXPECT_EQ(home.pause, 300);
    EXPECT_EQ(home.reasonMin, 10);
    // The other side's sites are appended when the receiver lacks them. They are compared with the
    // receiver's list and not with each other, so a "c.example" listed twice stays twice.
    EXPECT_EQ(home.sites, (std::vector<std::string>{"a.example", "b.example", "c.example", "c.example"}));
    EXPECT_EQ(home.days, mine.days);
    ASSERT_TRUE(home.week.has_value());
    // The common opening times, days {1, 2, 3} with {2, 3, 4} and the hours of both, go into week.
    // The days field keeps the receiver's value, so after a merge the week is the one to read.
    EXPECT_EQ(*home.week, Week::fromDaysHours({2, 3}, {{600, 720}, {840, 1020}}));
    // A set "home" is another set than "Home": it comes over unchanged.
    EXPECT_EQ(merged.sets[1], set("home"));
}

TEST(RulesDoc, StricterOpeningRules) {
    struct Case {
        const char* what;
        SiteSet mine;
        SiteSet theirs;
        int64_t perDay;
        std::optional<int64_t> budget;
        bool weekly;
    };
    SiteSet closed = set("S", 900, 0);
    // Two counts or two budgets over the same period merge number by number. Otherwise the side
    // with the smaller weekly allowance gives count and budget together, since mixing them could
    // make an opening neither side has. In the second case 9000 s beats 27000 s, and the count
    // becomes 9 although the other side had 6.
    const Case cases[] = {
        {"counts only: the smaller count", set("S", 900, 6), set("S", 1800, 2), 2, std::nullopt, false},
        // 6 x 900 s over five days is 27000 s; a daily 1800 s budget is 9000 s.
        {"count against budget: the allowance", set("S", 900, 6), budgeted("S", 9, 1800, false), 9, 1800, false},
        {"daily budgets: the smaller of each", budgeted("S", 6, 2700, false), budgeted("S", 2, 1800, false), 2, 1800,
         false},
        // 2700 s a day over five days is 13500 s against 10800 s a week.
        {"weekly against daily: the allowance", budgeted("S", 3, 2700, false), budgeted("S", 4, 10800, true), 4,
         10800, true},
        {"equal allowances: the receiver's", budgeted("S", 3, 13500, true), budgeted("S", 4, 2700, false), 3, 13500,
         true},
        {"count of 0 wins the allowance", closed, budgeted("S", 4, 60, false), 0, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SiteSet merged = withSets({c.mine}).stricter(withSets({c.theirs})).sets.at(0);
        EXPECT_EQ(merged.perDay, c.perDay) << c.what;
        EXPECT_EQ(merged.budget, c.budget) << c.what;
        EXPECT_EQ(merged.budgetWeekly, c.weekly) << c.what;
    }
}

TEST(RulesDoc, StricterTakesEarnedTimeAsOneWithTheOpening) {
    RulesDoc mine = withSets({set("S", 900, 6)});  // 27000 s a week
    SiteSet onEarned = set("S", 900, 6);
    onEarned.earned = true;
    RulesDoc theirs = withSets({onEarned});
    theirs.earned = EarnedSettings();
    theirs.earned->period = EarnedSettings::Period::week;
    // The shared pool caps the second set at 3600 s a week against 27000 s for the first, so its
    // whole opening is taken, including the earned flag. Each set is measured with the pool of its
    // own document.
    theirs.earned->cap = 3600;
    SiteSet merged = mine.stricter(theirs).sets.at(0);
    EXPECT_TRUE(merged.earned);
    EXPECT_EQ(merged.perDay, 6);
}

TEST(RulesDoc, StricterOtherFields) {
    RulesDoc mine = withSets({});
    RulesDoc theirs = withSets({});
    // Lists merge by what they do: allowed sites are kept if both sides have them, blocked sites
    // and categories if either has them.
    mine.allowed = {"a.example", "b.example"};
    theirs.allowed = {"b.example", "c.example"};
    mine.alwaysBlocked = {"a.example", "b.example"};
    theirs.alwaysBlocked = {"b.example", "c.example"};
    mine.alwaysCategories.reset();
    theirs.alwaysCategories = {"games"};
    // No daily total means no limit, so the side that has one is the stricter.
    mine.dailyTotal.reset();
    theirs.dailyTotal = 3600;
    mine.looseningDelay = 21600;
    theirs.looseningDelay = 86400;
    mine.guardianOnly.reset();
    theirs.guardianOnly = false;
    mine.safeSearch = false;
    mine.blocklist = false;
    theirs.blocklistURL = "https://other.example/list";
    mine.earned->cap = 7200;  // daily: 50400 s a week
    theirs.earned->period = EarnedSettings::Period::week;
    // The caps can't be compared as they stand: 36000 is more than 7200, but a week's 36000 s is
    // less than the 50400 s that 7200 a day comes to. The smaller one is taken whole, with its
    // period.
    theirs.earned->cap = 36000;
    mine.dnsProxy.reset();
    theirs.dnsProxy = false;

    RulesDoc m = mine.stricter(theirs);
    EXPECT_EQ(m.allowed, std::vector<std::string>{"b.example"});
    EXPECT_EQ(m.alwaysBlocked, (std::vector<std::string>{"a.example", "b.example", "c.example"}));
    EXPECT_EQ(m.alwaysCategories, std::vector<std::string>{"games"});
    EXPECT_EQ(m.dailyTotal, 3600);
    EXPECT_EQ(m.looseningDelay, 86400);
    // Absent and false together stay absent, so a merge doesn't bring in an explicit false. For
    // dnsProxy a false on one side does carry over, and the field stays absent only if both sides
    // lack it.
    EXPECT_FALSE(m.guardianOnly.has_value());
    EXPECT_TRUE(m.safeSearch);
    EXPECT_TRUE(m.blocklist);
    EXPECT_EQ(m.blocklistURL, mine.blocklistURL);
    EXPECT_EQ(m.earned, theirs.earned);
    EXPECT_EQ(m.dnsProxy, false);

    mine.dnsProxy.reset();
    theirs.dnsProxy.reset();
    theirs.guardianOnly = true;
    mine.dailyTotal = 1800;
    theirs.earned.reset();
    m = mine.stricter(theirs);
    EXPECT_FALSE(m.dnsProxy.has_value());
    EXPECT_EQ(m.guardianOnly, true);
    EXPECT_EQ(m.dailyTotal, 1800);
    EXPECT_EQ(m.earned, mine.earned);
}

TEST(RulesDoc, ArithmeticSaturatesOnHugeNumbers) {
    SiteSet huge = set("S", int64Max, int64Max);
    // The product of access, count and days is held at the end of the int64_t range, as signed
    // overflow is undefined in C++. A negative access stops at the smallest value in the same way.
    EXPECT_EQ(RulesDoc::allowance(huge, std::nullopt), int64Max);
    EXPECT_EQ(RulesDoc::allowance(budgeted("S", 2, int64Max / 2, false), std::nullopt), int64Max);
    EXPECT_EQ(RulesDoc::allowance(set("S", std::numeric_limits<int64_t>::min(), 3), std::nullopt),
              std::numeric_limits<int64_t>::min());

    EarnedSettings pool;
    pool.cap = int64Max;
    EXPECT_EQ(pool.weeklyCap(), int64Max);
    pool.period = EarnedSettings::Period::month;
    // The result fits into 64 bits but the product before the division does not, hence the wider
    // type. Capping the product first would give int64Max / 30, about a seventh of the right
    // value.
    EXPECT_EQ(pool.weeklyCap(), static_cast<int64_t>(static_cast<__int128>(int64Max) * 7 / 30));
    pool.cap = 7200;
    EXPECT_EQ(pool.weeklyCap(), 1680);
    pool.cap = -7200;
    EXPECT_EQ(pool.weeklyCap(), -1680);

    SiteSet onEarned = set("S");
    onEarned.earned = true;
    pool.period = EarnedSettings::Period::day;
    pool.cap = int64Max;
    EXPECT_EQ(RulesDoc::allowance(onEarned, pool), int64Max);
    // With no pool given the initial one counts, 7200 s a day or 50400 a week. The set's own
    // count, 900 s twice on five days, would come to 9000 and isn't used. A count of 0 still
    // closes the set, however large the pool.
    EXPECT_EQ(RulesDoc::allowance(onEarned, std::nullopt), 50400);
    onEarned.perDay = 0;
    EXPECT_EQ(RulesDoc::allowance(onEarned, pool), 0);

    // Merging documents full of such numbers finishes.
    RulesDoc a = withSets({huge});
    RulesDoc b = withSets({budgeted("S", int64Max, int64Max, false)});
    a.earned = pool;
    b.earned = pool;
    b.earned->period = EarnedSettings::Period::month;
    RulesDoc m = a.stricter(b);
    EXPECT_EQ(m.sets.at(0).perDay, int64Max);
    // Both caps are int64Max, but a month's cap is a smaller share per week than a day's, which
    // decides for b.
    EXPECT_EQ(m.earned, b.earned);
}

// ---- Landing ----

TEST(RulesDoc, LandingWhereNothingChangedHereTakesTheIncomingDocument) {
    RulesDoc base = withSets({set("A"), set("B")});
    base.alwaysCategories.reset();
    base.shareFocusApps.reset();
    // The order differs from the base on purpose: sets known here keep their place, and new ones
    // go to the end.
    RulesDoc incoming = withSets({set("B", 600), set("A", 300), set("C")});
    incoming.looseningDelay = 3600;
    incoming.blocklistURL = "";
    incoming.earned.reset();
    incoming.dnsProxy.reset();
    incoming.alwaysCategories.reset();
    incoming.shareFocusApps.reset();
    incoming.guardianOnly = false;
    incoming.dailyTotal = 600;

    // Passing base as the current rules as well means that nothing was changed here, so the
    // incoming values win. Where the incoming document has an empty blocklistURL or no earned or
    // dnsProxy, the current value stays.
    RulesDoc out = incoming.landing(base, base);
    ASSERT_EQ(out.sets.size(), 3u);
    EXPECT_EQ(out.sets[0], set("A", 300));
    EXPECT_EQ(out.sets[1], set("B", 600));
    EXPECT_EQ(out.sets[2], set("C"));
    EXPECT_EQ(out.looseningDelay, 3600);
    EXPECT_EQ(out.dailyTotal, 600);
    EXPECT_EQ(out.blocklistURL, base.blocklistURL);
    EXPECT_EQ(out.earned, base.earned);
    EXPECT_EQ(out.dnsProxy, base.dnsProxy);
    // Fields absent on all three sides are filled in, with an empty list and false, whereas
    // guardianOnly goes the other way and an incoming false becomes absent.
    EXPECT_EQ(out.alwaysCategories, std::vector<std::string>{});
    EXPECT_EQ(out.shareFocusApps, false);
    EXPECT_FALSE(out.guardianOnly.has_value());
}

TEST(RulesDoc, LandingKeepsTheChangesMadeHere) {
    RulesDoc base = withSets({set("Edited"), set("Untouched"), set("RemovedHere")});
    // Compared with the base, this edits one set (access 900 to 600), drops "RemovedHere" and adds
    // "MadeHere". Landing looks for such differences and keeps them against the incoming document.
    RulesDoc current = withSets({set("Edited", 600), set("Untouched"), set("MadeHere")});
    current.looseningDelay = 86400;
    // Removing a value is a change too: the base has 3600 and the rules here have none, so the
    // incoming 7200 must not bring the limit back.
    current.dailyTotal.reset();
    base.dailyTotal = 3600;
    RulesDoc incoming = withSets({set("Edited", 1200), set("RemovedHere"), set("New")});
    incoming.looseningDelay = 3600;
    incoming.dailyTotal = 7200;
    incoming.alwaysBlocked = {"new.example"};
    incoming.guardianOnly = true;

    RulesDoc out = incoming.landing(current, base);
    std::vector<std::string> names;
    for (const auto& s : out.sets) names.push_back(s.name);
    // Edited here survives; Untouched was dropped by the incoming document; RemovedHere stays out.
    EXPECT_EQ(names, (std::vector<std::string>{"Edited", "MadeHere", "New"}));
    EXPECT_EQ(out.sets[0].access, 600);
    EXPECT_EQ(out.looseningDelay, 86400);
    EXPECT_FALSE(out.dailyTotal.has_value());
    // Nothing was changed here in this field, so the incoming list is taken.
    EXPECT_EQ(out.alwaysBlocked, std::vector<std::string>{"new.example"});
    EXPECT_EQ(out.guardianOnly, true);
}

// ---- JSON ----

TEST(RulesDoc, JsonRoundTripsInBothEpochs) {
    RulesDoc d = withSets({set("Home")});
    // The half second has an exact binary form, so the text and the date read back can be compared
    // for equality.
    d.sets[0].createdAt = Date::sinceReference(790000000.5);
    d.sets[0].week = Week::fromDaysHours({6}, {{600, 720}});
    d.dailyTotal = 2700;
    d.guardianOnly = true;

    std::string standalone = d.json();
    EXPECT_NE(standalone.find("\"createdAt\" : 790000000.5"), std::string::npos) << standalone;
    EXPECT_EQ(RulesDoc::parse(standalone), d);

    std::string nested = d.json(DateEpoch::since1970);
    // The same moment counted from 1970 is 978307200 s more: 790000000.5 + 978307200 =
    // 1768307200.5. The reader must be given the epoch used for writing, as the text itself
    // doesn't name it.
    EXPECT_NE(nested.find("\"createdAt\" : 1768307200.5"), std::string::npos) << nested;
    EXPECT_EQ(RulesDoc::parse(nested, DateEpoch::since1970), d);

    // Nested inside another object, the enclosing document's epoch counts.
    Json outer{{"doc", toJson(d, {{}, DateEpoch::since1970})}};
    RulesDoc back;
    decode(outer["doc"], back, {"doc", DateEpoch::since1970});
    EXPECT_EQ(back, d);
}

TEST(RulesDoc, OptionalKeysStayAbsentAndAreLeftOut) {
    // The defaults have no daily total, so it is the one optional field that needs no reset below.
    RulesDoc d = withSets({});
    d.alwaysCategories.reset();
    d.earned.reset();
    d.shareFocusApps.reset();
    d.dnsProxy.reset();
    d.guardianOnly.reset();
    std::string text = d.json();
    for (const char* key : {"alwaysCategories", "dailyTotal", "earned", "shareFocusApps", "dnsProxy", "guardianOnly"})
        EXPECT_EQ(text.find(std::string("\"") + key + "\""), std::string::npos) << key;
    EXPECT_EQ(RulesDoc::parse(text), d);

    Json j = json::parse(text);
    // A null reads the same as a missing key, and an unknown key is passed over, so both forms
    // give the document that was written.
    for (const char* key : {"alwaysCategories", "dailyTotal", "earned", "shareFocusApps", "dnsProxy", "guardianOnly"})
        j[key] = nullptr;
    j["somethingNew"] = 1;
    EXPECT_EQ(RulesDoc::parse(json::write(j)), d);
}

TEST(RulesDoc, RefusesMissingRequiredKeysAndWrongTypes) {
    const Json good = toJson(withSets({set("Home")}), {{}, DateEpoch::since2001});
    for (const char* key : {"sets", "alwaysBlocked", "alwaysApps", "admin", "looseningDelay", "breaks", "safeSearch",
                            "blocklist", "blocklistURL", "allowed"}) {
        // Each round changes a fresh copy, so a refusal can come from one key alone. For these
        // keys neither a missing value nor null is replaced by a default, unlike the optional
        // ones.
        Json missing = good;
        missing.erase(key);
        EXPECT_THROW(RulesDoc::parse(json::write(missing)), JsonError) << key;
        Json null = good;
        null[key] = nullptr;
        EXPECT_THROW(RulesDoc::parse(json::write(null)), JsonError) << key;
    }
    // Runs one change on its own copy of the good document. The auto parameter lets each call pass
    // its own lambda, and what names the case when a check fails.
    auto refused = [&](const char* what, auto change) {
        Json j = good;
        change(j);
        EXPECT_THROW(RulesDoc::parse(json::write(j)), JsonError) << what;
    };
    refused("text delay", [](Json& j) { j["looseningDelay"] = "6h"; });
    refused("fractional delay", [](Json& j) { j["looseningDelay"] = 1.5; });
    // A flag has to be true or false; 1 isn't converted.
    refused("number flag", [](Json& j) { j["dnsProxy"] = 1; });
    refused("object categories", [](Json& j) { j["alwaysCategories"] = Json::object(); });
    refused("set without sites", [](Json& j) { j["sets"][0].erase("sites"); });
    refused("text access", [](Json& j) { j["sets"][0]["access"] = "900"; });
    refused("week of text", [](Json& j) { j["sets"][0]["week"] = "mon"; });
    refused("breaks grace of text", [](Json& j) { j["breaks"]["grace"] = "60"; });
    refused("earned period", [](Json& j) { j["earned"] = {{"period", "year"}}; });
    EXPECT_THROW(RulesDoc::parse("[]"), JsonError);
    // Text that breaks off in the middle fails in the JSON parser, and the caller sees the same
    // JsonError as for a wrong field.
    EXPECT_THROW(RulesDoc::parse(json::write(good).substr(0, 40)), JsonError);
}
