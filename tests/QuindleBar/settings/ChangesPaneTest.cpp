// The Changes pane: how changes take effect, every pending change, the waiting period and the
// typed change.

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "ground/Brand.h"
#include "settings/ChangesPane.h"
#include "settings/SettingsView.h"
#include "ui/DurationPicker.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

using test::Words;
using test::choose;

// The delay is in seconds, so 21600 reads as 6 hours in the pane's texts. The rules text is fixed
// and says 6h whatever delay is passed, so only a test that serves 21600 can compare the two.
Snapshot waiting(int64_t delay, bool guardianOnly, bool available) {
    Snapshot s;
    s.looseningDelay = delay;
    s.guardianOnly = guardianOnly;
    s.guardianOnlyAvailable = available;
    s.rules = "delay 6h\nset social days weekend";
    return s;
}

TEST(ChangesTexts, IntroFromTheSavedValues) {
    EXPECT_EQ(ChangesPane::intro(waiting(21600, false, true)),
              "A change that relaxes a rule takes effect in 6 hours. Your Zorivode can approve it sooner or cancel it. "
              "Stricter changes apply at once.");
    // The approval wording leaves the delay out altogether, so the 21600 passed here has no trace
    // in the text.
    EXPECT_EQ(ChangesPane::intro(waiting(21600, true, true)),
              "A change that relaxes a rule takes effect when your Zorivode approves it. Stricter changes apply at "
              "once.");
    // Here guardianOnly is saved but not available, so the intro falls back to the delay wording,
    // and 86400 seconds read as 1 day.
    EXPECT_EQ(ChangesPane::intro(waiting(86400, true, false)),
              "A change that relaxes a rule takes effect in 1 day. Your Zorivode can approve it sooner or cancel it. "
              "Stricter changes apply at once.")
        << "the Zorivode's approval alone only counts where it can be offered";
}

// Only the space character separates words, and runs of it count as one cut. A tab stays inside
// its word, so "a\tb c" gives two words, the first with the tab in it.
TEST(ChangesTexts, TheTypedChangeIsCutAtSpacesOnly) {
    const struct {
        const char* typed;
        std::vector<std::string> words;
        bool sendable;
    } cases[] = {
        {"set social days weekend", {"set", "social", "days", "weekend"}, true},
        {"  set  social  ", {"set", "social"}, true},
        {"   ", {}, false},
        {"", {}, false},
        {" \t ", {"\t"}, false},
        {"a\tb c", {"a\tb", "c"}, true},
    };
    // Both functions get the same raw text because they can disagree: " \t " yields one word, the
    // tab, yet isn't sendable. A check that the word list isn't empty would therefore not be
    // enough for sendable.
    for (const auto& c : cases) {
        EXPECT_EQ(ChangesPane::words(c.typed), c.words) << c.typed;
        EXPECT_EQ(ChangesPane::sendable(c.typed, false), c.sendable) << c.typed;
    }
    // The second argument blocks sending even for a well-formed change.
    EXPECT_FALSE(ChangesPane::sendable("delay 1h", true)) << "busy";
}

class ChangesPaneView : public test::SettingsFixture {
protected:
    // Pane and view go while edits and the fixture's model, which both were built on, still exist.
    ~ChangesPaneView() override {
        pane.reset();
        view.reset();
    }

    // Each call replaces the pane, so a reference from an earlier call is dead afterwards and must
    // be taken again. The new pane is built before the old one is destroyed, and both use the same
    // edits for that moment. The exposure check is an EXPECT because a gtest ASSERT can't be used
    // in a function that returns a value.
    ChangesPane& show() {
        pane = std::make_unique<ChangesPane>(*model, edits);
        pane->resize(780, 900);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get(), test::patienceMs));
        return *pane;
    }

    // Declared before pane and view, so it is destroyed after them.
    ui::PageEdits edits;
    std::unique_ptr<ChangesPane> pane;
    std::unique_ptr<SettingsView> view;
};

TEST_F(ChangesPaneView, ListsEveryPendingChangeWithItsCancel) {
    serve(waiting(21600, false, true));
    make();
    ChangesPane& p = show();
    ASSERT_TRUE(p.nothingLabel());
    EXPECT_EQ(p.nothingLabel()->text(), "Nothing is pending.");
    EXPECT_TRUE(p.cancelButtons().empty());

    Snapshot s = waiting(21600, false, true);
    // The middle change has no slot. The list must show it and offer its cancel like the two that
    // have one.
    for (auto [id, slot] : std::vector<std::pair<int64_t, std::optional<std::string>>>{
             {12, "admin:hours"}, {13, std::nullopt}, {14, "set.social"}}) {
        Snapshot::Pending change;
        change.id = id;
        change.text = "Change " + std::to_string(id);
        change.slot = slot;
        change.waitsForGuardian = true;
        s.pending.push_back(change);
    }
    serve(s);
    poll();
    EXPECT_FALSE(p.nothingLabel());
    ASSERT_EQ(p.cancelButtons().size(), 3u) << "slot or not";
    // Forgets the requests made so far, so that commands() below holds just what the click sends.
    daemon->clear();
    // Index 1 is the change without a slot, id 13. The command names a change by its id, so a
    // missing slot doesn't matter.
    QTest::mouseClick(p.cancelButtons()[1], Qt::LeftButton);
    // Checked before finish(), while the cancel is still under way: one click disables the whole
    // list's buttons, not just its own.
    for (auto* cancel : p.cancelButtons()) EXPECT_FALSE(cancel->isEnabled());
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"cancel", "13"}}));
}

