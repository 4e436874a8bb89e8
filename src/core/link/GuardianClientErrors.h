#pragma once
// The two ways a call to the web service fails. A caller tells them apart by type:
//
//   Failure   nothing usable came back: the address was refused, the service was unreachable,
//             did not answer in time, or answered with something that is not an HTTP reply;
//             among them RefusedReply: it answered, but we refused the reply (its size, an
//             install id we could not use, bytes that are no text);
//   Refusal   the service was there and said no: a status outside 200 to 299, with its body.
//
// Both describe themselves (`what()`, `description()`) as a sentence the set-up can show. Neither
// ever carries the install key or a request body.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "base/Json.h"

namespace quindle::GuardianClient {

struct Failure : std::runtime_error {
    /// The message, unchanged, is the description.
    explicit Failure(const std::string& message) : std::runtime_error(message) {}
    std::string description() const { return what(); }
};

/// The service answered, but its reply was refused whole, nothing of it kept: a body over the
/// transport's bound, a text longer than its kind allows, a registration's install id or key
/// that is empty or could not travel as a header, or a registration's reply that is no UTF-8
/// text. Nothing usable came back, so it
/// is a Failure to every caller that only needs to know that; whoever words the failure for a
/// person says the reply was refused, since "unreachable" would send them to check their
/// connection.
struct RefusedReply : Failure {
    using Failure::Failure;
};

struct Refusal : std::runtime_error {
    /// A body that is not a JSON object is kept as the empty object.
    Refusal(int64_t status, Json body);

    int64_t status;
    Json body;  ///< always a JSON object

    /// The most characters of the service's "error" text that a refusal quotes.
    static constexpr size_t sentenceLimit = 300;

    /// The body's "error" text when it has one, quoted as `text::echoed` quotes it at
    /// `sentenceLimit` characters (an ellipsis marks the cut, and a cut in bytes too, for a
    /// character heaped with marks), else "HTTP " and the status in decimal.
    static std::string describe(int64_t status, const Json& body);
    std::string description() const { return what(); }
};

}  // namespace quindle::GuardianClient
