#pragma once
// An on/off switch in the small control size: a capsule track, accent when on, with a white knob
// that sits at the end of its state. A checkable button, so a click, the space bar and
// `setChecked` all work as for any toggle, and `toggled` reports the change.
//
//   auto* s = new Switch;
//   s->setChecked(settings.safeSearch);
//   connect(s, &Switch::toggled, this, [&](bool on) { draft.safeSearch = on; });

#include <QAbstractButton>
#include <QColor>
#include <QRectF>

namespace quindle::ui {

class Switch : public QAbstractButton {
public:
    /// The small control size, in points.
    static constexpr int trackWidth = 32, trackHeight = 18;
    /// Where the knob stands in a track of that size, inset 2 on every side.
    static QRectF knob(bool on, const QRectF& track);
    /// The track's colour: the accent when on (lightened in dark until it stands out from the
    /// window), else the primary colour at 0.16 (with a faint edge in light); half strength disabled.
    static QColor track(bool on, bool enabled, const QPalette& palette);

    explicit Switch(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

}  // namespace quindle::ui
