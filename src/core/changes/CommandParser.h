#pragma once
// The grammar of rule-change command words.
//
// Every change to the rules that travels between programs travels as words: the first is one of
// the fifteen verbs of `changeCommands`, the rest its arguments, each element one word as typed.
// `parseChange` reads one list of words into exactly one `SettingsChange`, or into a `Message`
// that tells the person, in one sentence or a usage line, what is wrong:
//
//   {"set", "home", "access", "12"}      -> setAccess of 720 s (a bare number counts minutes)
//   {"set", "home", "budget", "3h", "month"}
//                                        -> "A budget is a week or a day: budget 3h week"
//
// Only the shape of the words and a few bounds are checked here; whether the named set exists
// and whether the numbers suit the rest of the rules is decided when the change is applied and
// the changed rules are validated.

#include <string>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/Message.h"
#include "changes/Change.h"

namespace quindle::CommandParser {

/// One change, or the fault that kept the words from being one.
using Result = std::variant<SettingsChange, Message>;

/// Reads the words (verb first; no word is trimmed or split further). Never throws or logs.
Result parseChange(const std::vector<std::string>& words);

/// The fifteen rule-change verbs. Built once, on first use; read-only afterwards.
const std::unordered_set<std::string>& changeCommands();

/// The usage of every rule change, lines joined by line feeds, no line feed after the last.
const std::string& changeHelp();

}  // namespace quindle::CommandParser
