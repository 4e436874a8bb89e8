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
/// It also keeps the focused widget in view while the page changes around it.
class TabStopWatch : public QObject {
public:
    TabStopWatch(QScrollArea* area, int margin, QWidget* cover)
        : QObject(area), area_(area), margin_(margin), cover_(cover) {
        qApp->installEventFilter(this);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            const bool reached = now && now == reached_;
            reached_ = nullptr;
            if (reached) reveal(now);
            QWidget* page = area_->widget();
            focused_ = now && page && page->isAncestorOf(now) ? now : nullptr;
            noteSeen();
        });
        // Only the user's own scrolling (the wheel, the knob, the keys) may take the focused
        // widget out of view; the position is there once the action has been applied.
        for (QScrollBar* bar : {area_->verticalScrollBar(), area_->horizontalScrollBar()})
            connect(bar, &QAbstractSlider::actionTriggered, this,
                    [this] { QMetaObject::invokeMethod(this, [this] { noteSeen(); }, Qt::QueuedConnection); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::FocusIn: {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            if (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && area_->widget() && area_->widget()->isAncestorOf(widget)) reached_ = widget;
            return false;
        }
        case QEvent::Move: {
            // What is above the focused widget changed (a card came or went), and moved it or a
            // block around it; the page itself moves only as it scrolls.
            if (!focused_ || !area_->widget() || watched == area_->widget()) return false;
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && (widget == focused_ || widget->isAncestorOf(focused_))) keepLater();
            return false;
        }
        case QEvent::Show:
            if (watched == cover_ && focused_) keepLater();
            return false;
        default: return false;
        }
    }

private:
    /// The part of the page in view: the viewport, less the cover and what is below it.
    QRect seen() const {
        QWidget* page = area_->widget();
        QRect in(-page->pos(), area_->viewport()->size());
        if (cover_ && cover_->isVisible() && cover_->window() == area_->window()) {
            const int top = area_->viewport()->mapFrom(area_->window(), cover_->mapTo(cover_->window(), QPoint())).y();
            if (top < in.height()) in.setHeight(std::max(0, top));
        }
        return in;
    }

    /// Whether the widget shows in the page as a reached stop must: whole; or, taller than the
    /// view, in part, which part being its own to choose (a list's member).
    bool shows(QWidget* widget) const {
        QWidget* page = area_->widget();
        if (!page || !page->isAncestorOf(widget)) return false;
        const QRect band(widget->mapTo(page, QPoint()), widget->size());
        const QRect in = seen();
        return in.contains(band) || (band.height() > in.height() && in.intersects(band));
    }

    void noteSeen() { kept_ = focused_ && shows(focused_); }

    /// Brings the focused widget back into view, once the page has settled, if it was in view.
    void keepLater() {
        if (keeping_) return;
        keeping_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                keeping_ = false;
                if (focused_ && kept_ && !shows(focused_)) reveal(focused_);
            },
            Qt::QueuedConnection);
    }

    void reveal(QWidget* widget) {
        QWidget* page = area_->widget();
        if (!page || !page->isAncestorOf(widget)) return;
        // A smaller scrolled view inside the page shows it first.
        for (QWidget* up = widget->parentWidget(); up && up != page; up = up->parentWidget())
            if (auto* inner = qobject_cast<QScrollArea*>(up); inner && inner->widget() && inner->widget()->isAncestorOf(widget))
                inner->ensureWidgetVisible(widget, margin_, margin_);
        if (shows(widget)) return;
        // It shows from its top, as much of it as the view holds.
        const QRect band(widget->mapTo(page, QPoint()), widget->size());
        const QRect in = seen();
        const int high = std::min(band.height(), std::max(1, in.height() - 2 * margin_));
        // The band with its margins, and below it the room the cover takes at the view's foot.
        const int covered = area_->viewport()->height() - in.height();
        const int top = band.top() - margin_, bottom = band.top() + high + margin_ + covered;
        const int middle = top + (bottom - top) / 2;
        area_->ensureVisible(band.center().x(), middle, band.width() / 2 + margin_, bottom - middle);
    }

    QScrollArea* area_;
    int margin_;
    QPointer<QWidget> cover_;
    QPointer<QWidget> reached_;
    /// The focused widget when it is in the page, and whether it is to be kept in view.
    QPointer<QWidget> focused_;
    bool kept_ = false;
    bool keeping_ = false;
};

}  // namespace

void keepTabStopsInView(QScrollArea* area, int margin, QWidget* cover) {
    if (area) new TabStopWatch(area, margin, cover);
}

}  // namespace quindle::ui
