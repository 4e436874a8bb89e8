#pragma once
// What the Mac adapter holds of its own for the protected paths (RealSystemProtected.cpp): the
// copies a window's put-backs are made from, and what its looks found standing last.
//
// A put-back rests only on what the daemon holds. From the grant until the window is over the
// copies are where no path names them, out of reach of the window's administrator (root for the
// window's length): the small files in memory, the programs in a file held open and unlinked,
// never the one kept on disk, since a file a path still names can be written through it. Their
// digest is checked at each use. The copies on disk (<root>/Library/quindle/state/kept/<digest>)
// serve a daemon started again inside a window, and a put-back whose copy held was found
// damaged; they are verified whenever they are taken.
//
//   hold.keep(digest, bytes)               // at the grant, or from a copy on disk after a start
//   if (auto bytes = hold.bytesOf(kept))   // a put-back: the bytes, their digest checked
//       ...

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include <sys/stat.h>
#include <time.h>

#include "state/Baseline.h"

namespace quindle {

/// What a look at a file or folder shows of it without reading it: enough to tell the same one,
/// not written, given away, changed in mode, flags or entries since. Every such change stamps the
/// change time from the clock, and no call sets it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    time_t modified = 0;
    long modifiedNanos = 0;
    time_t changed = 0;
    long changedNanos = 0;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    bool operator==(const FileStamp&) const = default;

    static FileStamp of(const struct stat& st);
};

class ProtectedHold {
public:
    ProtectedHold() = default;
    /// Closes the files held.
    ~ProtectedHold();
    ProtectedHold(const ProtectedHold&) = delete;
    ProtectedHold& operator=(const ProtectedHold&) = delete;

    /// Copies no larger than this are held in memory; larger ones (the programs) in a file.
    static constexpr uint64_t inMemory = 1u << 20;

    /// Holds a copy of `size` bytes of this digest: `bytes` for a small one, else the open file
    /// `fd` (unlinked already), whose ownership passes to the hold. Replaces one held before.
    void keep(const std::string& digest, uint64_t size, std::optional<std::string> bytes, int fd = -1);
    /// Whether a copy of this digest is held now (one found damaged is let go of).
    bool holds(const std::string& digest) const { return copies_.count(digest) > 0; }
    /// The bytes of the copy held for `kept`, read whole and checked against its size and digest.
    /// Absent when none is held, or the one held does not check out (it is let go of then).
    std::optional<std::string> bytesOf(const KeptFile& kept);
    /// The file holding the copy for `kept`, of its size, for a put-back to copy from and check
    /// by reading back what it wrote; -1 when the copy is held in memory or not at all. It stays
    /// the hold's.
    int fileOf(const KeptFile& kept) const;
    /// Lets go of the copy of this digest, found damaged: no put-back is made of it again.
    void letGo(const std::string& digest);
    /// Lets go of every copy but those of these digests; of all, with none.
    void keepOnly(const std::map<std::string, uint64_t>& digests);

    /// The protected files whose bytes were last found as kept, with what a look at each showed
    /// then: while a look shows the same, they are not read again. The end of a window reads them
    /// all, and a restart begins with none.
    struct Verified {
        FileStamp stamp;
        std::string digest;
    };
    std::map<std::string, Verified> verified;
    /// The kept folders last found without a flag or entry, with what a look showed then.
    std::map<std::string, FileStamp> foldersSeen;
    /// Paths found impossible to put back, said once each.
    std::set<std::string> lostSaid;
    /// How many times settings.json was put back: a request's turn compares it before and after.
    uint64_t settingsPutBacks = 0;

private:
    struct Copy {
        uint64_t size = 0;
        std::optional<std::string> bytes;
        int fd = -1;
    };
    void drop(Copy& copy);
    std::map<std::string, Copy> copies_;
};

}  // namespace quindle
