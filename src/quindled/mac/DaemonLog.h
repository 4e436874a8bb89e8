#pragma once
// The daemon's line logs (quindle.log, error.log) and the bound that keeps them small.
//
// A log is plain text, one line per entry, each ended by a line feed and cut to a bounded length
// (`text::logLine`). When a log has grown past its limit it is rewritten, atomically, to its
// newest non-empty lines before anything is added, and to no more bytes than four fifths of its
// limit: a log of long lines is cut well below its limit, so it is not rewritten again at the
// next line.
// Several threads log at once, so appends and trims of the logs share one process-wide lock.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace quindle {

class DaemonLog {
public:
    /// quindle.log is cut when it is over this many bytes...
    static constexpr uint64_t logLimit = 1'000'000;
    /// ...and error.log when it is over this many.
    static constexpr uint64_t errorLogLimit = 2'000'000;
    /// Either keeps this many of its newest lines...
    static constexpr size_t keptLines = 2000;
    /// ...within four fifths of its limit (2000 lines of 400 bytes fit in quindle.log's).
    static constexpr size_t keptBytes = logLimit / 5 * 4;
    static constexpr size_t errorKeptBytes = errorLogLimit / 5 * 4;
    static constexpr mode_t mode = 0644;

    /// Appends `line` and a line feed to the log at `path`, first trimming it when it is over
    /// `logLimit` (to `keptLines` and `keptBytes`); a missing log is created with mode 0644. The
    /// line is written as `text::logLine` gives it: its control characters, line and paragraph
    /// separators, invisible format controls and invalid UTF-8 escaped and its length cut in
    /// characters and in bytes, so one call always adds exactly one line of a few kilobytes at
    /// most, however many marks its characters carry. Safe from any thread; reports nothing.
    static void append(const std::string& path, std::string_view line);

    /// Rewrites the file at `path` to its newest `lines` non-empty lines (and, when `bytes` is
    /// given, to no more than that many bytes of them) when it is larger than `limit`.
    /// An unreadable file is left alone. Takes the same lock as `append`.
    static void trim(const std::string& path, uint64_t limit, size_t lines, mode_t fileMode,
                     std::optional<size_t> bytes = std::nullopt);

    /// The newest non-empty lines of a text, at most `lines` of them and at most `bytes` bytes
    /// counting their line feeds, each followed by a line feed.
    static std::string newestLines(std::string_view text, size_t lines,
                                   size_t bytes = std::numeric_limits<size_t>::max());
};

}  // namespace quindle
