#pragma once
// What the command-line tool takes from the rule-change grammar, which is not in the core yet:
// its verbs and its usage text live here once, so that they can be pointed at
// CommandParser::changeCommands and CommandParser::changeHelp when the grammar lands. Nothing else
// in the tool spells them out.

#include <set>
#include <string>

namespace quindle::cli {

/// The fifteen rule-change verbs. A first argument found here is relayed as "change" + all words.
const std::set<std::string>& changeCommands();

/// The usage text of every rule change; printed right after the tool's own usage.
const std::string& changeHelp();

}  // namespace quindle::cli
