// settings.json can be edited outside the system; reading any bytes must end in a document or
// a JsonError, and a document that reads must write and read again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/Settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quindle::Settings s;
    try {
        s = quindle::Settings::parse(bytes);
    } catch (const quindle::JsonError&) {
        return 0;
    }
    // Written bytes must read back; a failure here escapes and is reported as a crash.
    (void)quindle::Settings::parse(s.json());
    return 0;
}
