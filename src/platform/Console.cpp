// Stand-in for the console's owner.

#include "Console.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

namespace quindle::platform {

std::optional<uint32_t> consoleOwner() {
    if (const char* root = std::getenv("QUINDLE_SIM_ROOT")) {
        std::ifstream in(std::string(root) + "/dev/console", std::ios::binary);
        // Returning here keeps a simulated run from falling through to the real device.
        if (!in) return std::nullopt;
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
        uint32_t uid = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), uid);
        // Parsing stops at the first non-digit, so "501x" leaves end short of the text's end and
        // is refused; "-1" and 4294967296 set error instead. Only trailing blanks were trimmed, so
        // " 501" fails too.
        if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return uid;
    }
    struct stat st {};
    if (::stat("/dev/console", &st) != 0) return std::nullopt;
    return static_cast<uint32_t>(st.st_uid);
}

}  // namespace quindle::platform
