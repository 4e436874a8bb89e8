#include "setup/SettingsChanges.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "setup/Setup.h"
#include "setup/SetupFiles.h"

namespace quindle::Setup {

std::optional<Settings> readSettings() {
    std::ifstream in(macPath("/Library/quindle/settings.json"), std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (in.bad()) return std::nullopt;
    try {
        return Settings::parse(bytes.str());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool saveChanges(Settings& working, Changed what) {
    std::optional<Settings> fresh = readSettings();
    if (!fresh) return saveSettings(working);
    if (has(what, Changed::me)) fresh->me = working.me;
    if (has(what, Changed::link)) fresh->guardianService = working.guardianService;
    if (has(what, Changed::escrowTimes)) {
        // Only ever raised: a longer time the daemon put in meanwhile stays.
        fresh->admin.pause = std::max(fresh->admin.pause, working.admin.pause);
        fresh->looseningDelay = std::max(fresh->looseningDelay, working.looseningDelay);
    }
    const bool saved = saveSettings(*fresh);
    working = std::move(*fresh);
    return saved;
}

}  // namespace quindle::Setup
