#include "SettingsLoading.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "Daemon.h"
#include "base/Text.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle {

std::string settingsPath() { return RealSystem::path("/Library/quindle/settings.json"); }
std::string lastGoodPath() { return RealSystem::path("/Library/quindle/state/settings.last-good.json"); }

SettingsRead readSettings(const std::string& path) {
    std::string error;
    // Settings stand among the protected files, whose checks find and put back whatever a window
    // did to them: read here as they stand, never changed first.
    auto bytes = files::readRegular(path, files::noLimit, &error, O_NOFOLLOW);
    if (!bytes) {
        // A link is refused, never followed: root would otherwise read (and later chmod or
        // replace) whatever file it points at. A FIFO or a folder there is no settings either,
        // and is said as such rather than as a missing file.
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0)
            return {std::nullopt, "settings.json could not be read: " + error};
        return {std::nullopt, "no settings.json"};
    }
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
        std::string error;
        if (auto bytes = encoded(*current.settings); bytes && !RealSystem::atomicWrite(lastGoodPath(), *bytes, 0600, &error))
            log(Daemon::stamp() + "  settings.last-good.json could not be written: " + error);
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
