// Leaving end to end on a simulated Mac: the set-up worker installs the application and the
// payload the source tree ships (its own uninstall script and job files), the daemon's adapter
// stops protecting with the uninstall, launchd's stand-in runs the leave job it was handed (below
// the simulated root), and everything the installation put in place is gone again. Without the
// daemon, the built worker leaves by itself and gives the person their administrator rights back.

#include <filesystem>
#include <set>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>

#include "CodeSigning.h"
#include "Patience.h"
#include "SetupRoot.h"
#include "StandInDaemon.h"
#include "WorkerProcess.h"
#include "base/Version.h"
#include "engine/Hosts.h"
#include "mac/RealSystem.h"
#include "services/ReleaseCheck.h"
#include "setup/SetupWorkerInstall.h"
#include "TestPaths.h"

namespace quindle {
namespace {

namespace fs = std::filesystem;

const std::string testKey(64, '5');
const fs::path sourcePayload = fs::path(quindle::test::standinsDir()) / "../../src/payload";
constexpr const char* leaveJob = "studio.ostrel.quindle.leave";

class LeavingEndToEnd : public test::SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        box.write("Library/quindle/quindle.log", "");
        box.write("private/etc/hosts", std::string(Hosts::macDefault));
        account("anna", 501);
        fs::create_directories(box / "bin");
        fs::create_symlink("/bin/bash", box / "bin/bash");
        daemon.answer([](const auto&) { return Reply{true, "status"}; });
        SetupWorker::releaseKey = *platform::publicKeyOf(testKey);
        RealSystem::root = box.path().string();
    }
    void TearDown() override {
        RealSystem::root.clear();
        SetupWorker::releaseKey = std::string(ReleaseCheck::makerKey());
        SetupRoot::TearDown();
    }

    /// A sealed application whose payload is the source tree's, with stand-ins for the programs.
    void makeApp() {
        const std::string app = "src/quindle.app";
        box.write(app + "/Contents/MacOS/QuindleBar", "bar");
        fs::permissions(box / (app + "/Contents/MacOS/QuindleBar"), fs::perms(0755));
        box.write(app + "/Contents/Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                  "  <key>CFBundleIdentifier</key>\n  <string>studio.ostrel.quindle.bar</string>\n"
                  "  <key>CFBundleExecutable</key>\n  <string>QuindleBar</string>\n"
                  "  <key>CFBundleShortVersionString</key>\n  <string>" +
                      std::string(Version::current) + "</string>\n</dict>\n</plist>\n");
        const fs::path payload = box / (app + "/Contents/Resources/payload");
        fs::create_directories(payload);
        fs::copy(sourcePayload, payload, fs::copy_options::recursive);
        fs::remove(payload / "CMakeLists.txt");
        for (const char* program : {"quindled", "quindle"}) {
            box.write(app + "/Contents/Resources/payload/" + program, std::string(program) + " program\n");
            fs::permissions(payload / program, fs::perms(0755));
        }
        ASSERT_TRUE(platform::signBundle(box / app, testKey));
    }

    /// Every file and link below the root, but the simulation's own records and the source copy.
    std::set<std::string> files() const {
        std::set<std::string> found;
        for (auto it = fs::recursive_directory_iterator(box.path()); it != fs::recursive_directory_iterator(); ++it) {
            const std::string name = it->path().lexically_relative(box.path()).generic_string();
            if (name == "sim" || name == "src" || name == "bin") {
                it.disable_recursion_pending();
                continue;
            }
            if (!it->is_directory() || it->is_symlink()) found.insert(name);
        }
        return found;
    }

    /// What the worker's installation of the sealed application put in place.
    std::set<std::string> installed() {
        makeApp();
        const std::set<std::string> before = files();
        EXPECT_EQ(SetupWorker::installApp({{"source", "/src/quindle.app"}})["ok"], true);
        const Json reply =
            SetupWorker::install((box / "Applications/quindle.app/Contents/Resources/payload").string(), "anna", false);
        EXPECT_EQ(reply["ok"], true) << reply;
        std::set<std::string> placed;
        for (const auto& name : files())
            if (!before.count(name)) placed.insert(name);
        return placed;
    }

    test::StandInDaemon daemon{(box / "q.sock").string()};
    test::ScopedVariable daemonSocket{"QUINDLE_SOCKET", (box / "q.sock").string()};
};

