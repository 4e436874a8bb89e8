#pragma once
// The client of the Zorivode web service: synchronous calls that each build one request from the
// Mac's link, block until the reply or a failure, and return the reply or throw `Failure` /
// `Refusal` (link/GuardianClientErrors.h). Nothing is kept between calls, so calls may run on
// any thread at once. The operations themselves live beside this core (membership and install
// registration in link/GuardianClientMembership.h).
//
// Four transports share one HTTP exchange (link/ServiceTransport.h):
//
//   request      JSON object (or no body) in, JSON object out; content type always, install
//                headers only when the link is registered; a 2xx gives the reply object,
//                another status a Refusal carrying the body
//   post         raw bytes in, nothing read back; content type and install headers always;
//                the call waits at most `wait` seconds
//   mdmProfile   GET of the device-management profile's raw bytes; install headers only
//   uploadRules  raw bytes in, nothing read back; content type and install headers always
//
// Every time limit is a parameter whose default is the service's contract, so tests can
// shorten it. An address that is not https (or plain http to this machine's loopback) is
// refused before anything is sent, as if it did not parse.

#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "link/GuardianClientErrors.h"
#include "rules/GuardianLink.h"

namespace quindle::GuardianClient {

/// Fixed failure texts.
inline constexpr std::string_view badURL = "bad url";
inline constexpr std::string_view noResponse = "no response";
inline constexpr std::string_view notLinked = "not linked";
inline constexpr std::string_view rulesNotTaken = "rules not taken";

/// "the service answered " and the status in decimal (0: no HTTP response).
std::string answered(long status);

/// The JSON core. `path` begins with "/" and is appended to `link.baseURL` as it stands;
/// `body` is sent compact when given (none: no body; an empty object is sent as "{}").
/// Returns the reply object of a 2xx reply ({} when the body is not an object). Throws Failure
/// ("bad url", "no response", or the transport's sentence), Refusal for another status, or
/// JsonError when the body cannot be written (then nothing is sent).
Json request(const GuardianLink& link, std::string_view method, std::string_view path,
             const std::optional<Json>& body, double timeout);

/// As `request`, for a reply that must carry what the call asked for: a 2xx body that is no
/// UTF-8 text came from the service yet can be read as nothing, so it fails as
/// RefusedReply(`unreadable`) rather than reading as {} (a service that answered is not one out
/// of reach).
Json requestReadable(const GuardianLink& link, std::string_view method, std::string_view path,
                     const std::optional<Json>& body, double timeout, std::string_view unreadable);

/// The raw-body core: POSTs `bytes` unchanged and reads nothing back. A call that has no answer
/// after `wait` seconds gives up: Failure("the service answered 0"), as does a request that
/// reaches its own time limit without an answer. Any other status than 2xx: Failure("the
/// service answered <status>").
void post(const GuardianLink& link, std::string_view path, const std::string& bytes, double timeout = 20,
          double wait = 25);

/// The device-management profile (GET "/v1/mdm/profile"): its raw bytes on a 200 exactly.
/// Failure("not linked") when the link is not registered or its address is refused; another
/// status fails with the body's "error" text, else "the service answered <status>".
std::string mdmProfile(const GuardianLink& link, double timeout = 30);

/// Shares the status snapshot's bytes (POST "/v1/rules"); any status but 2xx, or no HTTP
/// response, is Failure("rules not taken").
void uploadRules(const GuardianLink& link, const std::string& snapshot, double timeout = 15);

}  // namespace quindle::GuardianClient
