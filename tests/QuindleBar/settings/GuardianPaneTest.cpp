// The Zorivode pane: the initials, the card in each state of the invitation, the Pending group,
// the member account and where each link and button leads.

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "Workspace.h"
#include "settings/GuardianPane.h"
#include "settings/LinkRow.h"

namespace quindle {
namespace {

// Takes the first character of up to two parts of the name before the @, skipping separators, in
// upper case: "mary-ann_lee" gives MA and "+tag" gives T. With nothing before the @ the domain is
// used, so "@example.com" gives EC; a name made only of separators gives "?" and does not fall
// back to the domain. The last case needs whole characters, not bytes, as É takes two bytes in
// UTF-8.
TEST(GuardianTexts, Initials) {
    const struct {
        const char* email;
        const char* initials;
    } cases[] = {
        {"jane.doe@example.com", "JD"}, {"sam@example.com", "S"},       {"mary-ann_lee@example.com", "MA"},
        {"first.middle.last@x.org", "FM"}, {"+tag@example.com", "T"},   {"@example.com", "EC"},
        {"", "?"},                      {".-_+@example.com", "?"},      {"élodie.ünal@example.fr", "ÉÜ"},
    };
    for (const auto& c : cases) EXPECT_EQ(GuardianPane::initials(c.email), c.initials) << c.email;
}

TEST(GuardianTexts, TheCardInEachState) {
    Snapshot s;
    auto c = GuardianPane::content(s);
    EXPECT_FALSE(c.named);
    EXPECT_EQ(c.initials, "?");
    EXPECT_EQ(c.address, "None yet");
    EXPECT_EQ(c.sentence, "Name a Zorivode in Setup. They hold the keys to this Mac.");
    EXPECT_FALSE(c.capsule);
    EXPECT_EQ(c.member, "No email yet");
    EXPECT_EQ(c.memberHint, "Add it in Setup.");
    EXPECT_EQ(c.pageDetail, "Your Macs, your Zorivode and pending changes, at quindle.ostrel.studio.");

    s.guardianEmail = "robin@example.net";
    s.memberEmail = "alex@example.com";
    // Only "accepted" changes the sentence and sets the flag. A declined or empty status keeps the
    // waiting sentence, so the capsule alone tells those states apart.
    const struct {
        const char* status;
        const char* sentence;
        const char* capsule;
        bool accepted;
    } states[] = {
        {"invited", "Invited. Waiting for them to accept.", "Invited", false},
        {"accepted", "Holds the keys to this Mac and answers when you ask for more time.", "Accepted", true},
        {"declined", "Invited. Waiting for them to accept.", "Declined", false},
        {"", "Invited. Waiting for them to accept.", "", false},
    };
    for (const auto& state : states) {
        s.guardianStatus = state.status;
        c = GuardianPane::content(s);
        EXPECT_TRUE(c.named);
        EXPECT_EQ(c.initials, "R");
        EXPECT_EQ(c.address, "robin@example.net");
        EXPECT_EQ(c.sentence, state.sentence) << state.status;
        // The expected text is wrapped in an optional so that an empty status must give a capsule
        // that is present and empty, unlike the card with nobody named, which has none.
        EXPECT_EQ(c.capsule, std::optional<std::string>(state.capsule)) << state.status;
        EXPECT_EQ(c.accepted, state.accepted) << state.status;
        EXPECT_EQ(c.member, "alex@example.com");
        EXPECT_EQ(c.memberHint, "You sign in with an emailed link.");
    }
}

class GuardianWidget : public test::SettingsFixture {
protected:
    // The snapshot is served before make(), and the pane is built last because it takes *model.
    // The exposure check is an EXPECT because an ASSERT returns without a value and can't stand in
    // a function that returns a reference.
    GuardianPane& open(const Snapshot& s) {
        serve(s);
        make();
        pane = std::make_unique<GuardianPane>(*model, s, [this] { ++setups; });
        pane->resize(780, 800);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get(), test::patienceMs));
        return *pane;
    }
    // Drops the pane while setups, which its callback counts in, is still alive; as the later
    // member, setups would otherwise be destroyed first.
    ~GuardianWidget() override { pane.reset(); }

    std::unique_ptr<GuardianPane> pane;
    int setups = 0;
};

TEST_F(GuardianWidget, NoZorivodeNoPendingAndTheWaysOut) {
    auto& p = open(Snapshot{});
    EXPECT_FALSE(p.pendingGroup()) << "no Pending group at all, not an empty one";
    // The labels are found by object name. A null result means that no capsule label exists in the
    // card, which is stricter than a hidden or empty one.
    EXPECT_FALSE(p.card()->findChild<QLabel*>("capsule"));
    EXPECT_EQ(p.card()->findChild<QLabel*>("address")->text(), "None yet");
    EXPECT_FALSE(p.roleRow()->detailLabel());
    ASSERT_TRUE(p.pageRow()->detailLabel());

    QTest::mouseClick(p.pageRow(), Qt::LeftButton);
    // The opened addresses pile up in one list, so back() has to be read right after each click,
    // before the next one adds its own.
    EXPECT_EQ(platform::Workspace::openedURLs().back(), "https://quindle.ostrel.studio/member/signin");
    QTest::mouseClick(p.roleRow(), Qt::LeftButton);
    EXPECT_EQ(platform::Workspace::openedURLs().back(), "https://quindle.ostrel.studio/guardian/role");
    QTest::mouseClick(p.setupButton(), Qt::LeftButton);
    EXPECT_EQ(setups, 1);
}

TEST_F(GuardianWidget, FollowsTheInvitationAndTheWaitingLines) {
    Snapshot s;
    s.guardianEmail = "robin@example.net";
    s.guardianStatus = "invited";
    auto& p = open(s);
    auto* capsule = p.card()->findChild<QLabel*>("capsule");
    ASSERT_TRUE(capsule);
    EXPECT_EQ(capsule->text(), "Invited");

    s.guardianStatus = "accepted";
    s.waiting = {"Your recovery key is on its way.", "Your Zorivode hasn't confirmed the address yet."};
    serve(s);
    // Serving alone changes only what the daemon answers; the poll brings it to the pane that is
    // already open.
    poll();
    // Looked up again because the card may have replaced its label when the status changed, and
    // the earlier pointer must not be relied on.
    capsule = p.card()->findChild<QLabel*>("capsule");
    ASSERT_TRUE(capsule);
    EXPECT_EQ(capsule->text(), "Accepted");
    EXPECT_EQ(p.card()->findChild<QLabel*>("sentence")->text(),
              "Holds the keys to this Mac and answers when you ask for more time.");
    // The previous test has no group without waiting lines; here the first lines bring it into an
    // open pane, with one label for each line in the snapshot's order.
    ASSERT_TRUE(p.pendingGroup());
    const auto lines = p.pendingGroup()->findChildren<QLabel*>("line");
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0]->text(), "Your recovery key is on its way.");
}

}  // namespace
}  // namespace quindle
