#include "models/OnboardingModel.h"

#include <algorithm>
#include <exception>

#include <unistd.h>

#include "UserDatabase.h"
#include "base/Text.h"

namespace quindle {

namespace {

/// The sentence a failure shows under the form.
std::string sentence(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Something went wrong.";
    }
}

/// Waits out the time a shown password may stay, then hides it. It holds the model through
/// the task's QPointer: a model gone by then is never touched. The time asleep counts: the
/// password must not come back on screen when the lid opens.
Task<> hideSecretAfter(OnboardingModel* model, double seconds) {
    const bool slept = co_await sleepContinuous(seconds, model->steadyClock());
    if (slept) model->forgetSecret();
}

/// A step's answer. Steps answer with a state rather than fail; one that throws all the same
/// counts as failed with its sentence, so that a run never stays going for ever.
Task<ProtectState> settled(Task<ProtectState> asked) {
    ProtectState result;
    std::exception_ptr failure;
    try {
        result = co_await asked;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) result = ProtectState::failed(sentence(failure));
    co_return result;
}

}  // namespace

OnboardingModel::OnboardingModel(OnboardingBackend& backend, SteadyClock* steadyClock, QObject* parent)
    : QObject(parent), backend_(backend), steady_(steadyClock) {}

OnboardingModel::~OnboardingModel() { secretExpiry_.cancel(); }

template <class T>
void OnboardingModel::change(T& field, T value, void (OnboardingModel::*changed)()) {
    if (field == value) return;
    field = std::move(value);
    emit(this->*changed)();
}

void OnboardingModel::setScreen(Screen value) { change(screen_, value, &OnboardingModel::screenChanged); }
void OnboardingModel::setEmail(std::string value) { change(email_, std::move(value), &OnboardingModel::emailChanged); }
void OnboardingModel::setCode(std::string value) { change(code_, std::move(value), &OnboardingModel::codeChanged); }
void OnboardingModel::setPassword(std::string value) {
    change(password_, std::move(value), &OnboardingModel::passwordChanged);
}
// The code screen reads these two when it is built; they change only on the way to it.
void OnboardingModel::setHalf(std::string value) { half_ = std::move(value); }
void OnboardingModel::setBusy(bool value) { change(busy_, value, &OnboardingModel::busyChanged); }
void OnboardingModel::setProblem(std::string value) {
    change(problem_, std::move(value), &OnboardingModel::problemChanged);
}
void OnboardingModel::setSession(std::optional<AccountSession> value) {
    change(session_, std::move(value), &OnboardingModel::sessionChanged);
}
void OnboardingModel::setInfo(AccountInfo value) {
    const bool wasStandalone = standalone();
    change(info_, std::move(value), &OnboardingModel::infoChanged);
    if (standalone() != wasStandalone) emit standaloneChanged();
}
void OnboardingModel::setSignup(bool value) { signup_ = value; }
void OnboardingModel::setGuardianChoice(GuardianChoice value) {
    change(guardianChoice_, value, &OnboardingModel::guardianChoiceChanged);
}
void OnboardingModel::setGuardianEmail(std::string value) {
    change(guardianEmail_, std::move(value), &OnboardingModel::guardianEmailChanged);
}
void OnboardingModel::setChoice(StarterSets::Choice value) {
    change(choice_, std::move(value), &OnboardingModel::choiceChanged);
}
void OnboardingModel::setCustom(bool value) { change(custom_, value, &OnboardingModel::customChanged); }
void OnboardingModel::setStates(std::map<ProtectStep, ProtectState> value) {
    change(states_, std::move(value), &OnboardingModel::statesChanged);
}
void OnboardingModel::setState(ProtectStep step, ProtectState value) {
    auto found = states_.find(step);
    if (found != states_.end() && found->second == value) return;
    states_[step] = std::move(value);
    emit statesChanged();
}
void OnboardingModel::setProtecting(bool value) { change(protecting_, value, &OnboardingModel::protectingChanged); }
void OnboardingModel::setGuardianSecret(std::optional<std::string> value) {
    change(guardianSecret_, std::move(value), &OnboardingModel::guardianSecretChanged);
}
void OnboardingModel::setShowingSecret(bool value) {
    change(showingSecret_, value, &OnboardingModel::showingSecretChanged);
}
void OnboardingModel::setTypedBack(std::string value) {
    change(typedBack_, std::move(value), &OnboardingModel::typedBackChanged);
}
void OnboardingModel::setStandalone(bool value) {
    const bool was = standalone();
    standalone_ = value;
    if (standalone() != was) emit standaloneChanged();
}