TEST_F(ChangesPaneView, ItsSecondaryTextsFollowTheAppearance) {
    serve(waiting(21600, false, true));
    make();
    ChangesPane& p = show();
    ASSERT_TRUE(p.nothingLabel());
    for (auto appearance : {Brand::Appearance::dark, Brand::Appearance::light}) {
        const QPalette palette = Brand::palette(appearance);
        // The labels already on screen must be recoloured by the palette change itself, as no new
        // snapshot arrives between this line and the next two checks.
        p.setPalette(palette);
        EXPECT_EQ(p.nothingLabel()->palette().color(QPalette::WindowText), ui::Look::secondary(palette));
        EXPECT_EQ(p.introLabel()->palette().color(QPalette::WindowText), ui::Look::secondary(palette));
        poll();  // the pending list is made again, in the appearance in force
        // The label is asked for again because the refresh replaced it; a pointer kept from before
        // poll() would be stale.
        ASSERT_TRUE(p.nothingLabel());
        EXPECT_EQ(p.nothingLabel()->palette().color(QPalette::WindowText), ui::Look::secondary(palette));
    }
}

TEST_F(ChangesPaneView, TheTypedChangeGoesAtOnce) {
    // The reply depends on words[1] because words[0] is the leading "change"; the typed text
    // starts after it.
    serve(waiting(21600, false, true), [](const Words& words) {
        if (words.size() > 1 && words[1] == "bogus") return Reply{false, "Unknown change: bogus."};
        return Reply{true, "Done."};
    });
    make();
    ChangesPane& p = show();
    EXPECT_FALSE(p.advanced());
    EXPECT_EQ(p.chevronTurn(), 0);
    QTest::mouseClick(p.advancedHeader(), Qt::LeftButton);
    EXPECT_TRUE(p.advanced());
    EXPECT_EQ(p.chevronTurn(), 180);
    EXPECT_TRUE(p.field()->isVisible());
    EXPECT_EQ(p.rulesView()->toPlainText(), "delay 6h\nset social days weekend");

    EXPECT_FALSE(p.sendButton()->isEnabled());
    // Spaces alone give no words, so the field isn't empty but the button stays disabled.
    QTest::keyClicks(p.field(), "   ");
    EXPECT_FALSE(p.sendButton()->isEnabled());
    daemon->clear();
    // Return must obey the same condition as the button, or the keyboard could send a change with
    // no words. Nothing is expected to go out, so settle() follows where the sending steps use
    // finish().
    QTest::keyClick(p.field(), Qt::Key_Return);
    settle();
    EXPECT_TRUE(commands().empty());
    EXPECT_EQ(p.field()->text(), "   ") << "the spaces stay";

    // The double space checks that the sent command is cut the same way as in the text tests: four
    // words after "change", with no empty one between "social" and "days".
    p.field()->setText("set social  days weekend");
    EXPECT_TRUE(p.sendButton()->isEnabled());
    QTest::keyClick(p.field(), Qt::Key_Return);
    EXPECT_TRUE(p.field()->text().isEmpty()) << "emptied at once";
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "set", "social", "days", "weekend"}}));

    daemon->clear();
    p.field()->setText("bogus words");
    // The button takes the same path as Return. This time the reply is a refusal, and its text and
    // its failed state both end up in the model.
    p.sendButton()->click();
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "bogus", "words"}}));
    EXPECT_EQ(model->lastReply(), "Unknown change: bogus.");
    EXPECT_FALSE(model->lastReplyOK());
}

