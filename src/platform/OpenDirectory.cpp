// Stand-in for the local directory service: account records as files below the simulated root.

#include "OpenDirectory.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace quindle::platform::od {

namespace {

// Checks and replaces account passwords stored as one line of salted PBKDF2 output per file.
// Node::open settles the folder, Node::record turns a name into a file path, and Record goes back
// to that file on each call, so it keeps no password state of its own. A stored line carries its
// own round count and salt, which checking uses; `rounds` and `saltSize` shape new lines only,
// while `scheme` and `keySize` must also fit the lines being checked.
constexpr int rounds = 20000;
constexpr size_t saltSize = 16;
constexpr size_t keySize = 32;
constexpr std::string_view scheme = "pbkdf2-sha256";

void fail(Error* error, int32_t code, std::string text) {
    if (error) *error = Error{code, std::move(text)};
}

std::string hex(const unsigned char* bytes, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < n; ++i) {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// Two digits make a byte: "a3" is 10 * 16 + 3 = 163. Only lower-case letters are read, which is
// what `hex` writes. Empty text gives an empty vector, not an absent one.
std::optional<std::vector<unsigned char>> unhex(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    std::vector<unsigned char> out;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 2) {
        int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<unsigned char>(hi * 16 + lo));
    }
    return out;
}

std::optional<std::vector<unsigned char>> derive(std::string_view password, const std::vector<unsigned char>& salt,
                                                 int iterations) {
    std::vector<unsigned char> key(keySize);
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                          static_cast<int>(salt.size()), iterations, EVP_sha256(), static_cast<int>(key.size()),
                          key.data()) != 1)
        return std::nullopt;
    return key;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool matches(const std::string& stored, std::string_view password) {
    // scheme:rounds:salt:key
    std::vector<std::string_view> parts;
    std::string_view rest = stored;
    while (!rest.empty() && rest.back() == '\n') rest.remove_suffix(1);
    // Each turn cuts off one part and its colon; the piece after the last colon is added below. An
    // empty file thus yields one empty part and fails the count, so an account without a password
    // matches nothing, not even an empty password.
    for (size_t colon; (colon = rest.find(':')) != std::string_view::npos; rest.remove_prefix(colon + 1))
        parts.push_back(rest.substr(0, colon));
    parts.push_back(rest);
    if (parts.size() != 4 || parts[0] != scheme) return false;
    // atoi gives 0 for text that is no number, which the check for at least 1 below turns down.
    int iterations = std::atoi(std::string(parts[1]).c_str());
    auto salt = unhex(parts[2]);
    auto want = unhex(parts[3]);
    // The key length must be settled before the comparison, which reads `keySize` bytes from both
    // sides.
    if (iterations < 1 || !salt || !want || want->size() != keySize) return false;
    auto got = derive(password, *salt, iterations);
    // CRYPTO_memcmp takes the same time wherever the first difference lies, so timing does not
    // tell how much of the key agreed.
    return got && CRYPTO_memcmp(got->data(), want->data(), keySize) == 0;
}

/// The simulated Mac's directory has been told to take any password.
bool takesAnything() {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    struct stat st {};
    return root && ::stat((std::string(root) + "/sim/any-password").c_str(), &st) == 0;
}

}  // namespace

std::optional<Node> Node::open(std::string_view name, Error* error) {
    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    if (!root || name != localNode) {
        fail(error, errorCode::nodeUnavailable, "The directory node could not be opened.");
        return std::nullopt;
    }
    return Node(std::string(root) + "/private/var/db/dslocal/nodes/Default/users");
}

std::optional<Record> Node::record(std::string_view type, std::string_view name, Error* error) const {
    // The name is appended to the folder path: a slash or ".." would lead out of it, and a zero
    // byte would cut the path short at c_str while the record kept the longer name.
    const bool plainName = !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
                           name.find('\0') == std::string_view::npos;
    const std::string file = folder_ + "/" + std::string(name);
    struct stat st {};
    if (type != recordTypeUsers || !plainName || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        fail(error, errorCode::recordNotFound, "The record could not be found.");
        return std::nullopt;
    }
    return Record(std::string(name), file);
}

bool Record::verifyPassword(std::string_view password, Error* error) const {
    // Read afresh, so a Record obtained before a password change checks against the new line.
    auto stored = readFile(file_);
    if (!stored) {
        fail(error, errorCode::recordNotFound, "The record could not be found.");
        return false;
    }
    // The file was read first, so a record that has vanished is reported as not found even while
    // any password is taken.
    if (!takesAnything() && !matches(*stored, password)) {
        fail(error, errorCode::credentialsInvalid, "The credentials are not valid.");
        return false;
    }
    return true;
}

bool Record::changePassword(const std::optional<std::string>& old, std::string_view password, Error* error) {
    // verifyPassword has already filled `error`. An account with an empty file cannot prove an old
    // password this way; its first one is set with `old` absent.
    if (old && !verifyPassword(*old, error)) return false;
    std::vector<unsigned char> salt(saltSize);
    // A fresh salt each time makes the same password give a different line. If no random bytes
    // come, there is no key and nothing is written.
    auto key = RAND_bytes(salt.data(), static_cast<int>(salt.size())) == 1 ? derive(password, salt, rounds)
                                                                           : std::nullopt;
    if (!key) {
        fail(error, errorCode::writeFailed, "The password could not be changed.");
        return false;
    }
    const std::string text = std::string(scheme) + ":" + std::to_string(rounds) + ":" + hex(salt.data(), salt.size()) +
                             ":" + hex(key->data(), key->size()) + "\n";
    // Written beside the real file so that the rename stays on one file system and swaps the line
    // in one step: a reader finds the old line or the new one, not a half. A leftover from an
    // interrupted change is removed first, since O_EXCL would fail on it.
    const std::string temp = file_ + ".new";
    ::unlink(temp.c_str());
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands first so that it also runs after a short write, and its own failure counts as a
    // failed write.
    if (fd >= 0) written = (::close(fd) == 0) && written;
    // The rename is tried only after a complete write; on either failure the old password stays in
    // force.
    if (!written || std::rename(temp.c_str(), file_.c_str()) != 0) {
        ::unlink(temp.c_str());
        fail(error, errorCode::writeFailed, "The password could not be changed.");
        return false;
    }
    return true;
}

}  // namespace quindle::platform::od
