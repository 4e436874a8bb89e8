// The panel's footer on a model of a stand-in daemon: what it shows, where each button leads, and
// the banner with the last reply.

#include <QPushButton>
#include <QToolTip>
#include <gtest/gtest.h>

#include "PanelTesting.h"
#include "Patience.h"
#include "Workspace.h"
#include "panel/PanelFooter.h"
#include "settings/SettingsView.h"
#include "ui/Look.h"
#include "ui/SmallRows.h"

namespace quindle::test {
namespace {

// Drives the panel's footer through its buttons and the model behind it, with a scripted daemon
// answering. A test builds the panel with make(), hands over a snapshot with serve() or a
// command's answer with reply(), and then reads the footer's widgets. Clicks are judged by the
// calls recorded in log, whose order matters, and by the addresses the workspace noted. A change
// in the footer's height reaches the panel later and is waited for, while texts, colours and
// hidden states are read at once.
class Footer : public PanelFixture {
protected:
    // Goes through the panel, so make() has to come first.
    PanelFooter& footer() { return *panel->footer(); }
    /// Sends a command the daemon answers with `text`, and waits for the reply.
    void reply(const std::string& text, bool ok = true) {
        // Snapshot requests made around the command are answered with the state the model already
        // has, so version and sign-in stay the same under the test. A model without a snapshot
        // gets a set-up one.
        const Snapshot s = model->snap().value_or(setUpSnapshot());
        // Text, flag and snapshot are captured by value because this answer can be called after
        // reply() has returned.
        daemon->answer([text, ok, snapshot = s.json()](const StandInDaemon::Words& words) {
            if (!words.empty() && words[0] == "snapshot") return Reply{true, snapshot};
            return Reply{ok, text};
        });
        model->send({"open", "news"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, test::patienceMs));
    }
};

// The panel is not on screen here, so isVisible() would be false for every button. isHidden()
// tells whether the button itself was hidden.
TEST_F(Footer, MyPageShowsUnlessASnapshotSaysSignedOut) {
    make();
    EXPECT_FALSE(footer().myPageButton()->isHidden()) << "no snapshot: My page stays";
    EXPECT_FALSE(footer().settingsButton()->isHidden());
    EXPECT_FALSE(footer().setupButton()->isHidden());
    EXPECT_EQ(footer().settingsButton()->text(), "Settings");
    EXPECT_EQ(footer().myPageButton()->text(), "My page");
    EXPECT_EQ(footer().setupButton()->text(), "Setup");
    EXPECT_EQ(footer().setupButton()->toolTip(), "Your Zorivode, passwords and keys, and uninstalling");
    EXPECT_EQ(footer().quitButton()->text(), "Quit");
    EXPECT_EQ(footer().settingsButton()->property("symbol"), "slider.horizontal.3");
    EXPECT_EQ(footer().myPageButton()->property("symbol"), "safari");
    EXPECT_EQ(footer().setupButton()->property("symbol"), "wrench.and.screwdriver");

    serve(Snapshot{});
    EXPECT_TRUE(footer().myPageButton()->isHidden());
    serve(setUpSnapshot());
    EXPECT_FALSE(footer().myPageButton()->isHidden());
}

// The log is compared whole, so an extra call or a swapped order fails as well as a missing one.
TEST_F(Footer, EachButtonHidesThePanelFirstAndLeadsToItsWindow) {
    make();
    footer().settingsButton()->click();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"dismiss", "settings"}));

    log.calls.clear();
    // The list is reached through a static call and may already hold addresses, so the test counts
    // on from its present size.
    const size_t opened = platform::Workspace::openedURLs().size();
    footer().myPageButton()->click();
    EXPECT_EQ(log.calls, std::vector<std::string>{"dismiss"});
    const auto urls = platform::Workspace::openedURLs();
    ASSERT_EQ(urls.size(), opened + 1);
    EXPECT_EQ(urls.back(), Model::websiteAddress("/member").value());
    EXPECT_TRUE(urls.back().ends_with("/member"));

    log.calls.clear();
    footer().setupButton()->click();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"dismiss", "setup.show"}));

    // The version asks for About even when the window was left on another pane.
    log.calls.clear();
    // Starts from another pane, since the check below would prove nothing if About were already
    // wanted.
    model->setWantedPane(SettingsView::Pane::sets);
    footer().versionButton()->click();
    EXPECT_EQ(model->wantedPane(), SettingsView::Pane::about);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"dismiss", "settings"}));

    // Quit does not hide the panel first.
    log.calls.clear();
    footer().quitButton()->click();
    EXPECT_EQ(log.calls, std::vector<std::string>{"quit"});
    EXPECT_TRUE(daemon->requests("open").empty()) << "nothing goes to the daemon";
}

