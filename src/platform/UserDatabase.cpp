// Stand-in for the user database: this machine's accounts, or a passwd file below the simulated
// root.

#include "UserDatabase.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <vector>

#include <pwd.h>

namespace quindle::platform {

namespace {

std::optional<uint32_t> number(std::string_view text) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == ':') {
            out.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

/// Walks the simulated passwd file; true when a simulated run is in force (the file decides
/// alone then, even when it is missing).
bool simulated(const std::function<bool(const UserEntry&)>& visit) {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    if (!root) return false;
    std::ifstream in(std::string(root) + "/private/etc/passwd", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line.front() == '#') continue;
        auto f = fields(line);
        if (f.size() < 7) continue;
        auto uid = number(f[2]);
        auto gid = number(f[3]);
        if (f[0].empty() || !uid || !gid) continue;
        if (visit(UserEntry{std::string(f[0]), *uid, *gid, std::string(f[5]), std::string(f[4])})) break;
    }
    return true;
}

std::optional<UserEntry> fromPasswd(const passwd* p) {
    if (!p || !p->pw_name) return std::nullopt;
    // The comment field may carry more after a comma (office, telephone); the name comes first.
    std::string gecos = p->pw_gecos ? p->pw_gecos : "";
    gecos = gecos.substr(0, gecos.find(','));
    return UserEntry{p->pw_name, p->pw_uid, p->pw_gid, p->pw_dir ? p->pw_dir : "", gecos};
}

}  // namespace

std::optional<UserEntry> userWithID(uint32_t uid) {
    std::optional<UserEntry> found;
    if (simulated([&](const UserEntry& e) {
            if (e.uid != uid) return false;
            found = e;
            return true;
        }))
        return found;
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &result) != 0) return std::nullopt;
    return fromPasswd(result);
}

std::optional<UserEntry> userNamed(std::string_view name) {
    std::optional<UserEntry> found;
    if (simulated([&](const UserEntry& e) {
            if (e.name != name) return false;
            found = e;
            return true;
        }))
        return found;
    if (name.empty()) return std::nullopt;
    passwd entry{};
    passwd* result = nullptr;
    std::vector<char> buffer(16384);
    const std::string key(name);
    if (getpwnam_r(key.c_str(), &entry, buffer.data(), buffer.size(), &result) != 0) return std::nullopt;
    return fromPasswd(result);
}

}  // namespace quindle::platform
