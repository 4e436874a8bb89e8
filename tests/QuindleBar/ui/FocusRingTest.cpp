// Every part that takes the keyboard's focus draws the one shared ring, and only while focused.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "rules/Week.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineF>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "ui/Chip.h"
#include "ui/CountStepper.h"
#include "ui/HoursRow.h"
#include "ui/KitStyle.h"
#include "ui/Look.h"
#include "ui/MemberList.h"
#include "ui/MembersStrip.h"
#include "ui/PickTile.h"
#include "ui/ScreenParts.h"
#include "ui/SitesEditor.h"
#include "ui/SmallRows.h"

namespace quindle::ui {
namespace {

/// The largest difference of one colour channel between two images of one size.
int largestDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return largest;
}

/// The kit's style, for the toolkit's buttons it draws.
KitStyle& kit() {
    static KitStyle* style = new KitStyle;
    return *style;
}

TEST(FocusRing, EveryFocusablePartDrawsTheSharedRingInsideItsEdgeOnlyWhileFocused) {
    struct Part {
        QWidget* focus;   // what takes the keyboard's focus
        QWidget* ringed;  // what draws the ring, filling it to its edge
        double radius;
        QColor ring = {};  // the ring's own colour where the palette's would not show
        QWidget* shown = nullptr;  // what the window holds, when not `focus` itself
        double overEdge = 0;       // how far the ring stands over the edge, cut off there
    };
    struct Case {
        const char* name;
        std::function<Part(QWidget& window)> make;
    };
    const std::vector<Case> cases{
        {"pick tile",
         [](QWidget& w) {
             auto* tile = new PickTile(new QWidget, "YouTube", "3 sites", false, &w);
             return Part{tile, tile, Look::tileRadius};
         }},
        {"choice button",
         [](QWidget& w) {
             auto* choice = new ScreenParts::ChoiceButton("Strict", 12, 0.1, &w);
             choice->setFixedHeight(60);  // its content would give it its height
             return Part{choice, choice, 12};
         }},
        {"count stepper's arrows",
         [](QWidget& w) {
             auto* stepper = new CountStepper(3, {0, 20}, [](int64_t) {}, &w);
             return Part{stepper, stepper->arrows(), 4};
         }},
        {"push button",
         [](QWidget& w) {
             auto* button = new QPushButton("Add sites", &w);
             button->setStyle(&kit());
             button->setFont(Look::sized(11));
             return Part{button, button, 6};
         }},
        {"default push button",
         [](QWidget& w) {
             auto* button = new QPushButton("Open Setup", &w);
             button->setStyle(&kit());
             Look::makeAccent(button);
             return Part{button, button, 6, Qt::white};
         }},
        {"pop-up button",
         [](QWidget& w) {
             auto* popUp = new QComboBox(&w);
             popUp->addItems({"15 min", "1 hour"});
             popUp->setStyle(&kit());
             popUp->setFont(Look::sized(13));
             return Part{popUp, popUp, 6};
         }},
        {"chip's remove button",
         [](QWidget& w) {
             auto* chip = new Chip("x.com", [] {}, &w);
             return Part{chip->removeButton(), chip->removeButton(), 100, {}, chip, Look::focusRingReach - 1.5};
         }},
        {"reply banner's close button",
         [](QWidget& w) {
             auto* banner = new ReplyBanner("Done.", true, [] {}, &w);
             return Part{banner->closeButton(), banner->closeButton(), 9, {}, banner};
         }},
        {"hours row's header",
         [](QWidget& w) {
             auto* row = new HoursRow("Admin hours", std::nullopt, Week{}, Week{}, [](const Week&) {}, false, &w);
             return Part{row->header(), row->header(), 8};
         }},
    };
    for (const Case& c : cases) {
        QWidget window;
        // A highlight of its own: the ring must follow the palette, not a colour of the part's.
        QPalette palette = window.palette();
        palette.setColor(QPalette::Highlight, QColor(0, 170, 60));
        window.setPalette(palette);
        auto* column = new QVBoxLayout(&window);
        const Part part = c.make(window);
        column->addWidget(part.shown ? part.shown : part.focus);
        window.resize(360, window.sizeHint().height());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs)) << c.name;

        part.focus->clearFocus();
        const QImage plain = part.ringed->grab().toImage();
        part.focus->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(part.focus->hasFocus()) << c.name;
        const QImage focused = part.ringed->grab().toImage();

        QImage expected = plain;
        {
            QPainter p(&expected);
            QPalette ring = part.ringed->palette();
            if (part.ring.isValid()) ring.setColor(QPalette::Highlight, part.ring);
            const double over = part.overEdge;
            Look::paintFocusRingWithin(p, QRectF(part.ringed->rect()).adjusted(-over, -over, over, over), part.radius, ring);
        }
        EXPECT_NE(focused, plain) << c.name;
        ASSERT_EQ(focused.size(), expected.size()) << c.name;
        EXPECT_LE(largestDifference(focused, expected), 2) << c.name;

