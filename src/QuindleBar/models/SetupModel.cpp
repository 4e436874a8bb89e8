/*
 * Holds the set-up window's state and decides which step it shows. Fields change through setters
 * that emit a signal only when the value differs, and the computed methods derive the sidebar, the
 * ticks and the way forward from those fields. Navigation clears banners and drops secrets around
 * a call of setStep(). The onboarding wizard is made on first use and hands control back through
 * two callbacks. What touches the system, such as the clock, the checks, the wait and the tool
 * path, can be replaced through Options.
 */
#include "models/SetupModel.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <QPointer>

#include "InputMonitoring.h"
#include "ground/Bundle.h"
#include "ground/SteadyClock.h"
#include "models/MacChecks.h"
#include "models/SetupReplies.h"
#include "models/SetupWizard.h"
#include "rules/ServiceBase.h"
#include "services/PrivilegedSession.h"
#include "services/SocketProtocol.h"

namespace quindle {

using replies::flagAt;
using replies::textAt;
using replies::textsAt;

namespace {

// A template because it searches both setupRun and the vector from sidebarSteps(). A step that
// isn't listed gives nullopt, which callers must test before using the index.
template <class List>
std::optional<size_t> indexOf(const List& list, SetupStep step) {
    auto it = std::find(list.begin(), list.end(), step);
    if (it == list.end()) return std::nullopt;
    return static_cast<size_t>(it - list.begin());
}

}  // namespace

SetupModel::AccountInfo SetupModel::AccountInfo::from(const Json& object) {
    AccountInfo info;
    info.name = textAt(object, "name").value_or("");
    info.fullName = textAt(object, "fullName").value_or("");
    info.admin = flagAt(object, "admin");
    info.hidden = flagAt(object, "hidden");
    info.secureToken = flagAt(object, "secureToken");
    return info;
}

SetupModel::Options SetupModel::Options::standard(DaemonConnection daemon) {
    Options options;
    options.daemon = std::move(daemon);
    // When set, this root goes to the Applications test and to the default keyboard check.
    if (const char* root = std::getenv("QUINDLE_SIM_ROOT")) options.rootPrefix = root;
    options.bundlePath = Bundle::main().path().string();
    options.apiBase = defaultServiceBase();
    options.fresh = launchedFresh();
    // Only the function is stored; the wizard itself is made by the first call of onboarding().
    options.makeOnboarding = SetupWizard::live;
    return options;
}

// Fills in just what the caller left out, so a caller can supply its own clock, checks or keyboard
// check.
SetupModel::SetupModel(Options options, QObject* parent) : QObject(parent), options_(std::move(options)) {
    if (!options_.clock) options_.clock = std::make_shared<SystemClock>();
    if (!options_.checks) options_.checks = std::make_shared<MacChecks>(MacChecks::standard(options_.daemon));
    if (options_.daemon.socketPath().empty()) options_.daemon = DaemonConnection::standard();
    if (!options_.keyboardGrant)
        options_.keyboardGrant = [root = options_.rootPrefix] { return platform::InputMonitoring::granted(root); };
    // Set directly and not through the setter: nothing can be connected to the signal during
    // construction.
    keyboardGranted_ = options_.keyboardGrant();
    sessionUsedAt_ = now();
}

SetupModel::~SetupModel() = default;

// --- fields --------------------------------------------------------------------------------------

template <class T>
void SetupModel::assign(T& field, T value, void (SetupModel::*changed)()) {
    // An equal value ends here without a signal, so writing the same status repeatedly causes no
    // updates, and a slot that sets the value it was just told about does not loop. Otherwise the
    // field is written before the signal, so slots already read the new value.
    if (field == value) return;
    field = std::move(value);
    emit(this->*changed)();
}

void SetupModel::setStep(Step step) { assign(step_, step, &SetupModel::stepChanged); }
void SetupModel::setClassic(bool classic) { assign(classic_, classic, &SetupModel::classicChanged); }
void SetupModel::setBusy(bool busy) { assign(busy_, busy, &SetupModel::busyChanged); }
void SetupModel::setFieldFocused(bool focused) { assign(fieldFocused_, focused, &SetupModel::fieldFocusedChanged); }
void SetupModel::setKeyboardGranted(bool granted) {
    assign(keyboardGranted_, granted, &SetupModel::keyboardGrantedChanged);
}
void SetupModel::setNotice(std::string notice) { assign(notice_, std::move(notice), &SetupModel::noticeChanged); }
void SetupModel::setProblem(std::string problem) { assign(problem_, std::move(problem), &SetupModel::problemChanged); }
void SetupModel::setStatus(Json status) { assign(status_, std::move(status), &SetupModel::statusChanged); }
void SetupModel::setAccounts(std::vector<AccountInfo> accounts) {
    assign(accounts_, std::move(accounts), &SetupModel::accountsChanged);
}
void SetupModel::setMe(Json me) { assign(me_, std::move(me), &SetupModel::meChanged); }
void SetupModel::setSummaryLines(std::vector<std::string> lines) {
    assign(summaryLines_, std::move(lines), &SetupModel::summaryLinesChanged);
}
void SetupModel::setWaiting(std::vector<std::string> waiting) {
    assign(waiting_, std::move(waiting), &SetupModel::waitingChanged);
}
void SetupModel::setSecrets(SetupSecrets secrets) { assign(secrets_, std::move(secrets), &SetupModel::secretsChanged); }
void SetupModel::setInPersonShowing(bool showing) {
    assign(inPersonShowing_, showing, &SetupModel::inPersonShowingChanged);
}
void SetupModel::setInPersonTyped(std::string typed) {
    assign(inPersonTyped_, std::move(typed), &SetupModel::inPersonTypedChanged);
}
void SetupModel::setInPersonProblem(std::string problem) {
    assign(inPersonProblem_, std::move(problem), &SetupModel::inPersonProblemChanged);
}
void SetupModel::setConnected(bool connected) { assign(connected_, connected, &SetupModel::connectedChanged); }
void SetupModel::setRefreshCount(int count) { assign(refreshCount_, count, &SetupModel::refreshCountChanged); }
void SetupModel::setInstalled(bool installed) { assign(installed_, installed, &SetupModel::installedChanged); }
void SetupModel::setOnlyGuardianAdmin(bool only) {
    assign(onlyGuardianAdmin_, only, &SetupModel::onlyGuardianAdminChanged);
}
void SetupModel::setRelaunching(bool relaunching) {
    assign(relaunching_, relaunching, &SetupModel::relaunchingChanged);
}
void SetupModel::setLocal(Local local) { assign(local_, std::move(local), &SetupModel::localChanged); }
void SetupModel::setLeftGuardian(std::string name) {
    assign(leftGuardian_, std::move(name), &SetupModel::leftGuardianChanged);
}
void SetupModel::setPhases(std::vector<Phase> phases) { assign(phases_, std::move(phases), &SetupModel::phasesChanged); }
void SetupModel::setInstallFinished(bool finished) {
    assign(installFinished_, finished, &SetupModel::installFinishedChanged);
}
void SetupModel::setInstallWasFresh(bool fresh) {
    assign(installWasFresh_, fresh, &SetupModel::installWasFreshChanged);
}
void SetupModel::setInstallStalled(bool stalled) {
    assign(installStalled_, stalled, &SetupModel::installStalledChanged);
}
void SetupModel::setStoppingShown(bool shown) { assign(stoppingShown_, shown, &SetupModel::stoppingShownChanged); }

void SetupModel::clearBanners() {
    setNotice("");
    setProblem("");
}

// --- computed ------------------------------------------------------------------------------------

bool SetupModel::runsInApplications() const { return inApplications(options_.bundlePath, options_.rootPrefix); }

bool SetupModel::statusFlag(const std::string& key) const { return flagAt(status_, key.c_str()); }

// Outside Applications the sidebar offers only the welcome step. Before installation it lists the
// whole run, and afterwards maintenance stands in for the run's first two entries.
std::vector<SetupModel::Step> SetupModel::sidebarSteps() const {
    if (!runsInApplications()) return {Step::welcome};
    if (!installed_) return {setupRun.begin(), setupRun.end()};
    std::vector<Step> steps{Step::maintenance};
    // Relies on setupRun having at least two entries, and on those two being the ones that
    // maintenance replaces. Reordering the run has to keep this in step.
    steps.insert(steps.end(), setupRun.begin() + 2, setupRun.end());
    return steps;
}

// Drives the ticks, not permission to go on; canProceed() decides that by stricter rules.
bool SetupModel::done(Step step) const {
    switch (step) {
        case Step::install: return installed_;
        case Step::keyboard: return keyboardGranted_;
        // The account's own answer comes first; the locally kept status counts only while me_ has
        // none.
        case Step::you: return textAt(me_, "memberStatus").value_or(local_.memberStatus) == "verified";
        case Step::guardian: {
            const std::string status = textAt(me_, "guardianStatus").value_or(local_.guardianStatus);
            // An invitation that was sent is enough; the Zorivode need not have accepted yet.
            return status == "accepted" || status == "invited";
        }
        case Step::management: return local_.management;
        case Step::guardianAccount: return statusFlag("guardianExists") && statusFlag("guardianAdmin");
        // Needs both halves: the Zorivode's account is an administrator and no other administrator
        // is left.
        case Step::accounts: return statusFlag("guardianAdmin") && textsAt(status_, "otherAdmins").empty();
        case Step::fileVault: {
            const auto confirmed = textsAt(me_, "confirmed");
            return std::find(confirmed.begin(), confirmed.end(), "recoveryKey") != confirmed.end();
        }
        case Step::chrome:
            if (!local_.safariSeen || !local_.safariFull || local_.safariPrivate == false) return false;
            // Without Chrome on this Mac, Safari alone decides. With it, chromeSeen and
            // chromeProfileCurrent must both hold too.
            return !local_.chromeApp || (local_.chromeSeen && local_.chromeProfileCurrent);
        case Step::welcome:
        case Step::summary:
        case Step::maintenance: return false;
    }
    return false;
}

// For the member and the Zorivode this reads only me_, without the local fallback of done(). A
// step can thus look done while the way forward waits for the account's answer.
bool SetupModel::canProceed() const {
    if (busy_) return false;
    switch (step_) {
        case Step::install: return installed_;
        // Comparing optionals makes a missing status simply unequal, so it holds the user here.
        case Step::you: return textAt(me_, "memberStatus") == std::optional<std::string>("verified");
        case Step::guardian: {
            const std::string status = textAt(me_, "guardianStatus").value_or("");
            return status == "accepted" || status == "invited";
        }
        // The remaining steps may be left unfinished.
        default: return true;
    }
}

bool SetupModel::showsOnboarding() const { return !classic_ && step_ == Step::welcome && runsInApplications(); }

// Looks at onboarding_ directly, because calling onboarding() would create a wizard just by
// asking. Its first and last screens don't count, since nothing would be lost there.
bool SetupModel::wizardUnderWay() const {
    if (!showsOnboarding() || !onboarding_) return false;
    const std::string screen = onboarding_->screen();
    return screen != "welcome" && screen != "done";
}

// Returns the existing wizard or makes one. Null means that there is no factory or that it made
// nothing; in the latter case the next call tries again.
SetupOnboarding* SetupModel::onboarding() {
    if (onboarding_ || !options_.makeOnboarding) return onboarding_.get();
    onboarding_ = options_.makeOnboarding(options_.apiBase, *this);
    if (!onboarding_) return nullptr;

    // The callbacks can be called after the model is gone. QPointer turns null then, where a plain
    // this would dangle.
    QPointer<SetupModel> self(this);
    onboarding_->setOnFinish([self] {
        if (!self) return;
        self->hold_.held = false;
        // The session outlives the wizard only for a person who is an administrator.
        if (self->session_ && !self->personIsAdmin()) self->endSession();
        // Must be set before the step: with classic_ false, arriving at welcome would bring up the
        // wizard that has just finished.
        self->setClassic(true);
        // The wizard may have installed the application, so installed_ is refreshed before the
        // next line picks a step by it.
        self->checkInstalled();
        self->setStep(self->installed_ ? Step::maintenance : Step::welcome);
    });
    onboarding_->setOnOpenSetup([self](Step step) {
        if (!self) return;
        self->hold_.held = false;
        self->setClassic(true);
        // Uses go() and not setStep(), so banners and secrets are dealt with as on any other
        // change of page.
        self->go(step);
    });
    return onboarding_.get();
}

// --- navigation ----------------------------------------------------------------------------------

void SetupModel::go(Step step) {
    clearBanners();
    forgetSecrets(SetupSecrets::Moment::pageChanged);
    setStep(step);
}

void SetupModel::next() {
    // The tests come before anything is cleared: when the step can't change, banners and secrets
    // stay as they are. That covers a busy model, an unmet requirement, the last step and a step
    // outside the run.
    if (!canProceed()) return;
    auto at = indexOf(setupRun, step_);
    if (!at || *at + 1 >= setupRun.size()) return;
    clearBanners();
    forgetSecrets(SetupSecrets::Moment::pageChanged);
    setStep(setupRun[*at + 1]);
}

// Steps back within the run. From its first entry, or from a step outside it, this goes to
// maintenance when installed and to welcome otherwise.
void SetupModel::back() {
    forgetSecrets(SetupSecrets::Moment::pageChanged);
    auto at = indexOf(setupRun, step_);
    if (at && *at > 0) {
        clearBanners();
        setStep(setupRun[*at - 1]);
        return;
    }
    setStep(installed_ ? Step::maintenance : Step::welcome);
}

// Moves through the sidebar's order, not setupRun's, and stops at the ends. With five steps and
// the second one current (from 1, last 4), an offset of -3 gives 0, 2 gives 3 and 9 gives 4.
void SetupModel::moveStep(long long offset) {
    if (!installed_ || busy_) return;
    const auto steps = sidebarSteps();
    auto at = indexOf(steps, step_);
    if (!at) return;
    const long long last = static_cast<long long>(steps.size()) - 1;
    const long long from = static_cast<long long>(*at);
    // Compared before adding, so no offset can overflow.
    const long long target = offset < -from ? 0 : offset > last - from ? last : from + offset;
    // At an end the target equals the current step; skipping go() then keeps the banners and any
    // secret on show.
    if (target != from) go(steps[static_cast<size_t>(target)]);
}

void SetupModel::start() {
    clearBanners();
    // Opening the window from the panel mid-wizard must not lose the wizard or the password it
    // is showing the Zorivode.
    if (wizardUnderWay()) return;
    // Has to follow the wizard test above, or reopening the window would drop the password being
    // shown.
    forgetSecrets(SetupSecrets::Moment::windowOpened);
    checkInstalled();
    // Maintenance needs all three: installed, running from Applications, and set up. Otherwise the
    // window starts at welcome with the wizard allowed, though showsOnboarding() still keeps it
    // away outside Applications.
    if (installed_ && runsInApplications() && !notSetUp()) {
        setStep(Step::maintenance);
        return;
    }
    setClassic(false);
    setStep(Step::welcome);
}

// --- operations that later parts fill in --------------------------------------------------------

std::string SetupModel::toolPath() const {
    // A supplied function replaces the tool's own path entirely, as the one in checkInstalled()
    // replaces the look at the disk.
    if (options_.toolPath) return options_.toolPath();
    return ownTool();
}

void SetupModel::checkInstalled() {
    if (options_.checkInstalled) {
        setInstalled(options_.checkInstalled());
        return;
    }
    setInstalled(daemonOnDisk());
}

void SetupModel::sleep(double seconds, std::function<void()> wake) {
    if (options_.sleep) {
        options_.sleep(seconds, std::move(wake));
        return;
    }
    // The model's waits count the time the Mac sleeps: a shown secret's ten minutes are ten
    // minutes of real time, lid closed or not.
    QPointer<SetupModel> self(this);
    // The wake time is absolute, now plus the wait, on the continuous clock. If the model is gone
    // by then, wake is dropped, so it may use the model freely.
    SteadyClock& clock = steadyClock();
    clock.wakeAtContinuous(clock.continuousNow() + seconds, [self, wake = std::move(wake)] {
        if (self) wake();
    });
}

void SetupModel::quitAfter(double seconds) {
    // Captures the process and not the model; without a process the wait ends and nothing happens.
    sleep(seconds, [process = options_.process] {
        if (process) process->exit(0);
    });
}

}  // namespace quindle
