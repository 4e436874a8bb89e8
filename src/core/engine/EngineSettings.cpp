// Making new rules current. Every path that changes the rules once the engine runs ends here.

#include "engine/Engine.h"

namespace quindle {

void Engine::applySettings(const Settings& next, const std::string& note) {
    settings = withEscrowFloors(next);
    settingsChanged = true;
    try {
        // Written every time, unchanged bytes included: the file's modification time tells the
        // daemon that the engine, not someone outside, wrote it last.
        system.writeSettings(settings.json());
    } catch (const JsonError&) {
        // Rules that cannot be encoded stay in force in memory; the file keeps the last ones.
    }
    log(note);
}

}  // namespace quindle
