// The screenshot tool in this process, on a stand-in daemon: which files each mode writes and in
// what order, their size and background, the samples, the failures and the live panel's refit.

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <utility>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "ShellTesting.h"
#include "ShotFiles.h"
#include "StandInDaemon.h"
#include "SimulatedMac.h"
#include "StandInService.h"
#include "app/Renderer.h"
#include "app/Shots.h"
#include "base/Time.h"
#include "base/Version.h"
#include "changes/Snapshot.h"
#include "codes/CodesPane.h"
#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "ground/WallClock.h"
#include "install/InstallerView.h"
#include "models/RenderSamples.h"
#include "models/SetupModel.h"
#include "services/SocketClient.h"
#include "ui/GuardianPasswordSheet.h"
#include "ui/ScreenKit.h"
#include "ui/Sidebar.h"
#include "ui/SmallRows.h"

namespace quindle::test {
namespace {

using Appearance = Brand::Appearance;

class NoSetup : public SetupSeams {
public:
    LocalChecks& localChecks() override { return checks; }
    FixedChecks checks;
    std::optional<std::string> payloadPath() override { return std::nullopt; }
    void unregisterOwnSafariExtension() override {}
    void loadLocal(std::function<void()>) override { ++loads; }
    std::string localVersion() override { return ""; }
    bool notSetUp() override { return false; }
    void go(const std::string&) override {}
    void showWindow() override {}
    void showRehearsal() override {
        ++rehearsals;
        if (rehearsalWindow) rehearsalWindow->show();
    }
    std::optional<std::string> takeReopen() override { return std::nullopt; }
    int loads = 0;
    int rehearsals = 0;
    /// The window the rehearsal shows, if any.
    QWidget* rehearsalWindow = nullptr;
};

/// A view of a fixed size that notes, each time it is drawn, its entry and appearance, and
/// whether views were to start expanded when it was made.
class TestView : public QWidget {
public:
    TestView(std::string name, std::vector<std::string>& log, QSize size, bool expanded)
        : expanded(expanded), name_(std::move(name)), log_(log) {
        setMinimumSize(size);
        setMaximumWidth(size.width());  // narrower than its frame, so the background shows
    }
    QSize sizeHint() const override { return hint_ ? QSize(minimumWidth(), *hint_) : minimumSize(); }
    void setHintHeight(int height) {
        hint_ = height;
        updateGeometry();
    }
    bool expanded;

protected:
    void paintEvent(QPaintEvent*) override {
        log_.push_back(name_);
        QPainter(this).fillRect(rect(), Qt::magenta);
    }

private:
    std::string name_;
    std::vector<std::string>& log_;
    std::optional<int> hint_;
};

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& file : std::filesystem::directory_iterator(folder, error)) names.push_back(file.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class Rendering : public ::testing::Test {
protected:
    Rendering() {
        environment.set("QUINDLE_SOCKET", (root / "q.sock").string());
        environment.set("QUINDLE_SIM_ROOT", root.path().string());
        renderer.delays.stills = renderer.delays.onboarding = renderer.delays.windows = std::chrono::milliseconds(0);
        daemon.answer([](const StandInDaemon::Words& words) {
            return words.at(0) == "snapshot" ? Reply{true, snapshotText()} : Reply{true, ""};
        });
    }
    ~Rendering() override {
        for (QWidget* window : renderer.kept) delete window;
    }

    /// Registers a test view for every entry of the mode but those named, noting the entry's key
    /// and the appearance of the palette it was made in.
    void registerTestViews(Shots::Mode mode, std::set<std::string> except = {}) {
        for (const auto& entry : Shots::entries(mode)) {
            if (except.count(entry.key)) continue;
            renderer.makers[entry.key] = [this, entry](const Shots::Context& c) {
                made.push_back(entry.key + " " + Renderer::word(c.appearance));
                madeOn[made.back()] = QApplication::palette().color(QPalette::Window);
                auto* view =
                    new TestView(entry.key, painted, QSize(std::max(entry.width / 2, 10), 40), c.modes.expandAll);
                views[entry.key + " " + Renderer::word(c.appearance)] = view;
                return view;
            };
        }
    }
    bool finished() {
        return waitFor([&] { return status.has_value(); }, test::patienceMs);
    }

    Sandbox root;
    ScopedEnvironment environment;
    StandInDaemon daemon{(root / "q.sock").string()};
    NoSetup setup;
    std::optional<int> status;
    Renderer renderer{{.setup = setup}, Shots::built(), [this](int s) { status = s; }};
    std::vector<std::string> made, painted;
    std::map<std::string, TestView*> views;  ///< of windows only: a still's view goes once drawn
    std::map<std::string, QColor> madeOn;
};

QColor corner(const std::filesystem::path& file) {
    QImage image(QString::fromStdString(file.string()));
    return image.isNull() ? QColor() : image.pixelColor(0, 0);
}

void expectGrey(QColor colour, int red, int green, int blue, const std::string& file) {
    EXPECT_NEAR(colour.red(), red, 1) << file;
    EXPECT_NEAR(colour.green(), green, 1) << file;
    EXPECT_NEAR(colour.blue(), blue, 1) << file;
}

TEST_F(Rendering, StillsAreDrawnDarkBeforeLightAtTwiceTheirWidthOnTheirBackground) {
    registerTestViews(Shots::Mode::stills, {"panel", "sidebar-settings"});
    const auto folder = root / "shots";
    testing::internal::CaptureStderr();
    renderer.run(folder.string());
    ASSERT_TRUE(finished());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0) << said;
    EXPECT_TRUE(renderer.modes.stills);

    // Made, and drawn, in table order within each appearance, every dark one first.
    std::vector<std::string> expected;
    for (const char* appearance : {"dark", "light"})
        for (const auto& entry : Shots::entries(Shots::Mode::stills))
            if (entry.key != "panel" && entry.key != "sidebar-settings") expected.push_back(entry.key + " " + appearance);
    EXPECT_EQ(made, expected);
    EXPECT_FALSE(painted.empty());

    EXPECT_EQ(filesIn(folder), registryFiles(Shots::Mode::stills));
    const std::vector<std::pair<std::string, int>> widths{
        {"panel-dark.png", 800},           {"sidebar-settings-light.png", 496}, {"settings-overview-dark.png", 1640},
        {"settings-codes-light.png", 1760}, {"settings-about-dark.png", 1240},   {"settings-sets-light.png", 1560},
        {"sidebar-setup-dark.png", 496},       {"sidebar-setup-unlocked-light.png", 496},
        {"settings-breaks-sample-dark.png", 1560},
    };
    for (const auto& [name, width] : widths) EXPECT_EQ(QImage(QString::fromStdString((folder / name).string())).width(), width) << name;
    for (const auto& name : filesIn(folder)) {
        if (name.find("dark") != std::string::npos) expectGrey(corner(folder / name), 31, 31, 33, name);
        else expectGrey(corner(folder / name), 237, 237, 237, name);
    }
    // The views are made in the appearance of their file.
    EXPECT_EQ(madeOn.at("settings-codes dark"), Brand::palette(Appearance::dark).color(QPalette::Window));
    EXPECT_EQ(madeOn.at("settings-codes light"), Brand::palette(Appearance::light).color(QPalette::Window));
}

TEST_F(Rendering, AFolderWithATrailingSlashGivesTheSameFiles) {
    renderer.run((root / "a").string());
    ASSERT_TRUE(finished());
    status.reset();
    renderer.run((root / "b").string() + "/");
    ASSERT_TRUE(finished());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(filesIn(root / "a"), filesIn(root / "b"));
    EXPECT_EQ(filesIn(root / "b"), registryFiles(Shots::Mode::stills));
    EXPECT_TRUE(holdsAll(filesIn(root / "b"), snapshotStills()));
}

TEST_F(Rendering, TheSettingsSidebarHasSetsSelectedAndTwoChanges) {
    const Shots::Makers makers = Shots::built();
    QWidget* column = (*Shots::maker(makers, "sidebar-settings"))({});
    std::vector<ui::SidebarRow*> rows;
    int headers = 0;
    for (QWidget* child : column->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* row = dynamic_cast<ui::SidebarRow*>(child)) rows.push_back(row);
        headers += dynamic_cast<ui::SidebarHeader*>(child) != nullptr;
    }
    ASSERT_EQ(rows.size(), 10u);
    EXPECT_EQ(headers, 1);
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string title = rows[i]->titleLabel()->text().toStdString();
        EXPECT_EQ(rows[i]->titleLabel()->font().weight() == QFont::DemiBold, title == "Sets") << title;
        EXPECT_EQ(rows[i]->badgeLabel() ? rows[i]->badgeLabel()->text().toStdString() : "", title == "Changes" ? "2" : "")
            << title;
        EXPECT_EQ(rows[i]->doneMark(), nullptr) << title;
    }
    delete column;
}

