/*
 * Reads and writes raw DNS messages: takes the name and type out of a query, builds queries, and
 * makes answers or failures from the query's own bytes. A made-up answer starts as a copy of the
 * query up to the end of its question, which keeps the id, and then gains records whose name
 * points back at that question. Where no question end is found, the failure reply takes its place.
 * The functions share no state.
 */
#include "services/DNSMessage.h"

#include <array>

#include "base/Text.h"

namespace quindle {

namespace {

// The first byte marks a response with recursion desired; the second says recursion is available,
// with response code 0.
constexpr std::uint8_t answerFlags[2] = {0x81, 0x80};
// The same flags with response code 2, server failure.
constexpr std::uint8_t failureFlags[2] = {0x81, 0x82};
// The two top bits mark a compression pointer; the rest is offset 12, where the question's name
// starts right after the header.
constexpr std::uint8_t pointerToQuestion[2] = {0xC0, 0x0C};
constexpr std::uint8_t classIN[2] = {0x00, 0x01};

// Checks no bounds: the caller must know that both bytes are there.
std::uint16_t read16(ByteView m, std::size_t at) {
    return static_cast<std::uint16_t>((m[at] << 8) | m[at + 1]);
}

void put16(Bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
}

void put32(Bytes& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v >> 16));
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
}

void append(Bytes& out, const std::uint8_t (&bytes)[2]) { out.insert(out.end(), bytes, bytes + 2); }

bool isAscii(std::string_view s) {
    for (unsigned char c : s) {
        if (c >= 0x80) return false;
    }
    return true;
}

/// The start of a made-up answer: the query up to the end of its question, answer flags, and
/// every count after QDCOUNT cleared.
void answerHeadInto(ByteView query, std::size_t end, Bytes& r) {
    r.assign(query.begin(), query.begin() + static_cast<std::ptrdiff_t>(end));
    r[2] = answerFlags[0];
    r[3] = answerFlags[1];
    // Bytes 6 to 11 count the answer, authority and additional records. The copy ends before any
    // of these, so counts left from the query would announce records that aren't there.
    for (std::size_t i = 6; i < DNSMessage::headerSize; ++i) r[i] = 0;
}

Bytes answerHead(ByteView query, std::size_t end) {
    Bytes r;
    answerHeadInto(query, end, r);
    return r;
}

/// Reads "a.b.c.d" with each piece a decimal byte; empty pieces are dropped.
std::optional<std::array<std::uint8_t, 4>> dottedQuad(std::string_view text) {
    std::array<std::uint8_t, 4> out{};
    std::size_t n = 0;
    for (const std::string& piece : text::split(text, '.')) {
        // So "1.2.3.4." with a closing dot still reads as 1.2.3.4.
        if (piece.empty()) continue;
        // Three digits at most keep the value below 1000, so it can't overflow before the check
        // against 255.
        if (n == 4 || piece.size() > 3) return std::nullopt;
        unsigned value = 0;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        out[n++] = static_cast<std::uint8_t>(value);
    }
    if (n != 4) return std::nullopt;
    return out;
}

/// Offset just past a name written out or ending in a compression pointer; nothing when the
/// name runs past the end or uses a reserved label kind.
std::optional<std::size_t> skipName(ByteView m, std::size_t at) {
    while (at < m.size()) {
        std::uint8_t len = m[at];
        if (len == 0) return at + 1;
        if ((len & 0xC0) == 0xC0) {
            if (at + 2 > m.size()) return std::nullopt;
            // A pointer ends the name where it stands. Its target isn't followed, so pointers that
            // form a loop do no harm here.
            return at + 2;
        }
        if (len & 0xC0) return std::nullopt;
        // This may step past the end; the loop condition then stops the walk and the name counts
        // as unreadable.
        at += 1 + len;
    }
    return std::nullopt;
}

