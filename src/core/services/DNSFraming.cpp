/*
 * Splits a byte stream into length-prefixed DNS messages and puts the prefix on outgoing ones,
 * keeping no state between calls.
 */
#include "services/DNSFraming.h"

namespace quindle {

DNSFraming::Next DNSFraming::next(ByteView unread, std::size_t limit) {
    if (unread.size() < lengthSize) return {Status::more, 0};
    std::size_t length = static_cast<std::size_t>(unread[0] << 8 | unread[1]);
    // Judged before the body arrives, so the reader never waits or buffers for a message it would
    // refuse.
    if (length == 0 || length > limit) return {Status::unusable, length};
    // The subtraction can't wrap, since two bytes are known to be there.
    if (unread.size() - lengthSize < length) return {Status::more, length};
    return {Status::message, length};
}

Bytes DNSFraming::framed(ByteView message) {
    if (message.size() > maxMessage) return {};
    Bytes out;
    out.reserve(lengthSize + message.size());
    out.push_back(static_cast<std::uint8_t>(message.size() >> 8));
    out.push_back(static_cast<std::uint8_t>(message.size() & 0xFF));
    out.insert(out.end(), message.begin(), message.end());
    return out;
}

}  // namespace quindle
