#pragma once
// The set-up card's checks as the application makes them on this Mac: the keyboard grant, the
// browsers' extensions and Chrome below the root prefix, and what the daemon says of them.
// Two answers ask the daemon; callers ask them off the main thread.

#include <string>

#include "shell/LaunchSeams.h"

namespace quindle {

class MacChecks : public LocalChecks {
public:
    /// `rootPrefix` is put before the Mac's own paths; `socketPath` is the daemon's; `home` the
    /// user's home folder, in which the Safari extension's container lies.
    MacChecks(std::string rootPrefix, std::string socketPath, std::string home);
    /// From QUINDLE_SIM_ROOT, the standard socket and HOME.
    static MacChecks standard();

    bool keyboardGranted() override;
    bool chromeInstalled() override;
    Safari safari() override;
    bool chromeSeen() override;
    bool managementAvailable() override;
    Profile chromeProfile() override;

    /// The Safari extension's seen mark, relative to the home folder.
    static constexpr const char* safariMark =
        "/Library/Containers/studio.ostrel.quindle.bar.safari/Data/Library/Caches/safari-seen";
    /// A mark or report older than this is not recent.
    static constexpr double recent = 86400;

private:
    std::string root_, socket_, home_;
};

}  // namespace quindle
