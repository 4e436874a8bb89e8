/*
 * Takes the boot time from a simulated root's own file or else from the btime line of procStat.
 * Both texts go through the same strict parser, and failures end as 0, so callers cannot tell a
 * missing file from a malformed one.
 */
#include "BootTime.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace quindle::platform {

namespace {

/// A whole non-negative decimal number, spaces and line ends around it allowed.
std::optional<int64_t> number(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return std::nullopt;
    text.remove_prefix(first);
    // A non-blank character is known to exist here, so the search cannot fail: "170 \n" has its
    // last at 2, and 5 - 3 = 2 characters go.
    text.remove_suffix(text.size() - (text.find_last_not_of(" \t\r\n") + 1));
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Parsing stops at the first non-digit, so "12.5" is refused for its unread rest.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

std::optional<std::string> contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return out.str();
}

}  // namespace

int64_t bootTime(const std::optional<std::filesystem::path>& simulationRoot, const std::filesystem::path& procStat) {
    if (simulationRoot) {
        const auto chosen = *simulationRoot / "sim" / "boottime";
        std::error_code ec;
        // An error while looking counts as absent, and procStat is read instead.
        if (std::filesystem::exists(chosen, ec)) {
            auto text = contents(chosen);
            return text ? number(*text).value_or(0) : 0;
        }
    }
    auto stat = contents(procStat);
    if (!stat) return 0;
    std::istringstream lines(*stat);
    for (std::string line; std::getline(lines, line);) {
        constexpr std::string_view key = "btime ";
        if (line.compare(0, key.size(), key) == 0) return number(std::string_view(line).substr(key.size())).value_or(0);
    }
    return 0;
}

}  // namespace quindle::platform
