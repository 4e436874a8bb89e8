// The stand-in for the authorization services on a machine that has none: the dialog's answer is
// a setting, and rights that travel between processes live in a store below the simulated root.

#include "Authorization.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

extern char** environ;

namespace quindle::platform {

namespace {

namespace status = authorizationStatus;
namespace flag = authorizationFlags;

double secondsNow() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string environmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

// The simulated root comes from the environment for now; the Mac adapter's root prefix replaces it.
std::string simulatedRootFromEnvironment() { return environmentValue("QUINDLE_SIM_ROOT"); }

double grantLifetime() {
    std::string text = environmentValue("QUINDLE_AUTH_GRANT_LIFETIME");
    if (text.empty()) return 300;
    char* end = nullptr;
    double seconds = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !(seconds >= 0)) return 300;
    return seconds;
}

/// What the person at the Mac answers. Only a dialog that was shown leaves a line in the log.
OSStatus showDialog(const std::vector<AuthorizationItem>& environment) {
    std::string answer = environmentValue("QUINDLE_AUTH_DIALOG");
    if (answer.empty()) return status::interactionNotAllowed;

    std::string logPath = environmentValue("QUINDLE_AUTH_DIALOG_LOG");
    if (!logPath.empty()) {
        std::string prompt;
        for (const auto& item : environment)
            if (item.name == "prompt") prompt = item.value;
        std::ofstream log(logPath, std::ios::app | std::ios::binary);
        log << prompt << '\n';
    }

    if (answer == "allow") return status::success;
    if (answer == "cancel") return status::canceled;
    if (answer == "deny") return status::denied;
    char* end = nullptr;
    long number = std::strtol(answer.c_str(), &end, 10);
    if (end != answer.c_str() && *end == '\0' && number >= INT32_MIN && number <= INT32_MAX)
        return static_cast<OSStatus>(number);
    return status::interactionNotAllowed;
}

// --- the store of rights that left their process -------------------------------------------------

/// The store's folder, made when missing; empty when there is no simulated root or the folder is
/// not one that only we may enter (someone could have planted rights in it).
std::filesystem::path storeFolder(bool create) {
    std::string root = simulatedRootFromEnvironment();
    if (root.empty()) return {};
    std::filesystem::path folder = std::filesystem::path(root) / "private/var/db/auth-grants";
    if (create) {
        std::error_code ec;
        std::filesystem::create_directories(folder.parent_path(), ec);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) return {};
    return folder;
}

/// Records are named by a digest of the external form, so listing the folder reveals no form.
std::string recordName(const AuthorizationExternalForm& form) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(form.data(), form.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string name;
    for (unsigned int i = 0; i < length; ++i) {
        name += hex[digest[i] >> 4];
        name += hex[digest[i] & 15];
    }
    return name;
}

/// One line per right: its name, a tab, and the time it stops being valid.
std::optional<std::map<std::string, double>> readRecord(const AuthorizationExternalForm& form) {
    auto folder = storeFolder(false);
    if (folder.empty()) return std::nullopt;
    int fd = ::open((folder / recordName(form)).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::string bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid()) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<size_t>(n));
    } else {
        ::close(fd);
        return std::nullopt;
    }
    ::close(fd);
    std::map<std::string, double> rights;
    std::istringstream lines(bytes);
    std::string line;
    while (std::getline(lines, line)) {
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        rights[line.substr(0, tab)] = std::strtod(line.c_str() + tab + 1, nullptr);
    }
    return rights;
}

