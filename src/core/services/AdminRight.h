#pragma once
// The administrator-window right: proof that the person at the Mac is the owner of its login
// session, asked for before the daemon shows the temporary administrator's password.
//
// The requester obtains the right (the system's dialog accepts only the session's owner) and
// sends the grant's token among the command words; the daemon verifies the token without any
// dialog. The token is the standard base64 text of the grant's 32-byte external form, e.g.
//
//   ["admin", "show", "q2d0Zk1hcmtlcjEyMzQ1Njc4OTAxMjM0NTY3ODkwMTI="]
//
// The grant must outlive the request: releasing it destroys the right, and its token stops
// verifying.

#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "Authorization.h"

namespace quindle {

class AdminRight {
public:
    static constexpr std::string_view name = "studio.ostrel.quindle.admin-window";
    static constexpr std::string_view rule = "authenticate-session-owner";

    /// A held right and its token. Releasing it frees the authorization, destroying the right.
    class Grant {
    public:
        Grant(std::string token, std::unique_ptr<platform::Authorization> ref);
        ~Grant();
        Grant(const Grant&) = delete;
        Grant& operator=(const Grant&) = delete;

        const std::string token;

    private:
        std::unique_ptr<platform::Authorization> ref_;
    };

    struct Granted {
        std::shared_ptr<Grant> grant;
    };
    struct Failed {
        std::string message;  ///< a sentence for the user
        bool operator==(const Failed&) const = default;
    };
    struct Cancelled {
        bool operator==(const Cancelled&) const = default;
    };
    using Outcome = std::variant<Granted, Failed, Cancelled>;

    /// Asks the person at the Mac to authenticate as the session's owner, the dialog showing
    /// `why`. Blocks while the dialog is up. Requester side.
    static Outcome obtain(const std::string& why);

    /// True exactly when `token` is the token of a grant that still holds the right. Never shows a
    /// dialog and destroys nothing. Daemon side.
    static bool verify(std::string_view token);
};

}  // namespace quindle
