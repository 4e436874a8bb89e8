// The wizard's sign-in on a scripted backend whose every answer waits one second on a clock the
// test moves, so what the model does before and after each wait can be seen.

#include "models/OnboardingModel.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ScriptedBackend.h"
#include "models/AccountAPI.h"

namespace quindle {
namespace {

using Screen = OnboardingModel::Screen;

// The order of the members matters: the backend is built on the clock and the model on the
// backend, and they are destroyed the other way round, so neither reference outlives its object.
class OnboardingModelTest : public ::testing::Test {
protected:
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend};
    std::vector<bool> busyTurns;  ///< `busy` at each of its changes

    void SetUp() override {
        // The slot asks the model for the value at the moment of the signal, so the list shows
        // what a listener would read then.
        QObject::connect(&model, &OnboardingModel::busyChanged, [this] { busyTurns.push_back(model.busy()); });
    }

    /// Lets every scripted answer come, one second at a time, until the task is done.
    void settle(const Task<>& task) {
        // The limit of ten turns makes a task that never ends fail the check below instead of
        // hanging the test. A sign-in by code needs two turns, one for the confirmation and one
        // for the account.
        for (int i = 0; i < 10 && !task.done(); ++i) {
            // Checked before every step of the clock, so a gap in busy between two calls of one
            // operation would show.
            EXPECT_TRUE(model.busy());
            clock.advance(1);
        }
        EXPECT_TRUE(task.done());
        EXPECT_FALSE(model.busy());
    }

