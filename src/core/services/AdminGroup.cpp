#include "services/AdminGroup.h"

namespace quindle::AdminGroup {

std::vector<std::vector<std::string>> setAdmin(const std::string& account, bool on) {
    return {{"/usr/sbin/dseditgroup", "-o", "edit", on ? "-a" : "-d", account, "-t", "user", "admin"},
            {"/usr/bin/dscacheutil", "-flushcache"}};
}

}  // namespace quindle::AdminGroup
