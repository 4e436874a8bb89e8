#include "InputMonitoring.h"

#include <fstream>
#include <sstream>

namespace quindle::platform::InputMonitoring {

bool granted(const std::string& rootPrefix) {
    if (rootPrefix.empty()) return true;
    std::ifstream in(rootPrefix + simulatedGrantFile);
    std::string word;
    in >> word;
    return in.good() || in.eof() ? word == "granted" : false;
}

}  // namespace quindle::platform::InputMonitoring
