/*
 * Checks how local account passwords are set, tested and explained against a simulated Mac's
 * directory. The fixture points QUINDLE_SIM_ROOT at a sandbox holding one account record, so `set`
 * writes there and `works` and `why` answer from it. The tests therefore depend on that variable
 * being in place before the first call, and the fixture puts the earlier value back afterwards.
 */
#include "link/LocalPasswords.h"

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "Sandbox.h"

namespace quindle {
namespace {

/// The local directory of a simulated Mac holding the account "anna" without a password.
class LocalPasswordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* was = std::getenv("QUINDLE_SIM_ROOT");
        // The value is copied before `setenv` runs, since that call may invalidate the pointer
        // `getenv` gave. An empty optional records that the variable wasn't set, so TearDown
        // unsets it again.
        saved_ = was ? std::optional<std::string>(was) : std::nullopt;
        ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1);
        box.write("private/var/db/dslocal/nodes/Default/users/anna", "");
    }
    void TearDown() override {
        if (saved_)
            ::setenv("QUINDLE_SIM_ROOT", saved_->c_str(), 1);
        else
            ::unsetenv("QUINDLE_SIM_ROOT");
    }
    test::Sandbox box;

private:
    std::optional<std::string> saved_;
};

TEST_F(LocalPasswordsTest, APasswordSetOutrightWorksUnderEitherNameAndNoOther) {
    // An account without a password doesn't accept the empty one.
    EXPECT_FALSE(LocalPasswords::works("anna", ""));
    EXPECT_EQ(LocalPasswords::set("/Users/anna", "pine-cone-44"), std::nullopt);
    EXPECT_TRUE(LocalPasswords::works("anna", "pine-cone-44"));
    EXPECT_TRUE(LocalPasswords::works("/Users/anna", "pine-cone-44"));
    EXPECT_EQ(LocalPasswords::why("anna", "pine-cone-44"), std::nullopt);
    EXPECT_FALSE(LocalPasswords::works("anna", "pine-cone-45"));
    // `rfind(..., 0) == 0` asks whether the text starts with the prefix; `value_or("")` makes a
    // missing reason fail the check.
    EXPECT_EQ(LocalPasswords::why("anna", "pine-cone-45").value_or("").rfind("refused (", 0), 0u);
    EXPECT_EQ(box.read("private/var/db/dslocal/nodes/Default/users/anna").find("pine"), std::string::npos)
        << "only a derived key is stored";
}

TEST_F(LocalPasswordsTest, AChangeFromAnOldPasswordMustProveIt) {
    ASSERT_EQ(LocalPasswords::set("anna", "first"), std::nullopt);
    EXPECT_NE(LocalPasswords::set("anna", "second", std::string("wrong")), std::nullopt);
    // The refused change left the first password in force.
    EXPECT_TRUE(LocalPasswords::works("anna", "first"));
    EXPECT_EQ(LocalPasswords::set("anna", "second", std::string("first")), std::nullopt);
    EXPECT_TRUE(LocalPasswords::works("anna", "second"));
}

TEST_F(LocalPasswordsTest, AMissingAccountHasNoRecord) {
    // Empty names and names with path steps find no record, even "../users/anna", which as a path
    // would lead back to an existing one.
    for (const std::string name : {"nobody", "", "..", "../users/anna", "/Users/"}) {
        EXPECT_FALSE(LocalPasswords::works(name, "x")) << name;
        EXPECT_EQ(LocalPasswords::why(name, "x").value_or("").rfind("no record (", 0), 0u) << name;
        EXPECT_NE(LocalPasswords::set(name, "x"), std::nullopt) << name;
    }
    ::unsetenv("QUINDLE_SIM_ROOT");
    EXPECT_FALSE(LocalPasswords::works("anna", ""));
    EXPECT_EQ(LocalPasswords::why("anna", "x").value_or("").rfind("no record (", 0), 0u);
}

}  // namespace
}  // namespace quindle
