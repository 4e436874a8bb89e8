#pragma once
// Forced Safe Search: the search and video hosts whose lookups the DNS proxy answers with the
// addresses of the host each service offers for enforced safe results.
//
//   SafeSearch::target("www.google.co.uk")  -> "forcesafesearch.google.com"
//   SafeSearch::target("m.youtube.com")     -> "restrictmoderate.youtube.com"
//   SafeSearch::target("example.org")       -> nothing

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace quindle {

struct SafeSearch {
    static constexpr std::string_view bingTarget = "strict.bing.com";
    static constexpr std::string_view duckDuckGoTarget = "safe.duckduckgo.com";
    static constexpr std::string_view youTubeTarget = "restrictmoderate.youtube.com";
    static constexpr std::string_view googleTarget = "forcesafesearch.google.com";

    /// The four forced hosts: Bing's, DuckDuckGo's, YouTube's, Google's.
    static constexpr std::array<std::string_view, 4> targets = {bingTarget, duckDuckGoTarget,
                                                                youTubeTarget, googleTarget};

    /// The forced host for a host name (compared in lower case), or nothing.
    static std::optional<std::string> target(std::string_view host);
};

}  // namespace quindle
