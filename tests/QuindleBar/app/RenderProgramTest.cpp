// The built program's developer modes on a simulated Mac, run as its protected user: which mode
// runs for which arguments, the snapshot from a real daemon, and no background service started.

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "Patience.h"
#include "ReachableCopy.h"
#include "ShellTesting.h"
#include "ShotFiles.h"
#include "SimulatedMac.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

/// The program, in a copy of the bundle that the protected user can run wherever the build is.
QString program() {
    // Start and arguments go to this copy's own executable, so the tests exercise the bundle as
    // laid out on disk.
    return QString::fromStdString((reachableCopy(quindle::test::appBundle()) / "Contents/MacOS/QuindleBar").string());
}

// Under root the tests use uid 65534, which has none of root's rights. Otherwise the current user
// plays the part, since an ordinary user cannot switch accounts.
uid_t protectedUID() { return ::getuid() == 0 ? 65534 : ::getuid(); }

class RenderProgram : public ::testing::Test {
protected:
    // Makes the folders the program writes to and the environment it starts in. The root gets mode
    // 0755 so that another account can pass through it to its own folders.
    RenderProgram() {
        const auto& root = mac.root();
        ::chmod(root.path().c_str(), 0755);
        for (const char* folder : {"home", "run", "out"}) {
            std::filesystem::create_directories(root / folder);
            ::chmod((root / folder).c_str(), 0700);
            // Mode 0700 admits the owner alone, so under root each folder must change hands or the
            // program could not write there. The group stays as it is (-1). A refused chown counts
            // only under root, as an ordinary user already owns what it has just made.
            if (::chown((root / folder).c_str(), protectedUID(), static_cast<gid_t>(-1)) != 0 && ::getuid() == 0)
                ADD_FAILURE() << "cannot hand " << folder << " to the protected user";
        }
        // These entries replace any of the same name inherited from the system environment, so the
        // program meets the simulated Mac, its socket and a home of its own. The "offscreen"
        // platform lets Qt draw without a display.
        environment.insert("QUINDLE_SIM_ROOT", QString::fromStdString(mac.rootPath()));
        environment.insert("QUINDLE_SOCKET", QString::fromStdString(mac.socketPath()));
        environment.insert("HOME", QString::fromStdString((root / "home").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }

    struct Run {
        // Stays -1 unless the program exits by itself, so a crash or a kill never passes for an
        // expected status.
        int status = -1;
        std::string said;
    };
    /// Runs the program to its end (with the suite's patience: drawing every window takes long on a
    /// busy machine).
    Run run(const QStringList& arguments) {
        QProcess bar;
        start(bar, arguments);
        Run r;
        // On a timeout the program is killed and waited for again, so that no running process
        // outlives its QProcess. The kill is no normal exit, which leaves the status at -1 beside
        // the recorded failure.
        if (!bar.waitForFinished(test::patienceMs)) {
            bar.kill();
            bar.waitForFinished(test::patienceMs);
            ADD_FAILURE() << "still running: " << arguments.join(' ').toStdString();
        }
        r.status = bar.exitStatus() == QProcess::NormalExit ? bar.exitCode() : -1;
        r.said = bar.readAllStandardError().toStdString();
        return r;
    }
    void start(QProcess& bar, const QStringList& arguments) {
        bar.setProcessEnvironment(environment);
        const uid_t uid = protectedUID();
        // Runs in the child, between fork and exec. Groups and gid must change before the uid:
        // once setuid has given up root, the other two calls would be refused. _exit skips the
        // exit handlers inherited from the test program, and 90 differs from the 0 and 1 the tests
        // expect.
        bar.setChildProcessModifier([uid] {
            if (::getuid() == uid) return;
            if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(uid) != 0) ::_exit(90);
        });
        bar.start(program(), arguments);
        // A fatal assertion returns from this function only; the caller carries on with the
        // failure recorded.
        ASSERT_TRUE(bar.waitForStarted(test::patienceMs));
    }
    QString out(const std::string& name) { return QString::fromStdString((mac.root() / "out" / name).string()); }
    std::vector<std::string> filesIn(const std::string& name) {
        std::vector<std::string> names;
        std::error_code error;
        // With an error code a missing folder gives an empty list instead of an exception, so "no
        // folder" and "nothing in it" look alike to the tests.
        for (const auto& f : std::filesystem::directory_iterator(mac.root() / "out" / name, error))
            names.push_back(f.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Its daemon is stopped until a test calls mac.start().
    SimulatedMac mac;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

/// Nothing of the menu-bar program's own start: no background service, no updater, no item.
void expectNoServices(const std::string& said) {
    for (const char* service : {"presence", "updater", "closed-apps", "Dock", "Chrome-profile"})
        EXPECT_EQ(said.find(service), std::string::npos) << service << " in: " << said;
}

TEST_F(RenderProgram, WithTheDaemonStoppedTheRendersEndWithOneAndTheLiveWindowsStillOpen) {
    for (const char* flag : {"--render", "--render-windows"}) {
        const Run r = run({flag, out("none")});
        EXPECT_EQ(r.status, 1) << flag << r.said;
        EXPECT_NE(r.said.find("no snapshot from the daemon: Quindle isn't running (connect "), std::string::npos)
            << flag << r.said;
        EXPECT_TRUE(filesIn("none").empty()) << flag;
        expectNoServices(r.said);
    }

    // The live windows stay open until closed, so this mode cannot go through run(), which waits
    // for the end.
    QProcess live;
    start(live, {"--windows"});
    std::string said;
    ASSERT_TRUE(waitFor([&] {
        live.waitForReadyRead(50);
        // Each read takes what has arrived since the last, and the awaited line may come in
        // pieces, so the text is gathered across polls.
        said += live.readAllStandardError().toStdString();
        return said.find("opened 11 windows;") != std::string::npos;
    }, test::patienceMs)) << said;
    // Still running 300 ms after its announcement, the program did not end for want of a daemon.
    EXPECT_FALSE(live.waitForFinished(300)) << said;
    EXPECT_EQ(said.find("not built yet"), std::string::npos) << said;
    expectNoServices(said);
    live.kill();
    live.waitForFinished(test::patienceMs);
}

TEST_F(RenderProgram, WithTheDaemonRunningTheFirstModeOfTheTableRuns) {
    ASSERT_TRUE(mac.start()) << mac.diagnostics();

    // The window renders come before the stills.
    Run r = run({"--render-windows", out("a"), "--render", out("b")});
    EXPECT_EQ(r.status, 0) << r.said << mac.diagnostics();
    // Twenty-three pictures in two appearances make 46 files. The list is in byte order, as
    // filesIn sorts, so "window-920-" comes before "window-about".
    EXPECT_EQ(filesIn("a"), (std::vector<std::string>{"panel-window-dark.png", "panel-window-light.png",
                                                       "savebar-dark.png", "savebar-light.png", "stopcard-dark.png", "stopcard-light.png",
                                                       "window-920-about-dark.png", "window-920-about-light.png", "window-920-admin-dark.png", "window-920-admin-light.png",
                                                       "window-920-blocking-dark.png", "window-920-blocking-light.png", "window-920-breaks-dark.png", "window-920-breaks-light.png",
                                                       "window-920-changes-dark.png", "window-920-changes-light.png", "window-920-codes-dark.png", "window-920-codes-light.png",
                                                       "window-920-focus-dark.png", "window-920-focus-light.png", "window-920-guardian-dark.png", "window-920-guardian-light.png",
                                                       "window-920-overview-dark.png", "window-920-overview-light.png", "window-920-sets-dark.png", "window-920-sets-light.png",
                                                       "window-about-dark.png", "window-about-light.png",
                                                       "window-admin-dark.png", "window-admin-light.png", "window-blocking-dark.png",
                                                       "window-blocking-light.png", "window-breaks-dark.png", "window-breaks-light.png",
                                                       "window-changes-dark.png", "window-changes-light.png", "window-codes-dark.png",
                                                       "window-codes-light.png", "window-focus-dark.png",
                                                       "window-focus-light.png", "window-guardian-dark.png", "window-guardian-light.png",
                                                       "window-overview-dark.png", "window-overview-light.png", "window-sets-dark.png",
                                                       "window-sets-light.png"}))
        << r.said;
    // Also shows that whatever the next run leaves in this folder is its own.
    EXPECT_TRUE(filesIn("b").empty());
    expectNoServices(r.said);

    // The onboarding flag as the last argument has no folder: the stills run, from the daemon.
    r = run({"--render", out("b") + "/", "--render-onboarding"});
    EXPECT_EQ(r.status, 0) << r.said << mac.diagnostics();
    EXPECT_EQ(filesIn("b"), registryFiles(Shots::Mode::stills)) << r.said;
    EXPECT_TRUE(holdsAll(filesIn("b"), snapshotStills()));
    // Stills are drawn at twice their width in points: 800 pixels for a 400-point panel, 496 for a
    // 248-point sidebar.
    EXPECT_EQ(QImage(out("b/panel-dark.png")).width(), 800);
    EXPECT_EQ(QImage(out("b/sidebar-settings-light.png")).width(), 496);
    expectNoServices(r.said);
}

}  // namespace
}  // namespace quindle::test
