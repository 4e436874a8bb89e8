#pragma once
// The system's fault record for people.

#include <stdexcept>
#include <string>

namespace quindle {

/// A fault told as one or more lines for a person. Thrown as an error, or held as the failure
/// side of a result; its description is the text unchanged.
struct Message : std::runtime_error {
    std::string text;

    explicit Message(std::string text) : std::runtime_error(text), text(std::move(text)) {}

    /// The text itself (kept in step with `text`, which callers may change).
    const char* what() const noexcept override { return text.c_str(); }
    const std::string& description() const { return text; }

    bool operator==(const Message& other) const { return text == other.text; }
};

}  // namespace quindle
