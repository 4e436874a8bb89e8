#include "mac/DiskReserve.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "mac/Files.h"

namespace quindle::DiskReserve {

bool lackOfSpace(int error) { return error == ENOSPC || error == EDQUOT; }

uint64_t pieceSizeFor(uint64_t largest) {
    // Doubled, not grown by a little: every piece is written anew when the size moves.
    uint64_t size = pieceBytes;
    while (size < 2 * largest && size < (uint64_t{1} << 62)) size *= 2;
    return size;
}

uint64_t roomyFor(uint64_t need) {
    const uint64_t wanted = need + std::max(headroomBytes, need / 4);
    return (wanted + pieceBytes - 1) / pieceBytes * pieceBytes;
}

namespace {

Piece large(uint64_t need) { return Piece{need, roomyFor(need)}; }

void addSmall(std::vector<Piece>& pieces, int most, uint64_t state) {
    // As many as `most` of the least size would take, never fewer than two: a large state
    // makes fewer, larger pieces.
    const uint64_t size = pieceSizeFor(state);
    const uint64_t count = std::clamp<uint64_t>(static_cast<uint64_t>(most) * pieceBytes / size, 2, static_cast<uint64_t>(most));
    pieces.insert(pieces.end(), static_cast<size_t>(count), Piece{state, size});
}

}  // namespace

std::vector<Piece> enforcingPieces(const Needs& needs) {
    std::vector<Piece> pieces{large(needs.closing), large(needs.group)};
    addSmall(pieces, enforcingSmallPieces, needs.state);
    return pieces;
}

std::vector<Piece> commonPieces(const Needs& needs) {
    std::vector<Piece> pieces{large(needs.closing), large(needs.settings), large(needs.settings)};
    addSmall(pieces, commonSmallPieces, needs.state);
    return pieces;
}

bool outOfStep(std::optional<uint64_t> size, const Piece& wanted) {
    if (!size) return true;
    return *size < wanted.need + (wanted.size - std::min(wanted.size, wanted.need)) / 2 || *size > 2 * wanted.size;
}

int piecesHeld(const std::string& base, uint64_t size) {
    int count = 0;
    for (int i = 0; i < mostPieces; ++i)
        if (held(piece(base, i), size)) ++count;
    return count;
}

std::string piece(const std::string& base, int i) {
    char name[8];
    std::snprintf(name, sizeof name, "-%02d", i);
    return base + name;
}

std::vector<std::pair<int, std::string>> piecesThere(const std::string& base) {
    std::vector<std::pair<int, std::string>> found;
    const size_t slash = base.rfind('/');
    const std::string folder = base.substr(0, slash), prefix = base.substr(slash + 1) + "-";
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return found;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string number = name.substr(prefix.size());
        if (number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) continue;
        const int i = std::stoi(number);
        // Only the names `piece` gives: "-07", never "-7" or "-007".
        if (piece(base, i) == folder + "/" + name) found.emplace_back(i, folder + "/" + name);
    }
    ::closedir(dir);
    std::sort(found.begin(), found.end());
    return found;
}

bool held(const std::string& file, uint64_t size) {
    auto found = files::size(file);
    return found && *found >= size;
}

namespace {

/// Writes a piece of `size` zeros through a temporary file, unflushed; false (errno set) when it
/// could not, with nothing left behind.
bool writePiece(const std::string& file, uint64_t size) {
    if (files::replaceFault) {
        if (const int fault = files::replaceFault(file)) {
            errno = fault;
            return false;
        }
    }
    const std::string temp = file + ".tmp";
    // An earlier temporary file goes first; whatever is there is never followed or opened. A
    // folder at either name would fail every write of the piece, and with it the pieces after.
    struct stat st {};
    if (!files::clearFolder(temp) || !files::clearFolder(file)) return false;
    if (::lstat(temp.c_str(), &st) == 0 && ::unlink(temp.c_str()) != 0) return false;
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    int failure = 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) failure = EINVAL;
    static const char zeros[64 << 10] = {};
    for (uint64_t done = 0; failure == 0 && done < size;) {
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(sizeof zeros, size - done));
        const ssize_t n = ::write(fd, zeros, chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failure = n < 0 ? errno : EIO;
        else done += static_cast<uint64_t>(n);
    }
    // A default entry of the folder's is no entry of the daemon's files: the piece becomes one.
    if (failure == 0 && !files::clearInherited(fd)) failure = EPERM;
    if (failure == 0 && ::fchmod(fd, 0600) != 0) failure = errno;
    // Only root may give a file away; a simulated run is not root.
    if (failure == 0) (void)::fchown(fd, 0, 0);
    if (::close(fd) != 0 && failure == 0) failure = errno;
    if (failure == 0 && !files::renameOver(temp, file)) failure = errno;
    if (failure != 0) ::unlink(temp.c_str());
    errno = failure;
    return failure == 0;
}

/// Makes the new names in `folder` last. A piece's zeros need not reach the disk: its blocks
/// are taken when written, and a piece a crash cut short is no longer held and is made again.
void flushFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

}  // namespace

bool make(const std::string& file, uint64_t size) { return held(file, size) || makeAll({{file, size}}); }

bool makeAll(const std::vector<std::pair<std::string, uint64_t>>& list) {
    bool all = true;
    std::vector<std::string> folders;
    for (const auto& [file, size] : list) {
        if (!writePiece(file, size)) {
            all = false;
            break;
        }
        const std::string folder = file.substr(0, file.rfind('/'));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
    }
    const int failure = errno;
    for (const std::string& folder : folders) flushFolder(folder);
    errno = failure;
    return all;
}

int dropBeyond(const std::string& base, int count) {
    int dropped = 0;
    for (int i = std::max(count, 0); i < mostPieces; ++i)
        if (release(piece(base, i))) ++dropped;
    return dropped;
}

bool release(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (::unlink(file.c_str()) != 0) return false;
    if (gaveBack) gaveBack(static_cast<uint64_t>(st.st_size));
    return true;
}

bool writeInto(const std::string& reserve, const std::string& target, std::string_view data, mode_t mode, uid_t uid,
               gid_t gid, const std::function<bool(const std::string& file)>& accept) {
    if (inPlaceFault) {
        if (const int fault = inPlaceFault()) {
            errno = fault;
            return false;
        }
    }
    // Not waited on: whatever is found at the path that is not a regular file is refused.
    const int fd = ::open(reserve.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    int failure = 0;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) < data.size())
        failure = ENOSPC;
    // Over blocks the file holds already: no write here asks the volume for room.
    for (size_t done = 0; failure == 0 && done < data.size();) {
        const ssize_t n = ::pwrite(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) failure = n < 0 ? errno : EIO;
        else done += static_cast<size_t>(n);
    }
    if (failure == 0 && ::ftruncate(fd, static_cast<off_t>(data.size())) != 0) failure = errno;
    // The file it becomes carries nothing the daemon did not set, whatever the piece was given.
    if (failure == 0 && !files::clearInherited(fd)) failure = EPERM;
    if (failure == 0 && ::fchmod(fd, mode) != 0) failure = errno;
    // Ownership is best effort, as for `files::replace`: only root may give a file away.
    if (failure == 0) (void)::fchown(fd, uid, gid);
    if (failure == 0 && ::fsync(fd) != 0) failure = errno;
    ::close(fd);
    if (failure == 0 && accept && !accept(reserve)) failure = ECANCELED;
    // Whatever stands at the target (a folder included) gives way to the write.
    if (failure == 0 && !files::renameOver(reserve, target)) failure = errno;
    errno = failure;
    return failure == 0;
}

}  // namespace quindle::DiskReserve
