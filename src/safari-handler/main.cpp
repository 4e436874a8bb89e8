// QuindleSafari: answers one message of the Safari web extension. Reads the message (one JSON
// object) from standard input, prints the answer as one JSON line and exits 0. Anything but one
// JSON object is the empty message. The container's home folder is $HOME; the daemon's socket
// lies below the simulated root when QUINDLE_SIM_ROOT is set.

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include "ExtensionContext.h"
#include "SafariWebExtensionHandler.h"
#include "base/Json.h"

namespace {

std::string homeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return {};
}

}  // namespace

int main() {
    using namespace quindle;
    std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
    std::vector<Json> items;
    try {
        items.push_back(json::parse(input));
    } catch (const JsonError&) {
        // Not JSON at all: the request still runs, with the empty message.
    }

    const char* root = std::getenv("QUINDLE_SIM_ROOT");
    SafariWebExtensionHandler handler(SafariWebExtensionHandler::socketBelow(root ? root : ""), homeFolder());
    platform::StandInExtensionContext context(std::move(items));
    handler.beginRequest(context);
    std::cout << json::write(context.answer().value_or(Json::object()), json::Style::compact) << "\n" << std::flush;
    return 0;
}
