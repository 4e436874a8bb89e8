// Keyboard access: the grant of this process, asked of the system, and looked for in a freshly
// started copy of the application, since a running process does not see a grant given after its
// start. When only the fresh copy has it, the application leaves the reopen marker and restarts,
// so the set-up window comes back on the keyboard step in a process that has the grant.

#include <unistd.h>

#include <QPointer>

#include "InputMonitoring.h"
#include "base/ProcessRunner.h"
#include "base/ShellQuote.h"
#include "ground/Background.h"
#include "ground/LaunchSeams.h"
#include "models/SetupModel.h"
#include "models/SetupReopen.h"

namespace quindle {

namespace {

/// The fresh copy is what the member waits for: ahead of the facts' gathering.
constexpr int userInitiated = 1;

}  // namespace

bool SetupModel::ownKeyboardGrant() const { return options_.keyboardGrant(); }

void SetupModel::requestKeyboard() {
    if (ownKeyboardGrant()) {
        setKeyboardGranted(true);
        return;
    }
    if (options_.askForKeyboard)
        options_.askForKeyboard();
    else
        platform::InputMonitoring::request(options_.rootPrefix);
    QPointer<SetupModel> self(this);
    sleep(keyboardAskPause, [self] {
        if (!self) return;
        self->watchKeyboardGrant(true, [self](bool granted) {
            if (granted || !self) return;
            self->checks().openInputMonitoring();
            self->watchKeyboardGrant(false);
        });
    });
}

SetupModel::KeyboardWatch SetupModel::watchKeyboardGrant(bool once, std::function<void(bool)> done) {
    auto stop = std::make_shared<bool>(false);
    checkKeyboard(once, 1, stop, done ? std::move(done) : [](bool) {});
    return stop;
}

void SetupModel::checkKeyboard(bool once, int check, KeyboardWatch stop, std::function<void(bool)> done) {
    if (*stop) return;
    if (ownKeyboardGrant()) {
        setKeyboardGranted(true);
        return done(true);
    }
    // The fresh copy runs off the main thread, within MacChecks' limit, so the window stays live.
    inBackground(
        this, userInitiated, [checks = options_.checks] { return checks->keyboardFresh(); },
        [once, check, stop, done = std::move(done)](SetupModel& model, bool fresh) {
            if (*stop) return;
            if (fresh) return model.freshGrantSeen(done);
            if (once) return done(false);
            QPointer<SetupModel> self(&model);
            model.sleep(keyboardCheckPause, [self, check, stop, done] {
                if (!self || *stop) return;
                if (check >= keyboardChecks) return done(false);
                self->checkKeyboard(false, check + 1, stop, done);
            });
        });
}

void SetupModel::freshGrantSeen(std::function<void(bool)> done) {
    setKeyboardGranted(true);
    setRelaunching(true);
    SetupReopen::leave(Step::keyboard);
    QPointer<SetupModel> self(this);
    sleep(relaunchPause, [self, done = std::move(done)] {
        if (!self) return;
        self->relaunchApp();
        done(true);
    });
}

std::string SetupModel::relaunchLine(bool byAgent, unsigned userID, const std::string& macBundlePath) {
    const std::string restart = byAgent ? "/bin/launchctl kickstart -k gui/" + std::to_string(userID) + "/" + agentLabel
                                        : "/usr/bin/open -a " + shellQuoted(macBundlePath);
    return "sleep 1; " + restart;
}

void SetupModel::relaunchApp() {
    const bool byAgent = options_.install && options_.install->runsUs();
    const std::string line = relaunchLine(byAgent, ::getuid(), macPath(options_.bundlePath));
    // A shell that does not start changes nothing: the marker opens the keyboard step next time.
    ProcessRunner::start(options_.rootPrefix + "/bin/sh", {"/bin/sh", "-c", line});
    quitAfter(quitAfterRelaunch);
}

}  // namespace quindle
