// One-time secrets on screen and the in-person hand-over, against the scripted worker and the
// fake clock: each secret goes at the first look at least ten minutes after its showing, one task
// serving both slots; moments that forget; the in-person card's password, typed text and errors;
// and the removal of a former Zorivode's account.

#include <optional>

#include <gtest/gtest.h>

#include "SetupTesting.h"
#include "ground/SteadyClock.h"

namespace quindle::test {
namespace {

using Moment = SetupSecrets::Moment;
using Step = SetupStep;

class SetupSecretsTest : public SetupFixture {
protected:
    SetupSecretsTest() { personIsAdmin = true; }

    bool finish(const std::function<void(std::function<void()>)>& start) {
        bool finished = false;
        start([&] { finished = true; });
        return waitFor([&] { return finished; });
    }
    /// Lets the pending looks (the idle watch's and the expiry's, 15 s each) pass together.
    void look() {
        auto due = std::exchange(sleeps, {});
        ASSERT_FALSE(due.empty());
        for (const auto& d : due) ASSERT_EQ(d.first, 15);
        clock->advance(15);
        for (auto& d : due) d.second();
    }
    /// Looks until `seconds` have passed since `from`.
    void lookUntil(Date from, double seconds) {
        while (clock->now() - from < seconds && !HasFatalFailure()) look();
    }
    /// How many expiry looks are pending (the idle watch sleeps beside them while a session runs).
    size_t expiryLooks() { return sleeps.size() - (model().watchingIdle() ? 1 : 0); }

    void showOnCard(const std::string& value) {
        replies({{"createGuardian", R"({"ok":true,"text":"Created.","password":")" + value + "\"}"}});
        call("createGuardian");
    }
    void showInPerson(const std::string& value) {
        replies({{"newGuardianPassword", R"({"ok":true,"text":"Here it is.","newPassword":")" + value + "\"}"}});
        ASSERT_TRUE(finish([&](auto done) { model().showNewPasswordToGuardian(done); }));
    }
};

TEST_F(SetupSecretsTest, EachSecretGoesOnItsOwnTimeFromOneTask) {
    const Date t = clock->now();
    showOnCard("first words");
    ASSERT_TRUE(model().secrets().card);
    EXPECT_TRUE(model().expiringSecrets());
    lookUntil(t, 300);
    showInPerson("second words");
    EXPECT_EQ(expiryLooks(), 1u) << "the same task serves the second secret";
    lookUntil(t, 585);
    EXPECT_TRUE(model().secrets().card) << "there at t+599";
    lookUntil(t, 600);
    EXPECT_FALSE(model().secrets().card) << "gone by t+615";
    EXPECT_EQ(model().inPersonSecret(), "second words");
    EXPECT_TRUE(model().expiringSecrets());
    lookUntil(t, 885);
    EXPECT_EQ(model().inPersonSecret(), "second words");
    lookUntil(t, 900);
    EXPECT_FALSE(model().inPersonSecret());
    EXPECT_FALSE(model().inPersonShowing());
    EXPECT_FALSE(model().expiringSecrets()) << "the task ends with the last secret";
}

TEST_F(SetupSecretsTest, ASecretGoesWhenItsTimeIsUpWhileTheMacSleeps) {
    // The model's own waits, on its steady clock.
    ManualSteadyClock steady;
    SetupModel::Options o = options();
    o.sleep = nullptr;
    o.steadyClock = &steady;
    SetupModel m(o);
    replies({{"createGuardian", R"({"ok":true,"text":"Created.","password":"lid words"})"}});
    std::optional<Json> reply;
    m.call("createGuardian", Json::object(), false, [&](const Json& r) { reply = r; });
    ASSERT_TRUE(waitFor([&] { return reply.has_value(); }));
    ASSERT_TRUE(m.secrets().card);
    steady.advanceAsleep(14);
    EXPECT_TRUE(m.secrets().card);
    // The lid stays closed for an hour: the wall clock and the clock that counts in sleep move on,
    // the monotonic one stands.
    clock->advance(3600);
    steady.advanceAsleep(3600);
    EXPECT_FALSE(m.secrets().card) << "gone at the first look after waking";
    EXPECT_FALSE(m.expiringSecrets());
}

TEST_F(SetupSecretsTest, MomentsThatForgetEmptyBothSlotsAndStopTheTask) {
    for (Moment moment : {Moment::pageChanged, Moment::windowOpened, Moment::windowClosed}) {
        showOnCard("card words");
        showInPerson("in person words");
        model().setInPersonTyped("in per");
        const int forgotten = wizard ? wizard->forgotten : 0;
        model().forgetSecrets(moment);
        EXPECT_TRUE(model().secrets().isEmpty());
        EXPECT_FALSE(model().expiringSecrets());
        EXPECT_FALSE(model().inPersonShowing());
        EXPECT_EQ(model().inPersonTyped(), "");
        ASSERT_NE(wizard, nullptr);
        EXPECT_EQ(wizard->forgotten, forgotten + 1) << "the wizard forgets its secret";
        showOnCard("later words");
        EXPECT_TRUE(model().expiringSecrets()) << "a later showing starts a new task";
        model().forgetSecrets(moment);
    }

    showOnCard("kept");
    showInPerson("kept too");
    const SetupSecrets before = model().secrets();
    model().forgetSecrets(Moment::workerEnded);
    EXPECT_EQ(model().secrets(), before);
    EXPECT_TRUE(model().inPersonShowing());
    EXPECT_TRUE(model().expiringSecrets());

    // Through navigation too.
    model().next();
    EXPECT_TRUE(model().secrets().isEmpty());
}

