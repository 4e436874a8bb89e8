#include "mac/DaemonLog.h"

#include <initializer_list>
#include <mutex>
#include <sys/stat.h>
#include <vector>

#include "base/TextEscape.h"
#include "mac/Files.h"

namespace quindle {

namespace {

std::mutex& logLock() {
    static std::mutex m;
    return m;
}

/// True when a symbolic link (or anything but a regular file) stands at the path itself.
bool notAPlainFile(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

void trimUnlocked(const std::string& path, uint64_t limit, size_t lines, mode_t fileMode,
                  std::optional<size_t> bytes, files::Mend* mend, files::Mend* replaced) {
    // What a link leads to is never read into the log, which every account may read.
    if (notAPlainFile(path)) return;
    auto size = files::size(path);
    if (!size || *size <= limit) return;
    auto text = files::readOwn(path, nullptr, files::IfNotOwn::putRight, mend);
    if (!text) return;
    files::replace(path,
                   DaemonLog::newestLines(*text, lines,
                                          bytes.value_or(std::numeric_limits<size_t>::max())),
                   fileMode, {}, ".tmp", {}, replaced);
}

/// Whether this thread is telling of a mend: what that line's own writing finds is not told again.
thread_local bool telling = false;

/// Tells what was put right, once the logs are let go: telling writes to a log itself.
void tell(const std::string& path, std::initializer_list<const files::Mend*> mends) {
    if (telling || !files::onMended) return;
    telling = true;
    for (const files::Mend* mend : mends)
        if (!mend->why.empty()) files::onMended(path, *mend);
    telling = false;
}

}  // namespace

void DaemonLog::append(const std::string& path, std::string_view line) {
    // Whatever the line quotes, it stays one line: a line break, a terminal's escape or a byte
    // that is no UTF-8 in it is written as an escape, so no entry can forge another; and however
    // long it is, it is cut, so no entry can flood the log.
    std::string entry = text::logLine(line);
    entry += '\n';
    files::Mend trimmed, replaced, appended;
    {
        std::lock_guard<std::mutex> hold(logLock());
        trimUnlocked(path, logLimit, keptLines, mode, keptBytes, &trimmed, &replaced);
        // A link (or a FIFO, or another kind of file) put in the log's place is never written
        // through nor waited on: it goes, and the log starts afresh.
        files::appendOwn(path, entry, mode, nullptr, &appended);
    }
    tell(path, {&trimmed, &replaced, &appended});
}

void DaemonLog::trim(const std::string& path, uint64_t limit, size_t lines, mode_t fileMode,
                     std::optional<size_t> bytes) {
    files::Mend trimmed, replaced;
    {
        std::lock_guard<std::mutex> hold(logLock());
        trimUnlocked(path, limit, lines, fileMode, bytes, &trimmed, &replaced);
    }
    tell(path, {&trimmed, &replaced});
}

std::string DaemonLog::newestLines(std::string_view text, size_t lines, size_t bytes) {
    // Walk back from the end, so a huge log costs one pass over what is kept.
    std::vector<std::string_view> kept;
    size_t total = 0;
    size_t end = text.size();
    while (end > 0 && kept.size() < lines) {
        size_t start = text.rfind('\n', end - 1);
        size_t from = start == std::string_view::npos ? 0 : start + 1;
        std::string_view piece = text.substr(from, end - from);
        if (!piece.empty()) {
            if (total + piece.size() + 1 > bytes) break;
            total += piece.size() + 1;
            kept.push_back(piece);
        }
        if (start == std::string_view::npos) break;
        end = start;
    }
    std::string out;
    out.reserve(total);
    for (auto it = kept.rbegin(); it != kept.rend(); ++it) {
        out += *it;
        out += '\n';
    }
    return out;
}

}  // namespace quindle
