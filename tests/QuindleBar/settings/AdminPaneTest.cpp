// The Admin pane and its ask-admin sheet.

// Before Qt, whose `slots` macro the week's header must not meet.
#include "rules/Week.h"

#include <algorithm>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "ground/Brand.h"
#include "settings/AdminPane.h"
#include "settings/AskAdminSheet.h"
#include "settings/PendingNotes.h"
#include "settings/SettingsView.h"
#include "ui/CountStepper.h"
#include "ui/DurationPicker.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"

namespace quindle {
namespace {

using test::Words;
using test::choose;
using Action = AdminPane::Hero::Action;

// A baseline the tests vary. Both lengths are in seconds, the field named `minutes` too: 900 reads
// as "15 min" and 3600 as "1 hour" in the sheet's intro. One of three windows is used, and
// `openable` is true, so a test that wants a refusal has to clear it and set `refusal` itself.
Snapshot::Admin rules() {
    Snapshot::Admin a;
    a.state = "off";
    a.minutes = 900;
    a.pause = 3600;
    a.perDay = 3;
    a.used = 1;
    a.days = "Mon-Fri";
    a.hours = "09:00-17:00";
    a.reasonMin = 20;
    a.openable = true;
    return a;
}

// Wraps admin rules in a whole snapshot, the form serve() takes. The loosening delay is in seconds
// as well, 21600 being six hours.
Snapshot with(Snapshot::Admin admin) {
    Snapshot s;
    s.looseningDelay = 21600;
    s.admin = std::move(admin);
    return s;
}

// Checks hero() as a function of its arguments alone: the rules, the busy flag, the time and the
// calendar all come in from here, so no window is needed and the expected clock times don't depend
// on the machine's time zone.
TEST(AdminHero, FollowsTheStateWord) {
    const Calendar utc("UTC");
    const Date now = Date::since1970(1765720800);  // 14:00 UTC
    struct Case {
        // Names the row in a failure message, since all rows share the same five expectations.
        const char* what;
        Snapshot::Admin admin;
        // Passed on to hero() as its second argument. It disables the buttons that would send a
        // command, as the rows "on with an end and a reason" and "off, busy" show, and leaves
        // title, detail and tooltip alone.
        bool busy;
        const char* title;
        const char* detail;
        Action action;
        bool enabled;
        // Filled in these rows only where asking is refused, with the bare refusal. A button that
        // is disabled because of busy has an empty tooltip.
        const char* tooltip;
    };
    // Each row starts from a fresh rules() and changes only what it is about, so no row can leak a
    // field into the next. The parameter is generic because every row passes a lambda of its own
    // type.
    auto a = [](auto change) {
        Snapshot::Admin admin = rules();
        change(admin);
        return admin;
    };
    // The state word picks the branch, and a word hero() doesn't know gets the same texts as
    // "off". Whether asking is possible comes from `openable` and not from the hours text: `now`
    // falls on a Sunday, yet the rows with "Mon-Fri" and `openable` set expect an enabled button.
    const Case cases[] = {
        {"on", a([](auto& x) { x.state = "on"; }), false, "You're an administrator",
         "The password is in the Quindle menu.", Action::turnOff, true, ""},
        {"on with an end and a reason", a([&](auto& x) {
             x.state = "on";
             // 1500 seconds are 25 minutes, so from 14:00 the title says "until 14:25". With `end`
             // left unset, as in the row above, the title has no time at all.
             x.end = now + 1500.0;
             x.reason = "printer";
         }),
         true, "You're an administrator until 14:25", "For: printer. The password is in the Quindle menu.",
         Action::turnOff, false, ""},
        {"pending", a([](auto& x) {
             x.state = "pending";
             x.reason = "installing the driver";
         }),
         false, "Admin turns on soon", "installing the driver", Action::cancel, true, ""},
        {"pending at a time", a([&](auto& x) {
             x.state = "pending";
             // An hour after 14:00 gives "at 15:00" in place of "soon". The reason is unset here,
             // and the detail is then empty.
             x.opensAt = now + 3600.0;
         }),
         false, "Admin turns on at 15:00", "", Action::cancel, true, ""},
        {"locked", a([](auto& x) {
             x.state = "locked";
             // The reasons are joined by a space into one detail. A lock offers no action, so the
             // hero is not enabled even though busy is false.
             x.lockReasons = {"The sudoers file was changed.", "An account was added."};
         }),
         false, "Admin is locked", "The sudoers file was changed. An account was added.", Action::none, false, ""},
        {"locked without reasons", a([&](auto& x) {
             x.state = "locked";
             // The end of a lock goes into the title, 14:00 plus 7200 seconds being 16:00, and the
             // detail stays empty without reasons.
             x.lockedUntil = now + 7200.0;
         }),
         false, "Admin is locked until 16:00", "", Action::none, false, ""},
        {"not ready", a([](auto& x) {
             // This row is busy and still expects an enabled button: opening Setup sends no
             // command, so there is nothing for it to wait for.
             x.state = "notReady";
             x.refusal = "Set up a Zorivode first.";
         }),
         true, "You're still an administrator", "Admin rules don't apply yet. Set up a Zorivode first.",
         Action::openSetup, true, ""},
        {"an unknown word, openable", a([](auto& x) { x.state = "sleeping"; }), false,
         "You're not an administrator now",
         "1 of 3 windows used today, across your Macs. You can ask Mon-Fri 09:00-17:00.", Action::ask, true, ""},
        {"off, busy", a([](auto&) {}), true, "You're not an administrator now",
         "1 of 3 windows used today, across your Macs. You can ask Mon-Fri 09:00-17:00.", Action::ask, false, ""},
        // A trial Mac keeps its own account an administrator, as the Overview and the command line say.
        {"trial", a([](auto& x) { x.state = "trial"; }), false, "You're still an administrator",
         "Trial mode: your own account stays an administrator. 1 of 3 windows used today, across your Macs. "
         "You can ask Mon-Fri 09:00-17:00.",
         Action::ask, true, ""},
        {"trial, refused", a([](auto& x) {
             x.state = "trial";
             // A refusal replaces the usage count and the hours with "Not now." and its own text,
             // but the trial sentence stays in front. The action is still ask, only disabled.
             x.openable = false;
             x.refusal = "Not during these hours.";
         }),
         false, "You're still an administrator",
         "Trial mode: your own account stays an administrator. Not now. Not during these hours.", Action::ask, false,
         "Not during these hours."},
        {"off, refused", a([](auto& x) {
             x.openable = false;
             x.refusal = "You've used today's windows.";
         }),
         false, "You're not an administrator now", "Not now. You've used today's windows.", Action::ask, false,
         "You've used today's windows."},
    };
    for (const auto& c : cases) {
        const auto h = AdminPane::hero(c.admin, c.busy, now, utc);
        EXPECT_EQ(h.title, c.title) << c.what;
        EXPECT_EQ(h.detail, c.detail) << c.what;
        EXPECT_EQ(h.action, c.action) << c.what;
        EXPECT_EQ(h.enabled, c.enabled) << c.what;
        EXPECT_EQ(h.tooltip, c.tooltip) << c.what;
    }
    // Tint and symbol are not columns of the table, so they are spot-checked here for three
    // states.
    EXPECT_EQ(AdminPane::hero(a([](auto& x) { x.state = "on"; }), false, now, utc).tint, Brand::emerald);
    EXPECT_EQ(AdminPane::hero(a([](auto& x) { x.state = "locked"; }), false, now, utc).symbol, "lock.fill");
    EXPECT_EQ(AdminPane::hero(rules(), false, now, utc).tint, QColor(224, 122, 26));
}

// Covers the sheet's static helpers without building the sheet: the two texts made from the rules,
// and the test that decides whether the reason may be sent.
TEST(AskAdminSheetTexts, IntroPlaceholderAndReadiness) {
    Snapshot::Admin a = rules();
    EXPECT_EQ(AskAdminSheet::intro(a), "On for 15 min, after a 1 hour pause. Your Zorivode sees what it's for.");
    EXPECT_EQ(AskAdminSheet::placeholder(a), "What's it for? (at least 20 characters)");

    a.reasonMin = 10;
    // Three bytes and two code points, but one character. Ten of them make 30 bytes and 20 code
    // points, which a count of either kind would not tell apart from a longer reason.
    const std::string accent = "e\xCC\x81";  // e and a combining acute: one character as the user sees it
    std::string tenAccents;
    for (int i = 0; i < 10; ++i) tenAccents += accent;
    // The minimum of 10 applies after trimming: nine letters with blanks before or after stay too
    // short, while the space inside "abcd efghi" counts as the tenth character. Dropping one
    // accent leaves nine characters in 27 bytes, which must not be ready; a count of bytes would
    // let it pass.
    const struct {
        std::string reason;
        bool ready;
    } cases[] = {
        {"abcdefghi", false},   {"abcdefghi   \t ", false}, {"   abcdefghi", false}, {"abcdefghij", true},
        {"abcd efghi", true},   {tenAccents, true},          {tenAccents.substr(accent.size()), false},
    };
    for (const auto& c : cases) EXPECT_EQ(AskAdminSheet::ready(c.reason, a, false), c.ready) << c.reason;
    // With a reason that is long enough, busy or a closed window alone is sufficient to block
    // asking.
    EXPECT_FALSE(AskAdminSheet::ready("abcdefghij", a, true)) << "busy";
    a.openable = false;
    EXPECT_FALSE(AskAdminSheet::ready("abcdefghij", a, false)) << "not openable";
    a.openable = true;
    a.reasonMin = 0;
    // A minimum of zero accepts even an empty reason.
    EXPECT_TRUE(AskAdminSheet::ready("", a, false));
}

// Fixture for tests on a real settings window. Each test calls serve() with a snapshot, then
// make(), then open(); after that, serve() followed by poll() brings a changed snapshot into the
// open pane.
class AdminPaneView : public test::SettingsFixture {
protected:
    // The window was built on `*model` and its pane maker captures `this`, so it is destroyed here
    // while the rest of the fixture is still whole.
    ~AdminPaneView() override { view.reset(); }

