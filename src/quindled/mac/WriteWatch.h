#pragma once
// Says out loud when the writes of one of the daemon's files start failing and when they work
// again. A full disk or a folder standing where the file belongs makes every write fail, once a
// tick, for as long as it lasts; the log gets one line when that starts and one when a write
// works again, never a line per attempt. Failure lines are at least `quietFor` seconds apart,
// so a write that fails and works in turn cannot flood the log either.
//
//   WriteWatch watch("state.json");
//   if (auto line = watch.note(ok, error, now)) log(stamp + "  " + *line);

#include <optional>
#include <string>

#include "base/Time.h"

namespace quindle {

class WriteWatch {
public:
    /// Seconds at least between two failure lines.
    static constexpr double quietFor = 60;

    /// `name`: how the lines name the file, e.g. "settings.json".
    explicit WriteWatch(std::string name) : name_(std::move(name)) {}

    /// Takes the outcome of one write (with the reason of a failure) and answers the line to log,
    /// without its stamp, when there is one: "<name> could not be written: <error>; trying again"
    /// as a failure begins (or, when that was too soon after the last such line, once it has gone
    /// on for `quietFor` seconds), "<name> written again" when a write works after a failure that
    /// was logged.
    std::optional<std::string> note(bool ok, const std::string& error, Date now);

    /// Whether the last write noted failed.
    bool failing() const { return failing_; }

private:
    bool quietOver(Date now) const;

    std::string name_;
    bool failing_ = false;
    bool said_ = false;  ///< the failure going on now has been logged
    std::optional<Date> lastSaid_;
};

}  // namespace quindle
