#pragma once
// Fetching the texts of the public name lists (the adult-site block list and the site-category
// lists). Blocking; run on the server's background pool, never on the server queue.
//
//   auto text = listdownload::fetch("https://lists.example/adult.txt");   // absent on failure

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quindle::listdownload {

/// Time limit of one download.
inline constexpr double timeLimit = 60;
/// The largest list taken, downloaded or read from a file, and what the failure says of a larger one.
inline constexpr size_t maxListBytes = 32 * 1024 * 1024;
inline constexpr std::string_view tooLarge = "the list is larger than 32 MB";
/// What the failure says of an address a simulated Mac does not reach.
inline constexpr std::string_view notFromHere = "a simulated Mac fetches lists only from files and this machine";

/// Whether a network address may be downloaded from: https, or http to this machine's loopback
/// (the stand-in services of tests). Anything that does not parse as such an address is refused.
/// With `loopbackOnly` (a simulated Mac, which has no network of its own) only loopback hosts.
bool allowedAddress(const std::string& url, bool loopbackOnly = false);

/// The text at an address: a "file://" address names a local file, read directly; any other
/// allowed address is fetched with a GET, and only a body answered with a 2xx status counts.
/// Absent when nothing could be read, the address is not allowed (then `why` is `notFromHere`
/// for an address only a simulated Mac refuses), the list is larger than `maxListBytes` (then
/// `why`, when given, is `tooLarge`), or the bytes are not UTF-8.
std::optional<std::string> fetch(const std::string& url, bool loopbackOnly = false, double timeout = timeLimit,
                                 std::string* why = nullptr);

}  // namespace quindle::listdownload
