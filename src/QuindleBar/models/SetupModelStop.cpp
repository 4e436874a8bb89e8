// Stopping protection and uninstalling. A stop that waits, and its cancel, go to the daemon as the
// logged-in user, and the daemon decides; stopping at once and uninstalling go through the worker,
// which asks the daemon as root or, for an uninstall without a daemon, removes the program itself.

#include <QPointer>

#include "ground/Background.h"
#include "models/MacChecks.h"
#include "models/SetupModel.h"
#include "models/SetupReplies.h"

namespace quindle {

namespace {

constexpr int userInitiated = 1;

}  // namespace

void SetupModel::leave(bool cancel, bool uninstall, std::function<void()> done) {
    sendLeave(cancel, uninstall, [done = std::move(done)](bool) {
        if (done) done();
    });
}

void SetupModel::sendLeave(bool cancel, bool uninstall, std::function<void(bool ok)> done) {
    std::vector<std::string> words{"leave"};
    if (cancel) words.push_back("cancel");
    else if (uninstall) words.push_back("uninstall");
    inBackground(
        this, userInitiated,
        [words = std::move(words), daemon = options_.daemon] { return MacChecks::askDaemon(words, daemon); },
        [done = std::move(done)](SetupModel& model, std::optional<Reply> reply) {
            if (!reply) {
                model.setProblem(daemonSilent);
            } else if (reply->ok) {
                model.setNotice(reply->text);
                model.setProblem("");
            } else {
                model.setProblem(reply->text);
                model.setNotice("");
            }
            const bool ok = reply && reply->ok;
            model.loadLocal([done, ok] { done(ok); });
        });
}

void SetupModel::stopNow(std::function<void()> done) {
    if (!done) done = [] {};
    setStoppingShown(true);
    QPointer<SetupModel> self(this);
    auto waitThenReset = [self, done] {
        if (!self) return;
        self->waitForStop([self, done] {
            if (self) self->resetAfterStop(done);
        });
    };
    if (local_.guardianStatus == "accepted") {
        call("stopNow", Json::object(), false, [self, done, waitThenReset](const Json& reply) {
            if (!self) return;
            if (!replies::flagAt(reply, "ok")) {
                self->setStoppingShown(false);
                return done();
            }
            waitThenReset();
        });
        return;
    }
    // The daemon stops at once only while the Mac is not protected yet. A refusal, or no answer,
    // stopped nothing: the window stays where it was, with the daemon's sentence in the banner.
    sendLeave(false, false, [self, done, waitThenReset](bool ok) {
        if (ok) return waitThenReset();
        if (self) self->setStoppingShown(false);
        done();
    });
}

void SetupModel::resetAfterStop(std::function<void()> done) {
    setMe(Json::object());
    setStatus(Json::object());
    setSummaryLines({});
    setWaiting({});
    QPointer<SetupModel> self(this);
    loadLocal([self, done = std::move(done)] {
        if (!self) return;
        // Set directly, not through go(): the banner says how the stop went.
        self->setStep(self->leftGuardian_.empty() ? Step::you : Step::welcome);
        self->setStoppingShown(false);
        done();
    });
}

void SetupModel::waitForStop(std::function<void()> done) {
    lookAtStop(now() + stopLimit, done ? std::move(done) : [] {});
}

void SetupModel::lookAtStop(Date deadline, std::function<void()> done) {
    QPointer<SetupModel> self(this);
    sleep(stopLook, [self, deadline, done = std::move(done)] {
        if (!self) return;
        self->loadLocal([self, deadline, done] {
            if (!self) return;
            if (self->local_.stopping && self->now() < deadline) return self->lookAtStop(deadline, done);
            done();
        });
    });
}

void SetupModel::uninstall(std::function<void()> done) {
    if (!done) done = [] {};
    auto payload = payloadPath();
    Json params{{"payload", payload ? macPath(*payload) : std::string()}};
    QPointer<SetupModel> self(this);
    call("uninstall", std::move(params), false, [self, done](const Json& reply) {
        if (!self) return;
        const bool ok = replies::flagAt(reply, "ok");
        self->checkInstalled();
        self->setMe(Json::object());
        self->setStatus(Json::object());
        self->setAccounts({});
        self->setSummaryLines({});
        self->setWaiting({});
        self->loadLocal([self, ok, done] {
            if (!self) return;
            if (ok) self->setStep(Step::welcome);
            done();
        });
    });
}

}  // namespace quindle
