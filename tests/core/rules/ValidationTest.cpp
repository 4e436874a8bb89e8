/*
 * These tests fix which Settings documents are accepted and the exact text for each fault. Most
 * start from a small valid document, change one thing and compare the complete list from
 * problems(), so a surplus message fails as surely as a missing one. Others spoil many fields at
 * once to fix the order of the messages, or use extreme integers. The last test covers a second
 * kind of check, which throws ApplyError when a site, app or category already has a place
 * elsewhere.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "rules/ApplyError.h"
#include "rules/Settings.h"

using namespace quindle;

namespace {

using Messages = std::vector<std::string>;

// Holds one set, named Evening, as the last in the list. Edits reach it through sets.back(), and
// the message constants below contain its name, so renaming it means changing those as well.
Settings valid() {
    Settings s = Settings::defaults("ann");
    s.sets.push_back(SiteSet("Evening", {"example.com"}, 900, 2, 3600, 300, 0));
    return s;
}

// The messages of a valid document changed by `edit`.
Messages after(const std::function<void(Settings&)>& edit) {
    // Builds a fresh document for each call, so the edit of one case cannot leak into the next.
    Settings s = valid();
    edit(s);
    return s.problems();
}

// The full texts are compared, so these must match the product wording to the letter. The first
// four name the set at fault, while the last belongs to numbers of the document itself and names
// no field.
const std::string setTooLarge = "set 'Evening' has a number too large";
const std::string underMinimum = "set 'Evening' has an access length or daily count under the minimum";
const std::string reasonLength = "set 'Evening' asks for a reason of an impossible length";
const std::string budgetRange = "set 'Evening' has a budget outside a minute to a week";
const std::string tooLarge = "a number is too large";

// Throws nothing when the check passes; otherwise returns its text.
std::string refusal(const std::function<void()>& check) {
    // Catches only ApplyError, so an exception of another type escapes and fails the test. The
    // empty string stands for a check that passed, which lets one EXPECT_EQ cover both outcomes.
    try {
        check();
    } catch (const ApplyError& e) {
        // Uses EXPECT and not ASSERT, because ASSERT needs a function returning void. The text is
        // still returned and compared when the kind is wrong.
        EXPECT_EQ(e.kind, ApplyError::Kind::invalid);
        return e.what();
    }
    return "";
}

}  // namespace

TEST(Validation, StartingDocumentIsValid) {
    // The baseline for the tests below: as both documents give no message, whatever appears after
    // an edit was caused by that edit.
    EXPECT_EQ(Settings::defaults("ann").problems(), Messages{});
    EXPECT_EQ(valid().problems(), Messages{});
}

TEST(Validation, BoundsAreInclusiveOnTheValidSide) {
    // The label is printed on failure, since a std::function cannot be shown. An empty expected
    // list means that the edited value is still allowed.
    struct Case {
        const char* what;
        std::function<void(Settings&)> edit;
        Messages expected;
    };
    // Turns an edit of one set into an edit of the document by aiming it at the last set. The
    // inner lambda copies f, because it is kept in the table after onSet has returned and a
    // reference would dangle.
    auto onSet = [](std::function<void(SiteSet&)> f) { return [f](Settings& s) { f(s.sets.back()); }; };
    // Equals 3660 days, or 316224000 seconds. Adding 1 stays far below the int64 limit, so the
    // cases that go one over do not overflow.
    const int64_t max = maxDuration;
    // Limits are tested in pairs on both sides: 59 fails and 60 passes for access, 604800 (7 *
    // 86400) passes and 604801 fails for a budget, 1000000 passes and 1000001 fails for a daily
    // count. Days of {8} give the message about the day and not "can never open", which is for
    // empty days or hours. The reserved names add and remove are refused in any case. The 1 to 7
    // limit on the reset day holds for weekly periods, so 15 passes for a monthly one.
    const Case cases[] = {
        {"access 59", onSet([](SiteSet& x) { x.access = 59; }), {underMinimum}},
        {"access 60", onSet([](SiteSet& x) { x.access = 60; }), {}},
        {"perDay -1", onSet([](SiteSet& x) { x.perDay = -1; }), {underMinimum}},
        {"perDay 1000000", onSet([](SiteSet& x) { x.perDay = 1000000; }), {}},
        {"perDay 1000001", onSet([](SiteSet& x) { x.perDay = 1000001; }), {setTooLarge}},
        {"reasonMin -1", onSet([](SiteSet& x) { x.reasonMin = -1; }), {reasonLength}},
        {"reasonMin 0", onSet([](SiteSet& x) { x.reasonMin = 0; }), {}},
        {"reasonMin 500", onSet([](SiteSet& x) { x.reasonMin = 500; }), {}},
        {"reasonMin 501", onSet([](SiteSet& x) { x.reasonMin = 501; }), {reasonLength}},
        {"budget 59", onSet([](SiteSet& x) { x.budget = 59; }), {budgetRange}},
        {"budget 60", onSet([](SiteSet& x) { x.budget = 60; }), {}},
        {"budget 604800", onSet([](SiteSet& x) { x.budget = 604800; }), {}},
        {"budget 604801", onSet([](SiteSet& x) { x.budget = 604801; }), {budgetRange}},
        {"access at maxDuration", onSet([max](SiteSet& x) { x.access = max; }), {}},
        {"access over maxDuration", onSet([max](SiteSet& x) { x.access = max + 1; }), {setTooLarge}},
        {"cooldown over maxDuration", onSet([max](SiteSet& x) { x.cooldown = max + 1; }), {setTooLarge}},
        {"pause at maxDuration", onSet([max](SiteSet& x) { x.pause = max; }), {}},
        {"pause over maxDuration", onSet([max](SiteSet& x) { x.pause = max + 1; }), {setTooLarge}},
        {"no days", onSet([](SiteSet& x) { x.days.clear(); }), {"set 'Evening' can never open"}},
        {"no hours", onSet([](SiteSet& x) { x.hours.clear(); }), {"set 'Evening' can never open"}},
        {"day 0", onSet([](SiteSet& x) { x.days.insert(0); }), {"set 'Evening' has a day outside 1 to 7"}},
        {"day 8 only", onSet([](SiteSet& x) { x.days = {8}; }), {"set 'Evening' has a day outside 1 to 7"}},
        {"set named add", onSet([](SiteSet& x) { x.name = "add"; }), {"set name 'add' is not allowed"}},
        {"set named Remove", onSet([](SiteSet& x) { x.name = "Remove"; }), {"set name 'Remove' is not allowed"}},
        {"looseningDelay at maxDuration", [max](Settings& s) { s.looseningDelay = max; }, {}},
        {"looseningDelay over", [max](Settings& s) { s.looseningDelay = max + 1; }, {tooLarge}},
        {"admin pause over", [max](Settings& s) { s.admin.pause = max + 1; }, {tooLarge}},
        {"admin minutes over", [max](Settings& s) { s.admin.minutes = max + 1; }, {tooLarge}},
        {"admin lockout over", [max](Settings& s) { s.admin.lockout = max + 1; }, {tooLarge}},
        {"admin perDay 1000000", [](Settings& s) { s.admin.perDay = 1000000; }, {}},
        {"admin perDay 1000001", [](Settings& s) { s.admin.perDay = 1000001; }, {tooLarge}},
        {"dailyTotal at maxDuration", [max](Settings& s) { s.dailyTotal = max; }, {}},
        {"dailyTotal over", [max](Settings& s) { s.dailyTotal = max + 1; }, {tooLarge}},
        {"breaks window over", [max](Settings& s) { s.breaks.window = max + 1; }, {tooLarge}},
        {"earned cap over", [max](Settings& s) { s.earned.cap = max + 1; }, {tooLarge}},
        {"grace over", [max](Settings& s) { s.breaks.grace = {60, max + 1}; }, {tooLarge}},
        {"delay and cap over: once", [max](Settings& s) { s.looseningDelay = s.earned.cap = max + 1; }, {tooLarge}},
        {"window 120, required 30", [](Settings& s) { s.breaks.window = 120; s.breaks.required = 30; }, {}},
        {"window 119", [](Settings& s) { s.breaks.window = 119; s.breaks.required = 30; },
         {"breaks: window under 2 minutes or break under 30 seconds"}},
        {"required 29", [](Settings& s) { s.breaks.required = 29; },
         {"breaks: window under 2 minutes or break under 30 seconds"}},
        {"required over window", [](Settings& s) { s.breaks.window = 600; s.breaks.required = 900; },
         {"breaks: the required break is longer than the window"}},
        {"both break faults", [](Settings& s) { s.breaks.window = 100; s.breaks.required = 200; },
         {"breaks: the required break is longer than the window",
          "breaks: window under 2 minutes or break under 30 seconds"}},
        {"empty blocklistURL", [](Settings& s) { s.blocklistURL.clear(); }, {"blocklistURL must be https:// or file://"}},
        {"http blocklistURL", [](Settings& s) { s.blocklistURL = "http://lists.example/a.txt"; },
         {"blocklistURL must be https:// or file://"}},
        {"file blocklistURL", [](Settings& s) { s.blocklistURL = "file:///lists/a.txt"; }, {}},
        {"empty heartbeatURL", [](Settings& s) { s.heartbeatURL.clear(); }, {}},
        {"http heartbeatURL", [](Settings& s) { s.heartbeatURL = "http://ping.example"; },
         {"heartbeatURL must start with https://"}},
        {"me empty", [](Settings& s) { s.me.clear(); }, {"me is not a valid user name"}},
        {"me of 65", [](Settings& s) { s.me = std::string(65, 'a'); }, {"me is not a valid user name"}},
        {"guardian with space", [](Settings& s) { s.guardian = "zoe x"; }, {"guardian is not a valid user name"}},
        {"desktop user", [](Settings& s) { s.desktopUsers = {"kid", "bad/name"}; },
         {"desktop user 'bad/name' is not a valid user name"}},
        {"weekly reset day 0", [](Settings& s) { s.earned.period = EarnedSettings::Period::week; s.earned.resetDay = 0; },
         {"earned: the reset day of a weekly period is outside 1 to 7"}},
        {"weekly reset day 7", [](Settings& s) { s.earned.period = EarnedSettings::Period::week; s.earned.resetDay = 7; },
         {}},
        {"monthly reset day 15", [](Settings& s) { s.earned.period = EarnedSettings::Period::month; s.earned.resetDay = 15; },
         {}},
    };
    // Compares whole lists, so the case with two oversized fields also proves that the general
    // message appears once and not once per field. With a window of 100 and a required break of
    // 200 both break messages are due, because neither check stops the other.
    for (const auto& c : cases) EXPECT_EQ(after(c.edit), c.expected) << c.what;

    // One message answers every reason for refusal: the root account, a leading underscore, the
    // user the document was made for, and an empty name.
    for (const char* name : {"root", "_spotlight", "ann", "guardian", ""}) {
        Settings s = valid();
        s.tempAdmin = name;
        EXPECT_EQ(s.problems(), Messages{"tempAdmin must be a new name, not root, a service account, you or the Zorivode"})
            << name;
    }
}

TEST(Validation, MessagesComeInTheirFixedOrder) {
    // Spoils nearly every part of one document, because the order of the messages can only be seen
    // when many are present together.
    Settings s = valid();
    s.me = "";
    s.guardian = "";
    s.tempAdmin = "root";
    // An access of 30 is under the 60 second minimum, and the final argument asks for a reason of
    // 600 characters where 500 is the most. The valid ok.example between the faults must produce
    // no message.
    SiteSet bad("bad name", {"ok.example", "Bad Site", "x"}, 30, 2, 3600, 300, 600);
    bad.days.clear();
    bad.budget = 10;
    bad.cooldown = maxDuration + 1;
    // Replaces the emptied days, so the set ends up with day 9 alone. That is why the expected
    // list has the message about the day and none about never opening.
    bad.days = {9};
    // Names are compared without regard to case, and each later copy is reported in its own
    // spelling: 'work' and 'WORK' appear, the first 'Work' does not. The empty site lists of these
    // three sets are no fault.
    s.sets = {bad, SiteSet("Work", {}, 900, 2, 3600, 300, 0), SiteSet("work", {}, 900, 2, 3600, 300, 0),
              SiteSet("WORK", {}, 900, 2, 3600, 300, 0)};
    s.alwaysBlocked = {"always bad"};
    s.desktopUsers = {"kid one"};
    s.allowed = {"allowed bad"};
    s.blocklistURL = "ftp://x";
    s.heartbeatURL = "http://x";
    // 100 is under the 120 second minimum for the window and 200 is longer than the window, so one
    // pair of numbers yields both break messages.
    s.breaks.window = 100;
    s.breaks.required = 200;
    s.looseningDelay = maxDuration + 1;
    s.earned.period = EarnedSettings::Period::week;
    s.earned.resetDay = 8;

    // Account names come first, then the sets in list order, then the other lists, the URLs,
    // breaks, large numbers and the reset day. Inside a set the name leads, followed by its sites,
    // the number checks and the days. A new check has to be given a place in this order, and its
    // message added here.
    EXPECT_EQ(s.problems(), (Messages{
                                "me is not a valid user name",
                                "guardian is not a valid user name",
                                "tempAdmin must be a new name, not root, a service account, you or the Zorivode",
                                "set name 'bad name' is not allowed",
                                "'Bad Site' is not a valid site name",
                                "'x' is not a valid site name",
                                "set 'bad name' has an access length or daily count under the minimum",
                                "set 'bad name' asks for a reason of an impossible length",
                                "set 'bad name' has a budget outside a minute to a week",
                                "set 'bad name' has a number too large",
                                "set 'bad name' has a day outside 1 to 7",
                                "set 'work' appears twice",
                                "set 'WORK' appears twice",
                                "'always bad' is not a valid site name",
                                "desktop user 'kid one' is not a valid user name",
                                "'allowed bad' is not a valid site name",
                                "blocklistURL must be https:// or file://",
                                "heartbeatURL must start with https://",
                                "breaks: the required break is longer than the window",
                                "breaks: window under 2 minutes or break under 30 seconds",
                                "a number is too large",
                                "earned: the reset day of a weekly period is outside 1 to 7",
                            }));
}

TEST(Validation, DuplicateNamesIgnoreCaseBeyondAscii) {
    Settings s = valid();
    // The names differ only in the case of an accented letter, so folding ASCII alone would miss
    // the pair. The expected list has one message, which also shows that letters outside ASCII are
    // allowed in set names.
    s.sets = {SiteSet("\u00c9t\u00e9", {}, 900, 2, 3600, 300, 0), SiteSet("\u00e9t\u00e9", {}, 900, 2, 3600, 300, 0)};
    EXPECT_EQ(s.problems(), Messages{"set '\u00e9t\u00e9' appears twice"});
}

TEST(Validation, HugeNumbersNeverOverflowTheChecks) {
    // Uses the ends of the int64 range, where a check that first adds, subtracts or negates would
    // overflow and might let the value pass. Comparing directly with the limits avoids that.
    Settings s = valid();
    constexpr int64_t big = std::numeric_limits<int64_t>::max();
    constexpr int64_t small = std::numeric_limits<int64_t>::min();
    SiteSet& set = s.sets.back();
    set.access = big;
    // The lowest value counts as under the minimum while access is over the maximum, so this one
    // set earns both messages: the first from perDay, the second from access.
    set.perDay = small;
    set.budget = small;
    set.reasonMin = big;
    s.earned.cap = big;
    s.breaks.grace = {small, big};
    // The general message appears once although both the earned cap and the upper grace value are
    // too large.
    EXPECT_EQ(s.problems(), (Messages{underMinimum, reasonLength, budgetRange, setTooLarge, tooLarge}));
}

TEST(Validation, ItemsStandInOnePlaceOnly) {
    // Work owns one site, one app and one category without conflict. Both owns an app and a
    // category that the always-blocked lists hold as well, which is what shows the order of the
    // two checks.
    Settings s = valid();
    s.sets.push_back(SiteSet("Work", {"work.example"}, 900, 2, 3600, 300, 0));
    s.sets.back().apps = {"com.example.chat"};
    s.sets.back().categories = {"games"};
    s.sets.push_back(SiteSet("Both", {"grok.com"}, 900, 2, 3600, 300, 0));
    s.sets.back().apps = {"com.example.mail"};
    s.sets.back().categories = {"news"};
    s.alwaysApps = {"com.example.mail"};
    s.alwaysCategories = {"news"};
    // A copy to compare with at the end, since the checks may only answer and must leave the
    // document as it was.
    const Settings before = s;

    // The second argument is the set the item is meant for, and the message names the set that
    // holds it now.
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("example.com", "Work"); }),
              "example.com is already in set Evening; remove it there first.");
    // An item already in its target set is no conflict, and the target name is matched without
    // regard to case, as "work" and "WORK" show.
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("work.example", "work"); }), "");
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("work.example", "WORK"); }), "");
    // Held nowhere, so there is nothing to refuse.
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("new.example", "Work"); }), "");
    // Exactly as passed: callers clean and lower-case first.
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("Example.com", "Work"); }), "");
    // No set holds this name, so the answer comes from the always-blocked side. The test adds no
    // site there itself and relies on what a default document already blocks.
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("www.grok.com", "Work"); }), "www.grok.com is on the always blocked list.");
    // Held by a set and always blocked: the set comes first for sites and apps ...
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("grok.com", "Work"); }),
              "grok.com is already in set Both; remove it there first.");
    // Naming the holding set as the target removes the set conflict, and the check then goes on to
    // the always-blocked list. Being in the right set does not excuse an item from that list.
    EXPECT_EQ(refusal([&] { s.checkNotElsewhere("grok.com", "both"); }), "grok.com is on the always blocked list.");

    // Apps follow the same rules as sites: another set is a conflict, the target set is not, and
    // the set is reported before the always-blocked list.
    EXPECT_EQ(refusal([&] { s.checkAppNotElsewhere("com.example.chat", "Evening"); }),
              "com.example.chat is already in set Work; remove it there first.");
    EXPECT_EQ(refusal([&] { s.checkAppNotElsewhere("com.example.chat", "work"); }), "");
    EXPECT_EQ(refusal([&] { s.checkAppNotElsewhere("com.example.mail", "Evening"); }),
              "com.example.mail is already in set Both; remove it there first.");
    // With its own set left out of the search, the app is still refused because alwaysApps holds
    // it.
    EXPECT_EQ(refusal([&] { s.checkAppNotElsewhere("com.example.mail", "Both"); }),
              "com.example.mail is on the always blocked list.");

    // ... and the always-blocked list first for categories.
    EXPECT_EQ(refusal([&] { s.checkCategoryNotElsewhere("news", "Evening"); }),
              "the news category is on the always blocked list.");
    // games is in no always-blocked list, so the search reaches the sets and finds Work.
    EXPECT_EQ(refusal([&] { s.checkCategoryNotElsewhere("games", "Evening"); }),
              "the games category is already in set Work; remove it there first.");
    EXPECT_EQ(refusal([&] { s.checkCategoryNotElsewhere("games", "Work"); }), "");
    // Compares the whole document, so a check that altered or reordered anything would fail here.
    EXPECT_EQ(s, before);
}
