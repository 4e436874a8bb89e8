/*
 * Checks password sealing from both ends: what `encrypt` makes must open with `decrypt`, and so
 * must a record that `seal` builds from plain OpenSSL calls with HKDF and AES-256-GCM. Failures
 * are compared by sentence through `failure`, and the constants below keep three outcomes apart: a
 * malformed record, a wrong key or altered bytes, and opened content that is no acceptable
 * password. Blob's three fields travel as base64, so the strict decoder tested first also decides
 * which records count as whole.
 */
#include <gtest/gtest.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>

#include "base/Base64.h"
#include "services/OwnPassword.h"

namespace quindle {
namespace {

using OwnPassword::Blob;
using OwnPassword::Problem;

const std::string phrase = "the phrase this Mac and the service share";
const std::string notWhole = "the encrypted password didn't arrive whole";
const std::string noMatch = "the encrypted password didn't match the phrase this Mac holds";
const std::string notText = "the password was not text of twelve characters or more";

/// The sentence `decrypt` fails with, or "" when it succeeds.
std::string failure(const std::string& usedPhrase, const Blob& b) {
    // Only Problem is caught here; any other exception goes on to gtest and fails the calling
    // test.
    try {
        OwnPassword::decrypt(usedPhrase, b.salt, b.iv, b.ciphertext);
        return "";
    } catch (const Problem& p) {
        return p.description();
    }
}

/// The service's side written independently over OpenSSL's KDF interface, so that any bytes
/// (not only passwords that `encrypt` accepts) can be sealed.
Blob seal(const std::string& usedPhrase, const std::string& bytes) {
    // Sixteen bytes of salt and twelve of nonce, the sizes `decrypt` must accept. Being fixed,
    // they make each call with the same phrase derive the same key, which is fine for a test
    // record but not for real ones.
    const std::string salt = "0123456789abcdef";
    const std::string nonce = "nonce-twelve";
    unsigned char key[32];
    EVP_KDF* kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX* kctx = EVP_KDF_CTX_new(kdf);
    std::string info(OwnPassword::info);
    // The parameters hold pointers, not copies, so `usedPhrase`, `salt` and `info` must outlive
    // the derive call. The zero length after the digest name makes OpenSSL measure the string
    // itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, const_cast<char*>("SHA256"), 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char*>(usedPhrase.data()), usedPhrase.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char*>(salt.data()), salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, info.data(), info.size()),
        OSSL_PARAM_construct_end()};
    EXPECT_EQ(EVP_KDF_derive(kctx, key, sizeof key, params), 1);
    EVP_KDF_CTX_free(kctx);
    EVP_KDF_free(kdf);

