// Feeds arbitrary bytes as one TCP connection's stream: every message the framing takes out is
// handed to the DNS message operations the proxy runs on it, as the proxy does.
#include <cstddef>
#include <cstdint>

#include "services/DNSFraming.h"
#include "services/DNSMessage.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte picks the reader's limit, so limits below and above the lengths seen are tried.
    if (size == 0) return 0;
    const std::size_t limit = static_cast<std::size_t>(data[0]) * 32 + 1;
    const Bytes stream(data + 1, data + size);
    std::size_t at = 0;
    while (true) {
        ByteView unread(stream.data() + at, stream.size() - at);
        DNSFraming::Next next = DNSFraming::next(unread, limit);
        if (next.status != DNSFraming::Status::message) break;
        if (next.length == 0 || next.length > limit || DNSFraming::lengthSize + next.length > unread.size())
            __builtin_trap();
        // An exact-size copy, so that any read past the message is caught.
        const Bytes message(unread.begin() + DNSFraming::lengthSize,
                            unread.begin() + static_cast<std::ptrdiff_t>(DNSFraming::lengthSize + next.length));
        if (auto q = DNSMessage::question(message)) DNSMessage::blockedResponse(message, q->second);
        Bytes framed = DNSFraming::framed(DNSMessage::servfail(message));
        if (framed.size() < DNSFraming::lengthSize) __builtin_trap();
        at += DNSFraming::lengthSize + next.length;
    }
    return 0;
}
