/*
 * Turns words into single-quoted shell text, byte by byte, and builds a line by quoting each word
 * in turn.
 */
#include "base/ShellQuote.h"

namespace quindle {

std::string shellQuoted(std::string_view word) {
    std::string quoted = "'";
    for (char c : word) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    quoted += '\'';
    return quoted;
}

std::string shellLine(const std::vector<std::string>& words) {
    std::string line;
    for (const auto& word : words) {
        // Even an empty word adds two quotes, so `line` is empty only before the first word.
        if (!line.empty()) line += ' ';
        line += shellQuoted(word);
    }
    return line;
}

}  // namespace quindle
