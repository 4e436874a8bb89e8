// The lines of what waits on the Zorivode, and where they are shown.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

// Checks how `guardianWaiting()` turns the service link and the secrets still to be handed over
// into lines of text. The tests write both straight into the engine's settings and state, run no
// step, and compare the lines word for word and in order. The last test then expects the same
// lines from the `waiting` command, the status text and the snapshot. `linkUp` writes to the
// engine that is current when it is called, so a test that remakes the engine has to link it
// afterwards.
struct EngineWaiting : test::EngineFixture {
    EngineWaiting() { settings.me = "alice"; }
    Date t = at(2026, 3, 4, 10, 0);

    // Sets the id and the key together, since an id alone does not count as a link; `status` is
    // then what varies between cases.
    void linkUp(const std::string& status) {
        auto& link = engine().changeSettings().guardianService;
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = status;
        link.guardianEmail = "zed@example.com";
    }
    // Without `offeredAt` a linked Mac reports the secret as on its way; with it, as not written
    // down yet.
    static HandOver handOver(const std::string& kind, std::optional<Date> offeredAt = std::nullopt) {
        HandOver h;
        h.kind = kind;
        h.value = "secret";
        h.offeredAt = offeredAt;
        return h;
    }
};

TEST_F(EngineWaiting, AZorivodeAtTheMacWaitsOnlyForThePassword) {
    auto& e = engine();
    EXPECT_TRUE(e.guardianWaiting().empty());
    EXPECT_EQ(e.handle({"waiting"}, Requester::me, t), (Reply{true, "Nothing is waiting on your Zorivode."}));

    e.state.setHandOvers({handOver("recoveryKey"), handOver("password", t)});
    EXPECT_EQ(e.guardianWaiting(), (Words{std::string(Engine::inPersonPasswordLine)}));
    // The same recovery key as before, now without the password: it yields no line of its own on
    // an unlinked Mac.
    e.state.setHandOvers({handOver("recoveryKey")});
    EXPECT_TRUE(e.guardianWaiting().empty());
    // Half a link (an id without its key) is no link.
    e.changeSettings().guardianService.installID = "install-1";
    // On a linked Mac this status would give the "hasn't accepted" line, so an empty result shows
    // that the missing key decides.
    e.changeSettings().guardianService.status = "invited";
    EXPECT_TRUE(e.guardianWaiting().empty());
}

TEST_F(EngineWaiting, ALinkedMacListsEachThingInOrder) {
    struct Case {
        std::string status;
        std::string memberEmail, memberStatus, pendingGuardian;
        // When empty, the takeover line names no time; 11 March 09:30 adds "on Wed 11 Mar 09:30".
        std::optional<Date> pendingAt;
        std::vector<HandOver> handOvers;
        Words lines;
    };
    const Date offered = t - 60;
    const std::vector<Case> cases = {
        {"accepted", "", "", "", std::nullopt, {}, {}},
        {"accepted", "me@example.com", "verified", "", std::nullopt, {}, {}},
        {"invited", "me@example.com", "unverified", "", std::nullopt, {handOver("password")},
         {"Confirm your email address in Setup.", "zed@example.com hasn't accepted being your Zorivode yet.",
          "The administrator password is on its way to your Zorivode's page."}},
        {"Invited", "", "", "", std::nullopt, {}, {}},  // statuses are compared exactly
        {"declined", "", "", "", std::nullopt, {},
         {"zed@example.com declined to be your Zorivode. Open Setup to ask someone else."}},
        {"accepted", "", "", "new@example.com", std::nullopt, {},
         {"new@example.com takes over as your Zorivode, unless zed@example.com objects."}},
        {"accepted", "", "", "new@example.com", at(2026, 3, 11, 9, 30), {},
         {"new@example.com takes over as your Zorivode on Wed 11 Mar 09:30, unless zed@example.com objects."}},
        {"accepted", "", "", "", std::nullopt, {handOver("password", offered), handOver("recoveryKey")},
         {"Your Zorivode hasn't written down the administrator password yet.",
          "The recovery key is on its way to your Zorivode's page."}},
        {"accepted", "", "", "", std::nullopt, {handOver("recoveryKey", offered)},
         {"Your Zorivode hasn't written down the recovery key yet."}},
    };
    for (const Case& c : cases) {
        // Comes before the reference is taken, so that `e` and `linkUp` both reach this row's
        // engine.
        remake();
        auto& e = engine();
        linkUp(c.status);
        // These four are assigned even when the row leaves them empty, so no value of an earlier
        // row can add a line.
        e.changeSettings().guardianService.memberEmail = c.memberEmail;
        e.changeSettings().guardianService.memberStatus = c.memberStatus;
        e.changeSettings().guardianService.pendingGuardian = c.pendingGuardian;
        e.changeSettings().guardianService.pendingGuardianAt = c.pendingAt;
        e.state.setHandOvers(c.handOvers);
        EXPECT_EQ(e.guardianWaiting(), c.lines) << c.status << " " << c.pendingGuardian;
    }
}

TEST_F(EngineWaiting, TheWaitingCommandStatusAndSnapshotShowTheLines) {
    auto& e = engine();
    linkUp("invited");
    e.state.setHandOvers({handOver("password")});
    const Words lines = {"zed@example.com hasn't accepted being your Zorivode yet.",
                         "The administrator password is on its way to your Zorivode's page."};
    for (Requester who : {Requester::me, Requester::root, Requester::other})
        EXPECT_EQ(e.handle({"waiting"}, who, t),
                  (Reply{true, lines[0] + "\n" + lines[1]}));
    // The lines must follow the heading directly, each indented by two spaces; `find` allows other
    // status text around them.
    EXPECT_NE(e.status(t).find("Waiting on:\n  " + lines[0] + "\n  " + lines[1]), std::string::npos);
    EXPECT_EQ(e.snapshot(t, Requester::me).waiting, lines);
}

}  // namespace
}  // namespace quindle
