#pragma once
// Names of sites, accounts, sets and applications.
//
// A stored site is lower-case ASCII: a host name, optionally followed by "/" and a path
// ("news.example.org", "video.example.com/shorts"). A site without "/" is a host rule and covers
// its host and every name below it; a site with "/" is a path rule and covers that page and the
// pages below it. Every host compared against a rule goes through `normalHost` first, so a fully
// qualified "example.com." is covered like "example.com".
//
// Lengths of account, set and application names count user-perceived characters. Nothing here
// fails or words a message: callers turn a false or absent answer into their own sentence.
// Invalid UTF-8 is never a valid name.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::names {

constexpr size_t maxHostLength = 253;
constexpr size_t maxPathLength = 500;
constexpr size_t maxUserLength = 64;
constexpr size_t maxSetNameLength = 32;
constexpr size_t maxAppLength = 200;

/// Typed site text in its stored form, not yet validated: lower-cased and trimmed, any scheme
/// ("…://") and trailing "/" dropped, a non-ASCII host in its IDNA ("xn--") form and a non-ASCII
/// path percent-encoded. Pass the result to `validSite`.
std::string cleanSite(std::string_view typed);

/// True when the stored form is a valid host rule or path rule.
bool validSite(std::string_view site);

/// True for a valid Mac account name: 1 to 64 characters, letters, numbers, ".", "_", "-".
bool validUser(std::string_view name);

/// True for a record of the system's own services ("_" first): no person logs in with one, so it
/// never counts as the Mac's administrator, though it holds the right like any other member.
bool serviceRecord(std::string_view name);

/// True for a valid set name: 1 to 32 characters, letters, numbers, "_", "-"; never "add" or
/// "remove" in any case, the words that add and remove sets.
bool validName(std::string_view name);

/// True for a valid bundle identifier: 1 to 200 characters of letters, numbers, ".", "-", "_",
/// with at least one "." and none at either end.
bool validApp(std::string_view id);

/// The host lower-cased, without one trailing ".".
std::string normalHost(std::string_view host);

/// True when a host rule covers the host: the host (through `normalHost`) equals a rule or ends
/// with "." followed by it.
bool covers(const std::vector<std::string>& rules, std::string_view host);

/// True when the site carries a path.
bool isPath(std::string_view site);

/// The path with escapes of unreserved characters decoded ("%41" -> "a"), lower-cased. Escapes
/// of other bytes stay escaped ("%2F" -> "%2f").
std::string normalPath(std::string_view path);

/// The path without matrix parameters (";…" up to the next "/") and with runs of "/" made one.
std::string plainPath(std::string_view path);

/// The first path rule among `rules` that covers the page `path` of `host`, or nothing. Host
/// rules in the list are skipped.
std::optional<std::string> pathRule(const std::vector<std::string>& rules, std::string_view host, std::string_view path);

}  // namespace quindle::names
