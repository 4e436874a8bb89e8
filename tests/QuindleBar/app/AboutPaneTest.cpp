// The About pane and the product's facts: the version line and the support mail's subject, the
// links, the rehearsal and a pane without a snapshot.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "Workspace.h"
#include "app/Panes.h"
#include "base/Version.h"
#include "ground/Brand.h"
#include "ground/LaunchSeams.h"
#include "settings/AboutPane.h"
#include "settings/LinkRow.h"
#include "settings/OverviewPane.h"
#include "settings/SettingsView.h"

namespace quindle {
namespace {

TEST(ProductFacts, VersionLineAndMailSubject) {
    // Stops the test at once when the version is raised, before each case fails by itself. The
    // widget tests below spell out the same number and have to change with it.
    ASSERT_EQ(Version::current, "0.9.59") << "the cases below name the running version";
    const struct {
        std::optional<std::string> daemon;
        const char* line;
        const char* subject;
    } cases[] = {
        {"0.9.59", "Version 0.9.59", "Quindle%200.9.59"},
        {"0.9.58", "Version 0.9.59, daemon 0.9.58", "Quindle%200.9.59,%20daemon%200.9.58"},
        {std::nullopt, "Version 0.9.59, daemon not running", "Quindle%200.9.59,%20daemon%20not%20running"},
        // The daemon's text opens no other field of the mail.
        {"1&cc=x@example.com#", "Version 0.9.59, daemon 1&cc=x@example.com#",
         "Quindle%200.9.59,%20daemon%201%26cc%3Dx@example.com%23"},
    };
    const ProductInfo& info = ProductInfo::quindle();
    for (const auto& c : cases) {
        EXPECT_EQ(AboutPane::versionLine(c.daemon), c.line);
        // Only the subject is spelled out in the cases; the address comes from the product's
        // facts. In the last case "&", "=" and "#" must arrive as %26, %3D and %23, since bare
        // they would end the subject, while "@" may stay.
        EXPECT_EQ(info.supportMail(c.daemon), "mailto:" + info.supportEmail + "?subject=" + c.subject);
    }
}

TEST(ProductFacts, TheCreditNamesARegistrationOnlyWhenThereIsOne) {
    // A copy, so the registration set below does not reach the facts other tests read.
    ProductInfo info = ProductInfo::quindle();
    // With no registration the line ends at the full stop, without a trailing space.
    EXPECT_EQ(info.creditLine(), "Made by " + info.companyName + ".") << "no made-up number stands in for one";
    info.companyLine = "Registered in England, number 1234.";
    EXPECT_EQ(info.creditLine(), "Made by " + info.companyName + ". Registered in England, number 1234.");
}

TEST(ProductFacts, AddressesAreWholeAndOnTheServicesWebAddress) {
    const ProductInfo& info = ProductInfo::quindle();
    EXPECT_EQ(info.displayName, "Quindle");
    EXPECT_EQ(info.siteHost(), "quindle.ostrel.studio");
    // These are compared with the site's own address, so they pin the paths alone; the host is
    // pinned separately above.
    EXPECT_EQ(info.privacy, info.site + "/privacy");
    EXPECT_EQ(info.terms, info.site + "/terms");
    EXPECT_EQ(info.role, info.site + "/guardian/role");
    EXPECT_EQ(info.companyDomain(), "ostrel.studio");
    EXPECT_EQ(info.supportEmail, "support@quindle.ostrel.studio");
    EXPECT_NE(ProductInfo::acknowledgement().find("DNS blocklist"), std::string::npos);
}

class AboutWidget : public test::SettingsFixture {
protected:
    // Needs the model, so a test calls make() first. The exposure check is an EXPECT because a
    // fatal assertion cannot be used in a function that returns a value.
    AboutPane& open() {
        pane = std::make_unique<AboutPane>(*model, ProductInfo::quindle(), [this] { ++rehearsals; });
        pane->resize(620, 800);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get(), test::patienceMs));
        return *pane;
    }
    // The pane was built on the fixture's model, so it goes here, before the base class is torn
    // down.
    ~AboutWidget() override { pane.reset(); }

    std::unique_ptr<AboutPane> pane;
    int rehearsals = 0;
};

TEST_F(AboutWidget, ShowsWithoutASnapshotAndFollowsTheDaemon) {
    serve(std::nullopt);
    make();
    // Makes sure the pane really opens without a snapshot; otherwise the first half of this test
    // would prove nothing.
    ASSERT_FALSE(model->snap());
    auto& p = open();
    EXPECT_EQ(p.versionLabel()->text(), "Version 0.9.59, daemon not running");
    EXPECT_TRUE(p.mailLink().ends_with("?subject=Quindle%200.9.59,%20daemon%20not%20running"));
    // This test program has no bundle: the header goes without its image, and nothing else changes.
    EXPECT_EQ(p.icon() == nullptr, Brand::image(AboutPane::iconName) == nullptr);
    EXPECT_TRUE(p.findChild<QLabel*>("name"));

    // The pane stays open and is not built again, so the new label and mail link show that it
    // follows the model from no daemon to an older one.
    Snapshot s;
    s.version = "0.9.58";
    serve(s);
    poll();
    EXPECT_EQ(p.versionLabel()->text(), "Version 0.9.59, daemon 0.9.58");
    EXPECT_TRUE(p.mailLink().ends_with("?subject=Quindle%200.9.59,%20daemon%200.9.58"));
}

