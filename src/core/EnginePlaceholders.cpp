// Operations that administrator requests and the status text use and whose own topics are not
// built yet (more of them in EngineInterim.cpp), each in the least form its topic states. When a
// topic's own file brings the full operation, delete the one here (the linker will insist on it).
//
//   endAdmin         administrator windows: removes the temporary administrator and turns the
//                    window off; no checks, so it never locks
//   breaksStatus     breaks: absent (as while breaks are off)

#include "Engine.h"

namespace quindle {

void Engine::endAdmin(Date) {
    system.deleteTempAdmin(settings.tempAdmin, state.adminUID);
    state.adminOpen = false;
    state.adminPassword.clear();
}

std::optional<std::string> Engine::breaksStatus(Date) const { return std::nullopt; }

}  // namespace quindle
