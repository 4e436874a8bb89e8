// The built program on a simulated Mac, run as the Mac's protected user: its desktop services
// start with the menu bar, and its presence reports reach the daemon and are accepted.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "Patience.h"
#include "ReachableCopy.h"
#include "ShellTesting.h"
#include "SimulatedMac.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

/// The program, in a copy of the bundle that the protected user can run wherever the build is.
QString program() {
    return QString::fromStdString((reachableCopy(quindle::test::appBundle()) / "Contents/MacOS/QuindleBar").string());
}

/// The simulated Mac's protected user, as SimulatedMac writes it: nobody when the tests run as
/// root, else the user who runs them.
uid_t protectedUID() { return ::getuid() == 0 ? 65534 : ::getuid(); }

TEST(DesktopProgram, ReportsPresenceThatTheDaemonAccepts) {
    SimulatedMac mac;
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    const auto& root = mac.root();
    // The program runs as the protected user: its home, its runtime folder, and a way in.
    ::chmod(root.path().c_str(), 0755);
    for (const char* folder : {"home", "home/Library", "home/Library/Logs", "run"}) {
        std::filesystem::create_directories(root / folder);
        ::chmod((root / folder).c_str(), 0700);
        if (::chown((root / folder).c_str(), protectedUID(), static_cast<gid_t>(-1)) != 0 && ::getuid() == 0)
            FAIL() << "cannot hand " << folder << " to the protected user";
    }
    root.write("sim/workspace.json", R"({"apps":[{"pid":501,"bundleIdentifier":"com.apple.Safari"}],"frontmost":501})");

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QUINDLE_SIM_ROOT", QString::fromStdString(mac.rootPath()));
    environment.insert("QUINDLE_SOCKET", QString::fromStdString(mac.socketPath()));
    environment.insert("HOME", QString::fromStdString((root / "home").string()));
    environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess bar;
    struct Ending {
        QProcess& process;
        ~Ending() {
            process.kill();
            process.waitForFinished(test::patienceMs);
        }
    } ending{bar};
    bar.setProcessEnvironment(environment);
    const uid_t uid = protectedUID();
    bar.setChildProcessModifier([uid] {
        if (::getuid() == uid) return;
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(90);
    });
    bar.start(program(), {});
    ASSERT_TRUE(bar.waitForStarted(test::patienceMs));

    std::string said;
    auto saidSoFar = [&] {
        bar.waitForReadyRead(50);
        said += bar.readAllStandardError().toStdString();
        return said;
    };
    ASSERT_TRUE(waitFor([&] { return saidSoFar().find("presence: monitoring mouse only") != std::string::npos; }, test::patienceMs))
        << said;
    EXPECT_EQ(said.find("presence reporting is not built yet"), std::string::npos) << said;
    EXPECT_EQ(said.find("the closed-apps keeper is not built yet"), std::string::npos) << said;
    EXPECT_EQ(said.find("the dimmed Dock is not built yet"), std::string::npos) << said;

    // A program's event is not the person; the hardware's is, and is reported at once.
    root.write("sim/input-events", "4242 5\n0 5\n");
    const std::string log = "home/Library/Logs/quindle-bar.log";
    ASSERT_TRUE(waitFor([&] {
        saidSoFar();
        return root.read(log).find("presence: first report accepted: idle 0 s, unlocked\n") != std::string::npos;
    }, test::patienceMs)) << said << root.read(log) << mac.diagnostics();
    EXPECT_EQ(said.find("report refused"), std::string::npos) << said;
}

}  // namespace
}  // namespace quindle::test
