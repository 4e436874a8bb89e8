// The wizard's second half on a scripted backend: the Zorivode and starter choice, the protect
// run, the values the screens read, and the in-person password with its expiry.

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ScriptedBackend.h"
#include "ShellTesting.h"
#include "models/OnboardingModel.h"

namespace quindle {
namespace {

using Screen = OnboardingModel::Screen;
using Kind = ProtectState::Kind;
using Steps = std::vector<ProtectStep>;

// The states of the steps live in the model. Tests either let a run fill them from the scripted
// backend or set them directly, then read what the model derives from them.
class OnboardingProtectTest : public ::testing::Test {
protected:
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    // The model gets the clock as well, because the time a shown password may stay is counted on
    // it.
    OnboardingModel model{backend, &clock};

    /// Signs in as ann@example.com to an account holding `info`.
    void signIn(AccountInfo info = {}) {
        model.setEmail("ann@example.com");
        model.setCode("123456");
        // Captures info by value, since the callback stays in the backend after this function has
        // returned.
        backend.onAccount = [info] { return info; };
        Task<> task = model.submitCode();
        finish(task);
        // Drops the sign-in's own calls, so a test sees just what it caused itself.
        backend.calls.clear();
    }

    void finish(const Task<>& task) {
        // Sixty turns are ample for a run of ten steps at one second each, and they bound a task
        // that never ends.
        for (int i = 0; i < 60 && !task.done(); ++i) clock.advance(1);
        ASSERT_TRUE(task.done());
    }

    // The backend records a step as "protect " and its name. The prefix is eight characters long,
    // so substr(8) leaves the name.
    std::vector<std::string> protectCalls() const {
        std::vector<std::string> out;
        for (const auto& call : backend.calls)
            if (call.rfind("protect ", 0) == 0) out.push_back(call.substr(8));
        return out;
    }

