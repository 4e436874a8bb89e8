// The sites editor and its add-sites sheet: chips of services and sites, the sheet's tiles, and
// what a submit adds.

#include <algorithm>
#include <set>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

// The rule edits bring the week, whose slots() Qt's "slots" keyword would take.
#pragma push_macro("slots")
#undef slots
#include "changes/RuleEdits.h"
#pragma pop_macro("slots")
#include "rules/SitePresets.h"
#include "ui/AddSitesSheet.h"
#include "ui/Chip.h"
#include "ui/MemberList.h"
#include "ui/SitesEditor.h"

#include "Patience.h"
#include "UiTesting.h"

namespace quindle::ui {
namespace {

using Sites = std::vector<std::string>;

// The preset is copied once, on first use, and lives until the program ends, so tests may hold
// references to its `sites`.
const SitePresets::Preset& netflix() {
    static const SitePresets::Preset preset = *SitePresets::named("Netflix");
    return preset;
}

/// The texts of the visible labels, in creation order.
std::vector<std::string> shownTexts(QWidget& widget) {
    std::vector<std::string> out;
    // `isVisibleTo` asks whether a label would show if `widget` did, so this also works on a sheet
    // that was never opened.
    for (auto* label : widget.findChildren<QLabel*>())
        if (label->isVisibleTo(&widget) && !label->text().isEmpty()) out.push_back(label->text().toStdString());
    return out;
}

/// A site's chip (the kit's widgets carry no meta-object of their own, so `qobject_cast` would
/// not tell it from another chip).
SitesEditor::SiteChip* chipIn(QWidget* chip) { return dynamic_cast<SitesEditor::SiteChip*>(chip); }

// Stands in for the owner of the list. `added` gets one entry per call, while `removed` is flat: a
// service removed with two hosts leaves two names there. The callbacks capture `this`, so a
// Recorder must stay where it is and outlive its editor; declaring it before the editor sees to
// that.
struct Recorder {
    std::vector<Sites> added;
    Sites removed;
    SitesEditor::Add add() {
        return [this](Sites s) { added.push_back(std::move(s)); };
    }
    SitesEditor::Remove remove() {
        return [this](const std::string& s) { removed.push_back(s); };
    }
};

TEST(SitesEditorLook, ServiceLinesAndTooltip) {
    // Later tests index hosts 0 to 2 and spell out "3 sites" and "2 of 3 sites", so a preset with
    // another number of hosts should fail here first, with a plain reason.
    ASSERT_EQ(netflix().sites.size(), 3u);
    EXPECT_EQ(SitesEditor::serviceLine(3, 3), "3 sites");
    EXPECT_EQ(SitesEditor::serviceLine(2, 3), "2 of 3 sites");
    EXPECT_EQ(SitesEditor::removeTooltip("Netflix", {"netflix.com", "nflxvideo.net"}),
              "Remove Netflix: netflix.com, nflxvideo.net");
}

TEST(SitesEditorView, AnEmptyListSaysNoneAndOffersAddSites) {
    Recorder r;
    SitesEditor editor({}, "wikipedia.org", false, r.add(), r.remove());
    ASSERT_TRUE(editor.noneLabel());
    EXPECT_EQ(editor.noneLabel()->text(), "None.");
    EXPECT_EQ(editor.addButton()->text(), "Add sites");
    EXPECT_TRUE(editor.chips().empty());
}

// With three hosts, two listed ones are at least half and fold into one service chip, which counts
// them against the full three. A single one is less than half and stays an ordinary site chip
// under its own name.
TEST(SitesEditorView, AServiceIsOneChipOnceHalfItsHostsAreListed) {
    const Sites& hosts = netflix().sites;
    const struct {
        Sites sites;
        std::vector<std::string> chips;  // objectName, then the service's line or the site
    } cases[] = {
        {{hosts[0], hosts[1], hosts[2]}, {"serviceChip:3 sites"}},
        {{hosts[2], "a.com", hosts[0]}, {"serviceChip:2 of 3 sites", "siteChip:a.com"}},
        {{hosts[1]}, {"siteChip:" + hosts[1]}},
    };
    for (const auto& c : cases) {
        Recorder r;
        SitesEditor editor(c.sites, "", false, r.add(), r.remove());
        EXPECT_FALSE(editor.noneLabel());
        std::vector<std::string> got;
        for (QWidget* chip : editor.chips()) {
            // A service chip holds a child label named "line", but a site chip has no such child
            // and is asked for its text through its own type. The object name in front keeps the
            // two kinds apart in the comparison.
            std::string text = chip->objectName().toStdString() + ":";
            if (auto* line = chip->findChild<QLabel*>("line")) text += line->text().toStdString();
            else if (auto* site = chipIn(chip)) text += site->text();
            got.push_back(text);
        }
        EXPECT_EQ(got, c.chips) << c.sites.size() << " sites";
    }
}

// The service chip leads although "a.com" is listed before its hosts. The hosts go out in the
// preset's order (0, 2), not the list's (2, 0), with one callback for each, and host 1 is left
// alone because it was not listed.
TEST(SitesEditorView, RemovingAServiceRemovesEachFoundHostAndNothingElse) {
    const Sites& hosts = netflix().sites;
    Recorder r;
    SitesEditor editor({"a.com", hosts[2], hosts[0], "b.com"}, "", false, r.add(), r.remove());
    auto* button = editor.chips().front()->findChild<QToolButton*>("remove");
    ASSERT_TRUE(button);
    EXPECT_EQ(button->toolTip().toStdString(), "Remove Netflix: " + hosts[0] + ", " + hosts[2]);
    EXPECT_EQ(editor.chips().front()->toolTip().toStdString(), hosts[0] + ", " + hosts[2]);
    button->click();
    EXPECT_EQ(r.removed, (Sites{hosts[0], hosts[2]}));

    r.removed.clear();
    chipIn(editor.chips().back())->removeButton()->click();
    EXPECT_EQ(r.removed, Sites{"b.com"});
    EXPECT_TRUE(r.added.empty());
}

// A list of 3,005 names must not cost 3,005 widgets: chips exist for the lines in view and are
// made as the scroller moves. The test looks at the top, at several places in the middle and at
// the end, and runs the same layout check at each.
TEST(SitesEditorView, ALongListShowsTheLinesInViewEachChipAtItsOwnSize) {
    Sites sites;
    for (int i = 0; i < 3000; ++i) sites.push_back("site" + std::to_string(i) + ".example");
    // Names of other widths and characters, one not plain ASCII: each chip where it asks to be.
    sites.insert(sites.begin(), {"x", "WWW.Example-Long_name.co.uk/path?q=1&r=~2", "b\u00fccher.example", netflix().sites[0],
                                 netflix().sites[1]});
    Recorder r;
    SitesEditor editor(sites, "", false, r.add(), r.remove());
    // The height is the one the editor asks for at this width, so the scroller's range and the
    // lines in view are settled before anything is measured.
    editor.resize(420, editor.heightForWidth(420));
    editor.show();
    QWidget* box = editor.chipsBox();
    ASSERT_TRUE(box);
    auto* scroller = box->findChild<QScrollBar*>("scroller");
    ASSERT_TRUE(scroller && scroller->isVisible());
    // The bounds are loose because the number of chips on a line depends on the font: at least six
    // in view, and on average no more than eight for each of the `linesInView` lines.
    const size_t inView = editor.chips().size();
    EXPECT_GE(inView, 6u);
    EXPECT_LE(inView, 8u * SitesEditor::linesInView) << "only the lines in view have chips";
    EXPECT_EQ(editor.chipsMade(), inView - 1) << "the service's chip is not a site's";

    // Run again after each scroll, since chips are then placed anew. It checks three things: a
    // chip has the size it asks for, it ends no further right than the scroller's left edge, and
    // it overlaps no chip seen before it. Comparing pairs is cheap here because the loop covers
    // the chips in view, not the whole list.
    auto check = [&] {
        std::vector<QRect> seen;
        for (QWidget* chip : editor.chips()) {
            // Each painted chip as large as the same chip made of separate widgets.
            const auto* site = chipIn(chip);
            if (site) {
                // Its button where the same chip's is, whatever the name's width.
                const SitesEditor::SiteChip::Parts laid = SitesEditor::SiteChip::laidOut(site->text(), box);
                EXPECT_EQ(chip->size(), laid.size) << site->text();
                EXPECT_EQ(site->removeButton()->geometry(), laid.button) << site->text();
            } else {
                EXPECT_EQ(chip->size(), chip->sizeHint()) << chip->objectName().toStdString();
            }
            EXPECT_LE(chip->geometry().right(), scroller->geometry().left());
            for (const QRect& other : seen) EXPECT_FALSE(other.intersects(chip->geometry()));
            seen.push_back(chip->geometry());
        }
    };
    EXPECT_EQ(editor.chips().front()->objectName(), "serviceChip");
    std::vector<std::string> first;
    // Chip 0 is the service, so the listed names start at chip 1, in list order.
    for (size_t i = 1; i < 4; ++i) first.push_back(chipIn(editor.chips()[i])->text());
    EXPECT_EQ(first, (Sites{"x", sites[1], sites[2]}));
    check();

    // Scrolled into the middle of a line: that line's chips show, cut at the top.
    scroller->setValue(scroller->maximum() / 2);
    // The set sorts the chips' tops and drops repeats, leaving one entry per line in view. The
    // first line may already be cut, so the distance between lines is taken from the second and
    // third. Adding the scroller's value turns a position in view into one in the whole list: at
    // value 1000 with tops -10, 20 and 50, the pitch is 30 and `line` is 1020.
    std::set<int> tops;
    for (QWidget* chip : editor.chips()) tops.insert(chip->y());
    ASSERT_GE(tops.size(), 3u);
    const int pitch = *std::next(tops.begin(), 2) - *std::next(tops.begin(), 1);
    const int line = scroller->value() + *std::next(tops.begin(), 1);
    for (int k = 0; k < 4; ++k) {
        // A third of a pitch past a line's start leaves that line partly above the edge. With a
        // pitch of 30 and `line` 1020, k = 1 scrolls to 1060, so the line starting at 1050 sits at
        // -10.
        scroller->setValue(line + k * pitch + pitch / 3);
        const bool cut = std::any_of(editor.chips().begin(), editor.chips().end(),
                                     [](QWidget* c) { return c->geometry().top() < 0 && c->geometry().bottom() > 0; });
        EXPECT_TRUE(cut) << "a line scrolled partly out, " << k;
        check();
    }

    // At the end: the last sites have chips, and remove themselves.
    scroller->setValue(scroller->maximum());
    EXPECT_EQ(chipIn(editor.chips().back())->text(), "site2999.example");
    EXPECT_NE(editor.chips().front()->objectName(), "serviceChip");
    check();
    chipIn(editor.chips().back())->removeButton()->click();
    EXPECT_EQ(r.removed, Sites{"site2999.example"});
}

// Where lines break depends on the width, and an error of one pixel may show at a few widths
// alone, so each width from 180 to 560 is tried. The names have 1 to 13 letters before ".example"
// to vary the breaks, and they repeat, so the list also holds duplicates.
TEST(SitesEditorView, TheChipsLeaveTheScrollerItsRoomAtEveryWidth) {
    Sites sites;
    for (int i = 0; i < 400; ++i) sites.push_back(std::string(static_cast<size_t>(1 + i % 13), 'a') + ".example");
    Recorder r;
    SitesEditor editor(sites, "", false, r.add(), r.remove());
    editor.show();
    QWidget* box = editor.chipsBox();
    auto* scroller = box->findChild<QScrollBar*>("scroller");
    for (int width = 180; width <= 560; ++width) {
        editor.resize(width, editor.heightForWidth(width));
        // Resizing may leave layout work in the event queue; delivering it now means the geometry
        // below belongs to this width and not the one before.
        QApplication::sendPostedEvents();
        ASSERT_EQ(box->width(), width);
        ASSERT_TRUE(scroller->isVisible()) << width;
        for (QWidget* chip : editor.chips())
            ASSERT_LT(chip->geometry().right(), scroller->geometry().left()) << "at width " << width;
    }
}

// Shortening is a matter of drawing alone. `text()`, the accessible name and the name passed to
// the remove callback stay whole, while `shownText()` loses its middle and keeps the end, where
// the domain is.
TEST(SitesEditorView, ALongNameIsShortenedInsideItsChipWithItsButton) {
    const std::string longName = "a-very-long-sub-domain-name-of-many-parts." + std::string(60, 'x') + ".example.co.uk";
    Recorder r;
    SitesEditor editor({"a.com", longName}, "", false, r.add(), r.remove());
    editor.resize(300, editor.heightForWidth(300));
    editor.show();
    const auto* chip = chipIn(editor.chips().back());
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->text(), longName);
    // QRect::right() is the last column inside the rectangle, x + width - 1, hence the matching -
    // 1 on the list's width.
    EXPECT_LE(chip->geometry().right(), editor.chipsBox()->width() - 1) << "the chip stays within the list";
    EXPECT_TRUE(chip->shownText().contains(QChar(0x2026))) << chip->shownText().toStdString();
    EXPECT_TRUE(chip->shownText().endsWith(".co.uk")) << "the end of the name stays";
    EXPECT_TRUE(chip->capsule().contains(QRectF(chip->removeButton()->geometry())));
    EXPECT_TRUE(QRect(QPoint(), chip->size()).contains(chip->removeButton()->geometry()));
    EXPECT_EQ(chip->accessibleName().toStdString(), longName) << "assistive technology reads it whole";
    chip->removeButton()->click();
    EXPECT_EQ(r.removed, Sites{longName});
    // A short name stays whole.
    EXPECT_EQ(chipIn(editor.chips().front())->shownText(), "a.com");
}

// Members are numbered with the service first: index 0 is Netflix with its two hosts, and
// "siteN.example" is index N + 1. The 3,002 names therefore make 3,001 members, the last of them
// index 3000. A Stop pairs such an index with whether the keyboard is on the member's remove
// button.
TEST(SitesEditorView, EverySiteIsReachedAndRemovedByKeysAndToldToAssistiveTechnology) {
    Sites sites{netflix().sites[0], netflix().sites[1]};
    for (int i = 0; i < 3000; ++i) sites.push_back("site" + std::to_string(i) + ".example");
    Recorder r;
    QWidget window;
    auto* before = new QPushButton("Before", &window);
    auto* editor = new SitesEditor(sites, "", false, r.add(), r.remove(), &window);
    editor->setGeometry(0, 40, 420, editor->heightForWidth(420));
    window.resize(420, 40 + editor->height());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs));
    MemberList* list = editor->list();
    ASSERT_EQ(list, editor->chipsBox());
    auto* scroller = list->findChild<QScrollBar*>("scroller");
    // Keys go to whichever widget has the focus, not straight to the list, so Tab has to move the
    // focus by itself for the steps below to hold.
    auto press = [](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
    };
    using Stop = MemberList::Stop;

    // The service first, then each site and its button in turn.
    before->setFocus(Qt::TabFocusReason);
    std::vector<Stop> stops;
    for (int i = 0; i < 4; ++i) {
        press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), list);
        stops.push_back(list->current());
    }
    EXPECT_EQ(stops, (std::vector<Stop>{{0, false}, {0, true}, {1, false}, {1, true}}));
    press(Qt::Key_Space);
    EXPECT_EQ(r.removed, Sites{"site0.example"});
    // The same name is removed twice because the editor does not alter its own list: it reports
    // the removal and shows the member until its owner calls `setSites`.
    press(Qt::Key_Backspace);
    EXPECT_EQ(r.removed.back(), "site0.example") << "Backspace removes the current member as well";
    press(Qt::Key_Home);
    press(Qt::Key_Delete);
    EXPECT_EQ(r.removed.back(), netflix().sites[1]) << "a service goes host by host";

    // End: the last site, scrolled into view with its chip made; Delete removes it.
    press(Qt::Key_End);
    EXPECT_EQ(list->current(), (Stop{3000, false}));
    EXPECT_EQ(scroller->value(), scroller->maximum());
    EXPECT_EQ(chipIn(editor->chips().back())->text(), "site2999.example");
    press(Qt::Key_Delete);
    EXPECT_EQ(r.removed.back(), "site2999.example");
    // Up comes back a line; Page Up by lines; both bring their chip into view.
    press(Qt::Key_Up);
    const size_t up = list->current().index;
    EXPECT_LT(up, 3000u);
    press(Qt::Key_PageUp);
    const size_t paged = list->current().index;
    // More than three members back, which tells a page from a few single steps.
    EXPECT_LT(paged + 3, up);
    // The service takes index 0, so member `paged` is the site numbered one less.
    const std::string pagedSite = "site" + std::to_string(paged - 1) + ".example";
    EXPECT_TRUE(std::any_of(editor->chips().begin(), editor->chips().end(), [&](QWidget* c) {
        return chipIn(c) && chipIn(c)->text() == pagedSite && c->geometry().top() >= 0 &&
               c->geometry().bottom() < list->height();
    }));

    // The list keeps its place and the keyboard its member when a site before it goes.
    const int at = scroller->value();
    Sites fewer = sites;
    // Entry 2, after the two Netflix hosts, is "site0.example", member 1. Its going moves the
    // later members down by one, so the keyboard stays on the same site at `paged - 1`. Chips are
    // counted before and after to show that those in view are reused, with two new ones at most to
    // fill the gap.
    fewer.erase(fewer.begin() + 2);
    const size_t made = editor->chipsMade();
    editor->setSites(fewer);
    EXPECT_EQ(editor->chipsBox(), list);
    EXPECT_EQ(scroller->value(), at);
    EXPECT_EQ(list->current(), (Stop{paged - 1, false}));
    EXPECT_LE(editor->chipsMade() - made, 2u) << "the chips in view are kept";

    // Past the last stop, Tab leaves for "Add sites".
    press(Qt::Key_End);
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), editor->addButton());

    // Assistive technology is told of every site, drawn or not.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->role(), QAccessible::List);
    EXPECT_EQ(a->text(QAccessible::Name), "Sites");
    ASSERT_EQ(a->childCount(), 3000) << "the service and 2,999 sites";
    EXPECT_EQ(a->child(0)->text(QAccessible::Name), "Netflix");
    EXPECT_EQ(a->child(0)->text(QAccessible::Description), "2 of 3 sites");
    QAccessibleInterface* last = a->child(2999);
    EXPECT_EQ(last->role(), QAccessible::ListItem);
    EXPECT_EQ(last->text(QAccessible::Name), "site2999.example");
    ASSERT_EQ(last->childCount(), 1);
    EXPECT_EQ(last->child(0)->text(QAccessible::Name), "Remove site2999.example");
    // Back at the top, the last site is far out of view; its interface, fetched earlier, stays
    // usable and reports the site as offscreen.
    scroller->setValue(0);
    EXPECT_TRUE(last->state().offscreen);
    last->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(r.removed.back(), "site2999.example");
}

