// The updater reads the release feed from the network; any bytes give a release or none, and a
// release's version never names a path.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "models/ReleaseFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto release = quindle::ReleaseFeed::read(bytes);
    if (release && release->version.find('/') != std::string::npos) __builtin_trap();
    return 0;
}
