/*
 * Seals and opens a password with AES-256-GCM under a key derived from the shared phrase and a
 * salt. The two directions mirror each other: encrypt draws a salt and a nonce, derives the key,
 * seals, and encodes the three parts as base64; decrypt decodes them, derives the same key, and
 * checks the tag before it looks at the text. Both apply the same rule for length and UTF-8, and
 * both report failure by throwing Problem. No state is kept between calls.
 */
#include "services/OwnPassword.h"

#include <array>
#include <memory>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include "base/Base64.h"
#include "base/Text.h"

namespace quindle::OwnPassword {

namespace {

// Problem compares by its sentence, so these texts also tell the causes apart: two causes with the
// same wording would compare equal.
constexpr const char* notWhole = "the encrypted password didn't arrive whole";
constexpr const char* noMatch = "the encrypted password didn't match the phrase this Mac holds";
constexpr const char* notText = "the password was not text of twelve characters or more";
constexpr const char* tooShort = "the password must be twelve characters or more";
constexpr const char* noRandomness = "no randomness";

using Key = std::array<unsigned char, 32>;
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

/// Secret bytes are wiped when they go out of scope.
struct Wiped {
    std::string bytes;
    ~Wiped() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

// Declared before the key is derived, so the bytes are wiped on a throw as well as on a normal
// return.
struct WipedKey {
    Key bytes{};
    ~WipedKey() { OPENSSL_cleanse(bytes.data(), bytes.size()); }
};

/// HKDF-SHA256; false when the library fails.
bool deriveKey(const std::string& phrase, std::string_view salt, Key& key) {
    // The chain below stops at the first failure, and its order matters: the context must exist
    // and be set up for deriving before it takes the digest, salt, phrase and label. Both sides
    // must feed in the same values, as a change to any of them gives another key and old records
    // no longer open.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr),
                                                                    EVP_PKEY_CTX_free);
    // Goes in as the room in the key and comes back as the bytes written, hence the second check
    // at the end.
    size_t length = key.size();
    return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_CTX_set_hkdf_md(ctx.get(), EVP_sha256()) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_salt(ctx.get(), reinterpret_cast<const unsigned char*>(salt.data()),
                                       static_cast<int>(salt.size())) == 1 &&
           EVP_PKEY_CTX_set1_hkdf_key(ctx.get(), reinterpret_cast<const unsigned char*>(phrase.data()),
                                      static_cast<int>(phrase.size())) == 1 &&
           EVP_PKEY_CTX_add1_hkdf_info(ctx.get(), reinterpret_cast<const unsigned char*>(info.data()),
                                       static_cast<int>(info.size())) == 1 &&
           EVP_PKEY_derive(ctx.get(), key.data(), &length) == 1 && length == key.size();
}

const unsigned char* bytesOf(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

}  // namespace

std::string decrypt(const std::string& phrase, const std::string& salt, const std::string& iv,
                    const std::string& ciphertext) {
    auto saltBytes = base64::decode(salt);
    auto nonce = base64::decode(iv);
    auto sealed = base64::decode(ciphertext);
    // The sealed bytes must be longer than the tag, so at least 17, which also keeps the
    // subtractions below from wrapping.
    if (!saltBytes || !nonce || !sealed || nonce->size() != nonceSize || sealed->size() <= tagSize) {
        throw Problem(notWhole);
    }
    WipedKey key;
    if (!deriveKey(phrase, *saltBytes, key.bytes)) throw Problem(noMatch);

    // The tag is the last 16 bytes: 30 sealed bytes are 14 of ciphertext and then the tag.
    std::string_view body(sealed->data(), sealed->size() - tagSize);
    std::string tag = sealed->substr(sealed->size() - tagSize);
    Wiped plain;
    plain.bytes.resize(body.size());
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0, finalWritten = 0;
    // The cipher is chosen first, then the nonce length, and only then are key and nonce given,
    // since the length decides how many nonce bytes are read. The tag must be set before the final
    // call, which is the one that verifies it; until that returns 1 the bytes in the buffer are
    // unproven and must not be used.
    bool opened = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) == 1 &&
                  EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytesOf(*nonce)) == 1 &&
                  EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.bytes.data()), &written,
                                    bytesOf(body), static_cast<int>(body.size())) == 1 &&
                  EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(tagSize), tag.data()) == 1 &&
                  EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.bytes.data()) + written,
                                      &finalWritten) == 1;
    // A wrong phrase, altered bytes and a library failure all end here with one sentence, so a
    // caller can't tell them apart.
    if (!opened) throw Problem(noMatch);
    plain.bytes.resize(static_cast<size_t>(written + finalWritten));
    // Counted in characters, not bytes: six two-byte letters fill twelve bytes but are refused.
    if (!text::isValidUtf8(plain.bytes) || text::characterCount(plain.bytes) < minimumCharacters) {
        throw Problem(notText);
    }
    // The caller gets a copy of its own, as the working buffer is wiped on return.
    return plain.bytes;
}

Blob encrypt(const std::string& phrase, const std::string& password) {
    if (!text::isValidUtf8(password) || text::characterCount(password) < minimumCharacters) throw Problem(tooShort);
    // Drawn afresh on each call, so the same password gives a different record each time. GCM must
    // not see a nonce twice under one key.
    std::string salt(saltSize, '\0');
    std::string nonce(nonceSize, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), static_cast<int>(salt.size())) != 1 ||
        RAND_bytes(reinterpret_cast<unsigned char*>(nonce.data()), static_cast<int>(nonce.size())) != 1) {
        throw Problem(noRandomness);
    }
    WipedKey key;
    if (!deriveKey(phrase, salt, key.bytes)) throw Problem(noRandomness);

    // GCM ciphertext is as long as its input, so the tag starts right at password.size(). It can
    // be fetched only after the final call has completed it.
    std::string sealed(password.size() + tagSize, '\0');
    CipherContext ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    int written = 0, finalWritten = 0;
    bool ok = ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(nonceSize), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.bytes.data(), bytesOf(nonce)) == 1 &&
              EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(sealed.data()), &written,
                                bytesOf(password), static_cast<int>(password.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(sealed.data()) + written,
                                  &finalWritten) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(tagSize),
                                  sealed.data() + password.size()) == 1;
    if (!ok) throw Problem(noRandomness);
    return Blob{base64::encode(sealed), base64::encode(nonce), base64::encode(salt)};
}

}  // namespace quindle::OwnPassword