TEST_F(Rendering, WithoutASnapshotNothingIsDrawnAndTheStatusIsOne) {
    struct Case {
        std::optional<Reply> reply;  ///< none: no daemon
        std::string said;
    };
    const std::vector<Case> cases{
        {std::nullopt, "no snapshot from the daemon: Quindle isn't running (connect "},
        {Reply{false, "Only tester can ask that."}, "no snapshot from the daemon: "},
        {Reply{true, "{\"not\": \"a snapshot\"}"}, "no snapshot from the daemon: "},
    };
    for (const auto& c : cases) {
        std::optional<StandInDaemon> other;
        environment.set("QUINDLE_SOCKET", (root / "none.sock").string());
        if (c.reply) {
            other.emplace((root / "none.sock").string());
            other->answer([reply = *c.reply](const StandInDaemon::Words&) { return reply; });
        }
        for (bool windows : {false, true}) {
            const auto folder = root / (windows ? "w" : "s");
            status.reset();
            testing::internal::CaptureStderr();
            if (windows) renderer.runWindows(folder.string(), false);
            else renderer.run(folder.string());
            const std::string said = testing::internal::GetCapturedStderr();
            EXPECT_EQ(status, 1) << said;
            EXPECT_EQ(said.rfind(c.said, 0), 0u) << said;
            EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
            EXPECT_TRUE(filesIn(folder).empty());
            EXPECT_TRUE(renderer.kept.empty());
            waitFor([] { return false; }, 20);  // nothing is drawn later either
            EXPECT_TRUE(filesIn(folder).empty());
        }
    }
}

