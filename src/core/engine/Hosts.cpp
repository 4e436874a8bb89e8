#include "engine/Hosts.h"

#include <cstdint>
#include <optional>

#include "base/Text.h"

namespace quindle::Hosts {

namespace {

/// Compared without regard to ASCII letter case, without making a lower-case copy: most lines are
/// never markers, and a file runs to tens of thousands of lines.
bool isMarker(std::string_view line, std::string_view marker) {
    if (line.size() != marker.size()) return false;
    for (size_t i = 0; i < line.size(); ++i) {
        char a = line[i], b = marker[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

bool isBegin(std::string_view line) { return isMarker(line, begin); }
bool isEnd(std::string_view line) { return isMarker(line, end); }

constexpr std::string_view v4 = "0.0.0.0 ";
constexpr std::string_view v6 = ":: ";

/// A name the block can hold on one line as one entry.
bool writableName(std::string_view name) {
    // Printable ASCII other than the space is neither a control nor white space: the names of
    // real rules are all of it, and are not decoded one by one.
    bool plain = true;
    for (char c : name)
        if (c < '!' || c > '~') {
            plain = false;
            break;
        }
    if (plain) return true;
    if (text::hasControl(name)) return false;
    for (char32_t c : text::codePoints(name))
        if (text::isWhitespace(c)) return false;
    return true;
}

/// The text split at every line feed, the empty lines kept (a text that ends with a line feed
/// has a last, empty line).
std::vector<std::string_view> linesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    for (size_t at; (at = text.find('\n', start)) != std::string_view::npos; start = at + 1)
        lines.push_back(text.substr(start, at - start));
    lines.push_back(text.substr(start));
    return lines;
}

/// Hands `keep` each line of `text` that stays outside every managed block, in order, the empty
/// lines at the end left out. The rewrite and the count of its bytes both go through here, so
/// that the count is the rewrite's length whatever the file holds.
template <class Keep>
void keptLines(std::string_view text, Keep&& keep) {
    const std::vector<std::string_view> lines = linesOf(text);
    // Empty lines are handed on only once a line with text follows them.
    size_t emptyHeld = 0;
    auto stay = [&](std::string_view line) {
        if (line.empty()) {
            ++emptyHeld;
            return;
        }
        for (; emptyHeld > 0; --emptyHeld) keep(std::string_view());
        keep(line);
    };
    size_t i = 0;
    while (i < lines.size()) {
        const std::string_view line = lines[i];
        if (isEnd(line)) {  // an end marker outside a block
            ++i;
            continue;
        }
        if (!isBegin(line)) {
            stay(line);
            ++i;
            continue;
        }
        // A block runs to its end marker. A begin marker that no end marker follows before the
        // next begin marker is a stray: the lines after it may be the user's own, and stay; but
        // the block's own lines (its header and its pairs of name lines) go with the marker, or
        // they would keep blocking a set that opens, outside every block the daemon sees.
        std::optional<size_t> last;
        size_t stop = i + 1;
        for (; stop < lines.size() && !isBegin(lines[stop]); ++stop) {
            if (isEnd(lines[stop])) {
                last = stop;
                break;
            }
        }
        if (last) {
            i = *last + 1;
            continue;
        }
        for (size_t j = i + 1; j < stop; ++j) {
            const std::string_view own = lines[j];
            if (own == header) continue;
            if (text::startsWith(own, v4) && j + 1 < stop) {
                const std::string_view next = lines[j + 1];
                if (text::startsWith(next, v6) && next.substr(v6.size()) == own.substr(v4.size())) {
                    ++j;
                    continue;
                }
            }
            stay(own);
        }
        i = stop;
    }
}

}  // namespace

std::string rewrite(std::string_view text, const std::vector<std::string>& names) {
    std::string out;
    out.reserve(text.size() + blockBytes(names));  // the kept lines are never more than the text
    keptLines(text, [&](std::string_view line) {
        out += line;
        out += '\n';
    });
    auto line = [&](std::string_view a, std::string_view b = {}) {
        out += a;
        out += b;
        out += '\n';
    };
    line(begin);
    line(header);
    for (const std::string& name : names) {
        if (!writableName(name)) continue;
        line(v4, name);
        line(v6, name);
    }
    line(end);
    return out;
}

uint64_t keptBytes(std::string_view text) {
    uint64_t bytes = 0;
    keptLines(text, [&](std::string_view line) { bytes += line.size() + 1; });
    return bytes;
}

uint64_t blockBytes(const std::vector<std::string>& names) {
    uint64_t bytes = begin.size() + header.size() + end.size() + 3;
    for (const std::string& name : names)
        if (writableName(name)) bytes += v4.size() + v6.size() + 2 * name.size() + 2;
    return bytes;
}

uint64_t rewrittenBytes(std::string_view text, const std::vector<std::string>& names) {
    return keptBytes(text) + blockBytes(names);
}

std::set<std::string> blocked(std::string_view text) {
    std::set<std::string> names;
    bool inside = false;
    for (const std::string& line : text::split(text, '\n')) {
        if (line.empty()) continue;
        if (isBegin(line)) {
            inside = true;
        } else if (isEnd(line)) {
            inside = false;
        } else if (inside && text::startsWith(line, "0.0.0.0 ")) {
            names.insert(line.substr(8));
        }
    }
    return names;
}

}  // namespace quindle::Hosts
