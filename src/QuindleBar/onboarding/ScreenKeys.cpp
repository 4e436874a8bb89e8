#include "onboarding/ScreenKeys.h"

#include <QWidget>

namespace quindle::ScreenKeys {

namespace {

QWidget* firstStop(QWidget* screen, const QWidget* passing) {
    for (QWidget* w = screen->nextInFocusChain(); w && w != screen; w = w->nextInFocusChain()) {
        if (w != passing && screen->isAncestorOf(w) && w->isEnabled() && w->isVisibleTo(screen) &&
            (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus)
            return w;
    }
    return nullptr;
}

}  // namespace

void giveTo(QWidget* screen, const QWidget* passing) {
    QWidget* stop = firstStop(screen, passing);
    (stop ? stop : screen)->setFocus(Qt::OtherFocusReason);
}

}  // namespace quindle::ScreenKeys
