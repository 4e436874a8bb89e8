/*
 * Writes the baseline to JSON and reads it back, checking digests, modes, owners and Base64 on the
 * way in. Each decode builds a fresh value and assigns it to the caller's only at the end, so a
 * failure leaves the old one whole. A kept file has two forms, an object or a Base64 string; its
 * toJson and decode both choose between them. Facts that may be absent are left out of the JSON
 * rather than written as null.
 */
#include "state/Baseline.h"

#include <cstdint>

#include "base/Base64.h"
#include "base/Digest.h"

namespace quindle {

namespace {

/// The permission bits a file can have, set-id and sticky bits included.
constexpr int64_t mostMode = 07777;

Json contentsJson(const std::map<std::string, std::string>& files) {
    Json j = Json::object();
    for (const auto& [name, bytes] : files) j[name] = base64::encode(bytes);
    return j;
}

std::string bytesFrom(const std::string& text, const JsonContext& ctx) {
    auto bytes = base64::decode(text);
    if (!bytes) throw JsonError("The contents at " + ctx.where() + " aren't valid Base64.");
    // The optional is a local about to end, so its bytes are moved out rather than copied.
    return std::move(*bytes);
}

std::map<std::string, std::string> contentsFrom(const JsonReader& r, std::string_view key) {
    const auto encoded = r.require<std::map<std::string, std::string>>(key);
    std::map<std::string, std::string> files;
    // The context grows by the key and the file name, so an error points at the very entry and not
    // at the whole map.
    for (const auto& [name, text] : encoded) files.emplace(name, bytesFrom(text, r.context().key(key).key(name)));
    return files;
}

}  // namespace

KeptFile KeptFile::fromBytes(std::string bytes) {
    KeptFile kept;
    // Size and digest must be taken before the bytes are moved away below.
    kept.size = bytes.size();
    kept.digest = digest::sha256Hex(bytes);
    kept.bytes = std::move(bytes);
    return kept;
}

Json toJson(const KeptFile& kept) {
    // Until its copy is kept, the only place its bytes are is here.
    if (kept.bytes) return base64::encode(*kept.bytes);
    Json j{{"digest", kept.digest}, {"size", kept.size}};
    if (kept.mode) j["mode"] = *kept.mode;
    return j;
}

void decode(const Json& j, KeptFile& out, const JsonContext& ctx) {
    // The string form brings no mode, so mode stays absent. As bytes is then set, the next toJson
    // writes a string again.
    if (j.is_string()) {
        out = KeptFile::fromBytes(bytesFrom(j.get<std::string>(), ctx));
        return;
    }
    JsonReader r(j, ctx);
    KeptFile kept;
    kept.digest = r.require<std::string>("digest");
    // The digest names the copy's file: nothing else may stand there.
    if (!digest::isSha256Hex(kept.digest)) throw JsonError("The digest at " + ctx.key("digest").where() + " isn't one.");
    kept.size = r.require<uint64_t>("size");
    // Held as signed 64 bits until checked, so a negative or oversized number is refused instead
    // of wrapping when narrowed. Mode 0440, written 288, passes; 4096, one above 07777, does not.
    std::optional<int64_t> mode;
    r.getOptional("mode", mode);
    if (mode && (*mode < 0 || *mode > mostMode))
        throw JsonError("The mode at " + ctx.key("mode").where() + " isn't a file's mode.");
    if (mode) kept.mode = static_cast<uint32_t>(*mode);
    out = std::move(kept);
}

Json toJson(const KeptFolder& kept) {
    Json j{{"uid", kept.uid}, {"gid", kept.gid}, {"mode", kept.mode}};
    if (kept.guarded) j["guarded"] = true;
    return j;
}

void decode(const Json& j, KeptFolder& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    // Reads wide and narrows only after the range check: a uid of -1 or 4294967296 throws, while
    // 4294967295 still fits.
    auto within = [&](std::string_view key, int64_t most) {
        const int64_t value = r.require<int64_t>(key);
        if (value < 0 || value > most) throw JsonError("The value at " + ctx.key(key).where() + " is out of range.");
        return static_cast<uint32_t>(value);
    };
    KeptFolder kept;
    kept.uid = within("uid", UINT32_MAX);
    kept.gid = within("gid", UINT32_MAX);
    kept.mode = within("mode", mostMode);
    r.get("guarded", kept.guarded);
    out = kept;
}

Json toJson(const Baseline& b) {
    Json files = Json::object();
    for (const auto& [path, kept] : b.files) files[path] = toJson(kept);
    Json j{
        {"files", std::move(files)},
        {"sudoersDir", contentsJson(b.sudoersDir)},
        {"admins", b.admins},
        {"accounts", b.accounts},
        {"guardianPrint", b.guardianPrint},
        {"chromeLocked", b.chromeLocked},
    };
    if (b.zone) j["zone"] = *b.zone;
    // Presence is tested, not truth: a known false is written, so it stays distinct from a
    // baseline that never recorded the fact.
    if (b.serviceRecords) j["serviceRecords"] = *b.serviceRecords;
    if (!b.folders.empty()) {
        Json folders = Json::object();
        for (const auto& [path, kept] : b.folders) folders[path] = toJson(kept);
        j["folders"] = std::move(folders);
    }
    if (!b.leftOut.empty()) j["leftOut"] = b.leftOut;
    return j;
}

void decode(const Json& j, Baseline& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    Baseline b;
    b.files = r.require<std::map<std::string, KeptFile>>("files");
    b.sudoersDir = contentsFrom(r, "sudoersDir");
    b.admins = r.require<std::set<std::string>>("admins");
    b.accounts = r.require<std::set<std::string>>("accounts");
    b.guardianPrint = r.require<std::string>("guardianPrint");
    b.chromeLocked = r.require<bool>("chromeLocked");
    r.getOptional("zone", b.zone);
    r.getOptional("serviceRecords", b.serviceRecords);
    // These two may be missing because toJson leaves them out when empty; they then keep their
    // empty default.
    r.get("folders", b.folders);
    r.get("leftOut", b.leftOut);
    out = std::move(b);
}

}  // namespace quindle
