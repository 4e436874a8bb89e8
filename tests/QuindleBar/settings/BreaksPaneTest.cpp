// The Breaks pane: where the user stands with the current break, and the break rules' draft.

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "settings/BreaksPane.h"
#include "settings/GraceTiles.h"
#include "settings/SettingsView.h"
#include "ui/DurationPicker.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

using Pane = SettingsView::Pane;
using test::Words;

// Every span is in seconds. `warn`, `idle` and the three grace steps are the same for every
// caller, and tests below count on them: the grace test removes exactly three steps and then
// expects 300 and 120 in the draft. A caller that needs presence sets `presenceAge` and
// `humanIdle` itself.
Snapshot::Breaks breaks(bool enabled, int64_t credit, int64_t required, int64_t window, bool enforcing = false) {
    Snapshot::Breaks b;
    b.enabled = enabled;
    b.credit = credit;
    b.required = required;
    b.window = window;
    b.enforcing = enforcing;
    b.warn = 300;
    b.idle = 120;
    b.grace = {180, 120, 60};
    return b;
}

// Each row goes through the static `BreaksPane::now`, so no window or daemon is needed. The row
// with 10 s of 30 s pins the rounding: the 20 s left round up to "1 min", while the time away and
// the total round down to "0" and "of 0 min".
TEST(BreaksNow, TitleSentenceAndRingByState) {
    const struct {
        Snapshot::Breaks b;
        std::string title, sentence, figure, under;
        double fraction;
        bool arc;
    } cases[] = {
        // Off: no arc, but the minutes counted still show.
        {breaks(false, 720, 900, 3600), "Breaks are off", "Turn on Enforce breaks below to take regular time away.",
         "12", "of 15 min", 0.8, false},
        {breaks(true, 600, 900, 3600, true), "On a break",
         "Your screen stays locked until the break is over. 5 min to go.", "10", "of 15 min", 600.0 / 900, true},
        {breaks(true, 900, 900, 3600, true), "On a break",
         "Your screen stays locked until the break is over. 0 min to go.", "15", "of 15 min", 1, true},
        {breaks(true, 900, 900, 3600), "This break is done",
         "You've been away 15 min in this hour, so the screen won't lock.", "15", "of 15 min", 1, true},
        // More than asked: the ring is full and the sentence speaks of what the rule asks.
        {breaks(true, 1500, 900, 3600), "This break is done",
         "You've been away 15 min in this hour, so the screen won't lock.", "15", "of 15 min", 1, true},
        {breaks(true, 300, 900, 3600), "10 min away still to take",
         "Take it in this hour, or the screen locks until you do.", "5", "of 15 min", 300.0 / 900, true},
        {breaks(true, 0, 0, 3600), "This break is done",
         "You've been away 0 min in this hour, so the screen won't lock.", "0", "of 0 min", 1, true},
        // From a confused daemon: a negative credit counts as nothing away, a negative time left as none.
        {breaks(true, -120, 900, 3600), "15 min away still to take",
         "Take it in this hour, or the screen locks until you do.", "0", "of 15 min", 0, true},
        // Spans of more than one: "these".
        {breaks(true, 300, 900, 7200), "10 min away still to take",
         "Take it in these 2 hours, or the screen locks until you do.", "5", "of 15 min", 300.0 / 900, true},
        {breaks(true, 900, 900, 5400), "This break is done",
         "You've been away 15 min in these 90 min, so the screen won't lock.", "15", "of 15 min", 1, true},
        {breaks(true, 300, 900, 86400), "10 min away still to take",
         "Take it in this day, or the screen locks until you do.", "5", "of 15 min", 300.0 / 900, true},
        {breaks(true, 10, 30, 60), "1 min away still to take",
         "Take it in this minute, or the screen locks until you do.", "0", "of 0 min", 10.0 / 30, true},
        {breaks(true, 2000, 900, 3600, true), "On a break",
         "Your screen stays locked until the break is over. 0 min to go.", "15", "of 15 min", 1, true},
    };
    // The credit printed on a failure doesn't single out a row, since 900 and 300 each occur in
    // three of them. The expected text in the message tells them apart.
    for (const auto& c : cases) {
        const BreaksPane::Now n = BreaksPane::now(c.b);
        EXPECT_EQ(n.title, c.title) << c.b.credit;
        EXPECT_EQ(n.sentence, c.sentence) << c.b.credit;
        // The figure stops at what the rule asks: 1500 s away of 900 s shows "15", not "25".
        EXPECT_EQ(n.figure, c.figure) << c.b.credit;
        EXPECT_EQ(n.under, c.under) << c.b.credit;
        // Fractions stay within 0 and 1: a credit of -120 gives 0, 1500 of 900 gives 1, and 0 of 0
        // gives 1 instead of a division by zero. The comparison allows for rounding in values such
        // as 600.0 / 900.
        EXPECT_DOUBLE_EQ(n.fraction, c.fraction) << c.b.credit;
        // The arc is a flag apart from the fraction: with breaks off the row expects 0.8 and still
        // no arc.
        EXPECT_EQ(n.arc, c.arc) << c.b.credit;
        EXPECT_EQ(n.enforcing, c.b.enforcing) << c.b.credit;
    }
    EXPECT_EQ(BreaksPane::now(breaks(true, 720, 900, 3600)).ringName, "12 of 15 minutes away");
}

