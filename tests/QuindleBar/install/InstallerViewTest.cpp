// The installer page, offscreen, on set-up models put in the states of an install run: which view
// shows, its texts and enabled buttons, the stalled box's own check, what the buttons call, and
// the release notes read from a loopback stand-in feed.

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "Patience.h"
#include "SetupTesting.h"
#include "StandInService.h"
#include "base/Version.h"
#include "install/InstallerView.h"
#include "ui/Look.h"

namespace quindle::test {
namespace {

using View = InstallerView::View;
using Phase = SetupModel::Phase;

// Both overloads turn a null pointer into "(none)", so a label or button the page does not show
// fails a comparison with a readable text instead of crashing the test.
std::string text(const QLabel* label) { return label ? label->text().toStdString() : "(none)"; }
std::string text(const QPushButton* button) { return button ? button->text().toStdString() : "(none)"; }

/// Drawn in an orange (a deeper one where the plain one would not read).
bool orange(const QLabel* label) {
    const QColor c = label->palette().color(QPalette::WindowText);
    // An achromatic colour has hue -1 and fails the lower bound; the saturation floor, on Qt's
    // scale up to 255, keeps out greyish browns of the same hue.
    return c.hslHue() >= 20 && c.hslHue() <= 45 && c.hslSaturation() > 150;
}

// Phases of which the first `done` are finished: run(2) gives five with 0 and 1 done, which leaves
// phase 2 as the active one. run(5) is a complete run.
std::vector<Phase> run(int done, int of = 5) {
    std::vector<Phase> phases;
    for (int i = 0; i < of; ++i) phases.push_back({"phase " + std::to_string(i), i < done});
    return phases;
}

// Keeps one page at a time on the base fixture's model. Tests change the model and read the page's
// widgets afterwards; the page's callbacks only write to the counters here, so no install or check
// really runs.
class InstallerViewTest : public SetupFixture {
protected:
    // The page goes first, while the model it was built on and the counters its callbacks capture
    // through `this` still exist.
    ~InstallerViewTest() override { view_.reset(); }

    /// The page on the test's model, shown; what it calls is counted.
    InstallerView& view(std::string feed = "http://127.0.0.1:9/release.json") {
        InstallerView::Options o;
        o.installApp = [this] { ++installs; };
        o.checkAgain = [this] { ++checks; };
        o.openInstalled = [this](bool continueSetup) { opened.push_back(continueSetup); };
        o.feed = std::move(feed);
        // A second call replaces the page, so a reference returned by an earlier call dangles from
        // here on. The options are complete before this line because the page gets them at
        // construction.
        view_ = std::make_unique<InstallerView>(model(), o);
        view_->resize(900, 760);
        view_->show();
        QApplication::processEvents();
        return *view_;
    }
    // Puts an installer file inside the application below the test's root. Its content does not
    // matter to these tests; with the payload folder gone, the page turns its install buttons off.
    void payload() { root.write("Applications/quindle.app/Contents/Resources/payload/quindled", "daemon"); }
    SetupModel::Local local(const std::string& version, bool running) {
        SetupModel::Local l;
        l.version = version;
        l.running = running;
        return l;
    }