TEST_F(SetupSecretsTest, AnInPersonPasswordExpiringClosesTheCard) {
    const Date t = clock->now();
    showInPerson("six words");
    model().setInPersonTyped("six wo");
    model().setInPersonProblem("An earlier try was wrong.");
    lookUntil(t, 600);
    EXPECT_FALSE(model().inPersonShowing());
    EXPECT_EQ(model().inPersonTyped(), "");
    EXPECT_EQ(model().inPersonProblem(), "An earlier try was wrong.");
}

TEST_F(SetupSecretsTest, ANewPasswordIsShownInPerson) {
    model().setInPersonProblem("old");
    showInPerson("apple bridge candle");
    ASSERT_TRUE(model().secrets().inPerson);
    EXPECT_EQ(*model().secrets().inPerson,
              (SetupSecrets::Shown{"Administrator password", "apple bridge candle", clock->now()}));
    EXPECT_TRUE(model().inPersonShowing());
    EXPECT_EQ(model().inPersonProblem(), "");
    EXPECT_EQ(model().notice(), "");

    // Refused, or a password that is no text: nothing shown; the reason is in the banner.
    for (const char* reply : {R"({"ok":false,"text":"This Mac is linked, so the password goes to the page."})",
                              R"({"ok":true,"newPassword":7})"}) {
        model().forgetSecrets(Moment::pageChanged);
        replies({{"newGuardianPassword", reply}});
        ASSERT_TRUE(finish([&](auto done) { model().showNewPasswordToGuardian(done); }));
        EXPECT_FALSE(model().inPersonShowing()) << reply;
        EXPECT_FALSE(model().inPersonSecret()) << reply;
    }
    EXPECT_EQ(model().problem(), "This Mac is linked, so the password goes to the page.");
}

TEST_F(SetupSecretsTest, AFailedConfirmationStaysOnTheCard) {
    showInPerson("apple bridge candle");
    struct Case {
        std::string typed, reply, problem;
    };
    const Case cases[] = {
        {"apple bridge", R"({"ok":false,"text":"That isn't the password. Check each word and try again."})",
         "That isn't the password. Check each word and try again."},
        {"", R"({"ok":false,"text":"Type the password your Zorivode was shown."})",
         "Type the password your Zorivode was shown."},
        {"x", R"({"ok":"true"})", "That isn't the password."},
    };
    for (const auto& c : cases) {
        model().setInPersonTyped(c.typed);
        model().setProblem("a banner");
        replies({{"confirmHere", c.reply}});
        ASSERT_TRUE(finish([&](auto done) { model().confirmGuardianHere(done); }));
        EXPECT_EQ(requests().back(), (Json{{"op", "confirmHere"}, {"password", c.typed}})) << c.typed;
        EXPECT_EQ(model().inPersonProblem(), c.problem);
        EXPECT_EQ(model().problem(), "") << "the reason shows on the card";
        EXPECT_EQ(model().inPersonTyped(), c.typed);
        EXPECT_EQ(model().inPersonSecret(), "apple bridge candle");
        EXPECT_TRUE(model().inPersonShowing());
    }
}

TEST_F(SetupSecretsTest, AGoodConfirmationClosesTheCardAndReloadsTheFacts) {
    showInPerson("apple bridge candle");
    model().setInPersonTyped("apple bridge candle");
    model().setInPersonProblem("An earlier try was wrong.");
    root.write("Library/Application Support/quindle/left-guardian", "guard\n");
    replies({{"confirmHere", R"({"ok":true,"text":"Confirmed. You're a standard user now."})"}});
    std::vector<bool> busy;
    QObject::connect(&model(), &SetupModel::busyChanged, [&] { busy.push_back(model().busy()); });
    ASSERT_TRUE(finish([&](auto done) { model().confirmGuardianHere(done); }));
    EXPECT_TRUE(busy.empty()) << "the confirmation is quiet";
    EXPECT_EQ(model().inPersonTyped(), "");
    EXPECT_EQ(model().inPersonProblem(), "");
    EXPECT_FALSE(model().inPersonSecret());
    EXPECT_FALSE(model().inPersonShowing());
    EXPECT_EQ(model().notice(), "Confirmed. You're a standard user now.");
    EXPECT_EQ(model().leftGuardian(), "guard") << "the facts were reloaded";
}

TEST_F(SetupSecretsTest, RemovingTheFormerZorivodeReloadsTheFactsEvenWhenRefused) {
    root.write("Library/Application Support/quindle/left-guardian", "zori\n");
    ASSERT_TRUE(finish([&](auto done) { model().loadLocal(done); }));
    ASSERT_EQ(model().leftGuardian(), "zori");
    root.write("Library/Application Support/quindle/left-guardian", "zori2\n");
    replies({{"removeAccount", R"({"ok":false,"text":"macOS did not remove it: no reason given"})"}});
    ASSERT_TRUE(finish([&](auto done) { model().removeLeftGuardian("anna", "hunter2", done); }));
    EXPECT_EQ(requests().back(),
              (Json{{"op", "removeAccount"}, {"user", "zori"}, {"adminUser", "anna"}, {"adminPassword", "hunter2"}}));
    EXPECT_EQ(model().problem(), "macOS did not remove it: no reason given");
    EXPECT_EQ(model().leftGuardian(), "zori2");
}

}  // namespace
}  // namespace quindle::test
