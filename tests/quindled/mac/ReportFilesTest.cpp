// The engine's reports over the Mac's own files: a damaged event log, and a reports folder that
// cannot be written.

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "SimRoot.h"
#include "engine/Engine.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

using ReportFiles = SimRoot;

// Paths as the daemon knows them; at() turns them into places below the test's root.
const std::string kEvents = "/Library/quindle/events.jsonl";
const std::string kLog = "/Library/quindle/quindle.log";

// One set called "News", the name carried by the events below, so that they are counted for it.
Settings withNews() {
    Settings settings = Settings::defaults("ann");
    SiteSet news;
    news.name = "News";
    settings.sets = {news};
    return settings;
}

TEST_F(ReportFiles, GarbledLinesOfTheEventLogAreSkippedByTheReportAndTheStatistics) {
    const Calendar london("Europe/London");
    const Date now = london.date(2026, 3, 9, 12, 0);
    const auto line = [&](Event::Kind kind, std::optional<int64_t> minutes, std::optional<std::string> note) {
        // An hour before `now`, so the good lines fall inside both the 7 days of the report and
        // the 90 of the statistics.
        return Event{now - 3600, kind, "News", minutes, std::move(note)}.line() + "\n";
    };
    // Only the first and the last complete line are good: one opening with a reason, one closing
    // after 20 minutes. Between them stand plain text, an unknown kind, minutes with a fraction, a
    // time that is a string, and blank lines; the end is a line cut off in mid-word. The time
    // 1773050000 is about 09:53 on the same day, so those entries are dropped for their form and
    // not for their age.
    put(kEvents,
        line(Event::Kind::accessOpened, std::nullopt, "lunch") +
            "not json at all\n"
            "{\"time\":1773050000,\"kind\":\"accessOpenedd\",\"set\":\"News\"}\n"
            "{\"time\":1773050000,\"kind\":\"accessClosed\",\"set\":\"News\",\"minutes\":1.5}\n"
            "{\"time\":\"soon\",\"kind\":\"accessOpened\",\"set\":\"News\"}\n"
            "\n\n" +
            line(Event::Kind::accessClosed, 20, std::nullopt) + "{\"time\":1773050000,\"kind\":\"accessOp",
        0600);

    RealSystem system;
    Engine engine(withNews(), State(), system, london);
    const Reply reply = engine.handle({"report"}, Requester::other, now);
    ASSERT_TRUE(reply.ok);
    EXPECT_NE(reply.text.find("  News: opened 1 time, 20 min in 7 days (allowed 2 a day), 0 refused\n"
                              "    reasons: lunch\n"),
              std::string::npos)
        << reply.text;
    // Reads the same log by another route and must reach the same figures: one access, 20 minutes.
    const Snapshot::Stats stats = engine.stats(now, 90);
    EXPECT_EQ(stats.accesses, 1);
    EXPECT_EQ(stats.accessMinutes, 20);
}

TEST_F(ReportFiles, AReportsFolderThatCannotBeWrittenIsLoggedAndTheNextWeekTriesAgain) {
    const Calendar london("Europe/London");
    // A plain file where the folder should be.
    put("/Library/quindle/reports", "in the way", 0644);

    RealSystem system;
    Engine engine(withNews(), State(), system, london);
    const Date monday = london.date(2026, 3, 9, 8, 0);
    engine.now = monday;
    engine.weeklyReportTick(monday);
    // The week counts as done even though the file could not be written, which is what keeps the
    // tick an hour later from trying again.
    EXPECT_EQ(engine.state.lastReport, monday);
    const std::string log = read(at(kLog));
    EXPECT_NE(log.find("  report could not be saved to " + at("/Library/quindle/reports/2026-03-09.txt") + "\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("2026-03-09 08:00  weekly report saved and sent\n"), std::string::npos) << log;

    // Not again the same week; the next Monday, with the folder free, the report is kept.
    std::filesystem::remove(at("/Library/quindle/reports"));
    engine.weeklyReportTick(monday + 3600);
    // The obstacle is gone by now, so a second attempt in this week would have created the folder.
    EXPECT_FALSE(exists(at("/Library/quindle/reports")));
    const Date next = london.date(2026, 3, 16, 8, 0);
    engine.now = next;
    engine.weeklyReportTick(next);
    // Seven days on, the tick creates the missing folder itself, and the report spans from the
    // previous Monday to this one.
    EXPECT_TRUE(read(at("/Library/quindle/reports/2026-03-16.txt")).starts_with("quindle report, Mon 9 Mar to Mon 16 Mar\n"));
}

}  // namespace
}  // namespace quindle::test
