// The walk of scripts/try rehearse on a clock the test moves, beside a recording stand-in daemon
// and the stand-in web service that the environment points at: the whole wizard goes through,
// and neither of them hears a word.

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "ShellTesting.h"
#include "StandInDaemon.h"
#include "StandInService.h"
#include "models/RehearsalOnboarding.h"
#include "walk/RehearsalWalk.h"

namespace quindle {
namespace {

class RehearsalWalkTest : public ::testing::Test {
protected:
    test::Sandbox box;
    // Its path is made from box, so box has to stay declared above it: members are initialised in
    // the order of their declaration.
    test::StandInDaemon daemon{(box / "q.sock").string()};
    test::StandInService service;
    test::ScopedEnvironment env;
    ManualSteadyClock clock;

    RehearsalWalkTest() {
        box.write("Library/quindle/settings.json",
                  "{\"me\":\"tester\",\"guardianService\":{\"baseURL\":\"" + service.baseURL() + "\"}}");
        env.set("QUINDLE_SIM_ROOT", box.path().string());
        env.set("QUINDLE_SOCKET", daemon.path());
    }

    /// The walk's transcript; empty when it did not reach the end.
    std::string walk(WalkAs as) {
        RehearsalOnboarding backend{&clock};
        OnboardingModel model(backend, &clock);
        std::ostringstream out;
        Task<bool> walking = walkRehearsal(&model, as, out);
        // At most 1000 steps of 0.1 s, which is 100 s on this clock; the bound turns a walk that
        // never ends into a failed expectation instead of a hang.
        for (int i = 0; i < 1000 && !walking.done(); ++i) clock.advance(0.1);
        EXPECT_TRUE(walking.done());
        // result() is read behind done() because the expectation above does not leave the function
        // when it fails.
        EXPECT_TRUE(walking.done() && walking.result()) << out.str();
        EXPECT_EQ(model.screen(), OnboardingModel::Screen::done);
        return out.str();
    }

    static bool has(const std::string& transcript, const std::string& line) {
        return transcript.find(line) != std::string::npos;
    }
};

TEST_F(RehearsalWalkTest, ANewMemberWalksEveryScreenAndEveryStep) {
    const std::string said = walk(WalkAs::newMember);
    for (const char* line : {"screen: code", "screen: guardian", "screen: limit", "screen: rules", "screen: protect",
                             "screen: done", "  install: working", "  guardian: done: Invitation sent to robin@example.org.",
                             "  guardianConfirms: needs you: Waiting for robin@example.org",
                             "  guardianConfirms: done: Confirmed at this Mac.", "10 of 10 steps done"})
        EXPECT_TRUE(has(said, line)) << line << "\n" << said;
    EXPECT_FALSE(has(said, "problem:")) << said;
    EXPECT_TRUE(has(said, "[   0.0 s] walk: a new member")) << said;
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(RehearsalWalkTest, AReturningMemberGoesFromBackStraightToProtect) {
    const std::string said = walk(WalkAs::returning);
    const std::vector<std::string> lines = {
        "screen: back", "screen: protect", "Your account's rules come to this Mac within a minute.",
        std::string("Made. Its password is ready for ").append(RehearsalOnboarding::sampleGuardian), "9 of 9 steps done"};
    for (const std::string& line : lines)
        EXPECT_TRUE(has(said, line)) << line << "\n" << said;
    EXPECT_FALSE(has(said, "screen: guardian"));
    // The colon straight after the name keeps a guardianConfirms line from matching.
    EXPECT_FALSE(has(said, "  guardian: "));
    EXPECT_TRUE(daemon.requests().empty());
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace quindle
