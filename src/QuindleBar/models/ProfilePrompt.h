#pragma once
// The offer, once per version of the application, to install the Chrome profile this version
// ships when the one installed is out of date. Asked a little after every normal start, and
// right after the "Installation complete" announcement; the version is recorded before the
// question shows, so the two never ask twice.
//
//   ProfilePrompt prompt(ProfilePrompt::Options::standard(checks));   // the program's one
//   prompt.askSoon();                                   // at launch: 4 s later, once no modal is up
//   prompt.maybeAsk([] { ... });                        // after the announcement
//
// Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "UserDefaults.h"
#include "ground/SteadyClock.h"
#include "ui/Alert.h"

namespace quindle {

class LocalChecks;

class ProfilePrompt {
public:
    /// The user default that keeps the version the question was last asked for (a text).
    static constexpr std::string_view promptedKey = "chromeProfilePromptedFor";
    /// Seconds from the start to the first look, and between looks while a modal window is up.
    static constexpr double firstWait = 4;
    static constexpr double modalLook = 1;
    static constexpr std::string_view update = "Update Profile";

    struct Options {
        /// Whether Chrome is there, the profile's state, and opening the shipped profile.
        std::shared_ptr<LocalChecks> checks;
        /// Where `chromeProfilePromptedFor` is kept; none: nowhere (it reads as absent).
        std::optional<platform::UserDefaults> defaults;
        /// The running version.
        std::string version;
        /// Whether the application shows a modal window now. Empty: Qt's active modal widget.
        std::function<bool()> modalShown;
        /// The waits; none: a real one of its own.
        SteadyClock* clock = nullptr;

        /// `checks` (the set-up model's), the application's defaults and the build's version.
        static Options standard(std::shared_ptr<LocalChecks> checks);
    };

    explicit ProfilePrompt(Options options);
    ~ProfilePrompt();
    ProfilePrompt(const ProfilePrompt&) = delete;
    ProfilePrompt& operator=(const ProfilePrompt&) = delete;

    /// Asks `firstWait` seconds from now, later while a modal window is up; returns at once.
    void askSoon();
    /// Asks when Chrome is there, its profile is out of date and this version has not asked yet;
    /// `done` runs once nothing is asked, or the question is answered.
    void maybeAsk(std::function<void()> done = {});

    /// The question as shown.
    static ui::Alert question();

private:
    SteadyClock& clock() const { return *clock_; }
    void lookForModal();

    Options options_;
    GivenSteadyClock clock_{options_.clock};
    /// Gone with the prompt, so a wake-up that comes later does nothing.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quindle
