/*
 * Times the Chrome profile question, decides whether it is due, and acts on the answer. The launch
 * path polls until no modal window is up, then joins the direct path in maybeAsk, where the
 * conditions are checked and the version is stored. Both paths share that stored version.
 */
#include "models/ProfilePrompt.h"

#include <utility>

#include <QApplication>

#include "base/Version.h"
#include "ground/DockFade.h"
#include "ground/LaunchSeams.h"
#include "ground/SteadyClock.h"
#include "models/SetupModel.h"

namespace quindle {

ProfilePrompt::Options ProfilePrompt::Options::standard(std::shared_ptr<LocalChecks> checks) {
    Options options;
    options.checks = std::move(checks);
    options.defaults = DockFade::appDefaults();
    options.version = std::string(Version::current);
    return options;
}

ProfilePrompt::ProfilePrompt(Options options) : options_(std::move(options)) {
    if (!options_.modalShown) options_.modalShown = [] { return QApplication::activeModalWidget() != nullptr; };
}

// Runs before the members are destroyed, so a wake-up that can still lock the flag reads false.
ProfilePrompt::~ProfilePrompt() { *alive_ = false; }

ui::Alert ProfilePrompt::question() {
    ui::Alert alert;
    alert.title = "Update the Chrome profile?";
    alert.detail =
        "This version of Quindle comes with a new Chrome profile. Until you install it, Chrome keeps the old "
        "settings.\n\nSystem Settings opens with the new profile. Press Install to replace the old one.";
    alert.actions = {{std::string(update)}};
    alert.cancel = "Later";
    return alert;
}

void ProfilePrompt::askSoon() {
    std::weak_ptr<bool> alive = alive_;
    clock().wakeAt(clock().now() + firstWait, [this, alive] {
        if (auto still = alive.lock(); still && *still) lookForModal();
    });
}

void ProfilePrompt::lookForModal() {
    // The announcement, or any other dialog, is answered first; the question comes after it.
    if (options_.modalShown()) {
        std::weak_ptr<bool> alive = alive_;
        // Each look books at most one more: a dialog closed 6.5 s after askSoon is seen gone at
        // about 7 s.
        clock().wakeAt(clock().now() + modalLook, [this, alive] {
            if (auto still = alive.lock(); still && *still) lookForModal();
        });
        return;
    }
    maybeAsk();
}

void ProfilePrompt::maybeAsk(std::function<void()> done) {
    if (!done) done = [] {};
    LocalChecks* checks = options_.checks.get();
    if (!checks || !checks->chromeInstalled()) return done();
    if (checks->chromeProfile() != LocalChecks::Profile::outOfDate) return done();
    const std::string key(promptedKey);
    // Tests equality, not order, so going back to an older version asks again too; without
    // defaults this check is skipped.
    if (options_.defaults && options_.defaults->text(key) == options_.version) return done();
    // Recorded before anything shows: "Later", a quit while it is up, or a second trigger all
    // leave it asked for this version.
    if (options_.defaults) options_.defaults->setText(key, options_.version);
    // Captures the checks and not the prompt, so the answer may outlive it. An empty answer never
    // equals the update label.
    ui::showAlert(question(), nullptr, [checks = options_.checks, done](const std::optional<std::string>& chosen) {
        if (chosen == update) checks->openChromeProfile();
        done();
    });
}

}  // namespace quindle
