#include "engine/Hosts.h"

#include <optional>

#include "base/Text.h"

namespace quindle::Hosts {

namespace {

bool isMarker(std::string_view line, std::string_view marker) {
    return line.size() == marker.size() && text::asciiLower(line) == text::asciiLower(marker);
}

bool isBegin(std::string_view line) { return isMarker(line, begin); }
bool isEnd(std::string_view line) { return isMarker(line, end); }

/// A name the block can hold on one line as one entry.
bool writableName(std::string_view name) {
    if (text::hasControl(name)) return false;
    for (char32_t c : text::codePoints(name))
        if (text::isWhitespace(c)) return false;
    return true;
}

}  // namespace

std::string rewrite(std::string_view text, const std::vector<std::string>& names) {
    const std::vector<std::string> lines = text::split(text, '\n');
    std::vector<std::string> kept;
    kept.reserve(lines.size());
    size_t i = 0;
    while (i < lines.size()) {
        const std::string& line = lines[i];
        if (isEnd(line)) {  // an end marker outside a block
            ++i;
            continue;
        }
        if (!isBegin(line)) {
            kept.push_back(line);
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
            if (lines[j] == header) continue;
            if (text::startsWith(lines[j], "0.0.0.0 ") && j + 1 < stop && lines[j + 1] == ":: " + lines[j].substr(8)) {
                ++j;
                continue;
            }
            kept.push_back(lines[j]);
        }
        i = stop;
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();

    kept.emplace_back(begin);
    kept.emplace_back(header);
    for (const std::string& name : names) {
        if (!writableName(name)) continue;
        kept.push_back("0.0.0.0 " + name);
        kept.push_back(":: " + name);
    }
    kept.emplace_back(end);
    return text::join(kept, "\n") + "\n";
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
