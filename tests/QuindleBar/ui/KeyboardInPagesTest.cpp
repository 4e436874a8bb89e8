// The keyboard in a scrolled page: what Tab reaches scrolls into view, from beside the page too,
// above a bar that floats over the page's foot; the focused button stays in view as the page
// changes around it; and a button made after the page joins the Tab order where it shows, also
// when it is made where one that went stood in memory.

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "Patience.h"
#include "ui/InnerScroll.h"
#include "ui/PageKit.h"

namespace quindle::ui {
namespace {

/// A window: a button beside a scrolled page of `count` buttons, each 60 high.
struct Window {
    explicit Window(int count) {
        auto* row = new QHBoxLayout(&window);
        beside = new QPushButton("Beside", &window);
        row->addWidget(beside);
        area = new QScrollArea(&window);
        area->setWidgetResizable(true);
        area->setFocusPolicy(Qt::NoFocus);
        auto* page = new QWidget;
        column = new QVBoxLayout(page);
        for (int i = 0; i < count; ++i) {
            auto* button = new QPushButton(QString("Button %1").arg(i), page);
            button->setFixedHeight(60);
            column->addWidget(button);
            buttons.push_back(button);
        }
        area->setWidget(page);
        row->addWidget(area, 1);
        window.resize(400, 300);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs));
    }
    bool inView(QWidget* w) const {
        return area->viewport()->rect().contains(QRect(w->mapTo(area->viewport(), QPoint()), w->size()));
    }
    static void press(Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, modifiers);
    }
    /// Delivers what a change posted, and what that posted in turn: the page has settled.
    static void settle() {
        for (int i = 0; i < 10; ++i) QCoreApplication::sendPostedEvents();
    }

    QWidget window;
    QPushButton* beside = nullptr;
    QScrollArea* area = nullptr;
    QVBoxLayout* column = nullptr;
    std::vector<QPushButton*> buttons;
};

/// A window: a button, a place where widgets come later, and a button after it.
struct PageWithAPlace {
    PageWithAPlace() {
        column = new QVBoxLayout(&window);
        first = new QPushButton("First", &window);
        column->addWidget(first);
        place = new QWidget(&window);
        column->addWidget(place);
        last = new QPushButton("Last", &window);
        column->addWidget(last);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs));
    }

    QWidget window;
    QVBoxLayout* column = nullptr;
    QPushButton* first = nullptr;
    QWidget* place = nullptr;  ///< made with the page, where what is made later shows
    QPushButton* last = nullptr;
};

/// The window with a bar 50 high floating over the page's foot, 18 above its bottom edge, and
/// `room` at the page's end, which lets its last button scroll above the bar when 100; the bar
/// starts hidden.
struct CoveredWindow : Window {
    explicit CoveredWindow(int count, int room = 100) : Window(count) {
        makeRoom(room);
        cover = new QWidget(&window);
        cover->hide();
        keepTabStopsInView(area, 8, cover);
        settle();
    }
    void makeRoom(int room) {
        QMargins margins = column->contentsMargins();
        margins.setBottom(room);
        column->setContentsMargins(margins);
    }
    void showCover() {
        const QRect view(area->viewport()->mapTo(&window, QPoint()), area->viewport()->size());
        cover->setGeometry(view.left(), view.bottom() + 1 - 18 - 50, view.width(), 50);
        cover->show();
        cover->raise();
    }
    /// Whether `w` shows whole in the view, above the bar while it shows.
    bool above(QWidget* w) const {
        const QRect at(w->mapTo(&window, QPoint()), w->size());
        const QRect view(area->viewport()->mapTo(&window, QPoint()), area->viewport()->size());
        return view.contains(at) && (!cover->isVisible() || at.bottom() < cover->geometry().top());
    }

    QWidget* cover = nullptr;
};

