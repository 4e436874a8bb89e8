// Operations whose own topics are not built yet, each in the least form its topic states, so
// that the periodic step and the daemon can call them now. When a topic's own file brings the
// full operation, delete the one here (the linker will insist on it).
//
//   openFromAccount   the member account: nothing

#include "engine/Engine.h"

namespace quindle {

void Engine::openFromAccount(const SiteSet&, const AccountOpenings::Open&, Date) {}

}  // namespace quindle
