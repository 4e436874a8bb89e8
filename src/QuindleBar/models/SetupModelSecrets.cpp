// One-time secrets on screen: each goes at the first look of the one expiry task at least ten
// minutes after it was shown, and all go at every page change and whenever the window opens or
// closes. And the in-person hand-over: a new Zorivode password shown at this Mac, typed back by the
// Zorivode and checked by the worker; and the removal of a former Zorivode's account.
// Nothing of a secret is written anywhere.

#include <QPointer>

#include "models/SetupModel.h"
#include "models/SetupReplies.h"

namespace quindle {

std::optional<std::string> SetupModel::inPersonSecret() const {
    if (!secrets_.inPerson) return std::nullopt;
    return secrets_.inPerson->value;
}

void SetupModel::forgetSecrets(SetupSecrets::Moment moment) {
    if (!SetupSecrets::clears(moment)) return;
    setSecrets(SetupSecrets());
    secretExpiry_ = 0;
    setInPersonShowing(false);
    setInPersonTyped("");
    // The wizard shows its own copy of the Zorivode's password; it goes too.
    if (SetupOnboarding* wizard = onboarding()) wizard->forgetSecret();
}

void SetupModel::expireSecretsLater() {
    // One task serves both slots.
    if (secretExpiry_ != 0) return;
    secretExpiry_ = ++expiryCount_;
    lookAtSecretsLater(secretExpiry_);
}

void SetupModel::lookAtSecretsLater(uint64_t task) {
    QPointer<SetupModel> self(this);
    sleep(secretLook, [self, task] {
        if (!self || self->secretExpiry_ != task) return;
        SetupSecrets secrets = self->secrets_;
        secrets.expire(self->now());
        self->setSecrets(secrets);
        if (!secrets.inPerson && self->inPersonShowing_) {
            // The card closes with its password; an earlier error text on it stays.
            self->setInPersonShowing(false);
            self->setInPersonTyped("");
        }
        if (secrets.isEmpty()) {
            self->secretExpiry_ = 0;
            return;
        }
        self->lookAtSecretsLater(task);
    });
}

void SetupModel::showNewPasswordToGuardian(std::function<void()> done) {
    setInPersonProblem("");
    QPointer<SetupModel> self(this);
    call("newGuardianPassword", Json::object(), false, [self, done = std::move(done)](const Json& reply) {
        if (!self) return;
        auto password = replies::textAt(reply, "newPassword");
        if (replies::flagAt(reply, "ok") && password) {
            self->setNotice("");
            SetupSecrets secrets = self->secrets_;
            secrets.showInPerson(*password, self->now());
            self->setSecrets(std::move(secrets));
            self->expireSecretsLater();
            self->setInPersonShowing(true);
        }
        if (done) done();
    });
}

void SetupModel::confirmGuardianHere(std::function<void()> done) {
    setInPersonProblem("");
    QPointer<SetupModel> self(this);
    call("confirmHere", Json{{"password", inPersonTyped_}}, true, [self, done = std::move(done)](const Json& reply) {
        if (!self) return;
        if (!replies::flagAt(reply, "ok")) {
            // The reason belongs on the card, not in the window's banner; the Zorivode tries again
            // with the same password.
            self->setInPersonProblem(replies::textAt(reply, "text").value_or("That isn't the password."));
            self->setProblem("");
            if (done) done();
            return;
        }
        self->setInPersonTyped("");
        SetupSecrets secrets = self->secrets_;
        secrets.clearInPerson();
        self->setSecrets(std::move(secrets));
        self->setInPersonShowing(false);
        self->loadLocal(done);
    });
}

void SetupModel::removeLeftGuardian(const std::string& adminUser, const std::string& password,
                                    std::function<void()> done) {
    QPointer<SetupModel> self(this);
    Json params{{"user", leftGuardian_}, {"adminUser", adminUser}, {"adminPassword", password}};
    call("removeAccount", std::move(params), false, [self, done = std::move(done)](const Json&) {
        // Refused or not, the marker and the account may have changed.
        if (self) self->loadLocal(done);
    });
}

}  // namespace quindle
