/*
 * Keeps a log of one event per line through the daemon's own-file helpers, and words some event
 * kinds for the web service. Nothing is held between calls: each read parses the file afresh.
 */
#include "mac/EventLog.h"

#include "mac/DaemonLog.h"
#include "mac/Files.h"

namespace quindle {

std::string EventLog::append(const std::string& path, const Event& event) {
    // Trimming comes before the append, so the newest line can leave the file over `limit` until
    // the next call.
    DaemonLog::trim(path, limit, keptLines, mode, keptBytes);
    std::string removed;
    files::appendOwn(path, event.line() + "\n", mode, &removed);
    return removed;
}

std::vector<Event> EventLog::since(const std::string& path, Date from) {
    std::vector<Event> found;
    // Reading can change the disk: `readOwn` may mend or set aside a file that is not the daemon's
    // own.
    auto text = files::readOwn(path);
    if (!text) return found;
    std::string_view rest(*text);
    while (!rest.empty()) {
        size_t end = rest.find('\n');
        std::string_view piece = rest.substr(0, end);
        // A last line without a newline takes all that is left; `npos + 1` would wrap to 0 and
        // loop forever.
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (piece.empty()) continue;
        // Every line is checked, with no early stop, so times out of order are still found.
        if (auto event = Event::parse(piece); event && event->time >= from)
            found.push_back(std::move(*event));
    }
    return found;
}

std::optional<ServiceNotice> EventLog::notice(const Event& event) {
    auto withNote = [&](std::string text) {
        // With no set and the note "exam", an opening reads "a set opened: exam".
        if (event.note) text += ": " + *event.note;
        return text;
    };
    auto noteOrRule = [&] { return event.note.value_or("a rule"); };
    switch (event.kind) {
        case Event::Kind::accessOpened:
            return ServiceNotice{"access", withNote(event.set.value_or("a set") + " opened")};
        case Event::Kind::adminOpened:
            return ServiceNotice{"admin", withNote("admin window")};
        case Event::Kind::adminDenied:
            return ServiceNotice{"admin-denied", withNote("admin window denied")};
        case Event::Kind::looseningQueued:
            return ServiceNotice{"loosening-requested", noteOrRule()};
        case Event::Kind::looseningApplied:
            return ServiceNotice{"loosening-applied", noteOrRule()};
        case Event::Kind::looseningCancelled:
            return ServiceNotice{"loosening-cancelled", noteOrRule()};
        case Event::Kind::ruleTightened:
            return ServiceNotice{"tightened", noteOrRule()};
        default:
            return std::nullopt;
    }
}

}  // namespace quindle
