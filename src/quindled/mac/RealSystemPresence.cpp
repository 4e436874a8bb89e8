// Whether somebody is at the real Mac, its display, and notifications to the person at it.

#include <algorithm>

#include "Console.h"
#include "Displays.h"
#include "IORegistry.h"
#include "UserDatabase.h"
#include "base/Text.h"
#include "mac/RealSystem.h"
#include "mac/ToolOutput.h"

namespace quindle {

namespace {

// Answers how long input has been idle and whether a display is awake, and posts notifications to
// the console user. Both questions go to the system interfaces first and fall back to parsing a
// command-line tool when those give no usable answer. Only the fallback answer about the display
// is cached between calls. A notification is posted by running a tool in the console user's
// session.
constexpr std::string_view kIoreg = "/usr/sbin/ioreg";
constexpr std::string_view kPmset = "/usr/bin/pmset";
constexpr std::string_view kLaunchctl = "/bin/launchctl";
constexpr std::string_view kSudo = "/usr/bin/sudo";
constexpr std::string_view kOsascript = "/usr/bin/osascript";
// The idle time is in nanoseconds, and integer division drops the fraction: 1,999,999,999 gives 1
// second.
constexpr int64_t kNanoseconds = 1'000'000'000;
constexpr uint32_t kMaxDisplays = 8;
constexpr double kAwakeCacheSeconds = 4;

}  // namespace

std::optional<int64_t> RealSystem::idleSeconds() {
    if (auto hid = platform::iokit::matchingService("IOHIDSystem")) {
        auto value = hid->property("HIDIdleTime");
        if (value && std::holds_alternative<int64_t>(*value)) return std::get<int64_t>(*value) / kNanoseconds;
    }
    // Reached when the service is missing or its property is absent or not an integer. The exit
    // status is not looked at: output without the idle time ends as nullopt, which means unknown,
    // not zero.
    const RunResult r = run({std::string(kIoreg), "-c", "IOHIDSystem", "-d", "4"});
    for (const auto& line : toolOutput::rawLines(r.out)) {
        if (line.find("HIDIdleTime") == std::string::npos) continue;
        // Only the first line naming the idle time counts, even when a later one would read.
        auto parts = toolOutput::pieces(line, "=");
        // A line ending in "= 5500000000" leaves 5500000000 as its last piece, which gives 5
        // seconds.
        if (parts.empty()) return std::nullopt;
        const std::string number = text::trimSpacesTabs(parts.back());
        if (number.empty()) return std::nullopt;
        auto nanoseconds = toolOutput::signed64(number);
        if (!nanoseconds) return std::nullopt;
        return *nanoseconds / kNanoseconds;
    }
    return std::nullopt;
}

bool RealSystem::displayAwake() {
    namespace displays = platform::displays;
    displays::DisplayID ids[kMaxDisplays] = {};
    uint32_t count = 0;
    if (displays::onlineDisplayList(kMaxDisplays, ids, &count) == displays::success && count > 0) {
        // The count is clamped so that the search below stays inside the array.
        const uint32_t n = std::min(count, kMaxDisplays);
        return std::any_of(ids, ids + n, [](displays::DisplayID id) { return !displays::displayIsAsleep(id); });
    }
    // The pmset answer is reused for under 4 seconds: one taken at 10.0 still serves at 13.9, and
    // at 14.0 the tool runs again.
    const Date now = clock().now();
    if (awakeCache && now - awakeCache->at < kAwakeCacheSeconds) return awakeCache->awake;
    const bool awake = displayAwakeByPmset();
    awakeCache = Awake{now, awake};
    return awake;
}

// One display line with USEABLE settles it as awake; display lines without it mean asleep. A run
// that prints nothing counts as awake too.
bool RealSystem::displayAwakeByPmset() {
    const RunResult r = run({std::string(kPmset), "-g", "powerstate"});
    bool any = false;
    for (const auto& line : toolOutput::rawLines(r.out)) {
        const bool display = line.find("CLCD") != std::string::npos ||
                             line.find("IODisplayWrangler") != std::string::npos ||
                             line.find("AppleBacklightDisplay") != std::string::npos;
        if (!display) continue;
        any = true;
        if (line.find("USEABLE") != std::string::npos) return true;
    }
    // Nothing that speaks of a display: take it to be awake.
    return !any;
}

void RealSystem::sleepDisplay() { run({std::string(kPmset), "displaysleepnow"}); }

void RealSystem::notify(const std::string& text) {
    auto owner = platform::consoleOwner();
    // User ID 0 is root, not a person's session, so nothing is posted.
    if (!owner || *owner == 0) return;
    auto user = platform::userWithID(*owner);
    if (!user || !usableName(user->name)) return;

    std::string shown = text;
    // Only the shown copy changes, so "done" appears as 'done'; the failure log keeps the caller's
    // text.
    std::replace(shown.begin(), shown.end(), '"', '\'');
    // The text travels as the script's argument, never as part of its source, so nothing in it
    // can be read as AppleScript.
    const std::vector<std::string> command = {std::string(kLaunchctl),
                                              "asuser",
                                              std::to_string(*owner),
                                              std::string(kSudo),
                                              "-u",
                                              user->name,
                                              std::string(kOsascript),
                                              "-e",
                                              "on run argv",
                                              "-e",
                                              "display notification (item 1 of argv) with title \"quindle\"",
                                              "-e",
                                              "end run",
                                              shown};
    // launchctl asuser enters the user's session but keeps the caller's user ID, so sudo -u then
    // switches to the account before osascript runs.
    const RunResult r = run(command, std::nullopt, 15);
    if (r.status != 0) log(stamp() + "  notification failed (exit " + std::to_string(r.status) + "): " + text);
}

}  // namespace quindle
