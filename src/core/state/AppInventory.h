#pragma once
// The applications installed on the Mac, as the menu-bar application lists them for the set
// editors and hands them to the daemon, which keeps the list and gives it back on request.
//
// Exchanged as the second word of the `apps` command: one compact JSON array, keys sorted,
//   [{"category":"Productivity","icon":"iVBORw0KGgo...","id":"com.example.notes","name":"Notes"}]
// Every entry needs all four texts; the list is taken whole or not at all. A list too long for
// one request line goes in parts, each a list of its own with a third word "<part>/<parts>":
//   ["apps","[...first entries...]","1/3"]  ["apps","[...]","2/3"]  ["apps","[...]","3/3"]
// The daemon takes the parts in order and keeps the whole list once the last has come.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"

namespace quindle {

/// One installed application.
struct AppInfo {
    std::string id;        ///< bundle identifier
    std::string name;      ///< display name
    std::string category;  ///< display name of its category; empty when it declares none
    std::string icon;      ///< Base64 of a 32 by 32 PNG

    /// "public.app-category.healthcare-fitness" -> "Health & Fitness", every game kind ->
    /// "Games", an unknown kind in words with capital initials, nothing -> "".
    static std::string categoryName(std::string_view identifier);

    bool operator==(const AppInfo&) const = default;
};

Json toJson(const AppInfo& app);
void decode(const Json& j, AppInfo& out, const JsonContext& ctx);

namespace AppInventory {

/// The most entries the menu-bar application sends: the first of its scan.
inline constexpr size_t limit = 2000;
/// The most bytes of the whole list the daemon keeps, however many requests brought it.
inline constexpr size_t byteLimit = 2'000'000;

/// The list as compact JSON with sorted keys; "[]" when it cannot be written.
std::string encode(const std::vector<AppInfo>& apps);
/// The list held by the bytes; empty when any part of it cannot be read.
std::vector<AppInfo> decode(std::string_view bytes);
/// The list held by the bytes, "[]" being the empty list; absent when any part of it cannot be
/// read.
std::optional<std::vector<AppInfo>> read(std::string_view bytes);

}  // namespace AppInventory

}  // namespace quindle