/// The message cut to whole entries within `limit` bytes, with its four counts set to the
/// entries kept, so a shortened message never claims records it no longer holds.
Bytes cutToWholeEntries(ByteView m, std::size_t limit) {
    // The header is kept whatever the limit, so the message must hold at least its 12 bytes;
    // servfail checks that first.
    std::size_t end = DNSMessage::headerSize;
    std::array<std::uint16_t, 4> kept{};
    bool stopped = false;
    for (std::size_t section = 0; section < 4 && !stopped; ++section) {
        std::uint16_t count = read16(m, 4 + 2 * section);
        for (std::uint16_t i = 0; i < count; ++i) {
            std::optional<std::size_t> next = skipName(m, end);
            // A question has only type and class after its name, 4 bytes. A record has 10 fixed
            // bytes, the last two giving the length of the data that follows.
            if (next && section == 0) {
                *next += 4;
            } else if (next) {
                if (*next + 10 > m.size()) {
                    next.reset();
                } else {
                    *next += 10 + read16(m, *next + 8);
                }
            }
            // One entry that is unreadable or too long ends all sections, because the entries
            // behind it can't be kept without it.
            if (!next || *next > m.size() || *next > limit) {
                stopped = true;
                break;
            }
            end = *next;
            ++kept[section];
        }
    }
    Bytes r(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(end));
    for (std::size_t section = 0; section < 4; ++section) {
        r[4 + 2 * section] = static_cast<std::uint8_t>(kept[section] >> 8);
        r[5 + 2 * section] = static_cast<std::uint8_t>(kept[section] & 0xFF);
    }
    return r;
}

}  // namespace

std::optional<DNSMessage::Question> DNSMessage::question(ByteView q) {
    std::string name;
    std::optional<std::uint16_t> type = questionInto(q, name);
    if (!type) return std::nullopt;
    return Question{std::move(name), *type};
}

// The caller's string is reused, so repeated calls can avoid new allocations. After a failure it
// may hold the labels read so far; it counts only when a type is returned.
std::optional<std::uint16_t> DNSMessage::questionInto(ByteView q, std::string& name) {
    name.clear();
    if (q.size() < headerSize + 1) return std::nullopt;
    if (q[4] == 0 && q[5] == 0) return std::nullopt;
    bool ascii = true;
    std::size_t at = headerSize;
    while (at < q.size()) {
        std::size_t len = q[at];
        if (len == 0) {
            ++at;
            break;
        }
        if (len > maxLabel) return std::nullopt;  // also every compression pointer
        if (at + 1 + len > q.size()) return std::nullopt;
        std::string_view label(reinterpret_cast<const char*>(q.data() + at + 1), len);
        if (at > headerSize) name += '.';
        if (isAscii(label)) {
            name += label;
        } else {
            ascii = false;
            name += text::sanitized(label);
        }
        at += 1 + len;
    }
    // The limit applies to the wire form, with length bytes and closing zero: "a.example" takes 2
    // + 8 + 1 = 11 bytes.
    if (at - headerSize > maxNameWire) return std::nullopt;
    // This also refuses a name without a closing zero, since the walk then ends at the message's
    // end with no room for type and class.
    if (q.size() < at + 4) return std::nullopt;
    std::uint16_t type = read16(q, at);
    // DNS names compare without regard to case, so the result is lower-cased; plain ASCII is done
    // in place.
    if (ascii) {
        for (char& c : name)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    } else {
        name = text::lowercased(name);
    }
    return type;
}

// Steps over the first question's labels without reading them, then over type and class. For "a.b"
// that is 12 + 5 + 4 = 21. A label length that leads past the end is caught by the final check.
std::optional<std::size_t> DNSMessage::questionEnd(ByteView m) {
    std::size_t at = headerSize;
    while (at < m.size()) {
        std::size_t len = m[at];
        ++at;
        if (len == 0) break;
        at += len;
    }
    std::size_t end = at + 4;
    if (end > m.size()) return std::nullopt;
    return end;
}

Bytes DNSMessage::query(std::string_view name, std::uint16_t qtype, std::uint16_t id) {
    Bytes q;
    // The wire name is two bytes longer than its text (first length byte and closing zero); type
    // and class take the other four.
    q.reserve(headerSize + name.size() + 6);
    put16(q, id);
    // Asks for recursion.
    q.push_back(0x01);
    q.push_back(0x00);
    put16(q, 1);
    q.insert(q.end(), 6, 0);
    for (const std::string& piece : text::split(name, '.')) {
        // An empty piece, as after a closing dot, would be written as length zero and end the name
        // early.
        if (piece.empty()) continue;
        // Only fixed, well-formed names are asked; an overlong label is cut to stay well-formed.
        std::size_t len = std::min(piece.size(), maxLabel);
        q.push_back(static_cast<std::uint8_t>(len));
        q.insert(q.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(len));
    }
    q.push_back(0);
    put16(q, qtype);
    append(q, classIN);
    return q;
}

Bytes DNSMessage::blockedResponse(ByteView query, std::uint16_t qtype) {
    Bytes r;
    blockedResponseInto(query, qtype, r);
    return r;
}

