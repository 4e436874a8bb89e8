#pragma once
// Byte-level DNS messages (RFC 1035) as the local DNS proxy reads and writes them.
//
// Every operation works on a raw UDP payload. None keeps state or throws: unusable input gives
// nothing, an empty list, or a SERVFAIL made from the query; every read stays inside the message.
//
//   header (12 bytes)  id id | flags flags | QDCOUNT | ANCOUNT | NSCOUNT | ARCOUNT
//   question           3 w w w 7 e x a m p l e 3 c o m 0 | QTYPE | QCLASS
//
// Example: the blocked answer to an A query for "ads.example" is the query cut after its
// question, flags 0x81 0x80, ANCOUNT 1, then C0 0C 00 01 00 01 00 00 00 05 00 04 00 00 00 00.
//
// `DNSProxy` derives from this type, so these are also `DNSProxy::question(...)` and so on.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quindle {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

struct DNSMessage {
    static constexpr std::size_t headerSize = 12;
    static constexpr std::uint16_t typeA = 1;
    static constexpr std::uint16_t typeAAAA = 28;
    /// HTTPS service binding (RFC 9460), which may carry address hints.
    static constexpr std::uint16_t typeHTTPS = 65;
    static constexpr std::size_t maxLabel = 63;
    /// Longest name on the wire: its label lengths, labels and the final zero byte.
    static constexpr std::size_t maxNameWire = 255;
    static constexpr std::uint32_t blockedTTL = 5;
    /// Longest SERVFAIL made from a query.
    static constexpr std::size_t maxServfail = 512;

    /// A question: the lower-case name (labels joined with ".", no final dot; "" for the root)
    /// and the record type.
    using Question = std::pair<std::string, std::uint16_t>;

    /// The first question of a query, or nothing when the query is unusable: shorter than
    /// 13 bytes, no question, a label of 64 bytes or more (compression pointers included), a
    /// label or name running past the end, a name over 255 bytes, or fewer than 4 bytes after it.
    static std::optional<Question> question(ByteView query);

    /// As `question`, with the name written into `name` (its storage reused); gives the type.
    static std::optional<std::uint16_t> questionInto(ByteView query, std::string& name);

    /// The offset just past the first question's QCLASS, or nothing when that lies past the end.
    static std::optional<std::size_t> questionEnd(ByteView message);

    /// A recursion-desired query for one name of class IN.
    static Bytes query(std::string_view name, std::uint16_t qtype, std::uint16_t id);

    /// The made-up answer for a blocked name: 0.0.0.0 for A, :: for AAAA, no data otherwise.
    static Bytes blockedResponse(ByteView query, std::uint16_t qtype);

    /// As `blockedResponse`, written into `out` (its storage reused).
    static void blockedResponseInto(ByteView query, std::uint16_t qtype, Bytes& out);

    /// A made-up answer holding A records for the given dotted IPv4 addresses (at most 255;
    /// entries that are not four decimal bytes are left out and not counted).
    static Bytes response(ByteView query, const std::vector<std::string>& ipv4, std::uint32_t ttl);

    /// A SERVFAIL reply made from the query.
    static Bytes servfail(ByteView query);

    /// The addresses of a reply's A and AAAA answers in order: dotted IPv4, "::" for an all-zero
    /// IPv6 address and "ipv6" for any other.
    static std::vector<std::string> addresses(ByteView reply);

    /// True when the reply's rcode is NOERROR or NXDOMAIN.
    static bool isAnswer(ByteView reply);

    static std::uint16_t identifier(ByteView message);
    static void setIdentifier(Bytes& message, std::uint16_t id);
};

}  // namespace quindle
