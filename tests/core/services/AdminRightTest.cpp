/*
 * Tests permission grants handed on as tokens: obtain asks through the simulated dialog and
 * returns a shared grant, and verify later decides from the token text alone whether a grant still
 * stands behind it. The grant's lifetime is the token's lifetime, so the tests hold or release the
 * shared pointer to switch a token on and off. Grants are kept in a directory below the simulated
 * root, whose permissions also count.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <sys/stat.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include "AuthorizationFixture.h"
#include "services/AdminRight.h"

using namespace quindle;

namespace {

std::string base64(const std::string& bytes) {
    // Four characters per started group of three bytes, plus one for the terminating zero that
    // EVP_EncodeBlock writes. For 32 bytes that is 4 * 11 + 1 = 45; the returned length is 44, and
    // the resize drops the zero.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                            reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    text.resize(static_cast<size_t>(n));
    return text;
}

std::string randomBytes(size_t n) {
    std::string bytes(n, '\0');
    RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(n));
    return bytes;
}

class AdminRightTest : public test::AuthorizationFixture {
protected:
    // Returns null after recording a failure, so callers assert on the result before touching the
    // token.
    std::shared_ptr<AdminRight::Grant> obtainGrant() {
        auto outcome = AdminRight::obtain("Confirm it's you to see the administrator password.");
        auto* granted = std::get_if<AdminRight::Granted>(&outcome);
        if (!granted) {
            ADD_FAILURE() << "not granted";
            return nullptr;
        }
        return granted->grant;
    }
};

}  // namespace

TEST_F(AdminRightTest, ALiveGrantVerifiesUntilItIsReleased) {
    auto grant = obtainGrant();
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->token.size(), 44u);  // base64 of 32 bytes, with its padding
    EXPECT_EQ(dialogs(), "Confirm it's you to see the administrator password.\n");
    // Verifying destroys nothing: the same token verifies again.
    EXPECT_TRUE(AdminRight::verify(grant->token));
    EXPECT_TRUE(AdminRight::verify(grant->token));

    // The token is copied first because the reset may destroy the grant that holds it.
    std::string token = grant->token;
    grant.reset();
    EXPECT_FALSE(AdminRight::verify(token));
}

TEST_F(AdminRightTest, GrantsAreNotShared) {
    auto first = obtainGrant();
    auto second = obtainGrant();
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->token, second->token);
    std::string firstToken = first->token;
    first.reset();
    // Releasing one grant must end just its own token and leave the other one standing.
    EXPECT_FALSE(AdminRight::verify(firstToken));
    EXPECT_TRUE(AdminRight::verify(second->token));
}

TEST_F(AdminRightTest, AnExpiredGrantIsRefused) {
    // Set before obtaining, so that the grant has already run out when it is verified although it
    // is still held.
    setEnv("QUINDLE_AUTH_GRANT_LIFETIME", "0");
    auto grant = obtainGrant();
    ASSERT_TRUE(grant);
    EXPECT_FALSE(AdminRight::verify(grant->token));
}

TEST_F(AdminRightTest, TokensThatAreNotOneExternalFormAreRefused) {
    auto grant = obtainGrant();
    ASSERT_TRUE(grant);
    std::string good = grant->token;
    // Several of these keep the right length of 44 characters, such as the one with a leading
    // space, so a length check alone would let them through. Each altered token starts from a live
    // one, so a lenient decoder would show up as an accepted token.
    const std::string refused[] = {
        "",
        base64(randomBytes(31)),
        base64(randomBytes(33)),
        base64(randomBytes(32)),  // well formed, but no grant of ours
        good.substr(0, 43),       // padding missing
        good + "=",
        " " + good.substr(1),
        good.substr(0, 20) + "\n" + good.substr(21),
        good.substr(0, 10) + "-" + good.substr(11),  // URL-safe letters are not standard base64
        good.substr(0, 10) + "*" + good.substr(11),
    };
    for (const auto& token : refused) EXPECT_FALSE(AdminRight::verify(token)) << token;
    // The good token still works, so the refusals above came from the altered text and not from a
    // lost grant.
    EXPECT_TRUE(AdminRight::verify(good));
}

TEST_F(AdminRightTest, TheDialogsAnswersBecomeOutcomes) {
    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    EXPECT_TRUE(std::holds_alternative<AdminRight::Cancelled>(AdminRight::obtain("why")));

    setEnv("QUINDLE_AUTH_DIALOG", "deny");
    auto denied = AdminRight::obtain("why");
    ASSERT_TRUE(std::holds_alternative<AdminRight::Failed>(denied));
    EXPECT_EQ(std::get<AdminRight::Failed>(denied).message, "The dialog didn't give permission (-60005).");
}

TEST_F(AdminRightTest, WithoutAPlaceToKeepGrantsThePermissionIsNotPassedOn) {
    // The dialog would still say yes, but without the simulated root there is nowhere to store the
    // grant, so the result is a failure and not a grant that could never verify.
    unsetEnv("QUINDLE_SIM_ROOT");
    auto outcome = AdminRight::obtain("why");
    ASSERT_TRUE(std::holds_alternative<AdminRight::Failed>(outcome));
    EXPECT_EQ(std::get<AdminRight::Failed>(outcome).message, "The permission couldn't be passed on.");
}

TEST_F(AdminRightTest, AStoreOthersCanEnterIsNotTrusted) {
    auto grant = obtainGrant();
    ASSERT_TRUE(grant);
    auto store = root / "private/var/db/auth-grants";
    ASSERT_TRUE(std::filesystem::is_directory(store));
    ::chmod(store.c_str(), 0777);
    // The grant is still live; the open mode of the directory alone causes the refusal.
    EXPECT_FALSE(AdminRight::verify(grant->token));
    ::chmod(store.c_str(), 0700);
    // With the mode restored the same token verifies, so the refusal did not discard the grant.
    EXPECT_TRUE(AdminRight::verify(grant->token));
}
