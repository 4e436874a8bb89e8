/*
 * Shows a small status picture through one of three carriers: a system tray icon, a little window,
 * or a recorder that puts nothing on screen. make picks the carrier from what the desktop offers.
 * showImage stores the new look and a bounded history, then calls the carrier's draw, where the
 * tray and the window fetch the finished pixels from picture. Clicks go the other way, from the
 * carrier back to the item.
 */
#include "StatusItem.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

namespace quindle::platform {

namespace {

/// Drawn at twice the logical size, as the menu bar of a Retina screen.
constexpr qreal pixelRatio = 2.0;
constexpr int itemSize = 18;

// Leaves its trace only in the history that showImage keeps. The fixed 22 by 24 rectangle and the
// constant "shown" give callers steady answers without a screen.
class RecordingItem final : public StatusItem {
public:
    Kind kind() const override { return Kind::recording; }
    QRect geometry() const override { return QRect(0, 0, itemSize + 4, 24); }
    bool isShown() const override { return true; }

protected:
    void draw() override {}
};

class TrayItem final : public StatusItem {
public:
    TrayItem() {
        connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            // Middle clicks and context menu requests are ignored.
            if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) emit activated();
        });
    }
    Kind kind() const override { return Kind::tray; }
    QRect geometry() const override { return tray_.geometry(); }
    bool isShown() const override { return tray_.isVisible(); }

protected:
    void draw() override {
        tray_.setIcon(QIcon(QPixmap::fromImage(picture(itemSize))));
        // Repeated on each draw, but it is the first one that puts the icon in the tray: before
        // the first showImage nothing is there.
        tray_.show();
    }

private:
    QSystemTrayIcon tray_;
};

/// A little window at the top right of the main screen, for desktops without a tray.
class WindowItem final : public StatusItem {
public:
    // Holds its owner by reference, which stays valid because the face is a member of that owner.
    class Face : public QWidget {
    public:
        explicit Face(WindowItem& owner)
            : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool), owner_(owner) {
            setObjectName("StatusItemWindow");
            setFixedSize(itemSize + 12, itemSize + 8);
        }
        QImage image;

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter painter(this);
            painter.fillRect(rect(), palette().window());
            // The face is 30 by 26, so the 18 unit picture sits 6 from the sides and 4 from top
            // and bottom.
            const QRect place((width() - itemSize) / 2, (height() - itemSize) / 2, itemSize, itemSize);
            painter.drawImage(place, image);
        }
        void mouseReleaseEvent(QMouseEvent* event) override {
            if (event->button() == Qt::LeftButton) owner_.click();
        }

    private:
        WindowItem& owner_;
    };

    WindowItem() : face_(*this) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect room = screen->availableGeometry();
            // With an available area 1920 wide starting at 0, right() is 1919 and the window lands
            // at x = 1919 - 30 - 8 = 1881.
            face_.move(room.right() - face_.width() - 8, room.top());
        }
    }
    Kind kind() const override { return Kind::window; }
    QRect geometry() const override { return face_.geometry(); }
    bool isShown() const override { return face_.isVisible(); }

protected:
    void draw() override {
        face_.image = picture(itemSize);
        face_.show();
        // show does nothing for a window already visible, so a changed picture needs its own
        // repaint request.
        face_.update();
    }

private:
    Face face_;
};

}  // namespace

std::unique_ptr<StatusItem> StatusItem::make() {
    // Asked first, so an offscreen run gets the recorder whatever the tray query would answer.
    if (QGuiApplication::platformName() == "offscreen") return make(Kind::recording);
    if (QSystemTrayIcon::isSystemTrayAvailable()) return make(Kind::tray);
    return make(Kind::window);
}

std::unique_ptr<StatusItem> StatusItem::make(Kind kind) {
    switch (kind) {
    case Kind::tray: return std::make_unique<TrayItem>();
    case Kind::window: return std::make_unique<WindowItem>();
    case Kind::recording: break;
    }
    // Reached for the recording kind and for a value outside the enumeration, so the result is
    // never null.
    return std::make_unique<RecordingItem>();
}

StatusItem::~StatusItem() = default;

void StatusItem::showImage(const QImage& image, bool isTemplate) {
    look_ = Image{image, isTemplate};
    history_.push_back(look_);
    // One look is added per call, so dropping one is enough to hold the limit; the oldest goes
    // first.
    if (history_.size() > historyKept) history_.pop_front();
    draw();
}

// Size 18 gives an image of 36 by 36 pixels; with the ratio set on it, the painter still works in
// 18 logical units. A look that holds no image comes out fully transparent.
QImage StatusItem::picture(int size) const {
    const int pixels = static_cast<int>(size * pixelRatio);
    QImage out(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(pixelRatio);
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF place(0, 0, size, size);
    if (const auto* image = std::get_if<Image>(&look_)) {
        painter.drawImage(place, image->image);
        if (image->isTemplate) {
            // A template keeps only its shape; the bar's text colour fills it.
            painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // The shape's opacity is kept: a half-transparent pixel becomes half-transparent ink,
            // whatever its colour was.
            painter.fillRect(place, ink);
        }
    }
    return out;
}

}  // namespace quindle::platform
