#pragma once
// The small JSON client of the web service's account paths (below app/v1/), used by the
// onboarding wizard. It carries a bearer token rather than the install headers, and its
// failures are sentences for the wizard's screens. Requests go out over the shared transport,
// off the main thread; nothing here logs a header, a body, a token or a password.
//
//   AccountAPI api{"https://service.example"};
//   Json reply = co_await api.call("POST", "app/v1/signin/lookup", Json{{"email", email}});
//
// A base that is not https (or http to this machine's loopback, for stand-ins) is refused
// before anything is sent.

#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "base/Json.h"
#include "shell/Task.h"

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

    static constexpr const char* insecureBase = "The service's address is not a secure (https) address, so nothing was sent.";

    std::string base;      ///< the web service's base address
    double timeout = 20;   ///< seconds for one request

    /// Sends one request below `base` and answers the reply's JSON object ({} for a body that is
    /// no JSON object). A body that cannot be serialised fails before anything is sent.
    Task<Json> call(std::string method, std::string path, std::optional<Json> body = std::nullopt,
                    std::optional<std::string> token = std::nullopt) const;

    /// The same exchange, blocking the calling thread (what `call` runs off the main thread).
    static Json exchange(const std::string& base, double timeout, const std::string& method, const std::string& path,
                         const std::optional<std::string>& body, const std::optional<std::string>& token);
};

}  // namespace quindle
