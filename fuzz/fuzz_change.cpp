// Waiting rule changes are read back from state.json, which can be damaged or edited; reading any
// bytes must end in a change or a JsonError, a change that reads must write and read again as
// itself, and none of its read-only operations may fail.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "changes/Change.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    quindle::SettingsChange change;
    try {
        quindle::decode(quindle::json::parse(bytes), change, {});
    } catch (const quindle::JsonError&) {
        return 0;
    }
    quindle::SettingsChange back;
    quindle::decode(quindle::json::parse(quindle::json::write(quindle::toJson(change, {}))), back, {});
    if (!(back == change)) throw std::logic_error("a change did not read back as itself");
    (void)change.description();
    (void)change.split(change.fields());
    (void)change.setName();
    return 0;
}
