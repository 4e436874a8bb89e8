#include "setup/SettingsChanges.h"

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

bool saveChanges(Settings& working, const std::function<void(Settings&)>& change) {
    Settings document = readSettings().value_or(working);
    change(document);
    const bool saved = saveSettings(document);
    working = std::move(document);
    return saved;
}

}  // namespace quindle::Setup