// A tile's line counts the hosts the service has, not those still missing: with one of three
// listed it says "3 sites" and adds the other two, in the preset's order. With nothing missing it
// is complete, in whatever order the hosts are listed, and says "added".
TEST(AddSitesSheetRules, TilesCountAllHostsAndAddOnlyTheMissing) {
    const Sites& hosts = netflix().sites;
    EXPECT_EQ(AddSitesSheet::tile(netflix(), {}), (AddSitesSheet::Tile{hosts, "3 sites"}));
    EXPECT_EQ(AddSitesSheet::tile(netflix(), {hosts[1], "a.com"}), (AddSitesSheet::Tile{{hosts[0], hosts[2]}, "3 sites"}));
    EXPECT_TRUE(AddSitesSheet::tile(netflix(), {hosts[2], hosts[0], hosts[1]}).complete());
    EXPECT_EQ(AddSitesSheet::tile(netflix(), hosts).line, "added");

    // Neighbouring widths pin the step: 309 still has one column, 310 has two. A width as narrow
    // as 100 keeps one column rather than none.
    for (const auto& [width, columns] : std::vector<std::pair<int, int>>{{100, 1}, {150, 1}, {309, 1}, {310, 2}, {506, 3}})
        EXPECT_EQ(AddSitesSheet::columns(width), columns) << width;
}

