/*
 * Checks the fixed sequence of account steps: that each step's text form converts both ways, which
 * steps call for the made account to be undone, and where the mark for a made account lies. The
 * first two tests walk GuardianAccountSteps::order, so a step added there needs a name in the
 * table too.
 */
#include "link/GuardianAccountStep.h"

#include <string>
#include <unordered_set>

#include <gtest/gtest.h>

namespace quindle {
namespace {

TEST(GuardianAccountStep, TextFormRoundTripsAndMatchesExactly) {
    const char* names[] = {"tellCreating", "makeStandard", "provePassword", "makeAdmin", "handOver", "tellMade"};
    // ASSERT stops the test here; the loop below indexes both lists with one counter and would run
    // past the shorter.
    ASSERT_EQ(std::size(names), GuardianAccountSteps::order.size());
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_EQ(guardianAccountStep::rawValue(GuardianAccountSteps::order[i]), names[i]);
        EXPECT_EQ(guardianAccountStep::fromRawValue(names[i]), GuardianAccountSteps::order[i]);
    }
    for (const char* text : {"MakeAdmin", "makeadmin", "makeAdmin ", "", "tell", "tellMadeX"})
        EXPECT_EQ(guardianAccountStep::fromRawValue(text), std::nullopt) << text;
}

TEST(GuardianAccountStep, OnlyTheStepsAfterTheAccountExistsUndoIt) {
    // Collected over the whole order, so a step that wrongly undoes the account is caught as well
    // as one that wrongly doesn't.
    std::unordered_set<GuardianAccountStep> undoing;
    for (auto step : GuardianAccountSteps::order)
        if (GuardianAccountSteps::undoesAccount(step)) undoing.insert(step);
    EXPECT_EQ(undoing, (std::unordered_set<GuardianAccountStep>{GuardianAccountStep::provePassword,
                                                                 GuardianAccountStep::makeAdmin,
                                                                 GuardianAccountStep::handOver}));
    // Failing to tell the daemon leaves a made account in place.
    EXPECT_FALSE(GuardianAccountSteps::undoesAccount(GuardianAccountStep::tellMade));
}

TEST(GuardianAccountStep, MarkLiesInTheStateFolder) { EXPECT_EQ(GuardianMadeMark::path, "state/guardian-made"); }

}  // namespace
}  // namespace quindle