    void markDone(std::initializer_list<ProtectStep> steps) {
        for (ProtectStep step : steps) model.setState(step, ProtectState::done("ok"));
    }
};

TEST_F(OnboardingProtectTest, TheZorivodeIsCheckedThenTheLimitScreenFollows) {
    struct Case {
        const char* typed;
        OnboardingModel::GuardianChoice choice;
        bool standalone;
        std::string stored;
        Screen screen;
        std::string problem;
    };
    using G = OnboardingModel::GuardianChoice;
    const std::vector<Case> cases = {
        {" Kim@Example.COM\t", G::person, false, "kim@example.com", Screen::limit, ""},
        {" ANN@example.com ", G::person, false, " ANN@example.com ", Screen::guardian, OnboardingModel::notSomeoneElse},
        {"a@b", G::person, false, "a@b", Screen::guardian, OnboardingModel::notAnAddress},
        {"", G::person, false, "", Screen::guardian, OnboardingModel::notAnAddress},
        {"a@b", G::quindle, false, "a@b", Screen::limit, ""},  // nothing reads it then
        {"kim@example.com", G::quindle, true, "", Screen::limit, ""},
    };
    for (const Case& c : cases) {
        OnboardingModel fresh(backend);
        fresh.setEmail("ann@example.com");
        fresh.setStandalone(c.standalone);
        fresh.setScreen(Screen::guardian);
        fresh.setGuardianChoice(c.choice);
        fresh.setGuardianEmail(c.typed);
        fresh.submitGuardian();
        EXPECT_EQ(fresh.guardianEmail(), c.stored) << c.typed;
        EXPECT_EQ(fresh.screen(), c.screen) << c.typed;
        EXPECT_EQ(fresh.problem(), c.problem) << c.typed;
        if (c.standalone) {
            EXPECT_EQ(fresh.guardianChoice(), G::person) << "in person the Zorivode is a person";
        }
    }
    // The check is local: submitGuardian gives back no task and asks the backend nothing.
    EXPECT_TRUE(backend.calls.empty());
}

TEST_F(OnboardingProtectTest, ToggleAppendsANewSetAndDropsOnlyTheFirstOccurrence) {
    // The default choice holds social and streaming. A new set goes to the end, so toggling it
    // twice restores the default exactly.
    model.toggle("news");
    EXPECT_EQ(model.choice().sets, (std::vector<std::string>{"social", "streaming", "news"}));
    model.toggle("news");
    EXPECT_EQ(model.choice().sets, StarterSets::Choice().sets);

    StarterSets::Choice twice;
    // A repeated name shows that one toggle removes one entry: {"a", "b", "a"} becomes {"b", "a"},
    // with the order of the rest kept.
    twice.sets = {"a", "b", "a"};
    model.setChoice(twice);
    model.toggle("a");
    EXPECT_EQ(model.choice().sets, (std::vector<std::string>{"b", "a"}));
    model.toggle("A");  // names are compared exactly, and one naming no starter is kept as given
    EXPECT_EQ(model.choice().sets, (std::vector<std::string>{"b", "a", "A"}));
}

TEST_F(OnboardingProtectTest, TheStepsDependOnTheAccountAndTheInPersonMode) {
    // Before anybody signs in the list has all ten steps.
    EXPECT_EQ(model.protectSteps().size(), 10u);

    signIn(AccountInfo{"kim@example.com", {}});
    Steps without(allProtectSteps.begin(), allProtectSteps.end());
    // An account that already names its guardian has no need of that step; the others keep their
    // order.
    std::erase(without, ProtectStep::guardian);
    EXPECT_EQ(model.protectSteps(), without);

    OnboardingModel inPerson(backend);
    inPerson.setStandalone(true);
    // In person the account, guardian and management steps fall away, which leaves seven.
    EXPECT_EQ(inPerson.protectSteps(),
              (Steps{ProtectStep::install, ProtectStep::rules, ProtectStep::keyboard, ProtectStep::guardianAccount,
                     ProtectStep::guardianConfirms, ProtectStep::fileVault, ProtectStep::browsers}));
}

TEST_F(OnboardingProtectTest, ARunGoesPastAStepThatNeedsYouAndStopsAtOneThatFailed) {
    // A step that needs the person does not stop the run; the steps after it are still asked.
    backend.onProtect = [](ProtectStep step) {
        if (step == ProtectStep::rules) return ProtectState::needsYou("Do this.", "Open");
        return ProtectState::done(std::string(rawValue(step)));
    };
    model.setScreen(Screen::rules);
    Task<> run = model.startProtect();
    EXPECT_EQ(model.screen(), Screen::protect);
    EXPECT_TRUE(model.protecting());
    // The first step turns to working in the same turn that starts the run, before the clock
    // moves. The rest read as waiting until the run reaches them.
    EXPECT_EQ(model.stateOf(ProtectStep::install), ProtectState::working());
    EXPECT_EQ(model.stateOf(ProtectStep::account), ProtectState::waiting());
    finish(run);
    EXPECT_FALSE(model.protecting());
    EXPECT_EQ(protectCalls().size(), 10u);
    EXPECT_EQ(model.stateOf(ProtectStep::rules), ProtectState::needsYou("Do this.", "Open"));
    EXPECT_EQ(model.stateOf(ProtectStep::browsers), ProtectState::done("browsers"));
    // Ten steps were asked and one needs the person, so nine count as done.
    EXPECT_EQ(model.doneCount(), 9);
}

TEST_F(OnboardingProtectTest, TheStepsNotDoneAreThoseARunSetsToWorkTheFirstAsItStarts) {
    // The protect screen moves the keyboard past the buttons of these steps as Try again starts a
    // run: the run takes each one away as it comes to it, the first in that very turn.
    struct Case {
        // everyStepDone asks the test to fill the states from the model's own list, in place of
        // writing all ten out again.
        const char* what;
        std::map<ProtectStep, ProtectState> states;
        bool everyStepDone;
        Steps notDone;
    };
    const ProtectState done = ProtectState::done("ok");
    const ProtectState keyboardOff = ProtectState::needsYou("Turn it on.", "Open System Settings");
    const ProtectState approve = ProtectState::needsYou("Approve it in System Settings.", "Approve");
    const ProtectState safariSilent = ProtectState::failed("Safari did not answer.");
    // A step counts as not done whatever the reason: it waits for the person, it failed, or it has
    // no entry in the map. That is why guardianAccount, guardianConfirms, management and fileVault
    // are expected in the second case though its states don't mention them.
    const std::vector<Case> cases{
        {"nothing run yet", {}, false, model.protectSteps()},
        {"an earlier step waits for the person, a later one failed",
         {{ProtectStep::install, done},
          {ProtectStep::account, done},
          {ProtectStep::rules, done},
          {ProtectStep::guardian, done},
          {ProtectStep::keyboard, keyboardOff},
          {ProtectStep::browsers, safariSilent}},
         false,
         {ProtectStep::keyboard, ProtectStep::guardianAccount, ProtectStep::guardianConfirms, ProtectStep::management,
          ProtectStep::fileVault, ProtectStep::browsers}},
        {"two steps wait for the person before the one that failed",
         {{ProtectStep::install, done},
          {ProtectStep::account, done},
          {ProtectStep::rules, done},
          {ProtectStep::guardian, done},
          {ProtectStep::keyboard, keyboardOff},
          {ProtectStep::guardianAccount, done},
          {ProtectStep::guardianConfirms, done},
          {ProtectStep::management, approve},
          {ProtectStep::fileVault, done},
          {ProtectStep::browsers, safariSilent}},
         false,
         {ProtectStep::keyboard, ProtectStep::management, ProtectStep::browsers}},
        {"every step done", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Replaces the whole map. The run of the case before left its steps done, and those
        // entries would otherwise carry over.
        model.setStates(c.states);
        if (c.everyStepDone)
            for (ProtectStep step : model.protectSteps()) model.setState(step, done);
        EXPECT_EQ(model.notDone(), c.notDone);
        backend.calls.clear();
        // A copy taken before the run starts, since starting it already changes the first step.
        const auto before = model.states();
        Task<> run = model.startProtect();
        for (ProtectStep step : model.protectSteps()) {
            // With nothing left to do there is no first step, so no step may read as working.
            const bool first = !c.notDone.empty() && c.notDone.front() == step;
            EXPECT_EQ(model.stateOf(step).kind == Kind::working, first) << rawValue(step);
            // Steps with an entry must keep it until the run comes to them, so an old failure
            // stays visible for that long.
            if (!first && before.count(step)) {
                EXPECT_EQ(model.stateOf(step), before.at(step)) << rawValue(step);
            }
        }
        finish(run);
        // Nothing failed this time: the run went all the way, through each of them and no other.
        std::vector<std::string> asked;
        for (ProtectStep step : c.notDone) asked.push_back(std::string(rawValue(step)));
        // Compares the order as well: the run asks for the steps in the order in which notDone()
        // lists them.
        EXPECT_EQ(protectCalls(), asked);
    }
}

TEST_F(OnboardingProtectTest, AFailedStepStopsTheRunAndTheNextRunRetriesItAlone) {
    bool failing = true;
    // Holds the flag by reference, so the second run meets a backend that succeeds without a new
    // script.
    backend.onProtect = [&failing](ProtectStep step) {
        if (step == ProtectStep::rules && failing) return ProtectState::failed("No rules.");
        return ProtectState::done(std::string(rawValue(step)));
    };
    Task<> first = model.startProtect();
    finish(first);
    EXPECT_FALSE(model.protecting());
    EXPECT_EQ(protectCalls(), (std::vector<std::string>{"install", "account", "rules"}));
    EXPECT_EQ(model.stateOf(ProtectStep::rules), ProtectState::failed("No rules."));
    // There is no entry at all for the later steps, not even one saying that they wait.
    EXPECT_EQ(model.states().count(ProtectStep::guardian), 0u) << "later steps are untouched";

    failing = false;
    backend.calls.clear();
    Task<> second = model.startProtect();
    finish(second);
    const auto calls = protectCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "rules") << "the done steps are passed over";
    // Install and account are done, so the second run asks for rules and the seven steps after it:
    // 10 - 2 = 8.
    EXPECT_EQ(calls.size(), 8u);
    EXPECT_EQ(model.doneCount(), 10);
}

// An exception is turned into a failed state that carries its message, and protecting ends as it
// does after a failure returned normally. act() treats an exception in the same way.
TEST_F(OnboardingProtectTest, AStepThatThrowsCountsAsFailedAndEndsTheRun) {
    backend.onProtect = [](ProtectStep step) -> ProtectState {
        if (step == ProtectStep::account) throw std::runtime_error("The worker went away.");
        return ProtectState::done("ok");
    };
    Task<> run = model.startProtect();
    finish(run);
    EXPECT_FALSE(model.protecting());
    EXPECT_EQ(model.stateOf(ProtectStep::account), ProtectState::failed("The worker went away."));
    // Install and account were asked; nothing after the step that threw.
    EXPECT_EQ(protectCalls().size(), 2u);

    backend.onAct = [](ProtectStep) -> ProtectState { throw std::runtime_error("No."); };
    Task<> acting = model.act(ProtectStep::account);
    finish(acting);
    EXPECT_EQ(model.stateOf(ProtectStep::account), ProtectState::failed("No."));
}

TEST_F(OnboardingProtectTest, OnlyOneRunGoesOnAndItPassesOverStepsFinishedMeanwhile) {
    Task<> run = model.startProtect();
    // Moves away from the protect screen to show that a second start brings it back, though it
    // begins no run of its own.
    model.setScreen(Screen::back);
    Task<> again = model.startProtect();
    EXPECT_TRUE(again.done());
    EXPECT_EQ(model.screen(), Screen::protect);

    // While install waits, the step after it is finished by someone else.
    model.setState(ProtectStep::account, ProtectState::done("Joined elsewhere."));
    finish(run);
    const auto calls = protectCalls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "install"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "account"), 0);
    EXPECT_EQ(model.stateOf(ProtectStep::account), ProtectState::done("Joined elsewhere."));
}