TEST_F(Rendering, OnboardingWritesItsTwentyFiveFilesInOrderWithoutADaemon) {
    environment.set("QUINDLE_SOCKET", (root / "none.sock").string());
    registerTestViews(Shots::Mode::onboarding);
    const auto folder = root / "deep" / "shots";
    renderer.renderOnboarding(folder.string());
    ASSERT_TRUE(finished());
    EXPECT_EQ(status, 0);

    std::vector<std::string> names;
    for (const char* piece : {"1-welcome", "2-email", "3-code", "4-back", "6-guardian", "7-limit", "8-rules",
                              "9-protect", "10-done", "9c-password-sheet"})
        for (const char* appearance : {"dark", "light"})
            names.push_back(std::string("onboarding-") + piece + "-" + appearance + ".png");
    for (const char* appearance : {"dark", "light"}) names.push_back(std::string("setup-079-card-") + appearance + ".png");
    // The installer's dark images carry no appearance word; their light twins keep theirs.
    for (const char* piece : {"installer-progress", "installer-update-ready", "installer-fresh-ready"}) {
        names.push_back(std::string(piece) + ".png");
        names.push_back(std::string(piece) + "-light.png");
    }
    // After the twenty-eight, the states the walk does not reach.
    for (const char* piece : {"5-password", "9-protect-failed", "1-welcome-rehearsal", "3-code-second",
                              "6-guardian-in-person", "9c-password-sheet-hidden"})
        for (const char* appearance : {"dark", "light"})
            names.push_back(std::string("onboarding-") + piece + "-" + appearance + ".png");
    ASSERT_EQ(renderer.kept.size(), 40u);
    // Made, and so captured, in the order of the names.
    std::vector<std::string> madeNames;
    for (const auto& m : made) {
        const std::string key = m.substr(0, m.find(' ')), appearance = m.substr(m.find(' ') + 1);
        const bool unworded = key.starts_with("installer-") && appearance == "dark";
        madeNames.push_back(unworded ? key + ".png" : key + "-" + appearance + ".png");
    }
    EXPECT_EQ(madeNames, names);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(filesIn(folder), names);

    // The installer screens come in both appearances; the sample password is shown from its sheet on.
    EXPECT_EQ(std::count(made.begin(), made.end(), "installer-fresh-ready light"), 1);
    EXPECT_FALSE(views.at("onboarding-9-protect light")->expanded);
    EXPECT_TRUE(views.at("onboarding-9c-password-sheet dark")->expanded);
    EXPECT_TRUE(views.at("installer-progress dark")->expanded);
    // A window's image is its content at ratio 2; an untitled window has no title strip above it.
    const QImage welcome(QString::fromStdString((folder / "onboarding-1-welcome-dark.png").string()));
    EXPECT_EQ(welcome.size(), QSize(2160, 2 * 820));
}

TEST_F(Rendering, NoTwoPicturesOfAnyModeShareAName) {
    // scripts/shots writes every mode into one folder: an extra picture (a light twin, a sample)
    // with a name of the lists' would replace one of them. (The window renders with and without
    // "--open" write the panel, save-bar and stop-card windows under the same names, by design.)
    std::set<std::string> windows;
    for (auto files : {registryFiles(Shots::Mode::windows), registryFiles(Shots::Mode::windows, true)})
        windows.insert(files.begin(), files.end());
    std::vector<std::string> all(windows.begin(), windows.end());
    for (auto files : {registryFiles(Shots::Mode::stills), registryFiles(Shots::Mode::onboarding)})
        all.insert(all.end(), files.begin(), files.end());
    std::sort(all.begin(), all.end());
    const auto twice = std::adjacent_find(all.begin(), all.end());
    EXPECT_TRUE(twice == all.end()) << *twice;
    EXPECT_TRUE(holdsAll(all, {"installer-progress.png", "installer-update-ready.png", "installer-fresh-ready.png"}));
    EXPECT_TRUE(holdsAll(all, snapshotStills()));
}

