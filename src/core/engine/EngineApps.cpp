// Keeping the applications of closed sets from running. Runs every second (and in every tick and
// at the end of an access): a closed application is frozen where it is while the user is at the
// Mac, so no work is lost, and quit otherwise; a frozen one is thawed once its set opens.

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "engine/Engine.h"
#include "rules/SiteCategories.h"

namespace quindle {

namespace {

/// Presence reports younger than this mean someone is at the Mac.
constexpr double presenceFresh = 90;
/// Least seconds between two notifications about one application.
constexpr double notifySpacing = 60;

}  // namespace

void Engine::enforceApps(Date requestTime) {
    // What is closed, worked out once. Identifiers are compared exactly, case included.
    std::unordered_set<std::string> apps(settings.alwaysApps.begin(), settings.alwaysApps.end());
    bool everyApp = false;
    const std::string allApps(SiteCategories::everyApp);
    auto addCategories = [&](const std::vector<std::string>& ids) {
        for (const auto& id : ids)
            if (id == allApps) everyApp = true;
    };
    addCategories(settings.alwaysCategories);
    for (const auto& set : settings.sets) {
        if (!closedNow(set)) continue;
        apps.insert(set.apps.begin(), set.apps.end());
        addCategories(set.categories);
    }
    const auto& essential = SiteCategories::essentialApps();
    auto isClosed = [&](const RunningApp& app) {
        if (apps.count(app.bundleID)) return true;
        return everyApp && app.userFacing && !essential.count(app.bundleID);
    };

    // Thaw what opened.
    if (!state.frozenApps.empty()) {
        const std::vector<RunningApp> running = system.runningApps();
        // An empty list also means the process list could not be read: forgetting the frozen
        // processes then would leave them stopped for good.
        if (!running.empty()) {
            std::unordered_map<int32_t, const RunningApp*> byPID;
            for (const auto& app : running) byPID.emplace(app.pid, &app);
            const auto frozen = state.frozenApps;
            for (const auto& [pid, bundleID] : frozen) {
                auto it = byPID.find(pid);
                if (it == byPID.end() || it->second->bundleID != bundleID) {
                    // Ended, or its id now belongs to another process: nothing to send it.
                    state.frozenApps.erase(pid);
                    continue;
                }
                const RunningApp& app = *it->second;
                if (isClosed(app)) continue;
                system.thawApp(pid);
                state.frozenApps.erase(pid);
                log(app.name + " (" + app.bundleID + ") back: its set opened");
            }
        }
    }

    // Freeze or quit what is closed.
    if (apps.empty() && !everyApp) return;
    const bool present = state.humanIdleAt && now - *state.humanIdleAt < presenceFresh;
    for (const RunningApp& app : system.runningApps()) {
        if (!isClosed(app)) continue;

        std::optional<std::string> setName;
        for (const auto& set : settings.sets) {
            if (std::find(set.apps.begin(), set.apps.end(), app.bundleID) != set.apps.end()) {
                setName = set.name;  // open or not: the first set that names it
                break;
            }
        }
        if (!setName && everyApp) {
            for (const auto& set : settings.sets) {
                bool holdsAll = std::find(set.categories.begin(), set.categories.end(), allApps) != set.categories.end();
                if (holdsAll && (!state.openSet || *state.openSet != set.name)) {
                    setName = set.name;
                    break;
                }
            }
        }
        const std::string reason = setName ? "closed with set " + *setName : "always closed";
        const std::string who = app.name + " (" + app.bundleID + ")";

        if (present) {
            if (state.frozenApps.count(app.pid)) continue;
            system.freezeApp(app.pid);
            state.frozenApps[app.pid] = app.bundleID;
            log(who + " frozen where it is: " + reason);
            system.record(Event{now, Event::Kind::appFrozen, setName, std::nullopt, app.name});
            continue;
        }

        if (state.frozenApps.erase(app.pid)) system.thawApp(app.pid);  // a stopped process can't quit
        system.quitApp(app);
        log(who + " quit: " + reason);
        system.record(Event{now, Event::Kind::appQuit, setName, std::nullopt, app.name});
        auto last = appNotified.find(app.bundleID);
        if (last == appNotified.end() || requestTime - last->second > notifySpacing) {
            appNotified[app.bundleID] = requestTime;
            system.notify(setName ? app.name + " is blocked. Open " + *setName + " in the Quindle menu to use it."
                                  : app.name + " is always blocked.");
        }
    }
}

void Engine::thawAll() {
    for (const auto& [pid, bundle] : state.frozenApps) system.thawApp(pid);
    state.frozenApps.clear();
}

}  // namespace quindle
