#include "link/GuardianPin.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <openssl/evp.h>

namespace quindle {

namespace {

constexpr const char* kChooseSix = "Choose 6 digits.";
constexpr const char* kNoPin = "No PIN is set yet.";
constexpr const char* kWrong = "That's not the PIN.";
constexpr const char* kLockedNow = "That's not the PIN. Too many wrong tries, so it's locked for 15 minutes.";

bool sameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace

std::string GuardianPin::hash(std::string_view pin, std::string_view salt) {
    std::array<unsigned char, 32> digest{};
    if (PKCS5_PBKDF2_HMAC(pin.data(), static_cast<int>(pin.size()), reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), hashIterations, EVP_sha256(), static_cast<int>(digest.size()),
                          digest.data()) != 1)
        throw std::runtime_error("the PIN could not be hashed");
    std::string hex;
    hex.reserve(64);
    char two[3];
    for (unsigned char byte : digest) {
        std::snprintf(two, sizeof two, "%02x", byte);
        hex += two;
    }
    return hex;
}

std::optional<std::string> GuardianPin::kept(std::string_view pin, std::string_view salt) {
    if (pin.size() != digitCount) return std::nullopt;
    for (char c : pin)
        if (c < '0' || c > '9') return std::nullopt;
    return std::string(salt) + ":" + hash(pin, salt);
}

std::optional<std::string> GuardianPin::set(std::string_view pin, const std::optional<std::string>& old, Date now,
                                            std::string_view salt) {
    auto form = kept(pin, salt);
    if (!form) return kChooseSix;
    if (isSet())
        if (auto message = check(old.value_or(""), now)) return message;
    stored = std::move(form);
    tries = 0;
    lockedUntil.reset();
    return std::nullopt;
}

std::optional<std::string> GuardianPin::check(std::string_view pin, Date now) {
    if (!stored) return kNoPin;
    const auto colon = stored->find(':');
    if (colon == std::string::npos) return kNoPin;
    if (lockedUntil && *lockedUntil > now) {
        const auto minutes = static_cast<int64_t>(std::ceil((*lockedUntil - now) / 60));
        return "Too many wrong tries. Try again in " + std::to_string(minutes) + " minutes.";
    }
    const std::string_view salt = std::string_view(*stored).substr(0, colon);
    const std::string_view expected = std::string_view(*stored).substr(colon + 1);
    if (!sameText(hash(pin, salt), expected)) {
        tries += 1;
        if (tries < triesBeforeLock) return kWrong;
        tries = 0;
        lockedUntil = now + lockSeconds;
        return kLockedNow;
    }
    tries = 0;
    lockedUntil.reset();
    return std::nullopt;
}

bool GuardianPin::firstPinWaits(const std::optional<Date>& protectedAt, Date now) {
    return protectedAt && now - *protectedAt > firstPinGrace;
}

Json toJson(const GuardianPin& pin, const JsonContext& ctx) {
    Json out{{"tries", pin.tries}};
    if (pin.stored) out["stored"] = *pin.stored;
    if (pin.lockedUntil) out["lockedUntil"] = json::date(*pin.lockedUntil, ctx.epoch);
    return out;
}

void decode(const Json& j, GuardianPin& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    GuardianPin pin;
    r.getOptional("stored", pin.stored);
    pin.tries = r.require<int64_t>("tries");
    r.getOptional("lockedUntil", pin.lockedUntil);
    out = std::move(pin);
}

}  // namespace quindle
