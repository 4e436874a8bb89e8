// Feeds arbitrary text to the readers of the network tools' output (scutil, route, ipconfig,
// networksetup) and checks what they keep: only usable upstreams, no empty route, nothing saved
// for a reading without text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "DNSUpstreams.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    namespace up = dnsupstreams;
    for (const auto& server : up::systemResolvers(text))
        if (!up::usable(server)) __builtin_trap();
    for (const auto& server : up::dhcpServers(text))
        if (!up::usable(server)) __builtin_trap();
    for (const auto& [domain, servers] : up::splitResolvers(text)) {
        if (servers.empty() || domain == "local") __builtin_trap();
        for (const auto& server : servers)
            if (server.find('.') == std::string::npos || server.rfind("127.", 0) == 0) __builtin_trap();
    }
    up::routesText(up::splitResolvers(text));
    up::defaultInterface(text);
    for (const auto& service : up::networkServices(text))
        if (service.empty() || service.front() == '*') __builtin_trap();
    auto reading = up::reading(text);
    auto saved = up::toSave(reading);
    if (reading.empty() != !saved.has_value()) __builtin_trap();
    if (saved && up::toRestore(*saved).empty()) __builtin_trap();
    up::portFrom(std::string(text).c_str());
    return 0;
}
