// The Overview page of an installed Mac, offscreen: its tiles, its nine rows and where they go,
// row 9's version line, the update card through a download (the updater reading a loopback
// stand-in feed), and one feed read per showing. With QUINDLE_SHOTS_DIR set, the page is drawn
// there with a release known and with a download under way, dark and light.

#include <cstdlib>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "MacTools.h"
#include "Patience.h"
#include "SetupPagesTesting.h"
#include "StandInService.h"
#include "app/Renderer.h"
#include "base/Version.h"
#include "services/ReleaseCheck.h"
#include "setup/MaintenancePage.h"
#include "setup/SetupView.h"
#include "setup/StopProtectingCard.h"
#include "ui/Cards.h"
#include "ui/FractionBar.h"
#include "ui/Look.h"

namespace quindle::test {
namespace {

using Step = SetupStep;
using Tint = MaintenanceView::Tint;

class MaintenancePageTest : public SetupPagesFixture {
protected:
    MaintenancePageTest() {
        Updater::Options o;
        o.feed = service.baseURL() + "/release.json";
        o.rootPrefix = root.path().string();
        o.bundlePath = bundlePath;
        o.home = root / "Users/me";
        o.requirement = ReleaseCheck::makerRequirement(std::string(64, '1'));
        o.wallClock = clock;
        o.toolLimit = test::patienceSeconds;
        updater = std::make_unique<Updater>(o);
        // A plain pointer for the pages the base fixture's window makes; ownership stays with this
        // class, so it is valid only as long as the updater member.
        pagesUpdater = updater.get();
    }
    ~MaintenancePageTest() override {
        // The pages hold a reference to the updater, which is a member of this class and so is
        // destroyed before the base class's members. Without these resets the held page and the
        // window would outlive it.
        held_.reset();
        setupWindow.reset();
    }

    // Replaces the feed's answer but triggers no read: a showing or a check() must follow. The
    // JSON is joined without escaping, so version and notes must hold no quotes or backslashes.
    // With empty notes the key is left out altogether.
    void publish(const std::string& version, const std::string& notes = "") {
        std::string feed = R"({"version":")" + version + R"(","url":")" + service.baseURL() + "/files/q.dmg" +
                           R"(","sha256":")" + std::string(64, 'a') + R"(")";
        if (!notes.empty()) feed += R"(,"notes":")" + notes + R"(")";
        service.answer("GET", "/release.json", {200, feed + "}"});
    }
    size_t feedReads() const {
        size_t n = 0;
        // The comparison adds 1 or 0, so image downloads from the same service are not counted.
        for (const auto& r : service.requests()) n += r.path == "/release.json";
        return n;
    }
    MaintenancePage& page() {
        // Each call makes a new page, and showing it reads the feed, so publish what it should
        // find beforehand.
        auto& p = show(new MaintenancePage(model(), *updater), 900);
        return p;
    }
    // A healthy installation of this very version by default, so row 9 speaks of releases and not
    // of a version mismatch. Pass another version to get the mismatch.
    SetupModel::Local local(const std::string& version = std::string(Version::current)) {
        SetupModel::Local l;
        l.version = version;
        l.running = true;
        return l;
    }

    // Declared before the updater so that it is destroyed after it, and the updater never outlives
    // the service it talks to.
    StandInService service;
    std::unique_ptr<Updater> updater;
};

TEST_F(MaintenancePageTest, TilesShowTheInstallationTheZorivodeAndYou) {
    // With nothing known each tile still has a text to show: "unknown", "none" and "no email yet".
    SetupModel::Local l;
    auto tiles = MaintenanceView::tiles(l);
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0], (MaintenanceView::TileFacts{"gearshape", "Installed", "unknown", "not running", Tint::orange}));
    EXPECT_EQ(tiles[1], (MaintenanceView::TileFacts{"shield", "Zorivode", "none", "", Tint::primary}));
    EXPECT_EQ(tiles[2], (MaintenanceView::TileFacts{"person", "You", "no email yet", "", Tint::primary}));

    l.version = "0.9.59";
    l.running = true;
    l.guardianEmail = "robin@example.net";
    l.guardianStatus = "invited";
    l.memberEmail = "alex@example.com";
    l.memberStatus = "unverified";
    tiles = MaintenanceView::tiles(l);
    EXPECT_EQ(tiles[0], (MaintenanceView::TileFacts{"gearshape", "Installed", "0.9.59", "running", Tint::emerald}));
    EXPECT_EQ(tiles[1], (MaintenanceView::TileFacts{"shield", "Zorivode", "robin@example.net", "invited", Tint::primary}))
        << "only exactly \"accepted\" is emerald";
    EXPECT_EQ(tiles[2], (MaintenanceView::TileFacts{"person", "You", "alex@example.com", "unverified", Tint::primary}));
    // A capital letter is enough to lose the emerald, as the status is compared exactly.
    l.guardianStatus = "Accepted";
    EXPECT_EQ(MaintenanceView::tiles(l)[1].tint, Tint::primary);
    l.guardianStatus = "accepted";
    EXPECT_EQ(MaintenanceView::tiles(l)[1].tint, Tint::emerald);

    // The page draws them, and follows the model.
    auto& p = page();
    ASSERT_EQ(p.tiles().size(), 3u);
    // The page was made before the model got its facts, so it shows the defaults first. The later
    // checks then prove that setLocal reaches a page already on screen.
    EXPECT_EQ(text(p.tiles()[0]->valueLabel()), "unknown");
    EXPECT_EQ(text(p.tiles()[0]->detailLabel()), "not running");
    model().setLocal(l);
    ASSERT_EQ(p.tiles().size(), 3u);
    EXPECT_EQ(text(p.tiles()[1]->valueLabel()), "robin@example.net");
    EXPECT_EQ(text(p.tiles()[2]->detailLabel()), "unverified");
}

