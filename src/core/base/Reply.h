#pragma once
// The answer to one request: what every engine command and every command the daemon answers
// itself produces, and what travels back over the control socket as one JSON line.

#include <memory>
#include <string>
#include <vector>

namespace quindle {

/// A stretch of a text beside its form inside a JSON string (escaped, without the quotes).
/// Escaping goes character by character, so the forms of a text's stretches, joined, are the
/// form of the whole text; a long stretch kept between replies is escaped once.
struct TextPiece {
    std::string text;
    std::string inString;
};

struct Reply {
    bool ok = false;   ///< success; false for a refusal, which leaves the rules as they were
    std::string text;  ///< the sentence shown to the user (for some commands a JSON document)
    /// When set, `text` as the stretches it was joined from, each valid UTF-8: the socket writes
    /// the reply line from their escaped forms instead of escaping the whole text again.
    std::shared_ptr<const std::vector<std::shared_ptr<const TextPiece>>> pieces;

    bool operator==(const Reply& other) const { return ok == other.ok && text == other.text; }
};

}  // namespace quindle
