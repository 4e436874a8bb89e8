// The simulated Mac's input: a grant file, a lock file and a file of event lines.

#include "InputSource.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "InputMonitoring.h"

namespace quindle::platform {

namespace {

// The event types of the system's event taps.
constexpr int64_t leftMouseDown = 1, rightMouseDown = 3, mouseMoved = 5, leftMouseDragged = 6,
                  rightMouseDragged = 7, keyDown = 10, flagsChanged = 12, scrollWheel = 22,
                  otherMouseDown = 25;

/// How much of the events file one look reads; the rest waits for the next look.
constexpr size_t readLimit = 64 * 1024;

// With the error_code overload a path that cannot be examined reads as absent instead of throwing.
bool exists(const std::string& path) {
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

/// A whole decimal number of 0 or more; nothing else.
template <class Int>
std::optional<Int> number(std::string_view text) {
    Int value{};
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
    // Overflow is an error here, not a wrap: as int32_t, "2147483648" gives nothing. The test of
    // `end` turns down "12x", of which from_chars alone would accept the 12.
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

/// "<pid> <type>", separated by spaces or tabs; a carriage return before the line end is allowed.
std::optional<InputSource::Event> eventIn(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
        // Trailing blanks leave `i` equal to `start` at the end of the line, so no empty word is
        // counted.
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    if (words.size() != 2) return std::nullopt;
    auto pid = number<int32_t>(words[0]);
    auto type = number<int64_t>(words[1]);
    if (!pid || !type) return std::nullopt;
    return InputSource::Event{*pid, *type};
}

// Keeps its place in the events file between looks: a line written in two pieces is joined in
// `partial_` and becomes one event once its newline arrives. Everything is handed over from
// `deliver`; installing a monitor or observer calls nothing by itself.
class SimulatedInput final : public InputSource {
public:
    explicit SimulatedInput(std::string rootPrefix) : root_(std::move(rootPrefix)) {
        if (root_.empty()) return;
        std::error_code ec;
        auto size = std::filesystem::file_size(root_ + eventsFile, ec);
        // Starting at the present end passes over old lines. With no file yet the offset is 0, so
        // all of a file made later counts as new.
        offset_ = ec ? 0 : size;
    }

    bool listenGranted() override { return InputMonitoring::granted(root_); }

    std::optional<bool> sessionLocked() override {
        if (root_.empty()) return std::nullopt;
        return exists(root_ + lockFile);
    }

    bool monitor(Events kind, std::function<void(const Event&)> handler) override {
        monitors_.push_back({kind, std::move(handler)});
        return true;
    }

    void observeLock(std::function<void(bool)> changed) override {
        // Only the first observer takes the starting state. Taking it again for a later one would
        // swallow a change that `deliver` has not yet told the earlier ones.
        if (lockObservers_.empty()) locked_ = !root_.empty() && exists(root_ + lockFile);
        lockObservers_.push_back(std::move(changed));
    }

    void deliver() override {
        if (root_.empty()) return;
        if (!lockObservers_.empty()) {
            const bool now = exists(root_ + lockFile);
            if (now != locked_) {
                // Stored before the calls, so an observer that calls `deliver` again is not told
                // the same change twice.
                locked_ = now;
                // A copy, because an observer may add another while being called, and growing the
                // vector would invalidate the loop.
                const auto observers = lockObservers_;
                for (const auto& tell : observers) tell(now);
            }
        }
        // Read even when no monitor is installed: those events are used up here, so a monitor
        // added later does not receive old ones.
        const auto events = readEvents();
        if (events.empty() || monitors_.empty()) return;
        // Asked once for the whole batch, so its key events are all passed on or all held back.
        // Held-back events are not kept for a later grant.
        const bool keyboardAllowed = listenGranted();
        const auto monitors = monitors_;
        for (const auto& event : events) {
            // Events are the outer loop, so each one reaches its monitors, in the order they were
            // installed, before the next event is looked at.
            for (const auto& [kind, handler] : monitors) {
                if (!covers(kind, event.type)) continue;
                if (kind == Events::keyboard && !keyboardAllowed) continue;
                handler(event);
            }
        }
    }

    Delivery delivery() const override {
        if (root_.empty()) return {};
        return {.polled = false,
                .watched = {root_ + "/sim", root_ + lockFile, root_ + eventsFile,
                            root_ + InputMonitoring::simulatedGrantFile}};
    }

    bool grantWatched() const override { return !root_.empty(); }

private:
    std::vector<Event> readEvents() {
        std::vector<Event> events;
        const std::string path = root_ + eventsFile;
        std::error_code ec;
        auto size = std::filesystem::file_size(path, ec);
        if (ec) return events;
        // A file made anew (or cut short) is read from its start.
        if (size < offset_) {
            // The half line and the skip mark belong to the old content; if kept, they would run
            // into the new file's first line.
            offset_ = 0;
            partial_.clear();
            skipping_ = false;
        }
        if (size == offset_) return events;
        FILE* file = std::fopen(path.c_str(), "rb");
        if (!file) return events;
        // With 150000 new bytes, successive looks take 65536, 65536 and 18928. A line cut at such
        // a border is carried over in `partial_`.
        std::string bytes(std::min<std::uintmax_t>(size - offset_, readLimit), '\0');
        size_t got = 0;
        if (std::fseek(file, static_cast<long>(offset_), SEEK_SET) == 0)
            got = std::fread(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
        bytes.resize(got);
        // Moves by what was really read, so after a short read or a failed seek the remaining
        // bytes are tried again at the next look.
        offset_ += got;
        for (char c : bytes) {
            if (c != '\n') {
                if (skipping_) continue;
                partial_.push_back(c);
                // Too long to be an event: the rest of the line is passed over.
                if (partial_.size() > longestLine) {
                    partial_.clear();
                    skipping_ = true;
                }
                continue;
            }
            // For a line of 70 characters, the 65th empties `partial_`, the next five are passed
            // over, and this newline ends the skipping without parsing anything.
            if (!skipping_)
                if (auto event = eventIn(partial_)) events.push_back(*event);
            partial_.clear();
            skipping_ = false;
        }
        return events;
    }

    struct Monitor {
        Events kind;
        std::function<void(const Event&)> handler;
    };

    std::string root_;
    std::vector<Monitor> monitors_;
    std::vector<std::function<void(bool)>> lockObservers_;
    // The lock state last told to observers; it means nothing until the first one is added.
    bool locked_ = false;
    // Bytes of the events file already taken in, including those of an unfinished line held in
    // `partial_`.
    std::uintmax_t offset_ = 0;
    std::string partial_;
    bool skipping_ = false;
};

}  // namespace

bool InputSource::covers(Events kind, int64_t type) {
    switch (kind) {
    // A type in neither list, such as 2, reaches no monitor.
    case Events::mouse:
        return type == leftMouseDown || type == rightMouseDown || type == otherMouseDown || type == mouseMoved ||
               type == leftMouseDragged || type == rightMouseDragged || type == scrollWheel;
    case Events::keyboard: return type == keyDown || type == flagsChanged;
    }
    return false;
}

std::unique_ptr<InputSource> InputSource::simulated(const std::string& rootPrefix) {
    return std::make_unique<SimulatedInput>(rootPrefix);
}

}  // namespace quindle::platform