TEST_F(MaintenancePageTest, EveryRowGoesToItsStepEvenDuringADownload) {
    // The first flag is the keyboard permission, which changes row 6, and the second is
    // management, which changes row 8. The last argument is row 9's text and is passed through as
    // it is.
    const auto rows = MaintenanceView::rows(false, false, "line");
    std::vector<Step> steps;
    for (const auto& r : rows) steps.push_back(r.step);
    EXPECT_EQ(steps, (std::vector<Step>{Step::you, Step::guardian, Step::guardianAccount, Step::fileVault,
                                        Step::accounts, Step::keyboard, Step::chrome, Step::management, Step::install}));
    EXPECT_EQ(rows[5].detail, "Off. Quindle counts only the mouse.");
    EXPECT_EQ(rows[7].detail, "Not installed. It turns on Recovery Lock and keeps Quindle's settings in place.");
    EXPECT_EQ(rows[8].detail, "line");
    const auto on = MaintenanceView::rows(true, true, "line");
    EXPECT_EQ(on[5].detail, "On. Quindle counts your typing and the mouse.");
    EXPECT_EQ(on[7].detail, "Installed. Recovery Lock and Quindle's settings are kept in place.");

    daemonInstalled = true;
    model().checkInstalled();
    publish("0.9.60");
    // The image request stays unanswered, which keeps the download under way through all nine
    // rounds.
    service.hold("GET", "/files/q.dmg");
    showWindow();
    for (size_t i = 0; i < steps.size(); ++i) {
        model().go(Step::maintenance);
        // Fetched anew in every round, because the click at the end of the previous one moved the
        // window to another step. The cast gives null if some other page is showing.
        auto* p = dynamic_cast<MaintenancePage*>(setupWindow->view()->page());
        ASSERT_NE(p, nullptr);
        // The download is started once, in the first round, after the feed read has brought a
        // release. The later rounds click their rows while it is still running.
        if (i == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return updater->available().has_value(); }, test::patienceMs));
            (void)updater->downloadAndInstall();
            ASSERT_TRUE(updater->progress().has_value());
        }
        // Both texts are filled before the click so that their being empty afterwards shows that
        // leaving the page cleared them.
        model().setNotice("Done.");
        model().setProblem("Something.");
        ASSERT_EQ(p->rows().size(), 9u);
        p->rows()[i]->click();
        EXPECT_EQ(model().step(), steps[i]) << i;
        EXPECT_EQ(model().notice(), "") << i;
        EXPECT_EQ(model().problem(), "") << i;
    }
    EXPECT_TRUE(updater->progress().has_value()) << "the download goes on";

    // Rows 6 and 8 follow the model.
    model().go(Step::maintenance);
    auto* p = dynamic_cast<MaintenancePage*>(setupWindow->view()->page());
    model().setKeyboardGranted(true);
    EXPECT_EQ(text(p->rows()[5]->detailLabel()), "On. Quindle counts your typing and the mouse.");
    auto l = local();
    l.management = true;
    model().setLocal(l);
    EXPECT_EQ(text(p->rows()[7]->detailLabel()), "Installed. Recovery Lock and Quindle's settings are kept in place.");
    EXPECT_NE(p->stopCard(), nullptr);
}

