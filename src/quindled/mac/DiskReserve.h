#pragma once
// Space held back for the daemon's own files. Any account can fill the volume the daemon keeps
// its state on, and a process of the user's can take any room the moment it is freed. So the
// reserves are never handed to the volume for a write: the write goes into a reserve's own
// blocks, which are already the daemon's, and that file then takes the target's place.
//
// - the common reserve takes any write of state.json, settings.json or the hosts file that
//   finds the disk full;
// - the enforcing reserve is there for what the daemon enforces on its own authority alone (a
//   set's closing in the hosts file, an administrator window's end and a lockout in state.json,
//   the simulated Mac's account lists), once the common one is spent; the caller of a write says
//   whether it is that. A user's request never gets any of it, and an opening or a window is
//   granted only while it is whole, so that their ends are paid for before they begin.
//
// Both are kept in pieces: each write takes one piece (the smallest that holds it), so one
// write never spends the room of the next. Each reserve keeps one piece sized for each large
// file it is there for (a closing's hosts text above all) with some headroom, and small pieces
// for the state; a piece is made anew only once its file has outgrown half its headroom, or
// shrunk to well under half its size. The enforcing reserve's piece for a closing is the hosts
// file's alone, and it also keeps a piece for the one write of the admin group that ends an
// administrator window, which no other write takes: with both whole an opening or a window is
// granted, so its end is paid for whatever is made in it.
//
// Only the system's account tools, which write their own files, are given room to the volume:
// just what one change needs, a piece at a time.
//
// Once space returns the reserves are made again.
//
//   if (!files::replace(...) && DiskReserve::lackOfSpace(errno)) DiskReserve::writeInto(piece, file, data, ...);
//   DiskReserve::make(file);   // at start and, while it is missing, now and then

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>

