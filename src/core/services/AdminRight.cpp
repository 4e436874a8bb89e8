/*
 * Obtains the administrator right through the system's dialog and turns it into a text token that
 * another process can check. Obtaining creates an authorization, asks for the right, exports the
 * external form and hands both reference and token to a grant, whose end destroys the right.
 * Verifying goes the other way: it decodes the token strictly, rebuilds the authorization from it
 * and asks for the same right without a dialog.
 */
#include "services/AdminRight.h"

#include <optional>

#include <openssl/evp.h>

namespace quindle {

namespace {

namespace status = platform::authorizationStatus;
namespace flag = platform::authorizationFlags;

std::string base64(const platform::AuthorizationExternalForm& form) {
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte: 32 bytes of form give 4 *
    // 11 = 44 letters in a buffer of 45.
    unsigned char text[4 * ((platform::externalFormSize + 2) / 3) + 1];
    int length = EVP_EncodeBlock(text, form.data(), static_cast<int>(form.size()));
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length));
}

bool isBase64Letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

/// Strict standard base64 of exactly one external form: padding required, no white space.
std::optional<platform::AuthorizationExternalForm> externalForm(std::string_view token) {
    constexpr size_t textLength = 4 * ((platform::externalFormSize + 2) / 3);
    // For 32 bytes the text is 44 letters, which stand for 33 bytes, so exactly one "=" must close
    // it.
    constexpr size_t padding = textLength / 4 * 3 - platform::externalFormSize;
    if (token.size() != textLength) return std::nullopt;
    for (size_t i = 0; i < textLength; ++i) {
        // Each letter is checked first because EVP_DecodeBlock by itself tolerates white space
        // around the text.
        bool padded = i >= textLength - padding;
        if (padded ? token[i] != '=' : !isBase64Letter(token[i])) return std::nullopt;
    }
    unsigned char bytes[textLength / 4 * 3];
    int length = EVP_DecodeBlock(bytes, reinterpret_cast<const unsigned char*>(token.data()),
                                 static_cast<int>(token.size()));
    // The decoder counts padding as zero bytes, so the full 33 are expected here and only the
    // form's 32 are copied.
    if (length != static_cast<int>(sizeof bytes)) return std::nullopt;
    platform::AuthorizationExternalForm form{};
    std::copy(bytes, bytes + form.size(), form.begin());
    return form;
}

}  // namespace

AdminRight::Grant::Grant(std::string token, std::unique_ptr<platform::Authorization> ref)
    : token(std::move(token)), ref_(std::move(ref)) {}

AdminRight::Grant::~Grant() {
    if (ref_) ref_->free(flag::destroyRights);
}

AdminRight::Outcome AdminRight::obtain(const std::string& why) {
    platform::OSStatus created = status::success;
    auto ref = platform::Authorization::create(&created);
    if (!ref || created != status::success) return Failed{"The password dialog couldn't open."};

    platform::OSStatus answer = ref->copyRights({std::string(name)}, {{"prompt", why}},
                                                flag::interactionAllowed | flag::extendRights);
    // From here on, every early return frees the reference with destroyRights, so a failed request
    // leaves no right behind.
    if (answer == status::canceled) {
        ref->free(flag::destroyRights);
        return Cancelled{};
    }
    if (answer != status::success) {
        ref->free(flag::destroyRights);
        return Failed{"The dialog didn't give permission (" + std::to_string(answer) + ")."};
    }
    platform::AuthorizationExternalForm form{};
    if (ref->makeExternalForm(form) != status::success) {
        ref->free(flag::destroyRights);
        return Failed{"The permission couldn't be passed on."};
    }
    std::string token = base64(form);
    return Granted{std::make_shared<Grant>(std::move(token), std::move(ref))};
}

bool AdminRight::verify(std::string_view token) {
    auto form = externalForm(token);
    if (!form) return false;
    platform::OSStatus created = status::success;
    auto ref = platform::Authorization::createFromExternalForm(*form, &created);
    if (!ref || created != status::success) return false;
    // The default flags don't allow interaction, so a right that isn't already held makes this
    // call fail instead of opening a dialog.
    bool held = ref->copyRights({std::string(name)}, {}, flag::defaults) == status::success;
    // The rights belong to the requester's grant; checking them must not end them.
    ref->free(flag::defaults);
    return held;
}

}  // namespace quindle