TEST(KeyboardInPages, WhatTabReachesFromBesideThePageScrollsIntoViewAndNothingElseMovesIt) {
    Window w(20);
    keepTabStopsInView(w.area);
    QScrollBar* bar = w.area->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);

    // Tab from beside the page to its first button, scrolled to the end.
    bar->setValue(bar->maximum());
    w.beside->setFocus(Qt::OtherFocusReason);
    w.press();
    ASSERT_EQ(QApplication::focusWidget(), w.buttons.front());
    EXPECT_TRUE(w.inView(w.buttons.front()));

    // Shift-Tab from beside it goes round to the last, at the page's top.
    bar->setValue(0);
    w.beside->setFocus(Qt::OtherFocusReason);
    w.press(Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), w.buttons.back());
    EXPECT_TRUE(w.inView(w.buttons.back()));

    // The focus given otherwise (a click, the window coming back) leaves the page where it is.
    bar->setValue(0);
    w.buttons[15]->setFocus(Qt::OtherFocusReason);
    w.buttons[16]->setFocus(Qt::MouseFocusReason);
    w.buttons[17]->setFocus(Qt::ActiveWindowFocusReason);
    EXPECT_EQ(bar->value(), 0);
}

TEST(KeyboardInPages, EveryStopTabOrShiftTabReachesShowsWholeAboveTheBarAtThePagesFoot) {
    CoveredWindow w(20);
    w.showCover();
    Window::settle();
    for (const Qt::KeyboardModifiers way : {Qt::NoModifier, Qt::ShiftModifier}) {
        SCOPED_TRACE(way == Qt::NoModifier ? "Tab" : "Shift-Tab");
        w.area->verticalScrollBar()->setValue(way == Qt::NoModifier ? 0 : w.area->verticalScrollBar()->maximum());
        w.beside->setFocus(Qt::OtherFocusReason);
        for (size_t i = 0; i < w.buttons.size(); ++i) {
            Window::press(way);
            QWidget* at = QApplication::focusWidget();
            ASSERT_TRUE(at && at != w.beside);
            EXPECT_TRUE(w.above(at)) << static_cast<QPushButton*>(at)->text().toStdString() << " at y = "
                                     << at->mapTo(&w.window, QPoint()).y() << ", the bar at "
                                     << w.cover->geometry().top();
        }
    }
}

