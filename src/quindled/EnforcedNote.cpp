#include "EnforcedNote.h"

#include <cerrno>
#include <cmath>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/Json.h"
#include "base/Text.h"
#include "mac/Files.h"

namespace quindle::EnforcedNote {

namespace {

bool fixedSize(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == size;
}

}  // namespace

bool make(const std::string& file) {
    // Anything but a regular file in its place (a FIFO, a link, a folder) is no note: it is
    // replaced.
    const int fd = files::openRegular(file, O_RDONLY | O_NOFOLLOW);
    if (fd >= 0) {
        const bool ok = fixedSize(fd);
        ::close(fd);
        if (ok) return true;
    }
    if (!files::clearFolder(file)) return false;
    std::string blank(size, ' ');
    blank.back() = '\n';
    return files::replace(file, blank, 0600, files::Owner{0, 0}, ".tmp");
}

bool write(const std::string& file, const std::string& text) {
    if (text.size() >= size) return false;
    const int fd = files::openRegular(file, O_WRONLY | O_NOFOLLOW);
    if (fd < 0) return false;
    bool ok = fixedSize(fd);
    if (ok) {
        std::string bytes = text;
        bytes.resize(size - 1, ' ');
        bytes.push_back('\n');
        size_t done = 0;
        while (ok && done < bytes.size()) {
            const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += static_cast<size_t>(n);
        }
        ok = ok && ::fsync(fd) == 0;
    }
    ::close(fd);
    return ok;
}

std::optional<std::string> read(const std::string& file, bool* damaged) {
    if (damaged) *damaged = false;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 && errno == ENOENT) return std::nullopt;
    auto bytes = files::readOwn(file);
    std::string text = bytes ? text::trimWhitespace(*bytes) : std::string();
    bool good = bytes && S_ISREG(st.st_mode) && static_cast<size_t>(st.st_size) == size;
    if (good && !text.empty()) {
        try {
            good = Json::parse(text).is_object();
        } catch (const std::exception&) {
            good = false;
        }
    }
    if (damaged) *damaged = !good;
    if (!good || text.empty()) return std::nullopt;
    return text;
}

std::string of(const State& state, Date now) {
    Json note = Json::object();
    note["at"] = now.secondsSince1970;
    if (state.lockedUntil) note["lockedUntil"] = state.lockedUntil->secondsSince1970;
    if (state.lockedUntilCount) note["lockedUntilCount"] = *state.lockedUntilCount;
    // A window that ended is closed in the state; one whose account cannot go yet is ending.
    if (state.adminStart && (!state.adminOpen || state.adminEnding))
        note["windowStart"] = state.adminStart->secondsSince1970;
    Json reasons = Json::array();
    for (const auto& reason : state.lockReasons) {
        reasons.push_back(reason);
        note["lockReasons"] = reasons;
        if (note.dump().size() >= size - 64) {
            reasons.erase(reasons.size() - 1);
            note["lockReasons"] = reasons;
            break;
        }
    }
    return note.dump();
}

bool apply(State& state, const std::string& text) {
    Json note;
    try {
        note = Json::parse(text);
    } catch (const std::exception&) {
        return false;
    }
    if (!note.is_object()) return false;
    auto number = [&](const char* key) -> std::optional<double> {
        auto found = note.find(key);
        if (found == note.end() || !found->is_number()) return std::nullopt;
        return found->get<double>();
    };
    bool changed = false;
    const auto until = number("lockedUntil");
    std::vector<std::string> noted;
    if (auto reasons = note.find("lockReasons"); until && reasons != note.end() && reasons->is_array())
        for (const auto& reason : *reasons)
            if (reason.is_string()) noted.push_back(reason.get<std::string>());
    if (until && (!state.lockedUntil || *until > state.lockedUntil->secondsSince1970)) {
        state.lockedUntil = Date::since1970(*until);
        state.lockedUntilCount = number("lockedUntilCount");
        state.lockReasons = noted;
        changed = true;
    }
    // The open window the note saw end: it ends again at the first step, which removes its
    // account and runs its checks once more, and what its end locked and told is not told again.
    const auto start = number("windowStart");
    const auto at = number("at");
    if (start && at && state.adminOpen && state.adminStart && std::fabs(state.adminStart->secondsSince1970 - *start) < 1) {
        if (!state.adminEnd || state.adminEnd->secondsSince1970 > *at) {
            state.adminEnd = Date::since1970(*at);
            changed = true;
        }
        // A lock in force when the note was written is this window's: none could be granted
        // under it. One that had passed is another window's, and told nothing of this one.
        if (!state.adminEnding) {
            state.adminEnding = until && *until > *at ? noted : std::vector<std::string>{};
            changed = true;
        }
    }
    return changed;
}

}  // namespace quindle::EnforcedNote