TEST_F(Rendering, WindowRendersNameTheOpenVariant) {
    const auto& sets = Shots::entries(Shots::Mode::windows).at(1);
    EXPECT_EQ(Shots::fileName(sets, Appearance::dark, false), "window-sets-dark.png");
    EXPECT_EQ(Shots::fileName(sets, Appearance::dark, true), "window-sets-open-dark.png");
    const auto& panelWindow = Shots::entries(Shots::Mode::windows).at(10);
    EXPECT_EQ(Shots::fileName(panelWindow, Appearance::light, true), "panel-window-light.png");

    // The ten panes at 1180 by 820 and again at the window's own size, the panel, the save bar
    // and the stop card.
    EXPECT_EQ(Shots::entries(Shots::Mode::windows).size() * 2, 46u);
    const auto& ownSize = Shots::entries(Shots::Mode::windows).at(13);
    EXPECT_EQ(Shots::fileName(ownSize, Appearance::light, true), "window-920-overview-open-light.png");
    EXPECT_EQ(QSize(ownSize.width, ownSize.height), QSize(920, 740));

    // A run with three of the views: the rest are named and passed over.
    registerTestViews(Shots::Mode::windows);
    for (const auto& entry : Shots::entries(Shots::Mode::windows))
        if (entry.key != "window-sets" && entry.key != "window-focus" && entry.key != "panel-window")
            renderer.makers[entry.key] = nullptr;
    const auto folder = root / "open";
    testing::internal::CaptureStderr();
    renderer.runWindows(folder.string(), true);
    ASSERT_TRUE(finished());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(renderer.modes.expandAll);
    EXPECT_TRUE(views.at("window-sets dark")->expanded);
    EXPECT_EQ(filesIn(folder), (std::vector<std::string>{"panel-window-dark.png", "panel-window-light.png",
                                                          "window-focus-open-dark.png", "window-focus-open-light.png",
                                                          "window-sets-open-dark.png", "window-sets-open-light.png"}));
    EXPECT_NE(said.find("not built yet: " + folder.string() + "/window-overview-open-dark.png\n"), std::string::npos);
    EXPECT_NE(said.find("not built yet: " + folder.string() + "/stopcard-light.png\n"), std::string::npos);
    // The stop card's local facts are gathered once, as its windows are made.
    EXPECT_EQ(setup.loads, 1);
    // Each settings window stands 40 points left of the one before, far off every screen.
    EXPECT_EQ(views.at("window-focus light")->window()->pos(), QPoint(-3080, 0));
}

TEST_F(Rendering, AFolderThatCannotBeMadeOrAFileThatCannotBeWrittenIsSaidAndEndsWithOne) {
    // A file where a folder should be, and a folder where a file should be: no permission
    // trick, so this holds for root too.
    root.write("plain", "x");
    testing::internal::CaptureStderr();
    renderer.run((root / "plain" / "shots").string());
    ASSERT_TRUE(finished());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("could not create the folder " + (root / "plain" / "shots").string()), std::string::npos) << said;
    EXPECT_NE(said.find("could not write " + (root / "plain" / "shots").string() + "/panel-dark.png"), std::string::npos) << said;

    std::filesystem::create_directories(root / "out" / "panel-dark.png");
    status.reset();
    testing::internal::CaptureStderr();
    renderer.run((root / "out").string());
    ASSERT_TRUE(finished());
    said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 1);
    EXPECT_NE(said.find("could not write " + (root / "out").string() + "/panel-dark.png"), std::string::npos) << said;
    EXPECT_EQ(filesIn(root / "out").size(), registryFiles(Shots::Mode::stills).size()) << "the others are still written";

    // The same for captured windows: the one that fails is said, the next is still written.
    QWidget first, second;
    first.resize(40, 30);
    second.resize(40, 30);
    std::filesystem::create_directories(root / "o" / "installer-progress.png");
    testing::internal::CaptureStderr();
    const bool all = Renderer::capture({{&first, (root / "o" / "installer-progress.png").string()},
                                        {&second, (root / "o" / "installer-fresh-ready.png").string()}});
    said = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(all);
    EXPECT_NE(said.find("could not write " + (root / "o").string() + "/installer-progress.png"), std::string::npos) << said;
    EXPECT_EQ(QImage(QString::fromStdString((root / "o" / "installer-fresh-ready.png").string())).size(), QSize(80, 60));

    // A titled window is drawn under a strip with its title, as a title bar would stand.
    second.setWindowTitle("Quindle Settings");
    ASSERT_TRUE(Renderer::capture({{&second, (root / "o" / "titled.png").string()}}));
    EXPECT_EQ(QImage(QString::fromStdString((root / "o" / "titled.png").string())).size(), QSize(80, 116));
}

