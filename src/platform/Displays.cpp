// Stand-in for the display service: displays listed in a file below the simulated root.

#include "Displays.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace quindle::platform::displays {

namespace {

/// One flag per online display (true: asleep); absent when there is no display service.
std::optional<std::vector<bool>> table() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    if (!root) return std::nullopt;
    std::ifstream in(std::string(root) + "/private/var/db/displays", std::ios::binary);
    if (!in) return std::nullopt;
    std::vector<bool> asleep;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        asleep.push_back(line == "asleep");
    }
    return asleep;
}

}  // namespace

Error onlineDisplayList(uint32_t maxDisplays, DisplayID* ids, uint32_t* count) {
    auto displays = table();
    if (!displays || !count) return failure;
    uint32_t n = 0;
    for (size_t i = 0; i < displays->size() && n < maxDisplays; ++i) {
        if (ids) ids[n] = static_cast<DisplayID>(i + 1);
        ++n;
    }
    *count = n;
    return success;
}

bool displayIsAsleep(DisplayID display) {
    auto displays = table();
    if (!displays || display == 0 || display > displays->size()) return false;
    return (*displays)[display - 1];
}

}  // namespace quindle::platform::displays
