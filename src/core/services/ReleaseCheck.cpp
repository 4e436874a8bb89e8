/*
 * Composes the requirement texts for a copy of the application, reads the version a bundle states
 * and decides whether that version may replace the installed one. The functions share no state and
 * only return their findings, leaving it to the caller to act on them.
 */
#include "services/ReleaseCheck.h"

#include "CodeSigning.h"
#include "base/Plist.h"
#include "base/Version.h"

namespace quindle::ReleaseCheck {

std::string requirement(std::string_view releaseDigest) {
    return platform::requirementText({std::string(appExecutable), std::string(releaseDigest)});
}

std::string makerRequirement(std::string_view key) {
    return platform::makerRequirementText({std::string(appIdentifier), std::string(key)});
}

std::optional<std::string> version(const std::filesystem::path& app) {
    auto info = Plist::load(app / "Contents" / "Info.plist");
    if (!info || !info->dict()) return std::nullopt;
    return info->stringAt("CFBundleShortVersionString");
}

std::optional<std::string> refusal(const std::string& incoming, const std::optional<std::string>& installed) {
    if (incoming.empty()) return std::string("This copy of Quindle doesn't say its version, so it isn't installed.");
    // An installed copy with no known version blocks nothing. With 2.3 installed, 2.1 is refused;
    // swapping the arguments would refuse upgrades instead.
    if (installed && !installed->empty() && Version::isNewer(*installed, incoming)) {
        return "Quindle " + *installed + " is on this Mac, which is newer than " + incoming +
               ". An older version isn't installed over it.";
    }
    return std::nullopt;
}

}  // namespace quindle::ReleaseCheck
