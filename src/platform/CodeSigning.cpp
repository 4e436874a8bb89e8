#include "CodeSigning.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include <fstream>
#include <sstream>
#include <vector>

#include <openssl/evp.h>

#include "base/Plist.h"

namespace quindle::platform {

namespace {

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lowerHex(char c) { return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c; }

/// Reads one `name "value"` clause at `i`; false when the text does not hold one there.
bool readClause(std::string_view text, size_t& i, std::string& name, std::string& value) {
    size_t start = i;
    while (i < text.size() && ((text[i] >= 'a' && text[i] <= 'z') || (text[i] >= '0' && text[i] <= '9'))) ++i;
    if (i == start) return false;
    name.assign(text.substr(start, i - start));
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size() || text[i] != '"') return false;
    ++i;
    value.clear();
    while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\') {
            if (++i >= text.size()) return false;
        }
        value.push_back(text[i++]);
    }
    if (i >= text.size()) return false;
    ++i;  // closing quote
    return true;
}

/// The values of the two clauses `first "..." and second "..."` (in either order, each once),
/// when they are the whole text.
std::optional<std::pair<std::string, std::string>> twoClauses(std::string_view text, std::string_view first,
                                                               std::string_view second) {
    std::optional<std::string> a, b;
    size_t i = 0;
    for (int clause = 0; clause < 2; ++clause) {
        size_t before = i;
        while (i < text.size() && text[i] == ' ') ++i;
        if (clause == 1) {
            // "and" stands apart from both clauses.
            if (i == before || text.substr(i, 4) != "and ") return std::nullopt;
            i += 4;
            while (i < text.size() && text[i] == ' ') ++i;
        }
        std::string name, value;
        if (!readClause(text, i, name, value)) return std::nullopt;
        if (name == first && !a) {
            a = value;
        } else if (name == second && !b) {
            b = value;
        } else {
            return std::nullopt;
        }
    }
    while (i < text.size() && text[i] == ' ') ++i;
    if (i != text.size() || !a || !b) return std::nullopt;
    return std::make_pair(*a, *b);
}

std::string quotedText(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string toHex(const unsigned char* bytes, size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (size_t k = 0; k < size; ++k) {
        hex.push_back(digits[bytes[k] >> 4]);
        hex.push_back(digits[bytes[k] & 15]);
    }
    return hex;
}

/// Digest of everything readable from an open descriptor, which is closed.
std::optional<std::string> sha256OfDescriptor(int fd) {
    if (fd < 0) return std::nullopt;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    bool ok = ctx && EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) == 1;
    char buffer[65536];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        ok = EVP_DigestUpdate(ctx.get(), buffer, static_cast<size_t>(n)) == 1;
    }
    ::close(fd);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!ok || EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) return std::nullopt;
    return toHex(digest, length);
}

