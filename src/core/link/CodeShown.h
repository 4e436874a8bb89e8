#pragma once
// A revealed kept code: the code's record, its value, and the new value to set when it rotates.

#include <optional>
#include <string>

#include "base/Json.h"
#include "link/KeptCode.h"

namespace quindle {

struct CodeShown {
    std::optional<KeptCode> code;
    std::string value;  ///< secret: shown to the user, never logged
    std::optional<std::string> newValue;

    bool operator==(const CodeShown&) const = default;

    /// Nothing unless `value` is an object holding a text "value".
    static std::optional<CodeShown> fromService(const Json& value);
};

}  // namespace quindle
