#pragma once
// Keeps a log line that any local account can cause at will from flooding the daemon's log.
//
// The first such line is written at once; after it, at most one a minute, and the one written
// carries the number left out since the last. A flood of 20,000 connect-and-hang-up requests
// leaves one line a minute instead of pushing every other line out of the bounded log.
//
//   LogThrottle hangUps(clock, [&](const std::string& text) { log(stamp() + "  socket: " + text); });
//   hangUps.note("the other end hung up before 24 of 24 bytes were written");
//   hangUps.flush();   // from the periodic tick: tells the count once the minute is over
//
//   the other end hung up before 24 of 24 bytes were written
//   the other end hung up before 24 of 24 bytes were written (19999 more like it left out)

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "base/Time.h"

namespace quindle {

class LogThrottle {
public:
    /// At most one line per this many seconds.
    static constexpr double period = 60;

    /// `write` is given each line to log, without a stamp; it is called under the throttle's lock.
    LogThrottle(const Clock& clock, std::function<void(const std::string& text)> write);
    LogThrottle(const LogThrottle&) = delete;
    LogThrottle& operator=(const LogThrottle&) = delete;

    /// One occurrence of the line; written now, or left out and counted. Safe from any thread.
    void note(const std::string& text);
    /// Writes the last left-out line with its count once a minute has passed since the last line
    /// written, so a flood that stopped is still told. Safe from any thread.
    void flush();

    /// Lines left out since the last one written.
    uint64_t leftOut() const;

private:
    bool due(Date now) const;
    void emit(const std::string& text, Date now);

    const Clock& clock_;
    std::function<void(const std::string&)> write_;
    mutable std::mutex lock_;
    std::optional<Date> lastWritten_;
    uint64_t leftOut_ = 0;
    std::string lastLeftOut_;
};

}  // namespace quindle
