#pragma once
// Helpers of the components' tests: drawing a widget into an image, and going round a window by
// Tab.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLayout>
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

/// The stops below `root` in the order the page shows them: each layout's items in turn, depth
/// first, then any child outside a layout (placed by its parent's own hand, which decides its
/// order) in the order of the focus chain. A stop is what Tab stops at: shown, enabled and taking
/// Tab.
inline std::vector<QWidget*> pageStops(QWidget* root) {
    std::map<const QWidget*, int> chained;
    int n = 0;
    QWidget* window = root->window();
    chained[window] = n++;
    for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) chained[w] = n++;

    std::vector<QWidget*> stops;
    std::function<void(QLayout*, std::vector<QWidget*>&)> laidOut = [&](QLayout* layout, std::vector<QWidget*>& out) {
        for (int i = 0; i < layout->count(); ++i) {
            QLayoutItem* item = layout->itemAt(i);
            if (QWidget* w = item->widget()) out.push_back(w);
            else if (QLayout* inner = item->layout()) laidOut(inner, out);
        }
    };
    std::function<void(QWidget*)> visit = [&](QWidget* w) {
        if (!w->isVisible()) return;
        if (w != root && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) stops.push_back(w);
        std::vector<QWidget*> children;
        if (w->layout()) laidOut(w->layout(), children);
        std::vector<QWidget*> placed;
        for (QObject* o : w->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (child && !child->isWindow() && std::find(children.begin(), children.end(), child) == children.end())
                placed.push_back(child);
        }
        std::stable_sort(placed.begin(), placed.end(),
                         [&](const QWidget* a, const QWidget* b) { return chained[a] < chained[b]; });
        children.insert(children.end(), placed.begin(), placed.end());
        for (QWidget* child : children) visit(child);
    };
    visit(root);
    return stops;
}

/// The stops Tab (Shift-Tab when `backwards`) reaches inside `part` going once round the window
/// from `from` (at most `most` presses), in the order reached; a stop that keeps Tab for a while (a
/// list going through its members) is one stop. The window must be active.
inline std::vector<QWidget*> tabbedStops(QWidget* from, QWidget* part, int most = 400, bool backwards = false) {
    std::vector<QWidget*> stops;
    QWidget* last = from;
    from->setFocus(Qt::OtherFocusReason);
    for (int i = 0; i < most && QApplication::focusWidget(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QWidget* at = QApplication::focusWidget();
        if (!at || at == from) break;
        if (at == last) continue;
        if (std::find(stops.begin(), stops.end(), at) != stops.end()) break;
        last = at;
        if (part->isAncestorOf(at)) stops.push_back(at);
    }
    return stops;
}

/// What a stop says it is, for failures: its class and its text or name.
inline std::string stopName(const QWidget* w) {
    if (!w) return "nothing";
    QString text = w->accessibleName();
    if (auto* button = qobject_cast<const QAbstractButton*>(w); button && text.isEmpty()) text = button->text();
    return std::string(w->metaObject()->className()) + " \"" + text.toStdString() + "\"";
}
inline std::vector<std::string> stopNames(const std::vector<QWidget*>& stops) {
    std::vector<std::string> names;
    for (QWidget* w : stops) names.push_back(stopName(w));
    return names;
}

}  // namespace quindle::ui::test