std::optional<std::vector<unsigned char>> fromHex(std::string_view hex, size_t bytes) {
    if (hex.size() != bytes * 2) return std::nullopt;
    std::vector<unsigned char> out(bytes);
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t k = 0; k < bytes; ++k) {
        const int high = digit(hex[2 * k]), low = digit(hex[2 * k + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out[k] = static_cast<unsigned char>(high * 16 + low);
    }
    return out;
}

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using SignContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

const char* signatureFile = "Contents/_CodeSignature/signature";

/// Whether a name can stand in the manifest, whose fields are separated by tabs, one entry a line.
bool plainName(const std::string& name) { return name.find('\t') == std::string::npos && name.find('\n') == std::string::npos; }

std::string modeText(mode_t mode) {
    // Installing takes write rights from group and others, so they are not part of the seal.
    static const char* digits = "01234567";
    const unsigned bits = static_cast<unsigned>(mode) & 07755u;
    std::string text;
    for (int shift = 9; shift >= 0; shift -= 3) text.push_back(digits[(bits >> shift) & 7u]);
    return text;
}

/// Links followed at most in one chain; a longer chain is taken for a loop.
constexpr int linksInAChain = 32;

/// Whether the link at `relative` (inside the bundle, below real folders) leads somewhere inside
/// the bundle at every step: its target is read from the link's folder name by name, and every
/// link met on the way (the one named by the target itself among them) is followed the same way,
/// from where it lies. So "up -> ../.." is inside when it stops at the bundle's top, but
/// "out -> up/../elsewhere" is not, though it reads as inside until `up` is followed.
bool staysInside(const std::filesystem::path& bundle, const std::filesystem::path& relative) {
    namespace fs = std::filesystem;
    std::vector<std::string> at;  // where the walk is: names below the bundle
    for (const auto& part : relative.parent_path()) at.push_back(part.string());
    std::vector<std::string> left;  // names still to walk, the next last
    auto take = [&left](const fs::path& target) {
        std::vector<std::string> parts;
        for (const auto& part : target) parts.push_back(part.string());
        left.insert(left.end(), parts.rbegin(), parts.rend());
    };
    std::error_code ec;
    const fs::path first = fs::read_symlink(bundle / relative, ec);
    if (ec || first.empty() || first.is_absolute()) return false;
    take(first);
    int links = 1;
    while (!left.empty()) {
        const std::string part = std::move(left.back());
        left.pop_back();
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (at.empty()) return false;
            at.pop_back();
            continue;
        }
        at.push_back(part);
        fs::path here = bundle;
        for (const auto& name : at) here /= name;
        struct stat st {};
        // Nothing there (or no folder to look in): the chain ends here, inside.
        if (::lstat(here.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) continue;
        if (++links > linksInAChain) return false;
        const fs::path next = fs::read_symlink(here, ec);
        if (ec || next.empty() || next.is_absolute()) return false;
        at.pop_back();
        take(next);
    }
    return true;
}

/// One line for the bundle's own folder and every folder, file and link in it, in path order, or
/// absent when the bundle holds something a seal cannot vouch for: another kind of file, a link
/// that leads out of the bundle at any step of its chain (or anywhere by an absolute path), a
/// name with a tab or line feed, or a file that cannot be read. The signature file itself is
/// left out.
std::optional<std::string> manifest(const std::filesystem::path& bundle) {
    namespace fs = std::filesystem;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(bundle, ec))) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> entries;
    // The bundle's own folder counts too: a copy that only its owner may enter is no copy anyone
    // else can open.
    struct stat top {};
    if (::lstat(bundle.c_str(), &top) != 0) return std::nullopt;
    entries.emplace_back(".", "dir\t" + modeText(top.st_mode));
    fs::recursive_directory_iterator walk(bundle, fs::directory_options::none, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        const fs::path path = walk->path();
        const fs::path relative = path.lexically_relative(bundle);
        const std::string name = relative.generic_string();
        if (name == signatureFile) continue;
        if (!plainName(name)) return std::nullopt;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
        if (S_ISDIR(st.st_mode)) {
            // The signature's own folder comes with signing; anything else put in it counts.
            if (name != "Contents/_CodeSignature") entries.emplace_back(name, "dir\t" + modeText(st.st_mode));
        } else if (S_ISREG(st.st_mode)) {
            auto digest = sha256OfFile(path);
            if (!digest) return std::nullopt;
            entries.emplace_back(name, "file\t" + modeText(st.st_mode) + "\t" + *digest);
        } else if (S_ISLNK(st.st_mode)) {
            const fs::path target = fs::read_symlink(path, ec);
            if (ec || target.empty() || target.is_absolute() || !plainName(target.string())) return std::nullopt;
            if (!staysInside(bundle, relative)) return std::nullopt;
            entries.emplace_back(name, "link\t" + target.string());
        } else {
            return std::nullopt;
        }
    }
    if (ec) return std::nullopt;
    std::sort(entries.begin(), entries.end());
    std::string text;
    for (const auto& [name, what] : entries) text += what + "\t" + name + "\n";
    return text;
}

