#pragma once
// Stand-in for the system's code-signing checks.
//
// Here code carries no signature; what stands for one is the SHA-256 of the executable file.
// A requirement names the executable's path and the digest its file must have, as text:
//
//   path "/Applications/quindle.app/Contents/MacOS/QuindleBar" and sha256 "9f86d081884c7d65..."
//
// (two clauses in either order, joined by "and"; inside the quotes a backslash escapes the next
// character; the digest is 64 hexadecimal digits, either case).
//
// Running code is found from a peer's process token (PeerIdentity.h), which stands in for the
// audit token: the process id with the process's start time and its executable, so neither a
// later process that was given the same id nor a program the peer executed since is taken for
// the peer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "PeerIdentity.h"

namespace quindle::platform {

struct CodeRequirement {
    std::string path;    ///< absolute path of the executable
    std::string sha256;  ///< digest of the executable file, lower-case hexadecimal
    bool operator==(const CodeRequirement&) const = default;
};

/// Compiles requirement text; absent when it does not follow the form above.
std::optional<CodeRequirement> requirementFromText(std::string_view text);
/// The text form of a requirement (reads back with `requirementFromText`).
std::string requirementText(const CodeRequirement& requirement);

/// A running process found from its token.
struct GuestCode {
    ProcessToken token;
};

/// The running process behind a token; absent when the process has ended (its id may now
/// belong to another process) or runs another program than it did.
std::optional<GuestCode> guestWithToken(const ProcessToken& token);
/// Whether the running process meets the requirement: its executable is the file at the
/// requirement's path (not a file since moved, replaced or deleted) and has the required digest.
/// False whenever the process cannot be examined or has gone meanwhile.
bool checkValidity(const GuestCode& code, const CodeRequirement& requirement);

/// Code on disk: an executable file, or an application bundle (a folder).
struct StaticCode {
    std::filesystem::path path;
};

/// Absent when nothing is at the path.
std::optional<StaticCode> staticCodeWithPath(const std::filesystem::path& path);
/// Whether code on disk meets the requirement. A copy may lie anywhere, so only the digest
/// counts: for a file, the file's own; for a bundle, the file at the same place inside the
/// bundle as the requirement's path holds after its ".app/" folder.
bool checkValidity(const StaticCode& code, const CodeRequirement& requirement);

// ---- the maker's signature ----------------------------------------------------------------
//
// A pinned digest names one build; a newer release never matches it. A release is instead
// sealed by its maker: the bundle carries Contents/_CodeSignature/signature, the hexadecimal
// Ed25519 signature (128 digits, a line feed allowed after them) of the text
//
//   quindle code signature 3
//   identifier <CFBundleIdentifier>
//   executable <CFBundleExecutable>
//   dir\t0755\t.
//   dir\t0755\tContents
//   file\t0755\t<SHA-256>\tContents/MacOS/QuindleBar
//   link\t<target>\t<path>
//   ...
//
// (each line ending in a line feed): after the identifier and the executable's name, one line
// for the bundle's own folder (".") and every folder, file and link inside it but the signature
// itself, in the order of their paths (relative, "/" between names), with the permission bits in
// octal (group and other write left out: installing removes them) and a file's digest. So, as a
// deep and strict check does, verifying refuses a bundle where anything was added, removed or
// changed since signing (its own folder's permissions too), anything that is neither folder,
// file nor link, and a link whose chain leads out of the bundle at any step (each link met on
// the way followed where it lies). Its
// requirement names the identifier and the maker's public key (the raw 32-byte Ed25519 key as 64
// hexadecimal digits):
//
//   identifier "studio.ostrel.quindle.bar" and key "e392ff7a10f0f16e..."

struct MakerRequirement {
    std::string identifier;
    std::string publicKey;  ///< lower-case hexadecimal
    bool operator==(const MakerRequirement&) const = default;
};

/// Compiles maker-requirement text; absent when it does not follow the form above.
std::optional<MakerRequirement> makerRequirementFromText(std::string_view text);
std::string makerRequirementText(const MakerRequirement& requirement);

/// Whether the bundle states the requirement's identifier in its Info.plist and carries a valid
/// signature of the requirement's key over everything it holds as it is now.
bool checkMakerSignature(const StaticCode& code, const MakerRequirement& requirement);

/// Signs the bundle with the Ed25519 private key given as its 32-byte seed in hexadecimal
/// (what the release build does; tests sign with keys of their own). False when the bundle's
/// Info.plist names no executable, a file cannot be read or the key is not one.
bool signBundle(const std::filesystem::path& bundle, std::string_view privateKeyHex);
/// The public key, in hexadecimal, that belongs to a private key given as above.
std::optional<std::string> publicKeyOf(std::string_view privateKeyHex);

/// SHA-256 of a file as lower-case hexadecimal; absent when it cannot be read.
std::optional<std::string> sha256OfFile(const std::filesystem::path& path);
/// SHA-256 of bytes as lower-case hexadecimal ("%02x" per byte); empty should OpenSSL fail.
std::string sha256OfBytes(std::string_view bytes);

}  // namespace quindle::platform
