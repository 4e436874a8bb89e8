/*
 * Keeps copies of file contents under their digest, each as bytes in memory or as an open
 * descriptor that the hold owns. `keep` stores one, `bytesOf` gives its contents back only after
 * checking size and SHA-256, and `fileOf` lends the descriptor without reading it. An entry is
 * passed to `drop`, which closes its descriptor, before it is erased.
 */
#include "mac/ProtectedHold.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <memory>
#include <utility>

#include <unistd.h>

#include "base/Digest.h"

namespace quindle {

// Values go in by position, so their order must match the type's. Setting a file's modification
// time back still moves its change time, which is recorded too.
FileStamp FileStamp::of(const struct stat& st) {
    return FileStamp{st.st_dev,          st.st_ino,          st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                     st.st_ctim.tv_sec, st.st_ctim.tv_nsec, st.st_mode, st.st_uid,         st.st_gid};
}

ProtectedHold::~ProtectedHold() {
    for (auto& [digest, copy] : copies_) drop(copy);
}

void ProtectedHold::drop(Copy& copy) {
    if (copy.fd >= 0) ::close(copy.fd);
    copy.fd = -1;
}

// Takes over `fd`. An earlier copy under the digest has to go first, since emplace would otherwise
// keep it and the new descriptor would leak.
void ProtectedHold::keep(const std::string& digest, uint64_t size, std::optional<std::string> bytes, int fd) {
    auto found = copies_.find(digest);
    if (found != copies_.end()) {
        drop(found->second);
        copies_.erase(found);
    }
    copies_.emplace(digest, Copy{size, std::move(bytes), fd});
}

std::optional<std::string> ProtectedHold::bytesOf(const KeptFile& kept) {
    const auto found = copies_.find(kept.digest);
    if (found == copies_.end()) return std::nullopt;
    Copy& copy = found->second;
    std::optional<std::string> bytes = copy.bytes;
    if (!bytes && copy.fd >= 0 && copy.size == kept.size) {
        // Read from its start, one byte further than it should hold: a copy that grew is no copy.
        // Through a buffer nothing fills first, into room taken once.
        const size_t most = static_cast<size_t>(kept.size) + 1;
        std::string read;
        read.reserve(most);
        constexpr size_t pieceBytes = 1u << 20;
        const std::unique_ptr<char[]> piece(new char[pieceBytes]);
        // For a size of 10 at most 11 bytes are read: a file grown to 12 stops at 11 and fails the
        // size check below.
        while (read.size() < most) {
            const ssize_t n = ::pread(copy.fd, piece.get(), std::min(pieceBytes, most - read.size()),
                                      static_cast<off_t>(read.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            read.append(piece.get(), static_cast<size_t>(n));
        }
        bytes = std::move(read);
    }
    if (bytes && bytes->size() == kept.size && digest::sha256Hex(*bytes) == kept.digest) return bytes;
    // Damaged, however that came about: no put-back is made of it, now or later.
    drop(copy);
    copies_.erase(found);
    return std::nullopt;
}

// The descriptor stays the hold's: the caller must not close it, and it is invalid once the copy
// is dropped. A copy held as bytes gives -1.
int ProtectedHold::fileOf(const KeptFile& kept) const {
    const auto found = copies_.find(kept.digest);
    if (found == copies_.end() || found->second.bytes || found->second.size != kept.size) return -1;
    return found->second.fd;
}

void ProtectedHold::letGo(const std::string& digest) {
    const auto found = copies_.find(digest);
    if (found == copies_.end()) return;
    drop(found->second);
    copies_.erase(found);
}

// Only the keys of `digests` decide; the sizes are not compared.
void ProtectedHold::keepOnly(const std::map<std::string, uint64_t>& digests) {
    for (auto it = copies_.begin(); it != copies_.end();) {
        if (digests.count(it->first) > 0) {
            ++it;
            continue;
        }
        drop(it->second);
        it = copies_.erase(it);
    }
}

}  // namespace quindle
