// Feeds arbitrary text to the focus-app line reader; whatever it reads must write back to a line
// that reads to the same entries.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/FocusTally.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto entries = focustally::read(text);
    for (const auto& entry : entries)
        if (entry.minutes < 0 || entry.name.empty()) __builtin_trap();
    if (focustally::read(focustally::write(entries)) != entries) __builtin_trap();
    return 0;
}
