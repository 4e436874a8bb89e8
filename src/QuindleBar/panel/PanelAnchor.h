#pragma once
// Hangs the panel's window just under its status item and tells the panel how much room there is
// down to the bottom of the usable screen.
//
//   PanelAnchor anchor(*panelView, StatusItemLocator::onScreens(item));
//   anchor.update(panelHeight, [&](double room) { panelView->setRoom(room); });
//
// The geometry is worked out in y-up coordinates (origin at the bottom-left of the main screen)
// by the plain functions `anchorFit` and `lockNear`; a `StatusItemLocator` finds the status items
// and screens and moves the window. The anchor watches the window it is in (shown, activated,
// moved, resized, its screen) and the screens, and fits again on the next turn of the event loop
// after each. It does nothing without a status item, a screen or a panel window.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace quindle {

/// A rectangle in y-up coordinates: (x, y) is its bottom-left corner.
struct AnchorRect {
    double x = 0, y = 0, width = 0, height = 0;
    double minX() const { return x; }
    double maxX() const { return x + width; }
    double minY() const { return y; }
    double maxY() const { return y + height; }
    bool operator==(const AnchorRect&) const = default;
};

/// The window hangs this far under the bottom edge of its status item.
inline constexpr double anchorGap = 2;
/// Free space kept above the bottom of the screen's visible frame.
inline constexpr double anchorMargin = 8;
/// Changes of room or frame no larger than this are ignored, so measuring, capping and moving
/// settle instead of feeding one another.
inline constexpr double anchorSlack = 0.5;

struct AnchorFitResult {
    /// From just under the status item down to the margin above the visible frame's bottom.
    double room = 0;
    /// The window's new frame; absent when the window is hidden or already within the slack.
    std::optional<AnchorRect> frame;
};

/// Fits a window of `height` under the status item's window `item` on a screen whose visible
/// frame is `visible`. `current` is the window's frame while it is visible (absent while hidden:
/// then only the room is measured). The new frame keeps the current width, hangs 2 below the
/// item (never above the visible frame), is at most `room` high, follows the item's left edge
/// but keeps on the screen, and is given only when its left edge, top edge or height moved by
/// more than 0.5.
AnchorFitResult anchorFit(const AnchorRect& item, const AnchorRect& visible, double height,
                          const std::optional<AnchorRect>& current);

/// Of the status-item windows `items` (in window order), the one whose origin lies nearest to
/// `topLeft` (the panel window's top-left corner); the earlier on equal distances. Absent for none.
std::optional<size_t> lockNear(double topLeftX, double topLeftY, const std::vector<AnchorRect>& items);

/// Where the status items and screens are, in y-up coordinates, and how to move a window.
class StatusItemLocator {
public:
    virtual ~StatusItemLocator() = default;
    /// The frames of the visible status-item windows, in window order.
    virtual std::vector<AnchorRect> statusItems() const = 0;
    /// The visible frame (without menu bar and dock) of the screen holding that status item.
    virtual std::optional<AnchorRect> visibleFrame(const AnchorRect& item) const = 0;
    /// The visible frame of the screen the window is on.
    virtual std::optional<AnchorRect> visibleFrame(const QWidget& window) const = 0;
    virtual AnchorRect frame(const QWidget& window) const = 0;
    /// Gives the window that frame and redraws it.
    virtual void place(QWidget& window, const AnchorRect& frame) = 0;

    /// The locator of this desktop: the item's geometry (absent or empty: no status item) and the
    /// screens' available geometry, with y turned upwards from the bottom of the main screen.
    static std::unique_ptr<StatusItemLocator> onScreens(std::function<std::optional<QRect>()> item);
};

class PanelAnchor : public QObject {
public:
    /// Watches the window `view` is in, now and whenever it moves to another.
    PanelAnchor(QWidget& view, std::unique_ptr<StatusItemLocator> locator, QObject* parent = nullptr);
    ~PanelAnchor() override;

    /// The panel's measured height and where the room goes; then fits. The room is handed over on
    /// the next turn of the event loop, never while the panel is laying itself out.
    void update(double height, std::function<void(double room)> onRoom);
    /// Measures the room and, while the window shows, moves and sizes it (see anchorFit).
    void fit();

    /// The window whose events are watched, if any.
    QWidget* watchedWindow() const { return window_; }
    /// How many observers are registered now.
    size_t watching() const;
    StatusItemLocator& locator() { return *locator_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Drops the old observers and, in a panel window, registers new ones.
    void attach();
    void detach();
    void fitSoon();
    /// Follows the window's screen, once the window has its native counterpart.
    void watchScreen();
    /// Whether `window` is the menu-bar panel's window.
    static bool isPanelWindow(const QWidget* window);

    QWidget& view_;
    std::unique_ptr<StatusItemLocator> locator_;
    double height_ = 0;
    std::function<void(double)> onRoom_ = [](double) {};
    QPointer<QWidget> window_;
    std::vector<QMetaObject::Connection> connections_;
    QMetaObject::Connection screenWatch_;
    bool fitQueued_ = false;
};

}  // namespace quindle
