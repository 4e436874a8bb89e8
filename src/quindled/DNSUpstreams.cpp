/*
 * Turns the text printed by the Mac's network tools, and two settings given as strings, into lists
 * of addresses, routes, service names and a port. The parsers share no state: most cut the output
 * into trimmed lines, pick lines by their opening words or a key, and take the value after a
 * colon. The two resolver parsers also carry the current block's domain from line to line, so they
 * depend on the order of the lines. For a service's own servers, the output goes through
 * `reading`, then `toSave`, and the saved list later through `toRestore`.
 */
#include "DNSUpstreams.h"

#include <algorithm>

#include <arpa/inet.h>

#include "base/Text.h"

namespace quindle::dnsupstreams {

namespace {

/// The non-empty lines of a tool's output, each trimmed of spaces and tabs.
std::vector<std::string> lines(std::string_view out) {
    std::vector<std::string> result;
    for (const auto& piece : text::split(out, '\n')) {
        // Trimming here is what lets callers test how a line starts, since the tools indent the
        // lines of a block.
        auto trimmed = text::trimSpacesTabs(piece);
        if (!trimmed.empty()) result.push_back(std::move(trimmed));
    }
    return result;
}

/// The text after the first (or last) ":", trimmed; empty when there is none.
std::string afterColon(std::string_view line, bool last) {
    size_t at = last ? line.rfind(':') : line.find(':');
    if (at == std::string_view::npos) return {};
    // A colon at the very end is fine: `substr` at the string's length gives an empty view.
    return text::trimWhitespace(line.substr(at + 1));
}

void addOnce(std::vector<std::string>& list, std::string value) {
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

}  // namespace

bool usable(std::string_view address) {
    return address.find('.') != std::string_view::npos && !text::startsWith(address, "127.") &&
           address != "100.100.100.100";
}

uint16_t portFrom(const char* value) {
    if (!value) return defaultPort;
    const auto number = text::signedInteger(value);  // "-0" is still 0
    // The range is checked before the narrowing cast, which would otherwise wrap 65589 to 53. Zero
    // passes.
    if (!number || *number < 0 || *number > 65535) return defaultPort;
    return static_cast<uint16_t>(*number);
}

std::vector<std::string> resolversFrom(const char* value) {
    std::vector<std::string> result;
    if (!value) return result;
    for (auto& word : text::words(value)) {
        in_addr address{};
        if (::inet_pton(AF_INET, word.c_str(), &address) == 1) addOnce(result, std::move(word));
    }
    return result;
}

std::vector<std::string> systemResolvers(std::string_view scutilDNS) {
    std::vector<std::string> result;
    bool scoped = false;  // the current resolver belongs to a domain
    for (const auto& line : lines(scutilDNS)) {
        // A new block clears the mark; within a block it stays set once a domain line is seen, so
        // that line has to come before the block's name servers. "search domain[0]" does not set
        // it, because the line starts with "search".
        if (text::startsWith(line, "resolver #")) {
            scoped = false;
        } else if (scoped || text::startsWith(line, "domain")) {
            scoped = true;
        } else if (text::startsWith(line, "nameserver[")) {
            // Taking the last colon leaves "1" of "fe80::1", which has no dot and is dropped.
            auto server = afterColon(line, /*last=*/true);
            if (usable(server)) addOnce(result, std::move(server));
        }
    }
    return result;
}

Routes splitResolvers(std::string_view scutilDNS) {
    Routes routes;
    std::optional<std::string> domain;
    for (const auto& line : lines(scutilDNS)) {
        if (text::startsWith(line, "resolver #")) {
            domain.reset();
        } else if (text::startsWith(line, "domain")) {
            // Domain names match whatever their case, so "Local" is the link-local domain too.
            auto name = text::lowercased(afterColon(line, /*last=*/false));
            // "Corp.Example." becomes "corp.example", so blocks that differ only in case or the
            // final dot share one route.
            if (!name.empty() && name.back() == '.') name.pop_back();
            // With the domain reset, the name servers that follow in this block are skipped.
            if (name.empty() || name == "local" || text::endsWith(name, ".arpa"))
                domain.reset();
            else
                domain = std::move(name);
        } else if (domain && text::startsWith(line, "nameserver[")) {
            auto server = afterColon(line, /*last=*/false);
            if (server.find('.') == std::string::npos || text::startsWith(server, "127.")) continue;
            addOnce(routes[*domain], std::move(server));
        }
    }
    return routes;
}

std::string defaultInterface(std::string_view routeGet) {
    for (const auto& line : lines(routeGet))
        if (line.find("interface:") != std::string::npos) return afterColon(line, /*last=*/true);
    return {};
}

std::vector<std::string> dhcpServers(std::string_view ipconfigPacket) {
    std::vector<std::string> result;
    for (const auto& line : lines(ipconfigPacket)) {
        if (line.find("domain_name_server") == std::string::npos) continue;
        std::string_view rest = line;
        if (size_t open = rest.rfind('{'); open != std::string_view::npos) rest.remove_prefix(open + 1);
        if (size_t close = rest.find('}'); close != std::string_view::npos) rest = rest.substr(0, close);
        for (const auto& piece : text::split(rest, ',')) {
            auto server = text::trimWhitespace(piece);
            if (usable(server)) result.push_back(std::move(server));
        }
        break;
    }
    return result;
}

std::vector<std::string> networkServices(std::string_view listAll) {
    auto all = lines(listAll);
    std::vector<std::string> result;
    // The first line is the tool's notice about asterisks, not a service, so the loop starts at 1.
    if (all.size() < 2) return result;
    for (size_t i = 1; i < all.size(); ++i)
        if (!text::startsWith(all[i], "*")) result.push_back(std::move(all[i]));
    return result;
}

std::string reading(std::string_view getDNSServers) { return text::trimWhitespace(getDNSServers); }

std::optional<std::vector<std::string>> toSave(std::string_view reading) {
    // Tested first so that a failed reading is not mistaken for a service without servers. It
    // relies on the text having been trimmed by `reading`.
    if (reading.empty()) return std::nullopt;
    if (reading.find("any DNS") != std::string_view::npos) return std::vector<std::string>{std::string(noServers)};
    std::vector<std::string> servers;
    for (auto& line : text::split(reading, '\n'))
        if (!line.empty()) servers.push_back(std::move(line));
    return servers;
}

std::vector<std::string> toRestore(const std::vector<std::string>& saved) {
    if (saved.empty()) return {std::string(noServers)};
    return saved;
}

std::string routesText(const Routes& routes) {
    if (routes.empty()) return "none";
    std::vector<std::string> entries;
    for (const auto& [domain, servers] : routes) entries.push_back(domain + " via " + text::join(servers, " "));
    return text::join(entries, ", ");  // a std::map walks its domains in ascending order
}

}  // namespace quindle::dnsupstreams
