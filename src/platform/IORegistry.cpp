// Stand-in for the I/O registry: services described by files below the simulated root.

#include "IORegistry.h"

#include <charconv>
#include <cstdlib>
#include <fstream>

namespace quindle::platform::iokit {

namespace {

// Turns a class name into a file path, reads that file line by line and hands the parsed pairs to
// a Service, which then answers from its own map without going back to the file. Each value is
// typed once, at load time, as an integer or as text.
std::string trimmed(std::string_view s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    size_t e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

// std::from_chars reads a minus but no plus, so a leading plus is dropped first. A number beyond
// 64 bits, or one with a tail such as "12ab", stays text.
RegistryValue valueOf(const std::string& text) {
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    int64_t n = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) return n;
    return text;
}

}  // namespace

std::optional<RegistryValue> Service::property(std::string_view key) const {
    auto it = properties_.find(std::string(key));
    if (it == properties_.end()) return std::nullopt;
    return it->second;
}

std::optional<Service> matchingService(std::string_view className) {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    // The name becomes the last path component, so a slash or a leading dot would leave the
    // folder.
    if (!root || className.empty() || className.find('/') != std::string_view::npos || className[0] == '.')
        return std::nullopt;
    std::ifstream in(std::string(root) + "/private/var/db/ioregistry/" + std::string(className), std::ios::binary);
    if (!in) return std::nullopt;
    std::map<std::string, RegistryValue> properties;
    std::string line;
    while (std::getline(in, line)) {
        // Only the first '=' splits: "a = b=c" gives key "a" and value "b=c".
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trimmed(std::string_view(line).substr(0, eq));
        if (key.empty()) continue;
        // emplace keeps the first value of a repeated key.
        properties.emplace(key, valueOf(trimmed(std::string_view(line).substr(eq + 1))));
    }
    return Service(std::move(properties));
}

}  // namespace quindle::platform::iokit