TEST_F(Rendering, AnEmptyFolderIsRefusedAndNothingIsWritten) {
    for (auto mode : {0, 1, 2}) {
        status.reset();
        testing::internal::CaptureStderr();
        if (mode == 0) renderer.run("");
        if (mode == 1) renderer.runWindows("", false);
        if (mode == 2) renderer.renderOnboarding("");
        ASSERT_TRUE(finished()) << mode;
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, 1) << mode;
        EXPECT_NE(said.find("could not create the folder \"\""), std::string::npos) << said;
        EXPECT_TRUE(renderer.kept.empty()) << "no window is made for a refused folder";
    }
}

TEST_F(Rendering, UnbuiltEntriesAreNamedAndPassedOver) {
    // The installer's states are built; given no maker here they are passed over as unbuilt
    // ones are (their views read the release feed of the web service).
    for (const char* piece : {"progress", "update-ready", "fresh-ready"}) renderer.makers[std::string("installer-") + piece] = nullptr;
    testing::internal::CaptureStderr();
    renderer.renderOnboarding((root / "o").string());
    ASSERT_TRUE(finished());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_NE(said.find("not built yet: " + (root / "o").string() + "/installer-fresh-ready-light.png\n"), std::string::npos);
    // The whole wizard, the password sheet and the set-up window's in-person card are built; only
    // they are written.
    for (const auto& name : filesIn(root / "o")) {
        EXPECT_EQ(said.find(name), std::string::npos) << name;
        EXPECT_TRUE(name.starts_with("onboarding-") || name.starts_with("setup-079-card-")) << name;
    }
    EXPECT_EQ(said.find("onboarding-"), std::string::npos) << said;
    EXPECT_EQ(filesIn(root / "o").size(), 34u);
}

TEST_F(Rendering, APictureWaitsForTheCodesPanesFirstList) {
    // The list comes well after the pane is shown: drawn at once, the still would show
    // "Loading your codes..." in one run and the refusal in the next.
    Model::Options options;
    options.daemon = DaemonConnection((root / "q.sock").string());
    options.rootPrefix = root.path().string();
    options.pollInterval = std::chrono::hours(1);
    options.inventoryInterval = std::chrono::hours(24);
    options.scan = [] { return std::vector<AppInventoryScanner::Found>{}; };
    options.followers.clear();
    Model model(options);
    static const SystemClock wall;
    auto* codes = new CodesPaneModel(
        wall,
        [](const std::vector<std::string>&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            return Reply{false, "Codes need your Mac set up with Quindle first."};
        },
        model.steadyClock());
    CodesPane pane(model, codes);
    pane.resize(880, 400);
    EXPECT_TRUE(Renderer::waitsForData(&pane));
    pane.show();
    EXPECT_TRUE(Renderer::settle({&pane}));
    EXPECT_FALSE(Renderer::waitsForData(&pane));
    ASSERT_NE(pane.problemBanner(), nullptr);
    EXPECT_TRUE(pane.problemBanner()->isVisible());
    EXPECT_EQ(pane.problemBanner()->textLabel()->text(), "Codes need your Mac set up with Quindle first.");
    ASSERT_NE(pane.placeholderLabel(), nullptr);
    EXPECT_EQ(pane.placeholderLabel()->text(), "Codes aren't available yet.");
    EXPECT_TRUE(pane.placeholderLabel()->isVisible());
}

TEST_F(Rendering, APictureOfTheFinishedUpdateWaitsForTheInstallersReleaseNotes) {
    // The notes come well after the page is shown: drawn at once, the still would show the
    // finished update without its "What's new" card in one run and with it in the next.
    StandInService feed;
    feed.answer("GET", "/release.json",
                {.body = R"({"version":")" + std::string(Version::current) + R"(","notes":"Bug fixes"})",
                 .delay = std::chrono::milliseconds(400)});
    SetupModel model(SetupModel::Options::standard(DaemonConnection((root / "q.sock").string())));
    model.setPhases({{"Copying Quindle", true}});
    model.setInstallFinished(true);
    model.setInstallWasFresh(false);
    InstallerView page(model, {.feed = feed.baseURL() + "/release.json"});
    page.resize(1080, 820);
    page.show();
    EXPECT_TRUE(Renderer::waitsForData(&page));
    EXPECT_TRUE(Renderer::settle({&page}));
    EXPECT_FALSE(Renderer::waitsForData(&page));
    ASSERT_NE(page.notesCard(), nullptr);
    EXPECT_TRUE(page.notesCard()->isVisible());
    ASSERT_NE(page.notesLabel(), nullptr);
    EXPECT_EQ(page.notesLabel()->text(), "Bug fixes.");
}