namespace quindle::DiskReserve {

/// The room a volume must have free beyond the pieces to be made before they are, and below
/// which it counts as full: a piece made in the last free bytes would only be used up again at
/// the next write.
inline constexpr uint64_t bytes = 1u << 20;
/// The files whose writes it is there for, below the root prefix. The hosts file holds two lines
/// for every blocked name, so it grows with the rules.
inline constexpr const char* covered[] = {
    "/Library/quindle/state/state.json",
    "/Library/quindle/settings.json",
    "/Library/quindle/state/settings.last-good.json",
    "/private/etc/hosts",
};
/// Where they are kept, below the root prefix: on the volume of the state they are there for.
/// Each is a set of pieces, the files `piece(path, i)`; these names alone were single files of
/// an earlier version.
inline constexpr const char* path = "/Library/quindle/state/space-reserve";
inline constexpr const char* enforcingPath = "/Library/quindle/state/enforcing-reserve";
/// The room an administrator window's checks put the protected files and sudoers.d back with: a
/// piece for each file the window's baseline holds, sized from it, made when the window is
/// granted and let go once it has closed. Only those put-backs take it.
inline constexpr const char* putBackPath = "/Library/quindle/state/put-back-reserve";
/// A reserve never has more pieces than this; pieces numbered beyond what it keeps are removed.
inline constexpr int mostPieces = 64;
/// The least size of a piece: room for the account lists and the state of most Macs.
inline constexpr uint64_t pieceBytes = 16u << 10;
/// A small piece's size when the state it may have to take holds `largest` bytes: room for it
/// twice over, `pieceBytes` doubled as often as that takes.
uint64_t pieceSizeFor(uint64_t largest);

/// The writes a reserve must be able to take, in bytes.
struct Needs {
    /// The hosts file's text once every set that could close has closed: the largest a closing
    /// (or any write of the block the rules now make) can write.
    uint64_t closing = 0;
    /// settings.json, and its last good copy.
    uint64_t settings = 0;
    /// state.json, and the simulated Mac's account lists.
    uint64_t state = 0;
    /// The admin group as it is: what the write that ends a window leaves of it, at most.
    uint64_t group = 0;
};
/// The admin group's record, below the root prefix: the directory's on a Mac, the list on the
/// simulated one. Whichever is there sizes the piece for a window's end.
inline constexpr const char* groupFiles[] = {
    "/private/var/db/dslocal/nodes/Default/groups/admin.plist",
    "/sim/admins",
};
/// The enforcing reserve's pieces kept for one write each: a closing's hosts text, and the admin
/// group's write that ends a window.
inline constexpr int closingPiece = 0;
inline constexpr int groupPiece = 1;
/// One piece of a reserve: it serves while it holds `need` bytes, and is made `size` bytes.
struct Piece {
    uint64_t need = 0;
    uint64_t size = 0;
    bool operator==(const Piece&) const = default;
};
/// Pieces for the state's writes kept by each reserve beside the large ones, while the state
/// fits pieces of the least size; a larger state has as many fewer as its pieces are larger,
/// two at least.
inline constexpr int enforcingSmallPieces = 23;
inline constexpr int commonSmallPieces = 12;
/// The size a piece for a write of `need` bytes is made at: the write and the headroom a
/// request adds in one go (a quarter, at least `headroomBytes`), in whole `pieceBytes`.
inline constexpr uint64_t headroomBytes = 64u << 10;
uint64_t roomyFor(uint64_t need);
/// The enforcing reserve: one piece for a closing's hosts text (`closingPiece`), one for the
/// admin group's write at a window's end (`groupPiece`), then small pieces for a lockout's or a
/// window's end in state.json and the account lists.
std::vector<Piece> enforcingPieces(const Needs& needs);
/// The common reserve: one piece for each large file a request writes (the hosts file,
/// settings.json and its last good copy), then small pieces for state.json.
std::vector<Piece> commonPieces(const Needs& needs);
/// Whether a piece of `size` bytes (absent: none there) is made anew for `wanted`: missing,
/// left with less than half its headroom, or more than twice the size wanted. Between those it
/// stays, so a file growing or shrinking by a little writes nothing.
bool outOfStep(std::optional<uint64_t> size, const Piece& wanted);
/// The path of piece `i` of the reserve at `base`.
std::string piece(const std::string& base, int i);
/// The pieces of the reserve at `base` that are there, by number, however many: what was made
/// for another baseline included.
std::vector<std::pair<int, std::string>> piecesThere(const std::string& base);
/// The pieces of the reserve at `base` that are there now, at least `size` bytes each.
int piecesHeld(const std::string& base, uint64_t size);
/// What the simulated volume counts as room for one write when room is given to it.
inline constexpr uint64_t slack = 64u << 10;

/// Whether an error number says the volume (or the owner's quota) has no room.
bool lackOfSpace(int error);
/// Whether the reserve is there: a regular file (not a link) of at least `size` bytes.
bool held(const std::string& file, uint64_t size = bytes);
/// Makes the reserve when it is not held: written whole (zeros, so the space is really taken),
/// mode 0600, root's, through a temporary file and a rename; nothing is left behind when the
/// volume has no room for all of it, and nothing is followed or waited on that is not a regular
/// file. True when it is held afterwards.
bool make(const std::string& file, uint64_t size = bytes);
/// Makes each file of `pieces` anew at its size (one held already, larger or smaller, is
/// replaced), in order, up to the first that cannot be made; their folder is flushed once for
/// all of them. True when every one was made.
bool makeAll(const std::vector<std::pair<std::string, uint64_t>>& pieces);
/// Removes the pieces of the reserve at `base` numbered `count` and up, whatever their size:
/// room no longer needed. How many went.
int dropBeyond(const std::string& base, int count);
/// Gives the space back: removes the reserve (never a link's target). True when one was there.
bool release(const std::string& file);

/// Puts `data` in place of `target` using the blocks of the reserve file `reserve` alone: the
/// data is written over the reserve's start, the file cut to its length, given `mode` and
/// `owner`, flushed, and renamed over `target`. Nothing is freed before the data is on disk, so
/// no other process can take the room first. False (errno set) when the reserve is missing, a
/// link or too small, or a step failed; the target then stays as it was. `accept`, when given,
/// is asked about the complete file before the rename and can veto it (ECANCELED).
bool writeInto(const std::string& reserve, const std::string& target, std::string_view data, mode_t mode,
               uid_t uid, gid_t gid, const std::function<bool(const std::string& file)>& accept = {});

/// Called with the bytes each time space was given back (a simulated volume counts the room).
inline std::function<void(uint64_t bytes)> gaveBack;
/// Whether the volume is full, for a simulated one; the volume's own free space when unset or
/// when it answers nothing.
inline std::function<std::optional<bool>()> volumeFull;
/// For a simulated volume with no room at all, not even in the reserves: a non-zero error number
/// fails `writeInto` as that volume would.
inline std::function<int()> inPlaceFault;

}  // namespace quindle::DiskReserve