TEST_F(OnboardingProtectTest, ActStoresTheBackendsAnswerForTheStep) {
    backend.onAct = [](ProtectStep) { return ProtectState::done("Approved."); };
    model.setState(ProtectStep::management, ProtectState::needsYou("Approve it.", "Open System Settings"));
    Task<> acting = model.act(ProtectStep::management);
    // The old request gives way to working as soon as the person acts, before the backend has
    // answered.
    EXPECT_EQ(model.stateOf(ProtectStep::management), ProtectState::working());
    finish(acting);
    EXPECT_EQ(model.stateOf(ProtectStep::management), ProtectState::done("Approved."));
}

TEST_F(OnboardingProtectTest, FinishingNeedsTheZorivodesAccountAndTheStepsOfItsPath) {
    // Nine of the ten steps are done, with guardianAccount left out, which alone must hold
    // finishing back.
    markDone({ProtectStep::install, ProtectStep::account, ProtectStep::rules, ProtectStep::guardian,
              ProtectStep::keyboard, ProtectStep::guardianConfirms, ProtectStep::management, ProtectStep::fileVault,
              ProtectStep::browsers});
    EXPECT_FALSE(model.canFinish()) << "everything but the Zorivode's account";
    markDone({ProtectStep::guardianAccount});
    EXPECT_TRUE(model.canFinish());

    // Puts the guardian step back to unfinished. For a new account that blocks finishing; after
    // the sign-in below the same state no longer does, because the account is a returning one.
    model.setState(ProtectStep::guardian, ProtectState::needsYou("Invite.", "Invite"));
    EXPECT_FALSE(model.canFinish()) << "a new account waits for its Zorivode";

    signIn(AccountInfo{"", {"social"}});  // returning by its sets: guardian is still a step
    EXPECT_TRUE(model.returning());
    EXPECT_TRUE(model.canFinish());

    OnboardingModel inPerson(backend);
    inPerson.setStandalone(true);
    // The check comes before each step is set, so finishing is refused with none, one and two of
    // them done. After the third it is allowed, with the other four steps of this path still open.
    for (ProtectStep step : {ProtectStep::install, ProtectStep::rules, ProtectStep::guardianAccount}) {
        EXPECT_FALSE(inPerson.canFinish());
        inPerson.setState(step, ProtectState::done("ok"));
    }
    EXPECT_TRUE(inPerson.canFinish());
    EXPECT_EQ(inPerson.doneCount(), 3);
}