    /// The settings window on the Admin pane.
    AdminPane& open() {
        // Only the Admin pane gets a maker. The callback handed to it stands for opening Setup and
        // merely counts its calls.
        view = std::make_unique<SettingsView>(
            *model, SettingsView::PaneMakers{{SettingsView::Pane::admin, AdminPane::maker([this] { ++setupShown; })}});
        view->resize(1180, 820);
        view->show();
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns a reference.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get(), test::patienceMs));
        view->setPane(SettingsView::Pane::admin);
        auto* pane = dynamic_cast<AdminPane*>(view->paneView());
        EXPECT_TRUE(pane);
        return *pane;
    }

    std::unique_ptr<SettingsView> view;
    // How often the pane asked for Setup to be opened. It makes visible a click that sends no
    // command.
    int setupShown = 0;
};

// Takes one open pane through five states in turn. The button and labels are fetched again after
// each poll(), because a snapshot rebuilds the hero and an older pointer may no longer be valid.
TEST_F(AdminPaneView, TheHeroActsAndFollowsTheSnapshot) {
    auto on = rules();
    on.state = "on";
    serve(with(on));
    make();
    AdminPane& pane = open();
    EXPECT_EQ(pane.heroCard()->titleLabel()->text(), "You're an administrator");
    ASSERT_TRUE(pane.heroButton());
    EXPECT_EQ(pane.heroButton()->text(), "Turn off");
    // Empties the record so that commands() afterwards holds just what the click caused. The same
    // call precedes the other clicks for the same reason.
    daemon->clear();
    QTest::mouseClick(pane.heroButton(), Qt::LeftButton);
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", "done"}}));

    auto pending = rules();
    pending.state = "pending";
    pending.reason = "printer";
    serve(with(pending));
    poll();
    EXPECT_EQ(pane.heroCard()->titleLabel()->text(), "Admin turns on soon");
    EXPECT_EQ(pane.heroCard()->detailLabel()->text(), "printer");
    EXPECT_EQ(pane.heroButton()->text(), "Cancel");
    daemon->clear();
    QTest::mouseClick(pane.heroButton(), Qt::LeftButton);
    finish();
    // Cancelling a pending window sends the same words as turning an open one off.
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", "done"}}));

    auto locked = rules();
    locked.state = "locked";
    serve(with(locked));
    poll();
    EXPECT_EQ(pane.heroCard()->titleLabel()->text(), "Admin is locked");
    EXPECT_FALSE(pane.heroCard()->detailLabel()) << "a lock without reasons has an empty detail";
    // A locked hero has Action::none, and the pane then has no button at all rather than a
    // disabled one.
    EXPECT_FALSE(pane.heroButton());

    auto notReady = rules();
    notReady.state = "notReady";
    serve(with(notReady));
    poll();
    daemon->clear();
    QTest::mouseClick(pane.heroButton(), Qt::LeftButton);
    EXPECT_EQ(setupShown, 1);
    EXPECT_TRUE(commands().empty()) << "Open Setup sends nothing";

    // A refusal keeps the button in place but disabled. The tooltip shows the refusal as it came,
    // while the detail puts "Not now." before it.
    auto refused = rules();
    refused.openable = false;
    refused.refusal = "Admin can be asked for Mon-Fri 09:00-17:00.";
    serve(with(refused));
    poll();
    EXPECT_EQ(pane.heroButton()->text(), "Ask for admin");
    EXPECT_FALSE(pane.heroButton()->isEnabled());
    EXPECT_EQ(pane.heroButton()->toolTip(), "Admin can be asked for Mon-Fri 09:00-17:00.");
    EXPECT_EQ(pane.heroCard()->detailLabel()->text(), "Not now. Admin can be asked for Mon-Fri 09:00-17:00.");
}