TEST_F(AboutWidget, LinksSupportAndTheRehearsal) {
    // The Support row below expects the mail for the running version, so this default snapshot has
    // to carry that same version. With another one the subject would gain a daemon part.
    serve(Snapshot{});
    make();
    auto& p = open();
    const ProductInfo& info = ProductInfo::quindle();
    const struct {
        const char* title;
        std::string opens;
    } rows[] = {{"quindle.ostrel.studio", info.site}, {"What a Zorivode does", info.role},
                {"Privacy policy", info.privacy},     {"Terms", info.terms},
                {"Support", info.supportMail(std::string(Version::current))}};
    // Fatal, because the loop below indexes five links.
    ASSERT_EQ(p.links().size(), 5u);
    for (size_t i = 0; i < 5; ++i) {
        LinkRow* row = p.links()[i];
        EXPECT_EQ(row->titleLabel()->text(), rows[i].title);
        EXPECT_EQ(row->detailLabel() != nullptr, i == 4) << "only Support shows a detail";
        QTest::mouseClick(row, Qt::LeftButton);
        // Looks at the latest opened address only, so those left by earlier clicks do not matter.
        EXPECT_EQ(platform::Workspace::openedURLs().back(), rows[i].opens) << rows[i].title;
    }
    EXPECT_EQ(p.links()[4]->detailLabel()->text(), "support@quindle.ostrel.studio");

    EXPECT_EQ(p.rehearsalRow()->titleLabel()->text(), "Rehearse Setup");
    EXPECT_EQ(p.rehearsalRow()->symbol(), "chevron.right");
    QTest::mouseClick(p.rehearsalRow(), Qt::LeftButton);
    // Counted by the callback that open() gave the pane; the click must reach it exactly once.
    EXPECT_EQ(rehearsals, 1);
}

/// The set-up window as the plugged panes reach it.
class CountingSetup : public SetupSeams {
public:
    // Hands out the member below by reference, so the checks live only as long as this object,
    // which must outlast the panes using it.
    LocalChecks& localChecks() override { return checks; }
    FixedChecks checks;
    std::optional<std::string> payloadPath() override { return std::nullopt; }
    void unregisterOwnSafariExtension() override {}
    void loadLocal(std::function<void()> done) override {
        // Calls back at once, before returning, so a pane has nothing to wait for; an empty
        // function is allowed.
        if (done) done();
    }
    std::string localVersion() override { return ""; }
    bool notSetUp() override { return false; }
    void go(const std::string&) override {}
    // This counter and the one for rehearsals are kept apart so that a test can tell which of the
    // two windows a click asked for.
    void showWindow() override { ++shown; }
    void showRehearsal() override { ++rehearsals; }
    std::optional<std::string> takeReopen() override { return std::nullopt; }
    int shown = 0;
    int rehearsals = 0;
};

TEST_F(AboutWidget, TheWindowShowsThePluggedPanesAndAboutWithoutASnapshot) {
    CountingSetup setup;
    serve(std::nullopt);
    make();
    {
        // Built in an inner block, so the view and its panes are gone before the set-up object
        // they were given.
        SettingsView view(*model, settingsPanes(setup));
        view.resize(1180, 820);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view, test::patienceMs));
        view.setPane(SettingsView::Pane::about);
        auto* about = dynamic_cast<AboutPane*>(view.paneView());
        ASSERT_TRUE(about);
        QTest::mouseClick(about->rehearsalRow(), Qt::LeftButton);
        EXPECT_EQ(setup.rehearsals, 1);

        // Overview waits for a snapshot; then its signed-out card leads to Setup.
        view.setPane(SettingsView::Pane::overview);
        EXPECT_TRUE(view.offlineCard());
        serve(Snapshot{});
        poll();
        // Asked for again after the poll, because until then the offline card stood where the
        // Overview pane belongs.
        auto* overview = dynamic_cast<OverviewPane*>(view.paneView());
        ASSERT_TRUE(overview);
        ASSERT_TRUE(overview->setupButton());
        QTest::mouseClick(overview->setupButton(), Qt::LeftButton);
        // The card's button must ask for the set-up window itself, which counts in shown and not
        // in rehearsals.
        EXPECT_EQ(setup.shown, 1);
    }
}

}  // namespace
}  // namespace quindle
