// The page kit: row groups and their flag, dividers, blocks, the hero card and the small pieces,
// and the emptying of secret fields.

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Patience.h"
#include "UiTesting.h"
#include "ground/Brand.h"
#include "ui/Look.h"
#include "ui/PageKit.h"

namespace quindle::ui {
namespace {

TEST(RowGroup, WithoutATitleTheBoxStartsAtTheTop) {
    RowGroup bare;
    EXPECT_EQ(bare.titleLabel(), nullptr);
    bare.add(new QLabel("row"));
    // The group is never shown, so no event lays it out. The test gives it a size and activates
    // the layout by hand; before that the position of the box means nothing.
    bare.resize(300, bare.sizeHint().height());
    bare.layout()->activate();
    EXPECT_EQ(bare.box()->y(), 0);

    RowGroup titled("When focus starts");
    ASSERT_NE(titled.titleLabel(), nullptr);
    EXPECT_EQ(titled.titleLabel()->font().pixelSize(), 13);
    EXPECT_EQ(titled.titleLabel()->contentsMargins().left(), 2);
    titled.add(new QLabel("row"));
    titled.resize(300, titled.sizeHint().height());
    titled.layout()->activate();
    // The box starts 7 pixels below the title. Without a title there is no label and no gap
    // either, hence y = 0 above.
    EXPECT_EQ(titled.box()->y(), titled.titleLabel()->height() + 7);
}

// The flag reaches the box and what is added to it, but not the RowGroup around them. A widget
// that asks inRowGroup() must therefore already be placed in the box.
TEST(RowGroup, TheBoxSetsTheFlagForWhatItHoldsAndNothingElse) {
    RowGroup group;
    auto* inside = new QWidget;
    group.add(inside);
    EXPECT_TRUE(inRowGroup(inside));
    EXPECT_TRUE(inRowGroup(group.box()));
    EXPECT_FALSE(inRowGroup(&group));
    GroupBox background(new QLabel("alone"));
    EXPECT_FALSE(inRowGroup(background.findChild<QLabel*>()));  // the group look alone sets no flag
}

TEST(RowDivider, OneHighInset14) {
    QWidget host;
    auto* divider = new RowDivider(&host);
    divider->resize(200, 1);
    EXPECT_EQ(divider->height(), 1);
    const QImage image = test::drawn(*divider);
    // Column 10 lies within the inset of 14 and stays white. Column 14 is painted, and so is 199,
    // the last of a divider 200 wide: the line runs to the right edge with no inset there.
    EXPECT_EQ(image.pixelColor(10, 0), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(14, 0), QColor(Qt::white));
    EXPECT_NE(image.pixelColor(199, 0), QColor(Qt::white));
}

TEST(GroupBlock, PaddedLikeARow) {
    GroupBlock block(12);
    // QMargins takes left, top, right, bottom. The 12 given to the block appears above, below and
    // between its contents, while the sides stay at 14, the same as the divider's inset.
    EXPECT_EQ(block.content()->contentsMargins(), QMargins(14, 12, 14, 12));
    EXPECT_EQ(block.content()->spacing(), 12);
}

TEST(GroupBox, StretchesANarrowViewToTheFullWidthWithTheContentLeading) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    // Without margins in the column the full 400 of the page reaches the box, so the width check
    // measures the box alone.
    column->setContentsMargins(0, 0, 0, 0);
    auto* narrow = new QLabel("narrow");
    auto* box = new GroupBox(narrow);
    column->addWidget(box);
    page.resize(400, 60);
    page.layout()->activate();
    // The order matters: the page's layout first gives the box its width, then the box's own
    // layout places the label within it.
    box->layout()->activate();
    EXPECT_EQ(box->width(), 400);
    EXPECT_EQ(narrow->x(), 0);
    // The box fills the width, but the label does not stretch with it; it stays narrower, at the
    // left edge.
    EXPECT_LT(narrow->width(), 400);
}

TEST(HeroCard, TheIconTileScalesWithItsSize) {
    // For a tile of 44 the symbol is 44 × 0.45 = 19.8 and the corner radius 44 / 4 = 11. The fill
    // is the card's colour at an opacity of 0.16.
    const auto look = HeroCard::iconLook(Brand::cobalt, 44);
    EXPECT_DOUBLE_EQ(look.symbol, 19.8);
    EXPECT_DOUBLE_EQ(look.radius, 11);
    EXPECT_EQ(look.fill, Look::withOpacity(Brand::cobalt, 0.16));
}

TEST(HeroCard, AnEmptyDetailShowsTheTitleAlone) {
    HeroCard bare("shield", Brand::cobalt, "Administrator", "", 44);
    // An empty detail makes no label at all, so callers of detailLabel() have to allow for null.
    EXPECT_EQ(bare.detailLabel(), nullptr);
    EXPECT_EQ(bare.titleLabel()->font().pixelSize(), 16);
    EXPECT_EQ(bare.layout()->contentsMargins(), QMargins(16, 16, 16, 16));
    HeroCard detailed("shield", Brand::cobalt, "Administrator", std::string(400, 'w').append(" end"), 44, new QLabel("x"));
    ASSERT_NE(detailed.detailLabel(), nullptr);
    EXPECT_TRUE(detailed.detailLabel()->wordWrap());  // a long detail wraps, never cut
}

// Qt puts a new widget at the end of the tab order, so a control set later would be reached after
// everything else in the window. The card has to move it to its own place: Before, Cancel, After.
TEST(HeroCard, ANewTrailingControlIsReachedWhereTheCardStands) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* before = new QPushButton("Before", &window);
    column->addWidget(before);
    auto* card = new HeroCard("shield", Brand::cobalt, "Administrator", "", 44, new QPushButton("Ask"), &window);
    column->addWidget(card);
    auto* after = new QPushButton("After", &window);
    column->addWidget(after);
    window.show();
    // Keyboard focus needs an active window; without one QApplication::focusWidget() could be null
    // in the key clicks below.
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs));

    auto* cancel = new QPushButton("Cancel");
    card->setTrailing(cancel);
    QApplication::processEvents();  // the one before goes
    before->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), cancel);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
}