TEST_F(MaintenancePageTest, RowNineNamesTheVersions) {
    using MaintenanceView::versionLine;
    // The arguments are this app's version, the installed one, the available one and whether a
    // feed read has succeeded. A mismatch of the first two wins, even with 0.9.60 available; then
    // an available release; and only then does the successful read add ", the latest version".
    EXPECT_EQ(versionLine("0.9.59", "0.9.50", std::nullopt, false), "This app is version 0.9.59; 0.9.50 is installed.");
    EXPECT_EQ(versionLine("0.9.59", "0.9.50", "0.9.60", true), "This app is version 0.9.59; 0.9.50 is installed.");
    EXPECT_EQ(versionLine("0.9.59", "", std::nullopt, false),
              "This app is version 0.9.59; an unknown version is installed.");
    EXPECT_EQ(versionLine("0.9.59", "0.9.59.0", std::nullopt, false),
              "This app is version 0.9.59; 0.9.59.0 is installed.")
        << "an exact comparison";
    EXPECT_EQ(versionLine("0.9.59", "0.9.59", "0.9.60", true), "Quindle 0.9.60 is available. See above.");
    EXPECT_EQ(versionLine("0.9.59", "0.9.59", std::nullopt, false), "Quindle 0.9.59 is installed.");
    EXPECT_EQ(versionLine("0.9.59", "0.9.59", std::nullopt, true), "Quindle 0.9.59 is installed, the latest version.");

    // On the page: ", the latest version" only once a feed read succeeded.
    model().setLocal(local());
    // Valid JSON but no object. It counts as a request to the feed, yet not as a successful read,
    // so row 9 must not claim the latest version.
    service.answer("GET", "/release.json", {200, "[1, 2]"});
    auto& p = page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feedReads() == 1; }, test::patienceMs));
    // The request is counted when the service receives it, before the page has dealt with the
    // answer. The pause gives a wrong text time to appear.
    QTest::qWait(100);
    // The installed version here is Version::current, so the literal 0.9.59 in these texts has to
    // follow that constant.
    EXPECT_EQ(text(p.rows()[8]->detailLabel()), "Quindle 0.9.59 is installed.");
    EXPECT_FALSE(p.updateCard()->isVisible()) << "a feed that is no object shows nothing";
    publish("0.9.59");
    (void)updater->check();
    // checkedAt is still empty after the unusable answer, which makes it a sound sign that this
    // second read went through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->checkedAt().has_value(); }, test::patienceMs));
    EXPECT_EQ(text(p.rows()[8]->detailLabel()), "Quindle 0.9.59 is installed, the latest version.");
    // A junk installed version is drawn as it is.
    model().setLocal(local("v\x01"));
    EXPECT_EQ(text(p.rows()[8]->detailLabel()), "This app is version 0.9.59; v\x01 is installed.");
}

TEST_F(MaintenancePageTest, TheUpdateCardFollowsTheUpdater) {
    model().setLocal(local());
    publish("0.9.60");
    auto& p = page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->available().has_value(); }, test::patienceMs));
    ASSERT_TRUE(p.updateCard()->isVisible());
    EXPECT_EQ(text(p.updateHeading()), "Quindle 0.9.60 is available");
    EXPECT_FALSE(p.notesLabel()->isVisible()) << "no notes, no line";
    EXPECT_EQ(text(p.haveLabel()), "You have 0.9.59.");
    EXPECT_FALSE(p.progressBar()->isVisible());
    EXPECT_FALSE(p.statusLabel()->isVisible());
    EXPECT_FALSE(p.failedLabel()->isVisible());
    EXPECT_TRUE(p.downloadButton()->isEnabled());
    EXPECT_EQ(text(p.rows()[8]->detailLabel()), "Quindle 0.9.60 is available. See above.");

    publish("0.9.60", "Breaks can be skipped.");
    (void)updater->check();
    // Waits for the label and not for available(), which has held a value since the first read and
    // would end the wait before the new notes arrive.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.notesLabel()->isVisible(); }, test::patienceMs));
    EXPECT_EQ(text(p.notesLabel()), "Breaks can be skipped.");

    // A download under way: the bar and the status, the button disabled.
    service.hold("GET", "/files/q.dmg");
    // The image is held before the click, so the download can't finish before the checks. No wait
    // is needed after it, as progress is set within the click itself.
    p.downloadButton()->click();
    ASSERT_TRUE(updater->progress().has_value());
    EXPECT_TRUE(p.progressBar()->isVisible());
    EXPECT_EQ(text(p.statusLabel()), "Downloading Quindle 0.9.60...");
    EXPECT_FALSE(p.downloadButton()->isEnabled());
}

