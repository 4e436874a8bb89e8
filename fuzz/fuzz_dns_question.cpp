// Feeds arbitrary datagrams to every DNS message operation the proxy runs on outside input.
#include <cstddef>
#include <cstdint>

#include "services/DNSMessage.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size copy, so that any read past the datagram is caught.
    const Bytes message(data, data + size);
    if (auto q = DNSMessage::question(message)) {
        DNSMessage::blockedResponse(message, q->second);
        DNSMessage::blockedResponse(message, DNSMessage::typeA);
        DNSMessage::response(message, {"192.0.2.1", "not an address"}, 300);
        DNSMessage::question(DNSMessage::query(q->first, q->second, 1));
    }
    DNSMessage::questionEnd(message);
    Bytes failure = DNSMessage::servfail(message);
    if (failure.size() > DNSMessage::maxServfail && message.size() > DNSMessage::maxServfail) __builtin_trap();
    DNSMessage::addresses(message);
    DNSMessage::isAnswer(message);
    return 0;
}
