/*
 * Checks how a Snapshot is read from JSON text, written back by json() and asked for a few derived
 * answers. The parsing tests take a Json value from minimalDocument(), change it by hand, dump it
 * and give the text to Snapshot::parse(). fullSnapshot() builds on a parsed minimal document and
 * fills in the optional fields for the round trip and the earned-time checks. Both helpers build a
 * new value at each call, so a test may damage its copy without affecting another. A new required
 * key has to be added to minimalDocument() and changes the expected counts of 23, 40 and 53.
 */
#include <gtest/gtest.h>

#include "changes/Snapshot.h"

using namespace quindle;

namespace {

// The 23 keys a reader needs, with nested records holding only their own required keys.
Json minimalDocument() {
    // The set's 900, 2, 3600 and 300 are the numbers that work out as the patient level, so
    // changing one here changes the level other tests expect. The half second in appliesAt is
    // exact in binary, so it can be compared for equality after going through text.
    return Json::parse(R"({
        "now": 1767225600, "me": "alice", "trial": false, "guardianReady": true, "headline": "Every set is closed.",
        "totalUsed": 0,
        "sets": [{"name": "news", "sites": ["bbc.co.uk"], "used": 1, "perDay": 2, "access": 900, "cooldown": 3600,
                  "pause": 300, "hours": "09:00-12:00", "days": "Mon-Fri", "openable": true, "reason": ""}],
        "admin": {"state": "off", "lockReasons": [], "account": "quindle-admin", "password": "", "reason": "",
                  "used": 0, "perDay": 4, "minutes": 1800, "pause": 600, "hours": "09:00-17:00", "days": "every day",
                  "reasonMin": 10, "openable": true, "refusal": ""},
        "breaks": {"enabled": false, "credit": 0, "required": 300, "window": 3600, "warn": 60, "idle": 60,
                   "needed": 0, "enforcing": false, "remaining": 0, "grace": [60, 30], "graceLeft": 2},
        "pending": [{"id": 3, "text": "news: access 30 min", "appliesAt": 1767247200.5}],
        "stats": {"dnsBlocked": 7, "days": 90, "accesses": 1, "accessMinutes": 15, "refusals": 0, "adminWindows": 0,
                  "adminMinutes": 0, "breaksForced": 0, "breakMinutes": 0, "tightened": 0, "loosened": 0,
                  "freezes": 0, "focuses": 0},
        "looseningDelay": 21600, "dns": true, "safeSearch": true, "blocklist": true,
        "alwaysBlocked": ["grok.com"], "allowed": [], "guardianEmail": "", "guardianStatus": "", "memberEmail": "",
        "waiting": [], "heartbeat": false, "rules": "protects        alice"
    })");
}

// Fills in the 13 optional top-level keys that the minimal document lacks, which is why the round
// trip counts 40 + 13 = 53. focusApps, categoryCounts and askedSets are among the 40 already,
// because they are written even when empty.
Snapshot fullSnapshot() {
    Snapshot s = Snapshot::parse(minimalDocument().dump());
    s.openSet = "news";
    s.openStart = Date::since1970(1767225000);
    s.openEnd = Date::since1970(1767225900);
    s.pendingSet = "games";
    s.opensAt = Date::since1970(1767226000);
    s.cooldownUntil = Date::since1970(1767229000);
    s.frozenUntil = Date::since1970(1767230000);
    s.focusUntil = Date::since1970(1767231000);
    s.dailyTotal = 7200;
    // The 17 values go in by position, so they must follow the member order of EarnedInfo; two
    // swapped numbers would still compile. The nested list has one entry for each of seven days,
    // and only the first holds hours.
    s.earned = Snapshot::EarnedInfo{"week", 1, 7200, 1500, 300, 1500, 7200, 600, 4, "Mon-Fri", "09:00-17:00",
                                    {{"09:00-17:00"}, {}, {}, {}, {}, {}, {}}, 600, 300, 300, 1, {"games"}};
    s.focusApps = {{"com.example.a", 3}};
    s.lastFocus = "Notes 20 min";
    s.leaveAt = Date::since1970(1767300000);
    s.openReason = "the football scores";
    s.admin.end = Date::since1970(1767226800);
    s.admin.opensAt = Date::since1970(1767226200);
    s.admin.lockedUntil = Date::since1970(1767000000);
    // Seven empty rows are still a week that is present, unlike the minimal document, where admin
    // has no week at all.
    s.admin.week = Snapshot::WeekRows(7);
    s.breaks.due = Date::since1970(1767227000);
    s.breaks.graceUntil = Date::since1970(1767227100);
    s.breaks.presenceAge = 4;
    s.breaks.humanIdle = 12;
    s.stats.protectedSince = Date::since1970(1760000000);
    s.stats.sets = {{"news", 1, 15, 0}};
    s.stats.appsQuit = {{"com.example.game", 2}};
    s.sets[0].nextOpen = Date::since1970(1767258000);
    // Zero here means a budget that is present and used up to nothing, which has to stay distinct
    // from having no budget.
    s.sets[0].budget = 0;
    s.sets[0].budgetLeft = 0;
    s.pending[0].set = "news";
    s.pending[0].slot = "set:news:access";
    s.categoryCounts = {{"gambling", 1200}};
    // Copied last, so that askedSets also carries the nextOpen and zero budget values set above.
    s.askedSets = s.sets;
    return s;
}

}  // namespace

