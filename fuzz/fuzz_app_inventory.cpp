// The daemon reads the application list that the menu-bar application sends with `apps`; any
// bytes must give a list (empty when unreadable) that writes and reads back unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "state/AppInventory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto apps = quindle::AppInventory::decode(bytes);
    for (const auto& app : apps) (void)quindle::AppInfo::categoryName(app.category);
    (void)quindle::AppInfo::categoryName(bytes);
    if (!(quindle::AppInventory::decode(quindle::AppInventory::encode(apps)) == apps)) __builtin_trap();
    return 0;
}
