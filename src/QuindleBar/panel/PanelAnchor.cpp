/*
 * Keeps the panel's window hanging under its status item and reports how much height it may take.
 * `attach` finds the window that holds the view and listens to it and to the screens; each event
 * leads through `fitSoon` to one `fit`. `fit` picks the nearest item, lets the pure function
 * `anchorFit` work out the room and the frame, passes on the room and places the window if it has
 * to move. All of this counts y upwards, and `ScreenLocator` alone converts to and from Qt's
 * downward coordinates.
 */
#include "panel/PanelAnchor.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace quindle {

// Works out the room below the item, and a new frame only when there is a current one and it is
// off by more than the slack. An empty `frame` therefore means that the window should stay where
// it is.
AnchorFitResult anchorFit(const AnchorRect& item, const AnchorRect& visible, double height,
                          const std::optional<AnchorRect>& current) {
    AnchorFitResult result;
    // The window's top edge: a gap below the item, but never above the visible area.
    const double top = std::min(item.minY() - anchorGap, visible.maxY());
    result.room = top - visible.minY() - anchorMargin;
    if (!current) return result;

    // The content's height, capped by the room. With a top at 900 and a height of 400 that fits,
    // the window's bottom lands at 500.
    const double h = std::round(std::min(result.room, height));
    const double w = current->width;
    // Lines up with the item's left edge unless that would run off the right. In a visible area
    // from 0 to 1440, a window 300 wide under an item at 1300 goes to 1140. The outer `max` wins
    // if the window is wider than the area, so its left edge stays in view.
    const double x = std::max(std::min(visible.maxX() - w, item.minX()), visible.minX());
    const AnchorRect wanted{x, top - h, w, h};
    // The width is taken from the current frame and needs no comparison. The slack also ends the
    // cycle in which placing the window raises move and resize events that lead to another fit.
    const bool moved = std::abs(wanted.minX() - current->minX()) > anchorSlack ||
                       std::abs(wanted.maxY() - current->maxY()) > anchorSlack ||
                       std::abs(wanted.height - current->height) > anchorSlack;
    if (moved) result.frame = wanted;
    return result;
}

