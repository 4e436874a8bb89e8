#pragma once
// Safari's settings of web extensions: Safari opens its Extensions settings at one extension, where
// the person turns it on, allows it in Private Browsing and gives it every website.
//
//   SafariExtensions::showSettings("studio.ostrel.quindle.bar.safari");
//
// The stand-in on this machine opens nothing. It records every identifier it is asked to show and,
// in a simulated run (QUINDLE_SIM_ROOT set), appends each as one line to <root>/sim/opened, beside
// the workspace's addresses and files. It calls the completion at once: without an error for an
// identifier it recorded, with one for an empty identifier or one holding a line break.

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quindle::platform::SafariExtensions {

/// Told whether Safari could show the settings: none, or the system's description of what failed.
/// It may be called on any thread.
using Completion = std::function<void(const std::optional<std::string>& error)>;

/// Asks Safari to show its settings of the extension `identifier` (its bundle identifier).
void showSettings(const std::string& identifier, Completion completion = {});

/// The identifiers this process has asked Safari to show, oldest first (the stand-in's record).
std::vector<std::string> shownIdentifiers();

}  // namespace quindle::platform::SafariExtensions
