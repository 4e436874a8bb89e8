/*
 * Draws a checkable button as a capsule track with a round knob at one end. The checked, enabled,
 * pressed and focus states come from `QAbstractButton`, and `paintEvent` reads them afresh, so
 * nothing is stored here. `knob` and `track` are plain functions of their arguments that supply
 * its geometry and colour.
 */
#include "ui/Switch.h"

#include <QPainter>

#include "ui/Look.h"

namespace quindle::ui {

// In a 32 by 18 track at the origin the knob is 14 wide and starts at 2 when off, at 32 - 2 - 14 =
// 16 when on.
QRectF Switch::knob(bool on, const QRectF& track) {
    const double side = track.height() - 4;
    const double x = on ? track.right() - 2 - side : track.left() + 2;
    return QRectF(x, track.top() + 2, side, side);
}

QColor Switch::track(bool on, bool enabled, const QPalette& palette) {
    // On: the accent, lightened in dark until the track stands out from the window (3 to 1).
    QColor c = on ? Look::readable(palette.color(QPalette::Highlight), Look::surface(palette), Look::largeContrast)
                  : Look::primary(palette, 0.16);
    return enabled ? c : Look::withOpacity(c, 0.5);
}

Switch::Switch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// Leaves 2 points free on each side of the track.
QSize Switch::sizeHint() const { return QSize(trackWidth + 4, trackHeight + 4); }

// The margin round the track takes clicks too.
bool Switch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void Switch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF t((width() - trackWidth) / 2.0, (height() - trackHeight) / 2.0, trackWidth, trackHeight);
    const bool on = isChecked();
    const bool dark = palette().color(QPalette::Window).lightness() < 128;
    // The keyboard's ring, outside the track.
    if (hasFocus()) Look::paintFocusRing(p, t, t.height() / 2, palette());
    const QColor edge = on || dark ? QColor(Qt::transparent) : Look::primary(palette(), 0.1);
    Look::paintBox(p, t, t.height() / 2, track(on, isEnabled(), palette()), edge);
    if (isDown()) {
        Look::paintBox(p, t, t.height() / 2, Look::withOpacity(Qt::black, 0.08));
    }
    const QRectF k = knob(on, t);
    // A shadow 0.6 lower; it must come before the knob, which covers the rest of it.
    Look::paintBox(p, k.translated(0, 0.6), k.height() / 2, Look::withOpacity(Qt::black, 0.22));
    Look::paintBox(p, k, k.height() / 2, isEnabled() ? QColor(Qt::white) : QColor(235, 235, 235));
}

}  // namespace quindle::ui
