#pragma once
// The plain-text report of a period, for the user and the Zorivode, computed from the event log
// and the current rules (never from the runtime state).
//
//   quindle report, Mon 2 Mar to Mon 9 Mar
//
//   Sites
//     News: opened 3 times, 45 min in 7 days (allowed 2 a day), 1 refused
//       reasons: reading the paper; weather
//     refusals: 1 outside its hours
//
//   Admin
//     1 windows, 30 min in total, 0 lockouts
//   ...
//
// The text always ends with a line feed.

#include <string>
#include <vector>

#include "base/Time.h"
#include "rules/Settings.h"
#include "state/Event.h"

namespace quindle::Report {

/// The report of `events` (already limited to the period's start, in log order). `from` and `to`
/// name the period and give its number of days; events are not filtered by them. Dates are
/// written in `calendar`'s zone.
std::string text(const std::vector<Event>& events, Date from, Date to, const Settings& settings,
                 const Calendar& calendar);

}  // namespace quindle::Report
