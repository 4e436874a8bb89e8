/*
 * Opens a bundle folder, reads its property list once at construction, and answers questions about
 * it. The main bundle is either an override set through useAsMain or the one derived from the
 * running executable, and one mutex guards that choice.
 */
#include "ground/Bundle.h"

#include <mutex>
#include <system_error>

#include "ExecutablePath.h"

namespace quindle {

namespace {

bool isFolder(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

std::mutex& mainLock() {
    static std::mutex lock;
    return lock;
}

std::optional<std::filesystem::path>& mainOverride() {
    static std::optional<std::filesystem::path> path;
    return path;
}

}  // namespace

Bundle::Bundle(std::filesystem::path path) : path_(std::move(path)), info_(Plist::load(path_ / "Contents" / "Info.plist")) {
    // A property list whose root is not a dictionary counts as absent, so infoString needs a
    // single check.
    if (info_ && !info_->dict()) info_.reset();
}

std::optional<Bundle> Bundle::at(const std::filesystem::path& path) {
    if (path.empty() || !isFolder(path)) return std::nullopt;
    return Bundle(path);
}

Bundle Bundle::ofExecutable(const std::filesystem::path& executable) {
    auto folder = executable.parent_path();
    // From X.app/Contents/MacOS, two steps up give X.app. An executable elsewhere uses its own
    // folder as the bundle.
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents")
        return Bundle(folder.parent_path().parent_path());
    return Bundle(folder);
}

Bundle Bundle::main() {
    std::lock_guard guard(mainLock());
    if (mainOverride()) return Bundle(*mainOverride());
    // Worked out once, on the first call without an override, and copied out afterwards.
    static const Bundle own = ofExecutable(platform::executablePath());
    return own;
}

void Bundle::useAsMain(const std::optional<std::filesystem::path>& path) {
    std::lock_guard guard(mainLock());
    mainOverride() = path;
}

std::optional<std::filesystem::path> Bundle::resources() const {
    auto folder = path_ / "Contents" / "Resources";
    if (!isFolder(folder)) return std::nullopt;
    return folder;
}

std::optional<std::string> Bundle::infoString(const std::string& key) const {
    if (!info_) return std::nullopt;
    return info_->stringAt(key);
}

bool inApplications(const std::string& bundlePath, const std::string& rootPrefix) {
    // The closing slash keeps a sibling such as /ApplicationsOld from matching.
    return bundlePath.rfind(rootPrefix + "/Applications/", 0) == 0;
}

}  // namespace quindle
