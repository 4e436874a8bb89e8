#pragma once
// The daemon's `codes` command: one request to the web service per subcommand, whose reply goes
// back to the menu-bar application as JSON text. The daemon relays; the service decides.
//
//   codes                       GET  /v1/codes
//   codes add 6 Screen Time     POST /v1/codes          {"digits":6,"label":"Screen Time"}
//   codes ask <id>              POST /v1/codes/ask      {"id":"<id>"}   (likewise confirm, cancel,
//                                                                        reveal, hide, delete)
//   codes undelete <id>         POST /v1/codes/delete/cancel {"id":"<id>"}
//   codes reads <id> never      POST /v1/codes/reads    {"id":"<id>","reads":0}
//
// The id always travels in the body, never in the path.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "base/Reply.h"
#include "rules/GuardianLink.h"

namespace quindle::CodesCommand {

struct Call {
    std::string method;
    std::string path;
    std::optional<std::map<std::string, Json>> body;  ///< plain values by key

    bool operator==(const Call&) const = default;
};

inline constexpr std::string_view usage =
    "codes list | add <4-8> <name> | confirm|ask|cancel|reveal|hide|delete|undelete <id> | reads <id> <1-10|never>";

inline constexpr std::string_view notSetUp = "Codes need your Mac set up with Quindle first.";
inline constexpr std::string_view notVerified = "Confirm your email in Setup first.";
inline constexpr std::string_view unreachable =
    "Quindle couldn't reach the service. Check your connection and try again.";
/// Followed by " (", why, and ").": the service answered with what Quindle does not keep.
inline constexpr std::string_view replyRefused = "The service answered, but Quindle refused its reply";

/// The request for the words after `codes`; nothing when they are not a valid subcommand.
std::optional<Call> call(const std::vector<std::string>& words);

/// Runs one subcommand: the usage text for bad words (judged before the link), then the link's
/// own refusals, then the service's reply object as compact JSON with sorted keys. Blocks for
/// up to `timeout` seconds.
Reply run(const GuardianLink& link, const std::vector<std::string>& words, double timeout = 12);

}  // namespace quindle::CodesCommand