TEST(Snapshot, ReadsTheRequiredKeysAloneWithEveryDefault) {
    Snapshot s = Snapshot::parse(minimalDocument().dump());
    EXPECT_EQ(s.now, Date::since1970(1767225600));
    EXPECT_EQ(s.me, "alice");
    // Tests presence, not value: one optional that came back filled in makes the whole expression
    // true.
    EXPECT_FALSE(s.openSet || s.openStart || s.openEnd || s.pendingSet || s.opensAt || s.cooldownUntil ||
                 s.frozenUntil || s.focusUntil || s.dailyTotal || s.earned || s.lastFocus || s.leaveAt ||
                 s.openReason);
    EXPECT_EQ(s.version, "0.9.59");
    EXPECT_FALSE(s.shareFocusApps || s.chromeProfile || s.management || s.autoUpdates || s.stopping ||
                 s.guardianOnly || s.guardianOnlyAvailable);
    EXPECT_TRUE(s.alwaysApps.empty() && s.alwaysCategories.empty() && s.focusApps.empty() && s.closedApps.empty() &&
                s.frozenApps.empty() && s.askedSets.empty() && s.categoryCounts.empty());
    EXPECT_EQ(s.focusStartShortcut, "");
    EXPECT_EQ(s.focusEndShortcut, "");
    // Nested defaults.
    const auto& set = s.sets.at(0);
    EXPECT_TRUE(set.apps.empty() && set.categories.empty() && set.week.empty());
    EXPECT_EQ(set.reasonMin, 0);
    EXPECT_EQ(set.level, "patient");  // worked out from the four numbers
    EXPECT_FALSE(set.nextOpen || set.budget || set.budgetLeft || set.budgetWeekly || set.earned);
    EXPECT_FALSE(s.admin.end || s.admin.opensAt || s.admin.lockedUntil || s.admin.week);
    EXPECT_FALSE(s.breaks.due || s.breaks.graceUntil || s.breaks.presenceAge || s.breaks.humanIdle);
    EXPECT_FALSE(s.stats.protectedSince);
    EXPECT_TRUE(s.stats.sets.empty() && s.stats.appsQuit.empty() && s.stats.focusApps.empty());
    EXPECT_EQ(s.stats.focusMinutes, 0);
    EXPECT_FALSE(s.stats.focusAppsShared);
    const auto& p = s.pending.at(0);
    // The fraction of a second must survive the reading, so a reader that cut it to whole seconds
    // would fail here.
    EXPECT_EQ(p.appliesAt, Date::since1970(1767247200.5));
    EXPECT_FALSE(p.set || p.slot || p.waitsForGuardian);
    EXPECT_TRUE(p.removingSites.empty() && p.removingApps.empty() && p.removingCategories.empty());
}

// Tries each key twice, once erased and once set to null, because a null must count as missing for
// a required key too.
TEST(Snapshot, EachRequiredKeyMissingOrNullFailsNamingIt) {
    for (std::string_view key : Snapshot::requiredKeys) {
        for (bool null : {false, true}) {
            // Built anew for each attempt, so exactly one key is wrong and the error can only be
            // about that one.
            Json doc = minimalDocument();
            if (null) doc[std::string(key)] = nullptr;
            else doc.erase(std::string(key));
            try {
                Snapshot::parse(doc.dump());
                // Reached only when parse() returns without throwing.
                ADD_FAILURE() << key << " was not required";
            } catch (const JsonError& e) {
                // The quotes are part of the search, so an error about "dnsBlocked" does not pass
                // for one about "dns".
                EXPECT_NE(std::string(e.what()).find("\"" + std::string(key) + "\""), std::string::npos) << e.what();
            }
        }
    }
    // Pins the length of the list, since a key dropped from it would simply be skipped by the loop
    // above.
    EXPECT_EQ(std::size(Snapshot::requiredKeys), 23u);
}

