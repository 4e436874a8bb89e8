// The wizard against the stand-in web service that `scripts/try setup` runs, walked as a person
// trying it would: the Member and an invited Zorivode on the first run; on the next, the
// Zorivode has accepted and a new administrator password is handed over on their page to the end.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "WizardFixture.h"
#include "link/LocalPasswords.h"
#include "TestPaths.h"

extern char** environ;

namespace quindle::Setup {
namespace {

using test::WizardTest;

/// The stand-in service program on loopback while it lives; its address in `url`.
class TryService {
public:
    explicit TryService(const std::filesystem::path& urlFile) {
        const std::string program = std::string(quindle::test::binDir()) + "/tests/quindle-standin-service";
        std::string file = urlFile.string();
        std::vector<char*> argv{const_cast<char*>(program.c_str()), file.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // It notes every request on standard error; the test reads what the wizard shows instead.
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        const int failed = ::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failed != 0) {
            pid_ = -1;
            return;
        }
        test::within([&] {
            std::ifstream in(urlFile);
            std::getline(in, url);
            return !url.empty();
        });
    }
    ~TryService() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    TryService(const TryService&) = delete;
    TryService& operator=(const TryService&) = delete;

    std::string url;

private:
    pid_t pid_ = -1;
};

TEST_F(WizardTest, TheTryModeServiceTakesAHandOverToItsEnd) {
    TryService tryService(box / "service-url");
    ASSERT_FALSE(tryService.url.empty()) << "the stand-in service did not start";
    settings.guardianService = GuardianLink{};
    settings.guardianService.baseURL = tryService.url;
    settings.trial = true;
    ASSERT_EQ(LocalPasswords::set("guardian", "old words here"), std::nullopt);

    {
        auto wizard = begin();
        at(*wizard, "Your name [Mia Park]: ", "");
        at(*wizard, "Your email address: ", "mia@example.com");
        at(*wizard, "The code from the email (or Enter to do this later): ", "123456");
        ASSERT_TRUE(wizard->expect("  Confirmed: this Mac is yours.\r\n")) << wizard->output();
        at(*wizard, "Press Enter to continue.", "");
        at(*wizard, "Who holds the keys? [1/2] ", "1");
        at(*wizard, "Zorivode's email address: ", "zori@example.com");
        ASSERT_TRUE(wizard->expect("  Sent.")) << wizard->output();
        // The summary of a trial run names what there is to switch to the real rules.
        ASSERT_TRUE(through(*wizard, "  Quindle is in TRIAL mode: short timings and your account kept an admin.\r\n"
                                     "  Switch to the real rules: set \"trial\" to false in "
                                     "/Library/quindle/settings.json; the daemon takes it at once.\r\n"))
            << wizard->output();
        EXPECT_EQ(toTheEnd(*wizard), 0);
    }
    EXPECT_EQ(saved().guardianService.status, "invited");

    // By the next run the Zorivode has accepted; the new password goes to their page, they
    // confirm it there, and only then does it replace the old one.
    auto wizard = start();
    at(*wizard, "Press Enter to begin.", "");
    ASSERT_TRUE(through(*wizard, "'guardian' exists and is an administrator.")) << wizard->output();
    at(*wizard, "Give the Zorivode a new password? [y/N] ", "y");
    ASSERT_TRUE(wizard->expect("  The administrator password is now on your Zorivode's page, not on this screen."))
        << wizard->output();
    ASSERT_TRUE(wizard->expect("  Your Zorivode has confirmed the administrator password.\r\n")) << wizard->output();
    ASSERT_TRUE(wizard->expect("  Swapped in. The old password no longer works.\r\n")) << wizard->output();
    EXPECT_EQ(toTheEnd(*wizard), 0);

    EXPECT_NE(LocalPasswords::why("guardian", "old words here"), std::nullopt);
    EXPECT_EQ(saved().guardianService.status, "accepted");
    const auto log = logged();
    EXPECT_NE(std::find(log.begin(), log.end(), "Zorivode password replaced and handed over"), log.end());
}

}  // namespace
}  // namespace quindle::Setup