// Hiding the password and showing it again must not restart the time: 300 + 299 = 599 seconds
// still holds it, and one more second ends it.
TEST_F(OnboardingProtectTest, TheShownPasswordGoesSixHundredSecondsAfterItsFirstShowing) {
    model.setStandalone(true);
    model.setGuardianSecret(std::string("copper meadow bridge falcon fig quill"));
    // With a password held, the action only shows it, so the task is done without any wait.
    Task<> shown = model.act(ProtectStep::guardianConfirms);
    EXPECT_TRUE(shown.done());
    EXPECT_TRUE(model.showingSecret());
    clock.advance(300);
    model.setShowingSecret(false);
    Task<> again = model.act(ProtectStep::guardianConfirms);
    EXPECT_TRUE(model.showingSecret());
    model.setTypedBack("copper meadow");
    clock.advance(299);
    EXPECT_TRUE(model.guardianSecret().has_value()) << "held at 599 s";
    clock.advance(1);
    EXPECT_FALSE(model.guardianSecret().has_value()) << "gone at 600 s";
    EXPECT_FALSE(model.showingSecret());
    EXPECT_EQ(model.typedBack(), "");
    EXPECT_TRUE(backend.calls.empty()) << "a password held is shown without asking for one";
    // Showing the password leaves no state for the step, neither working nor done.
    EXPECT_EQ(model.states().count(ProtectStep::guardianConfirms), 0u);
}

