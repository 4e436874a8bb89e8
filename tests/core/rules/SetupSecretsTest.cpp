/*
 * Checks the secrets held for display during setup and the rules by which a setup session ends,
 * idles or is held. A secret is stored with the time it was shown and leaves by growing too old,
 * by a passing moment or by an explicit clear. All times are offsets from the fixed t, so no
 * result depends on the real clock.
 */
#include "rules/SetupSecrets.h"
#include "rules/SetupSession.h"

#include <gtest/gtest.h>

using namespace quindle;

namespace {
const Date t = Date::since1970(1'800'000'000);
}

TEST(SetupSecrets, ShowAndExpire) {
    SetupSecrets secrets;
    EXPECT_TRUE(secrets.isEmpty());
    secrets.show("Recovery key", "ABCD", t);
    // The limit is 600 s and is inclusive: at 599 the card stays, at 600 it goes.
    secrets.expire(t + 599);
    EXPECT_TRUE(secrets.card.has_value());
    secrets.expire(t - 100);  // a clock set back keeps it
    EXPECT_TRUE(secrets.card.has_value());
    secrets.expire(t + 600);
    EXPECT_TRUE(secrets.isEmpty());

    secrets.show("Recovery key", "ABCD", t);
    secrets.showInPerson("hunter2", t + 600);
    EXPECT_EQ(secrets.inPerson->label, "Administrator password");
    // Each secret ages from its own time. At t + 700 the card is 700 s old and goes, while the
    // password shown at t + 600 is only 100 s old and stays.
    secrets.expire(t + 700);
    EXPECT_FALSE(secrets.card.has_value());
    EXPECT_EQ(secrets.inPerson, (SetupSecrets::Shown{"Administrator password", "hunter2", t + 600}));
}

TEST(SetupSecrets, MomentsAndClears) {
    using M = SetupSecrets::Moment;
    for (auto moment : {M::windowClosed, M::windowOpened, M::pageChanged, M::workerEnded}) {
        SetupSecrets secrets;
        secrets.show("Password", "x", t);
        secrets.showInPerson("y", t);
        secrets.pass(moment);
        EXPECT_EQ(secrets.isEmpty(), moment != M::workerEnded);
        // clears() must agree with what pass() does; the end of the worker is the one moment that
        // keeps both secrets.
        EXPECT_EQ(SetupSecrets::clears(moment), moment != M::workerEnded);
    }
    SetupSecrets secrets;
    secrets.show("Password", "x", t);
    secrets.showInPerson("y", t);
    secrets.clearCard();
    EXPECT_FALSE(secrets.card.has_value());
    EXPECT_TRUE(secrets.inPerson.has_value());
    secrets.clearInPerson();
    EXPECT_EQ(secrets, SetupSecrets());
}

TEST(SetupSession, EndsAndIdles) {
    EXPECT_FALSE(SetupSession::endsAfter("status", false, false));
    for (auto command : {"accounts", "me", "ping", "summary"}) EXPECT_FALSE(SetupSession::endsAfter(command, false, false));
    // This command ends the session only when both flags are false; either one alone keeps it
    // open.
    EXPECT_TRUE(SetupSession::endsAfter("make-admin", false, false));
    EXPECT_FALSE(SetupSession::endsAfter("make-admin", true, false));
    EXPECT_FALSE(SetupSession::endsAfter("make-admin", false, true));
    EXPECT_EQ(SetupSession::idle(true), 900);
    EXPECT_EQ(SetupSession::idle(false), 120);
    EXPECT_EQ(SetupSession::workerIdle, 900);
}

TEST(SetupSession, Hold) {
    SetupSession::Hold hold;
    EXPECT_FALSE(hold.held);
    hold.firstSetupStep(true);
    EXPECT_TRUE(hold.held);
    hold.firstSetupStep(false);
    EXPECT_FALSE(hold.held);
    // Every way of letting go must lead back to the initial state, so the hold is taken again
    // before each one.
    for (auto release : {&SetupSession::Hold::handedOverToSetup, &SetupSession::Hold::workerEnded, &SetupSession::Hold::done}) {
        hold.firstSetupStep(true);
        (hold.*release)();
        EXPECT_EQ(hold, SetupSession::Hold());
    }
}