// Gives the index of the item whose lower left corner is closest to the point, or nothing for an
// empty list. On a tie the earlier item wins. From (100, 870), an item at (100, 875) is 5 away and
// beats one at (400, 875).
std::optional<size_t> lockNear(double topLeftX, double topLeftY, const std::vector<AnchorRect>& items) {
    std::optional<size_t> best;
    double bestDistance = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        const double d = std::hypot(items[i].minX() - topLeftX, items[i].minY() - topLeftY);
        if (!best || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return best;
}

// --- the locator of this desktop -----------------------------------------------------------------

namespace {

/// Qt counts y downwards from the top of the main screen; the anchor upwards from its bottom.
class ScreenLocator final : public StatusItemLocator {
public:
    explicit ScreenLocator(std::function<std::optional<QRect>()> item) : item_(std::move(item)) {}

    std::vector<AnchorRect> statusItems() const override {
        // A missing function, no rectangle and an empty rectangle all give an empty list, on which
        // `fit` stops.
        const std::optional<QRect> item = item_ ? item_() : std::nullopt;
        if (!item || item->isEmpty()) return {};
        return {up(*item)};
    }

    std::optional<AnchorRect> visibleFrame(const AnchorRect& item) const override {
        // The item's centre decides its screen. If the centre lies on none, `fit` falls back to
        // the window's screen.
        const QRect down = this->down(item);
        QScreen* screen = QGuiApplication::screenAt(down.center());
        if (!screen) return std::nullopt;
        return up(screen->availableGeometry());
    }

    std::optional<AnchorRect> visibleFrame(const QWidget& window) const override {
        QScreen* screen = window.screen();
        if (!screen) return std::nullopt;
        return up(screen->availableGeometry());
    }

    AnchorRect frame(const QWidget& window) const override { return up(window.geometry()); }

    void place(QWidget& window, const AnchorRect& frame) override {
        window.setGeometry(down(frame));
        window.update();
    }

private:
    /// The bottom edge of the main screen, in Qt's coordinates.
    static double base() {
        QScreen* main = QGuiApplication::primaryScreen();
        if (!main) return 0;
        const QRect g = main->geometry();
        // Not `QRect::bottom()`, which is one less than y plus height.
        return g.y() + g.height();
    }
    // `up` and `down` undo each other, apart from rounding. On a main screen 900 high at y 0, a
    // rectangle at y 24 with height 400 goes up to 476; its top edge is then 876, and 900 - 876
    // leads back to 24.
    static AnchorRect up(const QRect& r) {
        return {double(r.x()), base() - r.y() - r.height(), double(r.width()), double(r.height())};
    }
    static QRect down(const AnchorRect& r) {
        return QRect(int(std::lround(r.x)), int(std::lround(base() - r.maxY())), int(std::lround(r.width)),
                     int(std::lround(r.height)));
    }

    std::function<std::optional<QRect>()> item_;
};

}  // namespace

std::unique_ptr<StatusItemLocator> StatusItemLocator::onScreens(std::function<std::optional<QRect>()> item) {
    return std::make_unique<ScreenLocator>(std::move(item));
}

// --- the anchor ------------------------------------------------------------------------------------

PanelAnchor::PanelAnchor(QWidget& view, std::unique_ptr<StatusItemLocator> locator, QObject* parent)
    : QObject(parent), view_(view), locator_(std::move(locator)) {
    // Lets `eventFilter` see the view change its parent, and so possibly its window.
    view_.installEventFilter(this);
    attach();
}

PanelAnchor::~PanelAnchor() {
    detach();
    view_.removeEventFilter(this);
}

// Stores the height and the callback, then fits at once. The callback is told the room on each fit
// that gets as far as finding a visible area, whether or not the room has changed.
void PanelAnchor::update(double height, std::function<void(double)> onRoom) {
    auto target = std::make_shared<std::function<void(double)>>(std::move(onRoom));
    onRoom_ = [this, target](double room) {
        // Delivered from the event loop, so a callback that calls `update` again does not re-enter
        // `fit`. The shared pointer keeps the function alive if a later `update` replaces
        // `onRoom_` first, and with `this` as context a pending call is dropped when the anchor is
        // destroyed.
        QTimer::singleShot(0, this, [target, room] {
            if (*target) (*target)(room);
        });
    };
    height_ = height;
    fit();
}

bool PanelAnchor::isPanelWindow(const QWidget* window) {
    if (!window) return false;
    return window->objectName().contains("MenuBarExtra") ||
           QString(window->metaObject()->className()).contains("MenuBarExtra");
}

void PanelAnchor::fit() {
    // Written this way round so that NaN is turned away along with zero and negative heights.
    if (!(height_ > 0)) return;
    QWidget* window = view_.window();
    if (!window || window == &view_ || !isPanelWindow(window)) return;

    const std::vector<AnchorRect> items = locator_->statusItems();
    const AnchorRect own = locator_->frame(*window);
    // With y upwards, `maxY` is the window's top edge, so this is its top left corner.
    const std::optional<size_t> index = lockNear(own.minX(), own.maxY(), items);
    if (!index) return;
    const AnchorRect& item = items[*index];

    std::optional<AnchorRect> visible = locator_->visibleFrame(item);
    if (!visible) visible = locator_->visibleFrame(*window);
    if (!visible) return;

    // A hidden window passes no current frame: its room is still reported, but it is not moved.
    // Its show event brings another fit.
    const AnchorFitResult fitted =
        anchorFit(item, *visible, height_, window->isVisible() ? std::optional<AnchorRect>(own) : std::nullopt);
    onRoom_(fitted.room);
    if (fitted.frame) locator_->place(*window, *fitted.frame);
}

// One for each stored connection, one for the screen watch and one for the window's event filter,
// so it is 0 after `detach`.
size_t PanelAnchor::watching() const { return connections_.size() + (screenWatch_ ? 1 : 0) + (window_ ? 1 : 0); }

void PanelAnchor::watchScreen() {
    if (!window_ || screenWatch_) return;
    // There is no handle until the native window exists. Nothing is connected then, and
    // `eventFilter` tries again later.
    if (QWindow* handle = window_->windowHandle())
        screenWatch_ = connect(handle, &QWindow::screenChanged, this, [this] { fitSoon(); });
}

// Undoes what `attach` and `watchScreen` set up. Calling it with nothing attached is harmless.
void PanelAnchor::detach() {
    for (const auto& c : connections_) QObject::disconnect(c);
    connections_.clear();
    QObject::disconnect(screenWatch_);
    screenWatch_ = {};
    if (window_) window_->removeEventFilter(this);
    window_ = nullptr;
}

void PanelAnchor::attach() {
    // Starts from nothing, so that moving to another window does not leave the old one watched or
    // connect the screens twice.
    detach();
    QWidget* window = view_.window();
    if (!window || window == &view_ || !isPanelWindow(window)) return;
    window_ = window;
    window->installEventFilter(this);  // shown, activated, moved, resized
    auto again = [this] { fitSoon(); };
    watchScreen();
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app) {
        connections_.push_back(connect(app, &QGuiApplication::screenAdded, this, again));
        connections_.push_back(connect(app, &QGuiApplication::screenRemoved, this, again));
        connections_.push_back(connect(app, &QGuiApplication::primaryScreenChanged, this, again));
        for (QScreen* screen : QGuiApplication::screens()) {
            connections_.push_back(connect(screen, &QScreen::availableGeometryChanged, this, again));
            connections_.push_back(connect(screen, &QScreen::geometryChanged, this, again));
        }
    }
    fitSoon();
}

// Merges a burst of events into one fit: a show, a move and a resize in the same turn of the event
// loop queue a single timer.
void PanelAnchor::fitSoon() {
    if (fitQueued_) return;
    fitQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before `fit`, so that events raised by placing the window can queue a further
        // check.
        fitQueued_ = false;
        fit();
    });
}

bool PanelAnchor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &view_) {
        if (event->type() == QEvent::ParentChange) attach();
    } else if (watched == window_.data()) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::WindowActivate:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::WinIdChange: fitSoon(); break;
        default: break;
        }
        // The native window, and with it the screen it is on, exists only once the window is made.
        if ((event->type() == QEvent::WinIdChange || event->type() == QEvent::Show) && !screenWatch_)
            watchScreen();
    }
    // The filter only observes; the base class returns false, and the event goes on to its widget.
    return QObject::eventFilter(watched, event);
}

}  // namespace quindle
