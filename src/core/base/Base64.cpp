/*
 * Encodes and decodes base64 with OpenSSL's block functions, adding the strictness they lack.
 * decode checks length, padding and alphabet before converting, then cuts the bytes that only
 * stand for padding. decodeIgnoringWhitespace strips the text and hands it to decode.
 */
#include "base/Base64.h"

#include <openssl/evp.h>

namespace quindle::base64 {

namespace {

bool inAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

std::string encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    // The extra byte is for the terminating NUL that EVP_EncodeBlock writes: 5 bytes need 8
    // characters and 1 more, trimmed off below.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

std::optional<std::string> decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return std::string();
    size_t padding = 0;
    // The text has at least four characters here, so looking two from the end stays in range.
    if (text.back() == '=') padding = text[text.size() - 2] == '=' ? 2 : 1;
    // "=" is not in the alphabet, so one outside the counted padding fails here, as in "A===".
    for (size_t i = 0; i < text.size() - padding; ++i) {
        if (!inAlphabet(text[i])) return std::nullopt;
    }
    // EVP_DecodeBlock has already been given only canonical characters; it tolerates white space
    // itself, which is why the check above comes first.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0 || static_cast<size_t>(n) != out.size()) return std::nullopt;
    // EVP_DecodeBlock turns padding into zero bytes: "QQ==" yields 3 bytes, of which 1 is kept.
    out.resize(out.size() - padding);
    return out;
}

std::optional<std::string> decodeIgnoringWhitespace(std::string_view text) {
    std::string compact;
    compact.reserve(text.size());
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
        compact.push_back(c);
    }
    return decode(compact);
}

}  // namespace quindle::base64
