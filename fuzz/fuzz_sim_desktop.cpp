// The simulated Mac's desktop files are written by tests and by a person: any bytes in the event
// lines and the running-applications document must be read or passed over, never crash. The
// input is split at its first NUL byte: the event lines before it, the document after it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "InputSource.h"
#include "Workspace.h"

namespace {

/// The simulated Mac's root for the whole run, removed when the run ends.
struct Root {
    std::filesystem::path path;
    Root() {
        char name[] = "/tmp/quindle-fuzz-desktop-XXXXXX";
        const char* folder = ::mkdtemp(name);
        if (!folder) std::abort();
        path = folder;
        std::filesystem::create_directories(path / "sim");
    }
    ~Root() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

const std::filesystem::path& root() {
    static const Root made;
    return made.path;
}

void write(const std::filesystem::path& file, std::string_view bytes) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quindle::platform;
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    const size_t split = all.find('\0');
    const std::string_view events = all.substr(0, split);
    const std::string_view document = split == std::string_view::npos ? std::string_view() : all.substr(split + 1);

    const std::string prefix = root().string();
    std::filesystem::remove(root() / "sim/input-events");
    auto input = InputSource::simulated(prefix);
    input->monitor(InputSource::Events::mouse, [](const InputSource::Event&) {});
    input->monitor(InputSource::Events::keyboard, [](const InputSource::Event&) {});
    write(root() / "sim/input-events", events);
    input->deliver();

    write(root() / "sim/workspace.json", document);
    auto apps = Workspace::applications(prefix);
    apps->observeActivations([](const Workspace::RunningApplication&) {});
    for (const auto& app : apps->running()) apps->hide(app.pid);
    apps->frontmost();
    apps->deliver();
    return 0;
}