TEST(KeyboardInPages, TheFocusedButtonStaysInViewAsThePageChangesUntilTheUserScrollsItAway) {
    // Each case: what changes around the focused button once the keyboard has brought it to the
    // view's foot, whether the user scrolled it away first, and whether it shows after; the button
    // (the ninth but for one case) and the room at the page's end before the change.
    struct Case {
        const char* name;
        std::function<void(CoveredWindow&)> change;
        bool scrolledAway;
        bool shows;
        size_t at = 8;
        int room = 100;
    };
    auto blockAbove = [](CoveredWindow& w) {
        auto* block = new QWidget;
        block->setFixedHeight(120);
        w.column->insertWidget(0, block);
    };
    const std::vector<Case> cases{
        {"a block comes above it", blockAbove, false, true},
        {"a button below it moves above it, the page as high as before",
         [](CoveredWindow& w) {
             const int range = w.area->verticalScrollBar()->maximum();
             w.column->removeWidget(w.buttons.back());
             w.column->insertWidget(0, w.buttons.back());
             Window::settle();
             EXPECT_EQ(w.area->verticalScrollBar()->maximum(), range);
         },
         false, true},
        {"the bar comes over it", [](CoveredWindow& w) { w.showCover(); }, false, true},
        {"the bar comes over the last button as the page makes room for it",
         [](CoveredWindow& w) {
             w.makeRoom(100);
             w.showCover();
         },
         false, true, 19, 0},
        {"a block comes above it, scrolled away by the user", blockAbove, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoveredWindow w(20, c.room);
        QScrollBar* bar = w.area->verticalScrollBar();
        w.buttons[c.at - 6]->setFocus(Qt::OtherFocusReason);
        for (int i = 0; i < 6; ++i) Window::press();
        QPushButton* focused = w.buttons[c.at];
        ASSERT_EQ(QApplication::focusWidget(), focused);
        ASSERT_GT(bar->value(), 0) << "the keyboard scrolled the page";
        ASSERT_TRUE(w.above(focused));
        if (c.scrolledAway) {
            bar->triggerAction(QAbstractSlider::SliderToMaximum);
            Window::settle();
            ASSERT_FALSE(w.above(focused));
        }
        c.change(w);
        Window::settle();
        EXPECT_EQ(w.above(focused), c.shows) << "at y = " << focused->mapTo(&w.window, QPoint()).y();
        EXPECT_EQ(QApplication::focusWidget(), focused);
    }
}

TEST(KeyboardInPages, AButtonMadeLaterIsReachedWhereItShows) {
    PageWithAPlace page;
    auto* later = new QPushButton("Later");
    page.column->insertWidget(2, later);
    QApplication::processEvents();  // where it shows
    page.first->setFocus(Qt::OtherFocusReason);
    Window::press();
    ASSERT_EQ(QApplication::focusWidget(), page.last) << "made later, it is reached last";

    tabInPlace(page.place, later);
    page.first->setFocus(Qt::OtherFocusReason);
    Window::press();
    EXPECT_EQ(QApplication::focusWidget(), later);
    Window::press();
    EXPECT_EQ(QApplication::focusWidget(), page.last);
}

TEST(KeyboardInPages, EveryStopOfWidgetsMadeLaterIsReachedWhereItShowsInTheOrderGiven) {
    // Each case: whether a stop stands before the place, and the fresh widgets, each a box of
    // `buttons` buttons, given in the order they show (made in the opposite order).
    struct Case {
        const char* name;
        bool stopBefore;
        std::vector<int> buttons;
    };
    const std::vector<Case> cases{
        {"one button", true, {1}},
        {"a box of two buttons", true, {2}},
        {"two boxes, the later made first", true, {1, 2}},
        {"at the window's start, with no stop before it", false, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        std::vector<QWidget*> expected;
        if (c.stopBefore) {
            auto* first = new QPushButton("First", &window);
            column->addWidget(first);
            expected.push_back(first);
        }
        auto* place = new QWidget(&window);  // made with the page, where the boxes come later
        column->addWidget(place);
        auto* last = new QPushButton("Last", &window);
        column->addWidget(last);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window, quindle::test::patienceMs));

        std::vector<QWidget*> fresh(c.buttons.size());
        std::vector<std::vector<QWidget*>> inside(c.buttons.size());
        for (size_t i = c.buttons.size(); i-- > 0;) {
            fresh[i] = new QWidget;
            auto* row = new QHBoxLayout(fresh[i]);
            for (int b = 0; b < c.buttons[i]; ++b) {
                auto* button = new QPushButton(QString("Box %1 button %2").arg(i).arg(b), fresh[i]);
                row->addWidget(button);
                inside[i].push_back(button);
            }
        }
        for (size_t i = 0; i < fresh.size(); ++i) {
            column->insertWidget(column->indexOf(place) + 1 + static_cast<int>(i), fresh[i]);
            expected.insert(expected.end(), inside[i].begin(), inside[i].end());
        }
        expected.push_back(last);
        tabInPlace(place, fresh);
        QApplication::processEvents();

        last->setFocus(Qt::OtherFocusReason);
        for (QWidget* stop : expected) {
            Window::press();
            EXPECT_EQ(QApplication::focusWidget(), stop) << static_cast<QPushButton*>(stop)->text().toStdString();
        }
    }
}

TEST(KeyboardInPages, ABlockMadeWhereADeletedOneStoodInMemoryIsPlacedAnew) {
    // A block of the page: a box with a button in it, as a pane's card.
    struct Block : QWidget {
        explicit Block(const QString& name) {
            auto* row = new QHBoxLayout(this);
            button = new QPushButton(name, this);
            row->addWidget(button);
        }
        QPushButton* button;
    };
    PageWithAPlace page;
    // The page places its blocks as the panes do at each snapshot: only when they changed.
    PlacedBlocks placed;
    // The block's memory, so that the next block stands at the same address, as the allocator
    // often gives the memory of what was deleted last to what is made next.
    void* memory = ::operator new(sizeof(Block));
    auto makeAndPlace = [&](const QString& name) {
        auto* block = new (memory) Block(name);
        page.column->insertWidget(page.column->indexOf(page.place) + 1, block);
        if (placed.changed({block})) tabInPlace(page.place, block);
        QApplication::processEvents();
        return block;
    };
    Block* block = makeAndPlace("Old");
    block->~Block();  // deleted, its memory kept for the next
    block = makeAndPlace("New");

    page.first->setFocus(Qt::OtherFocusReason);
    Window::press();
    EXPECT_EQ(QApplication::focusWidget(), block->button) << "the new block is reached where it shows";
    Window::press();
    EXPECT_EQ(QApplication::focusWidget(), page.last);
    // The window deletes the block with its other children, and its memory with it.
}

}  // namespace
}  // namespace quindle::ui
