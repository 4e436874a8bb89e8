#include "state/Baseline.h"

#include "base/Base64.h"

namespace quindle {

namespace {

Json contentsJson(const std::map<std::string, std::string>& files) {
    Json j = Json::object();
    for (const auto& [name, bytes] : files) j[name] = base64::encode(bytes);
    return j;
}

std::map<std::string, std::string> contentsFrom(const JsonReader& r, std::string_view key) {
    const auto encoded = r.require<std::map<std::string, std::string>>(key);
    std::map<std::string, std::string> files;
    for (const auto& [name, text] : encoded) {
        auto bytes = base64::decode(text);
        if (!bytes) {
            throw JsonError("The contents at " + r.context().key(key).key(name).where() + " aren't valid Base64.");
        }
        files.emplace(name, std::move(*bytes));
    }
    return files;
}

}  // namespace

Json toJson(const Baseline& b) {
    Json j{
        {"files", contentsJson(b.files)},
        {"sudoersDir", contentsJson(b.sudoersDir)},
        {"admins", b.admins},
        {"accounts", b.accounts},
        {"guardianPrint", b.guardianPrint},
        {"chromeLocked", b.chromeLocked},
    };
    if (b.zone) j["zone"] = *b.zone;
    if (b.serviceRecords) j["serviceRecords"] = *b.serviceRecords;
    return j;
}

void decode(const Json& j, Baseline& out, const JsonContext& ctx) {
    JsonReader r(j, ctx);
    Baseline b;
    b.files = contentsFrom(r, "files");
    b.sudoersDir = contentsFrom(r, "sudoersDir");
    b.admins = r.require<std::set<std::string>>("admins");
    b.accounts = r.require<std::set<std::string>>("accounts");
    b.guardianPrint = r.require<std::string>("guardianPrint");
    b.chromeLocked = r.require<bool>("chromeLocked");
    r.getOptional("zone", b.zone);
    r.getOptional("serviceRecords", b.serviceRecords);
    out = std::move(b);
}

}  // namespace quindle