TEST_F(AdminPaneView, EverySecondaryTextFollowsTheAppearanceAlsoInAHeroMadeAfterASwitch) {
    using Appearance = Brand::Appearance;
    // The snapshot is arranged so that the pane shows exactly three secondary texts: the refusal
    // in the hero, a foot note, and one pending change.
    auto off = rules();
    off.openable = false;
    off.refusal = "Not during these hours.";
    Snapshot s = with(off);
    Snapshot::Pending change;
    change.id = 4;
    change.text = "admin window: 30 min";
    change.slot = "admin:window";
    s.pending = {change};
    serve(s);
    make();
    AdminPane& pane = open();
    // Every secondary text of the pane and the colour it has in an appearance.
    auto secondaries = [&] {
        std::vector<std::pair<std::string, QColor>> out;
        if (QLabel* detail = pane.heroCard()->detailLabel())
            out.emplace_back("hero", detail->palette().color(QPalette::WindowText));
        // (The kit's widgets are no QObjects of their own kinds: found by their C++ type.)
        for (QWidget* child : pane.findChildren<QWidget*>()) {
            if (auto* note = dynamic_cast<ui::FootNote*>(child))
                out.emplace_back("foot note", note->label()->palette().color(QPalette::WindowText));
            if (auto* notes = dynamic_cast<PendingNotes*>(child))
                for (QLabel* label : notes->detailLabels())
                    out.emplace_back("pending", label->palette().color(QPalette::WindowText));
        }
        return out;
    };
    // Going dark, light, dark covers a switch in both directions, whichever appearance the window
    // began with.
    for (Appearance appearance : {Appearance::dark, Appearance::light, Appearance::dark}) {
        const QPalette palette = Brand::palette(appearance);
        view->setPalette(palette);  // the appearance switches with the window open
        const auto shown = secondaries();
        // Without this count the colour loop would pass on an empty list. The message looks at the
        // list's size before naming its entries, so a short list can still be reported.
        ASSERT_EQ(shown.size(), 3u) << (shown.empty() ? "" : shown[0].first) << " " << (shown.size() > 1 ? shown[1].first : "");
        for (const auto& [what, colour] : shown) EXPECT_EQ(colour, ui::Look::secondary(palette)) << what;
        // A snapshot rebuilds the hero and the notes in the appearance in force.
        s.admin.refusal += " ";
        // The refusal has just grown by one space, so every round serves a snapshot that differs
        // from the last. secondaries() then runs again, as the labels it read before may have been
        // replaced.
        serve(s);
        poll();
        for (const auto& [what, colour] : secondaries())
            EXPECT_EQ(colour, ui::Look::secondary(palette)) << what << " rebuilt";
    }
}

