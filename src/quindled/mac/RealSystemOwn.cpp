// What the daemon keeps of its own, made its own again after a window.
//
// The window's administrator is root: they can give any of the daemon's files or folders away,
// open them to others, flag them, give them entries, link them to files of theirs or make new
// ones. The daemon checks each file before it uses it (mac/Files.h); what it does not use often,
// or not at all (reports, the leave log, anything made there), is gone through here at the end,
// a bounded part at each step, so that nothing below its folder is left where another account
// could write it.

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/AdapterPaths.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "mac/SetAside.h"

namespace quindle {

namespace {

/// The daemon's own files outside its folder.
constexpr std::string_view kOwnElsewhere[] = {kLeaveLog};
/// What the daemon trusts rather than records: one of these that was not its own is set aside,
/// never trusted again (a list is then fetched again, a secret asked for again).
constexpr std::string_view kTrusted[] = {"/Library/quindle/blocklist.txt", "/Library/quindle/state/categories/",
                                         "/Library/quindle/held/"};

/// The most entries one call looks at, and the longest it goes on: whatever the window made there,
/// a step stays a step; the rest waits for the next.
constexpr size_t lookedAtMost = 4096;
constexpr std::chrono::milliseconds lookingTime{100};
/// The daemon makes no folder deeper than this below its own; a deeper one is set aside whole.
constexpr size_t deepest = 4;
/// The most mends one walk says one by one; the rest are counted in one line at its end.
constexpr size_t saidAtMost = 32;
/// The most different mends the checks before use say once each over a run.
constexpr size_t rememberedAtMost = 256;

bool trusted(const std::string& path) {
    for (std::string_view fixed : kTrusted) {
        const std::string at = RealSystem::path(fixed);
        if (fixed.back() == '/' ? path.compare(0, at.size(), at) == 0 : path == at) return true;
    }
    return false;
}

std::string line(const std::string& path, const files::Mend& mend) {
    return RealSystem::stamp() + "  " + path + " was not Quindle's own (" + mend.why + "); " + mend.done;
}

std::mutex saidLock;
std::set<std::string> said;

DIR* openListing(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    DIR* dir = ::fdopendir(fd);
    if (!dir) ::close(fd);
    return dir;
}

}  // namespace

struct RealSystem::OwnWalk {
    struct Level {
        std::string path;
        DIR* dir = nullptr;
        size_t depth = 0;
    };
    std::vector<Level> levels;
    std::set<std::string> leftToTheirChecks;
    size_t mended = 0;

    ~OwnWalk() { close(); }
    void close() {
        for (Level& level : levels) ::closedir(level.dir);
        levels.clear();
    }
};

void RealSystem::watchOwnFiles() {
    files::asideFolder = path(kAside);
    files::onMended = [](const std::string& file, const files::Mend& mend) {
        {
            std::lock_guard hold(saidLock);
            if (said.size() >= rememberedAtMost) said.clear();
            if (!said.insert(file + "\n" + mend.why + "\n" + mend.done).second) return;
        }
        appendLog(line(file, mend));
    };
}

bool RealSystem::putOwnFilesRight() {
    if (!ownWalk_) ownWalk_ = std::make_shared<OwnWalk>();
    OwnWalk& walk = *ownWalk_;
    auto tell = [&](const std::string& file, const files::Mend& mend) {
        if (mend.why.empty()) return;
        if (walk.mended++ < saidAtMost) appendLog(line(file, mend));
    };
    if (walk.levels.empty()) {
        walk.mended = 0;
        for (std::string_view fixed : kOwnElsewhere) {
            files::Mend mend;
            files::mendOwn(path(fixed), files::IfNotOwn::putRight, &mend);
            tell(path(fixed), mend);
        }
        const std::string base = path(kQuindleFolder);
        struct stat st {};
        // No folder there is the protected folders' checks' to put back, not this walk's.
        if (::lstat(base.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return true;
        files::Mend mend;
        files::mendOwnFolder(base, &mend);
        tell(base, mend);
        DIR* dir = openListing(base);
        if (!dir) return true;
        walk.leftToTheirChecks = {path(kKept), path(kAside)};
        for (const std::string& file : protectedPaths()) walk.leftToTheirChecks.insert(file);
        walk.levels.push_back({base, dir, 0});
    }
    const auto until = std::chrono::steady_clock::now() + lookingTime;
    size_t looked = 0;
    while (!walk.levels.empty()) {
        if (looked >= lookedAtMost || std::chrono::steady_clock::now() >= until) return false;
        OwnWalk::Level& level = walk.levels.back();
        const dirent* entry = ::readdir(level.dir);
        if (!entry) {
            ::closedir(level.dir);
            walk.levels.pop_back();
            continue;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        ++looked;
        const std::string file = level.path + "/" + std::string(name);
        if (walk.leftToTheirChecks.count(file) > 0) continue;
        struct stat st {};
        if (::fstatat(::dirfd(level.dir), std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        files::Mend mend;
        if (!S_ISDIR(st.st_mode)) {
            files::mendOwn(file, trusted(file) ? files::IfNotOwn::setAside : files::IfNotOwn::putRight, &mend);
            tell(file, mend);
            continue;
        }
        const size_t depth = level.depth + 1;
        if (depth > deepest) {
            mend.why = "a folder deeper than Quindle makes";
            mend.done = SetAside::move(file, path(kAside)) ? "set aside" : "could not be set aside";
            tell(file, mend);
            continue;
        }
        if (!files::mendOwnFolder(file, &mend) && !mend.why.empty()) {
            mend.done += SetAside::move(file, path(kAside)) ? "; set aside" : "; nor set aside";
            tell(file, mend);
            continue;
        }
        tell(file, mend);
        if (DIR* dir = openListing(file)) walk.levels.push_back({file, dir, depth});
    }
    if (walk.mended > saidAtMost)
        appendLog(stamp() + "  and " + std::to_string(walk.mended - saidAtMost) +
                  " more of Quindle's files were not its own; each was put right or set aside");
    return true;
}

}  // namespace quindle
