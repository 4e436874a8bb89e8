#pragma once
// The built-in catalogue of site categories that sets and the always-blocked rules name by id.
//
// Constant data, built once on first use (thread-safe) and never changed. Two entries are
// special: "web" closes every site except the essential hosts, "allapps" every application
// except the essential applications.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quindle::SiteCategories {

struct Category {
    std::string id;                  ///< what rules store and command words name, lower case
    std::string name;                ///< shown to the user
    std::string blurb;               ///< one sentence on what it covers
    uint32_t color = 0;              ///< 0xRRGGBB
    std::string symbol;              ///< system symbol image shown beside the name
    std::vector<std::string> sources;  ///< HTTPS addresses of public domain lists
    std::vector<std::string> seeds;    ///< host names that belong whatever the lists say

    bool operator==(const Category&) const = default;
};

/// The id of the category that closes the whole web.
inline constexpr std::string_view everySite = "web";
/// The id of the category that closes every application.
inline constexpr std::string_view everyApp = "allapps";

/// The eleven categories in catalogue order (messages list ids in this order).
const std::vector<Category>& all();
/// The ids of `all`, for membership tests.
const std::unordered_set<std::string>& ids();
/// The first category whose id is exactly the text (case included).
std::optional<Category> named(std::string_view id);

/// Host names the every-site category never closes, in a fixed order.
const std::vector<std::string>& essentialHosts();
/// Bundle identifiers the every-app category never closes; consulted once a second.
const std::unordered_set<std::string>& essentialApps();

}  // namespace quindle::SiteCategories