// Reaches an invalid draft in two ways, by typing into a picker and by calling edit() directly.
// Either way the page reports the problem in words and the save bar refuses to save.
TEST_F(AdminPaneView, RuleFaultsBlockSaving) {
    serve(with(rules()));
    make();
    AdminPane& pane = open();
    EXPECT_TRUE(view->edits().entries().empty());

    // Typed into the picker: half a minute.
    choose(pane.lengthPicker(), ui::DurationChoice::otherTag);
    ASSERT_TRUE(pane.lengthPicker()->choice().other());
    // Cleared first, so that "30s" is the whole text and isn't added to what the field already
    // shows.
    pane.lengthPicker()->field()->clear();
    QTest::keyClicks(pane.lengthPicker()->field(), "30s");
    // Thirty seconds, as this field counts seconds. The draft takes the invalid value as typed; it
    // is the page's problem text that stops it from being saved.
    EXPECT_EQ(pane.drafts().value().minutes, 30);
    EXPECT_EQ(view->edits().problem(), "An admin window needs at least a minute.");
    EXPECT_FALSE(view->saveBar()->canSave());
    choose(pane.lengthPicker(), 900);
    // An entry is a difference from the saved rules, so choosing 900 again removes it and no
    // separate undo is needed.
    EXPECT_TRUE(view->edits().entries().empty()) << "back to the saved value";

    // A copy of the current draft with an empty week, so the missing days are its only fault.
    auto empty = pane.drafts().value();
    empty.week = Week();
    pane.edit(empty);
    EXPECT_EQ(view->edits().problem(), "Open it on at least one day.");
    EXPECT_FALSE(view->saveBar()->canSave());
    view->saveBar()->revertButton()->click();
    EXPECT_TRUE(view->edits().entries().empty());
    EXPECT_EQ(pane.drafts().value(), pane.drafts().base());
}

