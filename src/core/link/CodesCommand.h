#pragma once
// The daemon's `codes` command: one request to the web service per subcommand.

#include <map>
#include <optional>
#include <string>

#include "base/Json.h"

namespace quindle::CodesCommand {

struct Call {
    std::string method;
    std::string path;
    std::optional<std::map<std::string, Json>> body;  ///< plain values by key

    bool operator==(const Call&) const = default;
};

}  // namespace quindle::CodesCommand
