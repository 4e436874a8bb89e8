/*
 * Turns journal events into single lines of JSON and back. Kinds travel by name through one table
 * used in both directions, and times count from 1970 either way. A JsonError ends inside: line
 * then gives an empty string, parse no value.
 */
#include "state/Event.h"

#include <array>

#include "base/Json.h"

namespace quindle {

namespace {

// Indexed by the enum's value, so the order must follow Kind exactly: lockout is 7 in both. A new
// kind needs its name at the matching place and the size raised.
constexpr std::array<std::string_view, 20> kKindNames = {
    "accessOpened",    "accessClosed",     "accessRefused",      "appQuit",       "appFrozen",
    "adminOpened",     "adminClosed",      "lockout",            "adminDenied",   "looseningQueued",
    "looseningApplied", "looseningCancelled", "ruleTightened",    "breakWarned",   "breakForced",
    "breakEnded",      "freeze",           "focus",              "focusEnded",    "earned",
};

}  // namespace

// A value beyond the table makes at() throw std::out_of_range.
std::string_view toString(Event::Kind kind) { return kKindNames.at(static_cast<size_t>(kind)); }

std::optional<Event::Kind> eventKind(std::string_view name) {
    for (size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == name) return static_cast<Event::Kind>(i);
    return std::nullopt;
}

std::string Event::line() const {
    Json j = Json::object();
    j["time"] = json::date(time, DateEpoch::since1970);
    j["kind"] = std::string(toString(kind));
    if (set) j["set"] = *set;
    if (minutes) j["minutes"] = *minutes;
    if (note) j["note"] = *note;
    try {
        return json::write(j, json::Style::compact);
    } catch (const JsonError&) {
        return {};
    }
}

std::optional<Event> Event::parse(std::string_view line) {
    try {
        Json j = json::parse(line);
        JsonReader r(j, {"", DateEpoch::since1970});
        Event e;
        e.time = r.require<Date>("time");
        auto kind = eventKind(r.require<std::string>("kind"));
        // An unknown kind makes the whole line absent, just as malformed JSON does.
        if (!kind) return std::nullopt;
        e.kind = *kind;
        r.getOptional("set", e.set);
        r.getOptional("minutes", e.minutes);
        r.getOptional("note", e.note);
        return e;
    } catch (const JsonError&) {
        return std::nullopt;
    }
}

}  // namespace quindle
