#pragma once
// What the DNS supervision reads from the Mac's network tools, as plain functions of their output
// text, so that every shape of output (empty, garbled, cut off, very long) can be tried without
// the tools. None of them throws; output they cannot make sense of gives empty results.
//
//   scutil --dns                       resolver #1
//                                        search domain[0] : home.example
//                                        nameserver[0] : 192.168.1.1        -> system resolver
//                                      resolver #2
//                                        domain   : corp.example.
//                                        nameserver[0] : 10.0.0.53          -> route corp.example
//   route -n get default               interface: en0                       -> "en0"
//   ipconfig getpacket en0             domain_name_server (ip_mult): {192.168.1.1, 1.0.0.1}
//   networksetup -listallnetworkservices
//                                      An asterisk (*) denotes that a network service is disabled.
//                                      Wi-Fi
//                                      *Thunderbolt Bridge                   -> ["Wi-Fi"]
//   networksetup -getdnsservers Wi-Fi  There aren't any DNS Servers set on Wi-Fi.   -> ["empty"]

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::dnsupstreams {

/// Resolvers for the names under particular domains (the proxy's `split`).
using Routes = std::map<std::string, std::vector<std::string>>;

/// The resolver the proxy answers on, which the services are pointed at.
inline constexpr std::string_view proxyAddress = "127.0.0.1";
/// The word networksetup takes for "no servers of its own", saved for such a service.
inline constexpr std::string_view noServers = "empty";
/// The port when QUINDLE_DNS_PORT gives none.
inline constexpr uint16_t defaultPort = 53;

/// Whether an address may serve as an upstream: it holds a dot (IPv4), is not a loopback
/// address (which may be the proxy itself) and is not 100.100.100.100, a tunnel's own resolver
/// that answers only while the tunnel is up.
bool usable(std::string_view address);

/// The port in QUINDLE_DNS_PORT's value: a decimal number of 0 to 65535 with an optional sign;
/// `defaultPort` for an absent, empty or other value.
uint16_t portFrom(const char* value);

/// The resolvers in QUINDLE_DNS_UPSTREAMS's value: IPv4 addresses separated by spaces or tabs, each
/// once, in order; anything else in it is passed over. None for an absent or empty value.
std::vector<std::string> resolversFrom(const char* value);

/// The name servers of the resolvers without a domain (the default and the interface-scoped
/// ones), usable ones only, each once, in order of appearance.
std::vector<std::string> systemResolvers(std::string_view scutilDNS);

/// The servers of each resolver that belongs to a domain (lower case, without a trailing dot),
/// except "local" and the reverse-lookup domains; non-loopback IPv4 servers only.
Routes splitResolvers(std::string_view scutilDNS);

/// The interface of the default route; empty when the output names none.
std::string defaultInterface(std::string_view routeGet);

/// The usable DNS servers of a DHCP packet, in order (repeats kept).
std::vector<std::string> dhcpServers(std::string_view ipconfigPacket);

/// The enabled network services; none when the output has fewer than two lines.
std::vector<std::string> networkServices(std::string_view listAll);

/// A service's reading of its DNS servers, with white space and line ends trimmed.
std::string reading(std::string_view getDNSServers);

/// What to save for a service before it is pointed at the proxy: `noServers` when the reading
/// says it has none of its own, else its lines. Nothing for an empty reading: the tool failed or
/// timed out, and what the service had is not known.
std::optional<std::vector<std::string>> toSave(std::string_view reading);

/// The servers to give a service back: the saved list, or `noServers` for an empty list (kept
/// by an older daemon for a reading that failed), which the tool would refuse.
std::vector<std::string> toRestore(const std::vector<std::string>& saved);

/// "none", or "domain via a b, other.domain via c", sorted by domain.
std::string routesText(const Routes& routes);

}  // namespace quindle::dnsupstreams
