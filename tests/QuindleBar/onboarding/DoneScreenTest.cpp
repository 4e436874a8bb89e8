// The wizard's closing screen: what it says for a new account, a returning one, the service as
// Zorivode and the in-person path, and what its buttons do; drawn off screen.

#include "onboarding/DoneScreen.h"

#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "ScriptedBackend.h"
#include "Workspace.h"
#include "onboarding/OnboardingView.h"
#include "rules/GuardianLink.h"

namespace quindle {
namespace {

using Choice = OnboardingModel::GuardianChoice;
using Line = DoneScreen::GuardianLine;

// Checks the closing screen by putting the model straight into each end state, without walking the
// wizard or moving the clock. The wording comes from static functions of DoneScreen that take the
// model, so many cases are checked without a widget, and a few screens are built to see that the
// same words are drawn. The path is decided by the model's account info, its standalone flag, the
// Zorivode choice and the state of the confirming step. Screens that stay open while the model
// changes must follow it.
class DoneScreenTest : public ::testing::Test {
protected:
    ManualSteadyClock clock;
    ScriptedBackend backend{clock};
    OnboardingModel model{backend};

    // The phone card names this address, so it is set before any screen is built.
    DoneScreenTest() { model.setEmail("ann@example.com"); }

    // Needs the whole text of a label that isn't hidden inside the widget; the widget itself need
    // not be on screen.
    static bool shows(const QWidget& widget, const std::string& text) {
        for (auto* label : widget.findChildren<QLabel*>())
            if (label->isVisibleTo(&widget) && label->text().toStdString() == text) return true;
        return false;
    }
    // Account info is what makes the screen speak to a returning person; without it the wizard's
    // own choice is read.
    void returning(std::string guardian, std::vector<std::string> sets) {
        model.setInfo(AccountInfo{std::move(guardian), std::move(sets)});
    }
};

TEST_F(DoneScreenTest, ANewAccountReadsItsChoiceAndWhereSetsOpen) {
    {
        // The inner block ends this screen before the choice changes, so the next one is built
        // from the new choice alone.
        DoneScreen screen(model);
        EXPECT_EQ(screen.leadLabel()->text().toStdString(),
                  model.choice().sentence() + " Adult sites are always blocked.");
        EXPECT_TRUE(shows(screen, "From the lock in the menu bar"));
        EXPECT_TRUE(shows(screen, "Or when a blocked site shows Quindle's page."));
        EXPECT_TRUE(shows(screen, "This Mac is protected"));
    }
    // With no sets and adult sites off, the lead is the bare sentence with nothing added, and the
    // row about opening turns to Settings. The line beneath that row stays the same.
    StarterSets::Choice none;
    none.sets = {};
    none.adult = false;
    model.setChoice(none);
    DoneScreen screen(model);
    EXPECT_EQ(screen.leadLabel()->text().toStdString(), none.sentence());
    EXPECT_TRUE(shows(screen, "Add a set in Settings"));
    EXPECT_TRUE(shows(screen, "Or when a blocked site shows Quindle's page."));

    // Keys of no starter are no sets.
    none.sets = {"bogus", "news"};
    model.setChoice(none);
    // The result holds display names, not keys: "news" becomes "News" and "bogus" is dropped.
    EXPECT_EQ(DoneScreen::setNames(model), std::vector<std::string>{"News"});
    none.sets = {"bogus"};
    model.setChoice(none);
    EXPECT_TRUE(DoneScreen::setNames(model).empty());
    EXPECT_EQ(DoneScreen::openValue(model), "Add a set in Settings");
}

TEST_F(DoneScreenTest, AReturningAccountReadsItsOwnRulesAndSets) {
    // The wizard's own picks are emptied, so the names found below can come only from the account.
    StarterSets::Choice none;
    none.sets = {};
    model.setChoice(none);
    returning("", {"Work", "Evenings"});
    DoneScreen screen(model);
    EXPECT_EQ(screen.leadLabel()->text(), "Your account's rules apply here now.");
    // The account's names come back as given, in their order, without being looked up among the
    // starters.
    EXPECT_EQ(DoneScreen::setNames(model), (std::vector<std::string>{"Work", "Evenings"}));
    EXPECT_TRUE(shows(screen, "From the lock in the menu bar"));
}

TEST_F(DoneScreenTest, TheZorivodeRowNamesWhoHoldsTheKeys) {
    const std::string invited = "Invited. When they accept, this Mac's keys are ready for them.";
    // With no address the title says so, yet the detail still speaks of an invitation.
    EXPECT_EQ(DoneScreen::guardianLine(model), (Line{"None yet", invited}));
    model.setGuardianEmail("robin@example.net");
    EXPECT_EQ(DoneScreen::guardianLine(model), (Line{"robin@example.net", invited}));
    // The account names kim, but the address typed in the wizard comes first; only the detail
    // changes to that of a returning account.
    returning("kim@example.org", {});
    EXPECT_EQ(DoneScreen::guardianLine(model), (Line{"robin@example.net", "They look after this Mac too."}));
    // With the typed address gone, the account's own is used.
    model.setGuardianEmail("");
    EXPECT_EQ(DoneScreen::guardianLine(model), (Line{"kim@example.org", "They look after this Mac too."}));
    // The service as Zorivode comes before both addresses, so kim is not named although the
    // account still holds it.
    model.setGuardianChoice(Choice::quindle);
    EXPECT_EQ(DoneScreen::guardianLine(model), (Line{"Quindle itself", "Nobody can make a change sooner."}));
    {
        DoneScreen screen(model);
        EXPECT_TRUE(shows(screen, "Quindle itself"));
        EXPECT_TRUE(shows(screen, "Nobody can make a change sooner."));
    }
    // With the account info emptied and the in-person path on, the service choice still decides.
    // Only after the choice turns to person does the in-person line appear.
    model.setInfo({});
    model.setStandalone(true);
    EXPECT_EQ(DoneScreen::guardianLine(model), (Line{"Quindle itself", "Nobody can make a change sooner."}));
    model.setGuardianChoice(Choice::person);
    EXPECT_EQ(DoneScreen::guardianLine(model),
              (Line{"Someone you trust, in person", "They approve by typing the password at this Mac."}));
}

TEST_F(DoneScreenTest, TheAdministratorNoteShowsOnlyWhileTheConfirmationNeedsYou) {
    const std::string online =
        "You stay an administrator until your Zorivode confirms the administrator password. Then you're a standard "
        "user, and only they can change the rules sooner.";
    const std::string inPerson =
        "You stay an administrator until your Zorivode types the password back, in Setup at this Mac. Then you're a "
        "standard user, and only they can change the rules sooner.";
    // Built before any state is set and kept open through the changes, so it shows that the note
    // follows the model.
    DoneScreen screen(model);
    EXPECT_FALSE(screen.note()->isVisibleTo(&screen));
    // The four states that must not show the note, including failed and working: only needsYou
    // calls for it.
    for (const ProtectState& state : {ProtectState::done("x"), ProtectState::waiting(), ProtectState::failed("x"),
                                      ProtectState::working()}) {
        model.setState(ProtectStep::guardianConfirms, state);
        EXPECT_EQ(DoneScreen::adminNote(model), std::nullopt);
        EXPECT_FALSE(screen.note()->isVisibleTo(&screen));
    }
    model.setState(ProtectStep::guardianConfirms, ProtectState::needsYou("Waiting.", "My Zorivode is here"));
    EXPECT_EQ(DoneScreen::adminNote(model), online);
    EXPECT_TRUE(screen.note()->isVisibleTo(&screen));
    EXPECT_TRUE(shows(screen, online));
    // The confirmation arriving while the screen is open takes the note away.
    model.setState(ProtectStep::guardianConfirms, ProtectState::done("Confirmed."));
    EXPECT_FALSE(screen.note()->isVisibleTo(&screen));

    // The in-person path has its own wording, where the password is typed back at this Mac, and it
    // leaves out the phone card altogether.
    model.setStandalone(true);
    model.setState(ProtectStep::guardianConfirms, ProtectState::needsYou("Type it.", "Show it to my Zorivode"));
    DoneScreen alone(model);
    EXPECT_TRUE(shows(alone, inPerson));
    EXPECT_EQ(alone.phoneCard(), nullptr);
    EXPECT_FALSE(DoneScreen::showsPhone(model));
}

TEST_F(DoneScreenTest, ThePhoneCardNamesTheAccountAndOpensTheAppPage) {
    DoneScreen screen(model);
    ASSERT_NE(screen.phoneCard(), nullptr);
    EXPECT_TRUE(shows(*screen.phoneCard(),
                      "Get Quindle on your iPhone and sign in as ann@example.com. Your sets are already there."));
    EXPECT_TRUE(shows(*screen.phoneCard(), "Protect your iPhone too"));
    // The button has no accessor, so it is found by its words; the null check keeps a changed
    // label from becoming a crash.
    QPushButton* get = nullptr;
    for (auto* button : screen.phoneCard()->findChildren<QPushButton*>())
        if (button->text() == "Get the app") get = button;
    ASSERT_NE(get, nullptr);
    get->click();
    const auto opened = platform::Workspace::openedURLs();
    ASSERT_FALSE(opened.empty());
    // Only the last opened address is compared, so any recorded before this press do not matter.
    EXPECT_EQ(opened.back(), DoneScreen::phoneAppAddress());
    // The slash is part of the prefix, so an address that merely begins with the same characters
    // does not pass.
    EXPECT_EQ(opened.back().rfind(std::string(serviceWebAddress) + "/", 0), 0u);
}

TEST_F(DoneScreenTest, DoneCallsTheFinishOncePerPress) {
    int finished = 0;
    model.onFinish = [&] { ++finished; };
    DoneScreen screen(model);
    EXPECT_EQ(screen.done()->text(), "Done");
    EXPECT_TRUE(screen.done()->isEnabled());
    // The press neither disables the button nor uses up the callback, so a second press counts
    // again.
    screen.done()->click();
    EXPECT_EQ(finished, 1);
    screen.done()->click();
    EXPECT_EQ(finished, 2);
}

}  // namespace
}  // namespace quindle
