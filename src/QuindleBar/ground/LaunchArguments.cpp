/*
 * Turns the argument list into flags and values, picks at most one developer mode from them, and
 * checks which volume may be detached. Reading judges nothing: the eject value stays as given
 * until ejectVolume has passed it. The work is on strings alone, without a look at the disk.
 */
#include "ground/LaunchArguments.h"

#include <algorithm>
#include <filesystem>

namespace quindle {

namespace {

bool has(const std::vector<std::string>& arguments, const char* flag) {
    return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
}

/// Whether the flag is there, and the argument after its first occurrence.
std::optional<std::string> valueOf(const std::vector<std::string>& arguments, const char* flag) {
    // The next argument is taken whatever it looks like: "--render --open" gives the value
    // "--open", and has() still finds that flag.
    auto it = std::find(arguments.begin(), arguments.end(), flag);
    if (it == arguments.end() || std::next(it) == arguments.end()) return std::nullopt;
    return *std::next(it);
}

}  // namespace

LaunchArguments LaunchArguments::read(const std::vector<std::string>& arguments) {
    LaunchArguments a;
    a.keyboardCheck = has(arguments, "--keyboard-check");
    a.setup = has(arguments, "--setup");
    a.continueSetup = has(arguments, "--continue-setup");
    a.updated = has(arguments, "--updated");
    a.eject = valueOf(arguments, "--eject");
    // Presence and value are kept apart: as the last argument the flag is given without a value,
    // so developer() holds while developerMode passes over it.
    a.renderOnboardingGiven = has(arguments, "--render-onboarding");
    a.renderOnboarding = valueOf(arguments, "--render-onboarding");
    a.rehearseSetup = has(arguments, "--rehearse-setup");
    a.renderWindowsGiven = has(arguments, "--render-windows");
    a.renderWindows = valueOf(arguments, "--render-windows");
    a.open = has(arguments, "--open");
    a.renderGiven = has(arguments, "--render");
    a.render = valueOf(arguments, "--render");
    a.windows = has(arguments, "--windows");
    return a;
}

std::optional<DeveloperMode> developerMode(const LaunchArguments& a) {
    if (a.renderOnboarding) return DeveloperMode::renderOnboarding;
    if (a.rehearseSetup) return DeveloperMode::rehearseSetup;
    if (a.renderWindows) return DeveloperMode::renderWindows;
    if (a.render) return DeveloperMode::render;
    if (a.windows) return DeveloperMode::windows;
    return std::nullopt;
}

std::optional<std::string> ejectVolume(const std::optional<std::string>& value) {
    static const std::string prefix = "/Volumes/";
    if (!value || value->rfind(prefix, 0) != 0) return std::nullopt;
    // A program's argument ends at its first NUL, so hdiutil would see a shorter name than the one
    // checked here.
    if (value->find('\0') != std::string::npos) return std::nullopt;
    // A climb anywhere is refused, even one that would land back below /Volumes.
    for (const auto& piece : std::filesystem::path(*value))
        if (piece == "..") return std::nullopt;
    const std::filesystem::path normal = std::filesystem::path(*value).lexically_normal();
    // "/Volumes/X/" normalises to "/Volumes/X/" with an empty last piece; drop it before counting.
    std::vector<std::string> pieces;
    for (const auto& piece : normal) {
        if (!piece.empty()) pieces.push_back(piece.string());
    }
    // "/Volumes/Quindle/" leaves "/", "Volumes" and "Quindle"; "/Volumes/" leaves two pieces and
    // "/Volumes/A/B" four, so both are refused.
    if (pieces.size() != 3 || pieces[0] != "/" || pieces[1] != "Volumes") return std::nullopt;
    if (pieces[2] == "." || pieces[2] == "..") return std::nullopt;
    // Rebuilt from the checked piece, so "/Volumes/./Quindle/" comes back as "/Volumes/Quindle".
    return prefix + pieces[2];
}

}  // namespace quindle
