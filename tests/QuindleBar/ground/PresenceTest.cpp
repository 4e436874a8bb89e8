// Presence reports: nothing before the first hardware event, reports at once on that event and
// on locks, the words sent, the log lines and the late Input Monitoring grant. (DesktopProgramTest
// has the built program's reports accepted by the daemon of a simulated Mac.)

#include <fstream>
#include <regex>

#include <QThreadPool>

#include <gtest/gtest.h>

#include "DesktopFakes.h"
#include "Patience.h"
#include "ShellTesting.h"
#include "StandInDaemon.h"
#include "ground/DeliveryWatch.h"
#include "ground/Presence.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;
using Words = std::vector<std::string>;

constexpr int64_t mouseMoved = 5, leftMouseDown = 1, keyDown = 10;

class PresenceTest : public ::testing::Test {
protected:
    PresenceTest() : daemon((box / "q.sock").string()) {
        std::filesystem::create_directories(box / "Library/Logs");
        apps.apps = {{501, "com.apple.Notes", "Notes", false}};
        apps.front = 501;
    }
    ~PresenceTest() override { presence.reset(); }

    void make(std::chrono::milliseconds interval = std::chrono::hours(1)) {
        Presence::Options options;
        options.daemon = DaemonConnection(daemon.path());
        options.logFile = (box / "Library/Logs/quindle-bar.log").string();
        options.interval = interval;
        options.clock = clock;
        options.echo = [this](const std::string& line) {
            std::lock_guard guard(echoLock);
            echoed += line;
        };
        presence = std::make_unique<Presence>(input, apps, options);
        presence->start();
    }
    /// The input of a simulated Mac below the box, with no event yet.
    std::unique_ptr<platform::InputSource> simulatedMac() const {
        box.write("sim/input-events", "");
        return platform::InputSource::simulated(box.path().string());
    }
    /// A reporter's options on the test's daemon whose timer never fires by itself, with no log.
    Presence::Options quietOptions() const {
        Presence::Options options;
        options.daemon = DaemonConnection(daemon.path());
        options.interval = std::chrono::hours(1);
        options.clock = clock;
        options.echo = {};
        return options;
    }
    std::vector<Words> reports() const { return daemon.requests("presence"); }
    bool reportsReach(size_t count) {
        return waitFor([&] { return reports().size() >= count; });
    }
    /// The log's lines without their time stamps, which must each be "yyyy-MM-dd HH:mm:ss".
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::ifstream in(box / "Library/Logs/quindle-bar.log");
        static const std::regex stamped(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  presence: (.*)$)");
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(line, m, stamped)) << line;
            lines.push_back(m.size() > 1 ? m[1].str() : line);
        }
        return lines;
    }
    bool logged(const std::string& line) {
        return waitFor([&] {
            auto lines = logLines();
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        });
    }

    Sandbox box;
    StandInDaemon daemon;
    FakeInput input;
    FakeApplications apps;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(Date::since1970(1'765'000'000));
    std::unique_ptr<Presence> presence;
    std::mutex echoLock;
    std::string echoed;
};

TEST_F(PresenceTest, NothingIsSentBeforeAHardwareEventAlsoAcrossLocksAndProgramsEventsDoNotCount) {
    make(20ms);
    input.lock(true);
    input.lock(false);
    input.event(4242, leftMouseDown);  // posted by another program
    QTest::qWait(200);                 // several ticks
    EXPECT_TRUE(reports().empty());
    EXPECT_FALSE(presence->seenHardware());
}

TEST_F(PresenceTest, TheFirstHardwareEventReportsAtOnceAndLocksReportAtOnce) {
    make();
    clock->advance(30);
    input.event(0, mouseMoved);
    ASSERT_TRUE(reportsReach(1));
    EXPECT_EQ(reports()[0], (Words{"presence", "0", "unlocked", "com.apple.notes"}));

    clock->advance(7.9);  // cut to whole seconds
    input.lock(true);
    ASSERT_TRUE(reportsReach(2));
    EXPECT_EQ(reports()[1], (Words{"presence", "7", "locked", "com.apple.notes"}));

    apps.front.reset();
    clock->advance(5);
    input.event(4242, mouseMoved);  // does not move the last human input
    input.lock(false);
    ASSERT_TRUE(reportsReach(3));
    EXPECT_EQ(reports()[2], (Words{"presence", "12", "unlocked", "-"}));
}

TEST_F(PresenceTest, TheTimerReportsWithAGrowingIdleTimeWhileLocked) {
    input.session = true;  // the session says locked at start
    make(50ms);
    input.event(0, leftMouseDown);
    ASSERT_TRUE(reportsReach(1));
    clock->advance(10);
    // A tick may have reported before the clock moved; a later one reports the ten seconds.
    const Words tenIdle{"presence", "10", "locked", "com.apple.notes"};
    ASSERT_TRUE(waitFor([&] { return !reports().empty() && reports().back() == tenIdle; }));
    EXPECT_TRUE(presence->locked());
}

TEST_F(PresenceTest, TheLogSaysWhatWasSeenAndTheFirstAcceptedReportOnce) {
    make();
    input.event(0, mouseMoved);
    ASSERT_TRUE(logged("first report accepted: idle 0 s, unlocked"));
    presence->report();
    presence->report();
    ASSERT_TRUE(reportsReach(3));
    ASSERT_TRUE(waitFor([&] { return daemon.requests().size() >= 3; }));
    QTest::qWait(100);
    EXPECT_EQ(logLines(), (std::vector<std::string>{
                              "input monitoring not granted",
                              "monitoring mouse only",
                              "first hardware event seen (type 5)",
                              "first report accepted: idle 0 s, unlocked",
                          }));
    EXPECT_TRUE(presence->reported());
    // Every line also goes to standard error.
    std::lock_guard guard(echoLock);
    EXPECT_NE(echoed.find("  presence: first report accepted: idle 0 s, unlocked\n"), std::string::npos);
}

TEST_F(PresenceTest, RefusedAndUnsentReportsAreLoggedEachTime) {
    daemon.answer([](const Words&) { return Reply{false, "Only the Quindle menu bar app may report presence."}; });
    make();
    input.event(0, mouseMoved);
    ASSERT_TRUE(logged("report refused: Only the Quindle menu bar app may report presence."));
    presence->report();
    ASSERT_TRUE(waitFor([&] {
        auto lines = logLines();
        return std::count(lines.begin(), lines.end(), "report refused: Only the Quindle menu bar app may report presence.") == 2;
    }));
    EXPECT_FALSE(presence->reported());

    Presence::Options options;
    options.daemon = DaemonConnection((box / "nobody.sock").string());
    options.logFile = (box / "Library/Logs/quindle-bar.log").string();
    options.clock = clock;
    options.echo = {};
    FakeInput other;
    Presence lonely(other, apps, options);
    lonely.start();
    other.event(0, mouseMoved);
    ASSERT_TRUE(waitFor([&] {
        for (const auto& line : logLines())
            if (line.rfind("report not sent: Quindle isn't running (", 0) == 0) return true;
        return false;
    })) << box.read("Library/Logs/quindle-bar.log");

    // Without its folder the log loses the line and nothing else happens.
    Presence::Options nowhere = options;
    nowhere.logFile = (box / "missing/folder/quindle-bar.log").string();
    FakeInput third;
    Presence quiet(third, apps, nowhere);
    quiet.start();
    EXPECT_FALSE(std::filesystem::exists(box / "missing"));
}

TEST_F(PresenceTest, ALateGrantAddsTheKeyboardAndSaysSoOnce) {
    make(20ms);
    EXPECT_FALSE(presence->keyboardCovered());
    input.event(0, keyDown);  // no keyboard monitor yet
    EXPECT_FALSE(presence->seenHardware());
    input.granted = true;
    ASSERT_TRUE(waitFor([&] { return presence->keyboardCovered(); }));
    QTest::qWait(100);  // more ticks
    EXPECT_EQ(input.keyboardMonitors, 1);
    auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "input monitoring granted; now monitoring the keyboard too"), 1);
    input.event(0, keyDown);
    EXPECT_TRUE(presence->seenHardware());
    EXPECT_TRUE(logged("first hardware event seen (type 10)"));
}

