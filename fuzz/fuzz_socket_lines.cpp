// Request and reply lines of the control socket come from other programs: any bytes must decode
// to words or to nothing, and whatever decodes must survive being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "services/SocketProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view line(reinterpret_cast<const char*>(data), size);

    if (auto words = quindle::SocketProtocol::decodeRequest(line)) {
        if (quindle::SocketProtocol::decodeRequest(quindle::SocketProtocol::encodeRequest(*words)) != words) std::abort();
    }

    if (auto reply = quindle::SocketProtocol::decodeReply(line)) {
        if (quindle::SocketProtocol::decodeReply(quindle::SocketProtocol::encodeReply(*reply)) != reply) std::abort();
    }
    return 0;
}
