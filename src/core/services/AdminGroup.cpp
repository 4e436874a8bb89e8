#include "services/AdminGroup.h"

namespace quindle::AdminGroup {

std::vector<std::vector<std::string>> setAdmin(const std::string& account, bool on) {
    return {groupEdit(account, on), flushCache()};
}

std::vector<std::string> groupEdit(const std::string& account, bool on) {
    return {"/usr/sbin/dseditgroup", "-o", "edit", on ? "-a" : "-d", account, "-t", "user", "admin"};
}

std::vector<std::string> flushCache() { return {"/usr/bin/dscacheutil", "-flushcache"}; }

}  // namespace quindle::AdminGroup