TEST_F(Rendering, EachRenderDrawsAtItsDatasMomentAndTheLiveWindowsTellTheProgramsTime) {
    // The renders of the daemon's snapshot draw at the moment the daemon told its times against;
    // the samples, whatever the time, at one fixed moment, so that two runs draw the same clock
    // texts; the live windows show the time the program's clock tells.
    const Date daemons = Date::since1970(1.8e9 + 0.25);
    daemon.answer([daemons](const StandInDaemon::Words& words) {
        Snapshot s = Snapshot::parse(snapshotText());
        s.now = daemons;
        return words.at(0) == "snapshot" ? Reply{true, s.json()} : Reply{true, ""};
    });
    const ManualClock programs(Date::since1970(1.9e9));
    Renderer drawing{{.setup = setup, .wall = &programs}, {}, [this](int s) { status = s; }};
    drawing.delays = renderer.delays;
    drawing.delays.dataLimit = std::chrono::milliseconds(0);  // the stop card's facts never come here
    std::vector<double> told;  // each view's time, and its model's
    for (Shots::Mode mode : {Shots::Mode::stills, Shots::Mode::windows, Shots::Mode::onboarding, Shots::Mode::live})
        drawing.makers[Shots::entries(mode).front().key] = [&told](const Shots::Context& c) -> QWidget* {
            told.push_back(givenWall(c.wall).now().secondsSince1970);
            if (c.model) told.push_back(c.model->wallClock().now().secondsSince1970);
            return new QWidget;
        };
    // The sample Mac of the stills stands at the fixed moment whatever the daemon's clock says:
    // its open set closes 6 minutes after it.
    const Shots::Makers built = Shots::built();
    std::vector<std::string> sampleHeader;
    drawing.makers["panel-sample"] = [&](const Shots::Context& c) {
        QWidget* view = (*Shots::maker(built, "panel-sample"))(c);
        if (auto* header = view->findChild<QWidget*>("headline"))
            for (const char* line : {"text", "sub"})
                if (auto* label = header->findChild<QLabel*>(line)) sampleHeader.push_back(label->text().toStdString());
        return view;
    };
    // Each mode's windows go once it is done: the next mode replaces the list, and a window left
    // on screen would stay for every later test of this program.
    auto closeKept = [&drawing] {
        for (QWidget* window : std::exchange(drawing.kept, {})) delete window;
    };
    drawing.run((root / "stills").string());
    ASSERT_TRUE(finished());
    status.reset();
    drawing.runWindows((root / "windows").string(), false);
    ASSERT_TRUE(finished());
    closeKept();
    status.reset();
    drawing.renderOnboarding((root / "onboarding").string());
    ASSERT_TRUE(finished());
    closeKept();
    // Each mode made its one view in both appearances: stills and windows on a model.
    std::vector<double> expected(4 + 4, daemons.secondsSince1970);
    expected.insert(expected.end(), 2, Renderer::drawnAt().secondsSince1970);
    EXPECT_EQ(told, expected);
    const std::vector<std::string> sampleTold = {
        "news is open, 6 min left.", "Closes at " + Calendar().format(Renderer::drawnAt() + 360.0, "HH:mm") + "."};
    EXPECT_EQ(sampleHeader, (std::vector<std::string>{sampleTold[0], sampleTold[1], sampleTold[0], sampleTold[1]}));
    told.clear();
    drawing.openWindows();
    EXPECT_EQ(told, std::vector<double>(2, 1.9e9));
    closeKept();
}

// A daemon at the real time, with a 10-minute access open: the panel's picture tells the time
// left that the daemon told, not the time between its clock and some other moment.
TEST(RenderingALiveDaemon, ThePanelTellsTheTimeLeftThatTheDaemonTold) {
    SimulatedMac mac;
    // A member's address (an unregistered link, which reaches no service), so the panel shows
    // the protected Mac's header.
    mac.root().write("Library/quindle/settings.json", R"({ "me" : "tester", "trial" : true, "dnsProxy" : false,
        "safeSearch" : false, "blocklist" : false,
        "guardianService" : { "baseURL" : "http://127.0.0.1:9", "memberEmail" : "tester@example.com" },
        "sets" : [ { "name" : "news", "sites" : [ "news.example.com" ],
        "days" : [ 1, 2, 3, 4, 5, 6, 7 ], "hours" : [ { "start" : 0, "end" : 1440 } ], "access" : 600,
        "perDay" : 3, "cooldown" : 0, "pause" : 0 } ] })");
    ::chmod(mac.rootPath().c_str(), 0755);  // the socket is reached from the protected user's account
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    // Only the protected user opens a set.
    const uid_t me = ::getuid() == 0 ? 65534 : ::getuid();
    const pid_t child = ::fork();
    if (child == 0) {
        if (::getuid() != me && (::setgid(65534) != 0 || ::setuid(me) != 0)) ::_exit(90);
        try {
            ::_exit(UnixSocketClient::send({"open", "news", "reading"}, mac.socketPath()).ok ? 0 : 1);
        } catch (const std::exception&) {
            ::_exit(2);
        }
    }
    int opened = -1;
    ::waitpid(child, &opened, 0);
    ASSERT_TRUE(WIFEXITED(opened) && WEXITSTATUS(opened) == 0) << opened << mac.diagnostics();

    ScopedEnvironment environment;
    environment.set("QUINDLE_SOCKET", mac.socketPath());
    environment.set("QUINDLE_SIM_ROOT", mac.rootPath());
    NoSetup setup;
    std::optional<int> status;
    Shots::Makers makers;
    makers["panel-window"] = *Shots::maker(Shots::built(), "panel-window");
    Renderer renderer{{.setup = setup}, std::move(makers), [&status](int s) { status = s; }};
    renderer.delays.windows = std::chrono::milliseconds(0);
    renderer.delays.dataLimit = std::chrono::milliseconds(0);  // the set-up card's checks never come here
    renderer.runWindows((mac.root() / "out").string(), false);
    ASSERT_TRUE(waitFor([&] { return status.has_value(); }, test::patienceMs));
    EXPECT_EQ(*status, 0);
    ASSERT_EQ(renderer.kept.size(), 2u);
    for (QWidget* window : renderer.kept) {
        auto* header = window->findChild<QWidget*>("headline");
        ASSERT_NE(header, nullptr);
        auto* text = header->findChild<QLabel*>("text");
        ASSERT_NE(text, nullptr);
        const std::string told = text->text().toStdString();
        std::smatch minutes;
        ASSERT_TRUE(std::regex_match(told, minutes, std::regex("news is open, ([0-9]+) min left\\."))) << told;
        EXPECT_GE(std::stoi(minutes[1]), 1) << told;
        EXPECT_LE(std::stoi(minutes[1]), 10) << told;
        delete window;
    }
    renderer.kept.clear();
}

