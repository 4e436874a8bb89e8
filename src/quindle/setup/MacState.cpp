/*
 * Answers questions about the Mac by searching the output of its own tools, and starts programs in
 * the session of the person at the screen. That person is looked up anew for each batch of
 * commands.
 */
#include "setup/MacState.h"

#include "Console.h"
#include "UserDatabase.h"
#include "setup/Setup.h"
#include "setup/SetupRun.h"

namespace quindle::Setup {

namespace {

// Only the output decides, not the exit status: a tool that fails without printing `part` counts
// as a no.
bool says(const std::vector<std::string>& args, std::string_view part) {
    return run(args, std::nullopt, true, false).out.find(part) != std::string::npos;
}

}  // namespace

bool fileVaultOn() { return says({macPath("/usr/bin/fdesetup"), "status"}, "FileVault is On"); }

bool chromeProfileInstalled() {
    return says({macPath("/usr/bin/profiles"), "list", "-all"}, chromeProfileIdentifier);
}

std::optional<ConsoleUser> consoleUser() {
    auto owner = platform::consoleOwner();
    // User id 0 owns the console at the login window, so root counts as nobody.
    if (!owner || *owner == 0) return std::nullopt;
    auto user = platform::userWithID(*owner);
    if (!user) return std::nullopt;
    return ConsoleUser{user->name, *owner};
}

bool runAtScreen(const std::vector<std::vector<std::string>>& commands) {
    const auto user = consoleUser();
    if (!user) return false;
    for (const auto& command : commands) {
        // `launchctl asuser` enters the person's session but keeps root's identity; `sudo -u` then
        // drops to theirs. Both are needed.
        std::vector<std::string> args{macPath("/bin/launchctl"), "asuser", std::to_string(user->uid),
                                      macPath("/usr/bin/sudo"), "-u", user->name};
        args.insert(args.end(), command.begin(), command.end());
        // An empty standard input: a tool that reads it must not take the terminal's next answer.
        run(args, std::string(), true, true);
    }
    return true;
}

bool openChromeProfile() {
    // The pane is an address, not a file, so it gets no macPath.
    return runAtScreen({{macPath("/usr/bin/open"), macPath(chromeProfileFile)},
                        {macPath("/usr/bin/open"), std::string(profilesPane)}});
}

}  // namespace quindle::Setup
