/*
 * Runs blocking HTTP exchanges over libcurl, either collecting a bounded reply in memory or
 * handing a document over piece by piece. Both paths begin with prepare, which vets the address
 * and makes the handle, then safeguard, which sets the protective options, and then add their own.
 * Handles and buffers belong to one exchange, so calls share just curl's one-time global set-up.
 * While curl_easy_perform runs, curl calls back into receive or fetchPiece, whose state has to
 * live until it returns.
 */
#include "link/ServiceTransport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include <curl/curl.h>

#include "base/Text.h"

namespace quindle::ServiceTransport {

namespace {

using UrlHandle = std::unique_ptr<CURLU, decltype(&curl_url_cleanup)>;
using EasyHandle = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using HeaderList = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;

void initialiseOnce() {
    // Concurrent first callers wait here until the one running curl_global_init is done; parse and
    // absoluteURL call this before they touch curl.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned int flags = 0) {
    char* value = nullptr;
    // A part the address lacks is an error to curl and becomes nothing; a string it does return is
    // ours to free, hence the copy and curl_free.
    if (curl_url_get(url, which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string out(value);
    curl_free(value);
    return out;
}

bool loopbackHost(std::string_view host) {
    const std::string h = text::asciiLower(host);
    return h == "127.0.0.1" || h == "[::1]" || h == "::1" || h == "localhost";
}

/// The parsed address, with whether it is the plain-http loopback exception; nothing when the
/// address must not be sent to.
struct Address {
    UrlHandle url{nullptr, curl_url_cleanup};
    bool loopbackHTTP = false;
};

std::optional<Address> parse(std::string_view text) {
    // c_str() ends at the first NUL, so curl would otherwise check a shorter address than the one
    // given.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    initialiseOnce();
    Address out;
    out.url.reset(curl_url());
    if (!out.url) return std::nullopt;
    // Dot segments stay as they are too: the path is the caller's, sent unchanged.
    if (curl_url_set(out.url.get(), CURLUPART_URL, std::string(text).c_str(), CURLU_PATH_AS_IS) != CURLUE_OK)
        return std::nullopt;
    auto scheme = part(out.url.get(), CURLUPART_SCHEME);
    auto host = part(out.url.get(), CURLUPART_HOST);
    if (!scheme || !host || host->empty()) return std::nullopt;
    const std::string s = text::asciiLower(*scheme);
    if (s == "https") return out;
    if (s == "http" && loopbackHost(*host)) {
        out.loopbackHTTP = true;
        return out;
    }
    return std::nullopt;
}

/// The safeguards of every exchange: the parsed address as it stands, only its own scheme, no
/// redirect followed by curl, certificates checked, no signals, the transport's own sentence in
/// `errorText`, and loopback straight to the stand-in whatever proxy the environment names.
bool safeguard(CURL* h, const Address& target, char* errorText) {
    // The chain stops at the first option curl will not take, and false makes the caller send
    // nothing. Handing over the parsed handle means that what parse approved is what curl asks,
    // with no second parse of the text.
    bool set = curl_easy_setopt(h, CURLOPT_CURLU, target.url.get()) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, target.loopbackHTTP ? "http" : "https") == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText) == CURLE_OK;
    if (set && target.loopbackHTTP) set = curl_easy_setopt(h, CURLOPT_PROXY, "") == CURLE_OK;
    return set;
}

/// The parsed address and a handle for it; false, with `refused` or `error` set in `out`, when
/// there is none.
template <class Out>
bool prepare(std::string_view url, Out& out, std::optional<Address>& target, EasyHandle& curl) {
    target = parse(url);
    if (!target) {
        out.refused = true;
        return false;
    }
    curl.reset(curl_easy_init());
    if (!curl) {
        out.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return false;
    }
    return true;
}

struct Received {
    std::string data;
    bool tooLarge = false;
};

size_t receive(char* bytes, size_t size, size_t count, void* arg) {
    auto* received = static_cast<Received*>(arg);
    const size_t n = size * count;
    // Checked before appending, so `data` never grows past the limit: with 3,999,000 bytes held, a
    // piece of 2,000 is dropped whole and ends the transfer, while one of 1,000 still fits.
    if (received->data.size() + n > maxReplyBytes) {
        received->tooLarge = true;
        return 0;  // ends the transfer with a write error
    }
    received->data.append(bytes, n);
    return n;
}

/// One header line as curl takes it: "name: value", or "name;" for an empty value, which curl
/// would otherwise drop.
std::string headerLine(const std::string& name, const std::string& value) {
    return value.empty() ? name + ";" : name + ": " + value;
}

}  // namespace

bool headerName(std::string_view name) {
    static constexpr std::string_view marks = "!#$%&'*+-.^_`|~";
    if (name.empty() || name.size() > maxHeaderBytes) return false;
    for (char c : name) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alnum && marks.find(c) == std::string_view::npos) return false;
    }
    return true;
}