TEST(Snapshot, NestedRecordsRequireTheirOwnKeys) {
    // Each (path, key) taken away must fail the whole document.
    const std::pair<const char*, const char*> required[] = {
        {"sets", "hours"},     {"sets", "days"},      {"sets", "reason"},    {"sets", "openable"},
        {"sets", "name"},      {"sets", "sites"},     {"sets", "used"},      {"admin", "password"},
        {"admin", "refusal"},  {"admin", "lockReasons"}, {"breaks", "grace"}, {"breaks", "needed"},
        {"stats", "focuses"},  {"stats", "dnsBlocked"}, {"stats", "days"},  {"pending", "appliesAt"},
        {"pending", "id"},
    };
    for (const auto& [where, key] : required) {
        Json doc = minimalDocument();
        // sets and pending are arrays, so their first element is the record to damage. The
        // reference points into doc, so the erase below changes the document that is dumped.
        Json& record = doc[where].is_array() ? doc[where][0] : doc[where];
        record.erase(key);
        EXPECT_THROW(Snapshot::parse(doc.dump()), JsonError) << where << "." << key;
    }
    // An earned-time record lacking any one of its 17 keys, or an appsQuit element without count.
    Json earned = toJson(*fullSnapshot().earned);
    // Stops the test at once on a different count, since the loop below covers only the keys that
    // toJson() wrote.
    ASSERT_EQ(earned.size(), 17u);
    // The iterator walks earned while the erase works on the copy inside doc, so it stays valid.
    for (auto it = earned.begin(); it != earned.end(); ++it) {
        Json doc = minimalDocument();
        doc["earned"] = earned;
        doc["earned"].erase(it.key());
        EXPECT_THROW(Snapshot::parse(doc.dump()), JsonError) << "earned." << it.key();
    }
    Json doc = minimalDocument();
    // The first element is complete, which shows that one bad element further on is enough to fail
    // the document.
    doc["stats"]["appsQuit"] = Json::parse(R"([{"name":"a","count":1},{"name":"b"}])");
    EXPECT_THROW(Snapshot::parse(doc.dump()), JsonError);
}

TEST(Snapshot, WrongKindsFailEvenForOptionalKeys) {
    // The second item of each pair is JSON text, so "\"a\"" is a string where a list belongs and
    // "0" is a number where a flag belongs. Nothing is converted: 1.5 is not rounded for
    // dailyTotal.
    const std::pair<const char*, const char*> wrong[] = {
        {"openSet", "5"}, {"dailyTotal", "1.5"}, {"alwaysApps", "\"a\""}, {"version", "1"},
        {"categoryCounts", "{\"a\":\"b\"}"}, {"earned", "[]"}, {"focusApps", "[{\"name\":\"a\"}]"},
        {"me", "false"}, {"now", "\"today\""}, {"stopping", "0"},
    };
    for (const auto& [key, value] : wrong) {
        Json doc = minimalDocument();
        doc[key] = Json::parse(value);
        EXPECT_THROW(Snapshot::parse(doc.dump()), JsonError) << key;
    }
    EXPECT_THROW(Snapshot::parse("[]"), JsonError);
    // Text that breaks off must surface as the same JsonError as a wrong kind, so a caller has one
    // type to catch.
    EXPECT_THROW(Snapshot::parse("{\"now\":"), JsonError);
}

TEST(Snapshot, NullOptionalsAndUnknownKeysReadAsMissing) {
    Json doc = minimalDocument();
    for (const char* key : {"openSet", "earned", "version", "alwaysApps", "categoryCounts", "askedSets", "stopping"})
        doc[key] = nullptr;
    doc["somethingNew"] = Json::parse(R"({"x":[1,2]})");
    doc["sets"][0]["level"] = nullptr;
    doc["sets"][0]["budget"] = nullptr;
    doc["admin"]["week"] = nullptr;
    doc["admin"]["colour"] = "blue";
    // Compares whole snapshots, so the null level must be worked out as patient again, and the
    // unknown keys must leave no trace.
    EXPECT_EQ(Snapshot::parse(doc.dump()), Snapshot::parse(minimalDocument().dump()));
}

TEST(Snapshot, WritesFortyKeysWhenNothingOptionalIsPresent) {
    Snapshot s = Snapshot::parse(minimalDocument().dump());
    std::string text = s.json();
    EXPECT_EQ(text.find('\n'), std::string::npos);
    // Absent optionals are left out, not written as null. The plain text search works because no
    // string in the minimal document contains that word.
    EXPECT_EQ(text.find("null"), std::string::npos);
    Json back = Json::parse(text);
    // The 23 required keys and the 17 that have a default, such as version, the flags and the
    // empty lists.
    EXPECT_EQ(back.size(), 40u);
    EXPECT_EQ(text.substr(0, 10), R"({"admin":{)");
    EXPECT_TRUE(back["askedSets"].is_array() && back["categoryCounts"].is_object() && back["alwaysApps"].is_array());
    EXPECT_TRUE(back["sets"][0]["week"].is_array());
    // The two week fields differ: a set writes an empty list, while admin leaves the key out when
    // it has no week.
    EXPECT_FALSE(back["admin"].contains("week"));
    EXPECT_FALSE(back["sets"][0].contains("budget"));
}

