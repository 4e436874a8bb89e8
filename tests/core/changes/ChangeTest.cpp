/*
 * Checks how a settings change describes itself, which keys it occupies, how it breaks into
 * simpler changes and how it survives a trip through JSON. One table drives the broad test: each
 * row pairs a change with its expected text, key and compact JSON, and the later tests cover edges
 * the table can't hold. The read and write helpers at the top carry changes to and from text, with
 * the date epoch passed through them. The shared weeks and the rules document are fixtures that
 * several tests reuse, so altering one changes expected strings, parts and dates further down.
 */
#include <gtest/gtest.h>

#include <set>

#include "changes/Change.h"

using namespace quindle;

namespace {

using SC = SettingsChange;
using Strings = std::vector<std::string>;

// Hours are minutes from midnight, so {540, 720} is 09:00-12:00, and day 1 is Monday. Each open
// day has the same hours here, which is what lets this week come apart into one hours change and
// one days change.
const Week officeWeek = Week::fromDaysHours({1, 2, 3, 4, 5}, {{540, 720}});
// Seven lists of hours, Monday first. Monday has 09:00-12:00 and Tuesday 10:00-11:00, so no single
// list of hours fits both open days and the week can't be expressed as hours plus days.
const Week splitWeek = Week::fromDays({{{540, 720}}, {{600, 660}}, {}, {}, {}, {}, {}});
// The JSON form of officeWeek, spliced into the rows that carry it. The two raw literals join into
// one string. Closed days are still written, as the empty lists at the end, so the array has seven
// entries.
constexpr const char* officeWeekJson =
    R"({"days":[[{"end":720,"start":540}],[{"end":720,"start":540}],[{"end":720,"start":540}],)"
    R"([{"end":720,"start":540}],[{"end":720,"start":540}],[],[]]})";

// Builds a rules document that contains a date, so that a wrong epoch shows up as a changed value.
// Each call returns a fresh but equal document, which lets a test use one for the rules and
// another for their base.
RulesDoc docWithCreatedSet() {
    RulesDoc doc;
    SiteSet set("Social", {"a.example"}, 900, 2, 3600, 300, 0);
    // The half second shows that fractions are kept. A double holds .5 at this size exactly, so
    // the tests can compare dates with plain equality.
    set.createdAt = Date::since1970(1700000000.5);
    doc.sets = {set};
    doc.looseningDelay = 21600;
    doc.blocklistURL = "https://lists.example/x.txt";
    return doc;
}

// Compact style gives one exact string to compare against, without whitespace. The epoch decides
// how dates inside the change are written, so text must be read back with the same epoch it was
// written with.
std::string write(const SettingsChange& c, DateEpoch epoch = DateEpoch::since1970) {
    return json::write(toJson(c, {{}, epoch}), json::Style::compact);
}

// Decodes into a default-constructed change. A JsonError from parsing or decoding passes straight
// to the caller, which the tests for bad input rely on.
SettingsChange read(std::string_view text, DateEpoch epoch = DateEpoch::since1970) {
    SettingsChange c;
    decode(json::parse(text), c, {{}, epoch});
    return c;
}

// Turns a failed read into its message, so that tests can compare the wording. A successful read
// gives "(read)" instead, so a test must rule out that value before treating the result as an
// error. Exceptions other than JsonError still escape and fail the test.
std::string readError(std::string_view text) {
    try {
        read(text);
    } catch (const JsonError& e) {
        return e.what();
    }
    return "(read)";
}

struct Row {
    // Built by implicit conversion from the specific change written in the table.
    SettingsChange change;
    std::string text;
    // Empty for a change without a key, such as adding sites. For a change without parts, the test
    // then expects fields() to be empty as well.
    std::optional<std::string> slot;
    std::string json;  ///< compact, keys sorted; empty where checked by a test of its own
};

// The table that the broad test walks, with a row for each kind of change. A new kind needs a row
// here, or the count at the end of that test fails.
const std::vector<Row>& everyCase() {
    // Built once, on the first call. The expected texts round spans up while the JSON keeps the
    // exact seconds: a pause of 90 reads "2 min" but is written as 90. Some kinds share a key on
    // purpose: hours and a whole week both use "set:Social:hours", and the waiting period and the
    // approval-only rule both use "delay". Slashes in JSON strings are expected in escaped form,
    // as the heartbeat row shows.
    static const std::vector<Row> rows = {
        {SC::AddSet{"Social", {"a.example", "b.example"}}, "add set Social with a.example b.example", std::nullopt,
         R"({"addSet":{"name":"Social","sites":["a.example","b.example"]}})"},
        {SC::RemoveSet{"Social"}, "remove set Social", "set:Social:remove", R"({"removeSet":{"name":"Social"}})"},
        {SC::AddSites{"Social", {"c.example"}}, "add c.example to set Social", std::nullopt,
         R"({"addSites":{"set":"Social","sites":["c.example"]}})"},
        {SC::RemoveSites{"Social", {"c.example", "d.example"}}, "remove c.example d.example from set Social", std::nullopt,
         R"({"removeSites":{"set":"Social","sites":["c.example","d.example"]}})"},
        {SC::SetAccess{"Social", 900}, "set Social: access 15 min", "set:Social:access",
         R"({"setAccess":{"seconds":900,"set":"Social"}})"},
        {SC::SetPerDay{"Social", 3}, "set Social: 3 per day", "set:Social:perDay", R"({"setPerDay":{"count":3,"set":"Social"}})"},
        {SC::SetCooldown{"Social", 3600}, "set Social: cooldown 1 hour", "set:Social:cooldown",
         R"({"setCooldown":{"seconds":3600,"set":"Social"}})"},
        {SC::SetPause{"Social", 90}, "set Social: pause 2 min", "set:Social:pause", R"({"setPause":{"seconds":90,"set":"Social"}})"},
        {SC::SetHours{"Social", {{540, 720}, {840, 1440}}}, "set Social: hours 09:00-12:00 14:00-24:00", "set:Social:hours",
         R"({"setHours":{"hours":[{"end":720,"start":540},{"end":1440,"start":840}],"set":"Social"}})"},
        {SC::SetDays{"Social", {6, 7}}, "set Social: days Sat Sun", "set:Social:days", R"({"setDays":{"days":[6,7],"set":"Social"}})"},
        {SC::SetReasonMin{"Social", 20}, "set Social: a reason of at least 20 characters to open it", "set:Social:reason",
         R"({"setReasonMin":{"count":20,"set":"Social"}})"},
        {SC::SetLevel{"Social", SetLevel::closed}, "set Social: closed (stays closed until your Zorivode changes it)",
         "set:Social:level", R"({"setLevel":{"level":"closed","set":"Social"}})"},
        {SC::SetWeek{"Social", officeWeek}, "set Social: open Mon-Fri 09:00-12:00", "set:Social:hours",
         std::string(R"({"setWeek":{"set":"Social","week":)") + officeWeekJson + "}}"},
        {SC::SetAdminWeek{officeWeek}, "admin available Mon-Fri 09:00-12:00", "admin:hours",
         std::string(R"({"setAdminWeek":{"week":)") + officeWeekJson + "}}"},
        {SC::SetBudget{"Social", 2700, true}, "set Social: budget 45 min a week", "set:Social:budget",
         R"({"setBudget":{"seconds":2700,"set":"Social","weekly":true}})"},
        {SC::AddAlways{{"a.example"}}, "always block a.example", std::nullopt, R"({"addAlways":{"sites":["a.example"]}})"},
        {SC::RemoveAlways{{"a.example", "b.example"}}, "stop always blocking a.example b.example", std::nullopt,
         R"({"removeAlways":{"sites":["a.example","b.example"]}})"},
        {SC::AddApps{"Games", {"com.example.game"}}, "add app com.example.game to set Games", std::nullopt,
         R"({"addApps":{"apps":["com.example.game"],"set":"Games"}})"},
        {SC::RemoveApps{"Games", {"com.a", "com.b"}}, "remove apps com.a com.b from set Games", std::nullopt,
         R"({"removeApps":{"apps":["com.a","com.b"],"set":"Games"}})"},
        {SC::AddAlwaysApps{{"com.a"}}, "always close app com.a", std::nullopt, R"({"addAlwaysApps":{"apps":["com.a"]}})"},
        {SC::RemoveAlwaysApps{{"com.a", "com.b"}}, "stop always closing apps com.a com.b", std::nullopt,
         R"({"removeAlwaysApps":{"apps":["com.a","com.b"]}})"},
        {SC::AddAlwaysCategories{{"gambling"}}, "always close the gambling category", std::nullopt,
         R"({"addAlwaysCategories":{"categories":["gambling"]}})"},
        {SC::RemoveAlwaysCategories{{"gambling", "news"}}, "stop always closing the gambling, news categories", std::nullopt,
         R"({"removeAlwaysCategories":{"categories":["gambling","news"]}})"},
        {SC::AddCategories{"Social", {"social", "video"}}, "add the social, video categories to set Social", std::nullopt,
         R"({"addCategories":{"categories":["social","video"],"set":"Social"}})"},
        {SC::RemoveCategories{"Social", {"video"}}, "remove the video category from set Social", std::nullopt,
         R"({"removeCategories":{"categories":["video"],"set":"Social"}})"},
        {SC::SetDailyTotal{7200}, "daily total 2 hours", "total", R"({"setDailyTotal":{"seconds":7200}})"},
        {SC::SetAdminMinutes{1800}, "admin window 30 min", "admin:minutes", R"({"setAdminMinutes":{"seconds":1800}})"},
        {SC::SetAdminPause{600}, "admin pause 10 min", "admin:pause", R"({"setAdminPause":{"seconds":600}})"},
        {SC::SetAdminPerDay{4}, "admin 4 per day", "admin:perDay", R"({"setAdminPerDay":{"count":4}})"},
        {SC::SetAdminHours{{{420, 1260}}}, "admin hours 07:00-21:00", "admin:hours",
         R"({"setAdminHours":{"hours":[{"end":1260,"start":420}]}})"},
        {SC::SetAdminDays{{1, 2, 3, 4, 5, 6, 7}}, "admin days every day", "admin:days",
         R"({"setAdminDays":{"days":[1,2,3,4,5,6,7]}})"},
        {SC::SetAdminLockout{604800}, "admin lockout 7 days", "admin:lockout", R"({"setAdminLockout":{"seconds":604800}})"},
        {SC::SetAdminReasonMin{10}, "admin reason at least 10 characters", "admin:reason", R"({"setAdminReasonMin":{"count":10}})"},
        {SC::SetLooseningDelay{21600}, "waiting period 6 hours", "delay", R"({"setLooseningDelay":{"seconds":21600}})"},
        {SC::SetGuardianOnly{}, "more time only when your Zorivode approves it", "delay", R"({"setGuardianOnly":{}})"},
        {SC::SetHeartbeat{"https://hb.example/ping"}, "heartbeat https://hb.example/ping", std::nullopt,
         R"({"setHeartbeat":{"url":"https:\/\/hb.example\/ping"}})"},
        {SC::AddDesktopUsers{{"kid", "guest"}}, "allow kid guest at the desktop", std::nullopt,
         R"({"addDesktopUsers":{"users":["kid","guest"]}})"},
        {SC::RemoveDesktopUsers{{"kid"}}, "stop allowing kid at the desktop", std::nullopt,
         R"({"removeDesktopUsers":{"users":["kid"]}})"},
        {SC::SetEarnedOn{"Games", true}, "set Games: opens on earned time", "set:Games:earned",
         R"({"setEarnedOn":{"on":true,"set":"Games"}})"},
        {SC::SetEarnedPeriod{EarnedSettings::Period::week, 1}, "earned time: resets every week on Mon", "earned:period",
         R"({"setEarnedPeriod":{"period":"week","reset":1}})"},
        {SC::SetEarnedCap{7200}, "earned time: up to 2 hours a period", "earned:cap", R"({"setEarnedCap":{"seconds":7200}})"},
        {SC::SetEarnedRate{300, 60}, "earned time: 5 min of focus earns 1 min", "earned:rate",
         R"({"setEarnedRate":{"earns":60,"focus":300}})"},
        {SC::SetEarnedSession{1500, 7200}, "earned time: a session counts from 25 min, up to 2 hours", "earned:session",
         R"({"setEarnedSession":{"max":7200,"min":1500}})"},
        {SC::SetEarnedGap{300}, "earned time: 5 min between sessions", "earned:gap", R"({"setEarnedGap":{"seconds":300}})"},
        {SC::SetEarnedPerDay{8}, "earned time: 8 sessions a day count", "earned:perDay", R"({"setEarnedPerDay":{"count":8}})"},
        {SC::SetEarnedDays{{1, 2, 3, 4, 5}}, "earned time: sessions count Mon-Fri", "earned:days",
         R"({"setEarnedDays":{"days":[1,2,3,4,5]}})"},
        {SC::SetEarnedHours{{{360, 1380}}}, "earned time: sessions count 06:00-23:00", "earned:hours",
         R"({"setEarnedHours":{"hours":[{"end":1380,"start":360}]}})"},
        {SC::SetEarnedWeek{officeWeek}, "earned time: sessions count Mon-Fri 09:00-12:00", "earned:hours",
         std::string(R"({"setEarnedWeek":{"week":)") + officeWeekJson + "}}"},
        {SC::SetBreaks{true}, "breaks on", "breaks:enabled", R"({"setBreaks":{"enabled":true}})"},
        {SC::SetBreakRule{7200, 900}, "breaks: 15 min away in every 2 hours", "breaks:rule",
         R"({"setBreakRule":{"required":900,"window":7200}})"},
        {SC::SetBreakWarn{300}, "breaks: 5 min warning", "breaks:warn", R"({"setBreakWarn":{"seconds":300}})"},
        {SC::SetBreakIdle{180}, "breaks: idle 3 min counts as away", "breaks:idle", R"({"setBreakIdle":{"seconds":180}})"},
        {SC::SetBreakGrace{{60, 300, 3600}}, "breaks: grace after a forced lock 1 min, then 5 min, then 1 hour",
         "breaks:grace", R"({"setBreakGrace":{"steps":[60,300,3600]}})"},
        {SC::SetDNSProxy{true}, "dns proxy on (subdomains blocked too)", "blocking:dns", R"({"setDNSProxy":{"enabled":true}})"},
        {SC::SetSafeSearch{false}, "safe search off", "blocking:safesearch", R"({"setSafeSearch":{"enabled":false}})"},
        {SC::SetShareFocusApps{true}, "focus apps shared with the Zorivode, by name and minutes", "focus:share",
         R"({"setShareFocusApps":{"on":true}})"},
        {SC::SetFocusShortcut{true, "Focus On"}, "when a focus session starts, run the Shortcut \"Focus On\"", std::nullopt,
         R"({"setFocusShortcut":{"atStart":true,"name":"Focus On"}})"},
        {SC::SetBlocklist{false}, "adult block list off", "blocking:blocklist", R"({"setBlocklist":{"enabled":false}})"},
        {SC::SetBlocklistURL{""}, "block list from ", "blocking:blocklistURL", R"({"setBlocklistURL":{"url":""}})"},
        {SC::AddAllowed{{"docs.example"}}, "allow docs.example despite the block list", std::nullopt,
         R"({"addAllowed":{"sites":["docs.example"]}})"},
        {SC::RemoveAllowed{{"docs.example"}}, "stop allowing docs.example", std::nullopt,
         R"({"removeAllowed":{"sites":["docs.example"]}})"},
        {SC::AccountRules{docWithCreatedSet(), 7, "Studio Mac", docWithCreatedSet()},
         "your rules from Studio Mac, which relax some of this Mac's", "account", ""},
    };
    return rows;
}

}  // namespace

