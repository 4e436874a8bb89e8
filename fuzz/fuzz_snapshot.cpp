// The menu-bar application reads the daemon's snapshot on every poll; any bytes must end in a
// snapshot or a JsonError, and a snapshot that reads must write and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "changes/Snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quindle::Snapshot s;
    try {
        s = quindle::Snapshot::parse(bytes);
    } catch (const quindle::JsonError&) {
        return 0;
    }
    (void)s.signedOut();
    (void)s.moreTimeTakesEffect();
    if (!(quindle::Snapshot::parse(s.json()) == s)) __builtin_trap();
    return 0;
}
