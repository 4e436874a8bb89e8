#pragma once
// The focus-app line: which applications a focus session was spent in, as one short text that
// travels in the note of the session's closing event and is counted again by the statistics.
//
//   "Xcode 20, Safari 5"            entries of "<name> <minutes>" joined by ", "
//   "Acme\, Inc. Editor 12, Mail 3" a "," inside a name is written "\," and a "\" as "\\"
//
// Application names are chosen by their makers and may hold ", " themselves; the escape keeps
// such a name one entry when the line is read back. Names without either character are written
// as they are, so lines written before the escape read the same.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quindle::focustally {

struct Entry {
    std::string name;
    int64_t minutes = 0;

    bool operator==(const Entry&) const = default;
};

/// The line: each name escaped, a space and the minutes in decimal, joined by ", ". No entries
/// give the empty text.
std::string write(const std::vector<Entry>& entries);

/// The entries of a line, in order. Splits at the commas that are not escaped and drops empty
/// pieces; trims each piece of spaces and tabs and splits it at spaces, dropping empty words. A
/// piece of at least two words whose last word is a decimal whole number gives an entry: the
/// other words joined by single spaces and unescaped, and that number. Pieces of another shape
/// are skipped. Never throws.
std::vector<Entry> read(std::string_view line);

}  // namespace quindle::focustally
