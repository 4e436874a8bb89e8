// The set-up's mark that the Zorivode's account is made.

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

// Checks that takeGuardianMadeMark turns a guardianMade of false into true and logs that a single
// time, and that it does nothing while no account is being made.
struct GuardianMark : test::EngineFixture {
    Date t0 = at(2026, 3, 4, 10, 0);
};

TEST_F(GuardianMark, FinishesAnAccountBeingMadeOnce) {
    settings.guardian = "zori";
    // False means an account in the making; the other test leaves the field as it starts, and the
    // same call then returns false.
    state.guardianMade = false;
    EXPECT_TRUE(engine().takeGuardianMadeMark(t0));
    EXPECT_EQ(engine().state.guardianMade, true);
    EXPECT_EQ(fake.logLines,
              std::vector<std::string>{local(t0) + "  the Zorivode account zori is made and its password works (from Setup's mark)"});
    EXPECT_FALSE(engine().takeGuardianMadeMark(t0 + 5));
    EXPECT_EQ(fake.logLines.size(), 1u);
}

TEST_F(GuardianMark, ChangesNothingWhenNoAccountIsBeingMade) {
    EXPECT_FALSE(engine().takeGuardianMadeMark(t0));
    EXPECT_FALSE(engine().state.guardianMade);
    EXPECT_TRUE(fake.logLines.empty());
}

}  // namespace
}  // namespace quindle
