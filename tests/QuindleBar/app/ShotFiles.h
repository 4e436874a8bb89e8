#pragma once
// The files a render mode writes by its registry, and the ones every still render must hold.

#include <algorithm>
#include <string>
#include <vector>

#include "app/Shots.h"

namespace quindle::test {

/// Every file of the mode's entries in both appearances, sorted.
inline std::vector<std::string> registryFiles(Shots::Mode mode, bool expand = false) {
    std::vector<std::string> names;
    for (const auto& entry : Shots::entries(mode))
        for (Brand::Appearance appearance : {Brand::Appearance::dark, Brand::Appearance::light})
            names.push_back(Shots::fileName(entry, appearance, expand));
    std::sort(names.begin(), names.end());
    return names;
}

/// The thirteen stills of the snapshot every still render draws, in both appearances.
inline std::vector<std::string> snapshotStills() {
    std::vector<std::string> names;
    for (const char* piece : {"panel-", "settings-overview-", "settings-sets-", "settings-focus-", "settings-admin-",
                              "settings-breaks-", "settings-blocking-", "settings-codes-", "settings-changes-",
                              "settings-guardian-", "settings-about-", "sidebar-settings-", "sidebar-setup-"})
        for (const char* appearance : {"dark", "light"}) names.push_back(std::string(piece) + appearance + ".png");
    return names;
}

/// Whether every name of `part` is among `all`.
inline bool holdsAll(const std::vector<std::string>& all, const std::vector<std::string>& part) {
    return std::all_of(part.begin(), part.end(),
                       [&](const std::string& n) { return std::find(all.begin(), all.end(), n) != all.end(); });
}

}  // namespace quindle::test