TEST_F(AdminPaneView, TheStepperHoldsItsRangeAndThePauseSavesAlone) {
    auto a = rules();
    a.perDay = 0;
    serve(with(a));
    make();
    AdminPane& pane = open();
    pane.perDayStepper()->decrement();
    EXPECT_EQ(pane.perDayStepper()->value(), 0);
    EXPECT_TRUE(view->edits().entries().empty());
    // Starting at 0, 25 steps would give 25, but the stepper stops at 20. The many clicks make one
    // command with the final value.
    for (int i = 0; i < 25; ++i) pane.perDayStepper()->increment();
    EXPECT_EQ(pane.perDayStepper()->value(), 20);
    EXPECT_EQ(view->edits().commands(), (ui::Commands{{"admin-rule", "per-day", "20"}}));
    // Takes the per-day edit back. Otherwise the save below would send it along with the pause.
    view->saveBar()->revertButton()->click();
    EXPECT_EQ(pane.perDayStepper()->value(), 0) << "the revert shows the saved count";

    choose(pane.pausePicker(), 300);
    ASSERT_TRUE(view->saveBar()->canSave());
    daemon->clear();
    view->saveBar()->save();
    finish();
    // On its way to the daemon the edit gets the word "change" in front, and 300 seconds are
    // written as "5m".
    EXPECT_EQ(commands(), (std::vector<Words>{{"change", "admin-rule", "pause", "5m"}}));
}

// Return is both the key that picks an item in an open menu and the window's shortcut for Save. An
// edit is left waiting on purpose: if Return reached the window, that edit would be sent and show
// up in commands().
TEST_F(AdminPaneView, ReturnInAnOpenPopUpChoosesItsItemAndSavesNothing) {
    serve(with(rules()));
    make();
    AdminPane& pane = open();
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
    // One unsaved change already waits.
    pane.perDayStepper()->increment();
    ASSERT_EQ(view->edits().commands(), (ui::Commands{{"admin-rule", "per-day", "4"}}));
    daemon->clear();

    QComboBox* menu = pane.pausePicker()->menu();
    const int before = menu->currentIndex();
    // Both keys are tried, each with a newly opened pop-up. One Down before the key moves one item
    // on, so two rounds end two items below the start.
    for (auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        menu->setFocus();
        menu->showPopup();
        QWidget* popUp = nullptr;
        // The condition also stores the pop-up it finds, so `popUp` is set once the wait succeeds.
        ASSERT_TRUE(QTest::qWaitFor([&] { return (popUp = QApplication::activePopupWidget()) != nullptr; }, test::patienceMs));
        // The keys go where the pop-up's keyboard is: its list.
        QWidget* list = popUp->focusWidget() ? popUp->focusWidget() : popUp;
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, key);
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; }, test::patienceMs));
        // Gives a save set off by mistake time to reach the daemon before the check that nothing
        // was sent.
        QTest::qWait(50);
        EXPECT_TRUE(commands().empty()) << "the pop-up's Return saved the page";
    }
    EXPECT_EQ(menu->currentIndex(), before + 2) << "each Return chose the item under the keyboard";
    // Two choices in the same picker still count as one edit, because the later replaces the
    // earlier. With the per-day change that makes two.
    const ui::Commands edits = view->edits().commands();
    ASSERT_EQ(edits.size(), 2u) << "the earlier change and the one chosen";
    EXPECT_EQ(std::count(edits.begin(), edits.end(), Words{"admin-rule", "per-day", "4"}), 1);
    // Matches on the rule's name only, since the value depends on which items the menu offers.
    EXPECT_EQ(std::count_if(edits.begin(), edits.end(), [](const Words& w) { return w.size() == 3 && w[1] == "pause"; }),
              1);
    EXPECT_TRUE(view->saveBar()->isVisible());

    // Out of the pop-up, Return is the window's Save again.
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get(), test::patienceMs));
    // Moves the focus off the menu, so that the Return below is tried with no combo box holding
    // the keyboard.
    pane.perDayStepper()->setFocus();
    QTest::qWait(20);
    QTest::keyClick(view.get(), Qt::Key_Return);
    finish();
    EXPECT_EQ(commands().size(), 2u) << "both changes saved at last";
    EXPECT_TRUE(view->edits().entries().empty());
}

