// Feeds arbitrary text to the block-list parser and looks up names taken from the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "services/Blocklist.h"
#include "services/SafeSearch.h"

using namespace quindle;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    Blocklist list;
    list.load(text, Date{});
    std::size_t count = 0;
    for (const std::string& name : list.names()) {
        // Every name the parser kept must be found again, with or without a subdomain.
        if (!list.contains(name) || !list.contains("www." + name)) __builtin_trap();
        ++count;
    }
    if (count != list.count()) __builtin_trap();
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        list.contains(line);
        SafeSearch::target(line);
        start = end + 1;
    }
    return 0;
}
