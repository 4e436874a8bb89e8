#include "InputMonitoring.h"

#include <fstream>

namespace quindle::platform::InputMonitoring {

bool granted(const std::string& rootPrefix) {
    if (rootPrefix.empty()) return true;
    // A missing or unreadable file leaves the word empty: not granted.
    std::ifstream in(rootPrefix + simulatedGrantFile);
    std::string word;
    in >> word;
    return word == "granted";
}

void request(const std::string& rootPrefix) {
    if (rootPrefix.empty()) return;
    std::ofstream(rootPrefix + simulatedRequestFile, std::ios::app) << "request\n";
}

}  // namespace quindle::platform::InputMonitoring
