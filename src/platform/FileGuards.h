#pragma once
// Stand-in for a file's flags and access-control entries, which keep a file or folder from being
// changed or let another account change it, whatever its owner and mode say.
//
// On a Mac these are the immutable and append-only flags (`uchg`/`schg`, `uappnd`/`sappnd`) and
// the entries of its access-control list. Here the file system's immutable and append-only
// attributes stand in for the flags, and the POSIX access-control lists (the access list and, on
// a folder, the default list its new entries inherit) for the entries. A put-back that checks
// only owner and mode would leave an immutable file it cannot replace, or a file another account
// may still write, so whoever puts a path back reads and clears these too.
//
//   auto guards = platform::guardsOf(fd);    // fd opened O_NOFOLLOW | O_NONBLOCK
//   if (!guards || guards->any()) platform::clearGuards(fd);
//
// Nothing here opens a path: both work on what the caller opened, so a link is never followed by
// them. A descriptor opened O_PATH (all one gets of a link) carries no access to its file's flags
// or entries: both calls refuse it (EBADF), so the caller knows a link from a file with none.

#include <optional>
#include <string_view>

namespace quindle::platform {

struct FileGuards {
    bool immutable = false;      // nobody, root included, may change, rename or remove it until cleared
    bool appendOnly = false;     // only added to (a folder: entries only added)
    bool othersEntries = false;  // an access entry lets an account other than root change it
                                 // (a named user or group entry with write, id not 0), or, on a
                                 // folder, a default entry that would pass such a right on
    bool othersRead = false;     // an entry names an account other than root without letting it
                                 // write (it may read, or enter a folder), or, on a folder, a
                                 // default entry that would pass such an entry on
    /// What keeps a put-back from holding, or lets another account change it.
    bool any() const { return immutable || appendOnly || othersEntries; }
    /// As `any`, and any entry of another account's at all: what the daemon keeps of its own
    /// carries none, for what it keeps there is nobody else's to read either.
    bool anyAtAll() const { return any() || othersRead; }
    bool operator==(const FileGuards&) const = default;
};

/// The guards of what is open at `fd` (a regular file or a folder, opened without following a
/// link, O_NONBLOCK for safety). A file system that keeps no flags or no entries reads as none.
/// Absent only when they could not be read for another reason.
std::optional<FileGuards> guardsOf(int fd);

/// Clears the immutable and append-only flags and every access entry (access and default) of
/// what is open at `fd`. True when none is left; false with errno set otherwise.
bool clearGuards(int fd);

/// Whether the stored value of an access list lets an account other than root write: a named
/// user or group entry granting write, its id not 0. The value is whatever the file system hands
/// over, so it is read with care: a value that does not parse (its size no whole number of
/// entries, another version, an entry of no known kind) counts as letting others write, for a
/// list nobody can read is one nobody can vouch for. Apart from `guardsOf` because no file system
/// here hands over such a value, yet the reading must hold should one do.
bool entriesLetOthersWrite(std::string_view value);

/// Whether the stored value of an access list names an account other than root at all (a named
/// user or group entry, whatever it grants, its id not 0); read with the same care, a value that
/// does not parse naming others.
bool entriesNameOthers(std::string_view value);

}  // namespace quindle::platform