TEST(Snapshot, RoundTripsEveryField) {
    Snapshot s = fullSnapshot();
    std::string text = s.json();
    Json j = Json::parse(text);
    EXPECT_EQ(j.size(), 53u);
    EXPECT_EQ(j["sets"][0]["budget"], 0);  // a zero budget is still written
    EXPECT_EQ(Snapshot::parse(text), s);

    // A level that is written is read as it stands, even when the numbers say otherwise.
    Snapshot custom = s;
    // The numbers 900, 2, 3600 and 300 would work out as patient, so getting custom back shows
    // that the written level wins.
    custom.sets[0].level = "custom";
    EXPECT_EQ(Snapshot::parse(custom.json()).sets[0].level, "custom");
    Snapshot gentle = s;
    gentle.sets[0].level = "gentle";
    EXPECT_EQ(Snapshot::parse(gentle.json()).sets[0].level, "gentle");

    // Writing refuses a date that is not a number.
    Snapshot broken = s;
    // JSON has no notation for infinity, so writing has to throw instead of producing text that
    // cannot be read back.
    broken.openEnd = Date::since1970(std::numeric_limits<double>::infinity());
    EXPECT_THROW(broken.json(), JsonError);
}

TEST(Snapshot, WorksOutAMissingLevelFromTheNumbers) {
    struct Case { int64_t access, perDay, cooldown, pause; const char* level; };
    // With perDay 0 the set is closed whatever the other numbers are. The named levels need an
    // exact match: a pause of 61 instead of 60 turns gentle into custom.
    const Case cases[] = {
        {900, 0, 1, 1, "closed"},       {900, 2, 3600, 300, "patient"}, {900, 2, 3600, 60, "custom"},
        {1800, 6, 900, 60, "gentle"},   {1800, 6, 900, 61, "custom"},
    };
    for (const auto& c : cases) {
        Json doc = minimalDocument();
        auto& set = doc["sets"][0];
        set["access"] = c.access;
        set["perDay"] = c.perDay;
        set["cooldown"] = c.cooldown;
        set["pause"] = c.pause;
        EXPECT_EQ(Snapshot::parse(doc.dump()).sets[0].level, c.level) << c.access << " " << c.perDay;
    }
}

TEST(Snapshot, MoreTimeTakesEffect) {
    Snapshot s;
    // 90 s is 1.5 min and is rounded up to 2, and 86400 s reads as 1 day, not 24 hours.
    const std::pair<int64_t, const char*> delays[] = {
        {21600, "takes effect in 6 hours"}, {86400, "takes effect in 1 day"}, {90, "takes effect in 2 min"},
        {120, "takes effect in 2 min"},
    };
    for (const auto& [delay, text] : delays) {
        s.looseningDelay = delay;
        EXPECT_EQ(s.moreTimeTakesEffect(), text);
    }
    s.looseningDelay = 21600;
    // guardianOnly alone does not change the wording; the approval text needs
    // guardianOnlyAvailable as well, and the steps below try the remaining combinations.
    s.guardianOnly = true;
    EXPECT_EQ(s.moreTimeTakesEffect(), "takes effect in 6 hours");
    s.guardianOnlyAvailable = true;
    EXPECT_EQ(s.moreTimeTakesEffect(), "takes effect when your Zorivode approves it");
    s.guardianOnly = false;
    EXPECT_EQ(s.moreTimeTakesEffect(), "takes effect in 6 hours");
}

TEST(Snapshot, SignedOut) {
    Snapshot s;
    // A default Snapshot is signed out, and each copy below changes one field to show that a
    // single one is enough to end that.
    EXPECT_TRUE(s.signedOut());
    Snapshot a = s;
    a.guardianEmail = "g@example.com";
    Snapshot b = s;
    b.memberEmail = "m@example.com";
    Snapshot c = s;
    c.guardianReady = true;
    EXPECT_FALSE(a.signedOut());
    EXPECT_FALSE(b.signedOut());
    EXPECT_FALSE(c.signedOut());
}

TEST(Snapshot, FocusAppsByCountThenName) {
    std::vector<Snapshot::Stats::NameCount> apps = {{"b", 3}, {"z", 5}, {"a", 3}, {"a", 3}, {"Z", 3}};
    Snapshot::sortFocusApps(apps);
    // Higher counts come first, and equal counts go by name in byte order, where "Z" (90) precedes
    // "a" (97). The repeated entry is kept, not merged.
    std::vector<Snapshot::Stats::NameCount> want = {{"z", 5}, {"Z", 3}, {"a", 3}, {"a", 3}, {"b", 3}};
    EXPECT_EQ(apps, want);
}
