#pragma once
// The manifest that names the command-line tool to Chrome as its native-messaging host
// (ChromeHost.h). The set-up worker's installation writes it, so it stays below the tool:
//
//   writeFile("/Library/Google/Chrome/NativeMessagingHosts/studio.ostrel.quindle.json",
//             ChromeHost::manifest("/usr/local/bin/quindle"), 0644);

#include <string>
#include <string_view>
#include <vector>

#include "services/MacFacts.h"

namespace quindle::ChromeHost {

/// Name of the host, of its manifest file (with ".json") and the extension it lets in.
inline constexpr std::string_view hostName = "studio.ostrel.quindle";
inline constexpr std::string_view extensionID = MacFacts::chromeExtensionID;
/// The folders where Chrome looks for native-messaging hosts.
inline const std::vector<std::string> manifestDirs{"/Library/Google/Chrome/NativeMessagingHosts"};

/// The manifest for the installed tool at `toolPath` (a plain absolute path, put in unescaped).
inline std::string manifest(std::string_view toolPath) {
    std::string m = "{\n";
    m += "  \"name\": \"" + std::string(hostName) + "\",\n";
    m += "  \"description\": \"quindle: the closed-site page and the button that asks for an access\",\n";
    m += "  \"path\": \"" + std::string(toolPath) + "\",\n";
    m += "  \"type\": \"stdio\",\n";
    m += "  \"allowed_origins\": [\"chrome-extension://" + std::string(extensionID) + "/\"]\n";
    m += "}\n";
    return m;
}

}  // namespace quindle::ChromeHost
