#pragma once
// A password the Zorivode chose on the service's page arrives encrypted under a phrase that this
// Mac and the service share:
//
//   key        = HKDF-SHA256(ikm: phrase's UTF-8, salt: decoded salt, info: OwnPassword::info), 32 bytes
//   salt       = base64 of 16 random bytes
//   iv         = base64 of a 12-byte nonce
//   ciphertext = base64 of AES-256-GCM(password's UTF-8) followed by its 16-byte tag, no AAD
//
// All three are standard base64 without line breaks. Passwords are at least twelve characters.
// The plain password is never logged here, and callers must not log it either.

#include <stdexcept>
#include <string>
#include <string_view>

namespace quindle::OwnPassword {

/// The HKDF info label, the same at the service.
inline constexpr std::string_view info = "studio.ostrel.quindle own password";

inline constexpr size_t saltSize = 16;
inline constexpr size_t nonceSize = 12;
inline constexpr size_t tagSize = 16;
inline constexpr size_t minimumCharacters = 12;

/// Why a password could not be decrypted or encrypted; `what()` is the sentence.
struct Problem : std::runtime_error {
    using std::runtime_error::runtime_error;
    std::string description() const { return what(); }
    bool operator==(const Problem& other) const { return description() == other.description(); }
};

/// The encrypted record as the service sends it.
struct Blob {
    std::string ciphertext;
    std::string iv;
    std::string salt;
    bool operator==(const Blob&) const = default;
};

/// The password; throws Problem.
std::string decrypt(const std::string& phrase, const std::string& salt, const std::string& iv,
                    const std::string& ciphertext);

/// The service's side, for tests and the service's own tools; throws Problem.
Blob encrypt(const std::string& phrase, const std::string& password);

}  // namespace quindle::OwnPassword
