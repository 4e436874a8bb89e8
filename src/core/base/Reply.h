#pragma once
// The answer to one request: what every engine command and every command the daemon answers
// itself produces, and what travels back over the control socket as one JSON line.

#include <string>

namespace quindle {

struct Reply {
    bool ok = false;   ///< success; false for a refusal, which leaves the rules as they were
    std::string text;  ///< the sentence shown to the user (for some commands a JSON document)

    bool operator==(const Reply&) const = default;
};

}  // namespace quindle
