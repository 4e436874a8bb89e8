#pragma once
// The few file primitives the daemon's own files are written with.
//
// Root writes into folders other accounts can reach, so nothing here follows a symbolic link at
// the last path component when it creates or appends, and every replacement goes through a
// fresh temporary file next to the target (created exclusively, mode 0600 until it is complete)
// and a rename, so a reader sees either the old file or the whole new one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include "base/RegularFile.h"  // openRegular and readRegular, which the reads below are made of

namespace quindle::files {

/// The whole contents of a regular file (a symbolic link is followed); absent when the file is
/// missing, is not a regular file or cannot be read. `error`, when given, receives the reason.
/// For the daemon's own files and the system's, whatever their size: a file where another account
/// can write is read with `readRegular` and a bound.
std::optional<std::string> read(const std::string& path, std::string* error = nullptr);

// ---- The daemon's own files
//
// Root, the window's user among them, can give one of the daemon's files away, open it to others,
// flag it, give it access entries, link it to a file of theirs or put something else in its place.
// None of that may outlast the window: the daemon reads, appends to and trusts a file of its own
// only through a descriptor, opened without following a link, whose kind, owner, mode, links,
// flags and entries it has checked. What fails is put right (a fresh copy of the daemon's own put
// in its place, so that no descriptor or name handed out meanwhile reaches it) or set aside, and
// said once through `onMended`.

/// What to do with a file of the daemon's that is not its own any more.
enum class IfNotOwn {
    putRight,  // a record: kept, made the daemon's own again
    setAside,  // something the daemon trusts (a stored list, a held secret): never trusted again
};

/// What was wrong with one of the daemon's files and what was done about it: `why` is empty when
/// nothing was.
struct Mend {
    std::string why;
    std::string done;
};

/// Where what cannot be put right is moved (`SetAside`); where it is empty, it is removed instead.
/// Set before other threads start.
inline std::string asideFolder;

/// Told of every mend a read or an append made without a `Mend` of its caller's to fill (the daemon
/// logs it). Set before other threads start.
inline std::function<void(const std::string& path, const Mend& mend)> onMended;

/// The endings of the second names a request gives the daemon's files to undo it by (UndoFiles):
/// the only other names a file of its own may have.
inline constexpr std::string_view secondNames[] = {".before", ".before-inner"};

/// Why the regular file or folder open at `fd`, as `st` describes it, is not the daemon's own: it
/// belongs to another account, others can write it, it carries a set-ID or sticky bit (a file), or
/// it carries a flag or an access entry. Empty when it is its own.
std::string notOwn(int fd, const struct stat& st);

/// As `notOwn`, for the file found at `path`, which may also not have other names than its own
/// second names (`secondNames`).
std::string notOwnAt(const std::string& path, int fd, const struct stat& st);

/// Clears what a folder passes on to a file or folder the daemon just made and holds open at `fd`
/// (its default entries become the new one's own), and looks at it again: true once it carries no
/// flag and no entry of another account's. What the daemon makes carries nothing it did not set.
bool clearInherited(int fd);

/// How a regular file of the daemon's that is not its own any more is put right.
enum class PutRight {
    freshCopy,  // a fresh copy takes its place, so that no descriptor or name handed out meanwhile
                // reaches what the daemon goes on using; in place where no copy can be made
    inPlace,    // where it stands, without a copy: for what the daemon does not use
};

/// Makes what stands at `path` one of the daemon's own files, or nothing: a regular file that is
/// not its own is put right (as `how` says) or set aside as `ifNot` says, and looked at again
/// before it is said to be its own; one with other names is never changed where it stands (it may
/// be a file of the system's), only copied or set aside. Anything else there (a link, a FIFO, a
/// folder) is set aside, never followed. `mend`, when given, receives what was found and done.
/// False when something that is not the daemon's own still stands at `path`.
bool mendOwn(const std::string& path, IfNotOwn ifNot, Mend* mend = nullptr, PutRight how = PutRight::freshCopy);

/// The folder at `path` made the daemon's own: opened without following a link, given back to its
/// owner, closed to other accounts and cleared of flags and entries through the descriptor.
/// `mend`, as for `mendOwn`. False when no folder is there or it could not be put right.
bool mendOwnFolder(const std::string& path, Mend* mend = nullptr);

/// What `readOwn` found besides the bytes.
struct OwnRead {
    bool mended = false;  // the file was not the daemon's own when it was found
    /// Asked for by a caller that judges the bytes itself: where a regular file that was not the
    /// daemon's own could not be made so (it was set aside, or is still there), what it held, read
    /// through the descriptor that was checked, before it went.
    bool keepAsFound = false;
    std::optional<std::string> asFound;
};

/// As `read`, for one of the daemon's own files, through a checked descriptor (`mendOwn` first when
/// the check fails): a symbolic link at `path` is never followed ("it is a symbolic link"), so a
/// link planted in the daemon's folders cannot make root read, and then log or move, a file
/// somewhere else. `mend` and `found`, when given, receive what was put right and what was read.
std::optional<std::string> readOwn(const std::string& path, std::string* error = nullptr,
                                   IfNotOwn ifNot = IfNotOwn::putRight, Mend* mend = nullptr,
                                   OwnRead* found = nullptr);

/// The size of a regular file in bytes; absent when there is none (a symbolic link is none).
std::optional<uint64_t> size(const std::string& path);

/// Sets the permission bits of the file or folder at `path` without following a symbolic link
/// there. False, with `error` set when given, when it could not (a link among the reasons).
bool setMode(const std::string& path, mode_t mode, std::string* error = nullptr);

/// Makes sure the folders from `base` down to the folder holding `path` are the daemon's own
/// before it writes there: each one a real folder (a symbolic link is never followed), owned by
/// the daemon's own user (root on a Mac), writable by nobody else and carrying no flag nor entry
/// (a default entry would pass on to what it writes there). Write permission that others have is
/// taken away (`loosened` receives each such folder), and so are flags and entries (`cleared`). False, with `error` set to
/// the folder and the reason, when one is not the daemon's own; a path outside `base` is not
/// looked at. Once every folder is root's and closed to others, nobody else can put a link in.
/// (A folder someone else was given stays as it is for the window's checks to find; the end of
/// the window gives it back, `mendOwnFolder`.)
bool ownFolders(const std::string& base, const std::string& path, std::string* error = nullptr,
                std::vector<std::string>* loosened = nullptr, std::vector<std::string>* cleared = nullptr);

/// A stand-in for a failing disk, for tests and the simulated Mac: when set, it is asked before
/// every `replace` and a non-zero error number fails that replacement as the disk would (nothing
/// is written, the old file stays, errno holds the number). Set it before other threads start.
inline std::function<int(const std::string& path)> replaceFault;

/// Who a replaced file belongs to.
struct Owner {
    uid_t uid = 0;
    gid_t gid = 0;
};

/// Replaces `path` with `bytes`: writes path + `tempSuffix` (an earlier one is removed first,
/// never followed), sets `mode` and `owner`, flushes it to disk and renames it over `path`
/// (`renameOver`: a folder standing at either name gives way to the write).
/// False when the new contents could not be put in place; the old file then stays as it was,
/// and errno tells why (a veto of `accept` reads as ECANCELED).
/// A refused change of owner is not a failure: a simulated run is not root. `accept`, when
/// given, is asked about the complete temporary file before the rename and can veto it. `mend`,
/// when given, receives what was set aside on the way (else `onMended` is told): a caller that
/// holds a log's lock takes it, and tells once the lock is let go.
bool replace(const std::string& path, std::string_view bytes, mode_t mode, Owner owner = {},
             std::string_view tempSuffix = ".tmp",
             const std::function<bool(const std::string& tempPath)>& accept = {}, Mend* mend = nullptr);

/// Renames `from` over `to`. What a rename cannot take the place of, a folder (anyone's, holding
/// anything), is set aside first (`clearFolder`), so that whatever stands where the daemon writes
/// gives way at that write. False, errno set, when the rename still failed.
bool renameOver(const std::string& from, const std::string& to, Mend* mend = nullptr);

/// Appends to an existing regular file without following a symbolic link at `path` (nor waiting
/// on a FIFO there). When the file does not exist and `createMode` is given, creates it holding
/// just `bytes` with that mode.
bool append(const std::string& path, std::string_view bytes,
            std::optional<mode_t> createMode = std::nullopt);

/// As `append`, for one of the daemon's own logs, through a checked descriptor: a file that is not
/// the daemon's own, or that cannot be opened to append (a flag), is put right first (`mendOwn`),
/// and anything but a regular file there (a link,
/// a FIFO, a device, a folder) is set aside, never written through, and the log begins again with
/// `bytes`. `removed`, when given, receives why something went and stays empty when nothing was
/// removed; `mend`, when given, receives what was put right (else `onMended` is told).
bool appendOwn(const std::string& path, std::string_view bytes, mode_t createMode,
               std::string* removed = nullptr, Mend* mend = nullptr);

/// Takes a folder found at `path`, where one of the daemon's own files belongs, out of the way:
/// root can make one there (the user during an administrator window included), and no rename puts
/// a file in its place. It is set aside in one rename however much it holds (`asideFolder`, where
/// it is removed a bounded part at a time), or removed where there is no such folder; a link
/// inside is never followed. True when no folder is there now. `mend`, as for `mendOwn`.
bool clearFolder(const std::string& path, Mend* mend = nullptr);

/// Creates or replaces a single file without following a symbolic link at `path` and without
/// writing through a hard link: the old name is removed and a new file is made in its place,
/// then given to `owner` when one is named (best effort).
bool create(const std::string& path, std::string_view bytes, mode_t mode,
            std::optional<Owner> owner = std::nullopt);

}  // namespace quindle::files
