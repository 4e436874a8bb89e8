// Operations that the status snapshot reads and whose own topics are not built yet. Each is
// here in the least form its topic states, so the snapshot can be built and tested now; when a
// topic's own file brings the full operation, delete the one here (the linker will insist).
//
//   guardianWaiting         Zorivode-waiting lines (empty)

#include "Engine.h"

namespace quindle {

std::vector<std::string> Engine::guardianWaiting() const { return {}; }

}  // namespace quindle
