/*
 * Finds the first descendant of a screen that can take Tab now, walking Qt's focus chain, and
 * focuses it, or the screen itself when none qualifies.
 */
#include "onboarding/ScreenKeys.h"

#include <algorithm>

#include <QWidget>

namespace quindle::ScreenKeys {

namespace {

QWidget* firstStop(QWidget* screen, const std::vector<const QWidget*>& passing) {
    // The chain is a ring through the whole window, so the walk stops on coming back to the
    // screen.
    for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
        const bool passed = std::find(passing.begin(), passing.end(), w) != passing.end();
        if (!passed && screen->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(screen) &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            return w;
    }
    return nullptr;
}

}  // namespace

void giveTo(QWidget* screen, const std::vector<const QWidget*>& passing) {
    QWidget* stop = firstStop(screen, passing);
    (stop ? stop : screen)->setFocus(Qt::OtherFocusReason);
}

}  // namespace quindle::ScreenKeys