// One rule is edited here while another changes in the daemon. The edited pause must keep its
// draft, and the untouched per-day count must follow the refresh from 3 to 2. Had the draft kept
// the old 3, Save would ask to raise the count again.
TEST_F(AdminPaneView, AnEditSurvivesARefreshOfOtherRules) {
    serve(with(rules()));
    make();
    AdminPane& pane = open();
    choose(pane.pausePicker(), 300);
    auto later = rules();
    later.perDay = 2;  // a tighter change applied elsewhere
    serve(with(later));
    poll();
    EXPECT_EQ(pane.perDayStepper()->value(), 2);
    EXPECT_EQ(view->edits().commands(), (ui::Commands{{"admin-rule", "pause", "5m"}}))
        << "Save asks only for what the user changed";
}

// Goes through the sheet twice with a minimum of zero, once with blanks around the reason and once
// with no reason.
TEST_F(AdminPaneView, TheSheetAsksWithTheTrimmedReason) {
    auto a = rules();
    a.reasonMin = 0;
    serve(with(a));
    make();
    AdminPane& pane = open();
    ASSERT_TRUE(pane.heroButton()->isEnabled());
    QTest::mouseClick(pane.heroButton(), Qt::LeftButton);
    AskAdminSheet* sheet = pane.sheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->introLabel()->text(), "On for 15 min, after a 1 hour pause. Your Zorivode sees what it's for.");
    EXPECT_EQ(sheet->field()->placeholderText(), "What's it for? (at least 0 characters)");
    QTest::keyClicks(sheet->field(), "  fix it  ");
    ASSERT_TRUE(sheet->askButton()->isEnabled());
    daemon->clear();
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    // Checked before finish(), so the sheet may not wait for the command to complete. Either a
    // sheet that is gone or one that is hidden will do.
    EXPECT_FALSE(pane.sheet() && pane.sheet()->isVisible()) << "closed at once";
    finish();
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", "fix it"}}));

    // An empty reason goes as an empty word when no characters are asked for.
    QTest::mouseClick(pane.heroButton(), Qt::LeftButton);
    ASSERT_TRUE(pane.sheet());
    daemon->clear();
    pane.sheet()->askButton()->click();
    finish();
    // The empty reason stays as a second word and isn't dropped, so the command keeps its two-word
    // form.
    EXPECT_EQ(commands(), (std::vector<Words>{{"admin", ""}}));
}

TEST_F(AdminPaneView, TheSheetWaitsForEnoughCharactersAndEscapeSendsNothing) {
    auto a = rules();
    a.reasonMin = 10;
    serve(with(a));
    make();
    AdminPane& pane = open();
    pane.showSheet();
    AskAdminSheet* sheet = pane.sheet();
    ASSERT_TRUE(sheet);
    // Fourteen characters typed, but nine once trimmed, which is one short of the ten required.
    QTest::keyClicks(sheet->field(), "abcdefghi     ");
    EXPECT_FALSE(sheet->ready());
    EXPECT_FALSE(sheet->askButton()->isEnabled());
    daemon->clear();
    QTest::keyClick(sheet->field(), Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible()) << "Return does nothing while not ready";

    // The reason survives the pane's redraws.
    poll();
    // The same pointer, so the poll neither closed the sheet nor built a new one that would have
    // lost the typed text, blanks included.
    EXPECT_EQ(pane.sheet(), sheet);
    EXPECT_EQ(sheet->field()->text(), "abcdefghi     ");
    // Makes the reason long enough first, so that the Escape below cancels a request that could
    // have been sent.
    sheet->field()->setText("abcdefghij");
    EXPECT_TRUE(sheet->ready());

    QTest::keyClick(sheet, Qt::Key_Escape);
    QTest::qWait(10);
    EXPECT_FALSE(pane.sheet() && pane.sheet()->isVisible());
    settle();
    // The record was last cleared before the ignored Return, so this covers that key as well as
    // Escape.
    EXPECT_TRUE(commands().empty());
}

}  // namespace
}  // namespace quindle
