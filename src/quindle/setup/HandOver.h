#pragma once
// How the set-up's two secrets (the Zorivode account's password, kind "password", and the
// FileVault recovery key, kind "recoveryKey") reach the Zorivode without staying with the person
// whose Mac is protected, and how the service itself becomes the Zorivode.
//
//   queueHandOver        the daemon keeps the secret and puts it on the Zorivode's page; no wait
//   handOverViaGuardian  the set-up puts it on the page and waits until the Zorivode typed it
//                        back there ("q" then Enter gives up and takes it off again)
//   handOver             in person: shown once, written on paper, typed back without echo
//
// A label names the secret in sentences ("administrator password"); it is never sent anywhere.
// Service calls block and their failures are reported in words, never thrown.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "link/GuardianClientMembership.h"
#include "rules/GuardianLink.h"
#include "rules/Settings.h"

namespace quindle::Setup {

/// Gives the secret to the daemon ("handover"); whether it took it. `quiet`: say nothing on success.
bool queueHandOver(const std::string& kind, const std::string& value, const std::string& account,
                   std::string_view label, bool quiet);

/// How long the wait for the Zorivode lets the terminal be before asking the service again.
inline constexpr int zorivodePollMilliseconds = 5000;

/// Offers the secret on the Zorivode's page and waits until the Zorivode confirms it (true) or
/// the person types a line holding "q" (false: the secret is withdrawn). Once standard input
/// has ended, the service is asked every 5 s.
bool handOverViaGuardian(const GuardianLink& link, const std::string& kind, const std::string& value,
                         std::string_view label);

/// The in-person hand-over of the Zorivode's password: at most three tries at typing the
/// written copy back. `onConfirmed` runs once the copy matched.
bool handOver(const std::string& password, const std::string& account, const std::function<void()>& onConfirmed);

/// `text` as a property-list string's content: "&" and "<" escaped.
std::string plistEscaped(const std::string& text);

/// The credentials list that fdesetup reads with -inputplist, on one line. "&" and "<" are
/// escaped in both the name and the password.
std::string fdePlist(const std::string& user, const std::string& password);

/// The first FileVault recovery key (six groups of four of A-Z and 0-9, hyphenated) in `text`.
std::optional<std::string> recoveryKey(const std::string& text);

/// Makes the service the Zorivode (with `contact`, which may be empty, as the contact person)
/// and records it in `settings`. The link and the raised times are saved into settings.json read
/// afresh, and `settings` becomes that document (SettingsChanges.h). True when the service is,
/// or will become, the Zorivode; false leaves `settings` as it was.
bool enrolEscrow(Settings& settings, const std::string& contact);

/// Records in `settings` that the service is the Zorivode from now: the link names it, and since
/// nobody can shorten a wait any more, administrator windows and loosenings wait at least a day.
void takeEscrow(Settings& settings, const GuardianClient::Enrolled& enrolled);

}  // namespace quindle::Setup
