#include "ui/InnerScroll.h"

#include <algorithm>

#include <QCoreApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QWheelEvent>

namespace quindle::ui {

InnerScroll::InnerScroll(QWidget* owner, std::function<void()> moved)
    : owner_(owner), bar_(new QScrollBar(Qt::Vertical, owner)) {
    bar_->setObjectName("scroller");
    // The keyboard scrolls the list it serves, never the bar itself.
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->hide();
    QObject::connect(bar_, &QScrollBar::valueChanged, owner, [moved = std::move(moved)] { moved(); });
}

int InnerScroll::width() const { return owner_->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, bar_); }

int InnerScroll::fit(bool scrolls, int whole, int viewWidth, int room, int step) {
    int offset = 0;
    {
        // Fitting the range is no scroll of the user's.
        const QSignalBlocker quiet(bar_);
        if (scrolls) {
            const int w = width();
            bar_->setGeometry(viewWidth - w, 0, w, room);
            bar_->setRange(0, std::max(0, whole - room));
            bar_->setPageStep(room);
            bar_->setSingleStep(step);
            offset = bar_->value();
        } else {
            bar_->setRange(0, 0);
        }
    }
    bar_->setVisible(scrolls);
    bar_->raise();
    return offset;
}

bool InnerScroll::wheel(QWheelEvent* event) {
    if (!bar_->isVisible()) {
        event->ignore();
        return false;
    }
    QCoreApplication::sendEvent(bar_, event);
    return true;
}

void InnerScroll::reveal(int top, int bottom, int room) {
    if (top < bar_->value()) bar_->setValue(top);
    else if (bottom > bar_->value() + room) bar_->setValue(bottom - room);
}

void revealInPages(QWidget* widget, const QRect& band, int margin) {
    for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(up);
        if (!area || !area->widget() || !area->widget()->isAncestorOf(widget)) continue;
        const QPoint centre = widget->mapTo(area->widget(), band.center());
        area->ensureVisible(centre.x(), centre.y(), band.width() / 2 + margin, band.height() / 2 + margin);
    }
}

}  // namespace quindle::ui
