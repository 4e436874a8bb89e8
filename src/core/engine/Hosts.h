#pragma once
// The managed block of the Mac's hosts file: every host name closed right now, pointed at the
// unspecified address of both families, so the names stay unreachable even when the local DNS
// filter is off or bypassed. The block always stands at the very end of the file:
//
//   127.0.0.1	localhost
//   # >>> Quindle >>>
//   # Managed by /Library/quindle. Changes here are undone within seconds.
//   0.0.0.0 news.example.com
//   :: news.example.com
//   # <<< Quindle <<<
//
// Every other line belongs to the user or the system and is carried over unchanged. Markers are
// recognised without regard to letter case, but only when the whole line is the marker.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::Hosts {

/// The hosts file on the Mac.
inline constexpr std::string_view path = "/private/etc/hosts";
/// The Mac's own hosts file as it comes, the base of one put back when nothing better is known.
inline constexpr std::string_view macDefault =
    "##\n# Host Database\n#\n# localhost is used to configure the loopback interface\n"
    "# when the system is booting.  Do not change this entry.\n##\n"
    "127.0.0.1\tlocalhost\n255.255.255.255\tbroadcasthost\n::1             localhost\n";

inline constexpr std::string_view begin = "# >>> Quindle >>>";
inline constexpr std::string_view end = "# <<< Quindle <<<";
inline constexpr std::string_view header = "# Managed by /Library/quindle. Changes here are undone within seconds.";

/// The file text with every managed block taken out, trailing empty lines dropped, and one
/// fresh block for `names` appended (two lines per name, in order). A begin marker that no end
/// marker follows (before the next begin marker) is dropped alone and every line after it is
/// kept: they may be the user's, and lines of an old block left outside only block more. Names
/// holding white space or control characters are left out: each would turn into a different
/// hosts entry. The payload's uninstall script takes blocks out by the same rule, so a change
/// here is made there too (tests/data/hosts-blocks.json holds the cases both must pass). Pure;
/// never fails.
std::string rewrite(std::string_view text, const std::vector<std::string>& names);

/// The length of `rewrite(text, names)` without making its text: the bytes of the lines it keeps
/// of `text` (`keptBytes`) and of the block it writes for `names` (`blockBytes`). Pure; never
/// fails.
uint64_t rewrittenBytes(std::string_view text, const std::vector<std::string>& names);
uint64_t keptBytes(std::string_view text);
uint64_t blockBytes(const std::vector<std::string>& names);

/// The names on the IPv4 lines inside the managed block(s), verbatim. Pure; never fails.
std::set<std::string> blocked(std::string_view text);

}  // namespace quindle::Hosts
