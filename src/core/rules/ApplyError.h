#pragma once
// Why a rule change cannot be applied. Thrown by applying a change and by the checks that keep
// an item from standing in two sets; `what()` is the text the user reads.

#include <stdexcept>
#include <string>

#include "base/TextEscape.h"

namespace quindle {

struct ApplyError : std::runtime_error {
    enum class Kind { noSuchSet, setExists, invalid };

    Kind kind;
    /// The set's name for noSuchSet and setExists; the whole message for invalid.
    std::string payload;

    static ApplyError noSuchSet(std::string name) { return ApplyError(Kind::noSuchSet, std::move(name)); }
    static ApplyError setExists(std::string name) { return ApplyError(Kind::setExists, std::move(name)); }
    static ApplyError invalid(std::string message) { return ApplyError(Kind::invalid, std::move(message)); }

    std::string description() const { return what(); }

    bool operator==(const ApplyError& other) const { return kind == other.kind && payload == other.payload; }

private:
    ApplyError(Kind k, std::string p) : std::runtime_error(textFor(k, p)), kind(k), payload(std::move(p)) {}

    static std::string textFor(Kind k, const std::string& p) {
        // The name is the person's own words, quoted back: cut short and escaped.
        switch (k) {
            case Kind::noSuchSet: return "there is no set called " + text::echoed(p) + ".";
            case Kind::setExists: return "there is already a set called " + text::echoed(p) + ".";
            case Kind::invalid: break;
        }
        return p;
    }
};

}  // namespace quindle
