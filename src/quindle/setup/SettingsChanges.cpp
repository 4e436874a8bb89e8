/*
 * Reads settings.json and saves a single change on top of what the file holds at that moment,
 * falling back to the caller's document when it cannot be read.
 */
#include "setup/SettingsChanges.h"

#include "base/RegularFile.h"
#include "setup/Setup.h"
#include "setup/SetupFiles.h"

namespace quindle::Setup {

std::optional<Settings> readSettings() {
    const auto bytes = files::readRegular(macPath("/Library/quindle/settings.json"), files::noLimit);
    if (!bytes) return std::nullopt;
    try {
        return Settings::parse(*bytes);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool saveChanges(Settings& working, const std::function<void(Settings&)>& change) {
    Settings document = readSettings().value_or(working);
    change(document);
    const bool saved = saveSettings(document);
    // The caller's document takes the change even when the save failed, so only the result tells
    // whether the file has it.
    working = std::move(document);
    return saved;
}

}  // namespace quindle::Setup