// An outcome holds either the sites to add or a message. Commas, spaces and line breaks all
// separate names, capitals are lowered, and repeated or already listed names drop out. When
// nothing is left after that, the result is an empty list and not an error.
TEST(AddSitesSheetRules, WhatASubmitAdds) {
    using Outcome = AddSitesSheet::Outcome;
    EXPECT_EQ(AddSitesSheet::outcome("a.com, b.com\nb.com", {}), (Outcome{Sites{"a.com", "b.com"}}));
    EXPECT_EQ(AddSitesSheet::outcome("A.com b.com c.com", {"b.com"}), (Outcome{Sites{"a.com", "c.com"}}));
    EXPECT_EQ(AddSitesSheet::outcome("b.com", {"b.com"}), (Outcome{Sites{}}));
    // The core's own messages, the bad piece quoted.
    for (const char* text : {"a.com, not a site!", "   ", ""}) {
        // The expected message is taken from the core itself, so a change of its wording needs no
        // change here. Blank text is an error too, unlike names that are all listed already.
        const auto core = RuleEdits::sites(text);
        ASSERT_TRUE(std::holds_alternative<Message>(core)) << text;
        EXPECT_EQ(AddSitesSheet::outcome(text, {}), Outcome{std::get<Message>(core)}) << text;
    }
    // `canAdd` looks for something besides white space and leaves judging the names to the submit.
    EXPECT_FALSE(AddSitesSheet::canAdd(" \t "));
    EXPECT_TRUE(AddSitesSheet::canAdd(" x"));
}