// The query must not be a view of r, because r is overwritten while the query is still being read.
void DNSMessage::blockedResponseInto(ByteView query, std::uint16_t qtype, Bytes& r) {
    std::optional<std::size_t> end = questionEnd(query);
    if (!end) {
        r = servfail(query);
        return;
    }
    answerHeadInto(query, *end, r);
    // Other types get a successful answer without records, so the name exists but has nothing of
    // that type.
    if (qtype != typeA && qtype != typeAAAA) return;
    r[7] = 1;
    append(r, pointerToQuestion);
    put16(r, qtype);
    append(r, classIN);
    put32(r, blockedTTL);
    std::uint16_t length = qtype == typeA ? 4 : 16;
    put16(r, length);
    r.insert(r.end(), length, 0);
}

Bytes DNSMessage::response(ByteView query, const std::vector<std::string>& ipv4, std::uint32_t ttl) {
    std::optional<std::size_t> end = questionEnd(query);
    if (!end) return servfail(query);
    Bytes r = answerHead(query, *end);
    std::uint8_t written = 0;
    std::size_t considered = 0;
    for (const std::string& address : ipv4) {
        // Stops after 255 list entries, unusable ones included, so the count fits the single byte
        // written at the end.
        if (considered++ == 255) break;
        std::optional<std::array<std::uint8_t, 4>> quad = dottedQuad(address);
        if (!quad) continue;
        append(r, pointerToQuestion);
        put16(r, typeA);
        append(r, classIN);
        put32(r, ttl);
        put16(r, 4);
        r.insert(r.end(), quad->begin(), quad->end());
        ++written;
    }
    // Set last, because entries that aren't dotted IPv4 are skipped. With none usable, the answer
    // is successful but empty.
    r[7] = written;
    return r;
}

Bytes DNSMessage::servfail(ByteView query) {
    // Too short to hold flags and counts, so it goes back unchanged.
    if (query.size() < headerSize) return Bytes(query.begin(), query.end());
    // A query that fits is echoed whole, so its counts still match its records; a longer one is
    // cut and recounted.
    Bytes r = query.size() <= maxServfail ? Bytes(query.begin(), query.end())
                                          : cutToWholeEntries(query, maxServfail);
    r[2] = failureFlags[0];
    r[3] = failureFlags[1];
    return r;
}

std::vector<std::string> DNSMessage::addresses(ByteView m) {
    std::vector<std::string> out;
    if (m.size() < headerSize + 1) return out;
    std::optional<std::size_t> end = questionEnd(m);
    if (!end) return out;
    // This count is only the message's claim. The checks in the loop stop at the real end and keep
    // the addresses found until then.
    std::uint16_t count = read16(m, 6);
    std::size_t at = *end;
    for (std::uint16_t i = 0; i < count; ++i) {
        if (at + 12 > m.size()) break;
        // Values from 192 up have both top bits set: a two-byte pointer instead of a written-out
        // name.
        if (m[at] > 191) {
            at += 2;
        } else {
            while (at < m.size()) {
                std::size_t len = m[at++];
                if (len == 0) break;
                at += len;
            }
        }
        if (at + 10 > m.size()) break;
        std::uint16_t type = read16(m, at);
        std::size_t length = read16(m, at + 8);
        std::size_t data = at + 10;
        if (data + length > m.size()) break;
        // Records of other types, such as an alias, add nothing and are stepped over by their data
        // length.
        if (type == typeA && length == 4) {
            out.push_back(text::format("%u.%u.%u.%u", m[data], m[data + 1], m[data + 2], m[data + 3]));
        } else if (type == typeAAAA && length == 16) {
            // IPv6 addresses aren't spelled out: the result tells only the all-zero address, as
            // blockedResponse writes it, from any other.
            bool zero = true;
            for (std::size_t k = 0; k < 16; ++k) zero = zero && m[data + k] == 0;
            out.push_back(zero ? "::" : "ipv6");
        }
        at = data + length;
    }
    return out;
}

bool DNSMessage::isAnswer(ByteView m) {
    if (m.size() < 4) return false;
    std::uint8_t rcode = m[3] & 0x0F;
    // Code 0 is success and 3 means the name doesn't exist; both settle the question. A servfail
    // reply carries 2 and so doesn't count.
    return rcode == 0 || rcode == 3;
}

// Zero is also a valid id, so the result alone doesn't show that the message was too short.
std::uint16_t DNSMessage::identifier(ByteView m) { return m.size() < 2 ? 0 : read16(m, 0); }

void DNSMessage::setIdentifier(Bytes& m, std::uint16_t id) {
    if (m.size() < 2) return;
    m[0] = static_cast<std::uint8_t>(id >> 8);
    m[1] = static_cast<std::uint8_t>(id & 0xFF);
}

}  // namespace quindle