    // Puts the model on a screen directly, without going through the screens before it.
    void onScreen(Screen screen, const std::string& email = "ann@example.com") {
        model.setScreen(screen);
        model.setEmail(email);
    }
};


// The no-break space at the end is trimmed along with the blank and the tab.
TEST_F(OnboardingModelTest, AnAddressIsTrimmedAndLowerCasedBeforeItIsLookedUp) {
    onScreen(Screen::email, " \tAnn@Example.COM\u00a0 ");
    // The operation runs up to its first wait before it returns, so the cleaned address and the
    // recorded call can be checked before the clock moves.
    Task<> task = model.submitEmail();
    EXPECT_EQ(model.email(), "ann@example.com");
    EXPECT_EQ(backend.calls, std::vector<std::string>{"lookup ann@example.com"});
    settle(task);
    EXPECT_EQ(model.screen(), Screen::code);
}

TEST_F(OnboardingModelTest, AnAddressThatDoesNotLookRightNeverReachesTheBackend) {
    // Only the ends are trimmed, so a blank, a no-break space or a line break inside the address
    // refuses it. "a@b" has no dot after the at sign, and "a@@b.c" has two at signs.
    for (const std::string typed : {"a@b", "a@@b.c", "a b@c.d", "", "a\u00a0b@c.d", "a@b.c\nx"}) {
        model.setEmail(typed);
        model.setScreen(Screen::email);
        Task<> task = model.submitEmail();
        // The task is done with no step of the clock, so a refusal involves no wait.
        EXPECT_TRUE(task.done()) << typed;
        EXPECT_EQ(model.problem(), OnboardingModel::notAnAddress) << typed;
        EXPECT_EQ(model.email(), typed) << "the address stays as typed";
        EXPECT_EQ(model.screen(), Screen::email);
    }
    EXPECT_TRUE(backend.calls.empty());
    // The recorded turns prove more than reading busy() at the end, which would miss a short
    // flicker.
    EXPECT_TRUE(busyTurns.empty()) << "busy never turned true";
}

// Each case runs two lookups on one model, so that the second one meets what the first left
// behind.
TEST_F(OnboardingModelTest, TheLookupsAnswerPicksTheNextScreen) {
    struct Case {
        SignInWay way;
        Screen next;
        bool signup;
        std::vector<std::string> calls;
    };
    // The answer code turns signup off, password leaves the earlier true as it was, and signup
    // sets it and also asks for a code before the screen changes.
    const std::vector<Case> cases = {
        {SignInWay::code, Screen::code, false, {"lookup ann@example.com"}},
        {SignInWay::password, Screen::password, true, {"lookup ann@example.com"}},
        {SignInWay::signup, Screen::code, true, {"lookup ann@example.com", "sendCode ann@example.com signup"}},
    };
    for (const auto& c : cases) {
        // A backend and a model for each case, on the fixture's clock, so no script or state
        // carries over.
        ScriptedBackend scripted(clock);
        OnboardingModel fresh(scripted);
        // A first lookup that makes an account leaves `signup` true, to see what each answer does to it.
        scripted.onLookup = [] { return SignInWay::signup; };
        fresh.setEmail("ann@example.com");
        Task<> first = fresh.submitEmail();
        while (!first.done()) clock.advance(1);
        ASSERT_TRUE(fresh.signup());
        // Forgets the first lookup's calls, so the list compared below holds those of the second
        // alone.
        scripted.calls.clear();

        scripted.onLookup = [&] { return c.way; };
        // A leftover code, to show that arriving at the code screen empties it.
        fresh.setCode("999999");
        fresh.setScreen(Screen::email);
        fresh.setEmail("ann@example.com");
        Task<> task = fresh.submitEmail();
        while (!task.done()) clock.advance(1);
        EXPECT_EQ(fresh.screen(), c.next);
        EXPECT_EQ(fresh.signup(), c.signup);
        EXPECT_EQ(scripted.calls, c.calls);
        if (c.next == Screen::code) {
            EXPECT_EQ(fresh.code(), "");
        }
        EXPECT_EQ(fresh.problem(), "");
    }
}

TEST_F(OnboardingModelTest, AFailedLookupOrCodeRequestStaysOnTheEmailScreenWithItsSentence) {
    struct Case {
        std::function<void(ScriptedBackend&)> script;
        std::string problem;
        bool signup;
    };
    // The second case fails after the lookup has answered, so signup is already true and stays so.
    // The message of either exception type becomes the problem as it is. The lambda that only
    // throws needs its return type written out, since it would otherwise be deduced as void.
    const std::vector<Case> cases = {
        {[](ScriptedBackend& b) { b.onLookup = []() -> SignInWay { throw AccountAPI::Failure("Nope", 401); }; },
         "Nope", false},
        {[](ScriptedBackend& b) {
             b.onLookup = [] { return SignInWay::signup; };
             b.onSendCode = [] { throw AccountAPI::TransportError("Couldn't connect to server"); };
         },
         "Couldn't connect to server", true},
    };
    for (const auto& c : cases) {
        ScriptedBackend scripted(clock);
        OnboardingModel fresh(scripted);
        c.script(scripted);
        fresh.setScreen(Screen::email);
        fresh.setEmail(" ANN@example.com");
        Task<> task = fresh.submitEmail();
        EXPECT_TRUE(fresh.busy());
        while (!task.done()) clock.advance(1);
        EXPECT_FALSE(fresh.busy());
        EXPECT_EQ(fresh.screen(), Screen::email);
        EXPECT_EQ(fresh.problem(), c.problem);
        EXPECT_EQ(fresh.signup(), c.signup);
        // The cleaned address stays even though the operation failed, unlike an address refused
        // before the lookup, which is kept as typed.
        EXPECT_EQ(fresh.email(), "ann@example.com");
    }
}

TEST_F(OnboardingModelTest, AConfirmedCodeSignsInAndTheAccountPicksTheScreen) {
    struct Case {
        AccountInfo info;
        Screen next;
    };
    // An account with neither an address nor a set goes on to the guardian screen. Either one
    // alone makes it a returning account and leads to the back screen.
    const std::vector<Case> cases = {
        {AccountInfo{}, Screen::guardian},
        {AccountInfo{"g@example.com", {}}, Screen::back},
        {AccountInfo{"", {"social"}}, Screen::back},
    };
    for (const auto& c : cases) {
        ScriptedBackend scripted(clock);
        OnboardingModel fresh(scripted);
        scripted.onAccount = [&] { return c.info; };
        fresh.setScreen(Screen::code);
        fresh.setEmail("ann@example.com");
        fresh.setCode(" 123456");
        Task<> task = fresh.submitCode();
        while (!task.done()) clock.advance(1);
        // The code is sent as typed: one of the two blanks separates the words of the record and
        // the other belongs to " 123456". The account is then asked for with the token "t" of the
        // session just received.
        EXPECT_EQ(scripted.calls, (std::vector<std::string>{"verify ann@example.com  123456", "account t"}));
        EXPECT_EQ(fresh.session(), (AccountSession{"t", "ann@example.com", true}));
        EXPECT_EQ(fresh.info(), c.info);
        EXPECT_EQ(fresh.screen(), c.next);
        EXPECT_EQ(fresh.returning(), c.next == Screen::back);
    }
}

// The two calls fail one after the other to show the difference: a refused code leaves no session,
// while a failure of the account request comes after the session was stored.
TEST_F(OnboardingModelTest, AFailedConfirmationOrAccountKeepsTheCodeScreen) {
    onScreen(Screen::code);
    model.setCode("123456");
    backend.onVerify = [](const std::string&) -> AccountSession { throw AccountAPI::Failure("Wrong code", 400); };
    Task<> task = model.submitCode();
    settle(task);
    EXPECT_EQ(model.problem(), "Wrong code");
    EXPECT_EQ(model.screen(), Screen::code);
    EXPECT_FALSE(model.session().has_value());

    backend.onVerify = [](const std::string& email) { return AccountSession{"t", email, false}; };
    backend.onAccount = []() -> AccountInfo { throw AccountAPI::Failure("Signed out", 401); };
    task = model.submitCode();
    // Read before the clock moves, so the old sentence goes at the start and not only when an
    // answer arrives.
    EXPECT_EQ(model.problem(), "") << "emptied when the operation starts";
    settle(task);
    EXPECT_EQ(model.problem(), "Signed out");
    EXPECT_EQ(model.screen(), Screen::code);
    EXPECT_EQ(model.session(), (AccountSession{"t", "ann@example.com", false})) << "the session stays";
    EXPECT_EQ(model.info(), AccountInfo{});
}

// A sign-in result holds either a session or a half. A half without a session leads to the code
// screen, where the code and the password are both emptied.
TEST_F(OnboardingModelTest, APasswordSignInGoesOnOrAsksForASecondCode) {
    onScreen(Screen::password);
    model.setPassword("wrong");
    backend.onSignIn = [](const std::string&) -> SignInResult { throw AccountAPI::Failure("Wrong password", 401); };
    Task<> task = model.submitPassword();
    settle(task);
    EXPECT_EQ(model.problem(), "Wrong password");
    EXPECT_EQ(model.screen(), Screen::password);
    EXPECT_EQ(model.password(), "wrong") << "kept as typed";

    model.setPassword("right");
    // Set beforehand so that the emptying of the code can be seen.
    model.setCode("111111");
    backend.onSignIn = [](const std::string&) { return SignInResult{std::nullopt, "h"}; };
    task = model.submitPassword();
    settle(task);
    EXPECT_EQ(model.screen(), Screen::code);
    EXPECT_EQ(model.half(), "h");
    EXPECT_EQ(model.code(), "");
    EXPECT_EQ(model.password(), "");
    EXPECT_EQ(model.problem(), "");

    // The second code goes with the half.
    model.setCode("222222");
    backend.calls.clear();
    task = model.submitCode();
    settle(task);
    // With a half held, submitCode uses signInCode rather than verify, and the account is asked
    // for with the token of the new session, "t2".
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"signInCode h 222222 ann@example.com", "account t2"}));
    EXPECT_EQ(model.screen(), Screen::guardian);
}

