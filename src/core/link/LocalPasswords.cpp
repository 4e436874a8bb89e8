#include "link/LocalPasswords.h"

#include <string_view>

#include "OpenDirectory.h"

namespace quindle::LocalPasswords {

namespace {

namespace od = platform::od;

std::optional<od::Record> findRecord(std::string account, od::Error* error) {
    constexpr std::string_view home = "/Users/";
    if (account.compare(0, home.size(), home) == 0) account.erase(0, home.size());
    auto node = od::Node::open(od::localNode, error);
    if (!node) return std::nullopt;
    return node->record(od::recordTypeUsers, account, error);
}

std::string described(const od::Error& error) {
    return std::to_string(error.code) + ": " + error.description;
}

}  // namespace

bool works(const std::string& account, const std::string& password) {
    auto record = findRecord(account, nullptr);
    return record && record->verifyPassword(password);
}

std::optional<std::string> why(const std::string& account, const std::string& password) {
    od::Error error;
    auto record = findRecord(account, &error);
    if (!record) return "no record (" + described(error) + ")";
    if (!record->verifyPassword(password, &error)) return "refused (" + described(error) + ")";
    return std::nullopt;
}

std::optional<std::string> set(const std::string& account, const std::string& newPassword,
                               const std::optional<std::string>& old) {
    od::Error error;
    auto record = findRecord(account, &error);
    if (!record) return error.description;
    if (!record->changePassword(old, newPassword, &error)) return error.description;
    return std::nullopt;
}

}  // namespace quindle::LocalPasswords