// --- sign-in -----------------------------------------------------------------------------------
// Each task is started in a statement of its own and awaited in the next: the compiler mishandles
// temporaries inside co_await expressions.

Task<> OnboardingModel::submitEmail() {
    const std::string address = text::lowercased(text::trimBlanks(email_));
    if (!text::looksLikeEmail(address)) {
        setProblem(notAnAddress);
        co_return;
    }
    setEmail(address);
    setProblem("");
    setBusy(true);
    std::exception_ptr failure;
    try {
        Task<SignInWay> lookup = backend_.lookup(address);
        const SignInWay way = co_await lookup;
        switch (way) {
            case SignInWay::code:
                // The answer "code" means the service has sent one already.
                setSignup(false);
                setCode("");
                setScreen(Screen::code);
                break;
            case SignInWay::password:
                setScreen(Screen::password);
                break;
            case SignInWay::signup:
                setSignup(true);
                Task<> sending = backend_.sendCode(address, true);
                co_await sending;
                setCode("");
                setScreen(Screen::code);
                break;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setProblem(sentence(failure));
    setBusy(false);
}

Task<> OnboardingModel::resendCode() {
    setProblem("");
    setBusy(true);
    std::exception_ptr failure;
    try {
        Task<> sending = backend_.sendCode(email_, signup_);
        co_await sending;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setProblem(sentence(failure));
    setBusy(false);
}

Task<> OnboardingModel::finishSignIn(AccountSession session) {
    setSession(session);
    // A failure here leaves the session in place and the screen as it is; the caller shows it.
    Task<AccountInfo> reading = backend_.account(session);
    AccountInfo info = co_await reading;
    setInfo(std::move(info));
    setScreen(returning() ? Screen::back : Screen::guardian);
}

Task<> OnboardingModel::submitCode() {
    setProblem("");
    setBusy(true);
    std::exception_ptr failure;
    try {
        Task<AccountSession> confirming =
            half_.empty() ? backend_.verify(email_, code_) : backend_.signInCode(half_, code_, email_);
        AccountSession session = co_await confirming;
        Task<> finishing = finishSignIn(std::move(session));
        co_await finishing;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setProblem(sentence(failure));
    setBusy(false);
}

Task<> OnboardingModel::submitPassword() {
    setProblem("");
    setBusy(true);
    std::exception_ptr failure;
    try {
        Task<SignInResult> signingIn = backend_.signIn(email_, password_);
        SignInResult result = co_await signingIn;
        setPassword("");
        if (!result.first) {
            setHalf(std::move(result.second));
            setCode("");
            setScreen(Screen::code);
        } else {
            Task<> finishing = finishSignIn(std::move(*result.first));
            co_await finishing;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setProblem(sentence(failure));
    setBusy(false);
}

void OnboardingModel::useDifferentEmail() {
    setSession(std::nullopt);
    setHalf("");
    setCode("");
    setProblem("");
    setScreen(Screen::email);
}

}  // namespace quindle

// --- the Zorivode, the starter rules and protection ---------------------------------------------

namespace quindle {

void OnboardingModel::submitGuardian() {
    setProblem("");
    if (standalone()) {
        // In person the Zorivode sits at this Mac: nobody is invited.
        setGuardianChoice(GuardianChoice::person);
        setGuardianEmail("");
        setScreen(Screen::limit);
        return;
    }
    if (guardianChoice_ == GuardianChoice::quindle) {
        setScreen(Screen::limit);
        return;
    }
    const std::string address = text::lowercased(text::trimBlanks(guardianEmail_));
    if (!text::looksLikeEmail(address)) {
        setProblem(notAnAddress);
        return;
    }
    if (address == email_) {
        setProblem(notSomeoneElse);
        return;
    }
    setGuardianEmail(address);
    setScreen(Screen::limit);
}

void OnboardingModel::toggle(const std::string& set) {
    StarterSets::Choice next = choice_;
    auto found = std::find(next.sets.begin(), next.sets.end(), set);
    if (found != next.sets.end())
        next.sets.erase(found);
    else
        next.sets.push_back(set);
    setChoice(std::move(next));
}

std::vector<ProtectStep> OnboardingModel::protectSteps() const {
    std::vector<ProtectStep> steps;
    for (ProtectStep step : allProtectSteps) {
        if (standalone()) {
            if (step == ProtectStep::account || step == ProtectStep::guardian || step == ProtectStep::management)
                continue;
        } else if (step == ProtectStep::guardian && !info_.guardianEmail.empty()) {
            continue;  // the account has its Zorivode already
        }
        steps.push_back(step);
    }
    return steps;
}

ProtectState OnboardingModel::stateOf(ProtectStep step) const {
    auto found = states_.find(step);
    return found == states_.end() ? ProtectState::waiting() : found->second;
}

std::vector<ProtectStep> OnboardingModel::notDone() const {
    std::vector<ProtectStep> steps;
    for (ProtectStep step : protectSteps())
        if (stateOf(step).kind != ProtectState::Kind::done) steps.push_back(step);
    return steps;
}

Task<> OnboardingModel::startProtect() {
    setScreen(Screen::protect);
    if (protecting_) co_return;
    setProtecting(true);
    const std::vector<ProtectStep> steps = protectSteps();
    for (ProtectStep step : steps) {
        // Read afresh: an action or a watcher may have finished the step while the run waited.
        if (stateOf(step).kind == ProtectState::Kind::done) continue;
        setState(step, ProtectState::working());
        Task<ProtectState> protecting = settled(backend_.protect(step, *this));
        const ProtectState result = co_await protecting;
        setState(step, result);
        if (result.kind == ProtectState::Kind::failed) break;
    }
    setProtecting(false);
}

Task<> OnboardingModel::act(ProtectStep step) {
    if (standalone() && step == ProtectStep::guardianConfirms) {
        // In person the model shows the Zorivode's password itself; the step stays as it is.
        if (guardianSecret_) {
            if (!secretShownAt_) secretShownAt_ = steadyClock().continuousNow();
        } else {
            Task<std::optional<std::string>> making = backend_.newPassword(*this);
            std::optional<std::string> made = co_await making;
            setGuardianSecret(std::move(made));
            secretShownAt_ = steadyClock().continuousNow();
        }
        setShowingSecret(guardianSecret_.has_value());
        if (guardianSecret_) expireSecretLater();
        co_return;
    }
    setState(step, ProtectState::working());
    Task<ProtectState> acting = settled(backend_.act(step, *this));
    ProtectState result = co_await acting;
    setState(step, std::move(result));
}

void OnboardingModel::expireSecretLater() {
    secretExpiry_.cancel();
    SteadyClock& clock = steadyClock();
    // Showing it again does not give it more time: the deadline counts from the first showing.
    const double deadline = secretShownAt_.value_or(clock.continuousNow()) + secretSeconds;
    secretExpiry_ = hideSecretAfter(this, std::max(0.0, deadline - clock.continuousNow()));
}

void OnboardingModel::forgetSecret() {
    // The expiry task may be the caller: cancelling a task that is not asleep only marks it.
    secretExpiry_.cancel();
    secretExpiry_ = Task<>();
    setGuardianSecret(std::nullopt);
    setShowingSecret(false);
    setTypedBack("");
    secretShownAt_.reset();
}

Task<> OnboardingModel::confirmHere() {
    setProblem("");
    setBusy(true);
    std::exception_ptr failure;
    try {
        Task<ProtectState> confirming = backend_.confirmHere(typedBack_, *this);
        const ProtectState result = co_await confirming;
        if (result.kind == ProtectState::Kind::failed) {
            setProblem(result.text);  // the password stays shown, with what was typed
        } else {
            setState(ProtectStep::guardianConfirms, result);
            forgetSecret();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) setProblem(sentence(failure));
    setBusy(false);
}

bool OnboardingModel::canFinish() const {
    auto done = [this](ProtectStep step) { return stateOf(step).kind == ProtectState::Kind::done; };
    if (standalone()) return done(ProtectStep::install) && done(ProtectStep::rules) && done(ProtectStep::guardianAccount);
    if (!(done(ProtectStep::install) && done(ProtectStep::account) && done(ProtectStep::rules) &&
          done(ProtectStep::guardianAccount)))
        return false;
    const auto steps = protectSteps();
    return returning() || done(ProtectStep::guardian) ||
           std::find(steps.begin(), steps.end(), ProtectStep::guardian) == steps.end();
}

int OnboardingModel::doneCount() const {
    int count = 0;
    for (ProtectStep step : protectSteps())
        if (stateOf(step).kind == ProtectState::Kind::done) ++count;
    return count;
}

std::string OnboardingModel::personName() const {
    if (auto me = platform::userWithID(static_cast<uint32_t>(::getuid())); me && !me->fullName.empty())
        return me->fullName;
    for (const std::string& piece : text::split(email_, '@'))
        if (!piece.empty()) return piece;
    return "";
}

std::string OnboardingModel::choiceJSON(bool returningAccount) const {
    StarterSets::Choice sent = choice_;
    if (returningAccount) sent.sets.clear();  // the account brings its own sets
    try {
        return sent.json();
    } catch (...) {
        return "{}";  // a set name that JSON cannot hold
    }
}

}  // namespace quindle
