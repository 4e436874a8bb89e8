#pragma once
// One line of the engine's journal (events.jsonl): what was decided, when, and about what.
//
// Line format: one compact JSON object per line, e.g.
//   {"kind":"accessOpened","note":"reading the paper","set":"news","time":1767225600.5}
// "set", "minutes" and "note" appear only when present; readers take members by name, ignore
// unknown ones and treat null as absent.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Time.h"

namespace quindle {

struct Event {
    enum class Kind {
        accessOpened,
        accessClosed,
        accessRefused,
        appQuit,
        appFrozen,
        adminOpened,
        adminClosed,
        lockout,
        adminDenied,
        looseningQueued,
        looseningApplied,
        looseningCancelled,
        ruleTightened,
        breakWarned,
        breakForced,
        breakEnded,
        freeze,
        focus,
        focusEnded,
        earned,
    };

    Date time;
    Kind kind = Kind::accessOpened;
    std::optional<std::string> set;
    std::optional<int64_t> minutes;
    std::optional<std::string> note;

    bool operator==(const Event&) const = default;

    /// The event as one line of compact JSON, without the line feed; empty when it can't be written.
    std::string line() const;
    /// Reads one line; absent for anything that is not a whole, well-typed event.
    static std::optional<Event> parse(std::string_view line);
};

/// The kind's name ("accessOpened").
std::string_view toString(Event::Kind kind);
/// The kind named exactly so, or absent.
std::optional<Event::Kind> eventKind(std::string_view name);

}  // namespace quindle