// The third argument turns the service tiles off. The problem label exists from the start and
// stays hidden until a submit fails.
TEST(AddSitesSheetView, WithoutPresetsOnlyTitleLabelFieldAndFooter) {
    std::vector<Sites> added;
    AddSitesSheet sheet({}, "wikipedia.org", false, [&](Sites s) { added.push_back(s); });
    EXPECT_EQ(shownTexts(sheet), (std::vector<std::string>{"Add sites", "Site names"}));
    EXPECT_TRUE(sheet.tiles().empty());
    EXPECT_EQ(sheet.field()->placeholderText(), "wikipedia.org");
    EXPECT_EQ(sheet.doneButton()->text(), "Done");
    EXPECT_FALSE(sheet.problemLabel()->isVisibleTo(&sheet));
}

TEST(AddSitesSheetView, ServiceTiles) {
    const Sites& hosts = netflix().sites;
    std::vector<Sites> added;
    AddSitesSheet sheet({hosts[0], hosts[1], hosts[2], "linkedin.com"}, "", true, [&](Sites s) { added.push_back(s); });
    const auto texts = shownTexts(sheet);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "A service adds every site it uses at once."), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Or any other site"), texts.end());
    ASSERT_EQ(sheet.tiles().size(), SitePresets::all().size());

    // Tiles are found by accessible name because their visible texts sit in child labels. An
    // unknown name gives null, which the callers assert against.
    auto tileOf = [&](const std::string& name) -> QPushButton* {
        for (auto* tile : sheet.tiles())
            if (tile->accessibleName().toStdString() == name) return tile;
        return nullptr;
    };
    QPushButton* full = tileOf("Netflix");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->findChild<QLabel*>("line")->text(), "added");
    EXPECT_TRUE(full->findChild<QWidget*>("check"));
    EXPECT_FALSE(full->isEnabled());
    // QPushButton ignores `click()` while disabled, so a complete service can't be added again.
    full->click();
    EXPECT_TRUE(added.empty());

    QPushButton* part = tileOf("LinkedIn");
    ASSERT_TRUE(part);
    EXPECT_EQ(part->findChild<QLabel*>("line")->text(), "3 sites");
    EXPECT_FALSE(part->findChild<QWidget*>("check"));
    // The sheet is opened first so that its being hidden after the click shows that the tile
    // closed it. One of LinkedIn's three hosts is listed, so a single call brings the other two.
    sheet.open();
    part->click();
    EXPECT_EQ(added, (std::vector<Sites>{{"www.linkedin.com", "licdn.com"}}));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
}