/// The text a bundle's signature covers, from the bundle as it is now: its identifier, its
/// executable and the manifest of all it holds. Absent when the bundle states no identifier or
/// plain executable name, or has no manifest.
std::optional<std::string> signedText(const std::filesystem::path& bundle, std::string* identifier) {
    const auto infoFile = bundle / "Contents" / "Info.plist";
    auto info = Plist::load(infoFile);
    if (!info || !info->dict()) return std::nullopt;
    auto id = info->stringAt("CFBundleIdentifier");
    auto executable = info->stringAt("CFBundleExecutable");
    if (!id || !executable || executable->empty() || *executable == "." || *executable == ".." ||
        executable->find('/') != std::string::npos || !plainName(*executable) || !plainName(*id))
        return std::nullopt;
    std::error_code ec;
    const auto program = bundle / "Contents" / "MacOS" / *executable;
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(program, ec))) return std::nullopt;
    auto files = manifest(bundle);
    if (!files) return std::nullopt;
    if (identifier) *identifier = *id;
    return "quindle code signature 3\nidentifier " + *id + "\nexecutable " + *executable + "\n" + *files;
}

std::string procPath(int32_t pid, const char* leaf) { return "/proc/" + std::to_string(pid) + "/" + leaf; }

}  // namespace

std::optional<CodeRequirement> requirementFromText(std::string_view text) {
    auto clauses = twoClauses(text, "path", "sha256");
    if (!clauses) return std::nullopt;
    auto path = std::optional<std::string>(std::move(clauses->first));
    auto digest = std::optional<std::string>(std::move(clauses->second));
    if (path->empty() || path->front() != '/') return std::nullopt;
    if (digest->size() != 64) return std::nullopt;
    for (char& c : *digest) {
        if (!isHex(c)) return std::nullopt;
        c = lowerHex(c);
    }
    return CodeRequirement{*path, *digest};
}

std::string requirementText(const CodeRequirement& requirement) {
    return "path " + quotedText(requirement.path) + " and sha256 " + quotedText(requirement.sha256);
}

std::optional<GuestCode> guestWithToken(const ProcessToken& token) {
    if (token.pid <= 0 || !token.isCurrent()) return std::nullopt;
    return GuestCode{token};
}