bool writeRecord(const AuthorizationExternalForm& form, const std::map<std::string, double>& rights) {
    auto folder = storeFolder(true);
    if (folder.empty()) return false;
    std::string bytes;
    for (const auto& [name, until] : rights) {
        char number[64];
        // Rounded down, never up: a stored grant must not outlive the one it was written from.
        std::snprintf(number, sizeof number, "%.3f", std::floor(until * 1000.0) / 1000.0);
        bytes += name + "\t" + number + "\n";
    }
    auto target = folder / recordName(form);
    auto temporary = folder / (recordName(form) + ".new");
    ::unlink(temporary.c_str());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    written = ::close(fd) == 0 && written;
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void removeRecord(const AuthorizationExternalForm& form) {
    auto folder = storeFolder(false);
    if (!folder.empty()) ::unlink((folder / recordName(form)).c_str());
}

// --- the launcher -------------------------------------------------------------------------------

OSStatus executeWithPrivileges(Authorization& auth, const char* tool, uint32_t flags, char* const* arguments,
                               FILE** pipe) {
    if (!pipe) return status::internal;
    *pipe = nullptr;
    if (!tool || flags != 0) return status::internal;
    if (OSStatus s = auth.copyRights({adminRightName}, {}, flag::defaults); s != status::success) return s;

    // The caller's end must not leak into other children, or the tool would never see its input end.
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return status::internal;

    std::vector<char*> argv{const_cast<char*>(tool)};
    for (char* const* a = arguments; a && *a; ++a) argv.push_back(*a);
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    pid_t pid = 0;
    int spawned = ::posix_spawn(&pid, tool, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        return status::toolExecuteFailure;
    }

    // Nobody waits for the tool, as with the system's launcher; reap it so it leaves no zombie.
    std::thread([pid] {
        while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }).detach();

    FILE* stream = ::fdopen(ends[0], "r+");
    if (!stream) {
        ::close(ends[0]);
        return status::internal;
    }
    *pipe = stream;
    return status::success;
}

}  // namespace

std::unique_ptr<Authorization> Authorization::create(OSStatus* result) {
    std::unique_ptr<Authorization> auth(new Authorization());
    if (RAND_bytes(auth->id_.data(), static_cast<int>(auth->id_.size())) != 1) {
        if (result) *result = status::internal;
        return nullptr;
    }
    if (result) *result = status::success;
    return auth;
}

std::unique_ptr<Authorization> Authorization::createFromExternalForm(const AuthorizationExternalForm& form,
                                                                     OSStatus* result) {
    auto rights = readRecord(form);
    if (!rights) {
        if (result) *result = status::invalidRef;
        return nullptr;
    }
    std::unique_ptr<Authorization> auth(new Authorization());
    auth->id_ = form;
    auth->rights_ = std::move(*rights);
    auth->shared_ = true;
    if (result) *result = status::success;
    return auth;
}

Authorization::~Authorization() { free(flag::defaults); }

bool Authorization::holds(const std::string& right) {
    if (freed_) return false;
    if (shared_) {
        // Another holder may have destroyed the rights since.
        auto stored = readRecord(id_);
        rights_ = stored ? std::move(*stored) : std::map<std::string, double>{};
    }
    auto it = rights_.find(right);
    return it != rights_.end() && secondsNow() < it->second;
}

OSStatus Authorization::copyRights(const std::vector<std::string>& rights,
                                   const std::vector<AuthorizationItem>& environment, uint32_t flags) {
    if (freed_) return status::invalidRef;
    std::vector<std::string> missing;
    for (const auto& right : rights)
        if (!holds(right)) missing.push_back(right);
    if (missing.empty()) return status::success;
    if (!(flags & flag::extendRights)) return status::denied;
    if (!(flags & flag::interactionAllowed)) return status::interactionNotAllowed;

    if (OSStatus answer = showDialog(environment); answer != status::success) return answer;
    double until = secondsNow() + grantLifetime();
    for (const auto& right : missing) rights_[right] = until;
    if (shared_ && !writeRecord(id_, rights_)) return status::internal;
    return status::success;
}

OSStatus Authorization::makeExternalForm(AuthorizationExternalForm& out) {
    if (freed_) return status::invalidRef;
    if (!writeRecord(id_, rights_)) return status::externalizeNotAllowed;
    shared_ = true;
    out = id_;
    return status::success;
}

void Authorization::free(uint32_t flags) {
    if (freed_) return;
    freed_ = true;
    if (flags & flag::destroyRights) {
        rights_.clear();
        if (shared_) removeRecord(id_);
    }
}

ExecuteWithPrivileges lookUpExecuteWithPrivileges() { return &executeWithPrivileges; }

}  // namespace quindle::platform