// The sending outlives the reporter: what it learns afterwards goes neither to the log nor to the
// echo, whose owner may be gone with the reporter.
TEST_F(PresenceTest, AReportAnsweredOnlyOnceTheReporterIsGoneSaysNothing) {
    daemon.hold("presence");
    make();
    input.event(0, mouseMoved);
    ASSERT_TRUE(waitFor([&] { return daemon.held() == 1; }));
    presence.reset();
    const std::vector<std::string> logged = logLines();
    const std::string heard = [&] {
        std::lock_guard guard(echoLock);
        return echoed;
    }();
    ASSERT_TRUE(daemon.release());
    ASSERT_TRUE(QThreadPool::globalInstance()->waitForDone(test::patienceMs));
    EXPECT_EQ(logLines(), logged);
    std::lock_guard guard(echoLock);
    EXPECT_EQ(echoed, heard);
}

TEST_F(PresenceTest, GrantedAtStartTheKeyboardIsWatchedAtOnce) {
    input.granted = true;
    make();
    EXPECT_TRUE(presence->keyboardCovered());
    EXPECT_EQ(logLines(), (std::vector<std::string>{"input monitoring granted", "monitoring mouse and keyboard"}));
}

TEST_F(PresenceTest, TheTimerRunsOnlyForReportsOrForAGrantNothingTellsOf) {
    // The fake, like the system, tells of no grant: until it comes it is asked for on the timer.
    make(20ms);
    EXPECT_TRUE(presence->ticking());
    input.granted = true;
    ASSERT_TRUE(waitFor([&] { return presence->keyboardCovered(); }));
    EXPECT_FALSE(presence->ticking()) << "nothing left to do before a person is seen";
    input.event(0, mouseMoved);
    EXPECT_TRUE(presence->ticking());
    ASSERT_TRUE(reportsReach(3)) << "the first at once, then on the timer";

    // On the simulated Mac the grant lands in a watched file: no timer waits for it.
    auto simulated = simulatedMac();
    Presence watching(*simulated, apps, quietOptions());
    watching.start();
    EXPECT_FALSE(watching.keyboardCovered());
    EXPECT_FALSE(watching.ticking());
    box.write("sim/input-monitoring", "granted");
    ASSERT_TRUE(waitFor([&] { return watching.keyboardCovered(); }, test::patienceMs));
    EXPECT_FALSE(watching.ticking());
    std::ofstream(box / "sim/input-events", std::ios::app | std::ios::binary) << "0 10\n";
    ASSERT_TRUE(waitFor([&] { return watching.seenHardware(); }, test::patienceMs));
    EXPECT_TRUE(watching.ticking());
}

