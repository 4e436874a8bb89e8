#pragma once
// The arguments QuindleBar understands, read once at launch.
//
//   QuindleBar --continue-setup
//   QuindleBar --updated --eject /Volumes/Quindle
//   QuindleBar --render /tmp/shots                      (developer: draw the screens)
//
// Flags are whole arguments, matched anywhere and case-sensitively; a flag that takes a value
// takes the argument right after its first occurrence, and has none when it is the last argument.
// Anything else is ignored.

#include <optional>
#include <string>
#include <vector>

namespace quindle {

struct LaunchArguments {
    bool keyboardCheck = false;
    bool setup = false;
    bool continueSetup = false;
    bool updated = false;
    /// "--eject" with its value, as given (not yet checked).
    std::optional<std::string> eject;

    // Developer flags; the values are output folders.
    bool renderOnboardingGiven = false;
    std::optional<std::string> renderOnboarding;
    bool rehearseSetup = false;
    bool renderWindowsGiven = false;
    std::optional<std::string> renderWindows;
    bool open = false;  ///< "--open", the option of "--render-windows"
    bool renderGiven = false;
    std::optional<std::string> render;
    bool windows = false;

    /// Reads the arguments after the program's name.
    static LaunchArguments read(const std::vector<std::string>& arguments);

    /// Any of the five developer flags, with a value or not: the disk-image and single-instance
    /// rules are off.
    bool developer() const {
        return renderOnboardingGiven || rehearseSetup || renderWindowsGiven || renderGiven || windows;
    }
};

/// The developer mode that runs, the first that applies in this order; a flag whose value is
/// missing does not apply.
enum class DeveloperMode { renderOnboarding, rehearseSetup, renderWindows, render, windows };
std::optional<DeveloperMode> developerMode(const LaunchArguments& arguments);

/// The volume "--eject" may detach: exactly "/Volumes/<one name>" once "." and ".." are worked
/// out lexically. Anything else (another folder, a path that climbs out or reaches deeper, an
/// empty name) is none, so the argument can never make the program detach something else.
std::optional<std::string> ejectVolume(const std::optional<std::string>& value);

}  // namespace quindle
