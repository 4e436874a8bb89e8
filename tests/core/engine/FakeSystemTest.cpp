#include <gtest/gtest.h>

#include "FakeSystem.h"

using namespace quindle;
using quindle::test::FakeSystem;

// The fake must keep the promises the engine relies on, or engine tests prove nothing.
TEST(FakeSystem, KeepsTheAdapterPromises) {
    FakeSystem fake;
    fake.stoppedFlag = true;
    EXPECT_TRUE(fake.consumeStoppedFlag());
    EXPECT_FALSE(fake.consumeStoppedFlag());

    fake.holdSecret("password", "one");
    fake.holdSecret("password", "two");
    EXPECT_EQ(fake.heldSecrets(), (std::map<std::string, std::string>{{"password", "two"}}));

    fake.cutConnections("");
    EXPECT_TRUE(fake.calls.size() == 2u);  // the two holdSecret calls only

    std::string token = fake.issueGrant();
    EXPECT_FALSE(fake.verifyAdminGrant("forged"));
    EXPECT_TRUE(fake.verifyAdminGrant(token));
    EXPECT_FALSE(fake.verifyAdminGrant(token));

    RunningApp a{1, "com.x", "X", true}, b{1, "com.x", "X", false};
    EXPECT_NE(a, b);
}