        part.focus->clearFocus();
        EXPECT_EQ(part.ringed->grab().toImage(), plain) << c.name << ": the ring stays after the focus leaves";
    }
}

/// Where two images of one size differ, in their device pixels; empty where they are the same.
QRect differing(const QImage& a, const QImage& b) {
    QRect out;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) out |= QRect(x, y, 1, 1);
    return out;
}

class ListRing : public test::SettingsFixture {};

TEST_F(ListRing, IsWholeAroundTheMemberOrButtonTheKeyboardIsOnAndSparesTheMembersBadge) {
    serve(Snapshot{});
    make();
    std::vector<std::string> sites;
    for (int i = 0; i < 400; ++i) sites.push_back("site" + std::to_string(i) + ".example");
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Highlight, QColor(0, 170, 60));
    window.setPalette(palette);
    auto* column = new QVBoxLayout(&window);
    auto* chips = new SitesEditor(sites, "", false, [](std::vector<std::string>) {}, [](const std::string&) {});
    column->addWidget(chips);
    auto* strip = new MembersStrip(*model, {sites, {}, {}}, "", {}, {}, {});
    column->addWidget(strip);
    window.resize(520, window.sizeHint().height());
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs));

    struct Case {
        const char* name;
        MemberList* list;
        int key;        // moves the keyboard to the member: Home or End
        bool button;    // the ring goes round its remove button
    };
    // The first chip is on the list's first line, the last one on its last, scrolled to the end.
    const std::vector<Case> cases{{"first chip", chips->list(), Qt::Key_Home, false},
                                  {"first chip's button", chips->list(), Qt::Key_Home, true},
                                  {"last chip", chips->list(), Qt::Key_End, false},
                                  {"last chip's button", chips->list(), Qt::Key_End, true},
                                  {"first member", strip->list(), Qt::Key_Home, false},
                                  {"first member's badge", strip->list(), Qt::Key_Home, true},
                                  {"last member", strip->list(), Qt::Key_End, false},
                                  {"last member's badge", strip->list(), Qt::Key_End, true}};
    for (const Case& c : cases) {
        MemberList* list = c.list;
        list->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(list, static_cast<Qt::Key>(c.key));
        if (c.button) QTest::keyClick(list, Qt::Key_Tab);
        const MemberList::Stop stop = list->current();
        ASSERT_EQ(stop.remove, c.button) << c.name;
        ASSERT_TRUE(list->hasFocus()) << c.name;
        const QImage focused = list->grab().toImage();
        list->clearFocus();
        const QImage plain = list->grab().toImage();

        // What the ring goes round, as its widgets stand: the chip's capsule or its button; the
        // member's icon (centred at the tile's top, below the badge's room) or its badge.
        QRectF shape;
        QRectF badge;
        if (list == chips->list()) {
            SitesEditor::SiteChip* chip = nullptr;
            for (QWidget* w : chips->chips())
                if (auto* made = dynamic_cast<SitesEditor::SiteChip*>(w); made && made->text() == sites[stop.index]) chip = made;
            ASSERT_TRUE(chip) << c.name;
            shape = c.button ? QRectF(chip->removeButton()->geometry()).translated(chip->pos()) : chip->capsule().translated(chip->pos());
        } else {
            MemberTile* tile = nullptr;
            for (MemberTile* t : strip->tiles())
                if (t->index() == stop.index) tile = t;
            ASSERT_TRUE(tile && tile->badge()) << c.name;
            badge = QRectF(tile->badge()->geometry()).translated(tile->pos());
            shape = c.button ? badge : QRectF((tile->width() - 44) / 2.0, 5, 44, 44).translated(tile->pos());
        }
        const double scale = focused.devicePixelRatio();
        const QRectF drawn(differing(focused, plain));
        const QRectF ring(drawn.topLeft() / scale, drawn.size() / scale);
        const double reach = Look::focusRingReach;
        // Whole: it reaches out from the shape on every side, and no further.
        EXPECT_TRUE(ring.contains(shape.adjusted(1 - reach, 1 - reach, reach - 1, reach - 1)))
            << c.name << ": the ring is cut off";
        EXPECT_TRUE(shape.adjusted(-reach - 1, -reach - 1, reach + 1, reach + 1).contains(ring))
            << c.name << ": the ring is away from what it goes round";
        // The member's badge stays as it is, the ring passing behind it.
        if (!c.button && !badge.isNull()) {
            const QPointF centre = badge.center();
            for (int y = 0; y < focused.height(); ++y)
                for (int x = 0; x < focused.width(); ++x) {
                    const QPointF at((x + 0.5) / scale, (y + 0.5) / scale);
                    if (QLineF(at, centre).length() > badge.width() / 2) continue;
                    ASSERT_EQ(focused.pixel(x, y), plain.pixel(x, y)) << c.name << ": the ring covers the badge";
                }
        }
    }
}

}  // namespace
}  // namespace quindle::ui
