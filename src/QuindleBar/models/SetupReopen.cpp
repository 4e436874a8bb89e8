/*
 * Carries one set-up step from one launch to the next in a small file under the home folder. One
 * side writes the step's bare name; the other reads it, deletes the file and looks the name up
 * again. Both build the path the same way, and an empty path, meaning no home folder is known,
 * makes them do nothing.
 */
#include "models/SetupReopen.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/Text.h"

namespace quindle::SetupReopen {

std::string marker(const std::string& home) {
    std::string folder = home;
    if (folder.empty()) {
        const char* env = std::getenv("HOME");
        if (!env || !*env) return "";
        folder = env;
    }
    return folder + markerPath;
}

void leave(SetupStep step, const std::string& home) {
    const std::string path = marker(home);
    if (path.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::string_view name = setupStepName(step);
    out.write(name.data(), static_cast<std::streamsize>(name.size()));
}

std::optional<SetupStep> take(const std::string& home) {
    const std::string path = marker(home);
    if (path.empty()) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // One byte over the limit tells a full file from an overlong one: 64 bytes pass, while 65 or
    // more fill the buffer and are refused below, after the removal.
    std::string bytes(readLimit + 1, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A folder opens but reads nothing; it names no step and, not being a file, stays.
    const bool read = !in.bad();
    bytes.resize(static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0)));
    in.close();
    std::error_code error;
    if (std::filesystem::is_regular_file(path, error)) std::filesystem::remove(path, error);
    if (!read || bytes.size() > readLimit) return std::nullopt;
    return setupStepNamed(text::sanitized(bytes));
}

}  // namespace quindle::SetupReopen