TEST_F(Rendering, APictureShowsEverySpinnerAtItsFirstAngle) {
    // A spinner turns by its timer: two runs would catch it at different angles.
    QWidget window;
    auto* spinner = new ui::BusySpinner(&window);
    window.resize(40, 40);
    window.show();
    ASSERT_TRUE(waitFor([&] { return spinner->angle() != 0; }, test::patienceMs)) << "it turns while shown";
    ASSERT_TRUE(Renderer::capture({{&window, (root / "spinner.png").string()}}));
    EXPECT_EQ(spinner->angle(), 0);
    QTest::qWait(200);
    EXPECT_EQ(spinner->angle(), 0) << "and turns no more";
}

TEST_F(Rendering, TheRehearsalModeOpensTheRehearsalWindowAndEndsWithIt) {
    // The program keeps running with no window open, as its menu-bar item has none.
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    setup.rehearsalWindow = &window;
    LaunchArguments arguments;
    renderer.start(DeveloperMode::rehearseSetup, arguments);
    EXPECT_EQ(setup.rehearsals, 1);
    EXPECT_TRUE(renderer.kept.empty());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, test::patienceMs));
    // Other tests' windows may still be open in this program: the rehearsal's is the only one.
    for (QWidget* other : QApplication::topLevelWidgets())
        if (other != &window) other->hide();
    // The program's event loop, as main runs it; the window is closed once it runs. Should the
    // loop not end, it is ended after far longer than it takes, with another status.
    QTimer::singleShot(0, &window, [&window] { window.close(); });
    QTimer::singleShot(test::patienceMs, &window, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QApplication::exec(), 0) << "closing the window ends the program";
    QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(Rendering, LiveWindowsOpenWithoutADaemonAndThePanelWindowFollowsItsContent) {
    environment.set("QUINDLE_SOCKET", (root / "none.sock").string());
    renderer.delays.refit = std::chrono::milliseconds(20);
    registerTestViews(Shots::Mode::live, {"live-panel"});
    renderer.openWindows();
    ASSERT_EQ(renderer.kept.size(), 11u);
    EXPECT_EQ(renderer.kept[0]->windowTitle(), "Quindle panel");
    EXPECT_EQ(renderer.kept[0]->pos(), QPoint(80, 200));
    EXPECT_EQ(renderer.kept[1]->windowTitle(), "Quindle Settings: Overview");
    EXPECT_EQ(renderer.kept[10]->windowTitle(), "Quindle Settings: About");
    // Stepping down and to the right, none above the screen's top.
    for (size_t i = 1; i < renderer.kept.size(); ++i) {
        EXPECT_EQ(renderer.kept[i]->pos(), QPoint(520 + 30 * int(i - 1), 120 + 20 * int(i - 1))) << i;
        EXPECT_GE(renderer.kept[i]->y(), 0) << i;
    }
    for (QWidget* window : renderer.kept) EXPECT_TRUE(window->isVisible());
    renderer.delays.refit = std::chrono::milliseconds(1000);

    // The refit itself: a change of 2 points or less is left alone.
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    std::vector<std::string> log;
    auto* content = new TestView("c", log, QSize(400, 300), false);
    content->setMinimumSize(0, 0);
    layout->addWidget(content);
    window.resize(400, 300);
    struct Case {
        int hint, height;
        bool refits;
    };
    for (const Case& c : std::vector<Case>{{302, 300, false}, {298, 300, false}, {303, 303, true}, {250, 250, true}}) {
        content->setHintHeight(c.hint);
        EXPECT_EQ(Renderer::refit(&window), c.refits) << c.hint;
        EXPECT_EQ(window.height(), c.height) << c.hint;
        window.resize(400, c.height);
    }
}

