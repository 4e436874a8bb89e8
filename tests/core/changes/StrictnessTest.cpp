/*
 * Checks Strictness::isTighter(), which takes the new and the old settings and says whether the
 * new ones loosen nothing; equal documents count as tighter. The tables describe each case as two
 * edits on the document from rules(): check() applies the first, copies the result, applies the
 * second to the copy and compares the two. SingleChanges follows the same path but gets its new
 * document from SettingsChange::applied(). One looser point is enough for false, so a row
 * expecting false should loosen one thing only, and a row expecting true may tighten several at
 * once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "changes/Change.h"
#include "changes/Strictness.h"
#include "rules/Settings.h"

using namespace quindle;

namespace {

using SC = SettingsChange;
using Edit = std::function<void(Settings&)>;
using Period = EarnedSettings::Period;

// The starting document (set "x") with a second set, Evening, that holds a site, an app and a
// category.
Settings rules() {
    // The set from defaults() stays at index 0 and Evening goes to index 1, which evening() relies
    // on. Evening's 900 s twice a day, with a cooldown of 3600 s and a pause of 300 s, is the base
    // for the arithmetic in the tables below.
    Settings s = Settings::defaults("ann");
    s.sets.push_back(SiteSet("Evening", {"example.com", "b.example"}, 900, 2, 3600, 300, 0));
    s.sets.back().apps = {"com.example.game"};
    s.sets.back().categories = {"games"};
    return s;
}

// Finds the set by position, not by name, so it needs the order that rules() made. A row that
// swaps or removes sets must not call it afterwards expecting Evening.
SiteSet& evening(Settings& s) { return s.sets[1]; }

// As the first edit it keeps the starting rules; as the second it leaves both documents equal,
// which must be judged tighter.
const Edit asIs = [](Settings&) {};
// Replaces the whole list, so these rows know each entry and its position whatever the defaults
// hold.
const Edit threeSites = [](Settings& s) { s.alwaysBlocked = {"a.example", "b.example", "c.example"}; };

struct Case {
    const char* what;
    Edit old;   ///< applied to both documents first
    Edit next;  ///< applied to the new document only
    // The expected answer. True means that nothing became looser, so it also covers rows where
    // nothing changed.
    bool tighter;
};

// Runs each row on newly built rules, so rows cannot affect each other and may stand in any order.
// A failed expectation does not stop the loop, and the row's text tells which one failed.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Settings old = rules();
        c.old(old);
        // Copied after the first edit and before the second, so the two documents differ only by
        // what the row is about.
        Settings next = old;
        c.next(next);
        EXPECT_EQ(Strictness::isTighter(next, old), c.tighter) << c.what;
    }
}

}  // namespace

// Sets are matched by name, ignoring letter case and order, while their sites are compared letter
// by letter: "Example.com" does not stand in for "example.com", so that row counts as a site
// removed. Order and repeats within a site list make no difference. Hours are in minutes from
// midnight: 840 to 1020 is 14:00 to 17:00 and lies within the old hours, but 1020 to 1080 is 17:00
// to 18:00 and does not.
TEST(Strictness, Sets) {
    // Budgets are compared as time per week. A daily budget of 1801 s gives 1801 x 5 = 9005, above
    // the old 9000, while 1800 gives exactly 9000 and passes, as does a weekly budget of 9000.
    // Once a budget is set it is the limit: raising perDay to 40 would allow 36000 s a day by
    // count, but the budget still holds it to 1800. Dropping a budget of 600 goes from 3000 s a
    // week back to 9000, so it is looser.
    check({
        {"equal documents", asIs, asIs, true},
        {"a new set", asIs, [](Settings& s) { s.sets.push_back(SiteSet("Night", {"n.example"}, 900, 2, 3600, 300, 0)); }, true},
        {"a set missing", asIs, [](Settings& s) { s.sets.pop_back(); }, false},
        {"a set renamed in other letter case", asIs, [](Settings& s) { evening(s).name = "EVENING"; }, true},
        {"sets reordered", asIs, [](Settings& s) { std::swap(s.sets[0], s.sets[1]); }, true},
        {"a site added", asIs, [](Settings& s) { evening(s).sites.push_back("c.example"); }, true},
        {"a site removed", asIs, [](Settings& s) { evening(s).sites.pop_back(); }, false},
        {"sites reordered and repeated", asIs,
         [](Settings& s) { evening(s).sites = {"b.example", "example.com", "b.example"}; }, true},
        {"a site in other letter case", asIs, [](Settings& s) { evening(s).sites[0] = "Example.com"; }, false},
        {"an app removed", asIs, [](Settings& s) { evening(s).apps.clear(); }, false},
        {"a category removed", asIs, [](Settings& s) { evening(s).categories.clear(); }, false},
        {"a category added", asIs, [](Settings& s) { evening(s).categories.push_back("news"); }, true},
        {"fewer hours", asIs, [](Settings& s) { evening(s).hours = {{540, 600}}; }, true},
        {"a day more", asIs, [](Settings& s) { evening(s).days.insert(6); }, false},
        {"a week within the hours", asIs,
         [](Settings& s) { evening(s).week = Week::fromDays({{{540, 600}}, {}, {}, {}, {{840, 1020}}, {}, {}}); }, true},
        {"a week with an evening hour", asIs,
         [](Settings& s) { evening(s).week = Week::fromDays({{{540, 600}}, {}, {}, {}, {{1020, 1080}}, {}, {}}); }, false},
        {"access 900 to 600", asIs, [](Settings& s) { evening(s).access = 600; }, true},
        {"access longer", asIs, [](Settings& s) { evening(s).access = 1200; }, false},
        {"cooldown longer", asIs, [](Settings& s) { evening(s).cooldown = 7200; }, true},
        {"cooldown shorter", asIs, [](Settings& s) { evening(s).cooldown = 60; }, false},
        {"pause longer", asIs, [](Settings& s) { evening(s).pause = 600; }, true},
        {"pause shorter", asIs, [](Settings& s) { evening(s).pause = 60; }, false},
        {"2 to 3 a day without a budget", asIs, [](Settings& s) { evening(s).perDay = 3; }, false},
        {"2 to 1 a day", asIs, [](Settings& s) { evening(s).perDay = 1; }, true},
        // 900 s x 2 a day x 5 days = 9000 s a week.
        {"a daily budget above the old allowance", asIs, [](Settings& s) { evening(s).budget = 1801; }, false},
        {"a daily budget at the old allowance", asIs, [](Settings& s) { evening(s).budget = 1800; }, true},
        {"a weekly budget at the old allowance", asIs,
         [](Settings& s) { evening(s).budget = 9000, evening(s).budgetWeekly = true; }, true},
        {"a budget, then more a day with the same allowance",
         [](Settings& s) { evening(s).budget = 1800; }, [](Settings& s) { evening(s).perDay = 40; }, true},
        {"a budget removed for a count above it", [](Settings& s) { evening(s).budget = 600; },
         [](Settings& s) { evening(s).budget.reset(); }, false},
        {"a longer reason", asIs, [](Settings& s) { evening(s).reasonMin = 10; }, true},
        {"a shorter reason", [](Settings& s) { evening(s).reasonMin = 10; }, [](Settings& s) { evening(s).reasonMin = 5; },
         false},
    });
}

// Moving a set to earned time replaces its own allowance with the earned cap, so the two are
// compared per week. A cap of 1200 a day is 1200 x 7 = 8400, within the 9000 that Evening had, and
// passes. Leaving earned time is looser in itself, whatever allowance the set returns to.
TEST(Strictness, SetsOnEarnedTime) {
    // A closed set is a case apart: even a cap of 0 does not make earned time acceptable there. A
    // set with perDay 0 and a budget of 1800 is not treated as closed; its 1800 x 5 = 9000 s a
    // week still count, so 8400 passes.
    check({
        {"earned time off", [](Settings& s) { evening(s).earned = true; }, [](Settings& s) { evening(s).earned = false; }, false},
        {"earned time kept", [](Settings& s) { evening(s).earned = true; }, asIs, true},
        // The default earned cap is 7200 a day: 50400 a week, far above 9000.
        {"earned time on above the allowance", asIs, [](Settings& s) { evening(s).earned = true; }, false},
        {"earned time on within the allowance", asIs,
         [](Settings& s) { evening(s).earned = true, s.earned.cap = 1200; }, true},
        {"earned time on for a closed set, cap 0", [](Settings& s) { evening(s).perDay = 0; },
         [](Settings& s) { evening(s).earned = true, s.earned.cap = 0; }, false},
        {"earned time on for a set with a budget", [](Settings& s) { evening(s).budget = 1800, evening(s).perDay = 0; },
         [](Settings& s) { evening(s).earned = true, s.earned.cap = 1200; }, true},
    });
}

// Caps with different periods are brought to a week before they are compared: 3600 a day is
// exactly 25200 and passes, while 3601 is 25207 and fails. A month counts as 30 days, so 30000 x 7
// / 30 = 7000. The reset day counts only while the period stays weekly or monthly; it is ignored
// for a daily period and when the period itself changes.
TEST(Strictness, EarnedTimeRules) {
    // Earning is judged as a rate. 600 s for 1800 s of focus is a third, but 60 s for no focus at
    // all has no upper bound, so the smaller reward is still looser. The hours are minutes again:
    // 480 to 1200 is 08:00 to 20:00, and 0 to 1380 runs from midnight to 23:00.
    check({
        {"a monthly reset day moved", [](Settings& s) { s.earned.period = Period::month, s.earned.resetDay = 5; },
         [](Settings& s) { s.earned.resetDay = 6; }, false},
        {"a weekly reset day moved", [](Settings& s) { s.earned.period = Period::week, s.earned.resetDay = 1; },
         [](Settings& s) { s.earned.resetDay = 2; }, false},
        {"a daily reset day moved", asIs, [](Settings& s) { s.earned.resetDay = 4; }, true},
        {"a period change with another reset day", asIs,
         [](Settings& s) { s.earned.period = Period::week, s.earned.cap = 7200, s.earned.resetDay = 3; }, true},
        {"daily 3600 against weekly 25200", [](Settings& s) { s.earned.period = Period::week, s.earned.cap = 25200; },
         [](Settings& s) { s.earned.period = Period::day, s.earned.cap = 3600; }, true},
        {"daily 3601 against weekly 25200", [](Settings& s) { s.earned.period = Period::week, s.earned.cap = 25200; },
         [](Settings& s) { s.earned.period = Period::day, s.earned.cap = 3601; }, false},
        // 30000 a month is 7000 a week.
        {"monthly cap against weekly", [](Settings& s) { s.earned.period = Period::week, s.earned.cap = 7000; },
         [](Settings& s) { s.earned.period = Period::month, s.earned.cap = 30000; }, true},
        {"a lower cap", asIs, [](Settings& s) { s.earned.cap = 3600; }, true},
        {"a higher cap", asIs, [](Settings& s) { s.earned.cap = 7201; }, false},
        {"focusFor 0 earning 60 against 1800 earning 600",
         [](Settings& s) { s.earned.focusFor = 1800, s.earned.earns = 600; },
         [](Settings& s) { s.earned.focusFor = 0, s.earned.earns = 60; }, false},
        {"a slower rate", asIs, [](Settings& s) { s.earned.focusFor = 600; }, true},
        {"a longer session counts", asIs, [](Settings& s) { s.earned.sessionMax = 9000; }, false},
        {"a shorter session starts counting", asIs, [](Settings& s) { s.earned.sessionMin = 600; }, false},
        {"a shorter gap", asIs, [](Settings& s) { s.earned.gap = 60; }, false},
        {"more sessions a day", asIs, [](Settings& s) { s.earned.perDay = 9; }, false},
        {"stricter sessions", asIs,
         [](Settings& s) { s.earned.sessionMax = 3600, s.earned.sessionMin = 1800, s.earned.gap = 600, s.earned.perDay = 4; },
         true},
        {"fewer earning hours", asIs, [](Settings& s) { s.earned.hours = {{480, 1200}}; }, true},
        {"earning at night", asIs, [](Settings& s) { s.earned.hours = {{0, 1380}}; }, false},
    });
}

// Replacing the middle site keeps the count at three but loses b.example, so comparing lengths
// would miss it. Dropping the second a.example from a list that has it twice changes nothing,
// because one entry remains.
TEST(Strictness, DocumentRules) {
    // A missing daily total means no limit, so setting one is tighter and removing it is looser;
    // from 3600, one second more already fails. guardianOnly is looser when changed in either
    // direction. A heartbeat address may be added where there was none, but replacing or clearing
    // an existing one is looser.
    check({
        {"an always-blocked site removed", asIs, [](Settings& s) { s.alwaysBlocked.pop_back(); }, false},
        {"an always-blocked site added", asIs, [](Settings& s) { s.alwaysBlocked.push_back("c.example"); }, true},
        // The lists are compared as sets, whatever start the two have in common.
        {"the first always-blocked site removed", threeSites, [](Settings& s) { s.alwaysBlocked.erase(s.alwaysBlocked.begin()); },
         false},
        {"every always-blocked site after the first removed", threeSites, [](Settings& s) { s.alwaysBlocked.resize(1); },
         false},
        {"an always-blocked site in the middle replaced", threeSites, [](Settings& s) { s.alwaysBlocked[1] = "x.example"; },
         false},
        {"the always-blocked sites reordered and one added", threeSites,
         [](Settings& s) { s.alwaysBlocked = {"c.example", "a.example", "b.example", "d.example"}; }, true},
        {"an always-blocked site listed twice", threeSites, [](Settings& s) { s.alwaysBlocked.push_back("a.example"); },
         true},
        {"an always-blocked site listed twice, then once",
         [](Settings& s) { s.alwaysBlocked = {"a.example", "b.example", "a.example"}; },
         [](Settings& s) { s.alwaysBlocked.pop_back(); }, true},
        {"an always-closed app removed", [](Settings& s) { s.alwaysApps = {"com.a.b"}; },
         [](Settings& s) { s.alwaysApps.clear(); }, false},
        {"an always-closed category removed", [](Settings& s) { s.alwaysCategories = {"news"}; },
         [](Settings& s) { s.alwaysCategories.clear(); }, false},
        {"a daily total set", asIs, [](Settings& s) { s.dailyTotal = 3600; }, true},
        {"a daily total removed", [](Settings& s) { s.dailyTotal = 3600; }, [](Settings& s) { s.dailyTotal.reset(); }, false},
        {"a daily total raised", [](Settings& s) { s.dailyTotal = 3600; }, [](Settings& s) { s.dailyTotal = 3601; }, false},
        {"a daily total lowered", [](Settings& s) { s.dailyTotal = 3600; }, [](Settings& s) { s.dailyTotal = 60; }, true},
        {"a longer admin window", asIs, [](Settings& s) { s.admin.minutes = 3600; }, false},
        {"more admin windows", asIs, [](Settings& s) { s.admin.perDay = 5; }, false},
        {"a shorter admin pause", asIs, [](Settings& s) { s.admin.pause = 60; }, false},
        {"a shorter lockout", asIs, [](Settings& s) { s.admin.lockout = 60; }, false},
        {"a shorter admin reason", asIs, [](Settings& s) { s.admin.reasonMin = 0; }, false},
        {"stricter admin rules", asIs,
         [](Settings& s) { s.admin.minutes = 600, s.admin.perDay = 1, s.admin.pause = 900, s.admin.lockout = 700000; }, true},
        {"admin at night", asIs, [](Settings& s) { s.admin.hours = {{0, 1440}}; }, false},
        {"admin on weekdays only", asIs, [](Settings& s) { s.admin.days = {1, 2, 3, 4, 5}; }, true},
        {"Zorivode-only approval on", asIs, [](Settings& s) { s.guardianOnly = true; }, false},
        {"Zorivode-only approval off", [](Settings& s) { s.guardianOnly = true; }, [](Settings& s) { s.guardianOnly = false; },
         false},
        {"a longer delay", asIs, [](Settings& s) { s.looseningDelay = 43200; }, true},
        {"a shorter delay", asIs, [](Settings& s) { s.looseningDelay = 3600; }, false},
        {"a heartbeat where there was none", asIs, [](Settings& s) { s.heartbeatURL = "https://a.example"; }, true},
        {"a heartbeat changed", [](Settings& s) { s.heartbeatURL = "https://a.example"; },
         [](Settings& s) { s.heartbeatURL = "https://b.example"; }, false},
        {"a heartbeat cleared", [](Settings& s) { s.heartbeatURL = "https://a.example"; },
         [](Settings& s) { s.heartbeatURL.clear(); }, false},
    });
}

// For the user, the Zorivode account and the temporary administrator there is no stricter value,
// so a different name is looser. Desktop users run opposite to the blocked lists: adding one
// loosens and removing one tightens. Trial is looser when turned on and tighter when turned off.
TEST(Strictness, PeopleAndTheLink) {
    // Sets the ids along with the status, but the rows below show that leaving "accepted" is what
    // loosens; a new contact under the same status passes.
    const Edit accepted = [](Settings& s) {
        s.guardianService.installID = "i1", s.guardianService.installKey = "k1", s.guardianService.status = "accepted";
    };
    check({
        {"the link no longer accepted", accepted, [](Settings& s) { s.guardianService.status = "invited"; }, false},
        {"the link accepted", asIs, accepted, true},
        {"the rest of the link changed", accepted, [](Settings& s) { s.guardianService.contact = "c@example.org"; }, true},
        {"another user", asIs, [](Settings& s) { s.me = "bob"; }, false},
        {"another Zorivode account", asIs, [](Settings& s) { s.guardian = "keeper"; }, false},
        {"another temporary administrator", asIs, [](Settings& s) { s.tempAdmin = "helper"; }, false},
        {"rehearsal on", asIs, [](Settings& s) { s.trial = true; }, false},
        {"rehearsal off", [](Settings& s) { s.trial = true; }, [](Settings& s) { s.trial = false; }, true},
        {"a desktop user added", asIs, [](Settings& s) { s.desktopUsers = {"bob"}; }, false},
        {"a desktop user removed", [](Settings& s) { s.desktopUsers = {"bob", "carol"}; },
         [](Settings& s) { s.desktopUsers = {"carol"}; }, true},
        {"things not looked at", asIs,
         [](Settings& s) {
             // These fields and the ones below take no part in the comparison, so changing them
             // all together must still give true. A field that starts to count has to leave this
             // row and get one of its own.
             s.version = 2, s.focusStartShortcut = "Go", s.focusEndShortcut = "Stop", s.cutPattern = "x";
             s.rulesRevision = 9, s.stopped = true, s.stoppedGuardian = "g";
             // Changes the creation time of Evening only; the set is still matched by its name.
             s.sets[1].createdAt = Date::since1970(1);
         },
         true},
    });
}

// While breaks are off in the old rules their numbers are not compared, so even a window of 99999
// passes. That is why the rows about single numbers start with breaks on.
TEST(Strictness, Breaks) {
    const Edit on = [](Settings& s) { s.breaks.enabled = true; };
    // Grace steps are held against the old 180, 120, 60 one by one, not by their sum: {180, 121}
    // adds up to 301, less than 360, yet 121 exceeds 120 and fails. A fourth step of 30 is looser
    // because nothing stood there before, while a fourth step of 0 gives no extra time. Fewer
    // steps are fine.
    check({
        {"breaks off when on", on, [](Settings& s) { s.breaks.enabled = false; }, false},
        {"breaks turned on", asIs, on, true},
        {"any break change while off", asIs,
         [](Settings& s) { s.breaks.required = 60, s.breaks.window = 99999, s.breaks.grace = {999}; }, true},
        {"a shorter break", on, [](Settings& s) { s.breaks.required = 600; }, false},
        {"a longer window", on, [](Settings& s) { s.breaks.window = 9000; }, false},
        {"a shorter idle threshold", on, [](Settings& s) { s.breaks.idleThreshold = 60; }, false},
        {"a longer warning", on, [](Settings& s) { s.breaks.warn = 600; }, false},
        {"stricter breaks", on,
         [](Settings& s) { s.breaks.required = 1200, s.breaks.window = 3600, s.breaks.idleThreshold = 300, s.breaks.warn = 60; },
         true},
        {"grace unchanged", on, [](Settings& s) { s.breaks.grace = {180, 120, 60}; }, true},
        {"a grace step more", on, [](Settings& s) { s.breaks.grace = {180, 120, 60, 30}; }, false},
        {"a zero grace step more", on, [](Settings& s) { s.breaks.grace = {180, 120, 60, 0}; }, true},
        {"one shorter step", on, [](Settings& s) { s.breaks.grace = {120}; }, true},
        {"a longer step", on, [](Settings& s) { s.breaks.grace = {180, 121}; }, false},
    });
}

// Flags that block may be turned on but not off, and turning off the sharing of focus apps is
// looser too. The allowed list runs the other way from the blocked ones: a site added to it
// loosens. The block list address has no stricter value, so even going back to the default one is
// judged looser.
TEST(Strictness, BlockingAndSharing) {
    check({
        {"dns proxy off", asIs, [](Settings& s) { s.dnsProxy = false; }, false},
        {"dns proxy on", [](Settings& s) { s.dnsProxy = false; }, [](Settings& s) { s.dnsProxy = true; }, true},
        {"safe search off", asIs, [](Settings& s) { s.safeSearch = false; }, false},
        {"safe search on", [](Settings& s) { s.safeSearch = false; }, [](Settings& s) { s.safeSearch = true; }, true},
        {"sharing focus apps off", [](Settings& s) { s.shareFocusApps = true; },
         [](Settings& s) { s.shareFocusApps = false; }, false},
        {"block list off", asIs, [](Settings& s) { s.blocklist = false; }, false},
        {"block list address changed", asIs, [](Settings& s) { s.blocklistURL = "https://other.example/l.txt"; }, false},
        {"block list address back", [](Settings& s) { s.blocklistURL = "https://other.example/l.txt"; },
         [](Settings& s) { s.blocklistURL = std::string(Settings::defaultBlocklistURL); }, false},
        {"a site allowed", asIs, [](Settings& s) { s.allowed = {"ok.example"}; }, false},
        {"an allowed site removed", [](Settings& s) { s.allowed = {"ok.example"}; }, [](Settings& s) { s.allowed.clear(); },
         true},
    });
}

// Single changes, judged on the rules before and after the change.
TEST(Strictness, SingleChanges) {
    // Like Case, but the new rules come from a real change and not from a second edit, so these
    // rows test applied() and the comparison together.
    struct Row {
        SettingsChange change;
        Edit old;
        bool tighter;
    };
    const Edit guardianOnly = [](Settings& s) { s.guardianOnly = true; };
    // Fills the lists that the removal rows need. Without an entry to remove, a removal would
    // change nothing and be judged tighter.
    const Edit lists = [](Settings& s) {
        s.alwaysApps = {"com.a.b"}, s.alwaysCategories = {"news"}, s.desktopUsers = {"bob"};
        s.allowed = {"ok.example"};
    };
    const Edit patient = asIs;  // Evening starts at the patient level
    // The gentle numbers, each looser than what Evening starts with. Going from here to closed and
    // from patient to gentle tests both directions.
    const Edit gentle = [](Settings& s) {
        evening(s).access = 1800, evening(s).perDay = 6, evening(s).cooldown = 900, evening(s).pause = 60;
    };
    const Edit beat = [](Settings& s) { s.heartbeatURL = "https://a.example"; };
    // Numbers of its own, each stricter than closed's would be: 10 min, 2 h cooldown, 10 min pause.
    const Edit own = [](Settings& s) { evening(s).access = 600, evening(s).cooldown = 7200, evening(s).pause = 600; };
    // The verdict depends on the rules before the change, not on the kind of change. Removing
    // zz.example, adding bob when he is already listed, or setting the default block list address
    // again alters nothing and is tighter. The same delay of 43200 is tighter from the starting
    // rules but not when guardianOnly was on. Turning on earned time fails because the default cap
    // of 50400 s a week exceeds Evening's 9000.
    const Row rows[] = {
        {SC::AddSet{"Night", {"n.example"}}, asIs, true},
        {SC::AddSites{"Evening", {"c.example"}}, asIs, true},
        {SC::AddApps{"Evening", {"com.example.chat"}}, asIs, true},
        {SC::AddCategories{"Evening", {"news"}}, asIs, true},
        {SC::AddAlways{{"c.example"}}, asIs, true},
        {SC::AddAlwaysApps{{"com.c.d"}}, asIs, true},
        {SC::AddAlwaysCategories{{"dating"}}, asIs, true},
        {SC::RemoveDesktopUsers{{"bob"}}, lists, true},
        {SC::RemoveAllowed{{"ok.example"}}, lists, true},
        {SC::SetFocusShortcut{true, "Go"}, asIs, true},
        {SC::RemoveSet{"Evening"}, asIs, false},
        {SC::RemoveSites{"Evening", {"b.example"}}, asIs, false},
        {SC::RemoveSites{"Evening", {"zz.example"}}, asIs, true},
        {SC::RemoveApps{"Evening", {"com.example.game"}}, asIs, false},
        {SC::RemoveCategories{"Evening", {"games"}}, asIs, false},
        {SC::RemoveAlways{{"grok.com"}}, asIs, false},
        {SC::RemoveAlwaysApps{{"com.a.b"}}, lists, false},
        {SC::RemoveAlwaysCategories{{"news"}}, lists, false},
        {SC::RemoveAlwaysCategories{{"sports"}}, lists, true},
        {SC::AddDesktopUsers{{"carol"}}, lists, false},
        {SC::AddDesktopUsers{{"bob"}}, lists, true},
        {SC::AddAllowed{{"fine.example"}}, lists, false},
        {SC::SetGuardianOnly{}, asIs, false},
        {SC::SetGuardianOnly{}, guardianOnly, true},
        {SC::SetBlocklistURL{"https://other.example/l.txt"}, asIs, false},
        {SC::SetBlocklistURL{std::string(Settings::defaultBlocklistURL)}, asIs, true},
        {SC::SetAccess{"Evening", 600}, asIs, true},
        {SC::SetCooldown{"Evening", 7200}, asIs, true},
        {SC::SetPause{"Evening", 60}, asIs, false},
        {SC::SetDNSProxy{false}, asIs, false},
        {SC::SetSafeSearch{true}, [](Settings& s) { s.safeSearch = false; }, true},
        {SC::SetBreaks{false}, [](Settings& s) { s.breaks.enabled = true; }, false},
        {SC::SetLevel{"Evening", SetLevel::closed}, patient, true},
        {SC::SetLevel{"Evening", SetLevel::closed}, gentle, true},
        {SC::SetLevel{"Evening", SetLevel::closed}, own, true},
        {SC::SetLevel{"Evening", SetLevel::gentle}, patient, false},
        {SC::SetLooseningDelay{43200}, asIs, true},
        {SC::SetLooseningDelay{43200}, guardianOnly, false},
        {SC::SetHeartbeat{"https://a.example"}, asIs, true},
        {SC::SetHeartbeat{"https://b.example"}, beat, false},
        {SC::SetHeartbeat{""}, beat, false},
        {SC::SetDailyTotal{3600}, asIs, true},
        {SC::SetEarnedOn{"Evening", true}, asIs, false},
        {SC::SetEarnedPeriod{Period::month, 1}, [](Settings& s) { s.earned.cap = 3000; }, true},
    };
    for (const auto& row : rows) {
        // Built again for each row, so an earlier row's starting edit cannot leak into this one.
        Settings old = rules();
        row.old(old);
        // The comparison below needs the old rules as they were, so the changed rules are kept as
        // a document of their own.
        const Settings next = row.change.applied(old);
        // The description comes from the change alone. Rows with the same change, such as the
        // three that close Evening, print the same text and differ only in their starting edit.
        EXPECT_EQ(Strictness::isTighter(next, old), row.tighter) << row.change.description();
    }
}