TEST(AddSitesSheetView, EveryTabStopShowsItselfFocusedAndHasAName) {
    const test::KitStyleInUse kit;
    AddSitesSheet sheet({}, "", true, [](Sites) {});
    sheet.show();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet, quindle::test::patienceMs));
    sheet.field()->setText("a.com");  // "Add" takes the keyboard only when there is something to add
    const std::vector<test::TabStop> stops = test::tabRound(sheet, sheet.field());
    EXPECT_EQ(QApplication::focusWidget(), sheet.field()) << "Tab goes round";
    // With nothing listed no tile is complete, so none is disabled and skipped by Tab. The tiles
    // are as many as the presets, and the field and buttons add to them.
    EXPECT_GT(stops.size(), SitePresets::all().size());
    test::expectNamedAndShown(stops, "the field");
}

// One sheet goes through two failed submits and then a good one, so the last checks also show that
// an earlier message and text do not linger once it closes.
TEST(AddSitesSheetView, TypedNames) {
    std::vector<Sites> added;
    AddSitesSheet sheet({"c.com"}, "", false, [&](Sites s) { added.push_back(s); });
    sheet.open();

    // Spaces alone: no Add, but Return still asks the core, which names no site.
    QTest::keyClicks(sheet.field(), "   ");
    EXPECT_FALSE(sheet.addButton()->isEnabled());
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    EXPECT_TRUE(sheet.problemLabel()->isVisibleTo(&sheet));
    EXPECT_EQ(sheet.problemLabel()->text().toStdString(), std::get<Message>(RuleEdits::sites("   ")).text);
    EXPECT_TRUE(sheet.isVisible());

    // A piece that is no site name: the message quotes it, the text stays, nothing is added.
    sheet.field()->setText("a.com, site!");
    // The button is enabled for any text that is not blank, so a wrong name is found at the click.
    // One wrong piece stops the whole submit: "a.com" is not added either.
    EXPECT_TRUE(sheet.addButton()->isEnabled());
    sheet.addButton()->click();
    EXPECT_NE(sheet.problemLabel()->text().indexOf("'site!'"), -1) << sheet.problemLabel()->text().toStdString();
    EXPECT_EQ(sheet.field()->text(), "a.com, site!");
    EXPECT_TRUE(added.empty());
    EXPECT_TRUE(sheet.isVisible());

    // Names already listed are left out; a repeated one counts once; one call, then the sheet closes.
    sheet.field()->setText("a.com, b.com c.com b.com");
    QTest::keyClick(sheet.field(), Qt::Key_Return);
    EXPECT_EQ(added, (std::vector<Sites>{{"a.com", "b.com"}}));
    EXPECT_FALSE(sheet.isVisible());
    EXPECT_TRUE(sheet.field()->text().isEmpty());
    EXPECT_FALSE(sheet.problemLabel()->isVisibleTo(&sheet));
}

