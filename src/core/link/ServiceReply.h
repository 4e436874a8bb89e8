#pragma once
// Lenient reading of the web service's replies. Unlike the stored documents, a reply never fails
// to read: a key that is missing, null or of another kind gives the caller's default, and the
// body itself reads as the empty object unless it is a JSON object.
//
//   Json reply = ServiceReply::parse(bytes);            // {} for "", "[]", "<html>", ...
//   auto status = ServiceReply::text(reply, "guardianStatus").value_or("none");
//   auto address = ServiceReply::text(reply, "guardianEmail", ServiceReply::emailBytes);  // longer: thrown
//   const Json& mdm = ServiceReply::object(reply, "mdm");  // {} when missing or not an object
//   bool enrolled = ServiceReply::flag(mdm, "enrolled");    // true only for JSON true
//
// The reply tree is bounded in depth (`maxDepth`), so whoever keeps or copies it (a Refusal's
// body) never recurses without end.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/Json.h"
#include "base/Time.h"

namespace quindle::ServiceReply {

/// Objects and arrays nested deeper than this are left out of a parsed reply.
inline constexpr size_t maxDepth = 64;

/// The bytes as a JSON object; anything else (nothing, another JSON value, no JSON) is {}.
/// Objects and arrays below `maxDepth` levels are dropped, as if they were not there.
Json parse(std::string_view bytes);

/// The member's value; null when `object` is not an object or has no such key.
const Json* member(const Json& object, std::string_view key);

/// The member when it is a text.
std::optional<std::string> text(const Json& object, std::string_view key);

// Texts that are kept (in the settings, a log line, a screen) have the sizes their kind allows;
// a reply with a longer one is refused whole, with `tooLong`'s sentence, and nothing of it is
// kept. The bounds, in bytes:
/// An e-mail address: the longest a mail path carries (254 bytes).
inline constexpr size_t emailBytes = 254;
/// A word of the service's vocabulary: a status ("accepted", "unverified"), a secret's kind, a
/// state of the Recovery Lock.
inline constexpr size_t wordBytes = 64;
/// A device's name as the Mac gives it: at most the 255 bytes of a file name.
inline constexpr size_t nameBytes = 255;
/// A sentence of the service's own shown to the person (why a lock is not clear).
inline constexpr size_t sentenceBytes = 1000;

/// "the service sent a <what> of more than <limit> bytes" ("an" before a vowel).
std::string tooLong(std::string_view what, size_t limit);

/// `value` when it has at most `limit` bytes; a longer one throws `GuardianClient::RefusedReply`
/// with `tooLong(what, limit)`.
const std::string& bounded(const std::string& value, std::string_view what, size_t limit);

/// The member when it is a text of at most `limit` bytes; nothing when it is missing or not a
/// text. A longer text throws as `bounded` does, naming the key.
std::optional<std::string> text(const Json& object, std::string_view key, size_t limit);

/// True only when the member is the JSON value true.
bool flag(const Json& object, std::string_view key);

/// The member when it is true or false.
std::optional<bool> boolean(const Json& object, std::string_view key);

/// A JSON number as a whole number: a fraction is cut toward zero, and a value beyond the
/// 64-bit range holds at its edge. Nothing for anything but a number.
std::optional<int64_t> whole(const Json* value);
std::optional<int64_t> whole(const Json& object, std::string_view key);

/// A JSON number that is a whole number within the 64-bit range (12 and 12.0, not 12.5 nor
/// 1e30); nothing for anything else.
std::optional<int64_t> integer(const Json& object, std::string_view key);

/// The member when it is an object, else the empty object.
const Json& object(const Json& object, std::string_view key);

/// The member when it is a number: a date that many seconds after 1970.
std::optional<Date> date(const Json& object, std::string_view key);

}  // namespace quindle::ServiceReply
