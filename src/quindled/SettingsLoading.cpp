#include "SettingsLoading.h"

#include "Daemon.h"
#include "base/Text.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle {

std::string settingsPath() { return RealSystem::path("/Library/quindle/settings.json"); }
std::string lastGoodPath() { return RealSystem::path("/Library/quindle/state/settings.last-good.json"); }

SettingsRead readSettings(const std::string& path) {
    auto bytes = files::read(path);
    if (!bytes) return {std::nullopt, "no settings.json"};
    Settings settings;
    try {
        settings = Settings::parse(*bytes);
    } catch (const std::exception& e) {
        return {std::nullopt, std::string("settings.json could not be read: ") + e.what()};
    }
    auto problems = settings.problems();
    if (!problems.empty()) return {std::nullopt, "settings.json rejected: " + text::join(problems, "; ")};
    return {std::move(settings), {}};
}

namespace {

std::optional<std::string> encoded(const Settings& settings) {
    try {
        return settings.json();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<LoadedSettings> loadSettings(const std::function<void(const std::string&)>& log) {
    auto current = readSettings(settingsPath());
    auto lastGood = readSettings(lastGoodPath()).settings;

    if (!current.settings && !lastGood) {
        log(Daemon::stamp() + "  " + current.message + ", and no earlier settings to fall back on. Run install.sh.");
        return std::nullopt;
    }
    if (current.settings && !lastGood) {
        if (auto bytes = encoded(*current.settings)) RealSystem::atomicWrite(lastGoodPath(), *bytes, 0600);
        return LoadedSettings{std::move(*current.settings), std::nullopt};
    }
    if (!current.settings) {
        log(Daemon::stamp() + "  " + current.message + "; using the last settings that worked");
        return LoadedSettings{std::move(*lastGood), std::nullopt};
    }
    // Both usable: the same rules written differently are no edit.
    if (encoded(*current.settings) == encoded(*lastGood)) return LoadedSettings{std::move(*lastGood), std::nullopt};
    return LoadedSettings{std::move(*lastGood), std::move(current.settings)};
}

}  // namespace quindle
