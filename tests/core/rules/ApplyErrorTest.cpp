/*
 * Checks the exact texts of the errors made for a missing set, a duplicate set and an invalid
 * rule, and that errors of different cases compare unequal.
 */
#include <gtest/gtest.h>

#include "rules/ApplyError.h"

using namespace quindle;

TEST(ApplyError, TextsOfTheThreeCases) {
    EXPECT_STREQ(ApplyError::noSuchSet("Home").what(), "there is no set called Home.");
    EXPECT_STREQ(ApplyError::setExists("work").what(), "there is already a set called work.");
    EXPECT_EQ(ApplyError::invalid("every app can't be always blocked; put it in a set with hours.").description(),
              "every app can't be always blocked; put it in a set with hours.");
    EXPECT_NE(ApplyError::noSuchSet("a"), ApplyError::setExists("a"));
}
