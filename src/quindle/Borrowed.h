#pragma once
// What the command-line tool takes from the rule-change grammar: its verbs and its usage text.
// Nothing else in the tool spells them out.
//
// changeCommands(): the fifteen rule-change verbs; a first argument found here is relayed as
// "change" + all words. changeHelp(): the usage text of every rule change, printed right after
// the tool's own usage.

#include "changes/CommandParser.h"

namespace quindle::cli {

using CommandParser::changeCommands;
using CommandParser::changeHelp;

}  // namespace quindle::cli
