// The local facts of this Mac (gathered without administrator rights, off the main thread), the
// privileged facts (the worker's status, accounts and me, from the worker while a session is
// open, else from the daemon's cached copy), and what each step page loads when it is shown.
// Nothing here reports an error of its own: what cannot be learnt keeps its default, or its last
// value.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QPointer>

#include "base/ProcessRunner.h"
#include "base/Text.h"
#include "changes/Snapshot.h"
#include "engine/SystemAdapter.h"
#include "ground/DaemonWords.h"
#include "ground/Background.h"
#include "models/MacChecks.h"
#include "models/SetupModel.h"
#include "models/SetupReplies.h"
#include "services/MacFacts.h"

namespace quindle {

namespace {

// Thread-pool priorities: what the person waits for goes first.
constexpr int utility = 0;
constexpr int userInitiated = 1;

/// The installed tool's version: empty when it cannot start or does not finish in time.
std::string toolVersion(const std::string& rootPrefix) {
    const auto began = std::chrono::steady_clock::now();
    const auto ran = ProcessRunner::run(rootPrefix + SetupModel::versionTool, {SetupModel::versionTool, "version"},
                                        std::nullopt, SetupModel::versionLimit);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    if (!ran.started || took.count() >= SetupModel::versionLimit) return "";
    const std::string line = MacFacts::firstLine(ran.result.out);
    return MacFacts::isVersion(line) ? line : SetupModel::oldVersion;
}

/// What the daemon says of this Mac, into `local`.
void readDaemon(SetupModel::Local& local, const DaemonConnection& daemon) {
    if (auto said = MacChecks::askDaemon({"snapshot"}, daemon); said && said->ok) {
        try {
            const Snapshot snap = Snapshot::parse(said->text);
            local.running = true;
            local.guardianEmail = snap.guardianEmail;
            local.guardianStatus = snap.guardianStatus;
            local.memberEmail = snap.memberEmail;
            local.leaveAt = snap.leaveAt;
            local.management = snap.management;
            local.stopping = snap.stopping;
            local.guardianOnly = snap.guardianOnly && snap.guardianOnlyAvailable;
            bool unconfirmed = false;
            for (const auto& line : snap.waiting) {
                if (line.find(SetupModel::unconfirmedLine) != std::string::npos) unconfirmed = true;
                if (daemonWords::isInPersonPasswordLine(line)) local.passwordPending = true;
            }
            local.memberStatus = unconfirmed ? "unverified" : !snap.memberEmail.empty() ? "verified" : "";
            local.notSetUp = snap.signedOut() && !snap.stopping;
            return;
        } catch (const std::exception&) {
            // A snapshot this copy cannot read: the daemon still runs, as "status" tells.
        }
    }
    auto status = MacChecks::askDaemon({"status"}, daemon);
    local.running = status && status->ok;
}

struct Gathered {
    SetupModel::Local local;
    std::string leftGuardian;
};

Gathered gather(const std::string& rootPrefix, const DaemonConnection& daemon, LocalChecks& checks) {
    Gathered out;
    SetupModel::Local& local = out.local;
    local.version = toolVersion(rootPrefix);
    readDaemon(local, daemon);

    local.fullName = checks.fullName();
    const auto safari = checks.safari();
    local.safariSeen = safari.seen;
    local.safariFull = safari.everySite;
    local.safariPrivate = safari.privateBrowsing;
    local.chromeSeen = checks.chromeSeen();
    local.chromeApp = checks.chromeInstalled();
    const auto profile = checks.chromeProfile();
    local.chromeProfile = profile != LocalChecks::Profile::notInstalled;
    local.chromeProfileCurrent = profile == LocalChecks::Profile::current;

    std::ifstream marker(rootPrefix + std::string(Leaving::guardianMarker), std::ios::binary);
    if (marker) {
        std::ostringstream bytes;
        bytes << marker.rdbuf();
        out.leftGuardian = text::trimWhitespace(bytes.str());
    }
    return out;
}

/// The accounts of a reply's array of objects; none when it is not one.
std::optional<std::vector<SetupModel::AccountInfo>> accountsIn(const Json& reply) {
    if (!reply.is_object()) return std::nullopt;
    auto it = reply.find("accounts");
    if (it == reply.end() || !it->is_array()) return std::nullopt;
    std::vector<SetupModel::AccountInfo> accounts;
    for (const auto& item : *it) {
        if (!item.is_object()) return std::nullopt;
        accounts.push_back(SetupModel::AccountInfo::from(item));
    }
    return accounts;
}

}  // namespace

bool SetupModel::personIsAdmin() const { return options_.checks->isAdmin(); }

void SetupModel::loadLocal(std::function<void()> done) {
    inBackground(
        this, utility,
        [root = options_.rootPrefix, daemon = options_.daemon, checks = options_.checks] {
            return gather(root, daemon, *checks);
        },
        [done = std::move(done)](SetupModel& model, Gathered gathered) {
            model.setLocal(std::move(gathered.local));
            model.setLeftGuardian(std::move(gathered.leftGuardian));
            if (done) done();
        });
}

void SetupModel::refresh(bool quiet, std::function<void()> done) {
    QPointer<SetupModel> self(this);
    auto counted = [self, done = std::move(done)] {
        if (!self) return;
        self->setRefreshCount(self->refreshCount_ + 1);
        if (done) done();
    };
    if (session_) refreshFromWorker(quiet, std::move(counted));
    else readFromDaemon(quiet, std::move(counted));
}

void SetupModel::refreshFromWorker(bool quiet, std::function<void()> done) {
    // A call that dropped the session (the worker ended by itself) ends the refresh: its next call
    // would open the administrator dialog, which a quiet refresh must never do unasked.
    QPointer<SetupModel> self(this);
    auto meStep = [self, quiet, done] {
        self->call("me", Json::object(), quiet, [self, done](const Json& reply) {
            if (!self) return;
            if (replies::flagAt(reply, "ok")) self->setMe(reply);
            done();
        });
    };
    auto accountsStep = [self, quiet, done, meStep] {
        self->call("accounts", Json::object(), quiet, [self, done, meStep](const Json& reply) {
            if (!self) return;
            if (auto accounts = accountsIn(reply)) self->setAccounts(std::move(*accounts));
            if (!self->session_) return done();
            meStep();
        });
    };
    call("status", Json::object(), quiet, [self, done, accountsStep](const Json& reply) {
        if (!self) return;
        if (replies::flagAt(reply, "ok")) self->setStatus(reply);
        if (!self->session_) return done();
        accountsStep();
    });
}

void SetupModel::readFromDaemon(bool quiet, std::function<void()> done) {
    if (!quiet) setBusy(true);
    QPointer<SetupModel> self(this);
    askCachedStatus(quiet, 1, loadCancelled_, [self, quiet, done = std::move(done)] {
        if (!self) return;
        if (!quiet) self->setBusy(false);
        if (done) done();
    });
}

void SetupModel::askCachedStatus(bool quiet, int attempt, std::shared_ptr<bool> cancelled, std::function<void()> done) {
    inBackground(
        this, userInitiated,
        [daemon = options_.daemon]() -> std::optional<Json> {
            auto said = MacChecks::askDaemon({"setup-status"}, daemon);
            if (!said || !said->ok) return std::nullopt;
            try {
                Json doc = json::parse(said->text);
                if (doc.is_object()) return doc;
            } catch (const std::exception&) {
            }
            return std::nullopt;
        },
        [quiet, attempt, cancelled, done = std::move(done)](SetupModel& model, std::optional<Json> doc) {
            if (!doc) return done();
            if (!doc->empty() && replies::flagAt(*doc, "pending")) {
                auto again = [self = QPointer<SetupModel>(&model), quiet, attempt, cancelled, done] {
                    if (!self) return;
                    if (attempt >= daemonAttempts) return done();
                    self->askCachedStatus(quiet, attempt + 1, cancelled, done);
                };
                // A cancelled load waits no more; its remaining attempts follow at once.
                if (*cancelled) again();
                else model.sleep(attempt == 1 ? firstPause : laterPause, std::move(again));
                return;
            }
            if (auto it = doc->find("status"); it != doc->end() && it->is_object()) model.setStatus(*it);
            if (auto accounts = accountsIn(*doc)) model.setAccounts(std::move(*accounts));
            if (auto it = doc->find("me"); it != doc->end() && it->is_object()) model.setMe(*it);
            done();
        });
}

void SetupModel::cancelLoad() {
    *loadCancelled_ = true;
    loadCancelled_ = std::make_shared<bool>(false);
}

void SetupModel::load(std::function<void()> done) {
    if (!done) done = [] {};
    QPointer<SetupModel> self(this);
    auto thenRefresh = [self, done] {
        if (self) self->refresh(false, done);
    };
    switch (step_) {
        case Step::welcome: return done();
        case Step::keyboard:
            setKeyboardGranted(ownKeyboardGrant());
            return done();
        case Step::install:
        case Step::chrome:
        case Step::maintenance: return loadLocal(done);
        case Step::you:
        case Step::management: return loadLocal(thenRefresh);
        case Step::guardian:
        case Step::guardianAccount:
        case Step::accounts:
        case Step::fileVault: return refresh(false, done);
        case Step::summary:
            return refresh(false, [self, done] {
                if (self) self->summarise(done);
            });
    }
    done();
}

void SetupModel::summarise(std::function<void()> done) {
    QPointer<SetupModel> self(this);
    call("summary", Json::object(), false, [self, done = std::move(done)](const Json& reply) {
        if (!self) return;
        // A failed call's reply holds only "ok" and "text": the lines go, and the Zorivode is
        // taken to be the only administrator.
        self->setSummaryLines(replies::textsAt(reply, "lines"));
        self->setWaiting(replies::textsAt(reply, "waiting"));
        self->setOnlyGuardianAdmin(replies::boolAt(reply, "onlyGuardianAdmin").value_or(true));
        done();
    });
}

}  // namespace quindle
