/*
 * Computes SHA-256 through OpenSSL and gives it as lowercase hex. The constructor readies the
 * context, add may be called repeatedly with successive pieces, and hex finalises the context, so
 * it comes once and last. sha256Hex runs that sequence for a single piece.
 */
#include "base/Digest.h"

#include <stdexcept>

#include <openssl/evp.h>

namespace quindle::digest {

// Owns the OpenSSL context, so it is freed even when the constructor throws; freeing a null one
// does nothing.
struct Sha256::Context {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Without a context nothing can be compared: better no answer than a wrong one.
    if (!context_->ctx || EVP_DigestInit_ex(context_->ctx, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::add(std::string_view bytes) {
    if (!bytes.empty()) EVP_DigestUpdate(context_->ctx, bytes.data(), bytes.size());
}

std::string Sha256::hex() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context_->ctx, out, &length);
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: the byte 0xa3 becomes "a3".
        text += digits[out[i] >> 4];
        text += digits[out[i] & 0x0f];
    }
    return text;
}

std::string sha256Hex(std::string_view bytes) {
    Sha256 hash;
    hash.add(bytes);
    return hash.hex();
}

// Uppercase digits are refused, which matches the form hex produces.
bool isSha256Hex(std::string_view text) {
    if (text.size() != sha256HexLength) return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace quindle::digest
