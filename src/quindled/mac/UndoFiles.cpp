#include "mac/UndoFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle {

namespace {

std::string secondName(const std::string& path, std::string_view suffix) { return path + std::string(suffix); }

}  // namespace

UndoFiles::UndoFiles(std::vector<std::string> paths, std::string_view ending) : suffix_(ending) {
    for (auto& path : paths) {
        File file{std::move(path)};
        const std::string second = secondName(file.path, suffix_);
        // Whatever an earlier run left there is no file of this request's: it goes, a folder set
        // aside whole.
        (void)files::clearFolder(second);
        ::unlink(second.c_str());
        struct stat st {};
        // Nor is a folder, a FIFO, a socket or a device standing at the file's own name anything
        // an undo puts back: it gives way now, as at the write it would otherwise fail.
        if (::lstat(file.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode) &&
            RealSystem::ownFolders(file.path))
            (void)files::mendOwn(file.path, files::IfNotOwn::setAside);
        if (::lstat(file.path.c_str(), &st) == 0) {
            file.was = true;
            file.device = st.st_dev;
            file.inode = st.st_ino;
            // The link itself, never what a link there points to; and only in the daemon's own
            // folders, where nobody else can put a name.
            if (!RealSystem::ownFolders(file.path) ||
                ::linkat(AT_FDCWD, file.path.c_str(), AT_FDCWD, second.c_str(), 0) != 0)
                named_ = false;
        } else if (errno != ENOENT) {
            named_ = false;
        }
        files_.push_back(std::move(file));
    }
}

UndoFiles::~UndoFiles() {
    for (const File& file : files_)
        if (file.was) ::unlink(secondName(file.path, suffix_).c_str());
}

bool UndoFiles::moved() const {
    for (const File& file : files_) {
        struct stat st {};
        const bool is = ::lstat(file.path.c_str(), &st) == 0;
        if (is != file.was || (is && (st.st_dev != file.device || st.st_ino != file.inode))) return true;
    }
    return false;
}

bool UndoFiles::putBack() {
    if (!named_) return false;
    bool back = true;
    for (const File& file : files_) {
        struct stat st {};
        const bool is = ::lstat(file.path.c_str(), &st) == 0;
        if (file.was && is && st.st_dev == file.device && st.st_ino == file.inode) continue;
        // A rename takes no room: the old contents are still on disk under the second name.
        if (file.was ? ::rename(secondName(file.path, suffix_).c_str(), file.path.c_str()) != 0
                     : is && ::unlink(file.path.c_str()) != 0)
            back = false;
    }
    return back;
}

void UndoFiles::keep(const std::string& path) {
    for (auto it = files_.begin(); it != files_.end(); ++it) {
        if (it->path != path) continue;
        if (it->was) ::unlink(secondName(it->path, suffix_).c_str());
        files_.erase(it);
        return;
    }
}

void UndoFiles::clearLeftovers(const std::vector<std::string>& paths) {
    for (const auto& path : paths)
        for (const std::string_view each : {suffix, innerSuffix}) ::unlink(secondName(path, each).c_str());
}

}  // namespace quindle