    int installs = 0;
    int checks = 0;
    // The `continueSetup` argument of every hand-over, in order: true after a fresh install, false
    // for an update or a copy that was already there.
    std::vector<bool> opened;
    std::unique_ptr<InstallerView> view_;
};

// Rows overlap on purpose to pin the order. The finished rows also have phases and a current
// version, yet show a ready view; "a run" also has the current version installed, yet shows
// progress. An empty version means checking only while the daemon runs, and a version that cannot
// be read counts as one to replace. With nothing installed, even the current version leads to the
// start view.
TEST_F(InstallerViewTest, TheModelsFieldsChooseTheViewFirstMatchWinning) {
    struct Case {
        const char* name;
        bool finished, fresh;
        std::vector<Phase> phases;
        bool installed;
        std::string version;
        bool running;
        View view;
    };
    const std::string v(Version::current);
    const Case cases[] = {
        {"finished, fresh", true, true, run(5), true, v, true, View::freshReady},
        {"finished, update", true, false, run(5), true, v, true, View::updateReady},
        {"a run", false, false, run(2), true, v, true, View::progress},
        {"up to date", false, false, {}, true, v, false, View::upToDate},
        {"installed, no version, daemon up", false, false, {}, true, "", true, View::checking},
        {"installed, no version, daemon down", false, false, {}, true, "", false, View::start},
        {"older", false, false, {}, true, "0.9.50", true, View::start},
        {"nothing installed", false, false, {}, false, v, true, View::start},
        {"junk version", false, false, {}, true, "\x01\xff junk", true, View::start},
    };
    // One model serves all rows, so each row sets all the fields the choice depends on; a field
    // left out would carry over from the row before.
    for (const auto& c : cases) {
        model().setInstallFinished(c.finished);
        model().setInstallWasFresh(c.fresh);
        model().setPhases(c.phases);
        model().setInstalled(c.installed);
        model().setLocal(local(c.version, c.running));
        EXPECT_EQ(InstallerView::page(model()), c.view) << c.name;
    }
}

TEST_F(InstallerViewTest, TheStartViewNamesWhatIsInstalledAndNeedsThePayload) {
    payload();
    model().setInstalled(true);
    model().setLocal(local("0.9.50", true));
    auto& page = view();
    EXPECT_EQ(page.view(), View::start);
    EXPECT_EQ(text(page.titleLabel()), "Update Quindle to 0.9.59");
    EXPECT_EQ(text(page.leadLabel()),
              "Quindle 0.9.50 is on this Mac. Updating takes about a minute, and your rules, Zorivode and settings "
              "stay as they are.");
    EXPECT_EQ(text(page.mainButton()), "Update");
    EXPECT_TRUE(page.mainButton()->isEnabled());
    EXPECT_EQ(page.warningLabel(), nullptr);
    page.mainButton()->click();
    // The click returns before the install callback is called; it runs once the event loop gets
    // its turn, hence the count of 0 here and 1 after processEvents().
    EXPECT_EQ(installs, 0) << "the run starts as a task of its own";
    QApplication::processEvents();
    EXPECT_EQ(installs, 1);

    // The daemon is down here on purpose: an empty version with a running daemon would show the
    // checking view instead of this lead.
    model().setLocal(local("", false));
    EXPECT_EQ(text(page.leadLabel()),
              "An earlier version of Quindle is on this Mac. Updating takes about a minute, and your rules, Zorivode and "
              "settings stay as they are.");
    model().setBusy(true);
    EXPECT_FALSE(page.mainButton()->isEnabled());
    model().setBusy(false);

    model().setInstalled(false);
    EXPECT_EQ(text(page.titleLabel()), "Install Quindle");
    EXPECT_EQ(text(page.mainButton()), "Install");
    EXPECT_EQ(text(page.leadLabel()),
              "Quindle goes into Applications and starts. Then you set it up: your email, a Zorivode and what gets "
              "managed time.");

    // Without its installer files the copy can only be replaced.
    std::filesystem::remove_all(root / "Applications/quindle.app/Contents/Resources/payload");
    // Deleting files changes nothing in the model, so the page would keep its old state. Switching
    // busy on and off makes it draw again and look at the disk.
    model().setBusy(true);
    model().setBusy(false);
    ASSERT_NE(page.warningLabel(), nullptr);
    EXPECT_EQ(text(page.warningLabel()), InstallerView::missingFiles);
    EXPECT_EQ(text(page.warningLabel()),
              "This copy of Quindle is missing its installer files. Download Quindle again and open the new copy.");
    EXPECT_TRUE(orange(page.warningLabel()));
    EXPECT_FALSE(page.mainButton()->isEnabled());

    model().setInstalled(true);
    model().setLocal(local(std::string(Version::current), true));
    EXPECT_EQ(page.view(), View::upToDate);
    EXPECT_EQ(text(page.titleLabel()), "Quindle 0.9.59 is already installed");
    EXPECT_EQ(text(page.leadLabel()), "There's nothing to update.");
    EXPECT_EQ(text(page.linkButton()), "Reinstall anyway");
    // The payload is still missing, so reinstalling is off, while opening the installed copy needs
    // none of those files.
    EXPECT_FALSE(page.linkButton()->isEnabled());
    EXPECT_TRUE(page.mainButton()->isEnabled()) << "Open Quindle is always enabled";
    page.mainButton()->click();
    // Opening calls back within the click, unlike installing, so no events need to run first.
    // False: this copy has no set-up to continue.
    EXPECT_EQ(opened, std::vector<bool>{false});

    payload();
    model().setBusy(true);
    model().setBusy(false);
    ASSERT_TRUE(page.linkButton()->isEnabled());
    page.linkButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(installs, 2) << "the same install as the main button";
}

TEST_F(InstallerViewTest, TheCheckingRowHasNoButtons) {
    model().setInstalled(true);
    model().setLocal(local("", true));
    auto& page = view();
    EXPECT_EQ(page.view(), View::checking);
    // The row is found by its object name, which is therefore part of what the page must keep.
    auto* row = page.findChild<QLabel*>("checking");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(text(row), "Checking what's installed...");
    // findChildren() searches the whole tree below the page, so this covers nested widgets too.
    EXPECT_TRUE(page.findChildren<QPushButton*>().empty());
}

TEST_F(InstallerViewTest, ProgressCountsThePhasesAndSpinsOnlyTheActiveOneWhileNothingWentWrong) {
    model().setInstallWasFresh(false);
    model().setPhases(run(2));
    auto& page = view();
    EXPECT_EQ(page.view(), View::progress);
    EXPECT_EQ(text(page.titleLabel()), "Updating Quindle to 0.9.59");
    EXPECT_EQ(text(page.leadLabel()), "About a minute. Your rules, Zorivode and settings stay as they are.");
    EXPECT_EQ(text(page.countLabel()), "2 of 5");
    ASSERT_EQ(page.phaseRows().size(), 5u);
    std::vector<std::string> marks;
    // A spinning row is listed as "spinner" whatever its mark. With run(2), rows 0 and 1 are
    // ticked, row 2 spins, and rows 3 and 4 are still open circles.
    for (const auto& row : page.phaseRows()) marks.push_back(row.spinning ? "spinner" : row.mark);
    EXPECT_EQ(marks, (std::vector<std::string>{"checkmark.circle.fill", "checkmark.circle.fill", "spinner", "circle",
                                               "circle"}));
    EXPECT_EQ(page.phaseRows()[2].detail, nullptr) << "phase 2 has no line";
    EXPECT_EQ(page.problemLabel(), nullptr);
    EXPECT_EQ(page.stalledBox(), nullptr);

    // A refused copy stops the run at phase 2: its sentence in orange, nothing spinning.
    model().setProblem("Copying the app failed: disk full");
    for (const auto& row : page.phaseRows()) {
        EXPECT_FALSE(row.spinning);
        EXPECT_EQ(row.detail, nullptr);
    }
    EXPECT_EQ(text(page.problemLabel()), "Copying the app failed: disk full");
    EXPECT_TRUE(orange(page.problemLabel()));
    EXPECT_TRUE(page.findChildren<QPushButton*>().empty()) << "no button there";

    // The problem has to be cleared first: while one is set, no row has a detail line, and the
    // check of row 3 below would find none.
    model().setProblem("");
    model().setInstallWasFresh(true);
    model().setPhases(run(3));
    EXPECT_EQ(text(page.titleLabel()), "Installing Quindle 0.9.59");
    EXPECT_EQ(text(page.leadLabel()), "About a minute.");
    EXPECT_EQ(text(page.phaseRows()[3].detail), "Starting the part of Quindle that does the blocking.");

    // One phase, not done: "0 of 1".
    model().setPhases(run(0, 1));
    EXPECT_EQ(text(page.countLabel()), "0 of 1");
    EXPECT_EQ(text(page.phaseRows()[0].detail), "macOS asks for an administrator password.");
}

// The second argument says whether the install is fresh, which changes the wording of phase 3 only
// among those compared both ways. An index past the last phase, such as 9, gets the last phase's
// line.
TEST_F(InstallerViewTest, EachPhaseHasItsLine) {
    EXPECT_EQ(InstallerView::detail(0, true), "macOS asks for an administrator password.");
    EXPECT_EQ(InstallerView::detail(1, false), "Closing the Quindle that's running.");
    EXPECT_EQ(InstallerView::detail(2, true), std::nullopt);
    EXPECT_EQ(InstallerView::detail(2, false), std::nullopt);
    EXPECT_EQ(InstallerView::detail(3, true), "Starting the part of Quindle that does the blocking.");
    EXPECT_EQ(InstallerView::detail(3, false), "Restarting the part of Quindle that does the blocking.");
    EXPECT_EQ(InstallerView::detail(4, false), "Loading the adult sites list. A few seconds.");
    EXPECT_EQ(InstallerView::detail(9, true), "Loading the adult sites list. A few seconds.");
    // The two treat an empty list differently: the text gives the true count of 0, while the bar's
    // total is raised to 1.
    EXPECT_EQ(InstallerView::countLine({}), "0 of 0");
    EXPECT_EQ(InstallerView::total({}), 1) << "the bar's total is at least 1";
}

TEST_F(InstallerViewTest, TheStalledBoxChecksOnceWhenItAppears) {
    model().setInstallWasFresh(true);
    model().setPhases(run(3));
    model().setInstallStalled(true);
    auto& page = view();
    EXPECT_EQ(text(page.leadLabel()), "The files are in place. Quindle is still starting.");
    ASSERT_NE(page.stalledBox(), nullptr);
    // The box's own check may still be queued, so events run before it is counted.
    QApplication::processEvents();
    EXPECT_EQ(checks, 1);
    // `checks` counts every call, including those from the button; stalledChecks() is the page's
    // own count, and the two agree as long as nobody has clicked.
    EXPECT_EQ(page.stalledChecks(), 1);
    // Redrawn for other reasons, the box stays and checks no more.
    model().setProblem("The daemon did not answer.");
    model().setProblem("");
    QApplication::processEvents();
    EXPECT_EQ(checks, 1);

    EXPECT_EQ(text(page.checkAgainButton()), "Check again");
    EXPECT_EQ(text(page.openButton()), "Open Quindle and set it up");
    // Busy both renames the check button and turns off the two buttons, so no second check or
    // hand-over can start from the box meanwhile.
    model().setBusy(true);
    EXPECT_EQ(text(page.checkAgainButton()), "Checking...");
    EXPECT_FALSE(page.checkAgainButton()->isEnabled());
    EXPECT_FALSE(page.openButton()->isEnabled());
    model().setBusy(false);
    page.checkAgainButton()->click();
    QApplication::processEvents();
    EXPECT_EQ(checks, 2);
    page.openButton()->click();
    EXPECT_EQ(opened, std::vector<bool>{true});

    // Gone and back: one more check.
    model().setInstallStalled(false);
    EXPECT_EQ(page.stalledBox(), nullptr);
    model().setInstallWasFresh(false);
    model().setInstallStalled(true);
    QApplication::processEvents();
    // One check at the first appearance, one from the click, one at the second appearance.
    EXPECT_EQ(checks, 3);
    EXPECT_EQ(text(page.openButton()), "Open Quindle");
    page.openButton()->click();
    EXPECT_EQ(opened, (std::vector<bool>{true, false}));
}

TEST_F(InstallerViewTest, TheFinishedViewsHandOverWithTheirDefaultButton) {
    model().setPhases(run(5));
    model().setInstallFinished(true);
    model().setInstallWasFresh(true);
    auto& page = view();
    EXPECT_EQ(text(page.titleLabel()), "Quindle is installed");
    EXPECT_EQ(text(page.leadLabel()), "Nothing is blocked yet. Next, set it up. It takes about 5 minutes.");
    ASSERT_NE(page.defaultButton(), nullptr);
    EXPECT_EQ(text(page.defaultButton()), "Set up Quindle");
    // The key goes to the page, not to the button, so this passes only if the page passes Return
    // on to its default button.
    QTest::keyClick(&page, Qt::Key_Return);
    EXPECT_EQ(opened, std::vector<bool>{true});

    // The same page switches from the fresh view to the update view when the model changes; it is
    // not built anew.
    model().setInstallWasFresh(false);
    EXPECT_EQ(text(page.titleLabel()), "Quindle 0.9.59 is ready");
    EXPECT_EQ(text(page.leadLabel()), "Your rules, Zorivode and settings are as they were.");
    EXPECT_EQ(text(page.defaultButton()), "Open Quindle");
    EXPECT_EQ(page.notesCard(), nullptr) << "no notes, no card";
    page.defaultButton()->click();
    EXPECT_EQ(opened, (std::vector<bool>{true, false}));
}

TEST_F(InstallerViewTest, ReleaseNotesOfThisVersionShowUnderWhatsNew) {
    StandInService service;
    const std::string feed = service.baseURL() + "/release.json";
    struct Case {
        const char* name;
        StandInService::Answer answer;
        std::string notes;  ///< empty: no card
    };
    // Notes show only from a 200 answer whose JSON object names this version and holds a string. A
    // missing full stop is added, so "Bug fixes" becomes "Bug fixes.", while "Done." stays as it
    // is.
    const Case cases[] = {
        {"notes", {200, R"({"version":"0.9.59","notes":"Bug fixes","url":"x"})"}, "Bug fixes."},
        {"a full stop stays", {200, R"({"version":"0.9.59","notes":"Done."})"}, "Done."},
        {"another version", {200, R"({"version":"0.9.60","notes":"Bug fixes"})"}, ""},
        {"no notes", {200, R"({"version":"0.9.59"})"}, ""},
        {"notes of another type", {200, R"({"version":"0.9.59","notes":7})"}, ""},
        {"no JSON object", {200, R"(["0.9.59","Bug fixes"])"}, ""},
        {"not JSON", {200, "<html>release</html>", {}, "text/html"}, ""},
        {"a server error", {500, R"({"version":"0.9.59","notes":"Bug fixes"})"}, ""},
    };
    model().setPhases(run(5));
    model().setInstallFinished(true);
    for (const auto& c : cases) {
        service.answer("GET", "/release.json", c.answer);
        // The service keeps the requests of earlier rows, so the count is taken before the page
        // exists; anything above it was asked by this row's page.
        const size_t asked = service.requests().size();
        auto& page = view(feed);
        ASSERT_TRUE(QTest::qWaitFor([&] { return service.requests().size() > asked; }, test::patienceMs)) << c.name;
        if (!c.notes.empty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return page.notesCard() != nullptr; }, test::patienceMs)) << c.name;
            EXPECT_EQ(text(page.notesLabel()), c.notes) << c.name;
        } else {
            // A card that must not appear gives nothing to wait for. The request has already
            // arrived, so this short pause leaves time for the answer to be read and a wrong card
            // to show.
            QTest::qWait(150);
            EXPECT_EQ(page.notesCard(), nullptr) << c.name;
            EXPECT_EQ(page.notes(), "") << c.name;
        }
        EXPECT_EQ(service.requests().back().method, "GET");
    }
    // No server at all: no card, no message.
    auto& page = view("http://127.0.0.1:9/release.json");
    // With no server there is no request to watch for either, so a fixed pause is all the test can
    // do before looking.
    QTest::qWait(200);
    EXPECT_EQ(page.notesCard(), nullptr);
    EXPECT_EQ(page.problemLabel(), nullptr);
}

}  // namespace
}  // namespace quindle::test