TEST_F(LeavingEndToEnd, TheDaemonsLeaveJobRemovesEverythingTheInstallationPutInPlace) {
    const std::set<std::string> placed = installed();
    ASSERT_FALSE(HasFailure());
    // What the installation is known to put in place is among what is checked below.
    for (const char* name : {"Applications/quindle.app/Contents/MacOS/QuindleBar", "Library/quindle/quindled",
                             "Library/quindle/uninstall.sh", "Library/LaunchDaemons/studio.ostrel.quindle.watch.plist",
                             "Library/LaunchAgents/studio.ostrel.quindle.bar.plist", "usr/local/bin/quindle",
                             "private/etc/sudoers.d/quindle",
                             "Library/Google/Chrome/NativeMessagingHosts/studio.ostrel.quindle.json"})
        EXPECT_TRUE(placed.count(name)) << name;
    ASSERT_TRUE(fs::exists(box / "sim/launchd/studio.ostrel.quindle"));
    // The daemon's block in the hosts file, as it writes it.
    box.write("private/etc/hosts", Hosts::rewrite(Hosts::macDefault, {"news.example.com"}));

    {
        RealSystem system;
        system.stopProtecting("anna", "keyholder", GuardianLink{}, true);
    }
    // The job is handed to launchd as the daemon words it.
    bool submitted = false;
    for (const auto& call : calls())
        submitted |= call.size() > 1 && call[0] == "launchctl" && call[1] == "submit" &&
                     call.back() == "sleep 2; /bin/bash /Library/quindle/uninstall.sh --after-stop; "
                                    "/bin/launchctl remove studio.ostrel.quindle.leave";
    EXPECT_TRUE(submitted);
    // The job ends by taking itself out of launchd.
    ASSERT_TRUE(test::within([&] { return !fs::exists(box / "sim/launchd" / leaveJob); })) << box.read("var/log/quindle-leave.log");

    for (const auto& name : placed) EXPECT_FALSE(fs::exists(fs::symlink_status(box / name))) << name;
    EXPECT_FALSE(fs::exists(box / "Library/quindle"));
    EXPECT_FALSE(fs::exists(box / "Applications/quindle.app"));
    EXPECT_FALSE(fs::exists(box / "sim/launchd/studio.ostrel.quindle"));
    EXPECT_FALSE(fs::exists(box / "sim/launchd/studio.ostrel.quindle.watch"));
    EXPECT_EQ(box.read("private/etc/hosts"), Hosts::macDefault);
    // The script said nothing: no usage line, no failure, no note.
    EXPECT_EQ(box.read("var/log/quindle-leave.log"), "");
}

TEST_F(LeavingEndToEnd, WithoutTheDaemonTheBuiltWorkerGivesTheRightsBackThenRemovesEverythingButTheApp) {
    if (::geteuid() != 0) GTEST_SKIP() << "the set-up worker runs only as root";
    account("zori", 502);
    list("admins", "zori");
    const std::set<std::string> placed = installed();
    ASSERT_FALSE(HasFailure());
    // The daemon's block, and before it a stray one's begin marker, header and name lines.
    box.write("private/etc/hosts", std::string(Hosts::macDefault) + std::string(Hosts::begin) + "\n" +
                                       std::string(Hosts::header) + "\n0.0.0.0 old.example\n:: old.example\n" +
                                       Hosts::rewrite("", {"news.example.com"}));

    test::WorkerProcess worker({test::builtQuindle(), "setup-worker"},
                               {{"QUINDLE_SIM_ROOT", box.path().string()},
                                {"QUINDLE_SOCKET", (box / "none.sock").string()},
                                {"TZ", "Europe/London"},
                                {"PATH", "/usr/bin:/bin"}});
    EXPECT_EQ(worker.ask({{"op", "uninstall"}, {"payload", ""}}),
              Json({{"ok", true},
                    {"text", "Quindle is removed from this Mac, and you're an administrator again. Move the Quindle "
                             "app to the Bin to finish."}}))
        << worker.err();
    worker.closeInput();
    EXPECT_EQ(worker.wait(), 0);

    EXPECT_EQ(lines("sim/admins"), (std::vector<std::string>{"anna", "zori"}));
    for (const auto& name : placed) {
        if (!text::startsWith(name, "Applications/quindle.app/")) {
            EXPECT_FALSE(fs::exists(fs::symlink_status(box / name))) << name;
        }
    }
    EXPECT_TRUE(fs::exists(box / "Applications/quindle.app/Contents/MacOS/QuindleBar"));
    EXPECT_FALSE(fs::exists(box / "Library/quindle"));
    EXPECT_FALSE(fs::exists(box / "sim/launchd/studio.ostrel.quindle"));
    EXPECT_EQ(box.read("private/etc/hosts"), Hosts::macDefault);
}

}  // namespace
}  // namespace quindle
