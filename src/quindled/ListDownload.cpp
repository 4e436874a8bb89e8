#include "ListDownload.h"

#include <cerrno>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

#include "base/RegularFile.h"
#include "base/Text.h"

namespace quindle::listdownload {

namespace {

constexpr std::string_view fileScheme = "file://";

std::string part(CURLU* url, CURLUPart which) {
    char* value = nullptr;
    if (curl_url_get(url, which, &value, 0) != CURLUE_OK || !value) return {};
    std::string out(value);
    curl_free(value);
    return out;
}

struct Received {
    std::string data;
    bool tooLarge = false;
};

size_t collect(char* data, size_t size, size_t count, void* into) {
    auto* received = static_cast<Received*>(into);
    if (received->data.size() + size * count > maxListBytes) {
        received->tooLarge = true;
        return 0;  // ends the transfer
    }
    received->data.append(data, size * count);
    return size * count;
}

}  // namespace

bool allowedAddress(const std::string& url, bool loopbackOnly) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    const std::string scheme = text::asciiLower(part(parsed.get(), CURLUPART_SCHEME));
    const std::string host = text::asciiLower(part(parsed.get(), CURLUPART_HOST));
    if (host.empty()) return false;
    const bool loopback = host == "127.0.0.1" || host == "localhost" || host == "[::1]";
    if (loopbackOnly && !loopback) return false;
    if (scheme == "https") return true;
    // Plain http only where nobody else is on the way: the loopback stand-ins tests run.
    return scheme == "http" && loopback;
}

std::optional<std::string> fetch(const std::string& url, bool loopbackOnly, double timeout, std::string* why) {
    auto refuseAsTooLarge = [&]() -> std::optional<std::string> {
        if (why) *why = std::string(tooLarge);
        return std::nullopt;
    };
    std::optional<std::string> body;
    if (url.compare(0, fileScheme.size(), fileScheme) == 0) {
        // The file may lie anywhere, where anyone may have put a FIFO, a device or a file that
        // keeps growing: it is read as a regular file only, and never past the bound.
        body = files::readRegular(url.substr(fileScheme.size()), maxListBytes);
        if (!body && errno == EFBIG) return refuseAsTooLarge();
    } else {
        if (!allowedAddress(url, loopbackOnly)) {
            if (why && allowedAddress(url)) *why = std::string(notFromHere);
            return std::nullopt;
        }
        static std::once_flag once;
        std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) return std::nullopt;
        Received received;
        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "https,http");
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
        // A redirect never leaves https, whatever the first address was.
        curl_easy_setopt(curl.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeout * 1000));
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &received);
        if (curl_easy_perform(curl.get()) != CURLE_OK) {
            if (received.tooLarge) return refuseAsTooLarge();
            return std::nullopt;
        }
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        // An error page is no list, however long it is.
        if (status < 200 || status > 299) return std::nullopt;
        body = std::move(received.data);
    }
    if (!body || !text::isValidUtf8(*body)) return std::nullopt;
    return body;
}

}  // namespace quindle::listdownload