// The rows sit on both sides of the one-minute limit: an age of 59 s is fresh, 60 s is "1 min
// ago". An idle time of 30 s reads as "1 min". It is left out when it is unknown or when only the
// mouse is seen.
TEST(BreaksPresence, SentenceAndDotByWhatWasLastHeard) {
    auto heard = [](std::optional<int64_t> age, std::optional<int64_t> idle) {
        Snapshot::Breaks b = breaks(true, 0, 900, 3600);
        b.presenceAge = age;
        b.humanIdle = idle;
        return b;
    };
    const struct {
        Snapshot::Breaks b;
        bool keyboard;
        std::string sentence;
        bool fresh;
    } cases[] = {
        {heard(std::nullopt, 30), true, "Quindle hasn't heard from your keyboard or mouse yet.", false},
        {heard(59, 30), true, "Quindle can see your keyboard and mouse. Idle for 1 min.", true},
        {heard(3, std::nullopt), true, "Quindle can see your keyboard and mouse.", true},
        {heard(59, 30), false, "Quindle can see your mouse only, since keyboard access is off.", true},
        {heard(60, 30), true, "Quindle last heard from your keyboard and mouse 1 min ago.", false},
        {heard(7200, std::nullopt), false, "Quindle last heard from your keyboard and mouse 2 hours ago.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BreaksPane::presence(c.b, c.keyboard), c.sentence);
        // Freshness takes no keyboard flag: an age of 59 s is fresh with keyboard access on or
        // off, though the sentence differs.
        EXPECT_EQ(BreaksPane::presenceFresh(c.b), c.fresh) << c.sentence;
    }
    // No presence reporter runs in the tests: the keyboard counts as not watched.
    EXPECT_FALSE(BreaksPane::keyboardWatched(nullptr));
}

/// The colour of the ring's arc at the top of the ring, as drawn.
QColor arcTop(QWidget* ring) {
    // Callers compare the sampled pixel with exact colours, so the point 4 pixels below the top
    // edge has to lie fully inside the ring's stroke. A thinner or inset ring would need another
    // point.
    QImage image(ring->size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    // `DrawChildren` without `DrawWindowBackground` keeps the widget's own background out of the
    // image, so what the ring leaves unpainted stays white.
    ring->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image.pixelColor(ring->width() / 2, 4);
}

class BreaksPaneView : public test::SettingsFixture {
protected:
    // The window was built on `*model`, so it has to be gone before the base fixture is taken
    // down.
    ~BreaksPaneView() override { view.reset(); }

    /// The settings window on the Breaks pane.
    BreaksPane& open(const Snapshot& s) {
        // The snapshot is served before the model is made or polled, so the pane starts out on
        // `s`. The returned pane belongs to `view`: another call replaces the window and leaves
        // the earlier reference dangling.
        serve(s);
        if (!model) make();
        else poll();
        view = std::make_unique<SettingsView>(*model, SettingsView::PaneMakers{{Pane::breaks, BreaksPane::maker()}});
        view->resize(1180, 820);
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::patienceMs));
        view->setPane(Pane::breaks);
        auto* pane = dynamic_cast<BreaksPane*>(view->paneView());
        EXPECT_TRUE(pane);
        return *pane;
    }
    static Snapshot with(Snapshot::Breaks b) {
        Snapshot s;
        s.looseningDelay = 21600;
        s.breaks = std::move(b);
        return s;
    }
    // Chooses an entry as a user would. `seconds` must be the data of an entry in the picker's
    // menu, or the assertion fails.
    static void pick(ui::DurationPicker* picker, int64_t seconds) {
        const int index = picker->menu()->findData(QVariant::fromValue<qlonglong>(seconds));
        ASSERT_GE(index, 0) << seconds;
        picker->menu()->setCurrentIndex(index);
        // Qt emits `activated` only for a user's choice, not for `setCurrentIndex`, so the signal
        // is sent by hand.
        emit picker->menu()->activated(index);
    }

    std::unique_ptr<SettingsView> view;
};

