/*
 * Asks an HTTPS server for its headers alone and turns the "Date" among them into seconds since
 * 1970. fetch sets up one libcurl transfer: prepareTls hooks verifyChain into the handshake,
 * headerLine stores the date in an Exchange on fetch's stack, and parse converts it afterwards.
 * verifyChain relies on pinned and keyHash, so a chain without a pinned key fails the handshake
 * before a request goes out. Failures of every kind reach the caller as an empty optional.
 */
#include "services/ServiceTime.h"

#include <memory>
#include <mutex>

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include "base/Base64.h"
#include "base/Text.h"

namespace quindle::ServiceTime {

namespace {

struct Exchange {
    const std::set<std::string>* pins = nullptr;
    std::optional<std::string> date;  // the "Date" header of the latest response
};

/// Replaces the library's own chain check: the ordinary evaluation first, then the pins.
int verifyChain(X509_STORE_CTX* store, void* arg) {
    // The argument is the pin set itself, handed on by prepareTls, not the Exchange that
    // headerLine gets.
    const auto* pins = static_cast<const std::set<std::string>*>(arg);
    // This call also builds the chain read below, so it has to come first; zero (refused) and
    // negative (could not evaluate) both end the handshake.
    if (X509_verify_cert(store) <= 0) return 0;
    if (pinned(X509_STORE_CTX_get0_chain(store), *pins)) return 1;
    // The ordinary evaluation left the status at OK; without this the refusal would carry no
    // reason.
    X509_STORE_CTX_set_error(store, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

CURLcode prepareTls(CURL*, void* sslContext, void* arg) {
    SSL_CTX_set_cert_verify_callback(static_cast<SSL_CTX*>(sslContext), verifyChain, arg);
    return CURLE_OK;
}

size_t headerLine(char* buffer, size_t size, size_t count, void* arg) {
    auto* exchange = static_cast<Exchange*>(arg);
    std::string_view line(buffer, size * count);
    if (text::startsWith(line, "HTTP/")) {
        exchange->date.reset();  // a new response begins (after an interim one)
    } else if (line.size() > 5 && text::asciiLower(line.substr(0, 5)) == "date:") {
        // The line still ends in CRLF, which parse would refuse as trailing text, hence the trim.
        // A repeated header overwrites the earlier one.
        exchange->date = text::trimWhitespace(line.substr(5));
    }
    // Any other count makes libcurl abort the transfer.
    return size * count;
}

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::optional<double> fetch(const Service& service) {
    if (!text::startsWith(text::asciiLower(service.url), "https://")) return std::nullopt;
    initialiseOnce();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) return std::nullopt;
    Exchange exchange;
    exchange.pins = &service.pinnedKeys;
    CURL* h = curl.get();
    // The && chain stops at the first option libcurl refuses. Redirects stay off by default, so
    // the date is from the server named in the URL.
    bool set = curl_easy_setopt(h, CURLOPT_URL, service.url.c_str()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_TIMEOUT, timeLimit) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               // A resumed session would skip the chain check, so every fetch shakes hands anew.
               curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, prepareTls) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<std::set<std::string>*>(exchange.pins)) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, headerLine) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange) == CURLE_OK;
    if (set && !service.trustAnchors.empty()) {
        // CAINFO replaces the default bundle; clearing CAPATH keeps a default certificate
        // directory from adding its roots.
        set = curl_easy_setopt(h, CURLOPT_CAINFO, service.trustAnchors.c_str()) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_CAPATH, nullptr) == CURLE_OK;
    }
    // Without the chain check in place nothing may be sent at all.
    if (!set) return std::nullopt;
    if (curl_easy_perform(h) != CURLE_OK || !exchange.date) return std::nullopt;
    return parse(*exchange.date);
}

std::optional<double> parse(std::string_view date) {
    UErrorCode status = U_ZERO_ERROR;
    // The fixed locale keeps day and month names English whatever the machine's settings.
    icu::SimpleDateFormat format(icu::UnicodeString("EEE, dd MMM yyyy HH:mm:ss zzz", -1, US_INV),
                                 icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    format.setTimeZone(*icu::TimeZone::getGMT());
    // Lenient parsing would roll "32 Nov" over to 2 December instead of failing.
    format.setLenient(false);
    icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(date.data(), static_cast<int32_t>(date.size())));
    icu::ParsePosition position(0);
    UDate when = format.parse(input, position);
    // A failed parse returns 0, which is also a valid time, so the position decides. The header's
    // 29-character example must end at index 29.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    // ICU counts milliseconds: 784111777000 becomes 784111777.0.
    return when / 1000.0;
}

std::optional<std::string> keyHash(const X509* certificate) {
    if (!certificate) return std::nullopt;
    // Borrowed from the certificate, so not freed here. It holds the key bits without the
    // algorithm identifier, so a hash of the whole subjectPublicKeyInfo would not match.
    const ASN1_BIT_STRING* key = X509_get0_pubkey_bitstr(certificate);
    if (!key || ASN1_STRING_length(key) <= 0) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(ASN1_STRING_get0_data(key), static_cast<size_t>(ASN1_STRING_length(key)), digest, &length,
                   EVP_sha256(), nullptr) != 1) {
        return std::nullopt;
    }
    return base64::encode(std::string_view(reinterpret_cast<const char*>(digest), length));
}

bool pinned(const STACK_OF(X509) * chain, const std::set<std::string>& pinnedKeys) {
    if (!chain) return false;
    int count = sk_X509_num(chain);
    // For a chain of three, indexes 1 and 2 are tried. A key that cannot be hashed is passed over,
    // not treated as a failure.
    for (int i = 1; i < count; ++i) {
        auto hash = keyHash(sk_X509_value(chain, i));
        if (hash && pinnedKeys.count(*hash)) return true;
    }
    return false;
}

}  // namespace quindle::ServiceTime