// With a session in the result no code is needed: the account is asked for straight away and picks
// the screen, as after a confirmed code.
TEST_F(OnboardingModelTest, APasswordSignInWithASessionFinishesLikeACode) {
    onScreen(Screen::password);
    model.setPassword("right");
    backend.onAccount = [] { return AccountInfo{"g@example.com", {}}; };
    Task<> task = model.submitPassword();
    settle(task);
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"signIn ann@example.com right", "account t"}));
    EXPECT_EQ(model.screen(), Screen::back);
    EXPECT_EQ(model.password(), "");
    EXPECT_EQ(model.session(), (AccountSession{"t", "ann@example.com", false}));
}

TEST_F(OnboardingModelTest, UsingADifferentAddressForgetsTheHalfAndTheSession) {
    onScreen(Screen::password);
    model.setPassword("right");
    backend.onSignIn = [](const std::string&) { return SignInResult{std::nullopt, "h"}; };
    // The temporary task lives until the end of this statement, so settle can safely hold it by
    // reference.
    settle(model.submitPassword());
    model.setCode("222222");

    model.useDifferentEmail();
    EXPECT_EQ(model.screen(), Screen::email);
    EXPECT_EQ(model.half(), "");
    EXPECT_EQ(model.code(), "");
    EXPECT_EQ(model.email(), "ann@example.com");
    EXPECT_FALSE(model.session().has_value());

    // The next code is confirmed as an e-mailed one.
    model.setScreen(Screen::code);
    model.setCode("333333");
    backend.calls.clear();
    settle(model.submitCode());
    // A verify call here shows that the half is really gone; with one still held, the code would
    // have gone to signInCode.
    EXPECT_EQ(backend.calls.front(), "verify ann@example.com 333333");
}

