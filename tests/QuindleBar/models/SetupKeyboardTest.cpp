// Keyboard access on a simulated Mac: asking for the grant, the watch's checks and pauses, the
// restart into the keyboard step when only a fresh copy sees the grant, and the fresh check run
// against the built application.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include <unistd.h>

#include <QCoreApplication>
#include <QThread>
#include <gtest/gtest.h>

#include "LaunchFakes.h"
#include "Patience.h"
#include "SetupTesting.h"
#include "Workspace.h"
#include "models/MacChecks.h"
#include "models/SetupReopen.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using Step = SetupStep;

// The model's collaborators are replaced here: the grant and the prompt are lambdas over the
// fields below, and installation and process are fakes. Only this process's own view of the grant
// is in grant; what a fresh copy would see comes from checks.
class SetupKeyboardTest : public SetupFixture {
protected:
    // The restart leaves its reopen-setup note under the home folder, so HOME points into the test
    // root, where the tests can read and delete it.
    SetupKeyboardTest() { setEnv("HOME", (root / "home").string()); }

    // The lambdas capture the fixture and read grant at each call, so a test can change the answer
    // while a watch is already running.
    SetupModel::Options keyboardOptions() {
        auto o = options();
        o.keyboardGrant = [this] {
            ++ownChecks;
            return grant;
        };
        o.askForKeyboard = [this] { ++asked; };
        o.install = install;
        o.process = process;
        return o;
    }
    /// Watches and waits for the answer.
    std::optional<bool> watch(SetupModel& m, bool once) {
        // Stays empty if no answer comes within patienceMs, so comparing with
        // optional<bool>(false) tells a refusal from a missing answer.
        std::optional<bool> found;
        m.watchKeyboardGrant(once, [&](bool g) { found = g; });
        waitFor([&] { return found.has_value(); }, test::patienceMs);
        return found;
    }
    /// The shell stand-in writes its arguments, NUL after each, to <root>/sh-args.
    void recordShell() {
        // The doubled backslash leaves \0 for the shell's printf, which repeats its format for
        // each argument: "-c" and a line come out as -c, NUL, line, NUL. Arguments with spaces or
        // quotes thus stay distinguishable.
        root.write("bin/sh", "#!/bin/sh\nprintf '%s\\0' \"$@\" > \"$QUINDLE_SIM_ROOT/sh-args\"\n");
        std::filesystem::permissions(root / "bin/sh", std::filesystem::perms::owner_all);
    }

    bool grant = false;
    int ownChecks = 0;
    int asked = 0;
    // Must stay above install and process: members are initialised in declaration order, and both
    // fakes are built from the log.
    LaunchLog log;
    std::shared_ptr<FakeInstall> install = std::make_shared<FakeInstall>(log);
    std::shared_ptr<FakeProcess> process = std::make_shared<FakeProcess>(log);
};

