// The built program: the keyboard check, and one instance per user and Mac.

#include <sys/stat.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "ShellTesting.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

const QString program = QString(quindle::test::appBundle()) + "/Contents/MacOS/QuindleBar";

/// A simulated Mac without a daemon, and a private runtime folder for the instance's socket.
class Program : public ::testing::Test {
protected:
    Program() {
        std::filesystem::create_directories(root / "home");
        std::filesystem::create_directories(root / "run");
        ::chmod((root / "run").c_str(), 0700);
        environment.insert("QUINDLE_SIM_ROOT", QString::fromStdString(root.path().string()));
        environment.insert("QUINDLE_SOCKET", QString::fromStdString((root / "none.sock").string()));
        environment.insert("HOME", QString::fromStdString((root / "home").string()));
        environment.insert("XDG_RUNTIME_DIR", QString::fromStdString((root / "run").string()));
        environment.insert("QT_QPA_PLATFORM", "offscreen");
    }
    ~Program() override {
        for (auto* p : started) {
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(test::patienceMs);
            }
            delete p;
        }
    }
    QProcess* start(const QStringList& arguments) {
        auto* p = new QProcess;
        started.push_back(p);
        p->setProcessEnvironment(environment);
        p->start(program, arguments);
        EXPECT_TRUE(p->waitForStarted(test::patienceMs));
        return p;
    }

    Sandbox root;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    std::vector<QProcess*> started;
};

TEST_F(Program, TheKeyboardCheckPrintsOneWordAndExits) {
    for (const char* grant : {"", "granted"}) {
        if (*grant) root.write("sim/input-monitoring", std::string(grant) + "\n");
        QProcess* p = start({"--render", "--keyboard-check"});
        ASSERT_TRUE(p->waitForFinished(test::patienceMs));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
        EXPECT_EQ(p->readAllStandardOutput().toStdString(), *grant ? "granted\n" : "no\n");
        // Nothing else started: not even the notes of the parts still to come.
        EXPECT_EQ(p->readAllStandardError().toStdString(), "");
    }
}

TEST_F(Program, ASecondStartMakesTheFirstShowSetUpAndExitsZero) {
    QProcess* first = start({});
    // The first listens for later starts before its presence reports begin, which it logs.
    std::string said;
    ASSERT_TRUE(waitFor([&] {
        first->waitForReadyRead(50);
        said += first->readAllStandardError().toStdString();
        return said.find("presence: ") != std::string::npos;
    }, test::patienceMs)) << said;
    EXPECT_EQ(said.find("does not support raise()"), std::string::npos) << said;

    QProcess* second = start({"--setup"});
    ASSERT_TRUE(second->waitForFinished(test::patienceMs));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const std::string secondSaid = second->readAllStandardError().toStdString();
    EXPECT_EQ(secondSaid.find("presence"), std::string::npos) << secondSaid;
    EXPECT_EQ(secondSaid.find("updater"), std::string::npos) << secondSaid;

    ASSERT_TRUE(waitFor([&] {
        first->waitForReadyRead(50);
        said += first->readAllStandardError().toStdString();
        // The set-up window comes to the front (the offscreen platform says it cannot raise it).
        return said.find("does not support raise()") != std::string::npos;
    }, test::patienceMs)) << said;
    EXPECT_EQ(first->state(), QProcess::Running);
}

}  // namespace
}  // namespace quindle::test
