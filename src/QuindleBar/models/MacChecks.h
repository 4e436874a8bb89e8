#pragma once
// The checks of this Mac that need no administrator rights, as the set-up model, the panel's
// set-up card and the browsers' step make them: the keyboard grant, whether the person is an
// administrator and their full name, the browsers' extensions and the Chrome profile, and what
// the daemon says of them; and the openers of the Chrome profile and of Chrome's extensions page.
// Tools run below the root prefix with an explicit argument list, so a simulated Mac's stand-ins
// answer. Every answer may block for a tool or a socket request, each within a named limit, so
// callers ask off the main thread; running out of time gives the negative answer.
//
//   MacChecks checks = MacChecks::standard();
//   if (checks.isAdmin()) ...

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Reply.h"
#include "base/Time.h"
#include "ground/DaemonConnection.h"
#include "ground/LaunchSeams.h"

namespace quindle {

class MacChecks : public LocalChecks {
public:
    /// Seconds a directory tool may take, and a request to the daemon.
    static constexpr double probeLimit = 10;
    static constexpr double socketLimit = 10;
    /// Seconds a fresh copy of the application may take to say whether it has the keyboard
    /// grant; running out counts as not granted.
    static constexpr double freshLimit = 10;
    static constexpr const char* keyboardCheckArgument = "--keyboard-check";
    static constexpr const char* inputMonitoringPane =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent";

    /// `rootPrefix` is put before the Mac's own paths; `daemon` is asked; `home` the
    /// user's home folder, in which the Safari extension's container lies; `user` the login name
    /// of the person running the app (empty: not known).
    MacChecks(std::string rootPrefix, DaemonConnection daemon, std::string home, std::string user = "",
              std::shared_ptr<const Clock> clock = nullptr);
    /// From QUINDLE_SIM_ROOT, `daemon`, HOME and the user database.
    static MacChecks standard(DaemonConnection daemon);
    /// The short name of the person running the app: the user database's, else USER's; empty
    /// when neither knows.
    static std::string loggedInUser();
    /// One request to `daemon` within `socketLimit`; none when it did not answer.
    static std::optional<Reply> askDaemon(const std::vector<std::string>& words, const DaemonConnection& daemon);
    /// The program the fresh keyboard check runs, and its limit. Default: this process's own
    /// executable, `freshLimit`.
    void setFreshCheck(std::string program, double limit = freshLimit);

    bool keyboardGranted() override;
    bool chromeInstalled() override;
    Safari safari() override;
    bool chromeSeen() override;
    bool managementAvailable() override;
    Profile chromeProfile() override;
    bool isAdmin() override;
    std::string fullName() override;
    void openChromeProfile() override;
    void openChromeExtensions() override;
    bool keyboardFresh() override;
    void openInputMonitoring() override;

private:
    std::string root_;
    DaemonConnection daemon_;
    std::string home_, user_;
    std::shared_ptr<const Clock> clock_;
    std::optional<std::string> freshProgram_;
    double freshLimit_ = freshLimit;
};

}  // namespace quindle
