// The network tools' output as the DNS supervision reads it, from fixtures shaped like the tools'
// own output, and from output of any other shape.

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "DNSUpstreams.h"

namespace quindle::test {
namespace {

namespace up = dnsupstreams;
using Strings = std::vector<std::string>;

// Two default resolvers' worth of servers of every kind, a VPN's domain with a tunnel resolver,
// the multicast "local" domain and a reverse-lookup domain, then the scoped resolvers.
constexpr std::string_view scutilFixture = R"(DNS configuration

resolver #1
  search domain[0] : home.example
  nameserver[0] : 192.0.2.53
  nameserver[1] : fe80::1%en0
  nameserver[2] : 127.0.0.1
  nameserver[3] : 100.100.100.100
  if_index : 6 (en0)
  flags    : Request A records, Request AAAA records
  reach    : 0x00020002 (Reachable,Directly Reachable Address)

resolver #2
  domain   : Corp.Example.
  nameserver[0] : 10.8.0.1
  nameserver[1] : 100.100.100.100
  nameserver[2] : 10.8.0.1
  nameserver[3] : 127.0.0.1
  nameserver[4] : fd7a:115c::53
  order    : 1

resolver #3
  domain   : local
  nameserver[0] : 10.2.2.2
  options  : mdns
  order    : 300000

resolver #4
  domain   : 254.169.in-addr.arpa
  nameserver[0] : 10.1.1.1

resolver #5
  domain   : quiet.example
  nameserver[0] : 127.0.0.53

DNS configuration (for scoped queries)

resolver #1
	search domain[0] : home.example
	nameserver[0] : 192.0.2.53
	nameserver[1] : 198.51.100.7
	if_index : 6 (en0)
	flags    : Scoped, Request A records

resolver #2
  nameserver[0] : 203.0.113.5
  if_index : 14 (utun3)
  flags    : Scoped
)";

// The number must fill the entire value, with at most a sign before it: nothing is trimmed, so "
// 5353" and "5353 " both fall back to 53, the standard DNS port, as does "53a". The range check
// comes after the parse: 65535 is kept and 65536 falls back. Zero is an answer of its own, not a
// failure, so "0" and "-0" give 0 while "-5" gives 53.
TEST(DNSUpstreams, ThePortComesFromTheEnvironmentOnlyWhenItIsASixteenBitNumber) {
    struct Case {
        // Null stands for a variable that is not set, as distinct from one set to nothing; both
        // must give the default.
        const char* value;
        uint16_t port;
    };
    for (const Case& c : std::vector<Case>{{nullptr, 53},
                                           {"", 53},
                                           {"abc", 53},
                                           {"70000", 53},
                                           {"65536", 53},
                                           {"-5", 53},
                                           {"+", 53},
                                           {" 5353", 53},
                                           {"5353 ", 53},
                                           {"53a", 53},
                                           {"99999999999999999999999", 53},
                                           {"5353", 5353},
                                           {"+5353", 5353},
                                           {"65535", 65535},
                                           {"0", 0},
                                           {"-0", 0},
                                           {"005353", 5353}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(up::portFrom(c.value), c.port);
    }
}

TEST(DNSUpstreams, TheEnvironmentsResolversAreItsIPv4AddressesEachOnce) {
    struct Case {
        const char* value;
        Strings resolvers;
    };
    for (const Case& c : std::vector<Case>{{nullptr, {}},
                                           {"", {}},
                                           {"1.1.1.1", {"1.1.1.1"}},
                                           {" 127.77.0.1\t192.0.2.1  127.77.0.1 ", {"127.77.0.1", "192.0.2.1"}},
                                           {"1.1.1.1,8.8.8.8", {}},
                                           {"resolver.example ::1 1.1.1 256.1.1.1 192.0.2.9", {"192.0.2.9"}}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        EXPECT_EQ(up::resolversFrom(c.value), c.resolvers);
    }
}

TEST(DNSUpstreams, SystemResolversAreTheUsableServersOfResolversWithoutADomain) {
    EXPECT_EQ(up::systemResolvers(scutilFixture), (Strings{"192.0.2.53", "198.51.100.7", "203.0.113.5"}));
}

TEST(DNSUpstreams, RoutesByDomainAreLowerCaseWithoutTheDotAndSkipLocalAndReverseDomains) {
    // The tunnel's own resolver may serve its domain; loopback and IPv6 servers may not.
    EXPECT_EQ(up::splitResolvers(scutilFixture),
              (up::Routes{{"corp.example", {"10.8.0.1", "100.100.100.100"}}}));
    EXPECT_EQ(up::routesText(up::splitResolvers(scutilFixture)), "corp.example via 10.8.0.1 100.100.100.100");
    EXPECT_EQ(up::routesText({}), "none");
    // The text is ordered by domain, whatever order the routes were given in; the servers of a
    // domain keep theirs.
    EXPECT_EQ(up::routesText({{"b.example", {"10.0.0.2", "10.0.0.3"}}, {"a.example", {"10.0.0.1"}}}),
              "a.example via 10.0.0.1, b.example via 10.0.0.2 10.0.0.3");

    // Names match whatever their case; a domain line without a name routes nothing.
    for (const char* domain : {"Local", "LOCAL.", "254.169.IN-ADDR.ARPA", ""}) {
        // The server is a usable one, so an empty result can come only from the domain's name.
        const std::string scutil = std::string("resolver #1\n  domain   : ") + domain +
                                   "\n  nameserver[0] : 10.2.2.2\n";
        EXPECT_TRUE(up::splitResolvers(scutil).empty()) << domain;
    }
}

TEST(DNSUpstreams, UsableUpstreamsAreIPv4AndNeitherLoopbackNorTheTunnelResolver) {
    for (const char* yes : {"192.0.2.1", "1.1.1.1", "10.0.0.1", "100.100.100.101", "128.0.0.1"})
        EXPECT_TRUE(up::usable(yes)) << yes;
    for (const char* no : {"127.0.0.1", "127.77.1.2", "100.100.100.100", "fe80::1", "::1", "", "localhost"})
        EXPECT_FALSE(up::usable(no)) << no;
}

TEST(DNSUpstreams, DHCPServersComeFromTheDefaultRoutesInterfacePacket) {
    EXPECT_EQ(up::defaultInterface("   route to: default\ndestination: default\n       mask: default\n"
                                   "    gateway: 192.0.2.1\n  interface: en0\n      flags: <UP,GATEWAY,DONE>\n"),
              "en0");
    EXPECT_EQ(up::defaultInterface("route: writing to routing socket: not in table\n"), "");
    EXPECT_EQ(up::dhcpServers("op = BOOTREPLY\nyiaddr = 192.0.2.77\n"
                              "domain_name_server (ip_mult): {192.0.2.53, 203.0.113.9, 127.0.0.1, 192.0.2.53}\n"
                              "domain_name_server (ip_mult): {198.51.100.1}\nend (none):\n"),
              (Strings{"192.0.2.53", "203.0.113.9", "192.0.2.53"}));
    EXPECT_EQ(up::dhcpServers("op = BOOTREPLY\nend (none):\n"), Strings{});
}

TEST(DNSUpstreams, NetworkServicesAreTheEnabledOnesBelowTheHeader) {
    EXPECT_EQ(up::networkServices("An asterisk (*) denotes that a network service is disabled.\nWi-Fi\n\n"
                                  "*Thunderbolt Bridge\nUSB 10/100/1000 LAN\n"),
              (Strings{"Wi-Fi", "USB 10/100/1000 LAN"}));
    EXPECT_EQ(up::networkServices("An asterisk (*) denotes that a network service is disabled.\n"), Strings{});
    // The first line is dropped as the header without a look at its words, so a lone service name
    // gives nothing.
    EXPECT_EQ(up::networkServices("Wi-Fi\n"), Strings{});
}

TEST(DNSUpstreams, AReadingIsSavedAsItsLinesAsNoServersOrNotAtAll) {
    struct Case {
        std::string output;
        // Absent means that nothing may be saved; the single word "empty" means the service is
        // known to have no servers of its own.
        std::optional<Strings> saved;
        Strings restored;
    };
    for (const Case& c : std::vector<Case>{
             {"There aren't any DNS Servers set on Wi-Fi.\n", Strings{"empty"}, {"empty"}},
             {"192.0.2.1\n192.0.2.2\n", Strings{"192.0.2.1", "192.0.2.2"}, {"192.0.2.1", "192.0.2.2"}},
             {"\n  192.0.2.9 \n\n2001:db8::1\n", Strings{"192.0.2.9 ", "2001:db8::1"}, {"192.0.2.9 ", "2001:db8::1"}},
             // The tool failed or timed out: what the service had is not known.
             {"", std::nullopt, {}},
             {" \n\t\n", std::nullopt, {}},
         }) {
        SCOPED_TRACE(c.output);
        auto saved = up::toSave(up::reading(c.output));
        EXPECT_EQ(saved, c.saved);
        if (saved) {
            EXPECT_EQ(up::toRestore(*saved), c.restored);
        }
    }
    EXPECT_EQ(up::reading(" 127.0.0.1\n"), "127.0.0.1");
    // An empty list kept by an older daemon goes back as "no servers", which the tool accepts.
    EXPECT_EQ(up::toRestore({}), Strings{"empty"});
}

TEST(DNSUpstreams, OutputOfAnyShapeGivesEmptyResultsAndNeverFails) {
    // The loop at the end takes the first 16 entries by index: these 15 and the binary one
    // appended next. A shape added here must move that bound too.
    std::vector<std::string> shapes = {
        "",
        "\n\n\n",
        "nameserver[",
        "nameserver[0] :",
        "domain",
        "domain :",
        "domain : .",
        "resolver #",
        "interface:",
        "domain_name_server",
        "domain_name_server }{",
        "domain_name_server {",
        "domain_name_server }",
        std::string(1 << 16, ':'),
        std::string(1 << 16, '\n'),
    };
    static const char binary[] = "\0\xff\xfe nameserver[0] : \x80";
    // The explicit length keeps the leading zero byte, where a plain C string would end at once,
    // and leaves out the terminator.
    shapes.emplace_back(binary, sizeof binary - 1);
    // The literal is split because a hex escape takes every hex digit after it: joined,
    // "\xff0123456789" would be one escape out of range.
    static const char alphabet[] = "abc:{}[]#,. \n\t\x80\xff" "0123456789";
    // A fixed seed gives the same noise at every run, so a failure can be repeated.
    std::mt19937 random(45);
    for (int i = 0; i < 200; ++i) {
        std::string noise(random() % 300, '\0');
        for (auto& c : noise) c = alphabet[random() % (sizeof alphabet - 1)];
        shapes.push_back(noise);
    }
    // Noise may happen to hold something that parses, so what is checked for every shape is what
    // holds of any result: servers are usable and no route is without one. The last three calls
    // need only return.
    for (const auto& out : shapes) {
        for (const auto& server : up::systemResolvers(out)) EXPECT_TRUE(up::usable(server));
        for (const auto& [domain, servers] : up::splitResolvers(out)) EXPECT_FALSE(servers.empty());
        for (const auto& server : up::dhcpServers(out)) EXPECT_TRUE(up::usable(server));
        up::defaultInterface(out);
        up::networkServices(out);
        up::toSave(up::reading(out));
    }
    // Only the fixed shapes must give nothing; noise of several lines may well yield service
    // names.
    for (size_t i = 0; i < 16; ++i) {
        const auto& out = shapes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(up::systemResolvers(out), Strings{});
        EXPECT_EQ(up::splitResolvers(out), up::Routes{});
        EXPECT_EQ(up::dhcpServers(out), Strings{});
        EXPECT_EQ(up::networkServices(out), Strings{});
    }
}

}  // namespace
}  // namespace quindle::test
