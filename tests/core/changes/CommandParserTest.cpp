/*
 * Table-driven tests that pin what CommandParser::parseChange makes of a list of words: either a
 * SettingsChange or a Message explaining what was wrong. Most tests hand rows to check, which
 * splits the line, parses it, compares both results as text and then compares two changes by
 * value. The small builders fault, durFault and countFault produce expected messages, so a shared
 * wording is kept in one place. The help text is compared with goldenHelp in one test, while the
 * others take it from the parser through help(). The tests share constants and no mutable state,
 * so they can run in any order.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "changes/CommandParser.h"

using namespace quindle;

namespace {

using SC = SettingsChange;
using Words = std::vector<std::string>;

// The usage text, byte for byte.
constexpr const char* goldenHelp = R"GOLD(Rule changes. Tightening applies at once; loosening waits out the delay.

  quindle set add <name> [site...]          new set (its sites become blocked); empty is fine
  quindle set remove <name>
  quindle set <name> sites add <site...>
  quindle set <name> sites remove <site...>
  quindle set <name> apps add <bundle id...>  apps closed with the set (com.valvesoftware.steam)
  quindle set <name> apps remove <bundle id...>
  quindle set <name> categories add <social|news|streaming|shopping|dating|games|gambling|sports|forums>
  quindle set <name> categories remove <category...>
  quindle set <name> access <12m>           length of one access
  quindle set <name> per-day <5>
  quindle set <name> cooldown <15m>         shuts every set after an access
  quindle set <name> pause <5m>             wait between asking and opening
  quindle set <name> week mon=09:00-12:00,14:00-17:00 sat=10:00-11:00   different hours by day; a day not named is closed
  quindle set <name> budget <3h> week|day   minutes to spend, in place of the count per day; budget off
  quindle set <name> earned on|off          the set opens on earned time (quindle earned ...) instead of its count or budget
  quindle set <name> level gentle|patient|closed   the four numbers above as one dial
  quindle set <name> reason <20>            a reason of at least 20 characters to open it (none: optional)
  quindle set <name> hours <09:00-12:00> [14:00-17:00 ...]
  quindle set <name> days <mon-fri | weekend | mon wed fri | all>
  quindle always add <site...>              blocked at all times
  quindle always remove <site...>
  quindle always apps add <bundle id...>    apps closed at all times
  quindle always apps remove <bundle id...>
  quindle always categories add <id...>      site categories closed at all times
  quindle always categories remove <id...>
  quindle total <45m | off>                 cap across all sets per day
  quindle admin-rule window <30m> | pause <10m> | per-day <4> | hours ... | days ...
  quindle admin-rule lockout <7d> | reason-min <10>
  quindle delay <72h>                       how long loosening waits
  quindle heartbeat <https://...> | off
  quindle desktop add <user...>             other accounts allowed to log in
  quindle desktop remove <user...>
  quindle earned period day | week <mon> | month <1>   when the earned pool resets
  quindle earned cap <2h>                   the most that can be earned in a period
  quindle earned rate <5m> <1m>             that much focus earns that much
  quindle earned session <25m> <2h>         a session counts from the first, up to the second
  quindle earned gap <5m> | sessions <8>    between sessions, and how many a day count
  quindle earned days ... | hours ... | week ...   when sessions count
  quindle sharing focus-apps on | off      the Zorivode's letter names the apps a focus session was spent in
  quindle shortcut focus-start <name> | off   a Shortcut the menu bar app runs when a focus session starts
  quindle shortcut focus-end <name> | off     and when it ends
  quindle breaks on | off
  quindle breaks every <120m> need <15m>    away this long in every window
  quindle breaks grace <3m> <2m> <1m> | off  finishing-up time when you come straight back after a lock
  quindle breaks warn <5m> | idle <3m>      notice before a lock; idle that counts as away
  quindle dns on | off                      local DNS proxy: subdomains, safe search, block list
  quindle safesearch on | off               Google, Bing, YouTube, DuckDuckGo locked to safe
  quindle blocklist on | off | url <https://...>   maintained adult site list
  quindle allow add <site...>               let a site through the block list (waits)
  quindle allow remove <site...>
  quindle pending | cancel <id> | sudo quindle approve <id>)GOLD";

// Reads the live text instead of goldenHelp, so a changed help line fails the golden test alone
// and not each row that expects the whole help. It returns a reference, so the string behind
// changeHelp has to outlive the call.
const std::string& help() { return CommandParser::changeHelp(); }

// The category ids in the exact order the parser's messages list them. Both category faults embed
// this string, so adding, renaming or reordering a category means changing it here too. It holds
// web and allapps, which the categories line of goldenHelp does not name, and its order differs
// from that line.
const std::string catalogue = "web, allapps, social, streaming, news, shopping, dating, games, gambling, sports, forums";

/// One line that shows a result whole, so a mismatch prints both sides readably.
std::string show(const CommandParser::Result& r) {
    // get_if gives null when the result holds a change, which makes the std::get below valid. The
    // two prefixes keep a fault from comparing equal to a change, whatever its text says.
    if (auto* m = std::get_if<Message>(&r)) return "fault: " + m->text;
    return "change: " + json::write(toJson(std::get<SettingsChange>(r), {}), json::Style::compact);
}

// Empty pieces are kept, as the help test shows by finding "" for the blank line. Two spaces in a
// row inside a row's words would therefore hand the parser an empty word.
Words split(const std::string& line) { return text::split(line, ' '); }

struct Row {
    std::string words;  ///< split at single spaces; "" is the empty list
    // Rows write either a bare type nested in SettingsChange or a call to fault; both convert to
    // Result implicitly.
    CommandParser::Result expected;
};

// Returns Result and not Message, so that the value fits a Row and can also be passed straight to
// show.
CommandParser::Result fault(std::string text) { return Message(std::move(text)); }

// The argument lands in the middle of the sentence, so it carries its own article: "the cap" gives
// "Give the cap as a duration of up to 10 years, ...". What is passed also tells apart the
// durations of a command that takes two.
std::string durFault(const std::string& what) {
    return "Give " + what + " as a duration of up to 10 years, for example 12m, 2h or 7d.";
}
// The limit is inclusive: the per-day rows accept 1000000 and expect this message for 1000001.
std::string countFault(const std::string& what) { return "Give " + what + " as a whole number, up to a million."; }

// Seven slots from Monday to Sunday, each a list of ranges in minutes since midnight; an empty
// slot is a closed day. Monday's 540 to 720 is 09:00-12:00 and 840 to 1020 is 14:00-17:00, and the
// sixth slot, Saturday, has 600 to 660 for 10:00-11:00. It must stay equal to the "mon=...
// sat=..." words that the three week commands are given.
const Week officeWeek = Week::fromDays({{{540, 720}, {840, 1020}}, {}, {}, {}, {}, {{600, 660}}, {}});

// Uses EXPECT and not ASSERT, so one run reports each failing row instead of stopping at the
// first. The row's words go into the failure message because all rows of a table share the same
// source line.
void check(const std::vector<Row>& rows) {
    for (const auto& row : rows) {
        // The empty row has to reach the parser as a list without words. A list holding one empty
        // word is a different input.
        Words words = row.words.empty() ? Words{} : split(row.words);
        auto got = CommandParser::parseChange(words);
        EXPECT_EQ(show(got), show(row.expected)) << "words: " << row.words;
        // std::get throws when the variant holds the other alternative, so both sides are checked
        // first. Skipping loses nothing: if one is a fault and the other a change, the text
        // comparison above has already failed, and two faults are fully compared by their text.
        if (std::holds_alternative<SettingsChange>(row.expected) && std::holds_alternative<SettingsChange>(got)) {
            // Compares the values as well as the printed JSON, so a difference that the JSON did
            // not show would still fail the row.
            EXPECT_TRUE(std::get<SettingsChange>(got) == std::get<SettingsChange>(row.expected)) << row.words;
        }
    }
}

// The equality check pins the text; the checks after it pin its shape, so a deliberate edit of
// both the text and goldenHelp still has to keep the layout. Adding a command line means raising
// the line count too.
TEST(CommandParser, HelpIsTheUsageTextByteForByte) {
    EXPECT_EQ(help(), goldenHelp);
    auto lines = text::split(help(), '\n');
    // A title, a blank line and 51 command lines. ASSERT ends the test on a mismatch, because the
    // index just below would read past the end of a list that is too short.
    ASSERT_EQ(lines.size(), 53u);
    EXPECT_EQ(lines[1], "");
    // Starts at 2 to pass over the title and the blank line; the rest must carry the two-space
    // indent and the program name.
    for (size_t i = 2; i < lines.size(); ++i) {
        EXPECT_TRUE(text::startsWith(lines[i], "  quindle ")) << lines[i];
    }
    // Faults that append the help, such as the one for an unknown set field, then end without a
    // newline too. Calling back() needs a non-empty string, which the line count has already
    // ensured.
    EXPECT_NE(help().back(), '\n');
}

TEST(CommandParser, FifteenVerbs) {
    const auto& verbs = CommandParser::changeCommands();
    // The size and the fifteen lookups work together: with all fifteen names present and a size of
    // fifteen there is no room for an extra verb. A new verb has to be added to the list and to
    // the count.
    EXPECT_EQ(verbs.size(), 15u);
    for (const char* verb : {"set", "always", "total", "admin-rule", "delay", "heartbeat", "desktop", "breaks", "dns",
                             "safesearch", "blocklist", "allow", "earned", "sharing", "shortcut"})
        EXPECT_TRUE(verbs.count(verb)) << verb;
    // Verbs are matched by exact case.
    EXPECT_FALSE(verbs.count("Set"));
    // The help text mentions pending, but it changes no setting and so is not among the change
    // verbs.
    EXPECT_FALSE(verbs.count("pending"));
}

// A verb that is unknown, or set and admin-rule without enough words to pick a field, gets the
// help alone. Once a field word is there but not known, the message quotes it first and the help
// follows after a newline. Set fields are matched by exact case, so "Access" is as unknown as
// "colour", and it is quoted as typed.
TEST(CommandParser, WholeHelpForMissingOrUnknownWords) {
    check({
        {"", fault(help())},
        {"Set add home", fault(help())},
        {"cancel 3", fault(help())},
        {"set", fault(help())},
        {"set home", fault(help())},
        {"admin-rule", fault(help())},
        {"set home colour red", fault("Unknown set field 'colour'.\n" + help())},
        {"set home Access 12", fault("Unknown set field 'Access'.\n" + help())},
        {"admin-rule coffee 2", fault("Unknown admin rule 'coffee'.\n" + help())},
    });
}

TEST(CommandParser, SetsAndTheirSites) {
    // One bad site refuses the whole command, so "ok.example localhost" adds nothing. A repeated
    // site is passed on as given, in order: a, b, a stays three entries. The action word after
    // "sites" is matched by exact case, unlike the site itself.
    check({
        {"set add home", SC::AddSet{"home", {}}},
        {"set add Home FTP://Example.com/Path/ news.example.org/", SC::AddSet{"Home", {"example.com/path", "news.example.org"}}},
        {"set add", fault("Give the new set a short name, letters and numbers only.")},
        {"set add deep.work", fault("Give the new set a short name, letters and numbers only.")},
        {"set add Remove", fault("Give the new set a short name, letters and numbers only.")},
        {"set add home example.com:8080", fault("'example.com:8080' is not a valid site name.")},
        {"set remove Home", SC::RemoveSet{"Home"}},
        {"set remove", fault("Which set?")},
        {"set home sites add a.example b.example a.example", SC::AddSites{"home", {"a.example", "b.example", "a.example"}}},
        {"set home sites remove https://A.example/", SC::RemoveSites{"home", {"a.example"}}},
        {"set home sites", fault("sites add <site...> or sites remove <site...>")},
        {"set home sites drop a.example", fault("sites add <site...> or sites remove <site...>")},
        {"set home sites Add a.example", fault("sites add <site...> or sites remove <site...>")},
        {"set home sites add", fault("Name at least one site, for example reddit.com.")},
        {"set home sites add ok.example localhost", fault("'localhost' is not a valid site name.")},
    });
}

TEST(CommandParser, AppsOfASetAndAlways) {
    // 2 characters plus 198 make 200, the longest identifier accepted here; the row that appends
    // "c" reaches 201 and is refused. That fault quotes the first text::echoLimit bytes and an
    // ellipsis, so the expectation follows the limit if it changes.
    std::string long200 = "a." + std::string(198, 'b');
    // Identifiers are lower-cased before they are checked, which is why the fault for "Example"
    // quotes 'example'. An accepted one has a dot inside it but not at either end; underscores and
    // hyphens pass and a slash does not. The always form uses the same checks and messages and
    // differs in its usage line.
    check({
        {"set home apps add Com.Example.App org.example.x_y-z", SC::AddApps{"home", {"com.example.app", "org.example.x_y-z"}}},
        {"set home apps remove com.example.app", SC::RemoveApps{"home", {"com.example.app"}}},
        {"set home apps add " + long200, SC::AddApps{"home", {long200}}},
        // A word too long to be one is quoted cut short.
        {"set home apps add " + long200 + "c", fault("'" + long200.substr(0, text::echoLimit) + "\u2026' is not a bundle identifier.")},
        {"set home apps", fault("apps add <bundle id...> or apps remove <bundle id...>")},
        {"set home apps close com.example.app", fault("apps add <bundle id...> or apps remove <bundle id...>")},
        {"set home apps add", fault("Name at least one app by its bundle identifier, for example com.valvesoftware.steam.")},
        {"set home apps add com.example.app Example", fault("'example' is not a bundle identifier.")},
        {"set home apps add .com.example", fault("'.com.example' is not a bundle identifier.")},
        {"set home apps add com.example.", fault("'com.example.' is not a bundle identifier.")},
        {"set home apps add com/example", fault("'com/example' is not a bundle identifier.")},
        {"always apps add Com.Example.App", SC::AddAlwaysApps{{"com.example.app"}}},
        {"always apps remove com.example.app", SC::RemoveAlwaysApps{{"com.example.app"}}},
        {"always apps", fault("always apps add <bundle id...> or always apps remove <bundle id...>")},
        {"always apps add", fault("Name at least one app by its bundle identifier, for example com.valvesoftware.steam.")},
    });
}

// "category" works as a second spelling of the field. Ids are lower-cased before the lookup, so
// "Cats" is reported as cats. With "oops" and nothing after it the list of ids is empty, and that
// is reported before the unknown action word; with "oops social" the ids are fine, so the usage
// line comes back.
TEST(CommandParser, CategoriesOfASetAreCheckedAgainstTheCatalogue) {
    check({
        {"set home category add Social", SC::AddCategories{"home", {"social"}}},
        {"set home categories add news web allapps", SC::AddCategories{"home", {"news", "web", "allapps"}}},
        {"set home categories remove games", SC::RemoveCategories{"home", {"games"}}},
        {"set home categories", fault("categories add <category...> or categories remove <category...>")},
        {"set home categories oops", fault("Name a category: " + catalogue + ".")},
        {"set home categories add", fault("Name a category: " + catalogue + ".")},
        {"set home categories add social Cats", fault("There is no cats category. Categories: " + catalogue + ".")},
        // The ids pass before the word after "categories" is looked at.
        {"set home categories oops social", fault("categories add <category...> or categories remove <category...>")},
        {"set home categories oops cats", fault("There is no cats category. Categories: " + catalogue + ".")},
    });
}

TEST(CommandParser, AlwaysBlocked) {
    const std::string usage = "always add <site...> or always remove <site...>";
    const std::string catUsage = "always categories add <id...> or always categories remove <id...>";
    check({
        {"always add a.example WWW.B.example", SC::AddAlways{{"a.example", "www.b.example"}}},
        {"always remove a.example", SC::RemoveAlways{{"a.example"}}},
        {"always", fault(usage)},
        {"always block a.example", fault(usage)},
        {"always add", fault("Name at least one site, for example reddit.com.")},
        {"always categories add anything Social", SC::AddAlwaysCategories{{"anything", "social"}}},
        {"always categories remove news", SC::RemoveAlwaysCategories{{"news"}}},
        {"always categories", fault(catUsage)},
        {"always categories add", fault(catUsage)},
        {"always categories drop news", fault(catUsage)},
        {"always category add social", fault(usage)},
    });
}

// A duration without a unit counts as minutes and is stored in seconds: 12 becomes 12 * 60 = 720,
// while 12s stays 12. Unit letters may be upper case, as in 1H. Words after the value are ignored,
// so "12 extra words" still gives 720.
TEST(CommandParser, SetNumbers) {
    // Counts run from 0 to 1000000. A leading plus is allowed and -0 reads as 0, but a sign
    // without digits, trailing letters or a missing word are faults. A number with too many digits
    // for 64 bits must be refused too, not wrapped into range. "perday" is accepted next to
    // "per-day".
    check({
        {"set home access 12", SC::SetAccess{"home", 720}},
        {"set home access 12s", SC::SetAccess{"home", 12}},
        {"set home access 12 extra words", SC::SetAccess{"home", 720}},
        {"set home access", fault(durFault("the access length"))},
        {"set home access 3661d", fault(durFault("the access length"))},
        {"set home access -5", fault(durFault("the access length"))},
        {"set home per-day +5", SC::SetPerDay{"home", 5}},
        {"set home perday 1000000", SC::SetPerDay{"home", 1000000}},
        {"set home per-day -0", SC::SetPerDay{"home", 0}},
        {"set home per-day 1000001", fault(countFault("accesses per day"))},
        {"set home per-day -1", fault(countFault("accesses per day"))},
        {"set home per-day 5x", fault(countFault("accesses per day"))},
        {"set home per-day +", fault(countFault("accesses per day"))},
        {"set home per-day 99999999999999999999999", fault(countFault("accesses per day"))},
        {"set home per-day", fault(countFault("accesses per day"))},
        {"set home cooldown 15m", SC::SetCooldown{"home", 900}},
        {"set home cooldown soon", fault(durFault("the cooldown"))},
        {"set home pause 1H", SC::SetPause{"home", 3600}},
        {"set home pause", fault(durFault("the pause"))},
    });
}

// The last field of SetBudget is true for a week and false for a day; without a period word the
// budget is weekly. Off and none clear the amount, set that field to false and ignore what
// follows, so "none week" equals "OFF".
TEST(CommandParser, BudgetReasonEarnedAndLevel) {
    // The bounds are inclusive: 1m (60 seconds) and 7d (604800 seconds) pass, 59s and 8d get this
    // fault. A good amount with an unknown period word gets a different message.
    const std::string budgetFault = "Give the budget as a duration, a minute to a week: budget 3h week";
    // The accepted range is 0 to 500, far below the general limit for counts. The words none, off
    // and optional, in any case, are stored as 0, the same value that +0 gives.
    const std::string reasonFault = "Give the reason's least length as a number of characters, or none.";
    // The reply to a missing or unknown level spells out the numbers behind each one, so changing
    // what gentle or patient stands for also changes this text.
    const std::string levels = "level gentle, patient or closed:\n"
                               "  gentle: 30 min at a time, 6 a day, 15 min cooldown, 1 min pause\n"
                               "  patient: 15 min at a time, twice a day, 1 h cooldown, 5 min pause\n"
                               "  closed: stays closed until your Zorivode changes it";
    check({
        {"set home budget 3h", SC::SetBudget{"home", 10800, true}},
        {"set home budget 3h Daily", SC::SetBudget{"home", 10800, false}},
        {"set home budget 3h day", SC::SetBudget{"home", 10800, false}},
        {"set home budget 3H WEEKLY", SC::SetBudget{"home", 10800, true}},
        {"set home budget 1m", SC::SetBudget{"home", 60, true}},
        {"set home budget 7d", SC::SetBudget{"home", 604800, true}},
        {"set home budget OFF", SC::SetBudget{"home", std::nullopt, false}},
        {"set home budget none week", SC::SetBudget{"home", std::nullopt, false}},
        {"set home budget", fault("budget <3h> week|day, or budget off")},
        {"set home budget 59s", fault(budgetFault)},
        {"set home budget 8d", fault(budgetFault)},
        {"set home budget lots", fault(budgetFault)},
        {"set home budget 3h month", fault("A budget is a week or a day: budget 3h week")},
        {"set home budget 3h weeks", fault("A budget is a week or a day: budget 3h week")},
        {"set home reason 20", SC::SetReasonMin{"home", 20}},
        {"set home reason 500", SC::SetReasonMin{"home", 500}},
        {"set home reason +0", SC::SetReasonMin{"home", 0}},
        {"set home reason Optional", SC::SetReasonMin{"home", 0}},
        {"set home reason NONE", SC::SetReasonMin{"home", 0}},
        {"set home reason off", SC::SetReasonMin{"home", 0}},
        {"set home reason", fault("reason <characters> or reason none")},
        {"set home reason 501", fault(reasonFault)},
        {"set home reason -1", fault(reasonFault)},
        {"set home reason twenty", fault(reasonFault)},
        {"set home earned ON", SC::SetEarnedOn{"home", true}},
        {"set home earned off", SC::SetEarnedOn{"home", false}},
        {"set home earned", fault("earned on | off")},
        {"set home earned yes", fault("earned on | off")},
        {"set home level Patient", SC::SetLevel{"home", SetLevel::patient}},
        {"set home level closed", SC::SetLevel{"home", SetLevel::closed}},
        {"set home level strict", fault(levels)},
        {"set home level", fault(levels)},
    });
}

// Set, admin-rule and earned accept the same forms of hours, days and weeks, but their week faults
// differ in the example and in what happens to a day left out. For earned such a day "does not
// count", where the other two call it closed.
TEST(CommandParser, HoursDaysAndWeeks) {
    const std::string setWeekFault =
        "Give the week as a day per word: mon=09:00-12:00,14:00-17:00 sat=10:00-11:00; a day not named is closed.";
    // The same wording answers an empty list and an unknown word such as "weekday", for all three
    // commands.
    const std::string daysFault = "Give days like mon-fri, weekend, or mon wed fri.";
    // Times become minutes since midnight, and 24:00 is allowed as an end: 09:00-24:00 gives 540
    // to 1440. Ranges keep the order they were typed in, so 840 comes before 540. The end must be
    // later than the start, so a range across midnight such as 22:00-02:00 is refused and would
    // have to be given as two. Days are numbered 1 for Monday to 7 for Sunday.
    check({
        {"set home hours 14:00-17:00 09:00-24:00", SC::SetHours{"home", {{840, 1020}, {540, 1440}}}},
        {"set home hours", fault("Give hours as ranges like 09:00-12:00.")},
        {"set home hours 22:00-02:00", fault("'22:00-02:00' is not a range like 09:00-12:00.")},
        {"set home hours 09:00-09:00", fault("'09:00-09:00' is not a range like 09:00-12:00.")},
        {"set home hours 09:00-12:00-13:00", fault("'09:00-12:00-13:00' is not a range like 09:00-12:00.")},
        {"set home hours 09:00-12:00 9am-5pm", fault("'9am-5pm' is not a range like 09:00-12:00.")},
        {"set home days mon-fri", SC::SetDays{"home", {1, 2, 3, 4, 5}}},
        {"set home days Mon wed FRI", SC::SetDays{"home", {1, 3, 5}}},
        {"set home days every day", SC::SetDays{"home", {1, 2, 3, 4, 5, 6, 7}}},
        {"set home days", fault(daysFault)},
        {"set home days weekday", fault(daysFault)},
        {"set home week mon=09:00-12:00,14:00-17:00 sat=10:00-11:00", SC::SetWeek{"home", officeWeek}},
        {"set home week", fault(setWeekFault)},
        {"set home week mon=9-5", fault(setWeekFault)},
        {"admin-rule hours 07:00-21:00", SC::SetAdminHours{{{420, 1260}}}},
        {"admin-rule hours", fault("Give hours as ranges like 09:00-12:00.")},
        {"admin-rule days weekend", SC::SetAdminDays{{6, 7}}},
        {"admin-rule days", fault(daysFault)},
        {"admin-rule week mon=09:00-12:00,14:00-17:00 sat=10:00-11:00", SC::SetAdminWeek{officeWeek}},
        {"admin-rule week", fault("Give the week as a day per word: mon=07:00-21:00 sat=09:00-12:00; a day not named is closed.")},
        {"earned hours 06:00-23:00", SC::SetEarnedHours{{{360, 1380}}}},
        {"earned days sat-sun", SC::SetEarnedDays{{6, 7}}},
        {"earned days", fault(daysFault)},
        {"earned week mon=09:00-12:00,14:00-17:00 sat=10:00-11:00", SC::SetEarnedWeek{officeWeek}},
        {"earned week tuesday", fault("Give the week as a day per word: mon=09:00-12:00,14:00-17:00; a day not named does not count.")},
    });
}

// Here off and none are matched by exact case, so "total OFF" is read as a duration and fails as
// one, while "delay GUARDIAN" is accepted in any case. Off is stored as nullopt, which keeps it
// distinct from a total of zero seconds.
TEST(CommandParser, TotalAdminRulesAndDelay) {
    // "minutes" is another word for "window", and a bare 30 means minutes, so both rows give 30 *
    // 60 = 1800. The least reason length of an admin rule uses the general count limit of a
    // million, not the 500 that applies to a set. A delay of 0 is a valid value and not a fault.
    check({
        {"total 45m", SC::SetDailyTotal{2700}},
        {"total off", SC::SetDailyTotal{std::nullopt}},
        {"total none", SC::SetDailyTotal{std::nullopt}},
        {"total OFF", fault(durFault("the daily total"))},
        {"total", fault(durFault("the daily total"))},
        {"admin-rule window 30m", SC::SetAdminMinutes{1800}},
        {"admin-rule minutes 30", SC::SetAdminMinutes{1800}},
        {"admin-rule window", fault(durFault("the window length"))},
        {"admin-rule pause 10m", SC::SetAdminPause{600}},
        {"admin-rule pause x", fault(durFault("the pause"))},
        {"admin-rule per-day 4", SC::SetAdminPerDay{4}},
        {"admin-rule perday 0", SC::SetAdminPerDay{0}},
        {"admin-rule per-day many", fault(countFault("windows per day"))},
        {"admin-rule lockout 7d", SC::SetAdminLockout{604800}},
        {"admin-rule lockout forever", fault(durFault("the lockout"))},
        {"admin-rule reason-min 10", SC::SetAdminReasonMin{10}},
        {"admin-rule reason-min 1000000", SC::SetAdminReasonMin{1000000}},
        {"admin-rule reason-min", fault(countFault("the minimum reason length"))},
        {"admin-rule Window 30m", fault("Unknown admin rule 'Window'.\n" + help())},
        {"delay 72h", SC::SetLooseningDelay{259200}},
        {"delay 0", SC::SetLooseningDelay{0}},
        {"delay guardian", SC::SetGuardianOnly{}},
        {"delay GUARDIAN", SC::SetGuardianOnly{}},
        {"delay Zorivode", SC::SetGuardianOnly{}},
        {"delay zorivode", SC::SetGuardianOnly{}},
        {"delay", fault(durFault("the waiting period"))},
        {"delay forever", fault(durFault("the waiting period"))},
    });
}

TEST(CommandParser, HeartbeatDesktopAndAllowed) {
    const std::string desktopUsage = "desktop add <user...> or desktop remove <user...>";
    // Also the reply when a name is too long or holds a character that is not allowed: 64
    // characters pass and 65 do not, and one bad name refuses the whole list.
    const std::string userFault = "Name at least one account, by its short user name.";
    const std::string allowUsage = "allow add <site...> or allow remove <site...>";
    // Account names are checked before the action word, so "desktop grant" reports the missing
    // name and "desktop grant alice" reports the usage. Names keep their case, unlike sites and
    // app identifiers.
    check({
        {"heartbeat https://hc-ping.com/abc", SC::SetHeartbeat{"https://hc-ping.com/abc"}},
        {"heartbeat off", SC::SetHeartbeat{""}},
        {"heartbeat", fault("heartbeat <https://hc-ping.com/...> or heartbeat off")},
        {"heartbeat http://a.example", fault("The heartbeat URL must start with https://")},
        {"heartbeat OFF", fault("The heartbeat URL must start with https://")},
        {"heartbeat HTTPS://a.example", fault("The heartbeat URL must start with https://")},
        {"desktop add alice john.smith_2", SC::AddDesktopUsers{{"alice", "john.smith_2"}}},
        {"desktop remove Alice", SC::RemoveDesktopUsers{{"Alice"}}},
        {"desktop add " + std::string(64, 'u'), SC::AddDesktopUsers{{std::string(64, 'u')}}},
        {"desktop", fault(desktopUsage)},
        {"desktop add", fault(userFault)},
        {"desktop add " + std::string(65, 'u'), fault(userFault)},
        {"desktop add alice bob/eve", fault(userFault)},
        {"desktop grant alice", fault(desktopUsage)},
        {"desktop grant", fault(userFault)},
        {"allow add Example.com/Page", SC::AddAllowed{{"example.com/page"}}},
        {"allow remove a.example", SC::RemoveAllowed{{"a.example"}}},
        {"allow", fault(allowUsage)},
        {"allow let a.example", fault(allowUsage)},
        {"allow add", fault("Name at least one site, for example reddit.com.")},
        {"allow add a_b.example", fault("'a_b.example' is not a valid site name.")},
    });
}

// The word after earned is matched in any case, as "Period" and "RATE" show. The names session and
// sessions are two commands: the first takes two durations, the second a count.
TEST(CommandParser, EarnedTime) {
    const std::string usage =
        "earned period day | week <mon> | month <1> | cap <2h> | rate <5m> <1m> | session <25m> <2h> | gap <5m> | "
        "sessions <8> | days ... | hours ... | week ...";
    const std::string periodUsage = "earned period day | week <mon> | month <1>";
    // Exactly two durations are needed, and their number is checked before either is read: "5m"
    // and "5m 1m 1m" both get this line. With two words, the fault names the one that could not be
    // read, as the focus or what it earns.
    const std::string rateUsage = "earned rate <5m> <1m>: that much focus earns that much";
    const std::string sessionUsage = "earned session <25m> <2h>: the least length, and the most of one that counts";
    using P = EarnedSettings::Period;
    // The second field of SetEarnedPeriod is the day on which the period starts, 1 unless given. A
    // week takes a day's name or number, and it must be a single day, so "mon-fri" and "weekend"
    // are refused. A month takes 1 to 28, days that occur in every month. A day period has no
    // start to choose, so "DAY 5" still stores 1.
    check({
        {"earned", fault(usage)},
        {"earned bank 5m", fault(usage)},
        {"earned period day", SC::SetEarnedPeriod{P::day, 1}},
        {"earned period DAY 5", SC::SetEarnedPeriod{P::day, 1}},
        {"earned Period week", SC::SetEarnedPeriod{P::week, 1}},
        {"earned period week tue", SC::SetEarnedPeriod{P::week, 2}},
        {"earned period Week Sunday", SC::SetEarnedPeriod{P::week, 7}},
        {"earned period week 6", SC::SetEarnedPeriod{P::week, 6}},
        {"earned period week mon-fri", fault("earned period week <mon>")},
        {"earned period week weekend", fault("earned period week <mon>")},
        {"earned period week someday", fault("earned period week <mon>")},
        {"earned period month", SC::SetEarnedPeriod{P::month, 1}},
        {"earned period month +28", SC::SetEarnedPeriod{P::month, 28}},
        {"earned period month 29", fault("earned period month <1-28>")},
        {"earned period month 0", fault("earned period month <1-28>")},
        {"earned period month first", fault("earned period month <1-28>")},
        {"earned period", fault(periodUsage)},
        {"earned period year", fault(periodUsage)},
        {"earned cap 2h", SC::SetEarnedCap{7200}},
        {"earned cap", fault(durFault("the cap"))},
        {"earned RATE 5m 1m", SC::SetEarnedRate{300, 60}},
        {"earned rate 5m", fault(rateUsage)},
        {"earned rate 5m 1m 1m", fault(rateUsage)},
        {"earned rate x 1m", fault(durFault("the focus"))},
        {"earned rate 5m x", fault(durFault("what it earns"))},
        {"earned session 25m 2h", SC::SetEarnedSession{1500, 7200}},
        {"earned session 25m", fault(sessionUsage)},
        {"earned session x 2h", fault(durFault("the least length"))},
        {"earned session 25m x", fault(durFault("the most that counts"))},
        {"earned gap 5m", SC::SetEarnedGap{300}},
        {"earned gap", fault(durFault("the gap"))},
        {"earned sessions 8", SC::SetEarnedPerDay{8}},
        {"earned sessions eight", fault(countFault("sessions a day"))},
    });
}

// Words are matched by exact case here, so "On" is unknown. The every form is positional, needing
// a window, the word need and a break with nothing after it: 120m and 15m are stored as 7200 and
// 900 seconds.
TEST(CommandParser, Breaks) {
    const std::string usage =
        "breaks on | off | every <120m> need <15m> | warn <5m> | idle <3m> | grace <3m> <2m> <1m> | grace off";
    const std::string everyUsage = "breaks every <120m> need <15m>";
    // Covers a wrong number of steps, none or more than three. Off and none count as such only
    // when alone; in "off 1m" the word is read as the first step and fails as a duration.
    const std::string graceUsage = "breaks grace <3m> <2m> <1m> (up to three steps), or breaks grace off";
    // The bounds are inclusive: 30s and 5m pass, 20s and 301s do not. The steps need not get
    // shorter, as "30s 5m" is accepted in that order.
    const std::string stepFault = "Each grace step is between 30s and 5m.";
    check({
        {"breaks on", SC::SetBreaks{true}},
        {"breaks off", SC::SetBreaks{false}},
        {"breaks", fault(usage)},
        {"breaks On", fault(usage)},
        {"breaks every 120m need 15m", SC::SetBreakRule{7200, 900}},
        {"breaks every 120m need 15m now", fault(everyUsage)},
        {"breaks every 120m needs 15m", fault(everyUsage)},
        {"breaks every 120m", fault(everyUsage)},
        {"breaks every x need 15m", fault(durFault("the window"))},
        {"breaks every 120m need x", fault(durFault("the break"))},
        {"breaks warn 5m", SC::SetBreakWarn{300}},
        {"breaks warn", fault(durFault("the warning"))},
        {"breaks idle 3m", SC::SetBreakIdle{180}},
        {"breaks idle", fault(durFault("the idle time"))},
        {"breaks grace off", SC::SetBreakGrace{{}}},
        {"breaks grace none", SC::SetBreakGrace{{}}},
        {"breaks grace 3m 2m 1m", SC::SetBreakGrace{{180, 120, 60}}},
        {"breaks grace 30s 5m", SC::SetBreakGrace{{30, 300}}},
        {"breaks grace off 1m", fault(durFault("each grace step"))},
        {"breaks grace 20s", fault(stepFault)},
        {"breaks grace 301s", fault(stepFault)},
        // Every step is read before any is measured.
        {"breaks grace 20s x", fault(durFault("each grace step"))},
        {"breaks grace", fault(graceUsage)},
        {"breaks grace 1m 1m 1m 1m", fault(graceUsage)},
    });
}

// The plain switches match on and off by exact case and ignore extra words, so "dns off extra"
// works. Sharing does the opposite: it accepts any case but refuses a trailing word.
TEST(CommandParser, SwitchesSharingAndShortcuts) {
    const std::string shortcutUsage = "shortcut focus-start <name> | off, shortcut focus-end <name> | off";
    const std::string nameFault = "Name the Shortcut as it is in the Shortcuts app, or off.";
    // Passes only if the limit counts characters: measured in bytes, this name would already be
    // one over. Appending "y" makes 101 characters, which must be refused.
    std::string longName = std::string(99, 'x') + "\xC3\xA9";  // 100 characters, 101 bytes
    check({
        {"dns on", SC::SetDNSProxy{true}},
        {"dns off extra", SC::SetDNSProxy{false}},
        {"dns", fault("dns on | off")},
        {"dns ON", fault("dns on | off")},
        {"safesearch on", SC::SetSafeSearch{true}},
        {"safesearch maybe", fault("safesearch on | off")},
        {"blocklist on", SC::SetBlocklist{true}},
        {"blocklist off", SC::SetBlocklist{false}},
        {"blocklist", fault("blocklist on | off | url <https://...>")},
        {"blocklist url https://lists.example/adult.txt", SC::SetBlocklistURL{"https://lists.example/adult.txt"}},
        {"blocklist url", fault("blocklist url <https://...>")},
        {"blocklist url http://lists.example/adult.txt", fault("blocklist url <https://...>")},
        // A file list is only ever named in the settings document, which root writes.
        {"blocklist url file:///etc/master.passwd", fault("blocklist url <https://...>")},
        {"sharing focus-apps on", SC::SetShareFocusApps{true}},
        {"sharing Focus-Apps OFF", SC::SetShareFocusApps{false}},
        {"sharing focus-apps on now", fault("sharing focus-apps on | off")},
        {"sharing focus-apps", fault("sharing focus-apps on | off")},
        {"sharing", fault("sharing focus-apps on | off")},
        {"shortcut focus-start Deep Work", SC::SetFocusShortcut{true, "Deep Work"}},
        {"shortcut Focus-End Off", SC::SetFocusShortcut{false, ""}},
        {"shortcut focus-end NONE", SC::SetFocusShortcut{false, ""}},
        {"shortcut focus-start " + longName, SC::SetFocusShortcut{true, longName}},
        {"shortcut focus-start " + longName + "y", fault("A Shortcut's name is up to 100 characters.")},
        {"shortcut focus-start", fault(nameFault)},
        {"shortcut", fault(shortcutUsage)},
        {"shortcut focus-middle x", fault(shortcutUsage)},
    });
}

// Passes word lists straight to parseChange, because a Row is split at spaces and cannot carry a
// word that has a space inside it.
TEST(CommandParser, WordsAreTakenWholeAndNamesTrimmed) {
    // Each element is one word: nothing splits it, and a shortcut's name is joined and trimmed.
    auto r = CommandParser::parseChange({"shortcut", "focus-start", " \tMorning", "", "Routine\t "});
    // Joining with single spaces gives " \tMorning  Routine\t ". Trimming then removes the outer
    // blanks, while the two inner spaces, left by the empty word between the names, stay.
    EXPECT_EQ(show(r), show(SC::SetFocusShortcut{true, "Morning  Routine"}));
    // The blanks join and trim to nothing, so this gets the same fault as a command without a
    // name.
    EXPECT_EQ(show(CommandParser::parseChange({"shortcut", "focus-end", " \t", " "})),
              show(fault("Name the Shortcut as it is in the Shortcuts app, or off.")));
    // A duration may have blanks around it, so " 12 " still means 12 minutes. The set's name is
    // passed on as given: the rule of letters and numbers belongs to "set add" and is not applied
    // when a field is changed.
    EXPECT_EQ(show(CommandParser::parseChange({"set", "my set", "access", " 12 "})), show(SC::SetAccess{"my set", 720}));
    // An empty word is no number; it must not be read as zero accesses.
    EXPECT_EQ(show(CommandParser::parseChange({"set", "home", "per-day", ""})), show(fault(countFault("accesses per day"))));
    // The verb is compared without trimming, so "set " with its trailing space is an unknown verb.
    EXPECT_EQ(show(CommandParser::parseChange({"set ", "home"})), show(fault(help())));
}

}  // namespace
