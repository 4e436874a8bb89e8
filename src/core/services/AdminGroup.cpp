/*
 * Builds argument lists that change the admin group or flush the directory cache. Nothing here
 * runs them, so the caller must keep their order and handle a failing command.
 */
#include "services/AdminGroup.h"

namespace quindle::AdminGroup {

std::vector<std::vector<std::string>> setAdmin(const std::string& account, bool on) {
    return {groupEdit(account, on), flushCache()};
}

std::vector<std::string> groupEdit(const std::string& account, bool on) {
    return {"/usr/sbin/dseditgroup", "-o", "edit", on ? "-a" : "-d", account, "-t", "user", "admin"};
}

namespace {

// Each value becomes its own argument after the key. The list must not be empty: a delete that
// ends at the key takes out the whole attribute.
std::vector<std::string> deleteValues(const char* key, const std::vector<std::string>& values) {
    std::vector<std::string> command = {"/usr/bin/dscl", ".", "-delete", "/Groups/admin", key};
    command.insert(command.end(), values.begin(), values.end());
    return command;
}

}  // namespace

std::vector<std::string> removeMembers(const std::vector<std::string>& accounts) {
    return deleteValues("GroupMembership", accounts);
}

std::vector<std::string> removeMemberIDs(const std::vector<std::string>& generatedIDs) {
    return deleteValues("GroupMembers", generatedIDs);
}

std::vector<std::string> setMembers(const std::vector<std::string>& accounts) {
    // With no accounts, the delete that names no values removes the attribute itself; otherwise
    // the create replaces whatever values it held.
    if (accounts.empty()) return {"/usr/bin/dscl", ".", "-delete", "/Groups/admin", "GroupMembership"};
    std::vector<std::string> command = {"/usr/bin/dscl", ".", "-create", "/Groups/admin", "GroupMembership"};
    command.insert(command.end(), accounts.begin(), accounts.end());
    return command;
}

std::vector<std::string> flushCache() { return {"/usr/bin/dscacheutil", "-flushcache"}; }

}  // namespace quindle::AdminGroup