// Here the outcome is an empty list: there is nothing to report, so the callback is skipped, yet
// the submit counts as done and the sheet closes.
TEST(AddSitesSheetView, NamesAllPresentSendNothingAndClose) {
    int calls = 0;
    AddSitesSheet sheet({"a.com", "b.com"}, "", false, [&](Sites) { ++calls; });
    sheet.open();
    sheet.field()->setText("b.com, a.com");
    sheet.addButton()->click();
    EXPECT_EQ(calls, 0);
    EXPECT_FALSE(sheet.isVisible());
}

// The editor hands its own sites and its preset setting to the sheet: there are no tiles, and
// "a.com" is dropped as already listed, leaving "b.com" for the callback. Once the sheet has
// closed `sheet()` is null, so it is asked for anew each time rather than kept in a pointer.
TEST(SitesEditorView, AddSitesOpensTheSheetWithTheEditorsList) {
    Recorder r;
    SitesEditor editor({"a.com"}, "wikipedia.org", false, r.add(), r.remove());
    editor.show();
    editor.addButton()->click();
    ASSERT_TRUE(editor.sheet());
    EXPECT_TRUE(editor.sheet()->tiles().empty());
    editor.sheet()->field()->setText("a.com b.com");
    editor.sheet()->submit();
    EXPECT_EQ(r.added, (std::vector<Sites>{{"b.com"}}));
    EXPECT_FALSE(editor.sheet());
}

}  // namespace
}  // namespace quindle::ui
