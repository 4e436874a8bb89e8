// Every part that takes the keyboard's focus draws the one shared ring, and only while focused.

// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "rules/Week.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>

#include <QAbstractButton>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "ui/CountStepper.h"
#include "ui/HoursRow.h"
#include "ui/KitStyle.h"
#include "ui/Look.h"
#include "ui/PickTile.h"
#include "ui/ScreenParts.h"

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
             return Part{button, button, 6};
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
        column->addWidget(part.focus);
        window.resize(360, window.sizeHint().height());
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window)) << c.name;

        part.focus->clearFocus();
        const QImage plain = part.ringed->grab().toImage();
        part.focus->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(part.focus->hasFocus()) << c.name;
        const QImage focused = part.ringed->grab().toImage();

        QImage expected = plain;
        {
            QPainter p(&expected);
            Look::paintFocusRingWithin(p, QRectF(part.ringed->rect()), part.radius, part.ringed->palette());
        }
        EXPECT_NE(focused, plain) << c.name;
        ASSERT_EQ(focused.size(), expected.size()) << c.name;
        EXPECT_LE(largestDifference(focused, expected), 2) << c.name;

        part.focus->clearFocus();
        EXPECT_EQ(part.ringed->grab().toImage(), plain) << c.name << ": the ring stays after the focus leaves";
    }
}

}  // namespace
}  // namespace quindle::ui
