#pragma once
// A six-digit PIN a Zorivode can set and later type on the Mac, kept only as salt and digest,
// with the count of wrong tries and the end of its lock: five wrong tries in a row lock it for
// 15 minutes.
//
// The digest is PBKDF2-HMAC-SHA256 of the PIN with the salt, not a plain salted hash: a PIN has
// only a million values, so whoever reads the stored form could otherwise try them all in a
// moment. The stored form is the salt, ":" and 64 lower-case hex digits. The caller supplies the
// salt (without ":"); no PIN or salt is built in.
//
// JSON: {"stored":"<salt>:<digest>","tries":0,"lockedUntil":<date>}; "tries" is required,
// "stored" and "lockedUntil" are written only when present.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "base/Time.h"

namespace quindle {

struct GuardianPin {
    std::optional<std::string> stored;  ///< the salt, ":" and the digest
    int64_t tries = 0;                  ///< wrong tries since the last right one or the last lock
    std::optional<Date> lockedUntil;

    bool operator==(const GuardianPin&) const = default;

    static constexpr size_t digitCount = 6;
    static constexpr int64_t triesBeforeLock = 5;
    static constexpr double lockSeconds = 900;
    /// How long after protection began the first PIN may still be set at once.
    static constexpr double firstPinGrace = 3600;
    /// PBKDF2 rounds: each guess at a stolen stored form costs this many HMAC-SHA256 steps.
    static constexpr int hashIterations = 600000;

    bool isSet() const { return stored.has_value(); }

    /// PBKDF2-HMAC-SHA256 of the PIN's UTF-8 bytes with the salt's, `hashIterations` rounds, as
    /// 64 lower-case hex digits.
    static std::string hash(std::string_view pin, std::string_view salt);
    /// The stored form of the PIN; nothing unless it is exactly six ASCII digits.
    static std::optional<std::string> kept(std::string_view pin, std::string_view salt);

    /// Sets a new PIN. When one is set, `old` must be right (an absent `old` counts as a wrong
    /// try). Returns nothing on success, else the message.
    std::optional<std::string> set(std::string_view pin, const std::optional<std::string>& old, Date now,
                                   std::string_view salt);
    /// Checks a PIN, counting wrong tries and locking after the fifth. Returns nothing when right,
    /// else the message.
    std::optional<std::string> check(std::string_view pin, Date now);

    /// Whether setting the first PIN must wait: more than `firstPinGrace` seconds have passed
    /// since protection began.
    static bool firstPinWaits(const std::optional<Date>& protectedAt, Date now);
};

Json toJson(const GuardianPin& pin, const JsonContext& ctx);
void decode(const Json& j, GuardianPin& out, const JsonContext& ctx);

}  // namespace quindle
