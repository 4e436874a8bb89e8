/*
 * Checks the text that describes the rules in force, row by row and as a whole. A test changes the
 * settings held by the fixture, a new engine is made from them, and its text is compared with
 * literal rows. Two tests compare the complete text, which pins the order of the rows and shows
 * which ones are left out when they do not apply. The others look at single rows while the
 * settings change step by step, so within a test each expectation builds on the changes before it.
 */
#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Text.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

struct RulesText : EngineFixture {
    RulesText() { settings = Settings::defaults("alice"); }
    // Makes a new engine on each call, so changes to `settings` since the last call show up.
    // Anything set on the engine itself has to be read from that same engine instead.
    std::string table() { return remake().rulesText(); }
    /// The row that begins with `label`, or "" when there is none.
    std::string row(const std::string& label) {
        // The label must stand at the very start of the line, so an indented row needs its blanks:
        // "  window" finds the admin window's row. The first match is returned.
        for (const std::string& line : quindle::text::split(table(), '\n'))
            if (line.rfind(label, 0) == 0) return line;
        return "";
    }
};

}  // namespace

// The text ends without a line feed. Rows such as allowed, member and desktop users are absent
// here, as the starting rules give them nothing to say.
TEST_F(RulesText, TheStartingRules) {
    EXPECT_EQ(table(),
              "protects        alice\n"
              "set x\n"
              "  sites     x.com www.x.com mobile.x.com api.x.com upload.x.com pro.x.com twitter.com www.twitter.com "
              "mobile.twitter.com api.twitter.com upload.twitter.com tweetdeck.twitter.com t.co pbs.twimg.com "
              "abs.twimg.com video.twimg.com ton.twimg.com abs-0.twimg.com\n"
              "  open      Mon-Fri 09:00-12:00 14:00-17:00\n"
              "  access    15 min    per day 2\n"
              "  cooldown  1 hour    pause 5 min\n"
              "always blocked  grok.com www.grok.com\n"
              "daily total     none\n"
              "admin\n"
              "  open      every day 07:00-21:00\n"
              "  window    30 min    pause 10 min    per day 4\n"
              "  lockout   7 days    reason at least 10 characters\n"
              "breaks          off\n"
              "dns proxy       on (subdomains blocked too)\n"
              "safe search     on (Google, Bing, YouTube, DuckDuckGo)\n"
              "block list      on\n"
              "waiting period  6 hours\n"
              "guardian        none\n"
              "heartbeat       off");
}

TEST_F(RulesText, EveryOptionalRow) {
    // Times are in seconds and hours in minutes of the day: 1800 is shown as 30 min, 900 as 15
    // min, and {600, 1200} as 10:00-20:00. Days 6 and 7 are Saturday and Sunday.
    SiteSet games("Games", {"chess.com"}, 1800, 3, 900, 60, 0, {6, 7}, {{600, 1200}});
    games.apps = {"com.valve.steam", "com.epic.launcher"};
    games.categories = {"gambling", "gaming"};
    // With a budget the access row shows the budget in place of "per day", so the 3 openings given
    // above do not appear. 7200 s for the week read "2 hours a week".
    games.budget = 7200;
    games.budgetWeekly = true;
    SiteSet news("News", {}, 600, 1, 3600, 300, 0);
    news.week = Week::fromDaysHours({1}, {{480, 540}});
    news.budget = 1200;
    settings.sets = {games, news};
    // The row stays even when the list is empty, with only its label, as does the sites row of
    // News.
    settings.alwaysBlocked.clear();
    settings.alwaysApps = {"com.example.game"};
    settings.alwaysCategories = {"adult", "dating"};
    settings.dailyTotal = 5400;
    settings.admin.week = Week::fromDaysHours({1, 2, 3, 4, 5}, {{480, 1080}});
    settings.breaks.enabled = true;
    settings.breaks.grace.clear();
    settings.allowed = {"docs.example.com", "wiki.example.com"};
    // Replaces the number of hours in the waiting period row with the approval text.
    settings.guardianOnly = true;
    settings.desktopUsers = {"bob", "carol"};
    settings.trial = true;
    GuardianLink& link = settings.guardianService;
    link.installID = "inst";
    link.installKey = "key";
    link.memberEmail = "alice@example.com";
    link.memberStatus = "verified";
    link.guardianEmail = "zed@example.com";
    link.status = "invited";
    settings.heartbeatURL = "https://hb.example.com/q";

    Engine& e = remake();
    // Set on the engine after remake(), so the text is read from `e` and not through table(). Only
    // one category has a count, and the other is shown by its bare name.
    e.categoryCounts = {{"gambling", 1200}};
    e.blocklistInfo = "81234 names";
    EXPECT_EQ(e.rulesText(),
              "protects        alice\n"
              "set Games\n"
              "  sites     chess.com\n"
              "  apps      com.valve.steam com.epic.launcher\n"
              "  categories gambling (1200 names) gaming\n"
              "  open      Sat Sun 10:00-20:00\n"
              "  access    30 min    budget 2 hours a week\n"
              "  cooldown  15 min    pause 1 min\n"
              "set News\n"
              "  sites     \n"
              "  open      Mon 08:00-09:00\n"
              "  access    10 min    budget 20 min a day\n"
              "  cooldown  1 hour    pause 5 min\n"
              "always blocked  \n"
              "always closed apps com.example.game\n"
              "always closed categories adult dating\n"
              "daily total     90 min\n"
              "admin\n"
              "  open      Mon-Fri 08:00-18:00\n"
              "  window    30 min    pause 10 min    per day 4\n"
              "  lockout   7 days    reason at least 10 characters\n"
              "breaks          15 min away in every 2 hours; 5 min warning; idle 3 min counts; grace none\n"
              "dns proxy       on (subdomains blocked too)\n"
              "safe search     on (Google, Bing, YouTube, DuckDuckGo)\n"
              "block list      on, 81234 names\n"
              "allowed         docs.example.com wiki.example.com\n"
              "waiting period  only when your Zorivode approves\n"
              "member          alice@example.com\n"
              "guardian        zed@example.com (invited, not yet accepted)\n"
              "heartbeat       on\n"
              "desktop users    bob carol\n"
              "TRIAL MODE: your own account stays an administrator.");
}

