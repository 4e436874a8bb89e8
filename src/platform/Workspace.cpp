// The stand-in for the workspace on a machine without one: it opens nothing but keeps a record.

#include "Workspace.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <system_error>

#include "base/Plist.h"

namespace quindle::platform::Workspace {

namespace {

std::mutex& recordLock() {
    static std::mutex lock;
    return lock;
}

std::vector<std::string>& record() {
    static std::vector<std::string> opened;
    return opened;
}

std::vector<std::string>& fileRecord() {
    static std::vector<std::string> opened;
    return opened;
}

bool isFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

}  // namespace

void noteOpened(const std::string& what) {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    if (!root || !*root) return;
    // One writer at a time, so two lines never run into each other.
    static std::mutex fileLock;
    std::lock_guard guard(fileLock);
    std::filesystem::path folder = std::filesystem::path(root) / "sim";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream(folder / "opened", std::ios::app | std::ios::binary) << what << '\n';
}

bool openURL(const std::string& url) {
    if (url.empty() || url.find_first_of("\r\n") != std::string::npos) return false;
    std::lock_guard guard(recordLock());
    record().push_back(url);
    noteOpened(url);
    return true;
}

std::vector<std::string> openedURLs() {
    std::lock_guard guard(recordLock());
    return record();
}

bool openFile(const std::string& path) {
    // A line break would make two lines of the record; a file that is not there opens nothing.
    if (path.empty() || path.find_first_of("\r\n") != std::string::npos || !isFile(path)) return false;
    std::lock_guard guard(recordLock());
    fileRecord().push_back(path);
    noteOpened(path);
    return true;
}

std::vector<std::string> openedFiles() {
    std::lock_guard guard(recordLock());
    return fileRecord();
}

std::optional<std::filesystem::path> iconFile(const std::filesystem::path& path) {
    auto info = Plist::load(path / "Contents" / "Info.plist");
    if (!info) return std::nullopt;
    auto name = info->stringAt("CFBundleIconFile");
    if (!name || name->empty() || *name == "." || *name == ".." || name->find('/') != std::string::npos)
        return std::nullopt;
    std::filesystem::path resources = path / "Contents" / "Resources";
    std::vector<std::filesystem::path> candidates{resources / *name};
    if (std::filesystem::path(*name).extension().empty()) {
        candidates.push_back(resources / (*name + ".icns"));
        candidates.push_back(resources / (*name + ".png"));
    }
    for (const auto& candidate : candidates)
        if (isFile(candidate)) return candidate;
    return std::nullopt;
}

}  // namespace quindle::platform::Workspace