TEST(SettingsChange, EveryCaseHasItsTextKeyAndJsonForm) {
    // Collects the variant index of each row's change. Being a set, it counts two rows of the same
    // kind once, so its size is the number of distinct kinds covered.
    std::set<size_t> seen;
    for (const auto& row : everyCase()) {
        const auto& c = row.change;
        // Names the row in any failure below, since the checks all run from the same lines of the
        // loop.
        SCOPED_TRACE(row.text);
        seen.insert(c.value.index());
        EXPECT_EQ(c.description(), row.text);
        EXPECT_EQ(c.slot(), row.slot);
        // A change without parts touches just the key it is filed under, or nothing if it has
        // none. Changes with parts are left out because their fields are the keys of the parts: a
        // level is filed under "set:X:level" but touches "set:X:access" and others.
        if (!c.parts()) {
            std::set<std::string> expected;
            if (row.slot) expected.insert(*row.slot);
            EXPECT_EQ(c.fields(), expected);
        }
        // A row with an empty string skips the comparison of text only; the round trip below still
        // covers it.
        if (!row.json.empty()) {
            EXPECT_EQ(write(c), row.json);
        }
        // Write and read must agree under either epoch. This matters for the account rules row,
        // whose documents hold dates; the other rows have none and should come back equal whatever
        // the epoch.
        for (auto epoch : {DateEpoch::since1970, DateEpoch::since2001}) EXPECT_EQ(read(write(c, epoch), epoch), c);
    }
    // Compares against the number of alternatives in the variant itself, so a kind added to the
    // variant without a row is noticed here and not silently left untested.
    EXPECT_EQ(seen.size(), std::variant_size_v<SC::Case>) << "a case is missing from the table";
}

