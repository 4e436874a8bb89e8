#include "onboarding/OnboardingModel.h"

#include <exception>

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

}  // namespace

OnboardingModel::OnboardingModel(OnboardingBackend& backend, QObject* parent) : QObject(parent), backend_(backend) {}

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
void OnboardingModel::setHalf(std::string value) { change(half_, std::move(value), &OnboardingModel::halfChanged); }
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
void OnboardingModel::setSignup(bool value) { change(signup_, value, &OnboardingModel::signupChanged); }
void OnboardingModel::setGuardianChoice(GuardianChoice value) {
    change(guardianChoice_, value, &OnboardingModel::guardianChoiceChanged);
}
void OnboardingModel::setGuardianEmail(std::string value) {
    change(guardianEmail_, std::move(value), &OnboardingModel::guardianEmailChanged);
}
void OnboardingModel::setChoice(StarterSets::Choice value) {
    change(choice_, std::move(value), &OnboardingModel::choiceChanged);
}
void OnboardingModel::setStates(std::map<ProtectStep, ProtectState> value) {
    change(states_, std::move(value), &OnboardingModel::statesChanged);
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