// Time spent asleep counts towards the 600 seconds, so the password is gone during the sleep and
// not merely after some more waking time.
TEST_F(OnboardingProtectTest, TheShownPasswordGoesWhileTheMacSleepsAndDoesNotComeBackOnWaking) {
    model.setStandalone(true);
    model.setGuardianSecret(std::string("copper meadow bridge falcon fig quill"));
    Task<> shown = model.act(ProtectStep::guardianConfirms);
    clock.advance(120);
    // The lid closes for an hour: only the clock that counts in sleep moves.
    clock.advanceAsleep(3600);
    EXPECT_FALSE(model.guardianSecret().has_value());
    EXPECT_FALSE(model.showingSecret());

    // Shown again, then 100 s awake and 499 s asleep: one second is left.
    model.setGuardianSecret(std::string("amber"));
    Task<> again = model.act(ProtectStep::guardianConfirms);
    clock.advance(100);
    clock.advanceAsleep(499);
    EXPECT_TRUE(model.showingSecret()) << "held at 599 s";
    clock.advance(1);
    EXPECT_FALSE(model.showingSecret()) << "gone at 600 s";
}

TEST_F(OnboardingProtectTest, ANewPasswordIsAskedForWhenNoneIsHeld) {
    model.setStandalone(true);
    Task<> shown = model.act(ProtectStep::guardianConfirms);
    finish(shown);
    // With none held, the action asks the backend for a password, keeps it and shows it.
    EXPECT_EQ(backend.calls, std::vector<std::string>{"newPassword"});
    EXPECT_EQ(model.guardianSecret(), std::optional<std::string>("new secret words"));
    EXPECT_TRUE(model.showingSecret());

    OnboardingModel none(backend);
    none.setStandalone(true);
    // When the backend has none to give, nothing is shown and nothing is held.
    backend.onNewPassword = [] { return std::nullopt; };
    Task<> nothing = none.act(ProtectStep::guardianConfirms);
    finish(nothing);
    EXPECT_FALSE(none.showingSecret());
    EXPECT_FALSE(none.guardianSecret().has_value());
}

