// The Focus pane: the running session and the start tiles, sharing, and the Shortcut names.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "SettingsTesting.h"
// The core's week has a member named like a Qt keyword.
#pragma push_macro("slots")
#undef slots
#include "changes/CommandParser.h"
#pragma pop_macro("slots")
#include "settings/EarnedCard.h"
#include "settings/FocusPane.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {
namespace {

using test::Words;
using Name = Snapshot::Stats::NameCount;

// A fixed time zone, so that "until 00:40" doesn't depend on the machine the tests run on.
const Calendar utc("UTC");
// 2026-12-14 23:00 UTC.
const Date evening = Date::since1970(1797289200);

// An idle state: no session, no freeze, no last session, no earned-time information, and a saved
// name for the start Shortcut only. The tests add to it what they need.
Snapshot base() {
    Snapshot s;
    s.now = evening;
    s.looseningDelay = 21600;
    s.focusStartShortcut = "Deep work";
    return s;
}

// The session runs 1 hour 40 minutes from 23:00, past midnight, so its end is a time on the next
// day.
Snapshot running(std::vector<Name> apps = {}) {
    Snapshot s = base();
    s.focusUntil = evening + 100 * 60;  // 00:40 the next day
    s.focusApps = std::move(apps);
    return s;
}

// Two more apps than the running card lists, so the cut after four can be seen.
const std::vector<Name> sixApps{{"Mail", 12}, {"Notes", 3}, {"Maps", 2}, {"Music", 1}, {"Books", 1}, {"Clock", 1}};

TEST(FocusPaneTexts, TheRunningSession) {
    EXPECT_EQ(FocusPane::runningTitle(evening + 100 * 60, utc), "Focusing until 00:40");
    // Without app minutes the detail explains the session instead of showing an empty "So far".
    EXPECT_EQ(FocusPane::runningDetail({}), "Every set is closed until it ends.");
    EXPECT_EQ(FocusPane::runningDetail({{"Mail", 12}}), "So far: Mail 12 min");
    EXPECT_EQ(FocusPane::runningDetail(sixApps), "So far: Mail 12 min, Notes 3 min, Maps 2 min, Music 1 min");
}

TEST(FocusPaneTexts, TilesLastSessionAndSharing) {
    const char* names[] = {"Focus for 25 minutes", "Focus for 50 minutes", "Focus for 90 minutes", "Focus for 3 hours"};
    const char* words[] = {"25m", "50m", "90m", "3h"};
    // Both tables run parallel to FocusPane::lengths and hold four entries, so a length added
    // there needs one in each, or the loop reads past their end. The 90-minute tile keeps its
    // minutes in name and command, while 3 hours goes as "3h".
    for (size_t i = 0; i < FocusPane::lengths.size(); ++i) {
        EXPECT_EQ(FocusPane::tileName(FocusPane::lengths[i]), names[i]);
        EXPECT_EQ(FocusPane::tileWords(FocusPane::lengths[i]), (Words{"focus", words[i]}));
    }
    Snapshot s = base();
    // The tiles need both conditions: not busy, which the second argument says, and not frozen,
    // which the snapshot says. Either one alone disables them.
    EXPECT_TRUE(FocusPane::tilesEnabled(s, false));
    EXPECT_FALSE(FocusPane::tilesEnabled(s, true));
    s.frozenUntil = evening + 3600;
    EXPECT_FALSE(FocusPane::tilesEnabled(s, false));

    EXPECT_EQ(FocusPane::lastSession(s), std::nullopt);
    s.lastFocus = "50 min, Mail and Notes";
    EXPECT_EQ(FocusPane::lastSession(s), "Last session: 50 min, Mail and Notes.");

    EXPECT_EQ(FocusPane::sharingWords(true), (Words{"sharing", "focus-apps", "on"}));
    EXPECT_EQ(FocusPane::sharingWords(false), (Words{"sharing", "focus-apps", "off"}));
    // The expected end of the sentence is taken from the snapshot's own wording, so this check
    // follows the saved delay instead of repeating it as text.
    EXPECT_EQ(FocusPane::sharingDetail(s),
              "App names and minutes go in your Zorivode's weekly letter. Turning this off " + s.moreTimeTakesEffect() +
                  ".");
}

TEST(FocusShortcutsCommands, OnlyNamesThatDifferFromTheSavedOnes) {
    Snapshot s = base();  // start "Deep work", end empty
    using Opt = std::optional<std::string>;
    // For start and end, nullopt means the field was never edited and an empty string means it was
    // cleared. Clearing sends "off" only if a name was saved: the saved start "Deep work" gives a
    // command, the empty end doesn't. A name with spaces stays one word of the command, with its
    // outer spaces.
    const struct {
        const char* what;
        Opt start, end;
        std::vector<Words> commands;
    } cases[] = {
        {"unedited", std::nullopt, std::nullopt, {}},
        {"a saved name cleared", "", std::nullopt, {{"shortcut", "focus-start", "off"}}},
        {"an empty name cleared", std::nullopt, "", {}},
        {"the saved name typed back", "Deep work", std::nullopt, {}},
        {"spaces kept, one word", " Play list ", std::nullopt, {{"shortcut", "focus-start", " Play list "}}},
        {"both, start first", "Wind up", "Wind down",
         {{"shortcut", "focus-start", "Wind up"}, {"shortcut", "focus-end", "Wind down"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FocusShortcutsEdits::commands(c.start, c.end, s), c.commands) << c.what;
}

// Each name is watched by itself: a new saved start name discards the typed one, while the typed
// end name stays.
TEST(FocusShortcutsCommands, ANewSavedNameDropsOnlyItsOwnEdit) {
    Snapshot s = base();
    FocusShortcutsEdits edits(s);
    edits.typeStart("Reading");
    edits.typeEnd("Wind down");
    // Only the time moves on. A refresh that brings the same names must leave both edits alone, or
    // typed text would vanish with the next poll.
    s.now = evening + 2;
    edits.watch(s);  // nothing saved changed
    EXPECT_EQ(edits.commands().size(), 2u);
    s.focusStartShortcut = "Writing";
    edits.watch(s);
    // The edit is gone, not just overruled, so start() now gives the newly saved "Writing" and no
    // command for it remains.
    EXPECT_EQ(edits.startEdit(), std::nullopt);
    EXPECT_EQ(edits.start(), "Writing");
    EXPECT_EQ(edits.commands(), (std::vector<Words>{{"shortcut", "focus-end", "Wind down"}}));
    edits.revert();
    EXPECT_TRUE(edits.commands().empty());
    // The revert falls back to the saved end name, which is empty.
    EXPECT_EQ(edits.end(), "");
}

class FocusPaneView : public test::SettingsFixture {
protected:
    /// The pane on the model's snapshot, with a store of its own, shown.
    FocusPane& open() {
        // Call this after serve() and make(), because the pane is built from the model's snapshot.
        // The store comes first, as the pane is given a reference to it, and the UTC calendar
        // keeps the shown times fixed.
        edits = std::make_unique<ui::PageEdits>();
        pane = std::make_unique<FocusPane>(*model, *model->snap(), *edits, utc);
        pane->resize(780, 900);
        pane->show();
        daemon->clear();  // the model's own start-up requests
        return *pane;
    }
    /// Types into a field as a person does: everything selected, then the new text (or Delete).
    static void retype(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        // keyClicks with an empty text presses no key and would leave the selected name in place,
        // so clearing needs a Delete.
        if (text.isEmpty()) QTest::keyClick(field, Qt::Key_Delete);
        else QTest::keyClicks(field, text);
    }
    // A missing entry and one without commands both come back empty; the tests that need to tell
    // them apart check entries().
    std::vector<Words> entry(const std::string& id) const {
        auto it = edits->entries().find(id);
        return it == edits->entries().end() ? std::vector<Words>{} : it->second.commands;
    }
    ~FocusPaneView() override {
        pane.reset();
        edits.reset();
    }

    std::unique_ptr<ui::PageEdits> edits;
    std::unique_ptr<FocusPane> pane;
};

TEST_F(FocusPaneView, TheRunningSessionAndItsEnd) {
    serve(running(sixApps));
    make();
    open();
    ASSERT_TRUE(pane->endButton());
    EXPECT_TRUE(pane->tiles().empty());
    // The focus card is a HeroCard while a session runs; the cast gives access to its title and
    // detail labels.
    auto* card = dynamic_cast<ui::HeroCard*>(pane->focusCard());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->titleLabel()->text(), "Focusing until 00:40");
    EXPECT_EQ(card->detailLabel()->text(), "So far: Mail 12 min, Notes 3 min, Maps 2 min, Music 1 min");
    EXPECT_EQ(pane->endButton()->text(), "End session");

    QTest::mouseClick(pane->endButton(), Qt::LeftButton);
    // Read between the click and finish(), while the command is still under way.
    EXPECT_FALSE(pane->endButton()->isEnabled()) << "disabled while busy";
    finish();
    // Starting and ending a session are commands of their own and go without the "change" that
    // leads a rule edit.
    EXPECT_EQ(commands(), (std::vector<Words>{{"focus", "end"}}));
    EXPECT_TRUE(pane->endButton()->isEnabled());

    // The session ends: the next snapshot brings the start group.
    serve(base());
    // The same pane swaps its content: the end button is gone and the four tiles take its place,
    // without reopening.
    poll();
    EXPECT_EQ(pane->endButton(), nullptr);
    EXPECT_EQ(pane->tiles().size(), 4u);
}

TEST_F(FocusPaneView, NoAppsYet) {
    serve(running());
    make();
    open();
    auto* card = dynamic_cast<ui::HeroCard*>(pane->focusCard());
    ASSERT_TRUE(card);
    EXPECT_EQ(card->detailLabel()->text(), "Every set is closed until it ends.");
}

TEST_F(FocusPaneView, TheTilesStartSessionsUnlessBusyOrFrozen) {
    serve(base());
    make();
    open();
    ASSERT_EQ(pane->tiles().size(), 4u);
    EXPECT_EQ(pane->earnedCard(), nullptr) << "no earned-time information, no card";
    EXPECT_EQ(pane->focusCard()->findChild<QLabel*>("lastSession"), nullptr);
    const char* words[] = {"25m", "50m", "90m", "3h"};
    // The served snapshot stays idle throughout, so the tiles remain after each start and the next
    // one can be clicked in turn.
    for (size_t i = 0; i < 4; ++i) {
        QAbstractButton* tile = pane->tiles()[i];
        EXPECT_EQ(tile->accessibleName().toStdString(), FocusPane::tileName(FocusPane::lengths[i]));
        daemon->clear();
        QTest::mouseClick(tile, Qt::LeftButton);
        // One click disables all four tiles, so a second session can't be asked for while the
        // first request is under way.
        for (QAbstractButton* t : pane->tiles()) EXPECT_FALSE(t->isEnabled()) << "busy";
        finish();
        EXPECT_EQ(commands(), (std::vector<Words>{{"focus", words[i]}}));
        for (QAbstractButton* t : pane->tiles()) EXPECT_TRUE(t->isEnabled());
    }

    Snapshot frozen = base();
    // The freeze ends an hour after the snapshot's now, so it is in force. Nothing is being sent
    // at this point, which separates this case from the busy one above.
    frozen.frozenUntil = evening + 3600;
    frozen.lastFocus = "25 min";
    serve(frozen);
    poll();
    for (QAbstractButton* t : pane->tiles()) EXPECT_FALSE(t->isEnabled()) << "frozen, though idle";
    // The label is found by its object name. It exists only when there is a last session to tell
    // of; with the plain snapshot the same search found nothing.
    auto* last = pane->focusCard()->findChild<QLabel*>("lastSession");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->text(), "Last session: 25 min.");
    daemon->clear();
    // Qt ignores clicks on a disabled button, so no command may appear.
    QTest::mouseClick(pane->tiles()[0], Qt::LeftButton);
    EXPECT_TRUE(commands().empty());
}

TEST_F(FocusPaneView, TheSharingSwitchSendsAtOnceAndFollowsTheSnapshot) {
    serve(base());
    make();
    open();
    ui::Switch* toggle = pane->sharingRow()->toggle();
    EXPECT_FALSE(toggle->isChecked());
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The click asks for the change but doesn't flip the switch. A change can be refused or have
    // to wait, so the switch moves only with a snapshot that reports the new state.
    EXPECT_FALSE(toggle->isChecked()) << "it shows what the daemon reports";
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "sharing", "focus-apps", "on"}}));

    Snapshot on = base();
    on.shareFocusApps = true;
    serve(on);
    poll();
    EXPECT_TRUE(pane->sharingRow()->toggle()->isChecked());
    daemon->clear();
    // The switch now shows on, so the same click asks for off: the command is the opposite of what
    // the snapshot reports.
    QTest::mouseClick(pane->sharingRow()->toggle(), Qt::LeftButton);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "sharing", "focus-apps", "off"}}));
}

