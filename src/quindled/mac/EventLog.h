#pragma once
// The daemon's event log, events.jsonl: one `Event::line()` per line, oldest first.
//
// The file is bounded: once it is over `limit` bytes it is cut, before the next line is added,
// to its newest `keptLines` lines and to no more than `keptBytes` bytes of them, so a log of very
// long lines is not rewritten again on every record. Readers skip lines that do not decode.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "state/Event.h"

namespace quindle {

/// What the Zorivode's web service is told of an event: its kind there and a note for people.
struct ServiceNotice {
    std::string kind;
    std::string note;

    bool operator==(const ServiceNotice&) const = default;
};

class EventLog {
public:
    static constexpr uint64_t limit = 2'000'000;
    static constexpr size_t keptLines = 10'000;
    /// Three quarters of the limit: 10,000 lines of ordinary events fit, and a log of long
    /// lines keeps room to grow before the next cut.
    static constexpr size_t keptBytes = 1'500'000;
    static constexpr mode_t mode = 0600;

    /// Adds the event's line (trimming the log first when it is over the limit); a missing log
    /// is created with mode 0600. Anything but a regular file at `path` is removed and the log
    /// begun again (`files::appendOwn`): the result is why, empty when nothing was removed.
    static std::string append(const std::string& path, const Event& event);

    /// The logged events whose time is at or after `from`, in file order; an unreadable or
    /// missing log gives none.
    static std::vector<Event> since(const std::string& path, Date from);

    /// The notice for the seven kinds the Zorivode hears about; absent for the others.
    static std::optional<ServiceNotice> notice(const Event& event);
};

}  // namespace quindle
