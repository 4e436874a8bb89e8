/*
 * Matches a waiting line whole against the engine's own constant.
 */
#include "ground/DaemonWords.h"

#include "engine/Engine.h"

namespace quindle::daemonWords {

bool isInPersonPasswordLine(std::string_view line) { return line == Engine::inPersonPasswordLine; }

}  // namespace quindle::daemonWords
