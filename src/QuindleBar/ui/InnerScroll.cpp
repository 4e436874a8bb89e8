#include "ui/InnerScroll.h"

#include <algorithm>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QPointer>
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

namespace {

/// Notes the widget Tab or Shift-Tab moves into the page, and reveals it once the focus has
/// settled there: the application tells of the new focus after the widget has had its own say.
class TabStopWatch : public QObject {
public:
    TabStopWatch(QScrollArea* area, int margin) : QObject(area), area_(area), margin_(margin) {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            const bool reached = now && now == reached_;
            reached_ = nullptr;
            if (reached) reveal(now);
        });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::FocusIn) return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && area_->widget() && area_->widget()->isAncestorOf(widget)) reached_ = widget;
        return false;
    }

private:
    void reveal(QWidget* widget) {
        QWidget* page = area_->widget();
        if (!page || !page->isAncestorOf(widget)) return;
        // A smaller scrolled view inside the page shows it first.
        for (QWidget* up = widget->parentWidget(); up && up != page; up = up->parentWidget())
            if (auto* inner = qobject_cast<QScrollArea*>(up); inner && inner->widget() && inner->widget()->isAncestorOf(widget))
                inner->ensureWidgetVisible(widget, margin_, margin_);
        const QRect band(widget->mapTo(page, QPoint()), widget->size());
        const QRect seen(-page->pos(), area_->viewport()->size());
        if (seen.contains(band)) return;
        // Taller than the view: a part in view is its own to choose (a list's member); else it
        // shows from its top.
        if (band.height() > seen.height() && seen.intersects(band)) return;
        const int high = std::min(band.height(), std::max(1, seen.height() - 2 * margin_));
        const QPoint centre(band.center().x(), band.top() + high / 2);
        area_->ensureVisible(centre.x(), centre.y(), band.width() / 2 + margin_, high / 2 + margin_);
    }

    QScrollArea* area_;
    int margin_;
    QPointer<QWidget> reached_;
};

}  // namespace

void keepTabStopsInView(QScrollArea* area, int margin) {
    if (area) new TabStopWatch(area, margin);
}

}  // namespace quindle::ui
