#pragma once
// Helpers of the components' tests: drawing a widget into an image, and going round a window by
// Tab.

#include <string>
#include <vector>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QStyleFactory>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/KitStyle.h"

namespace quindle::ui::test {

/// The widget drawn at its own size, one pixel per point, on white.
inline QImage drawn(QWidget& widget) {
    if (widget.size().isEmpty() || widget.size() == QSize(640, 480)) widget.resize(widget.sizeHint());
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);  // no window background
    return image;
}

/// How many pixels inside the rectangle have exactly that colour.
inline int count(const QImage& image, const QRect& area, QColor colour) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.pixelColor(x, y) == colour) ++n;
    return n;
}

/// The application's style, which draws the toolkit's buttons and their ring, for as long as it
/// lives; the style before it comes back after.
struct KitStyleInUse {
    KitStyleInUse() { QApplication::setStyle(new KitStyle); }
    ~KitStyleInUse() { QApplication::setStyle(QStyleFactory::create(before)); }
    const QString before = QApplication::style()->name();
};

/// One stop of the keyboard's round through a window: the widget's class, what assistive
/// technology calls it (the member it is on, for a list), and whether the window looks any
/// different while it has the focus.
struct TabStop {
    std::string kind;
    std::string name;
    bool shows = false;
};

/// Presses Tab from `from` until the focus comes back to it (at most `most` times), noting each
/// stop on the way. The window must be active.
inline std::vector<TabStop> tabRound(QWidget& window, QWidget* from, int most = 100) {
    std::vector<TabStop> stops;
    from->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < most; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        if (!at || at == from) break;
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(at);
        QAccessibleInterface* item = told && told->focusChild() ? told->focusChild() : told;
        TabStop stop{at->metaObject()->className(), item ? item->text(QAccessible::Name).toStdString() : ""};
        const QImage focused = window.grab().toImage();
        at->clearFocus();
        stop.shows = window.grab().toImage() != focused;
        at->setFocus(Qt::OtherFocusReason);
        stops.push_back(std::move(stop));
    }
    return stops;
}

/// Each stop of a round has a name and looks different while focused; `start` names where the
/// round began.
inline void expectNamedAndShown(const std::vector<TabStop>& stops, const std::string& start) {
    for (size_t i = 0; i < stops.size(); ++i) {
        const std::string where = stops[i].kind + " \"" + stops[i].name + "\" after " + (i ? stops[i - 1].name : start);
        EXPECT_FALSE(stops[i].name.empty()) << where << " has no name";
        EXPECT_TRUE(stops[i].shows) << where << " shows nothing while focused";
    }
}

/// The whole round of the keyboard through `window` from `from`, which need not be a stop itself
/// (a view that holds the keyboard for its own keys): Tab is pressed until the focus comes back to
/// `from` or to the round's first stop, at most `most` times. Every stop must show itself focused
/// and have a name, and the round must close; `where` names the window in the failures. A stop
/// shows itself when the window or the stop's own drawing changes with its focus: a ring the page
/// has not scrolled into view still counts, bringing it into view being the page's concern,
/// tested on its own. The stops come back for the test's own checks.
inline std::vector<TabStop> expectRoundNamedAndShown(QWidget& window, QWidget* from, const std::string& where,
                                                     int most = 400) {
    std::vector<TabStop> stops;
    std::vector<QWidget*> seen;
    from->setFocus(Qt::OtherFocusReason);
    bool closed = false;
    for (int i = 0; i < most && !closed; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* at = QApplication::focusWidget();
        if (!at || at == from || (!seen.empty() && at == seen.front())) {
            closed = at != nullptr;
            break;
        }
        QAccessibleInterface* told = QAccessible::queryAccessibleInterface(at);
        QAccessibleInterface* item = told && told->focusChild() ? told->focusChild() : told;
        TabStop stop{at->metaObject()->className(), item ? item->text(QAccessible::Name).toStdString() : ""};
        const QImage focused = window.grab().toImage(), ownFocused = at->grab().toImage();
        at->clearFocus();
        stop.shows = window.grab().toImage() != focused || at->grab().toImage() != ownFocused;
        at->setFocus(Qt::OtherFocusReason);
        seen.push_back(at);
        stops.push_back(std::move(stop));
    }
    EXPECT_TRUE(closed) << where << ": Tab does not come round";
    for (size_t i = 0; i < stops.size(); ++i) {
        const std::string at = where + ": " + stops[i].kind + " \"" + stops[i].name + "\" after " +
                               (i ? "\"" + stops[i - 1].name + "\"" : std::string("the start"));
        EXPECT_FALSE(stops[i].name.empty()) << at << " has no name";
        EXPECT_TRUE(stops[i].shows) << at << " shows nothing while focused";
    }
    return stops;
}

}  // namespace quindle::ui::test