TEST_F(MaintenancePageTest, AFailedDownloadIsOrangeAndTheButtonWorksAgain) {
    model().setLocal(local());
    publish("0.9.60");
    // The published checksum is 64 times "a", which these bytes don't hash to, so the download
    // itself succeeds and the comparison fails.
    service.answer("GET", "/files/q.dmg", {200, "not the image", {}, "application/octet-stream"});
    auto& p = page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updater->available().has_value(); }, test::patienceMs));
    p.downloadButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updater->failed().empty(); }, test::patienceMs));
    EXPECT_TRUE(p.failedLabel()->isVisible());
    EXPECT_EQ(text(p.failedLabel()), "The download didn't match the published checksum, so nothing was installed.");
    const QColor failed = p.failedLabel()->palette().color(QPalette::WindowText);
    // A range of hues and not one exact colour, so the shade may change a little. A grey has hue
    // -1 in Qt and fails the lower bound.
    EXPECT_TRUE(failed.hslHue() >= 20 && failed.hslHue() <= 45 && failed.hslSaturation() > 150)
        << "orange, not " << failed.name().toStdString();
    EXPECT_FALSE(p.progressBar()->isVisible());
    // A failure must leave the way open for another try: the release is still known and the button
    // can be pressed again.
    EXPECT_TRUE(p.downloadButton()->isEnabled());
    EXPECT_TRUE(p.updateCard()->isVisible()) << "the release stays";

    // A later check that finds nothing newer takes the card away.
    publish("0.9.59");
    (void)updater->check();
    // 0.9.59 is not newer than this app, so the updater forgets 0.9.60, and the card goes with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updater->available(); }, test::patienceMs));
    EXPECT_FALSE(p.updateCard()->isVisible());
}

TEST_F(MaintenancePageTest, EachShowingAsksTheFeedOnce) {
    publish("0.9.59");
    auto& p = page();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feedReads() == 1; }, test::patienceMs));
    // The wait above ends at the first read; the extra 100 ms give an unwanted second one time to
    // show up before the count is checked.
    QTest::qWait(100);
    EXPECT_EQ(feedReads(), 1u);
    // Hiding and showing the same page counts as a new showing, so the total goes from 1 to 2.
    p.hide();
    p.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return feedReads() == 2; }, test::patienceMs));
    QTest::qWait(100);
    EXPECT_EQ(feedReads(), 2u);
}

/// The page in the window, with a release known and with a download under way, drawn into
/// QUINDLE_SHOTS_DIR for a person to look at.
TEST_F(MaintenancePageTest, DrawsItsStatesWhenAskedTo) {
    const char* folder = std::getenv("QUINDLE_SHOTS_DIR");
    // An empty value counts as unset; otherwise the pictures would go to the root of the disk.
    if (!folder || !*folder) GTEST_SKIP() << "QUINDLE_SHOTS_DIR is not set";
    // The palette belongs to the whole application, so it is kept here and put back after the last
    // picture.
    const QPalette before = QApplication::palette();
    ui::Look::install();
    daemonInstalled = true;
    model().checkInstalled();
    SetupModel::Local l = local();
    l.guardianEmail = "robin@example.net";
    l.guardianStatus = "accepted";
    l.memberEmail = "alex@example.com";
    l.memberStatus = "verified";
    l.management = true;
    model().setLocal(l);
    model().setKeyboardGranted(true);
    publish("0.9.60", "Breaks can be skipped, and the panel shows what opens next.");
    service.hold("GET", "/files/q.dmg");
    // "release" has to come first: the held download never ends, so once it has started the page
    // can't be drawn without it. Two states in two appearances give four pictures.
    for (const std::string state : {"release", "downloading"}) {
        for (auto appearance : {Brand::Appearance::dark, Brand::Appearance::light}) {
            QApplication::setPalette(Brand::palette(appearance));
            const std::string word = Renderer::word(appearance);
            // The window is built after the palette is set and dropped at the end of the round, so
            // each picture comes from widgets made under its own appearance.
            showWindow();
            model().go(Step::maintenance);
            ASSERT_TRUE(QTest::qWaitFor([&] { return updater->available().has_value(); }, test::patienceMs));
            // The updater outlives the windows. In the light round the download begun in the dark
            // one is still under way, and it is not started again.
            if (state == "downloading" && !updater->progress()) (void)updater->downloadAndInstall();
            QTest::qWait(100);
            const std::string name = std::string(folder) + "/setup-maintenance-" + state + "-" + word + ".png";
            EXPECT_TRUE(Renderer::capture({{setupWindow->window(), name}})) << name;
            setupWindow.reset();
        }
    }
    QApplication::setPalette(before);
}

}  // namespace
}  // namespace quindle::test
