#pragma once
// DNS messages over a byte stream: each one behind its length as two big-endian bytes, several
// one after another on one connection (RFC 1035 4.2.2, RFC 7766).
//
//   00 1D | 29 bytes of a query | 00 21 | 33 bytes of the next query | 00 ...
//
// Every byte from a peer is hostile: the length is read before the message, a message is taken
// only once all of it is there, and a length of zero or above the reader's limit makes the whole
// stream unusable (nothing after it can be trusted to start a message).

#include <cstddef>

#include "services/DNSMessage.h"

namespace quindle {

struct DNSFraming {
    static constexpr std::size_t lengthSize = 2;
    /// The longest message a length can announce.
    static constexpr std::size_t maxMessage = 65535;

    enum class Status { more, message, unusable };
    /// What the start of a stream's unread bytes holds: not yet a whole message (`more`), a whole
    /// message at [`lengthSize`, `lengthSize` + `length`) (`message`), or a length of zero or
    /// above `limit` (`unusable`).
    struct Next {
        Status status = Status::more;
        std::size_t length = 0;
    };
    static Next next(ByteView unread, std::size_t limit);

    /// The message behind its length; nothing (empty) for a message longer than `maxMessage`.
    static Bytes framed(ByteView message);
};

}  // namespace quindle
