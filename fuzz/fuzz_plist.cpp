// Property lists come from application copies and downloaded profiles: any bytes must either
// read or fail with PlistError, never crash.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/Plist.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        quindle::Plist::parse(std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const quindle::PlistError&) {
    }
    return 0;
}