TEST_F(RulesText, ShortWaitsInSecondsAndASetsReasonMinimum) {
    // A trial's short timings: rounded up to a minute they would tell another rule.
    SiteSet quick("Quick", {"a.example"}, 45, 2, 30, 10, 20);
    SiteSet whole("Whole", {"b.example"}, 900, 2, 60, 0, 0);
    settings.sets = {quick, whole};
    settings.admin.pause = 10;
    // From a minute up the value is shown in whole minutes, rounded up: 90 s read "2 min".
    settings.admin.minutes = 90;
    const std::string text = table();
    EXPECT_NE(text.find("  access    45 s    per day 2\n"
                        "  cooldown  30 s    pause 10 s    reason at least 20 characters\n"
                        "set Whole"),
              std::string::npos)
        << text;
    // No reason asked, nothing said of one; whole minutes and zero stay as they were.
    EXPECT_NE(text.find("  access    15 min    per day 2\n  cooldown  1 min    pause 0 min\nalways blocked"),
              std::string::npos)
        << text;
    EXPECT_EQ(row("  window"), "  window    2 min    pause 10 s    per day 4");
}

TEST_F(RulesText, FlagsAndTheZorivodeLink) {
    settings.breaks.enabled = true;
    EXPECT_EQ(row("breaks"), "breaks          15 min away in every 2 hours; 5 min warning; idle 3 min counts; grace 3 min, "
                             "2 min, 1 min");
    // Safe Search and the block list count only with the DNS proxy.
    settings.dnsProxy = false;
    // `blocklist` itself is still on at this point, so the "off" in its row comes from the proxy
    // alone.
    EXPECT_EQ(row("dns proxy"), "dns proxy       off");
    EXPECT_EQ(row("safe search"), "safe search     off");
    EXPECT_EQ(row("block list"), "block list      off");
    settings.dnsProxy = true;
    settings.blocklist = false;
    EXPECT_EQ(row("block list"), "block list      off");

    GuardianLink& link = settings.guardianService;
    link.memberEmail = "alice@example.com";
    link.memberStatus = "verified";  // but the Mac is not registered
    // A verified address counts as confirmed only with both an install ID and an install key,
    // which are set further down.
    EXPECT_EQ(row("member"), "member          alice@example.com (not yet confirmed)");
    link.guardianEmail = "zed@example.com";
    link.status = "accepted";
    EXPECT_EQ(row("guardian"), "guardian        none");  // not registered: not accepted either
    link.installID = "inst";
    link.installKey = "key";
    EXPECT_EQ(row("guardian"), "guardian        zed@example.com (accepted)");
    // With no address of its own, the heartbeat goes through the service once the link is
    // registered and accepted. An address set by the user comes first, as the next check shows.
    EXPECT_EQ(row("heartbeat"), "heartbeat       through the Zorivode service");
    settings.heartbeatURL = "https://hb.example.com/q";
    EXPECT_EQ(row("heartbeat"), "heartbeat       on");
    link.status = "declined";
    EXPECT_EQ(row("guardian"), "guardian        zed@example.com declined");
    link.status = "none";
    // The address is still held, but with the status "none" it is not shown.
    EXPECT_EQ(row("guardian"), "guardian        none");
}
