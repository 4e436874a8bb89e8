// Reminders about browsers whose extension is off. The extensions show the blocked-site page and
// ask for openings; a browser whose extension is silent lets the user around the rules only the
// extension enforces, so the user is reminded and the Zorivode told, at most once a day each.

#include <array>
#include <map>
#include <set>
#include <string_view>

#include "base/Text.h"
#include "engine/Engine.h"

namespace quindle {

namespace {

/// A sign of life this recent suffices, and reminders for one browser come at least this far apart.
constexpr double browserQuiet = 86400;

struct Browser {
    std::string_view key;
    std::string_view bundleID;  ///< lower case
    std::string_view name;
    std::string_view extra;   ///< appended to the note
    std::string_view advice;  ///< the notification's second sentence
};

constexpr std::array<Browser, 2> kBrowsers = {{
    {"safari", "com.apple.safari", "Safari",
     ": tick quindle in Safari's Extensions settings, with Always Allow on Every Website",
     "Turn on quindle in Safari's Extensions settings and allow it on every website."},
    {"chrome", "com.google.chrome", "Chrome", "", "The quindle extension isn't running."},
}};

}  // namespace

void Engine::browsersTick(Date requestTime) {
    const std::map<std::string, Date> before = state.browserWarnedAt.value_or(std::map<std::string, Date>{});
    std::map<std::string, Date> warned = before;
    std::set<std::string> running;
    for (const RunningApp& app : system.runningApps()) running.insert(text::lowercased(app.bundleID));

    for (const Browser& browser : kBrowsers) {
        const std::string key(browser.key);
        if (!running.count(std::string(browser.bundleID))) continue;
        if (auto seen = system.extensionSeen(key); seen && requestTime - *seen < browserQuiet) continue;
        if (auto last = warned.find(key); last != warned.end() && requestTime - last->second < browserQuiet) continue;
        warned[key] = requestTime;
        const std::string name(browser.name);
        const std::string note = name + " is open and the Quindle extension is not talking to it" + std::string(browser.extra);
        log("unguarded: " + note);
        system.notify(name + " isn't protected. " + std::string(browser.advice));
        system.beat("/unguarded " + note);
    }

    if (warned != before) state.browserWarnedAt = std::move(warned);
}

}  // namespace quindle
