// The `report` command and the weekly report: written on the Mac under reports/ and sent towards
// the Zorivode on Monday morning, or at the first chance after a missed Monday.

#include <algorithm>

#include "base/Text.h"
#include "engine/Engine.h"
#include "engine/Report.h"

namespace quindle {
namespace {

constexpr int64_t kDefaultDays = 7;
constexpr int64_t kMostDays = 90;
constexpr double kDay = 86400.0;
constexpr int kReportMinute = 8 * 60;         ///< not before 08:00
constexpr double kSameWeek = 6 * kDay;        ///< a Monday never gets two reports
constexpr double kMissedMonday = 8 * kDay;    ///< a missed Monday is made up on any later day
constexpr double kWeek = 7 * kDay;


}  // namespace

Reply Engine::report(const std::vector<std::string>& words, Date requestTime) {
    int64_t days = kDefaultDays;
    if (!words.empty() && !words.front().empty())
        if (auto n = text::signedInteger(words.front())) days = *n;
    if (days < 1 || days > kMostDays) return Reply{false, std::string(reportUsage)};

    const Date from = requestTime - static_cast<double>(days) * kDay;
    const std::string text = Report::text(system.events(from), from, requestTime, settings, calendar);
    return Reply{true, text + "\n" + breaksStatus(requestTime).value_or("")};
}

void Engine::weeklyReportTick(Date requestTime) {
    const Moment m = moment(requestTime);
    if (m.minute < kReportMinute) return;
    const std::optional<Date> last = state.lastReport;
    const bool due = (m.weekday == 1 && (!last || requestTime - *last >= kSameWeek)) || (last && requestTime - *last >= kMissedMonday);
    if (!due) return;

    // Marked first: a report that could not be saved or sent waits for the next one that is due.
    state.lastReport = requestTime;

    // One read of the log serves the report and the statistics: both cover the same week.
    const Date from = requestTime - kWeek;
    const std::vector<Event> events = system.events(from);
    const std::string text = Report::text(events, from, requestTime, settings, calendar);
    system.saveReport(m.day, text);
    try {
        system.post("/stats", json::write(toJson(stats(events, 7)), json::Style::compact));
    } catch (const JsonError&) {
        // Statistics that cannot be written leave out only their own post.
    }
    system.post("/log", text);
    log("weekly report saved and sent");
}

}  // namespace quindle
