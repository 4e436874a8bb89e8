// Making new rules current. Every path that changes the rules once the engine runs ends here.

#include "engine/Engine.h"

namespace quindle {

void Engine::replaceSettings(Settings next) {
    changeSettings() = std::move(next);
}

Settings& Engine::changeSettings() {
    ++rulesGeneration_;
    sharedRules_.reset();
    return rules_;
}

std::shared_ptr<const Settings> Engine::sharedSettings() const {
    if (!sharedRules_) sharedRules_ = std::make_shared<const Settings>(rules_);
    return sharedRules_;
}

void Engine::applySettings(const Settings& next, const std::string& note) {
    replaceSettings(withEscrowFloors(next));
    settingsChanged = true;
    try {
        // Written every time, unchanged bytes included: the file's modification time tells the
        // daemon that the engine, not someone outside, wrote it last.
        const std::string& bytes = rulesJSON();
        if (system.writeSettings(bytes)) {
            unwrittenSettings.reset();
            keepWrittenSettings(bytes);
        } else
            unwrittenSettings = bytes;  // the rules stay in force; the file catches up later
    } catch (const JsonError&) {
        // Rules that cannot be encoded stay in force in memory; the file keeps the last ones.
    }
    log(note);
}

const std::string& Engine::rulesJSON() const {
    if (!rulesJSONSeen || rulesJSONSeen->rules != rulesGeneration_)
        rulesJSONSeen = RulesJSONSeen{rulesGeneration_, settings.json()};
    return rulesJSONSeen->bytes;
}

bool Engine::writeUnwrittenSettings() {
    if (!unwrittenSettings || !system.writeSettings(*unwrittenSettings)) return false;
    keepWrittenSettings(*unwrittenSettings);
    unwrittenSettings.reset();
    return true;
}

void Engine::keepWrittenSettings(const std::string& bytes) {
    // Only an end that waits lets the rules change while a window's checks run.
    if (!state.baseline) return;
    if (auto kept = system.keepSettings(bytes)) {
        state.baseline->leftOut.erase(kept->first);
        state.baseline->files[kept->first] = std::move(kept->second);
    }
}

}  // namespace quindle
