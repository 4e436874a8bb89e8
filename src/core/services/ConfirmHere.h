#pragma once
// Which confirmation a set-up request from the menu-bar application carries: the password shown
// to the Zorivode in person and typed back, or a handed-over secret typed back.

#include <string>
#include <variant>

#include "base/Json.h"

namespace quindle {

struct ConfirmHere {
    /// The Zorivode typed back the password shown to them at this Mac.
    struct InPerson {
        std::string password;
        bool operator==(const InPerson&) const = default;
    };
    /// The Zorivode typed back a handed-over secret of a kind ("password" or "recoveryKey").
    struct HandOver {
        std::string kind;
        std::string typed;
        bool operator==(const HandOver&) const = default;
    };
    /// The request holds no usable secret.
    struct Missing {
        bool operator==(const Missing&) const = default;
    };

    std::variant<InPerson, HandOver, Missing> value = Missing{};

    /// Decides from the request's parameters (a JSON object; a value that is not text counts as
    /// empty text). A present "password" decides alone: trimmed and not empty, it is in person,
    /// else missing. Otherwise "kind" must be exactly "password" or "recoveryKey" and the
    /// trimmed "typed" not empty. Never fails.
    static ConfirmHere route(const Json& params);

    bool operator==(const ConfirmHere&) const = default;
};

}  // namespace quindle
