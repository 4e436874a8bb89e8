#pragma once
// What the set-up looks at on the Mac besides its accounts (SetupAccounts.h): FileVault, the
// Chrome configuration profile, and the person at the screen, in whose session System Settings
// is opened. The wizard and the set-up worker read the same facts through the same tools, each
// time afresh: nothing is cached.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/MacFacts.h"

namespace quindle::Setup {

/// `fdesetup status` says FileVault is on.
bool fileVaultOn();

/// The identifier of the Chrome configuration profile, and the file it is installed from
/// (written by the payload's installation).
using MacFacts::chromeProfileFile;
using MacFacts::chromeProfileIdentifier;
/// The address that opens System Settings at its profiles pane.
using MacFacts::profilesPane;

/// `profiles list -all` names the Chrome profile.
bool chromeProfileInstalled();

/// The person logged in at the screen: name and user id; none at the login window.
struct ConsoleUser {
    std::string name;
    uint32_t uid = 0;
};
std::optional<ConsoleUser> consoleUser();

/// Runs each command (its tool's path already below the root) as the person at the screen, in
/// their session, one after the other; their outcome is not judged. False when nobody is at the
/// screen: nothing runs.
bool runAtScreen(const std::vector<std::vector<std::string>>& commands);

/// Opens the Chrome profile, then the profiles pane, at the screen (as `runAtScreen`).
bool openChromeProfile();

}  // namespace quindle::Setup