TEST_F(PresenceTest, OnTheSimulatedMacInputArrivesWhenItsFilesChangeWithNoTimerToAskForIt) {
    auto simulated = simulatedMac();
    Presence watching(*simulated, apps, quietOptions());
    watching.start();
    ASSERT_TRUE(watching.delivering());
    EXPECT_FALSE(watching.delivering()->polls());
    EXPECT_TRUE(watching.delivering()->watches());

    std::ofstream(box / "sim/input-events", std::ios::app | std::ios::binary) << "4242 5\n0 5\n";
    ASSERT_TRUE(waitFor([&] { return watching.seenHardware(); }, test::patienceMs));
    ASSERT_TRUE(reportsReach(1));
    EXPECT_EQ(reports()[0], (Words{"presence", "0", "unlocked", "com.apple.notes"}));

    // The lock file made and taken away again: each at once, without a tick of the report timer.
    box.write("sim/screen-locked", "");
    ASSERT_TRUE(waitFor([&] { return watching.locked(); }, test::patienceMs));
    ASSERT_TRUE(reportsReach(2));
    EXPECT_EQ(reports()[1][2], "locked");
    std::filesystem::remove(box / "sim/screen-locked");
    ASSERT_TRUE(waitFor([&] { return !watching.locked(); }, test::patienceMs));
    ASSERT_TRUE(reportsReach(3));
    EXPECT_EQ(reports()[2][2], "unlocked");
}

TEST_F(PresenceTest, OnTheSimulatedMacAnEventWrittenBeforeTheWatchBeganArrivesWithNoChangeAfter) {
    // Written once the source is made, so an event, but before the reporter watches the files: no
    // change comes after it to wake the reporter.
    auto simulated = simulatedMac();
    std::ofstream(box / "sim/input-events", std::ios::app | std::ios::binary) << "0 5\n";
    Presence watching(*simulated, apps, quietOptions());
    watching.start();
    ASSERT_TRUE(waitFor([&] { return watching.seenHardware(); }, test::patienceMs));
    ASSERT_TRUE(reportsReach(1));
    EXPECT_EQ(reports()[0], (Words{"presence", "0", "unlocked", "com.apple.notes"}));
}

}  // namespace
}  // namespace quindle::test