TEST_F(Rendering, EveryEntryOfEveryModeHasAMaker) {
    const Shots::Makers makers = Shots::built();
    for (Shots::Mode mode : {Shots::Mode::stills, Shots::Mode::windows, Shots::Mode::onboarding, Shots::Mode::live})
        for (const auto& entry : Shots::entries(mode)) EXPECT_NE(Shots::maker(makers, entry.key), nullptr) << entry.key;
}

/// Every text a view shows, in its labels and buttons.
std::string textsOf(const QWidget& view) {
    std::string all;
    for (const auto* label : view.findChildren<QLabel*>()) all += label->text().toStdString() + "\n";
    for (const auto* button : view.findChildren<QAbstractButton*>()) all += button->text().toStdString() + "\n";
    return all;
}

TEST_F(Rendering, TheOnboardingStatesOffTheWalkShowTheMomentTheyName) {
    const Shots::Makers makers = Shots::built();
    Shots::Context c;
    c.modes.expandAll = true;  // as the onboarding renders run
    auto make = [&](const char* key) {
        const Shots::Maker* maker = Shots::maker(makers, key);
        EXPECT_NE(maker, nullptr) << key;
        return std::unique_ptr<QWidget>(maker ? (*maker)(c) : nullptr);
    };

    const auto second = make("onboarding-3-code-second");
    ASSERT_TRUE(second);
    EXPECT_NE(textsOf(*second).find("Enter your second code"), std::string::npos);
    EXPECT_EQ(textsOf(*second).find("Send a new code"), std::string::npos);

    // The protect screens are signed in, as their account step says and the done screen shows.
    for (const char* key : {"onboarding-9-protect", "onboarding-9-protect-failed", "onboarding-10-done"}) {
        const auto protect = make(key);
        ASSERT_TRUE(protect) << key;
        const std::string shown = textsOf(*protect);
        if (std::string(key) != "onboarding-10-done") {
            EXPECT_NE(shown.find("This Mac is on " + c.samples.memberEmail + "."), std::string::npos) << key;
        }
        EXPECT_EQ(shown.find("Signed in as " + c.samples.memberEmail) != std::string::npos,
                  std::string(key) != "onboarding-10-done")
            << key;
    }

    const auto inPerson = make("onboarding-6-guardian-in-person");
    ASSERT_TRUE(inPerson);
    EXPECT_NE(textsOf(*inPerson).find("Someone you trust, here with you"), std::string::npos);
    EXPECT_EQ(textsOf(*inPerson).find("Quindle itself"), std::string::npos);

    // The sheet opens unrevealed although the render expands everything else, and leaves that so.
    const auto hidden = make("onboarding-9c-password-sheet-hidden");
    const auto* sheet = dynamic_cast<ui::GuardianPasswordSheet*>(hidden.get());
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->shown());
    EXPECT_TRUE(c.modes.expandAll);
    const auto shown = make("onboarding-9c-password-sheet");
    ASSERT_NE(dynamic_cast<ui::GuardianPasswordSheet*>(shown.get()), nullptr);
    EXPECT_TRUE(dynamic_cast<ui::GuardianPasswordSheet*>(shown.get())->shown());
}

TEST(RenderSamples, AreFictitiousAndHoldTheProtectAndInstallerStates) {
    const RenderSamples& s = RenderSamples::fixed();
    for (const auto* address : {&s.memberEmail, &s.returningEmail, &s.guardianEmail}) {
        const bool fictitious = address->ends_with("@example.com") || address->ends_with("@example.net");
        EXPECT_TRUE(fictitious) << *address;
    }
    EXPECT_EQ(s.guardianPassword.size(), 37u);
    ASSERT_EQ(s.protectStates.size(), 8u);
    EXPECT_EQ(std::count_if(s.protectStates.begin(), s.protectStates.end(), [](const auto& p) { return p.done; }), 6);
    EXPECT_EQ(s.protectStates[1].text, "This Mac is on " + s.memberEmail + ".");
    EXPECT_EQ(s.protectStates[6].action, "My Zorivode is here");
    EXPECT_EQ(s.protectStates[7].action, "Open System Settings");
    for (const auto& p : s.protectStates) EXPECT_TRUE(p.step != "fileVault" && p.step != "browsers");
    ASSERT_EQ(s.progressPhases.size(), 5u);
    EXPECT_EQ(s.progressPhases[2].title, "Copying Quindle 0.9.59 into Applications");
    EXPECT_FALSE(s.progressPhases[4].done);
}

}  // namespace
}  // namespace quindle::test