bool checkValidity(const GuestCode& code, const CodeRequirement& requirement) {
    auto stillThere = [&] { return code.token.isCurrent(); };
    if (code.token.pid <= 0 || !stillThere()) return false;
    std::string exe = procPath(code.token.pid, "exe");
    // The link names the file the process was started from; the kernel appends " (deleted)"
    // when that file is gone, and a file put in its place is another inode, so opening the
    // link (not the path) hashes exactly what runs.
    std::error_code ec;
    auto target = std::filesystem::read_symlink(exe, ec);
    if (ec) return false;
    int fd = ::open(exe.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat running {};
    // The file opened must be the one the token names: the program the peer ran when it was
    // identified, not one it has executed since.
    bool sameFile = ::fstat(fd, &running) == 0 && static_cast<uint64_t>(running.st_dev) == code.token.device &&
                    static_cast<uint64_t>(running.st_ino) == code.token.inode;
    auto digest = sha256OfDescriptor(fd);
    // The path must still name the very file that runs: a file moved away and another put at
    // the path would otherwise pass on the path alone.
    struct stat atPath {};
    sameFile = sameFile && ::stat(requirement.path.c_str(), &atPath) == 0 && atPath.st_dev == running.st_dev &&
               atPath.st_ino == running.st_ino;
    // The id must still belong to the same process after all this, or we examined another one.
    if (!stillThere()) return false;
    return sameFile && target.string() == requirement.path && digest && *digest == requirement.sha256;
}

std::optional<StaticCode> staticCodeWithPath(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return std::nullopt;
    return StaticCode{path};
}

bool checkValidity(const StaticCode& code, const CodeRequirement& requirement) {
    std::error_code ec;
    std::filesystem::path file = code.path;
    if (std::filesystem::is_directory(code.path, ec)) {
        size_t inside = requirement.path.find(".app/");
        if (inside == std::string::npos) return false;
        std::filesystem::path relative = requirement.path.substr(inside + 5);
        for (const auto& part : relative) {
            if (part == "..") return false;
        }
        file = code.path / relative;
    }
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    auto digest = sha256OfFile(file);
    return digest && *digest == requirement.sha256;
}

std::optional<MakerRequirement> makerRequirementFromText(std::string_view text) {
    auto clauses = twoClauses(text, "identifier", "key");
    if (!clauses) return std::nullopt;
    auto identifier = std::optional<std::string>(std::move(clauses->first));
    auto key = std::optional<std::string>(std::move(clauses->second));
    if (identifier->empty()) return std::nullopt;
    if (!fromHex(*key, 32)) return std::nullopt;
    for (char& c : *key) c = lowerHex(c);
    return MakerRequirement{*identifier, *key};
}

std::string makerRequirementText(const MakerRequirement& requirement) {
    return "identifier " + quotedText(requirement.identifier) + " and key " + quotedText(requirement.publicKey);
}

bool checkMakerSignature(const StaticCode& code, const MakerRequirement& requirement) {
    auto rawKey = fromHex(requirement.publicKey, 32);
    if (!rawKey) return false;
    std::string identifier;
    auto message = signedText(code.path, &identifier);
    if (!message || identifier != requirement.identifier) return false;
    std::ifstream in(code.path / signatureFile, std::ios::binary);
    if (!in) return false;
    std::string hex(130, '\0');
    in.read(hex.data(), static_cast<std::streamsize>(hex.size()));
    hex.resize(static_cast<size_t>(in.gcount()));
    if (hex.size() == 129 && hex.back() == '\n') hex.pop_back();
    auto signature = fromHex(hex, 64);
    if (!signature) return false;
    Key key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, rawKey->data(), rawKey->size()), EVP_PKEY_free);
    SignContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    return EVP_DigestVerify(ctx.get(), signature->data(), signature->size(),
                            reinterpret_cast<const unsigned char*>(message->data()), message->size()) == 1;
}

bool signBundle(const std::filesystem::path& bundle, std::string_view privateKeyHex) {
    auto seed = fromHex(privateKeyHex, 32);
    auto message = signedText(bundle, nullptr);
    if (!seed || !message) return false;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size()), EVP_PKEY_free);
    SignContext ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!key || !ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
    unsigned char signature[64];
    size_t length = sizeof signature;
    if (EVP_DigestSign(ctx.get(), signature, &length, reinterpret_cast<const unsigned char*>(message->data()),
                       message->size()) != 1 || length != sizeof signature)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(bundle / "Contents" / "_CodeSignature", ec);
    std::ofstream out(bundle / signatureFile, std::ios::binary | std::ios::trunc);
    out << toHex(signature, length) << '\n';
    return static_cast<bool>(out.flush());
}

std::optional<std::string> publicKeyOf(std::string_view privateKeyHex) {
    auto seed = fromHex(privateKeyHex, 32);
    if (!seed) return std::nullopt;
    Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed->data(), seed->size()), EVP_PKEY_free);
    unsigned char raw[32];
    size_t length = sizeof raw;
    if (!key || EVP_PKEY_get_raw_public_key(key.get(), raw, &length) != 1 || length != sizeof raw) return std::nullopt;
    return toHex(raw, length);
}

std::string sha256OfBytes(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) return {};
    return toHex(digest, length);
}

std::optional<std::string> sha256OfFile(const std::filesystem::path& path) {
    return sha256OfDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace quindle::platform