TEST_F(ChangesPaneView, TheWaitingRowsFollowTheValuesOnScreen) {
    // The switch follows available alone. The delay row is hidden in just one case, when the
    // approval is both chosen and available; with {true, false} the choice has no effect and the
    // delay row must stay.
    const struct {
        bool guardianOnly, available;
        bool showsSwitch, showsDelay;
    } cases[] = {{true, true, true, false}, {false, true, true, true}, {true, false, false, true},
                 {false, false, false, true}};
    for (const auto& c : cases) {
        serve(waiting(21600, c.guardianOnly, c.available));
        // The first pass creates the model from what is served; later passes reuse it and only
        // fetch the new snapshot. Every pass then opens a fresh pane.
        if (!model) make();
        else poll();
        ChangesPane& p = show();
        EXPECT_EQ(p.approvalRow()->isVisible(), c.showsSwitch) << c.guardianOnly << c.available;
        EXPECT_EQ(p.delayRow()->isVisible(), c.showsDelay) << c.guardianOnly << c.available;
    }
    // Turning the approval off, unsaved, shows the delay row; the intro keeps the saved wording.
    ChangesPane& p = *pane;
    serve(waiting(21600, true, true));
    poll();
    p.approvalRow()->toggle()->click();
    EXPECT_TRUE(p.delayRow()->isVisible());
    // The intro describes what is in force, so it is compared with the text for the served
    // snapshot, where the approval is still on.
    EXPECT_EQ(p.introLabel()->text().toStdString(), ChangesPane::intro(waiting(21600, true, true)));
}

TEST_F(ChangesPaneView, TheWaitingPeriodsWords) {
    serve(waiting(21600, false, true));
    make();
    ChangesPane& p = show();
    p.approvalRow()->toggle()->click();
    EXPECT_EQ(edits.commands(), (ui::Commands{{"delay", "guardian"}}));
    // The second click restores the saved state, and the entry disappears instead of turning into
    // a command that repeats the saved 6 hours.
    p.approvalRow()->toggle()->click();
    EXPECT_TRUE(edits.entries().empty());

    choose(p.delayPicker(), 172800);
    EXPECT_EQ(edits.commands(), (ui::Commands{{"delay", "2d"}}));
    // Approval and delay are both written with the one command "delay", so only one of them can be
    // sent. While the approval is on it wins, and the chosen 2 days stay out of the command.
    p.approvalRow()->toggle()->click();
    EXPECT_EQ(edits.commands(), (ui::Commands{{"delay", "guardian"}})) << "the delay edit is not sent";

    serve(waiting(21600, true, true));
    poll();
    ChangesPane& on = show();
    // The new pane starts from the saved values, so switching off sends the saved 6h and not the 2
    // days picked in the earlier pane.
    on.approvalRow()->toggle()->click();
    EXPECT_EQ(edits.commands(), (ui::Commands{{"delay", "6h"}}));

    // Through the save bar: each list goes as a change.
    pane.reset();
    // The view gets a maker for this one pane and builds it itself, which is why the pane is then
    // fetched with a cast from paneView().
    view = std::make_unique<SettingsView>(*model, SettingsView::PaneMakers{{SettingsView::Pane::changes, ChangesPane::maker()}});
    view->resize(1180, 820);
    view->show();
    view->setPane(SettingsView::Pane::changes);
    auto* shown = dynamic_cast<ChangesPane*>(view->paneView());
    ASSERT_TRUE(shown);
    shown->approvalRow()->toggle()->click();
    ASSERT_TRUE(view->saveBar()->canSave());
    daemon->clear();
    view->saveBar()->save();
    finish();
    // The edit holds {"delay", "6h"}; saving puts "change" in front of it.
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "delay", "6h"}}));
}

TEST_F(ChangesPaneView, AnEditedDelaySurvivesARefreshOfTheApprovalValues) {
    serve(waiting(21600, false, false));
    make();
    ChangesPane& p = show();
    choose(p.delayPicker(), 172800);
    serve(waiting(21600, false, true));
    poll();
    // The draft is merged field by field: the edited 172800 survives, while the untouched
    // available flag moves from false to true with the snapshot.
    EXPECT_EQ(p.drafts().value(), RuleEdits::WaitingDraft(172800, false, true));
    EXPECT_TRUE(p.approvalRow()->isVisible());
    EXPECT_EQ(p.delayPicker()->choice().seconds(), 172800);

    // A field the user left follows the saved value.
    serve(waiting(21600, true, true));
    poll();
    EXPECT_EQ(p.drafts().value(), RuleEdits::WaitingDraft(172800, true, true));
    // The edited delay is hidden, not lost: the draft above still holds 172800 while the approval
    // is on.
    EXPECT_FALSE(p.delayRow()->isVisible());

    // Turning the approval off brings the edited delay back; the revert shows the saved values.
    p.approvalRow()->toggle()->click();
    EXPECT_EQ(edits.commands(), (ui::Commands{{"delay", "2d"}}));
    edits.revertAll();
    // The revert goes to the latest snapshot, 21600 with the approval on and available, not to the
    // values the pane was opened with.
    EXPECT_EQ(p.drafts().value(), RuleEdits::WaitingDraft(21600, true, true));
    EXPECT_TRUE(edits.entries().empty());
}

}  // namespace
}  // namespace quindle
