/*
 * Turns names with minutes into one line of text and back. `write` escapes each name as it joins
 * the entries; `read` undoes this in the opposite order. It cuts the line while the escapes are
 * still in it, takes the last word of each piece as the minutes, and unescapes only what is left,
 * since unescaping sooner would make a name's own comma look like a separator.
 */
#include "engine/FocusTally.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "base/Text.h"

namespace quindle::focustally {

namespace {

constexpr char kEscape = '\\';

std::string escaped(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == kEscape || c == ',') out += kEscape;
        out += c;
    }
    return out;
}

std::string unescaped(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        // A lone escape before anything else stays as written (a line older than the escape).
        if (name[i] == kEscape && i + 1 < name.size() && (name[i + 1] == kEscape || name[i + 1] == ',')) ++i;
        out += name[i];
    }
    return out;
}

/// The pieces between the commas that are not escaped; escapes are kept for `unescaped`.
std::vector<std::string> pieces(std::string_view line) {
    // Starts with one empty piece, so `back()` is valid from the first character on.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == kEscape && i + 1 < line.size()) {
            out.back() += line[i];
            // The pair is copied in one step, so its second character is never tested by itself.
            // In `A\\,B` the two backslashes go together and the comma still separates; in `A\,B`
            // the comma stays in the name.
            out.back() += line[++i];
        } else if (line[i] == ',') {
            out.emplace_back();
        } else {
            out.back() += line[i];
        }
    }
    return out;
}

/// A word of decimal digits that fits a 64-bit number.
std::optional<int64_t> count(std::string_view word) {
    // `from_chars` alone would accept a leading minus sign.
    if (word.empty() || !std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size()) return std::nullopt;
    return value;
}

}  // namespace

std::string write(const std::vector<Entry>& entries) {
    std::string line;
    for (const Entry& entry : entries) {
        // An empty line means the first entry, as each entry adds at least a space and a digit.
        if (!line.empty()) line += ", ";
        line += escaped(entry.name) + " " + std::to_string(entry.minutes);
    }
    return line;
}

std::vector<Entry> read(std::string_view line) {
    std::vector<Entry> entries;
    for (const std::string& piece : pieces(line)) {
        if (piece.empty()) continue;
        std::vector<std::string> words = text::split(text::trimSpacesTabs(piece), ' ');
        std::erase(words, std::string());
        if (words.size() < 2) continue;
        const std::optional<int64_t> minutes = count(words.back());
        if (!minutes) continue;
        words.pop_back();
        entries.push_back({unescaped(text::join(words, " ")), *minutes});
    }
    return entries;
}

}  // namespace quindle::focustally
