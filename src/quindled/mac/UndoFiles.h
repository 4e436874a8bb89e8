#pragma once
// The daemon's own files as they were before a request, so that a request answered as not saved
// leaves them as they were, also on a volume with no room to write them again (where the user
// can keep it so). Before the request each file is given a second name in its folder, a hard
// link, which takes no room; every write of these files replaces them through a rename, so the
// second name keeps the old contents. Undone, each second name is renamed back over its file;
// kept, the second names go, and their room with them.
//
//   UndoFiles before({settingsPath(), statePath()});
//   ... the request writes ...
//   if (!saved && before.putBack()) { /* every file is as it was */ }
//   // the second names go with `before`

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "mac/Files.h"

namespace quindle {

class UndoFiles {
public:
    /// The second name of a file is its name with this added.
    static constexpr std::string_view suffix = files::secondNames[0];
    /// The second names of writes inside a request that stand or fall on their own (a stop), which
    /// the request's own second names are kept beside.
    static constexpr std::string_view innerSuffix = files::secondNames[1];

    /// Gives each file (a path below the daemon's own folders) its second name now: its name with
    /// `ending` added.
    explicit UndoFiles(std::vector<std::string> paths, std::string_view ending = suffix);
    ~UndoFiles();
    UndoFiles(const UndoFiles&) = delete;
    UndoFiles& operator=(const UndoFiles&) = delete;

    /// Whether a file is no longer the one it was: replaced, made or removed.
    bool moved() const;
    /// Puts every file back as it was (one that was not there is removed). True when each one is
    /// the file it was; false, and nothing put back, when one could not be given its second name.
    bool putBack();
    /// Leaves `path` out of the undo, as it is now: what the daemon enforced there in the
    /// request's turn (a protected file put back) is not the request's to take back.
    void keep(const std::string& path);

    /// Removes the second names (of either suffix) a daemon ended in the middle of a request left
    /// behind.
    static void clearLeftovers(const std::vector<std::string>& paths);

private:
    struct File {
        std::string path;
        bool was = false;  ///< the file was there
        dev_t device = 0;
        ino_t inode = 0;
    };
    std::string suffix_;
    std::vector<File> files_;
    bool named_ = true;  ///< every file that was there has its second name
};

}  // namespace quindle