TEST_F(BreaksPaneView, TheStateBlockShowsTheSnapshot) {
    Snapshot::Breaks b = breaks(true, 720, 900, 3600);
    b.presenceAge = 59;
    b.humanIdle = 30;
    BreaksPane& pane = open(with(b));
    // 900 s asked less 720 s away leaves 180 s, hence 3 min.
    EXPECT_EQ(pane.titleLabel()->text(), "3 min away still to take");
    EXPECT_EQ(pane.sentenceLabel()->text(), "Take it in this hour, or the screen locks until you do.");
    EXPECT_EQ(pane.ring()->accessibleName(), "12 of 15 minutes away");
    EXPECT_EQ(pane.presenceLabel()->text(), "Quindle can see your mouse only, since keyboard access is off.");
    EXPECT_EQ(pane.presenceDot(), Brand::emerald);
    EXPECT_EQ(arcTop(pane.ring()), BreaksPane::teal());
    EXPECT_FALSE(pane.pendingNotes()->isVisible()) << "no change of the break rules waits";

    // A forced break: the arc turns orange, the presence dot too once presence is a minute old.
    b.enforcing = true;
    b.presenceAge = 60;
    serve(with(b));
    poll();
    EXPECT_EQ(pane.titleLabel()->text(), "On a break");
    EXPECT_EQ(arcTop(pane.ring()), ui::Look::orange);
    EXPECT_EQ(pane.presenceLabel()->text(), "Quindle last heard from your keyboard and mouse 1 min ago.");
    EXPECT_EQ(pane.presenceDot(), ui::Look::orange);

    // Off: no arc at all, even with time counted.
    b.enabled = false;
    // `enforcing` is still true here, so this also checks that breaks being off wins over a forced
    // break, in the title and in the ring.
    serve(with(b));
    poll();
    EXPECT_EQ(pane.titleLabel()->text(), "Breaks are off");
    const QColor top = arcTop(pane.ring());
    EXPECT_NE(top, ui::Look::orange);
    EXPECT_NE(top, BreaksPane::teal());
    EXPECT_EQ(pane.ring()->accessibleName(), "12 of 15 minutes away");
}

TEST_F(BreaksPaneView, ItsWaitingChangesShowAndFollowTheSnapshot) {
    // `other` is a copy of `grace` with another id and slot. As the rest is equal, only the slot
    // can account for the notes staying hidden while it waits alone.
    Snapshot s = with(breaks(true, 0, 900, 3600));
    Snapshot::Pending grace;
    grace.id = 4;
    grace.text = "Grace steps 2 min, 1 min";
    grace.slot = "breaks:grace";
    grace.waitsForGuardian = true;
    Snapshot::Pending other = grace;
    other.id = 5;
    other.slot = "admin:hours";
    s.pending = {other};
    BreaksPane& pane = open(s);
    EXPECT_FALSE(pane.pendingNotes()->isVisible());

    s.pending = {other, grace};
    serve(s);
    poll();
    ASSERT_TRUE(pane.pendingNotes()->isVisible());
    const auto labels = pane.pendingNotes()->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](QLabel* l) { return l->text() == "Grace steps 2 min, 1 min"; }));
}

