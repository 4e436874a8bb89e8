#pragma once
// What the wizard's pages share for one run (Wizard.h), and the habits every page keeps.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "rules/GuardianLink.h"
#include "rules/Settings.h"
#include "setup/Pages.h"
#include "setup/SettingsChanges.h"

namespace quindle::Setup::wizard {

/// The step each page counts as in its header ("step 3 of 7"). The pages run in this order, so
/// the count never goes back; pages of one step share its number.
namespace step {
inline constexpr int member = 1;           ///< You
inline constexpr int guardian = 2;         ///< Your Zorivode
inline constexpr int accounts = 3;         ///< the accounts on this Mac, the guest account
inline constexpr int guardianAccount = 4;  ///< the Zorivode account
inline constexpr int disk = 5;             ///< FileVault, its recovery key, the Zorivode's secure token
inline constexpr int lastRoutes = 6;       ///< Chrome, the other administrators
inline constexpr int summary = 7;
static_assert(summary == pageSteps);
}  // namespace step

struct Walk {
    /// The rules document as last read or saved; every save reads the file afresh first.
    Settings settings;
    /// The working copy of the settings' link; pages change it, then store it.
    GuardianLink link;
    /// The person at the Mac: SUDO_USER, else the settings' `me`.
    std::string person;
    std::string fullName;
    std::string computerName;
    /// The Zorivode had accepted once the Zorivode's page was over: secrets then go to the Zorivode's page;
    /// otherwise they are shown once here for a trusted person to write down and type back.
    bool accepted = false;

    /// Puts the link into the settings and saves the change (SettingsChanges.h); the link is
    /// then the one the file holds.
    bool storeLink();
};

/// Prints a prompt without a line end.
void prompt(std::string_view text);
/// Prints the prompt and reads one answer, trimmed of spaces and tabs; empty at the end of input.
std::string answer(std::string_view question);
/// Prints `text` and waits for a line, which is ignored.
void pause(std::string_view text);
/// "\nPress Enter to continue." after an action, "Press Enter to continue." after a said line.
void pauseAfterAction();
void pauseAfterLine();

/// A typed address, trimmed and lower-cased.
std::string typedAddress(std::string_view typed);
/// Exactly one "@", no white space, something before it, and a dot with something on each side
/// after it; at most 254 bytes, as the worker takes one (SetupWorker::looksLikeEmail).
bool isAddress(const std::string& address);
/// The indented line for an address that fails the test.
void notAnAddress();
/// The indented line for a service call that failed.
void unreachable(const std::exception& e);

/// The delay the service is to apply to a change of an accepted Zorivode: at least a week
/// while loosening needs the Zorivode's approval, else the loosening delay.
int64_t zorivodeChangeDelay(const Settings& settings);

/// The Member and Zorivode pages (WizardMember.cpp).
void memberPage(Walk& walk);
void guardianPage(Walk& walk);

/// The account pages (WizardAccounts.cpp).
void accountsPage(Walk& walk);
void guestPage(Walk& walk);
void zorivodeAccountPage(Walk& walk);
void otherAdministratorsPage(Walk& walk);

/// FileVault, the Zorivode's secure token and the Chrome profile (WizardLocks.cpp).
void fileVaultPage(Walk& walk);
void recoveryKeyPage(Walk& walk);
void secureTokenPage(Walk& walk);
void chromePage(Walk& walk);

}  // namespace quindle::Setup::wizard
