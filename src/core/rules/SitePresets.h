#pragma once
// The built-in catalogue of services: the host names that make up one social network, video
// service, shop or paper, with its brand colour.
//
// Adding a preset to a set adds all its names at once; `group` reads a set's flat list of sites
// back as services plus the remaining single sites, so the interface can show one tile per
// service. Constant data, built once on first use (thread-safe). No host name is in two presets.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::SitePresets {

struct Preset {
    std::string name;                ///< shown to the user; the key of `named` and of starter sets
    std::vector<std::string> sites;  ///< normalised host names, in a fixed order
    uint32_t color = 0;              ///< brand colour as 0xRRGGBB

    /// The badge letter: the first user-perceived character of the name ("" for an empty name).
    std::string monogram() const;

    bool operator==(const Preset&) const = default;
};

/// A list of sites read back as services and leftovers.
struct Grouped {
    struct Service {
        Preset preset;
        std::vector<std::string> hosts;  ///< the list's names of this preset, in the preset's order

        /// Services are told apart by their preset's name and their hosts only.
        bool operator==(const Service& other) const {
            return preset.name == other.preset.name && hosts == other.hosts;
        }
    };

    std::vector<Service> services;    ///< in catalogue order
    std::vector<std::string> others;  ///< in the list's order

    bool operator==(const Grouped&) const = default;
};

/// The nineteen presets in catalogue order.
const std::vector<Preset>& all();
/// The first preset whose name is exactly the text (case included).
std::optional<Preset> named(std::string_view name);
/// Recognises a preset once at least half its names (odd counts rounded up) are in the list,
/// by exact text equality; recognised names leave `others` with every occurrence.
Grouped group(const std::vector<std::string>& sites);

}  // namespace quindle::SitePresets