TEST_F(SetupKeyboardTest, WithTheGrantTheRequestOnlyMarksIt) {
    grant = true;
    SetupModel m(keyboardOptions());
    // Cleared first, so that the true expected below can only come from the request.
    m.setKeyboardGranted(false);
    m.requestKeyboard();
    EXPECT_TRUE(m.keyboardGranted());
    EXPECT_EQ(asked, 0) << "no prompt";
    EXPECT_EQ(checks->inputMonitoringOpened, 0);
    EXPECT_EQ(checks->freshChecks, 0);
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(SetupKeyboardTest, WithoutItTheRequestAsksThenOpensTheSettingsAndWatchesLong) {
    SetupModel m(keyboardOptions());
    m.requestKeyboard();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(checks->freshChecks, 0) << "not before the pause";
    ASSERT_TRUE(passSleepOf(SetupModel::keyboardAskPause));
    ASSERT_TRUE(waitFor([&] { return checks->inputMonitoringOpened == 1; }, test::patienceMs));
    EXPECT_EQ(checks->checksBeforeOpening, 1) << "one check first";
    ASSERT_TRUE(waitFor([&] { return sleepsOf(SetupModel::keyboardCheckPause) == 1; }, test::patienceMs)) << "then the long watch";
    // One from the single check before the settings opened, one from the long watch, which checks
    // before its first pause.
    EXPECT_EQ(checks->freshChecks, 2);
    EXPECT_FALSE(m.keyboardGranted());
}

TEST_F(SetupKeyboardTest, OneCheckNeverSleepsAndALongWatchChecksNinetyTimesTwoSecondsApart) {
    SetupModel m(keyboardOptions());
    // Counted from here, so that any check made while the model is constructed stays out of the
    // sums.
    const int before = ownChecks;
    EXPECT_EQ(watch(m, true), std::optional<bool>(false));
    EXPECT_EQ(ownChecks - before, 1);
    EXPECT_EQ(checks->freshChecks, 1);
    EXPECT_TRUE(sleeps.empty());

    std::optional<bool> found;
    m.watchKeyboardGrant(false, [&](bool g) { found = g; });
    const Date start = clock->now();
    const int passed = passSleepsUntil(SetupModel::keyboardCheckPause, [&] { return found.has_value(); });
    // 90 checks with a 2 s pause after each make the 180 s measured below. The totals of 91
    // include the single check made earlier.
    EXPECT_EQ(passed, 90);
    EXPECT_EQ(found, std::optional<bool>(false));
    EXPECT_EQ(ownChecks - before, 91);
    EXPECT_EQ(checks->freshChecks, 91);
    EXPECT_EQ(clock->now().secondsSince1970 - start.secondsSince1970, 180);
    EXPECT_FALSE(m.keyboardGranted()) << "left as it was";

    // The grant turning up in this process ends the next check at once.
    SetupModel again(keyboardOptions());
    again.watchKeyboardGrant(false, [&](bool g) { found = g; });
    // found still holds false from the watch above; without the reset the wait below would be over
    // before this watch had answered.
    found.reset();
    ASSERT_TRUE(passSleepOf(SetupModel::keyboardCheckPause));
    // Granted between two pauses, so the watch has to notice a change midway. This process sees
    // the grant itself, which is why no restart follows.
    grant = true;
    ASSERT_TRUE(passSleepOf(SetupModel::keyboardCheckPause));
    ASSERT_TRUE(waitFor([&] { return found.has_value(); }, test::patienceMs));
    EXPECT_EQ(found, std::optional<bool>(true));
    EXPECT_TRUE(again.keyboardGranted());
    EXPECT_FALSE(again.relaunching());
}

TEST_F(SetupKeyboardTest, AGrantOnlyAFreshCopySeesRestartsIntoTheKeyboardStep) {
    recordShell();
    // grant stays false, so this process and a fresh copy disagree: the combination that calls for
    // a restart.
    checks->answers.fresh = true;
    struct Case {
        const char* bundle;
        bool agent;
        std::string line;
    };
    const Case cases[] = {
        {"Users/x/It's/quindle.app", false, "sleep 1; /usr/bin/open -a '/Users/x/It'\\''s/quindle.app'"},
        {"Applications/quindle.app", true,
         "sleep 1; /bin/launchctl kickstart -k gui/" + std::to_string(::getuid()) + "/studio.ostrel.quindle.bar"},
    };
    for (const auto& c : cases) {
        // What the previous case left must go: an old sh-args or exit status would fail the "not
        // before" checks, and an old note in home could pass for a new one.
        std::filesystem::remove(root / "sh-args");
        std::filesystem::remove_all(root / "home");
        sleeps.clear();
        process->exitStatus.reset();
        install->agentRunsUs = c.agent;
        bundlePath = (root / c.bundle).string();
        SetupModel m(keyboardOptions());
        m.setStep(Step::keyboard);
        std::optional<bool> found;
        m.watchKeyboardGrant(false, [&](bool g) { found = g; });
        ASSERT_TRUE(waitFor([&] { return m.relaunching(); }, test::patienceMs)) << c.bundle;
        EXPECT_TRUE(m.keyboardGranted());
        EXPECT_EQ(root.read("home/Library/Caches/studio.ostrel.quindle/reopen-setup"), "keyboard");
        EXPECT_FALSE(std::filesystem::exists(root / "sh-args")) << "not before 1.2 s";
        ASSERT_TRUE(passSleepOf(SetupModel::relaunchPause));
        EXPECT_EQ(found, std::optional<bool>(true));
        // Waits for the content, not for the file, because the shell's redirection creates sh-args
        // empty before printf fills it.
        ASSERT_TRUE(waitFor([&] { return root.read("sh-args").find(c.line) != std::string::npos; }, test::patienceMs))
            << c.bundle;
        // The NUL is added as a character, since a literal "-c\0" would end at it when converted
        // to a string.
        EXPECT_EQ(root.read("sh-args"), "-c" + std::string(1, '\0') + c.line + '\0');
        EXPECT_FALSE(process->exitStatus) << "not before 0.2 s";
        ASSERT_TRUE(passSleepOf(SetupModel::quitAfterRelaunch));
        EXPECT_EQ(process->exitStatus, std::optional<int>(0));
    }
}

TEST_F(SetupKeyboardTest, TheRestartLineKeepsAnyBundlePathOneShellWord) {
    // Inside single quotes the shell expands nothing, so $(...), backquotes and semicolons stay
    // plain text. Only a single quote needs care: it becomes '\'' (close, escaped quote, reopen),
    // so It's turns into 'It'\''s', and two quotes in a row give that sequence twice.
    const std::pair<std::string, std::string> cases[] = {
        {"/Applications/quindle.app", "sleep 1; /usr/bin/open -a '/Applications/quindle.app'"},
        {"/Users/x/It's/quindle.app", "sleep 1; /usr/bin/open -a '/Users/x/It'\\''s/quindle.app'"},
        {"/Users/x/$(rm -rf ~); `id`/q.app", "sleep 1; /usr/bin/open -a '/Users/x/$(rm -rf ~); `id`/q.app'"},
        {"/Users/x/''/q.app", "sleep 1; /usr/bin/open -a '/Users/x/'\\'''\\''/q.app'"},
    };
    for (const auto& [path, line] : cases) EXPECT_EQ(SetupModel::relaunchLine(false, 501, path), line) << path;
    // Under the agent the line names the user's launchd service instead of the bundle, so the path
    // and its quote don't appear, while the user id, 501, does.
    EXPECT_EQ(SetupModel::relaunchLine(true, 501, "/Users/x/It's/quindle.app"),
              "sleep 1; /bin/launchctl kickstart -k gui/501/studio.ostrel.quindle.bar");
}

TEST_F(SetupKeyboardTest, TheFreshCheckRunsTheBuiltAppWithinItsLimit) {
    MacChecks mac(root.path().string(), DaemonConnection(socketPath), (root / "home").string());
    mac.setFreshCheck(quindle::test::appProgram());
    EXPECT_FALSE(mac.keyboardFresh()) << "no grant on the simulated Mac";
    // The file is changed between calls on the same object, so an answer remembered from an
    // earlier call would fail here.
    root.write("sim/input-monitoring", "granted\n");
    EXPECT_TRUE(mac.keyboardFresh());
    root.write("sim/input-monitoring", "denied\n");
    EXPECT_FALSE(mac.keyboardFresh());

    // A copy that hangs counts as not granted, once its limit has passed.
    root.write("sim/input-monitoring", "granted\n");
    // It would hang for longer than the test waits: only the limit ends it.
    root.write("slow-app", "#!/bin/sh\nexec sleep 3600\n");
    std::filesystem::permissions(root / "slow-app", std::filesystem::perms::owner_all);
    // The simulated grant is in place, so false can't come from a denial. exec lets sleep take
    // over the shell's process, so ending that one process leaves no sleep behind.
    mac.setFreshCheck((root / "slow-app").string(), 0.3);
    EXPECT_FALSE(mac.keyboardFresh());
    mac.setFreshCheck((root / "missing-app").string());
    EXPECT_FALSE(mac.keyboardFresh()) << "a copy that cannot start";

    // The list of opened URLs belongs to the whole process and may already hold entries, so the
    // test compares with its size beforehand.
    const size_t opened = platform::Workspace::openedURLs().size();
    mac.openInputMonitoring();
    ASSERT_EQ(platform::Workspace::openedURLs().size(), opened + 1);
    EXPECT_EQ(platform::Workspace::openedURLs().back(),
              "x-apple.systempreferences:com.apple.preference.security?Privacy_ListenEvent");
}

TEST_F(SetupKeyboardTest, TheWatchRunsTheFreshCheckOffTheMainThread) {
    // A fresh copy that takes its time leaves the main thread free meanwhile.
    class SlowChecks : public FixedChecks {
    public:
        // Atomic because the check writes it on whichever thread it runs, while the test reads it
        // on the main one.
        std::atomic<bool> onMainThread{false};
        bool keyboardFresh() override {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) onMainThread = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return FixedChecks::keyboardFresh();
        }
    };
    auto o = keyboardOptions();
    // Hides the fixture's checks, so the expectation at the end reads the object the model really
    // uses.
    auto checks = std::make_shared<SlowChecks>();
    o.checks = checks;
    SetupModel m(o);
    std::optional<bool> found;
    m.watchKeyboardGrant(true, [&](bool g) { found = g; });
    // The check takes 400 ms, so an answer already here would mean that the call had waited for
    // it.
    EXPECT_FALSE(found);
    ASSERT_TRUE(waitFor([&] { return found.has_value(); }, test::patienceMs));
    EXPECT_EQ(found, std::optional<bool>(false));
    EXPECT_FALSE(checks->onMainThread);
}

}  // namespace
}  // namespace quindle::test
