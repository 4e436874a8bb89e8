#pragma once
// Putting outside words into a shell line. Every word that did not come from our own source goes
// through `shellQuoted`, so no word can end the line, start another command or expand.
//
//   shellQuoted("it's")                        -> 'it'\''s'
//   shellLine({"/usr/bin/tool", "a b", "$x"})  -> '/usr/bin/tool' 'a b' '$x'

#include <string>
#include <string_view>
#include <vector>

namespace quindle {

/// The word between single quotes, each single quote inside written as '\'' (close the quote,
/// an escaped quote, open again). The shell reads the result back as exactly `word`.
std::string shellQuoted(std::string_view word);

/// The words, each quoted, joined by single spaces.
std::string shellLine(const std::vector<std::string>& words);

}  // namespace quindle
