// The set-up model's privileged session: one root worker at a time, opened through the
// administrator dialog by the first operation that needs it, shared by every caller while the
// dialog is up, and ended after a changing operation for a person who is not an administrator,
// after an idle spell, or when a request fails.

#include <utility>

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>

#include "ground/Background.h"
#include "models/SetupModel.h"
#include "services/PrivilegedSession.h"
#include "services/ReleaseCheck.h"

namespace quindle {

namespace {

// Thread-pool priorities: what the person waits for goes first.
constexpr int utility = 0;
constexpr int userInitiated = 1;

const char* const unreadable = "Setup's helper sent an answer Quindle couldn't read.";
const char* const stopped = "Setup's helper stopped.";

/// Runs `work` on the thread pool and hands its result to `done` on the main thread, provided the
/// model still exists then.
template <class Work, class Done>
void offMain(SetupModel* model, int priority, Work work, Done done) {
    inBackground(model, priority, std::move(work), std::move(done));
}

Json failure(const std::string& text) { return Json{{"ok", false}, {"text", text}}; }

}  // namespace

struct SetupModel::Started {
    std::shared_ptr<PrivilegedSession> session;
    std::string error;
};

struct SetupModel::Answer {
    std::optional<Json> reply;
    std::string error;
};

void SetupModel::connect(std::function<void(bool)> done) {
    if (session_) {
        if (done) done(true);
        return;
    }
    if (done) connectWaiters_.push_back(std::move(done));
    // A second caller while the dialog is up waits for the same outcome.
    if (connecting_) return;
    connecting_ = true;
    setBusy(true);
    // A copy's own tool runs as root only from a copy of the bundle whose seal was checked where
    // nobody but root can change it.
    const std::string tool = toolPath();
    const auto payload = payloadPath();
    std::optional<PrivilegedSession::ShellLine> sealed;
    if (payload && tool == *payload + "/quindle") {
        const std::string requirement =
            options_.requirement.empty() ? ReleaseCheck::makerRequirement() : options_.requirement;
        sealed = PrivilegedSession::ShellLine{sealedWorkerLine(options_.rootPrefix, options_.bundlePath, requirement)};
    }
    offMain(
        this, userInitiated,
        [tool, sealed]() -> Started {
            try {
                if (sealed) return {std::make_shared<PrivilegedSession>(*sealed, why), {}};
                return {std::make_shared<PrivilegedSession>(tool, std::vector<std::string>{"setup-worker"}, why), {}};
            } catch (const std::exception& e) {
                return {nullptr, e.what()};
            }
        },
        [](SetupModel& model, Started outcome) { model.started(std::move(outcome)); });
}

void SetupModel::started(Started outcome) {
    if (!outcome.session) {
        setProblem(outcome.error);
        setBusy(false);
        finishConnecting(false);
        return;
    }
    session_ = std::move(outcome.session);
    setConnected(true);
    sessionUsedAt_ = now();
    watchIdle();
    // The ping's reply carries no text, so the banners keep theirs. A helper that does not answer
    // it as a worker does (it stopped, or could not run a worker and says why) is no session:
    // the caller learns so now, with the reason in `problem`, instead of opening another dialog
    // for its own request.
    QPointer<SetupModel> self(this);
    std::shared_ptr<PrivilegedSession> pinged = session_;
    call("ping", Json::object(), false, [self, pinged](const Json& reply) {
        if (!self) return;
        auto ok = reply.find("ok");
        const bool answered = ok != reply.end() && ok->is_boolean() && ok->get<bool>();
        if (!answered) {
            if (self->problem_.empty()) self->setProblem(stopped);
            if (self->session_ == pinged) {
                self->session_.reset();
                self->setConnected(false);
            }
        }
        self->setBusy(false);
        self->finishConnecting(answered);
    });
}

void SetupModel::finishConnecting(bool ok) {
    connecting_ = false;
    auto waiters = std::exchange(connectWaiters_, {});
    for (auto& waiter : waiters) waiter(ok);
}

void SetupModel::call(const std::string& op, Json params, bool quiet, std::function<void(const Json&)> done) {
    QPointer<SetupModel> self(this);
    connect([self, op, params = std::move(params), quiet, done = std::move(done)](bool ok) mutable {
        if (!self) return;
        if (!ok || !self->session_) {
            // The failed start has already said why, and cleared `busy`.
            if (done) done(failure(self->problem_));
            return;
        }
        self->send(op, std::move(params), quiet, std::move(done));
    });
}

void SetupModel::send(const std::string& op, Json params, bool quiet, std::function<void(const Json&)> done) {
    if (!quiet) setBusy(true);
    Json request = params.is_object() ? std::move(params) : Json::object();
    request["op"] = op;
    // The request keeps the session it was sent on, should the model drop or replace it meanwhile.
    std::shared_ptr<PrivilegedSession> used = session_;
    offMain(
        this, userInitiated,
        [used, request = std::move(request), timeout = options_.requestTimeout]() -> Answer {
            try {
                return {used->request(request, timeout), {}};
            } catch (const PrivilegedSession::StartError& e) {
                return {std::nullopt, e.what()};
            } catch (const JsonError&) {
                return {std::nullopt, unreadable};
            } catch (const std::exception&) {
                return {std::nullopt, stopped};
            }
        },
        [op, quiet, used, done = std::move(done)](SetupModel& model, Answer answer) {
            model.answered(op, quiet, used, std::move(answer), done);
        });
}

void SetupModel::answered(const std::string& op, bool quiet, const std::shared_ptr<PrivilegedSession>& used,
                          Answer answer, const std::function<void(const Json&)>& done) {
    if (!answer.reply) {
        setProblem(answer.error);
        // No "quit": the worker is gone or cannot be trusted to read it. A session opened since
        // is not this one's to drop.
        if (session_ == used) {
            session_.reset();
            setConnected(false);
        }
        if (!quiet) setBusy(false);
        if (done) done(failure(problem_));
        return;
    }

    const Json& reply = *answer.reply;
    auto text = reply.find("text");
    if (text != reply.end() && text->is_string() && !text->get<std::string>().empty()) {
        auto ok = reply.find("ok");
        if (ok != reply.end() && ok->is_boolean() && ok->get<bool>()) {
            setNotice(text->get<std::string>());
            setProblem("");
        } else {
            setProblem(text->get<std::string>());
            setNotice("");
        }
    }
    auto password = reply.find("password");
    if (password != reply.end() && password->is_string())
        showOnCard("Administrator password", password->get<std::string>());
    auto key = reply.find("key");
    if (key != reply.end() && key->is_string()) showOnCard("FileVault recovery key", key->get<std::string>());

    if (!SetupSession::readOnly.count(op)) {
        sessionUsedAt_ = now();
        if (SetupSession::endsAfter(op, personIsAdmin(), hold_.held)) endSession();
    }
    if (!quiet) setBusy(false);
    if (done) done(reply);
}

void SetupModel::showOnCard(const std::string& label, const std::string& value) {
    SetupSecrets secrets = secrets_;
    secrets.show(label, value, now());
    setSecrets(std::move(secrets));
    expireSecretsLater();
}

void SetupModel::endSession() {
    ++idleWatch_;
    watchingIdle_ = false;
    hold_.held = false;
    if (!session_) return;
    std::shared_ptr<PrivilegedSession> old = std::move(session_);
    session_.reset();
    setConnected(false);
    // The worker ends on "quit"; the session's last reference then closes the pipe and destroys
    // the rights.
    QThreadPool::globalInstance()->start(
        [old = std::move(old)]() mutable {
            try {
                old->request(Json{{"op", "quit"}}, quitLimit);
            } catch (...) {
            }
            old.reset();
        },
        utility);
}

void SetupModel::watchIdle() {
    const uint64_t watch = ++idleWatch_;
    watchingIdle_ = true;
    lookAtIdleLater(watch);
}

void SetupModel::lookAtIdleLater(uint64_t watch) {
    QPointer<SetupModel> self(this);
    sleep(idleLook, [self, watch] {
        if (!self || self->idleWatch_ != watch) return;
        if (!self->session_) {
            self->watchingIdle_ = false;
            return;
        }
        // Looked at only after each sleep: the session ends within one look of its limit.
        if (self->now() - self->sessionUsedAt_ > SetupSession::idle(self->hold_.held)) {
            self->endSession();
            return;
        }
        self->lookAtIdleLater(watch);
    });
}

}  // namespace quindle