TEST_F(OnboardingProtectTest, AModelDeletedFirstIsNeverTouchedByItsExpiry) {
    auto gone = std::make_unique<OnboardingModel>(backend, &clock);
    gone->setStandalone(true);
    gone->setGuardianSecret(std::string("x"));
    Task<> shown = gone->act(ProtectStep::guardianConfirms);
    // One waiter on the clock: the expiry that began with the showing.
    EXPECT_EQ(clock.pending(), 1u);
    gone.reset();
    // Passes the moment of expiry with the model already deleted. Nothing may remain waiting on
    // the clock, and whatever wakes there must not reach into the model.
    clock.advance(600);
    EXPECT_EQ(clock.pending(), 0u);
}

// A wrong answer leaves everything in place for another try: the password, the typed words and the
// showing. Its sentence goes to problem(), not into the step's state, which stays without an
// entry. A right answer is stored as the state and clears all three.
TEST_F(OnboardingProtectTest, AFailedConfirmationKeepsThePasswordAndAGoodOneEndsIt) {
    model.setStandalone(true);
    model.setGuardianSecret(std::string("copper meadow"));
    Task<> shown = model.act(ProtectStep::guardianConfirms);
    model.setTypedBack("meadow copper");
    backend.onConfirm = [](const std::string& typed) {
        return typed == "copper meadow" ? ProtectState::done("Confirmed.") : ProtectState::failed("Not it.");
    };
    Task<> wrong = model.confirmHere();
    EXPECT_TRUE(model.busy());
    finish(wrong);
    EXPECT_FALSE(model.busy());
    EXPECT_EQ(model.problem(), "Not it.");
    EXPECT_EQ(model.guardianSecret(), std::optional<std::string>("copper meadow"));
    EXPECT_EQ(model.typedBack(), "meadow copper");
    EXPECT_TRUE(model.showingSecret());
    EXPECT_EQ(model.states().count(ProtectStep::guardianConfirms), 0u);

    model.setTypedBack("copper meadow");
    Task<> right = model.confirmHere();
    finish(right);
    EXPECT_EQ(model.problem(), "");
    EXPECT_EQ(model.stateOf(ProtectStep::guardianConfirms), ProtectState::done("Confirmed."));
    EXPECT_FALSE(model.guardianSecret().has_value());
    EXPECT_FALSE(model.showingSecret());
    EXPECT_EQ(model.typedBack(), "");
    // Just a few seconds have passed, far from 600, so the expiry was ended by the confirmation
    // and did not simply run out.
    EXPECT_EQ(clock.pending(), 0u) << "the expiry went with the password";
}

TEST_F(OnboardingProtectTest, ThePersonsNameIsTheFullNameElseTheAddressBeforeItsAt) {
    test::Sandbox box;
    test::ScopedEnvironment env;
    env.set("QUINDLE_SIM_ROOT", box.path().string());
    // The line in the user database must carry the number of the user running the test, because
    // that is how the person is found; the name "me" plays no part.
    const std::string uid = std::to_string(::getuid());
    struct Case {
        std::string comment;
        std::string email;
        std::string name;
    };
    const std::vector<Case> cases = {
        {"Ann Berg,Room 4,555-0100", "ann@example.com", "Ann Berg"},
        {"", "ann@example.com", "ann"},
        {",Room 4", "@@ann@example.com", "ann"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        // The same model sees each new line, so the name is read afresh on every call.
        box.write("private/etc/passwd", "me:*:" + uid + ":20:" + c.comment + ":/Users/me:/bin/zsh\n");
        model.setEmail(c.email);
        EXPECT_EQ(model.personName(), c.name) << c.comment << " " << c.email;
    }
}

TEST_F(OnboardingProtectTest, TheChoiceGoesAsJSONWithoutItsSetsForAReturningAccount) {
    model.toggle("no such starter");
    // A default choice with its sets removed is what the JSON for a returning account must read
    // back as.
    StarterSets::Choice expected;
    expected.sets.clear();
    EXPECT_EQ(StarterSets::Choice::parse(model.choiceJSON(true)), expected);
    // For a new account the choice survives the trip through JSON whole, including a set name that
    // matches no starter.
    EXPECT_EQ(StarterSets::Choice::parse(model.choiceJSON(false)), model.choice());
    EXPECT_FALSE(model.custom());
}

}  // namespace
}  // namespace quindle
