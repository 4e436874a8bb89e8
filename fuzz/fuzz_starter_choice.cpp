// The root set-up worker reads the onboarding's choice from another process; any bytes must end
// in a choice or a JsonError, and a choice that reads must word itself, make its sets, and write
// and read back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rules/StarterSets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quindle::StarterSets::Choice c;
    try {
        c = quindle::StarterSets::Choice::parse(bytes);
    } catch (const quindle::JsonError&) {
        return 0;
    }
    (void)c.sentence();
    (void)c.siteSets();
    if (!(quindle::StarterSets::Choice::parse(c.json()) == c)) __builtin_trap();
    return 0;
}