TEST_F(FocusPaneView, ShortcutNamesAreAnEditThatSaveSends) {
    serve(base());
    make();
    open();
    QLineEdit* start = pane->shortcutsRows()->startField();
    QLineEdit* end = pane->shortcutsRows()->endField();
    EXPECT_EQ(start->text(), "Deep work");
    EXPECT_EQ(end->text(), "");
    EXPECT_EQ(start->placeholderText(), "Shortcut name");

    retype(end, "");
    EXPECT_TRUE(edits->entries().empty()) << "clearing an empty name is no change";
    // After "Deep" the field differs from the saved name; typing " work" makes them equal again,
    // and the edit must go away by itself.
    retype(start, "Deep");
    QTest::keyClicks(start, " work");
    EXPECT_TRUE(edits->entries().empty()) << "the saved name typed back";
    retype(start, "");
    EXPECT_EQ(entry("focus.shortcuts"), (std::vector<Words>{{"shortcut", "focus-start", "off"}}));

    retype(start, " Play list ");
    retype(end, "Wind down");
    EXPECT_EQ(entry("focus.shortcuts"), (std::vector<Words>{{"shortcut", "focus-start", " Play list "},
                                                            {"shortcut", "focus-end", "Wind down"}}));

    // Someone else saves another start name meanwhile: the start edit goes, the end edit stays.
    Snapshot other = base();
    // The snapshot's new start name replaces the typed " Play list " in the field, and Save would
    // no longer overwrite the other person's choice.
    other.focusStartShortcut = "Reading";
    serve(other);
    poll();
    EXPECT_EQ(start->text(), "Reading");
    EXPECT_EQ(end->text(), "Wind down");
    EXPECT_EQ(entry("focus.shortcuts"), (std::vector<Words>{{"shortcut", "focus-end", "Wind down"}}));

    // Save: the daemon takes it, and the rows show the snapshot's names right away.
    retype(start, " Play list ");
    daemon->clear();
    // Both names go out as separate changes, start before end, each with "change" put in front of
    // the words held in the entry.
    edits->save(*model);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "shortcut", "focus-start", " Play list "},
                                             {"change", "shortcut", "focus-end", "Wind down"}}));
    EXPECT_TRUE(edits->entries().empty());
    EXPECT_EQ(start->text(), "Reading");
    EXPECT_EQ(end->text(), "");
}

