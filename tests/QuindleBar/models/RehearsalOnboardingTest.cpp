// The rehearsal backend on a clock the test moves: its pauses, the words in the address that
// steer its answers, and its answers for each protect step.

#include "models/RehearsalOnboarding.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/Text.h"
#include "models/AccountAPI.h"
#include "models/OnboardingModel.h"

namespace quindle {
namespace {

using Kind = ProtectState::Kind;

// Runs the backend and an onboarding model on one manual clock, so no test really waits. A backend
// call starts its task at once, and the task then stays at its pause until the clock is advanced.
// The helpers advance it and hand back the result or the failure.
class RehearsalTest : public ::testing::Test {
protected:
    // The order of these members matters: the backend takes the clock's address and the model
    // takes both, so the clock must be built first and destroyed last.
    ManualSteadyClock clock;
    RehearsalOnboarding backend{&clock};
    OnboardingModel model{backend, &clock};

    /// The task's result once its pause is over.
    template <class T>
    T after(Task<T> task) {
        // Two seconds cover the longest pause, the one of the install step.
        clock.advance(2);
        EXPECT_TRUE(task.done());
        return task.result();
    }

    /// The failure a task ends with, as the model would show it.
    template <class T>
    std::pair<std::string, long> failure(Task<T> task) {
        clock.advance(2);
        // A failed task throws its failure from result(). Exceptions of other types aren't caught
        // here and fail the test.
        try {
            (void)task.result();
        } catch (const AccountAPI::Failure& f) {
            return {f.description, f.status};
        }
        // Matches none of the expected failures, so a task that wrongly succeeds shows up in the
        // comparison.
        return {"(no failure)", 0};
    }