TEST_F(OnboardingModelTest, ResendingAsksAgainWithTheSameSignupAndKeepsTheScreen) {
    backend.onLookup = [] { return SignInWay::signup; };
    onScreen(Screen::email);
    settle(model.submitEmail());
    // A code half typed before the resend must survive it.
    model.setCode("12");
    backend.calls.clear();
    settle(model.resendCode());
    // The word signup is remembered from the lookup, so a resend needs no second lookup.
    EXPECT_EQ(backend.calls, std::vector<std::string>{"sendCode ann@example.com signup"});
    EXPECT_EQ(model.screen(), Screen::code);
    EXPECT_EQ(model.code(), "12");

    backend.onSendCode = [] { throw AccountAPI::Failure("Too many codes", 429); };
    settle(model.resendCode());
    EXPECT_EQ(model.problem(), "Too many codes");
    EXPECT_EQ(model.screen(), Screen::code);
}

TEST_F(OnboardingModelTest, BusyIsTrueExactlyWhileACallWaits) {
    onScreen(Screen::email);
    backend.onLookup = [] { return SignInWay::signup; };
    Task<> task = model.submitEmail();
    EXPECT_TRUE(model.busy());
    clock.advance(1);  // the lookup answers; the code request waits
    EXPECT_TRUE(model.busy());
    EXPECT_EQ(model.screen(), Screen::email);
    clock.advance(1);
    EXPECT_TRUE(task.done());
    // One rise and one fall for two calls: busy spans the whole operation and does not drop
    // between the lookup and the code request.
    EXPECT_EQ(busyTurns, (std::vector<bool>{true, false}));
}

TEST_F(OnboardingModelTest, StandaloneIsAPlainFlagThatAReturningAccountOverrides) {
    EXPECT_FALSE(model.standalone());
    model.setStandalone(true);
    EXPECT_TRUE(model.standalone());
    // A set is enough to make this a returning account, and that turns the standalone flag off
    // again.
    backend.onAccount = [] { return AccountInfo{"", {"a"}}; };
    onScreen(Screen::code);
    settle(model.submitCode());
    EXPECT_TRUE(model.returning());
    EXPECT_FALSE(model.standalone());
}

// The task outlives its model here. When the lookup answers, the operation has to notice that the
// model is gone and end without touching it.
TEST_F(OnboardingModelTest, AModelThatGoesAwayWhileWaitingIsLeftAlone) {
    auto gone = std::make_unique<OnboardingModel>(backend);
    gone->setEmail("ann@example.com");
    Task<> task = gone->submitEmail();
    gone.reset();
    clock.advance(1);
    EXPECT_TRUE(task.done());
}

}  // namespace
}  // namespace quindle