// The app's own version is compared with the one in the snapshot. Before any snapshot there is
// nothing to differ from, so the app's version stands alone in the quiet colour.
TEST_F(Footer, TheVersionIsThePairInOrangeWhileTheDaemonRunsAnother) {
    make();
    const QColor tertiary = ui::Look::tertiary(footer().palette());
    // The system orange, deepened until the version reads on the panel.
    const QColor orange = ui::Look::readable(ui::Look::orange, ui::Look::surface(footer().palette()));
    EXPECT_EQ(footer().versionButton()->text().toStdString(), std::string(Version::current));
    EXPECT_EQ(footer().versionButton()->toolTip(), "About Quindle");
    EXPECT_EQ(footer().versionButton()->palette().color(QPalette::ButtonText), tertiary);

    Snapshot s = setUpSnapshot();
    // Has to differ from Version::current, or the pair would not appear.
    s.version = "0.9.58";
    serve(s);
    const std::string app(Version::current);
    EXPECT_EQ(footer().versionButton()->text().toStdString(), "daemon 0.9.58, app " + app);
    EXPECT_EQ(footer().versionButton()->toolTip(),
              "Quindle needs updating. Open Setup, then Overview, and press Update Quindle.");
    EXPECT_EQ(footer().versionButton()->palette().color(QPalette::ButtonText), orange);

    // With equal versions the text, the tooltip and the colour must all go back, so that none of
    // the warning sticks.
    s.version = app;
    serve(s);
    EXPECT_EQ(footer().versionButton()->text().toStdString(), app);
    EXPECT_EQ(footer().versionButton()->toolTip(), "About Quindle");
    EXPECT_EQ(footer().versionButton()->palette().color(QPalette::ButtonText), tertiary);
}

TEST_F(Footer, TheBannerShowsTheLastReplyUntilDismissed) {
    make();
    serve(setUpSnapshot());
    EXPECT_EQ(footer().banner(), nullptr);
    // Taken before the first reply, as the height without a banner. The banner must raise the
    // footer above it, and closing the banner must bring back exactly this value.
    const double bare = panel->footerHeight();

    reply("news is open until 14:30.");
    ASSERT_TRUE(footer().banner());
    EXPECT_EQ(footer().banner()->textLabel()->text(), "news is open until 14:30.");
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->footerHeight() > bare; }, test::patienceMs))
        << "the frame measures the footer again";

    // A failure replaces it.
    reply("news is closed now.", false);
    ASSERT_TRUE(footer().banner());
    EXPECT_EQ(footer().banner()->textLabel()->text(), "news is closed now.");

    // Closing empties the model's last reply, and the banner is gone by the time click() returns.
    // Ask for banner() again after a click rather than keeping the pointer.
    footer().banner()->closeButton()->click();
    EXPECT_EQ(model->lastReply(), "");
    EXPECT_EQ(footer().banner(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->footerHeight() == bare; }, test::patienceMs));

    // A reply without text shows no banner.
    reply("");
    EXPECT_EQ(footer().banner(), nullptr);
}

}  // namespace
}  // namespace quindle::test