TEST_F(FocusPaneView, ANameTooLongComesBackAsTheDaemonsRefusal) {
    // The stand-in reads rule changes with the daemon's own grammar.
    serve(base(), [](const Words& words) {
        // Takes off the leading "change", since parseChange expects only the rule's own words.
        const Words change(words.begin() + 1, words.end());
        const auto parsed = CommandParser::parseChange(change);
        // The parser returns either a parsed change or a Message; the Message is the refusal, and
        // its text is passed on as the reply.
        if (const auto* refused = std::get_if<Message>(&parsed)) return Reply{false, refused->text};
        return Reply{true, "Saved."};
    });
    make();
    open();
    // One character over the limit of 100. The field lets it through, so the refusal comes from
    // the daemon's grammar and not from the pane.
    retype(pane->shortcutsRows()->startField(), QString(101, QChar('a')));
    edits->save(*model);
    finish();
    EXPECT_FALSE(model->lastReplyOK());
    EXPECT_EQ(model->lastReply(), "A Shortcut's name is up to 100 characters.");
    // After an accepted save the entry is emptied; after a refusal it stays, so the user can
    // shorten the name and save again.
    EXPECT_EQ(entry("focus.shortcuts").size(), 1u) << "a refused name stays to be mended";
}

}  // namespace
}  // namespace quindle
