/*
 * Chooses a new link's starting address by whether QUINDLE_SIM_ROOT exists in the environment;
 * even an empty value counts as set.
 */
#include "rules/ServiceBase.h"

#include <cstdlib>

namespace quindle {

std::string defaultServiceBase() {
    return std::getenv("QUINDLE_SIM_ROOT") ? std::string() : std::string(defaultServiceURL);
}

}  // namespace quindle