bool headerValue(std::string_view value) {
    if (value.size() > maxHeaderBytes) return false;
    // Bytes from 0x80 up fail whether char is signed (negative) or unsigned (above 0x7F). A tab is
    // refused as well; an empty value passes.
    return std::all_of(value.begin(), value.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

bool sendable(std::string_view url) { return parse(url).has_value(); }

std::optional<std::string> address(std::string_view base, std::string_view path) {
    auto alone = parse(base);
    if (!alone) return std::nullopt;
    std::string url = std::string(base) + std::string(path);
    auto whole = parse(url);
    if (!whole) return std::nullopt;
    // A path can alter what comes before it: after a base ending in "host", ".other/x" makes the
    // host "host.other" and ":8443/x" changes the port. Both give nothing.
    for (CURLUPart which : {CURLUPART_SCHEME, CURLUPART_HOST, CURLUPART_PORT}) {
        // With the scheme's default filled in, no port and an explicit 443 compare equal for
        // https.
        auto before = part(alone->url.get(), which, CURLU_DEFAULT_PORT);
        auto after = part(whole->url.get(), which, CURLU_DEFAULT_PORT);
        if (!before || !after || text::asciiLower(*before) != text::asciiLower(*after)) return std::nullopt;
    }
    return url;
}

Outcome send(const Exchange& exchange) {
    Outcome out;
    // A line break in a value would end its header and begin one of the sender's choosing.
    for (const auto& [name, value] : exchange.headers) {
        // Runs before the address is looked at, so a bad header is reported as an error even when
        // the address would be refused.
        if (!headerName(name) || !headerValue(value)) {
            out.error = std::string(unsendableHeader);
            return out;
        }
    }
    std::optional<Address> target;
    // Declared after `target`, so it is destroyed first, while the parsed address it borrows still
    // exists.
    EasyHandle curl(nullptr, curl_easy_cleanup);
    if (!prepare(exchange.url, out, target, curl)) return out;
    HeaderList headers(nullptr, curl_slist_free_all);
    auto add = [&](const std::string& line) {
        // curl returns the head of the same list, or null with the old list intact. On success the
        // old pointer is released before the reset, which would otherwise free nodes that `grown`
        // still uses; on failure `headers` goes on owning what it had.
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown) {
            (void)headers.release();
            headers.reset(grown);
        }
        return grown != nullptr;
    };
    bool set = true;
    for (const auto& [name, value] : exchange.headers) set = set && add(headerLine(name, value));
    // A body waits for no "100 Continue": the service answers the whole request at once.
    set = set && add("Expect:");

    char errorText[CURL_ERROR_SIZE] = {0};
    Received received;
    CURL* h = curl.get();
    // curl takes 0 as no limit at all, so zero, negative, infinite and NaN time-outs become 1 ms
    // instead. Others are rounded to whole milliseconds and capped at a day: 15 gives 15000, and
    // 0.0004 rounds to 0 and is raised to 1.
    const double seconds = std::isfinite(exchange.timeout) && exchange.timeout > 0 ? exchange.timeout : 0.001;
    const long milliseconds = std::max(1L, static_cast<long>(std::llround(std::min(seconds, 86400.0) * 1000)));
    set = set && safeguard(h, *target, errorText) && curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, milliseconds) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, receive) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_WRITEDATA, &received) == CURLE_OK &&
          curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get()) == CURLE_OK;

    // curl does not copy POSTFIELDS, so the body has to stay put until the transfer ends; the
    // explicit size lets it hold NUL bytes.
    if (set && exchange.body) {
        const std::string& body = *exchange.body;
        set = curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size())) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data()) == CURLE_OK;
        if (set && exchange.method != "POST")
            set = curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str()) == CURLE_OK;
    } else if (set && exchange.method == "POST") {
        // Length zero is stated because curl would otherwise ask its read callback for the body.
        set = curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0)) == CURLE_OK &&
              curl_easy_setopt(h, CURLOPT_POSTFIELDS, "") == CURLE_OK;
    } else if (set) {
        set = curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        if (set && exchange.method != "GET")
            set = curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, exchange.method.c_str()) == CURLE_OK;
    }
    // Unless every safeguard above is in place, nothing is sent.
    if (!set) {
        out.error = curl_easy_strerror(CURLE_FAILED_INIT);
        return out;
    }

    const CURLcode code = curl_easy_perform(h);
    // `status` stays 0 and the partial body is left behind, even when the response had already
    // begun.
    if (code != CURLE_OK) {
        out.error = received.tooLarge ? std::string(replyTooLarge)
                    : errorText[0]    ? std::string(errorText)
                                      : std::string(curl_easy_strerror(code));
        out.timedOut = code == CURLE_OPERATION_TIMEDOUT;
        out.tooLarge = received.tooLarge;
        return out;
    }
    // Any HTTP status counts as success at this level; a 404 or 500 comes back with its body and
    // no error.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    out.status = status;
    out.data = std::move(received.data);
    return out;
}

