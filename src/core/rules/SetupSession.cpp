/*
 * Decides whether a command uses up the session; a name missing from the read-only list counts as
 * changing, so unknown commands do too.
 */
#include "rules/SetupSession.h"

namespace quindle::SetupSession {

const std::set<std::string, std::less<>> readOnly = {"status", "accounts", "me", "ping", "summary"};

bool endsAfter(std::string_view command, bool personIsAdmin, bool held) {
    return readOnly.find(command) == readOnly.end() && !personIsAdmin && !held;
}

}  // namespace quindle::SetupSession
