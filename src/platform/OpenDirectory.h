#pragma once
// The local directory service: finding an account's record and checking or changing its
// password in-process, so a password never appears on a command line.
//
//   od::Error error;
//   auto node = od::Node::open(od::localNode, &error);
//   auto record = node ? node->record(od::recordTypeUsers, "anna", &error) : std::nullopt;
//   bool ok = record && record->verifyPassword(secret, &error);
//
// The stand-in keeps the simulated Mac's local accounts below the simulated root
// (QUINDLE_SIM_ROOT): the account "anna" exists when the file
// <sim root>/private/var/db/dslocal/nodes/Default/users/anna exists. The file is empty while the
// account has no password, else it holds "pbkdf2-sha256:<rounds>:<salt hex>:<key hex>". Without
// a simulated root the local node cannot be opened. The stand-in leaves the question of who may
// set a password outright to the store folder's permissions. While <sim root>/sim/any-password
// exists, every record takes any password, as a broken directory would (for the checks that
// must notice one).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quindle::platform::od {

/// A failed directory call: a numeric code and a sentence.
struct Error {
    int32_t code = 0;
    std::string description;
};

/// The stand-in's error codes.
namespace errorCode {
inline constexpr int32_t nodeUnavailable = 2100;
inline constexpr int32_t recordNotFound = 4100;
inline constexpr int32_t credentialsInvalid = 5000;
inline constexpr int32_t writeFailed = 6100;
}  // namespace errorCode

inline constexpr std::string_view localNode = "/Local/Default";
inline constexpr std::string_view recordTypeUsers = "dsRecTypeStandard:Users";

class Record {
public:
    const std::string& name() const { return name_; }
    /// Whether the account accepts the password; `error` says why not.
    bool verifyPassword(std::string_view password, Error* error = nullptr) const;
    /// Changes the password, proving `old` when given and setting it outright when absent.
    bool changePassword(const std::optional<std::string>& old, std::string_view password,
                        Error* error = nullptr);

private:
    friend class Node;
    Record(std::string name, std::string file) : name_(std::move(name)), file_(std::move(file)) {}
    std::string name_;
    std::string file_;
};

class Node {
public:
    /// Opens a node of the default session; absent (and `error`) when it cannot be opened.
    static std::optional<Node> open(std::string_view name, Error* error = nullptr);
    /// The record of that type and name, fetching no attributes; absent (and `error`) when none.
    std::optional<Record> record(std::string_view type, std::string_view name, Error* error = nullptr) const;

private:
    explicit Node(std::string folder) : folder_(std::move(folder)) {}
    std::string folder_;
};

}  // namespace quindle::platform::od