TEST_F(BreaksPaneView, AWindowShorterThanTheBreakBlocksSave) {
    BreaksPane& pane = open(with(breaks(true, 0, 300, 1800)));
    EXPECT_TRUE(view->edits().entries().empty());
    pick(pane.windowPicker(), 300);
    pick(pane.requiredPicker(), 900);
    // A draft that can't be saved is still an entry: the bar shows the reason and refuses Save,
    // and the edit isn't dropped.
    ASSERT_EQ(view->edits().entries().count("breaks"), 1u);
    EXPECT_EQ(view->saveBar()->titleLabel()->text(), "The break can't be longer than the time it's measured in.");
    EXPECT_FALSE(view->saveBar()->canSave());

    // Mended: one change of both values.
    pick(pane.windowPicker(), 3600);
    // Only the rules that differ from the saved ones are named: the window went from 1800 to 3600
    // and the break from 300 to 900, while warn, idle and grace are left out.
    EXPECT_EQ(view->edits().commands(), (ui::Commands{{"breaks", "every", "1h", "need", "15m"}}));
    ASSERT_TRUE(view->saveBar()->canSave());
    view->saveBar()->save();
    finish();
    EXPECT_EQ(daemon->requests("change"), (std::vector<Words>{{"change", "breaks", "every", "1h", "need", "15m"}}));
    EXPECT_TRUE(view->edits().entries().empty()) << "answered ok: the draft went back to the saved rules";
    // The served snapshot was never changed, so the saved window is still 1800 and the picker
    // returns to it, not to the 3600 just sent.
    EXPECT_EQ(pane.windowPicker()->choice().seconds(), 1800);
}

TEST_F(BreaksPaneView, RemovingEveryGraceStepSavesGraceOff) {
    BreaksPane& pane = open(with(breaks(true, 0, 300, 1800)));
    GraceTiles* grace = pane.graceTiles();
    for (int i = 0; i < 3; ++i) {
        // Index 0 each time, because a removal moves the remaining steps down. Counting up with
        // `i` would run past the end of the shrinking list.
        grace->open(0);
        grace->removeEditing();
    }
    EXPECT_EQ(grace->noneLabel()->text(), "None. Your screen locks again right away.");
    EXPECT_EQ(pane.drafts().value().warn, 300) << "warn and idle ride along";
    EXPECT_EQ(pane.drafts().value().idle, 120);
    view->saveBar()->save();
    finish();
    // An empty list of steps is sent as the word "off", and the unchanged warn and idle don't
    // appear in the command.
    EXPECT_EQ(daemon->requests("change"), (std::vector<Words>{{"change", "breaks", "grace", "off"}}));
}

TEST_F(BreaksPaneView, AnUnsavedEditSurvivesRefreshesAndRevertTakesItBack) {
    Snapshot::Breaks b = breaks(false, 0, 300, 1800);
    BreaksPane& pane = open(with(b));
    pane.enforceRow()->toggle()->click();
    ASSERT_EQ(view->edits().commands(), (ui::Commands{{"breaks", "on"}}));

    // The live fields move with every snapshot: the edit stays, and so does the switch.
    for (int64_t credit : {60, 120}) {
        // Credits of 60 and 120 give presence ages of 6 and 12, so several live fields differ
        // between the two polls while the rules stay the same.
        b.credit = credit;
        b.presenceAge = credit / 10;
        b.humanIdle = 5;
        serve(with(b));
        poll();
        EXPECT_TRUE(pane.enforceRow()->toggle()->isChecked());
        EXPECT_EQ(view->edits().commands(), (ui::Commands{{"breaks", "on"}}));
    }

    // A saved rule changed underneath: the edit stays, the untouched field follows.
    b.window = 3600;
    serve(with(b));
    poll();
    EXPECT_TRUE(pane.enforceRow()->toggle()->isChecked());
    EXPECT_EQ(pane.windowPicker()->choice().seconds(), 3600);
    // The new window is now both the saved and the drafted value, so it adds nothing to the
    // command. Had the draft kept 1800, saving would have undone the change made elsewhere.
    EXPECT_EQ(view->edits().commands(), (ui::Commands{{"breaks", "on"}}));

    view->saveBar()->revertButton()->click();
    EXPECT_FALSE(pane.enforceRow()->toggle()->isChecked());
    EXPECT_TRUE(view->edits().entries().empty());
    // Covers the whole test: neither the edit, the polls nor the revert sent a change to the
    // daemon.
    EXPECT_TRUE(daemon->requests("change").empty());
}

}  // namespace
}  // namespace quindle