    // The answer depends on the state of the shared model, so a test sets the model up before it
    // calls this.
    ProtectState protect(ProtectStep step) { return after(backend.protect(step, model)); }
};

TEST_F(RehearsalTest, TheWordsInTheAddressPickHowItSignsIn) {
    EXPECT_TRUE(backend.rehearsal());
    // The address holds both words, which shows their order of precedence. With "back" alone the
    // way is a code, and with neither it is a signup.
    EXPECT_EQ(after(backend.lookup("guardian.back@example.com")), SignInWay::password) << "guardian wins";
    EXPECT_EQ(after(backend.lookup("sam.back@example.com")), SignInWay::code);
    EXPECT_EQ(after(backend.lookup("alex@example.com")), SignInWay::signup);
    EXPECT_EQ(after(backend.lookup("Back@example.com")), SignInWay::signup) << "the words are case-sensitive";
}

TEST_F(RehearsalTest, AnySixNumericCharactersAreTheCode) {
    // The last two are Arabic-Indic and fullwidth digits, which take 12 and 18 bytes in UTF-8. The
    // length must therefore be counted in characters, not bytes.
    for (const std::string good : {"123456", "000000", "\u0661\u0662\u0663\u0664\u0665\u0666", "\uff11\uff12\uff13\uff14\uff15\uff16"}) {
        const AccountSession session = after(backend.verify("alex@example.com", good));
        EXPECT_EQ(session, (AccountSession{RehearsalOnboarding::sessionToken, "alex@example.com", true})) << good;
    }
    // Several of these have the right length but the wrong content: "12a456" has a letter, "12
    // 456" a space and "-12345" a sign. The six \xff bytes are not valid UTF-8 and must not pass
    // as six characters.
    for (const std::string bad : {"12345", "1234567", "12a456", "", "12 456", "\xff\xff\xff\xff\xff\xff", "-12345"}) {
        EXPECT_EQ(failure(backend.verify("alex@example.com", bad)),
                  (std::pair<std::string, long>{"That code didn't match.", 401}))
            << bad;
        EXPECT_EQ(failure(backend.signInCode("half", bad, "alex@example.com")).first, "That code didn't match.");
    }
    // The same code gives a session that isn't new, because this address contains "back".
    EXPECT_FALSE(after(backend.verify("sam.back@example.com", "123456")).isNew);
    // The first argument has no effect on the answer: the session takes its address from the
    // third, and a valid code is enough.
    EXPECT_EQ(after(backend.signInCode("ignored", "654321", "sam@example.com")),
              (AccountSession{RehearsalOnboarding::sessionToken, "sam@example.com", true}));
}

TEST_F(RehearsalTest, AnyPasswordButAnEmptyOneSignsInWithoutASecondCode) {
    EXPECT_EQ(failure(backend.signIn("guardian@example.com", "")),
              (std::pair<std::string, long>{"That email and password didn't match.", 401}));
    // A single space is accepted, so the password isn't trimmed before it is checked.
    const SignInResult result = after(backend.signIn("guardian@example.com", " "));
    // The session isn't new although the address lacks "back": signing in with a password implies
    // an existing account.
    EXPECT_EQ(result.first, (AccountSession{RehearsalOnboarding::sessionToken, "guardian@example.com", false}));
    EXPECT_EQ(result.second, "");
}

TEST_F(RehearsalTest, AnAddressWithBackHasTheSampleZorivodeAndTwoSets) {
    // The account is picked by the address in the session. One without "back" gets a default
    // AccountInfo, as checked below.
    const AccountInfo back = after(backend.account({"rehearsal", "sam.back@example.com", false}));
    EXPECT_EQ(back, (AccountInfo{RehearsalOnboarding::sampleGuardian, {"social", "streaming"}}));
    EXPECT_TRUE(text::endsWith(back.guardianEmail, "@example.org"));
    EXPECT_EQ(after(backend.account({"rehearsal", "alex@example.com", true})), AccountInfo{});
}

TEST_F(RehearsalTest, EachAnswerComesAfterItsPause) {
    struct Case {
        const char* what;
        // Kept as a function so that the task starts when its turn comes. If all tasks were
        // started together, the time spent on the first cases would use up the pauses of the later
        // ones.
        std::function<Task<>()> start;
        double pause;
    };
    // Turns tasks of different result types into a plain Task<>, so that they fit in one table.
    // The task is taken by value, so it lives as long as the wrapper that awaits it.
    auto wait = [](auto task) -> Task<> { co_await task; };
    const std::vector<Case> cases = {
        {"lookup", [&] { return wait(backend.lookup("a@example.com")); }, 0.7},
        {"sendCode", [&] { return wait(backend.sendCode("a@example.com", true)); }, 0.7},
        {"signIn", [&] { return wait(backend.signIn("a@example.com", "p")); }, 0.7},
        {"account", [&] { return wait(backend.account({"rehearsal", "a@example.com", true})); }, 0.4},
        {"install", [&] { return wait(backend.protect(ProtectStep::install, model)); }, 2},
        {"rules", [&] { return wait(backend.protect(ProtectStep::rules, model)); }, 1},
        {"browsers", [&] { return wait(backend.protect(ProtectStep::browsers, model)); }, 1},
        {"act", [&] { return wait(backend.act(ProtectStep::fileVault, model)); }, 1.5},
        {"confirmHere", [&] { return wait(backend.confirmHere("", model)); }, 0.7},
        {"newPassword", [&] { return wait(backend.newPassword(model)); }, 0.7},
    };
    for (const Case& c : cases) {
        Task<> task = c.start();
        // Checks just before and just after the pause, which avoids relying on exact sums of
        // doubles. For 0.7 the clock stands at 0.69, then at 0.71.
        clock.advance(c.pause - 0.01);
        EXPECT_FALSE(task.done()) << c.what;
        clock.advance(0.02);
        EXPECT_TRUE(task.done()) << c.what;
        // Being done doesn't tell how the task ended, so failure is checked apart.
        EXPECT_FALSE(task.failed()) << c.what;
    }
}

TEST_F(RehearsalTest, StepsAnswerForANewMemberWithAPersonAsZorivode) {
    // Without "back" in the address the member counts as new, and the guardian's address set next
    // is what the later sentences quote.
    model.setEmail("alex@example.com");
    model.setGuardianEmail("robin@example.org");
    EXPECT_EQ(protect(ProtectStep::install),
              ProtectState::done("Quindle is installed. (Rehearsal: nothing was installed.)"));
    EXPECT_EQ(protect(ProtectStep::account), ProtectState::done("This Mac is on alex@example.com."));
    // The sentence is taken from the model's own choice of rules, so the two can't drift apart.
    EXPECT_EQ(protect(ProtectStep::rules), ProtectState::done(model.choice().sentence()));
    EXPECT_EQ(protect(ProtectStep::guardian), ProtectState::done("Invitation sent to robin@example.org."));
    EXPECT_EQ(protect(ProtectStep::keyboard), ProtectState::done("On."));
    EXPECT_EQ(protect(ProtectStep::guardianAccount),
              ProtectState::done("Made. Its password is ready for robin@example.org on their page."));
    // This step can't finish by itself while a person is the guardian, so it answers needsYou and
    // offers a button.
    const ProtectState confirms = protect(ProtectStep::guardianConfirms);
    EXPECT_EQ(confirms.kind, Kind::needsYou);
    EXPECT_TRUE(text::startsWith(confirms.text, "Waiting for robin@example.org to confirm"));
    EXPECT_EQ(confirms.action, "My Zorivode is here");
    EXPECT_EQ(protect(ProtectStep::management).action, "Open System Settings");
    EXPECT_EQ(protect(ProtectStep::fileVault),
              ProtectState::needsYou("Turn on FileVault or make a new recovery key, kept for your Zorivode.", "Set up"));
    const ProtectState browsers = protect(ProtectStep::browsers);
    EXPECT_EQ(browsers, ProtectState::needsYou(
                            "Turn on the Quindle extension in Safari, for every website and Private Browsing.", "Set up"));
    EXPECT_EQ(browsers.text.find("Chrome"), std::string::npos);
    // The guardianAccount step has already run, but the password goes to robin's page, so the
    // model must not hold it.
    EXPECT_FALSE(model.guardianSecret().has_value());

    // The same steps are asked again on the same model, which shows that the answers follow its
    // current choice. With no person to wait for, the confirmation is done at once.
    model.setGuardianChoice(OnboardingModel::GuardianChoice::quindle);
    EXPECT_EQ(protect(ProtectStep::guardian), ProtectState::done("Quindle holds the keys."));
    EXPECT_EQ(protect(ProtectStep::guardianAccount), ProtectState::done("Made. Its password is kept for your Zorivode."));
    EXPECT_EQ(protect(ProtectStep::guardianConfirms).kind, Kind::done);
}

TEST_F(RehearsalTest, ActAnswersDoneWithTheStepsSentence) {
    EXPECT_EQ(after(backend.act(ProtectStep::browsers, model)), ProtectState::done("Safari's extension is on."));
    EXPECT_EQ(after(backend.act(ProtectStep::guardianConfirms, model)),
              ProtectState::done("Confirmed at this Mac. You're a standard user now."));
    // The install step has no sentence of its own for act() and gets the general one.
    EXPECT_EQ(after(backend.act(ProtectStep::install, model)), ProtectState::done("Done."));
}

TEST_F(RehearsalTest, InPersonTheSamplePasswordIsMadeAndMustComeBackWordForWord) {
    model.setStandalone(true);
    // This call has to come first: with a standalone model the step stores the password in the
    // model, and the checks below read it from there.
    EXPECT_EQ(protect(ProtectStep::guardianAccount).kind, Kind::done);
    ASSERT_EQ(model.guardianSecret(), std::optional<std::string>("copper meadow bridge falcon fig quill"));
    EXPECT_EQ(protect(ProtectStep::guardianConfirms).action, "Show it to my Zorivode");

    const ProtectState confirmed = ProtectState::done("Confirmed at this Mac. You're a standard user now.");
    const ProtectState refused = ProtectState::failed("That isn't the password. Check each word and try again.");
    // Case and extra spaces don't count: the doubled space, the capitals and the trailing space
    // still give the same six words.
    EXPECT_EQ(after(backend.confirmHere("COPPER  meadow bridge falcon fig quill ", model)), confirmed);
    // The order of the words does count: the first two are swapped here. The next check leaves out
    // the sixth word, and a partial match is refused as well.
    EXPECT_EQ(after(backend.confirmHere("meadow copper bridge falcon fig quill", model)), refused);
    EXPECT_EQ(after(backend.confirmHere("copper meadow bridge falcon fig", model)), refused);

    for (const char* secret : {"", "   "}) {
        // A string without a first character becomes no secret at all, while the one made of
        // spaces is stored as it is. Both must behave alike, since neither holds a word to
        // compare.
        model.setGuardianSecret(secret[0] ? std::optional<std::string>(secret) : std::nullopt);
        EXPECT_EQ(after(backend.confirmHere("", model)), confirmed) << "secret '" << secret << "'";
        EXPECT_EQ(after(backend.confirmHere("   ", model)), confirmed);
        // With no words expected, one that is typed anyway is still a mismatch.
        EXPECT_EQ(after(backend.confirmHere("x", model)), refused);
    }
}

TEST_F(RehearsalTest, AReturningMemberGetsTheAccountsRules) {
    model.setEmail("sam.back@example.com");
    model.setCode("123456");
    model.setScreen(OnboardingModel::Screen::code);
    // Goes through the model instead of the backend, because signing in is what marks the member
    // as returning and brings in the account's guardian.
    Task<> signingIn = model.submitCode();
    // The account is fetched after the code has been accepted, so the two pauses follow each other
    // and take 1.1 seconds together.
    clock.advance(0.7);  // the code
    clock.advance(0.4);  // the account
    ASSERT_TRUE(signingIn.done());
    EXPECT_TRUE(model.returning());
    model.setStandalone(true);  // never in person while returning
    EXPECT_EQ(protect(ProtectStep::rules), ProtectState::done("Your account's rules come to this Mac within a minute."));
    const ProtectState made = protect(ProtectStep::guardianAccount);
    // The test never set a guardian's address. The one named here came with the account.
    EXPECT_EQ(made, ProtectState::done(std::string("Made. Its password is ready for ") +
                                       RehearsalOnboarding::sampleGuardian + " on their page."));
    // The standalone flag alone would have left a password in the model, as it does for a new
    // member. Returning overrides it.
    EXPECT_FALSE(model.guardianSecret().has_value());
}

TEST_F(RehearsalTest, ANewPasswordIsSixWordsOfTheList) {
    // A set makes the lookup of each word simple. The fixed sample password must draw on the same
    // list as the new ones.
    const std::set<std::string> list(RehearsalOnboarding::passwordWords.begin(), RehearsalOnboarding::passwordWords.end());
    for (const std::string& word : text::split(RehearsalOnboarding::samplePassword(), ' ')) EXPECT_TRUE(list.count(word));
    for (int i = 0; i < 20; ++i) {
        const std::optional<std::string> made = after(backend.newPassword(model));
        // Stops here if nothing was made, since the optional is dereferenced next.
        ASSERT_TRUE(made.has_value());
        const auto words = text::split(*made, ' ');
        EXPECT_EQ(words.size(), 6u) << *made;
        for (const auto& word : words) EXPECT_TRUE(list.count(word)) << *made;
    }
}

TEST_F(RehearsalTest, AModelGoneDuringThePauseEndsTheAnswer) {
    // A model of its own on the heap, so that it can be destroyed before the backend and the
    // clock.
    auto gone = std::make_unique<OnboardingModel>(backend, &clock);
    gone->setStandalone(true);
    Task<ProtectState> making = backend.protect(ProtectStep::guardianAccount, *gone);
    // The task is still in its pause and was given this model by reference. When it resumes it
    // must notice that the model is gone and fail, not write the password into it.
    gone.reset();
    clock.advance(1);
    EXPECT_TRUE(making.failed());
}

}  // namespace
}  // namespace quindle
