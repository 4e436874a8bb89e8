#pragma once
// The small JSON client of the web service's account paths (below app/v1/), used by the
// onboarding wizard. It carries a bearer token rather than the install headers, and its
// failures are sentences for the wizard's screens. Requests go out over the shared transport,
// off the main thread; nothing here logs a header, a body, a token or a password.
//
//   AccountAPI api{"https://service.example"};
//   Json reply = co_await api.call("POST", "app/v1/signin/lookup", Json{{"email", email}});
//
// No base at all is refused before anything is sent, in words that say so; so is a base that is
// not https (or http to this machine's loopback, for stand-ins), and a token holding a control
// character (a line break in it would add a header line of the service's choosing). Only a 2xx
// status is success; redirects are not followed. The service's own sentence is shown as one
// paragraph of sane length.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "ground/Task.h"

namespace quindle {

struct AccountAPI {
    /// A reply the client refuses: the service's own sentence, or "The service answered <n>.".
    struct Failure : std::exception {
        std::string description;
        long status = 0;  ///< the refused reply's HTTP status; 0 when not about a status
        Failure(std::string description, long status) : description(std::move(description)), status(status) {}
        const char* what() const noexcept override { return description.c_str(); }
    };

    /// The transport's own failure (no network, the time limit, TLS, a refused address).
    struct TransportError : std::runtime_error {
        using std::runtime_error::runtime_error;
    };

    static constexpr const char* noBase = "No service address is set, so nothing was sent.";
    static constexpr const char* insecureBase = "The service's address is not a secure (https) address, so nothing was sent.";
    static constexpr const char* unsendableToken = "The service gave a session that can't be used. Sign in again.";
    /// Characters of the service's own sentence that are shown, at most.
    static constexpr size_t sentenceLimit = 300;

    std::string base;      ///< the web service's base address
    double timeout = 20;   ///< seconds for one request

    /// Sends one request below `base` and answers the reply's JSON object ({} for a body that is
    /// no JSON object). A body that cannot be serialised fails before anything is sent.
    Task<Json> call(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                    std::optional<std::string> token = std::nullopt) const;

    /// The service's `error` text as the wizard shows it: its first line (ended by CR, LF, VT,
    /// FF, NEL or a line or paragraph separator), without its other control characters and its
    /// invisible format controls (`text::invisibleFormat`: a bidirectional override), cut to
    /// `sentenceLimit` characters (an ellipsis marks the cut), invalid UTF-8 replaced.
    static std::string sentence(std::string_view said);

    /// The same exchange, blocking the calling thread (what `call` runs off the main thread).
    static Json exchange(const std::string& base, double timeout, const std::string& method, const std::string& path,
                         const std::optional<std::string>& body, const std::optional<std::string>& token);
};

}  // namespace quindle