bool absoluteURL(std::string_view url) {
    if (url.find('\0') != std::string_view::npos) return false;
    initialiseOnce();
    UrlHandle parsed(curl_url(), curl_url_cleanup);
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, std::string(url).c_str(), 0) != CURLUE_OK) return false;
    auto scheme = part(parsed.get(), CURLUPART_SCHEME);
    auto host = part(parsed.get(), CURLUPART_HOST);
    return scheme && !scheme->empty() && host && !host->empty();
}

namespace {

/// What one exchange of a fetch has seen of its reply.
struct FetchState {
    CURL* handle = nullptr;
    const Fetch* fetch = nullptr;
    bool began = false;
    bool ok = false;  ///< the reply's status is 200
    bool stopped = false;
    size_t skipped = 0;  ///< body bytes of another reply, read and dropped

    /// A redirect's or refusal's body is not kept; past this much it is not read either.
    static constexpr size_t skipLimit = 65536;

    // Called for each piece, and again after a finished 200, but does its work just once. curl
    // follows no redirects itself, so by the first body byte the status is that of this hop's
    // reply.
    void begin() {
        if (began) return;
        began = true;
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        ok = status == 200;
        if (!ok) return;
        curl_off_t length = -1;
        if (curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) length = -1;
        if (fetch->begins) fetch->begins(length >= 0 ? std::optional<int64_t>(length) : std::nullopt);
    }
};

size_t fetchPiece(char* bytes, size_t size, size_t count, void* arg) {
    auto* state = static_cast<FetchState*>(arg);
    const size_t n = size * count;
    state->begin();
    // Returning anything but n makes curl stop: 65,536 skipped bytes are accepted, one more ends
    // the transfer.
    if (!state->ok) {
        state->skipped += n;
        return state->skipped > FetchState::skipLimit ? 0 : n;
    }
    if (state->fetch->piece && !state->fetch->piece(std::string_view(bytes, n))) {
        state->stopped = true;
        return 0;
    }
    return n;
}

bool isRedirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

}  // namespace

Fetched fetch(const Fetch& request) {
    Fetched out;
    std::string url = request.url;
    // One handle per hop: each redirect's address passes through prepare like the first. If one is
    // refused, `out.status` still holds the redirect's status.
    for (int hop = 0;; ++hop) {
        std::optional<Address> target;
        EasyHandle curl(nullptr, curl_easy_cleanup);
        if (!prepare(url, out, target, curl)) return out;
        CURL* h = curl.get();
        char errorText[CURL_ERROR_SIZE] = {0};
        FetchState state;
        state.handle = h;
        state.fetch = &request;
        // Below 1, infinite or NaN becomes 1 second, and fractions are cut: 2.9 gives 2.
        const double idle = std::isfinite(request.idleLimit) && request.idleLimit >= 1 ? request.idleLimit : 1;
        const long idleSeconds = static_cast<long>(std::min(idle, 86400.0));
        // Less than 1 byte a second on average over `idleSeconds` ends the transfer as timed out,
        // so a slow but steady download goes on.
        bool set = safeguard(h, *target, errorText) &&
                   curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, idleSeconds) == CURLE_OK &&
                   curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
                   curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, idleSeconds) == CURLE_OK &&
                   curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, fetchPiece) == CURLE_OK &&
                   curl_easy_setopt(h, CURLOPT_WRITEDATA, &state) == CURLE_OK &&
                   curl_easy_setopt(h, CURLOPT_HTTPGET, 1L) == CURLE_OK;
        if (set && request.timeout > 0 && std::isfinite(request.timeout)) {
            const long ms = std::max(1L, static_cast<long>(std::llround(std::min(request.timeout, 86400.0) * 1000)));
            set = curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, ms) == CURLE_OK;
        }
        if (!set) {
            out.error = curl_easy_strerror(CURLE_FAILED_INIT);
            return out;
        }

        const CURLcode code = curl_easy_perform(h);
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        out.status = status;
        // Looked at before `code`, since a stop by `piece` also shows up there as a write error.
        if (state.stopped) {
            out.stopped = true;
            return out;
        }
        // Another reply's body cut short on purpose is no transport failure.
        const bool skippedOnPurpose = !state.ok && state.skipped > FetchState::skipLimit;
        // A 404 with a body past the skip limit thus ends as status 404 without an error.
        if (code != CURLE_OK && !skippedOnPurpose) {
            out.error = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
            out.timedOut = code == CURLE_OPERATION_TIMEDOUT;
            return out;
        }
        if (status == 200) {
            state.begin();  // an empty body gave no piece
            return out;
        }
        if (!isRedirect(status)) return out;
        char* location = nullptr;
        if (curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location) return out;
        // `hop` counts redirects already followed, so with a limit of 10 the eleventh request may
        // still be answered, but a redirect from it ends the fetch.
        if (hop >= maxRedirects) {
            out.error = curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS);
            return out;
        }
        // `location` is curl's resolved address and belongs to the handle, so it is copied before
        // the handle goes at the end of this pass.
        url = location;
    }
}

}  // namespace quindle::ServiceTransport