    // GCM keeps the body as long as the plaintext, and the extra 16 bytes leave room for the tag
    // behind it.
    std::string sealed(bytes.size() + 16, '\0');
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(c, EVP_aes_256_gcm(), nullptr, key, reinterpret_cast<const unsigned char*>(nonce.data()));
    EVP_EncryptUpdate(c, reinterpret_cast<unsigned char*>(sealed.data()), &n,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    EVP_EncryptFinal_ex(c, reinterpret_cast<unsigned char*>(sealed.data()) + n, &m);
    // The tag exists only after the final call. It goes directly behind the body, the layout
    // `decrypt` expects.
    EVP_CIPHER_CTX_ctrl(c, EVP_CTRL_GCM_GET_TAG, 16, sealed.data() + bytes.size());
    EVP_CIPHER_CTX_free(c);
    // Blob's order is ciphertext, nonce, salt, whereas `decrypt` takes salt, nonce, ciphertext.
    return {base64::encode(sealed), base64::encode(nonce), base64::encode(salt)};
}

TEST(Base64, StrictDecoding) {
    EXPECT_EQ(base64::encode("hello"), "aGVsbG8=");
    EXPECT_EQ(base64::decode("aGVsbG8="), "hello");
    EXPECT_EQ(base64::decode("aGVsbA=="), "hell");
    EXPECT_EQ(base64::decode(""), "");
    // Among these are missing padding, whitespace, padding inside the text, surplus padding, the
    // URL alphabet's '-', and a second group after the padding.
    for (const char* bad : {"aGVsbG8", "aGVs bG8=", "aGVsbG8=\n", "aGV=bG8=", "aGVsbG==8", "a===", "aGVs-G8=",
                            "====", "aGVsbG8=aGVs"}) {
        EXPECT_EQ(base64::decode(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(base64::decodeIgnoringWhitespace(" aGVs\n bG8=\t"), "hello");
}

TEST(OwnPassword, RoundTripsAndOnlyUnderTheSamePhrase) {
    const std::string password = "Zörivode pässword ✓ 1234";
    Blob blob = OwnPassword::encrypt(phrase, password);
    EXPECT_EQ(base64::decode(blob.salt)->size(), OwnPassword::saltSize);
    EXPECT_EQ(base64::decode(blob.iv)->size(), OwnPassword::nonceSize);
    // Sizes are in bytes: the accented letters and the tick take more than one each, and the tag
    // adds its own.
    EXPECT_EQ(base64::decode(blob.ciphertext)->size(), password.size() + OwnPassword::tagSize);
    EXPECT_EQ(OwnPassword::decrypt(phrase, blob.salt, blob.iv, blob.ciphertext), password);
    EXPECT_EQ(failure("another phrase", blob), noMatch);
    EXPECT_EQ(failure("", blob), noMatch);
    // Fresh salt and nonce every time.
    EXPECT_NE(OwnPassword::encrypt(phrase, password), blob);
}

TEST(OwnPassword, OpensARecordSealedByTheServicesSide) {
    EXPECT_EQ(failure(phrase, seal(phrase, "correct horse battery")), "");
    Blob b = seal(phrase, "correct horse battery");
    EXPECT_EQ(OwnPassword::decrypt(phrase, b.salt, b.iv, b.ciphertext), "correct horse battery");
    EXPECT_EQ(failure("wrong", seal(phrase, "correct horse battery")), noMatch);
    // What opens but is no password of twelve characters (the last: fourteen code points, seven
    // characters).
    EXPECT_EQ(failure(phrase, seal(phrase, "eleven char")), notText);
    // Long enough, but \xff and \xfe can't occur in UTF-8, so the bytes are refused as text.
    EXPECT_EQ(failure(phrase, seal(phrase, "twelve \xff\xfe bytes")), notText);
    EXPECT_EQ(failure(phrase, seal(phrase, "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301")), notText);
}

TEST(OwnPassword, AnyChangedByteFailsToMatch) {
    Blob blob = OwnPassword::encrypt(phrase, "twelve chars");
    std::string sealed = *base64::decode(blob.ciphertext);
    // Twelve bytes of password and sixteen of tag make 28 rounds, 0 to 11 in the body and 12 to 27
    // in the tag.
    for (size_t i = 0; i < sealed.size(); ++i) {  // body and tag alike
        std::string altered = sealed;
        altered[i] = static_cast<char>(altered[i] ^ 0x01);
        EXPECT_EQ(failure(phrase, {base64::encode(altered), blob.iv, blob.salt}), noMatch) << i;
    }
    std::string nonce = *base64::decode(blob.iv);
    // The nonce keeps its length, so the record still counts as whole and the failure comes from
    // the tag check.
    nonce[0] = static_cast<char>(nonce[0] ^ 0x80);
    EXPECT_EQ(failure(phrase, {blob.ciphertext, base64::encode(nonce), blob.salt}), noMatch);
    std::string salt = *base64::decode(blob.salt);
    // A changed salt derives another key, so this looks the same as a wrong phrase.
    salt[15] = static_cast<char>(salt[15] ^ 0x80);
    EXPECT_EQ(failure(phrase, {blob.ciphertext, blob.iv, base64::encode(salt)}), noMatch);
}

TEST(OwnPassword, ARecordThatDidNotArriveWhole) {
    Blob blob = OwnPassword::encrypt(phrase, "twelve chars");
    std::string sealed = *base64::decode(blob.ciphertext);
    // Each case breaks one field and leaves the other two good. The 28 sealed bytes encode to 40
    // base64 characters, so dropping the first leaves 39, not a multiple of four. A bare tag would
    // mean an empty password, and it is reported as not whole rather than as too short.
    const Blob cases[] = {
        {base64::encode(sealed.substr(sealed.size() - 16)), blob.iv, blob.salt},  // a tag and nothing else
        {base64::encode(sealed.substr(0, 10)), blob.iv, blob.salt},
        {"", blob.iv, blob.salt},
        {blob.ciphertext, base64::encode("eleven byte"), blob.salt},
        {blob.ciphertext, base64::encode("thirteen byte"), blob.salt},
        {blob.ciphertext, "", blob.salt},
        {blob.ciphertext.substr(1), blob.iv, blob.salt},
        {blob.ciphertext + "\n", blob.iv, blob.salt},
        {blob.ciphertext, blob.iv, "not base64!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(failure(phrase, c), notWhole) << c.ciphertext << " " << c.iv << " " << c.salt;
    }
}

TEST(OwnPassword, TwelveCharactersAtLeastOnBothSides) {
    // Characters, not bytes: twelve accented letters pass, eleven fail though they take 22 bytes.
    const std::string twelve = "éééééééééééé";
    // Counting bytes would let this one through, since 22 is more than twelve.
    const std::string eleven = "ééééééééééé";
    Blob blob = OwnPassword::encrypt(phrase, twelve);
    EXPECT_EQ(OwnPassword::decrypt(phrase, blob.salt, blob.iv, blob.ciphertext), twelve);
    // `encrypt` refuses with a sentence of its own, different from the one `decrypt` gives for a
    // short password.
    try {
        OwnPassword::encrypt(phrase, eleven);
        ADD_FAILURE() << "eleven characters were encrypted";
    } catch (const Problem& p) {
        EXPECT_EQ(p.description(), "the password must be twelve characters or more");
    }
}

}  // namespace
}  // namespace quindle