// Pins the wording where a value is empty, zero, singular or out of range, or where a flag picks a
// different sentence.
TEST(SettingsChange, TextsAtTheEdges) {
    struct Case {
        SettingsChange change;
        const char* text;
    };
    // An empty list takes the plural and leaves a double space, while a single item takes the
    // singular. Spans use the largest unit that fits and round up, so 86400 reads "1 day" and 61
    // reads "2 min"; zero reads "0 min", not seconds. For earned time the reset number is a
    // weekday for weeks, a day number for months and ignored for days. A weekday outside 1 to 7
    // gives no name, leaving the text to end in a space.
    const Case cases[] = {
        {SC::AddApps{"X", {}}, "add apps  to set X"},
        {SC::AddApps{"X", {"com.a", "com.b"}}, "add apps com.a com.b to set X"},
        {SC::RemoveAlwaysApps{{"com.a"}}, "stop always closing app com.a"},
        {SC::AddCategories{"X", {}}, "add the  categories to set X"},
        // Nothing to follow "with" in a set made empty.
        {SC::AddSet{"X", {}}, "add set X"},
        // Below a minute, a span reads in seconds: "1 min" would be another rule.
        {SC::SetPause{"news", 10}, "set news: pause 10 s"},
        {SC::SetPause{"news", 60}, "set news: pause 1 min"},
        {SC::SetPause{"news", 0}, "set news: pause 0 min"},
        {SC::SetHours{"X", {}}, "set X: hours "},
        {SC::SetBudget{"X", std::nullopt, true}, "set X: no budget, the count per day rules"},
        {SC::SetBudget{"X", 3600, false}, "set X: budget 1 hour a day"},
        {SC::SetReasonMin{"X", 0}, "set X: no reason needed to open it"},
        {SC::SetAdminReasonMin{0}, "admin reason at least 0 characters"},
        {SC::SetLevel{"X", SetLevel::gentle}, "set X: gentle (30 min at a time, 6 a day, 15 min cooldown, 1 min pause)"},
        {SC::SetLevel{"X", SetLevel::patient}, "set X: patient (15 min at a time, twice a day, 1 h cooldown, 5 min pause)"},
        {SC::SetWeek{"X", Week()}, "set X: open never"},
        {SC::SetDailyTotal{}, "no daily total"},
        {SC::SetBreakGrace{{}}, "breaks: no grace after a forced lock"},
        {SC::SetBreakGrace{{86400, 172800, 7200, 61}}, "breaks: grace after a forced lock 1 day, then 2 days, then 2 hours, then 2 min"},
        {SC::SetFocusShortcut{false, ""}, "no Shortcut when a focus session ends"},
        {SC::SetFocusShortcut{false, "Wind Down"}, "when a focus session ends, run the Shortcut \"Wind Down\""},
        {SC::SetFocusShortcut{true, ""}, "no Shortcut when a focus session starts"},
        {SC::SetEarnedPeriod{EarnedSettings::Period::month, 5}, "earned time: resets every month on day 5"},
        {SC::SetEarnedPeriod{EarnedSettings::Period::day, 5}, "earned time: resets every day"},
        {SC::SetEarnedPeriod{EarnedSettings::Period::week, 7}, "earned time: resets every week on Sun"},
        {SC::SetEarnedPeriod{EarnedSettings::Period::week, 9}, "earned time: resets every week on "},
        // 2^32 + 1 must not pass for Monday.
        {SC::SetEarnedPeriod{EarnedSettings::Period::week, 4294967297}, "earned time: resets every week on "},
        {SC::SetEarnedOn{"X", false}, "set X: its own count or budget again, not earned time"},
        {SC::SetShareFocusApps{false}, "focus apps no longer shared with the Zorivode"},
        {SC::SetHeartbeat{""}, "heartbeat off"},
        {SC::SetDNSProxy{false}, "dns proxy off"},
        {SC::SetBreaks{false}, "breaks off"},
        {SC::SetSafeSearch{true}, "safe search on"},
        {SC::SetBlocklist{true}, "adult block list on"},
        {SC::SetAdminWeek{splitWeek}, "admin available Mon 09:00-12:00; Tue 10:00-11:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.change.description(), c.text);
}

// The name comes back with its letter case untouched, because matching it to an existing set is
// not this method's job.
TEST(SettingsChange, SetNameIsTheSetAsWritten) {
    EXPECT_EQ(SettingsChange(SC::AddSet{"Home", {}}).setName(), "Home");
    EXPECT_EQ(SettingsChange(SC::RemoveSet{"home"}).setName(), "home");
    EXPECT_EQ(SettingsChange(SC::SetEarnedOn{"Games", true}).setName(), "Games");
    EXPECT_EQ(SettingsChange(SC::SetWeek{"W", officeWeek}).setName(), "W");
    // The shortcut's name is "Home" too, but it doesn't name a set, so there is no set name to
    // return.
    EXPECT_EQ(SettingsChange(SC::SetFocusShortcut{true, "Home"}).setName(), std::nullopt);
    EXPECT_EQ(SettingsChange(SC::SetAdminDays{{1}}).setName(), std::nullopt);
    // Keys keep the letter case of the change.
    EXPECT_NE(SettingsChange(SC::SetAccess{"Home", 60}).slot(), SettingsChange(SC::SetAccess{"home", 60}).slot());
}

// A compound change stands for several simple ones: parts() lists them in a fixed order, and
// fields() gives the keys they touch. The vectors are compared in order, so reordering the parts
// fails here.
TEST(SettingsChange, CompoundChangesAndTheirKeys) {
    SettingsChange level = SC::SetLevel{"X", SetLevel::gentle};
    EXPECT_EQ(level.fields(),
              (std::set<std::string>{"set:X:access", "set:X:perDay", "set:X:cooldown", "set:X:pause"}));
    // The numbers are those promised in the level's text, in seconds: 30 min is 1800, 15 min
    // cooldown is 900 and 1 min pause is 60, with 6 openings a day.
    EXPECT_EQ(level.parts(), (std::vector<SettingsChange>{SC::SetAccess{"X", 1800}, SC::SetPerDay{"X", 6},
                                                          SC::SetCooldown{"X", 900}, SC::SetPause{"X", 60}}));
    // Closing sets the count alone, so it touches no waiting change of the other numbers.
    SettingsChange closed = SC::SetLevel{"X", SetLevel::closed};
    EXPECT_EQ(closed.parts(), (std::vector<SettingsChange>{SC::SetPerDay{"X", 0}}));
    EXPECT_EQ(closed.fields(), (std::set<std::string>{"set:X:perDay"}));
    // The key of the change itself stays the level's, though fields() above lists only the per-day
    // key. The two answer different questions and must not be swapped for each other.
    EXPECT_EQ(closed.slot(), "set:X:level");

    // With the same hours on each open day, the week is equal to one hours change followed by one
    // days change.
    SettingsChange week = SC::SetWeek{"X", officeWeek};
    EXPECT_EQ(week.fields(), (std::set<std::string>{"set:X:hours", "set:X:days"}));
    EXPECT_EQ(week.parts(), (std::vector<SettingsChange>{SC::SetHours{"X", {{540, 720}}}, SC::SetDays{"X", {1, 2, 3, 4, 5}}}));
    // Monday and Tuesday differ, so there is no equivalent pair. The answer is an absent value,
    // not an empty list.
    EXPECT_EQ(SettingsChange(SC::SetWeek{"X", splitWeek}).parts(), std::nullopt);
    // A week that is never open still has parts: no hours and no days. Both are needed, as leaving
    // one out would keep the old value of that field.
    EXPECT_EQ(SettingsChange(SC::SetWeek{"X", Week()}).parts(),
              (std::vector<SettingsChange>{SC::SetHours{"X", {}}, SC::SetDays{"X", {}}}));

    // The admin and earned weeks follow the same rule as a set's week, but their parts carry no
    // set name and use their own keys.
    SettingsChange admin = SC::SetAdminWeek{officeWeek};
    EXPECT_EQ(admin.fields(), (std::set<std::string>{"admin:hours", "admin:days"}));
    EXPECT_EQ(admin.parts(), (std::vector<SettingsChange>{SC::SetAdminHours{{{540, 720}}}, SC::SetAdminDays{{1, 2, 3, 4, 5}}}));
    SettingsChange earned = SC::SetEarnedWeek{officeWeek};
    EXPECT_EQ(earned.fields(), (std::set<std::string>{"earned:hours", "earned:days"}));
    EXPECT_EQ(earned.parts(),
              (std::vector<SettingsChange>{SC::SetEarnedHours{{{540, 720}}}, SC::SetEarnedDays{{1, 2, 3, 4, 5}}}));
    EXPECT_EQ(SettingsChange(SC::SetEarnedWeek{splitWeek}).parts(), std::nullopt);
    // A simple change reports no parts at all, not a list holding itself, so callers can tell the
    // two kinds apart.
    EXPECT_EQ(SettingsChange(SC::SetAccess{"X", 1}).parts(), std::nullopt);
}

// Splitting sorts a change by a group of keys: what touches them goes inside, the rest outside. A
// change with parts can be divided between the two; one without parts moves as a whole.
TEST(SettingsChange, SplitByKeys) {
    SettingsChange level = SC::SetLevel{"X", SetLevel::gentle};
    // One of four keys matches, so the access part goes inside and the other three stay outside in
    // their original order.
    auto byAccess = level.split({"set:X:access"});
    EXPECT_EQ(byAccess.inside, (std::vector<SettingsChange>{SC::SetAccess{"X", 1800}}));
    EXPECT_EQ(byAccess.outside,
              (std::vector<SettingsChange>{SC::SetPerDay{"X", 6}, SC::SetCooldown{"X", 900}, SC::SetPause{"X", 60}}));
    // When the keys cover each part, the level comes back whole and not as four pieces, which
    // keeps its own text and key. The extra "total" key has no effect.
    EXPECT_EQ(level.split({"set:X:access", "set:X:perDay", "set:X:cooldown", "set:X:pause", "total"}),
              (SC::Split{{level}, {}}));
    // With no part matching, the change is again returned whole, this time outside.
    EXPECT_EQ(level.split({"admin:hours"}), (SC::Split{{}, {level}}));
    // Keys compare by exact letter case, so "set:x:access" doesn't match the set named X.
    EXPECT_EQ(level.split({"set:x:access"}), (SC::Split{{}, {level}}));

    // This week has no parts, so matching its days key alone pulls the entire change inside, hours
    // included.
    SettingsChange odd = SC::SetWeek{"X", splitWeek};
    EXPECT_EQ(odd.split({"set:X:days"}), (SC::Split{{odd}, {}}));
    SettingsChange even = SC::SetWeek{"X", officeWeek};
    EXPECT_EQ(even.split({"set:X:days"}),
              (SC::Split{{SC::SetDays{"X", {1, 2, 3, 4, 5}}}, {SC::SetHours{"X", {{540, 720}}}}}));

    // A change without keys can't match anything, so it ends up outside.
    SettingsChange keyless = SC::AddSites{"X", {"a.example"}};
    EXPECT_TRUE(keyless.fields().empty());
    EXPECT_EQ(keyless.split({"set:X:access"}), (SC::Split{{}, {keyless}}));
    SettingsChange plain = SC::SetLooseningDelay{60};
    EXPECT_EQ(plain.split({"delay"}), (SC::Split{{plain}, {}}));
    EXPECT_EQ(plain.split({}), (SC::Split{{}, {plain}}));
}

// Equality is by kind and content, following how each field is held: lists of sites keep their
// order, while days are a set and ignore it.
TEST(SettingsChange, Equality) {
    EXPECT_NE(SettingsChange(SC::AddSites{"X", {"a", "b"}}), SettingsChange(SC::AddSites{"X", {"b", "a"}}));
    EXPECT_EQ(SettingsChange(SC::SetDays{"X", {1, 2}}), SettingsChange(SC::SetDays{"X", {2, 1}}));
    // The same payload under two kinds must differ, or adding sites would equal removing them.
    EXPECT_NE(SettingsChange(SC::AddSites{"X", {"a"}}), SettingsChange(SC::RemoveSites{"X", {"a"}}));
    // No budget is not a budget of zero. The daily total below makes the same distinction between
    // absent and 0.
    EXPECT_NE(SettingsChange(SC::SetBudget{"X", std::nullopt, false}), SettingsChange(SC::SetBudget{"X", 0, false}));
    EXPECT_NE(SettingsChange(SC::SetDailyTotal{}), SettingsChange(SC::SetDailyTotal{0}));
    EXPECT_EQ(SettingsChange(SC::SetGuardianOnly{}), SettingsChange(SC::SetGuardianOnly{}));
    EXPECT_NE(SettingsChange(SC::SetGuardianOnly{}), SettingsChange(SC::SetLooseningDelay{0}));
    SC::AccountRules withBase{docWithCreatedSet(), 1, "Mac", docWithCreatedSet()};
    // A copy that differs only in its base, so the inequality below can't come from anything else.
    SC::AccountRules withoutBase = withBase;
    withoutBase.base.reset();
    EXPECT_NE(SettingsChange(withBase), SettingsChange(withoutBase));
}

TEST(SettingsChangeJson, OptionalFieldsAreLeftOutAndNullReadsAsAbsent) {
    EXPECT_EQ(write(SC::SetDailyTotal{}), R"({"setDailyTotal":{}})");
    EXPECT_EQ(read(R"({"setDailyTotal":{}})"), SettingsChange(SC::SetDailyTotal{}));
    EXPECT_EQ(read(R"({"setDailyTotal":{"seconds":null}})"), SettingsChange(SC::SetDailyTotal{}));

    EXPECT_EQ(write(SC::SetBudget{"X", std::nullopt, true}), R"({"setBudget":{"set":"X","weekly":true}})");
    EXPECT_EQ(read(R"({"setBudget":{"set":"X","seconds":null,"weekly":false}})"),
              SettingsChange(SC::SetBudget{"X", std::nullopt, false}));
    // Only the seconds may be left out. The weekly flag is required, even when there is no budget
    // for it to apply to.
    EXPECT_THROW(read(R"({"setBudget":{"set":"X"}})"), JsonError);

    SC::AccountRules rules{docWithCreatedSet(), 3, "Mac", std::nullopt};
    Json written = toJson(rules, {});
    EXPECT_FALSE(written["accountRules"].contains("base"));
    EXPECT_EQ(written["accountRules"]["revision"], 3);
    // Puts the base back as an explicit null, which must read the same as the missing member
    // checked above.
    written["accountRules"]["base"] = nullptr;
    SettingsChange back;
    decode(written, back, {});
    EXPECT_EQ(back, SettingsChange(rules));
    for (const char* key : {"doc", "revision", "device"}) {
        // Starts from a full document on each pass, so that exactly one required member is missing
        // and the failure can be blamed on it.
        Json missing = toJson(rules, {});
        missing["accountRules"].erase(key);
        EXPECT_THROW(decode(missing, back, {}), JsonError) << key;
    }
}

// The epoch given for the outer change must reach the documents nested inside it, both the rules
// and their base.
TEST(SettingsChangeJson, DatesFollowTheEnclosingDocument) {
    SC::AccountRules rules{docWithCreatedSet(), 3, "Mac", docWithCreatedSet()};
    Json in1970 = toJson(rules, {{}, DateEpoch::since1970});
    EXPECT_EQ(in1970["accountRules"]["doc"]["sets"][0]["createdAt"], 1700000000.5);
    EXPECT_EQ(in1970["accountRules"]["base"]["sets"][0]["createdAt"], 1700000000.5);
    Json in2001 = toJson(rules, {{}, DateEpoch::since2001});
    // 978307200 is the number of seconds from the start of 1970 to the start of 2001 in UTC, so
    // the same moment is written as 721692800.5.
    EXPECT_EQ(in2001["accountRules"]["doc"]["sets"][0]["createdAt"], 1700000000.5 - 978307200);

    SettingsChange back;
    // Goes through actual text, not just the JSON tree, so a writer that dropped the half second
    // would be caught.
    decode(json::parse(json::write(in1970)), back, {{}, DateEpoch::since1970});
    EXPECT_EQ(back, SettingsChange(rules));
    // Checks the date directly as well, so the test doesn't depend only on equality looking that
    // deep into the nested document.
    EXPECT_EQ(std::get<SC::AccountRules>(back.value).doc.sets[0].createdAt, Date::since1970(1700000000.5));
}

// A change is an object in which exactly one member has the name of a known kind.
TEST(SettingsChangeJson, TheCaseMemberMustBeOneAndExact) {
    const std::string wrongCount = "Invalid number of keys found, expected one.";
    // Unknown names don't count, so the first three texts hold zero matching members: an empty
    // object, a name with an extra digit and one with a different first letter. The last holds
    // two.
    for (const char* text : {R"({})", R"({"setAccess2":{}})", R"({"SetGuardianOnly":{}})",
                             R"({"setGuardianOnly":{},"setBreaks":{"enabled":true}})"})
        EXPECT_EQ(readError(text), wrongCount) << text;

    EXPECT_EQ(read(R"({"setGuardianOnly":{}})"), SettingsChange(SC::SetGuardianOnly{}));
    // Unknown members inside the payload are ignored, even for a kind that has no fields of its
    // own.
    EXPECT_EQ(read(R"({"setGuardianOnly":{"anything":[1,2]}})"), SettingsChange(SC::SetGuardianOnly{}));
    // Unknown members beside the case are ignored too. "Setbreaks" differs in letter case, so it
    // is neither a second case nor read, and its number does no harm.
    EXPECT_EQ(read(R"({"note":"x","setBreaks":{"enabled":true,"extra":1},"Setbreaks":5})"),
              SettingsChange(SC::SetBreaks{true}));

    // Anything but an object fails with the reader's error, not the case-count one.
    for (const char* text : {R"([])", R"(null)", R"("setGuardianOnly")", R"({"setGuardianOnly":true})",
                             R"({"setGuardianOnly":1})", R"({"setGuardianOnly":"x"})", R"({"setGuardianOnly":null})",
                             R"({"setGuardianOnly":[]})"}) {
        auto error = readError(text);
        // Must be checked along with the next line: a text that was wrongly accepted would give
        // "(read)", which also differs from the case-count message.
        EXPECT_NE(error, "(read)") << text;
        EXPECT_NE(error, wrongCount) << text;
    }
}

// One bad field rejects the change as a whole; nothing is converted, defaulted or skipped to
// rescue it.
TEST(SettingsChangeJson, BadPayloadsFailTheWholeChange) {
    // The rows without a note cover a number for a name, a level in the wrong letter case, an
    // unknown period, a day given as text, hours without an end, a week without its days, a single
    // string where a list belongs and a null inside a list.
    for (const char* text : {
             R"({"setAccess":{"set":"X"}})",                     // missing
             R"({"setAccess":{"set":"X","seconds":null}})",      // null
             R"({"setAccess":{"set":"X","seconds":"900"}})",     // string for an integer
             R"({"setAccess":{"set":"X","seconds":9.5}})",       // fraction
             R"({"setAccess":{"set":1,"seconds":900}})",
             R"({"setBreaks":{"enabled":1}})",                   // integer for a flag
             R"({"setLevel":{"set":"X","level":"strict"}})",     // no such level
             R"({"setLevel":{"set":"X","level":"Closed"}})",
             R"({"setEarnedPeriod":{"period":"year","reset":1}})",
             R"({"setDays":{"set":"X","days":["mon"]}})",
             R"({"setHours":{"set":"X","hours":[{"start":540}]}})",
             R"({"setWeek":{"set":"X","week":{}}})",
             R"({"addSites":{"set":"X","sites":"a.example"}})",
             R"({"setBreakGrace":{"steps":[60,null]}})",
             R"({"accountRules":{"doc":{},"revision":1,"device":"Mac"}})",  // the nested reader refuses it
         })
        EXPECT_THROW(read(text), JsonError) << text;

    // The first bad member in writing order is the one reported.
    EXPECT_NE(readError(R"({"setAccess":{"seconds":"x"}})").find("\"set\" is missing"), std::string::npos);
}

TEST(SettingsChangeJson, DaysReadAsASetAndEmptyListsSurvive) {
    // The repeated 5 collapses and the order is lost, because days are held as a set.
    EXPECT_EQ(read(R"({"setAdminDays":{"days":[5,1,5,3]}})"), SettingsChange(SC::SetAdminDays{{1, 3, 5}}));
    // Any 64-bit day number reads and writes back as given; it is validation's to refuse.
    for (const char* text : {R"({"setDays":{"days":[99999999999],"set":"a"}})",
                             R"({"setAdminDays":{"days":[-9223372036854775808,0,9223372036854775807]}})",
                             R"({"setEarnedDays":{"days":[4294967297]}})"})
        EXPECT_EQ(write(read(text)), text);
    EXPECT_EQ(read(R"({"setDays":{"set":"a","days":[99999999999]}})"), SettingsChange(SC::SetDays{"a", {99999999999}}));
    // Days outside 1 to 7 are left out of the text. 4294967297 is 2^32 + 1, which would become 1
    // and show up as Mon if it were cut to 32 bits.
    EXPECT_EQ(SettingsChange(SC::SetDays{"a", {4294967297, 2}}).description(), "set a: days Tue");
    // One more than the largest signed 64-bit value, so it can't be held and must be refused, not
    // wrapped around.
    EXPECT_THROW(read(R"({"setDays":{"set":"a","days":[9223372036854775808]}})"), JsonError);
    // An empty list is a value, unlike an absent optional: it has to be written as [] and read
    // back as empty. Leaving it out would make the member missing.
    for (const SettingsChange& empty :
         {SettingsChange(SC::SetDays{"X", {}}), SettingsChange(SC::AddSet{"X", {}}), SettingsChange(SC::AddApps{"X", {}}),
          SettingsChange(SC::AddAlwaysCategories{{}}), SettingsChange(SC::AddDesktopUsers{{}}),
          SettingsChange(SC::SetEarnedHours{{}}), SettingsChange(SC::SetBreakGrace{{}})}) {
        std::string text = write(empty);
        EXPECT_NE(text.find("[]"), std::string::npos) << text;
        EXPECT_EQ(read(text), empty);
    }
}
