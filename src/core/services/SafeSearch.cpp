/*
 * Maps a host name to its forced counterpart, first by exact match against fixed lists, then by
 * the shape of Google's country domains. Names that fit neither give nothing.
 */
#include "services/SafeSearch.h"

#include <algorithm>

#include "base/Text.h"

namespace quindle {

namespace {

constexpr std::string_view bingHosts[] = {"bing.com", "www.bing.com"};
constexpr std::string_view duckDuckGoHosts[] = {"duckduckgo.com", "www.duckduckgo.com", "start.duckduckgo.com"};
constexpr std::string_view youTubeHosts[] = {"youtube.com",           "www.youtube.com",
                                             "m.youtube.com",         "youtubei.googleapis.com",
                                             "youtube.googleapis.com", "www.youtube-nocookie.com"};

/// Google's country domains ("google.com", "google.co.uk") are at most this long.
constexpr std::size_t googleDomainMax = 14;

template <std::size_t N>
bool listed(const std::string_view (&hosts)[N], std::string_view h) {
    return std::find(std::begin(hosts), std::end(hosts), h) != std::end(hosts);
}

}  // namespace

std::optional<std::string> SafeSearch::target(std::string_view host) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    bool ascii = std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    std::string lower = ascii ? text::asciiLower(host) : text::lowercased(host);
    std::string_view h = lower;
    if (listed(bingHosts, h)) return std::string(bingTarget);
    if (listed(duckDuckGoHosts, h)) return std::string(duckDuckGoTarget);
    if (listed(youTubeHosts, h)) return std::string(youTubeTarget);
    // Only the Google test drops the prefix, as the lists above spell theirs out. Other
    // subdomains, such as mail.google.com, get nothing.
    if (h.starts_with("www.")) h.remove_prefix(4);
    constexpr std::string_view google = "google.";
    if (!h.starts_with(google)) return std::nullopt;
    // A name has no more characters than bytes, so counting is needed only when the bytes exceed
    // 14.
    if (h.size() > googleDomainMax && text::characterCount(h) > googleDomainMax) return std::nullopt;
    for (char32_t c : text::codePoints(h.substr(google.size()))) {
        // Letters and dots only, so google.co.uk passes and google.c0m doesn't.
        if (c != U'.' && !text::isLetter(c)) return std::nullopt;
    }
    return std::string(googleTarget);
}

}  // namespace quindle