TEST(FootNoteAndSections, LookAsGiven) {
    FootNote note("shield", "Only you can see this.");
    EXPECT_EQ(note.layout()->contentsMargins(), QMargins(2, 0, 2, 0));
    EXPECT_TRUE(note.label()->wordWrap());
    SidebarSection section("Rules");
    EXPECT_EQ(section.layout()->contentsMargins(), QMargins(10, 12, 0, 3));
    EXPECT_EQ(section.label()->font().pixelSize(), 11);
    // An empty introduction still has its label, unlike the detail of a hero card.
    PaneIntro intro("");
    EXPECT_TRUE(intro.label()->wordWrap());
}

TEST(SecretFields, ForgettingLeavesNothingToUndoWhereClearingKeepsIt) {
    // Both echo modes are tried because QLineEdit treats undo differently in them: a password
    // field does not undo while its text is masked, but its history can still hold what was typed.
    for (auto echo : {QLineEdit::Password, QLineEdit::Normal}) {
        QLineEdit cleared, forgotten;
        for (QLineEdit* field : {&cleared, &forgotten}) {
            field->setEchoMode(echo);
            QTest::keyClicks(field, "copper meadow");
        }
        cleared.clear();
        forgetTyped(&forgotten);
        // At this point the two fields look the same. The difference shows after the undo below.
        EXPECT_EQ(forgotten.text(), "");
        // A field turned readable again undoes what its history holds.
        for (QLineEdit* field : {&cleared, &forgotten}) {
            field->setEchoMode(QLineEdit::Normal);
            field->undo();
        }
        EXPECT_EQ(cleared.text(), "copper meadow") << "clear() kept it";
        EXPECT_EQ(forgotten.text(), "");
        EXPECT_FALSE(forgotten.isUndoAvailable());
    }
    // A null field is accepted and nothing happens.
    forgetTyped(nullptr);
}

TEST(SecretFields, AFieldIsForgottenWhenItsCardOrWindowGoesAndNotBefore) {
    QWidget window;
    auto* card = new QWidget(&window);
    auto* field = new QLineEdit(card);
    field->setEchoMode(QLineEdit::Password);
    // Set up once, before the window shows. It must hold for repeated hiding, so the field is
    // filled and hidden twice below.
    forgetTypedWhenHidden(field);
    window.show();
    QTest::keyClicks(field, "copper");
    card->show();  // shown again while shown: nothing happens
    EXPECT_EQ(field->text(), "copper");
    card->hide();
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(field->isUndoAvailable());

    card->show();
    QTest::keyClicks(field, "meadow");
    // Neither the card nor the field is hidden by a call of its own here. Qt sends hide events to
    // the visible children of a window that hides, and the field must be emptied by that too.
    window.hide();
    EXPECT_EQ(field->text(), "") << "the window closed";
}

// A colour worked out once, when a widget is built, would be wrong as soon as the widget moves to
// another parent or the appearance switches. The tones must be taken again from the palette that
// the label inherits.
TEST(KitColours, FollowThePaletteTheyStandInNotTheOneTheyWereMadeIn) {
    using Appearance = Brand::Appearance;
    const QPalette dark = Brand::palette(Appearance::dark), light = Brand::palette(Appearance::light);
    QWidget host;
    host.setPalette(dark);
    auto* column = new QVBoxLayout(&host);
    // Made without a parent (so in the application's palette), then placed: as a rebuilt pane does.
    auto* hero = new HeroCard("shield", Brand::cobalt, "Administrator", "Not now.", 44);
    auto* note = new FootNote("shield", "Tampering ends it.");
    auto* intro = new PaneIntro("An introduction.");
    auto* section = new SidebarSection("Rules");
    // Adding a widget to the layout makes it a child of host, and from then on it inherits host's
    // palette instead of the application's.
    for (QWidget* w : std::initializer_list<QWidget*>{hero, note, intro, section}) column->addWidget(w);
    const std::vector<std::pair<const char*, QLabel*>> labels{
        {"hero", hero->detailLabel()}, {"foot note", note->label()}, {"intro", intro->label()}, {"section", section->label()}};
    // Going back to dark after light catches a label that follows the first switch and then stays
    // as it is.
    for (const QPalette& palette : {dark, light, dark}) {
        host.setPalette(palette);  // the appearance switches under the built widgets
        for (const auto& [what, label] : labels)
            EXPECT_EQ(label->palette().color(QPalette::WindowText), Look::secondary(palette)) << what;
    }
    // A later tone replaces the earlier one; the label's other roles stay inherited.
    Look::follow(intro->label(), Look::tertiary);
    // The loop ended with dark, so that is the palette in force. The switch to light that follows
    // shows that the secondary tone set earlier does not come back when the palette changes.
    EXPECT_EQ(intro->label()->palette().color(QPalette::WindowText), Look::tertiary(dark));
    host.setPalette(light);
    EXPECT_EQ(intro->label()->palette().color(QPalette::WindowText), Look::tertiary(light));
    // Setting the text colour must leave the other roles unset on the label; otherwise its
    // background would stay dark here.
    EXPECT_EQ(intro->label()->palette().color(QPalette::Window), light.color(QPalette::Window));
}

}  // namespace
}  // namespace quindle::ui
