/*
 * Tests whether a calling process may be served: its identity token, a pid with a start time, is
 * checked against a requirement that names a program path and a SHA-256 digest. The test program
 * acts as its own caller, using its real path and digest for the one accepted case. The release
 * requirement is then read back to check the path and digest it contains.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "CodeSigning.h"
#include "services/CallerCheck.h"
#include "services/ReleaseCheck.h"

namespace quindle {
namespace {

TEST(CallerCheck, AcceptsOnlyAnIdentifiedPeerThatMeetsTheRequirement) {
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string digest = *platform::sha256OfFile(self);
    auto token = ProcessToken::of(getpid());
    ASSERT_TRUE(token);
    std::string requirement = platform::requirementText({self, digest});

    EXPECT_TRUE(CallerCheck::meets(token, requirement));
    EXPECT_FALSE(CallerCheck::meets(std::nullopt, requirement));
    EXPECT_FALSE(CallerCheck::meets(ProcessToken{}, requirement));
    // A pid can be given to a new process once the old one has ended; the same number with a
    // different start time is therefore another caller.
    EXPECT_FALSE(CallerCheck::meets(ProcessToken{token->pid, token->startTime + 1}, requirement));
    EXPECT_FALSE(CallerCheck::meets(token, "anchor apple generic"));
    // The path is right here and only the digest differs, so a match on the path is not enough.
    EXPECT_FALSE(CallerCheck::meets(token, platform::requirementText({self, std::string(64, 'a')})));
    // This process is not the menu-bar application.
    EXPECT_FALSE(CallerCheck::meets(token, ReleaseCheck::requirement(digest)));
}

TEST(ReleaseCheck, RequirementNamesTheInstalledApplication) {
    auto r = platform::requirementFromText(ReleaseCheck::requirement(std::string(64, 'B')));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->path, "/Applications/quindle.app/Contents/MacOS/QuindleBar");
    // The digest went in as upper-case B and comes back in lower case, so the spelling of the hex
    // digits makes no difference.
    EXPECT_EQ(r->sha256, std::string(64, 'b'));
}

}  // namespace
}  // namespace quindle
