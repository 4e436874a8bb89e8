// quindled: the root daemon (or, with "watch", its watcher).
#include "EngineBridge.h"
#include "Startup.h"

// Starts the daemon through runDaemon, handing it the arguments and a function that builds the
// EngineBridge from the settings, state, system and clock it is called with; runDaemon's result is
// the exit status.
int main(int argc, char** argv) {
    return quindle::runDaemon(argc, argv,
                              [](const quindle::Settings& settings, const std::optional<quindle::State>& state,
                                 quindle::RealSystem& system, const quindle::Clock& clock) {
                                  return std::make_unique<quindle::EngineBridge>(settings, state, system, std::nullopt,
                                                                                 &clock);
                              });
}
