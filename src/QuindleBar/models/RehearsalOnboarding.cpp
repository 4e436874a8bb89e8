/*
 * Answers the onboarding wizard's questions with made-up results after a pause on a steady clock.
 * Sign-in runs from lookup(), which picks the way in, to a code or password check that gives an
 * AccountSession, whose address then steers account(). The protect steps go through answer(),
 * which reads the wizard's model and, when the model is standalone, also stores the sample
 * password in it. confirmHere() later compares the typed words with the password the model holds
 * at that moment. The methods that take the model only pass its address on to a coroutine in the
 * unnamed namespace.
 */
#include "models/RehearsalOnboarding.h"

#include <random>
#include <vector>

#include "base/Text.h"
#include "models/AccountAPI.h"
#include "models/OnboardingModel.h"
#include "models/RenderSamples.h"

namespace quindle {

// Every answer is worked out after its pause, from the arguments and the model as they are then.
// A pause cut short by a cancelled caller is no failure: the answer comes as usual. The answers
// that read the model are free coroutines whose first argument is the model, so a model gone
// during the pause ends them there; nothing after a pause looks at the backend itself.

namespace {

// The code given with both sign-in failures, a code of the wrong form and an empty password.
constexpr long refused = 401;

// Case matters here: "Back" in an address does not count as "back" unless the caller has lowered
// it first.
bool contains(const std::string& text, std::string_view word) { return text.find(word) != std::string::npos; }

/// The words of a text split at spaces, without empty ones.
std::vector<std::string> wordsAtSpaces(std::string_view text) {
    // Only the space character separates words, so a tab stays inside its word. "fig  quill "
    // gives {"fig", "quill"}: the empty pieces from the doubled and the trailing space are
    // dropped.
    std::vector<std::string> out;
    for (std::string& piece : text::split(text, ' '))
        if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

AccountSession sessionFor(const std::string& email, bool isNew) {
    return AccountSession{RehearsalOnboarding::sessionToken, email, isNew};
}

/// The Zorivode as the step sentences name them: the address typed, else the account's.
std::string guardianName(const OnboardingModel& model) {
    // The typed address wins because a returning member may have typed none; account() supplies
    // the other one for them.
    return model.guardianEmail().empty() ? model.info().guardianEmail : model.guardianEmail();
}

// Not a pure lookup: the guardianAccount step also writes the secret into a standalone model.
// Where standalone() is asked, it comes before the person test, so it decides whatever
// guardianChoice() says.
ProtectState answer(ProtectStep step, OnboardingModel& model) {
    const bool person = model.guardianChoice() == OnboardingModel::GuardianChoice::person;
    switch (step) {
        case ProtectStep::install: return ProtectState::done("Quindle is installed. (Rehearsal: nothing was installed.)");
        case ProtectStep::account: return ProtectState::done("This Mac is on " + model.email() + ".");
        case ProtectStep::rules:
            // A returning member's rules come from the account, so the starter choice in this
            // model is not quoted to them.
            if (model.returning()) return ProtectState::done("Your account's rules come to this Mac within a minute.");
            return ProtectState::done(model.choice().sentence());
        case ProtectStep::guardian:
            if (!person) return ProtectState::done("Quindle holds the keys.");
            return ProtectState::done("Invitation sent to " + model.guardianEmail() + ".");
        case ProtectStep::keyboard: return ProtectState::done("On.");
        case ProtectStep::guardianAccount:
            if (model.standalone()) {
                // Stored before the step reports done, so the password is already in the model
                // when the wizard goes on to show it, and confirmAfterPause() has something to
                // compare with.
                model.setGuardianSecret(RehearsalOnboarding::samplePassword());
                return ProtectState::done(
                    "Made. Its password is ready to show your Zorivode. (Rehearsal: nothing was made.)");
            }
            if (!person) return ProtectState::done("Made. Its password is kept for your Zorivode.");
            return ProtectState::done("Made. Its password is ready for " + guardianName(model) + " on their page.");
        case ProtectStep::guardianConfirms:
            if (model.standalone())
                return ProtectState::needsYou("Your Zorivode writes down the administrator password, then types it "
                                              "back here. You stay an administrator until they do.",
                                              "Show it to my Zorivode");
            if (!person) return ProtectState::done("Quindle holds the administrator password. You're a standard user now.");
            return ProtectState::needsYou(
                "Waiting for " + guardianName(model) +
                    " to confirm the administrator password on their page. You can carry on: what you chose is "
                    "blocked now, and you stay an administrator until they do.",
                "My Zorivode is here");
        case ProtectStep::management:
            return ProtectState::needsYou("Approve it in System Settings, under Device Management. It turns on Recovery "
                                          "Lock and keeps Quindle's settings in place.",
                                          "Open System Settings");
        case ProtectStep::fileVault:
            return ProtectState::needsYou("Turn on FileVault or make a new recovery key, kept for your Zorivode.",
                                          "Set up");
        case ProtectStep::browsers:
            return ProtectState::needsYou(
                "Turn on the Quindle extension in Safari, for every website and Private Browsing.", "Set up");
    }
    // Reached only by a step without a case above. The switch has no default, which lets the
    // compiler warn when a new ProtectStep is left out.
    return ProtectState::waiting();
}

// The step is a copy in the coroutine's frame, while the model is read only after the pause. A
// choice changed during the wait therefore shows in the answer.
Task<ProtectState> protectAfterPause(OnboardingModel* model, ProtectStep step) {
    co_await sleepContinuous(step == ProtectStep::install ? RehearsalOnboarding::installPause
                                                          : RehearsalOnboarding::stepPause,
                             model->steadyClock());
    co_return answer(step, *model);
}

Task<ProtectState> actAfterPause(OnboardingModel* model, ProtectStep step) {
    co_await sleepContinuous(RehearsalOnboarding::actPause, model->steadyClock());
    (void)model;  // held only so that the answer never outlives the wizard
    // These answers depend on the step alone. They cover the steps that answer() can leave at
    // needsYou; anything else gets the plain "Done."
    switch (step) {
        case ProtectStep::guardianConfirms: co_return ProtectState::done("Confirmed at this Mac. You're a standard user now.");
        case ProtectStep::management:
            co_return ProtectState::done("On. Recovery Lock and Quindle's settings are kept in place.");
        case ProtectStep::fileVault: co_return ProtectState::done("A new recovery key, kept for your Zorivode.");
        case ProtectStep::browsers: co_return ProtectState::done("Safari's extension is on.");
        default: co_return ProtectState::done("Done.");
    }
}

Task<ProtectState> confirmAfterPause(OnboardingModel* model, std::string typed) {
    co_await sleepContinuous(RehearsalOnboarding::passwordPause, model->steadyClock());
    // Capitals and extra spaces in what the Zorivode types do not matter; the order of the words does.
    const std::vector<std::string> given = wordsAtSpaces(text::lowercased(typed));
    // The held password is split but not lowered, so it has to be lower case already, as the
    // sample and the words of passwordWords are. Typed "Copper  MEADOW bridge falcon fig quill"
    // becomes the same six words as the sample and matches; swapping two of them fails.
    const std::vector<std::string> held = wordsAtSpaces(model->guardianSecret().value_or(""));
    if (given == held) co_return ProtectState::done("Confirmed at this Mac. You're a standard user now.");
    co_return ProtectState::failed(RehearsalOnboarding::notThePassword);
}

// The new password is only returned, not put into the model. Until the caller stores it there,
// confirmAfterPause() goes on comparing with the old one.
Task<std::optional<std::string>> passwordAfterPause(OnboardingModel* model) {
    co_await sleepContinuous(RehearsalOnboarding::passwordPause, model->steadyClock());
    (void)model;
    std::random_device random;
    // Both ends of this distribution are included, hence size() - 1: twelve words give the indexes
    // 0 to 11. The draws are independent, so a word can come up twice.
    std::uniform_int_distribution<size_t> pick(0, RehearsalOnboarding::passwordWords.size() - 1);
    std::string password;
    for (int i = 0; i < 6; ++i) {
        // One space between words and none in front, the form that wordsAtSpaces() takes apart
        // again.
        if (i > 0) password += ' ';
        password += RehearsalOnboarding::passwordWords[pick(random)];
    }
    co_return password;
}

// Shared by verify() and signInCode(). The strings are taken by value because the coroutine needs
// them after the pause, when the caller's own may be gone.
Task<AccountSession> verifyAfterPause(std::string email, std::string code, SteadyClock& clock) {
    co_await sleepContinuous(RehearsalOnboarding::signInPause, clock);
    // The throw comes after the pause and inside the coroutine, so the caller meets it when
    // awaiting the task, as with a real refusal.
    if (!RehearsalOnboarding::codeLooksRight(code)) throw AccountAPI::Failure(RehearsalOnboarding::codeMismatch, refused);
    // isNew is false only for an address containing "back". One containing "guardian" that comes
    // in by code still counts as new.
    co_return sessionFor(email, !contains(email, "back"));
}

}  // namespace

// The reference points into the static sample set, so callers may keep it while the program runs.
const std::string& RehearsalOnboarding::samplePassword() { return RenderSamples::fixed().guardianPassword; }

// Counts characters, not bytes: six Arabic-Indic digits take twelve bytes in UTF-8 and still pass,
// while "12 345" has six characters and fails at the space.
bool RehearsalOnboarding::codeLooksRight(std::string_view code) {
    const std::vector<std::string> characters = text::characters(code);
    if (characters.size() != 6) return false;
    for (const std::string& character : characters) {
        // A character can consist of several code points, such as a digit with a combining mark;
        // the first one decides.
        const std::u32string points = text::codePoints(character);
        if (points.empty() || !text::isNumber(points.front())) return false;
    }
    return true;
}

Task<SignInWay> RehearsalOnboarding::lookup(std::string email) {
    co_await sleepContinuous(signInPause, *steady_);
    // Tested before "back", so an address containing both words is sent to the password.
    if (contains(email, "guardian")) co_return SignInWay::password;
    if (contains(email, "back")) co_return SignInWay::code;
    co_return SignInWay::signup;
}

// Neither argument is used and nothing is sent; the pause only lets the screen show that it is
// busy.
Task<> RehearsalOnboarding::sendCode(std::string, bool) { co_await sleepContinuous(signInPause, *steady_); }

Task<AccountSession> RehearsalOnboarding::verify(std::string email, std::string code) {
    return verifyAfterPause(std::move(email), std::move(code), *steady_);
}

// Any password that isn't empty is accepted, for any address, and the session is never marked new.
Task<SignInResult> RehearsalOnboarding::signIn(std::string email, std::string password) {
    co_await sleepContinuous(signInPause, *steady_);
    if (password.empty()) throw AccountAPI::Failure(passwordMismatch, refused);
    co_return SignInResult{sessionFor(email, false), ""};
}

// The first argument is ignored: a rehearsal has no half-finished sign-in to look up, so this is
// the same check as verify().
Task<AccountSession> RehearsalOnboarding::signInCode(std::string, std::string code, std::string email) {
    return verifyAfterPause(std::move(email), std::move(code), *steady_);
}

// Only the session's address matters, so the same "back" that made the member a returning one
// brings the sample Zorivode and two sets. Others get an empty AccountInfo, and guardianName()
// then has just the typed address to go by.
Task<AccountInfo> RehearsalOnboarding::account(AccountSession session) {
    co_await sleepContinuous(accountPause, *steady_);
    if (contains(session.email, "back")) co_return AccountInfo{sampleGuardian, {"social", "streaming"}};
    co_return AccountInfo{};
}

Task<ProtectState> RehearsalOnboarding::protect(ProtectStep step, OnboardingModel& model) {
    return protectAfterPause(&model, step);
}

Task<ProtectState> RehearsalOnboarding::act(ProtectStep step, OnboardingModel& model) { return actAfterPause(&model, step); }

Task<ProtectState> RehearsalOnboarding::confirmHere(std::string typed, OnboardingModel& model) {
    return confirmAfterPause(&model, std::move(typed));
}

Task<std::optional<std::string>> RehearsalOnboarding::newPassword(OnboardingModel& model) {
    return passwordAfterPause(&model);
}

}  // namespace quindle
