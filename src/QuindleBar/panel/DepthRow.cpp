/*
 * Turns a snapshot into three on/off pills and paints them side by side. `refresh` asks
 * `depthPills` for the new pills, stops if nothing changed, and otherwise hands each one to the
 * widget at the same index, so the two arrays must keep the same order. Each widget holds its own
 * copy of its pill, and its size and its painting both come from that copy and the same spacing
 * constants.
 */
#include "panel/DepthRow.h"

#include <cmath>

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/Look.h"

namespace quindle {

namespace {

DepthPill pill(std::string label, bool on) {
    // The tip is built first because the return below moves `label` away.
    std::string tip = label + (on ? " is on" : " is off. Turn it on in Settings, under Blocking.");
    return {std::move(label), on, std::move(tip)};
}

/// One pill: a dot, the label and "on" or "off" on a faint capsule.
class PillView : public QWidget {
public:
    static constexpr double dot = 6, gap = 4, padX = 8, padY = 3;

    explicit PillView(QWidget* parent) : QWidget(parent) {
        setFont(ui::Look::font(Brand::TextStyle::caption2, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void display(const DepthPill& pill) {
        pill_ = pill;
        setToolTip(QString::fromStdString(pill.tooltip));
        setAccessibleName(QString::fromStdString(pill.label + " " + state()));
        setProperty("on", pill.on);
        // "on" and "off" differ in width and the size policy is fixed, so the layout has to ask
        // for `sizeHint` again.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        const QFontMetricsF fm(font());
        const double w = padX + dot + gap + fm.horizontalAdvance(QString::fromStdString(pill_.label)) + gap +
                         fm.horizontalAdvance(QString::fromStdString(state())) + padX;
        // Rounded up, since a size cut down to whole pixels could clip the last letter.
        return QSize(int(std::ceil(w)), int(std::ceil(fm.height() + 2 * padY)));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect());
        ui::Look::paintBox(p, r, r.height() / 2, ui::Look::primary(palette(), 0.05),
                           ui::Look::primary(palette(), 0.08));
        const QFontMetricsF fm(font());
        double x = padX;
        p.setPen(Qt::NoPen);
        p.setBrush(pill_.on ? Brand::emerald : ui::Look::primary(palette(), 0.25));
        p.drawEllipse(QRectF(x, (r.height() - dot) / 2, dot, dot));
        x += dot + gap;
        const QString label = QString::fromStdString(pill_.label);
        p.setPen(ui::Look::primary(palette()));
        // The extra pixel leaves slack for fractional text widths.
        p.drawText(QRectF(x, 0, fm.horizontalAdvance(label) + 1, r.height()), Qt::AlignLeft | Qt::AlignVCenter, label);
        x += fm.horizontalAdvance(label) + gap;
        p.setPen(ui::Look::secondary(palette()));
        p.drawText(QRectF(x, 0, r.width() - x, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(state()));
    }

private:
    std::string state() const { return pill_.on ? "on" : "off"; }
    DepthPill pill_;
};

}  // namespace

std::array<DepthPill, 3> depthPills(const Snapshot& s) {
    // With `safeSearch` true but `dns` false, the second pill is off.
    return {pill("Every app", s.dns), pill("Safe search", s.safeSearch && s.dns), pill("Adult list", s.blocklist && s.dns)};
}

DepthRow::DepthRow(QWidget* parent) : PanelSectionView(parent) {
    setObjectName("depth");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (auto& view : views_) {
        view = new PillView(this);
        row->addWidget(view, 0, Qt::AlignVCenter);
    }
    row->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DepthRow::refresh(const Snapshot& s, Date) {
    const auto next = depthPills(s);
    // Before the first refresh the stored labels are empty, so the widgets are sure to get their
    // text.
    if (next == pills_ && !pills_[0].label.empty()) return;
    pills_ = next;
    // The cast holds because the constructor fills every slot with a `PillView`.
    for (size_t i = 0; i < views_.size(); ++i) static_cast<PillView*>(views_[i])->display(pills_[i]);
}

}  // namespace quindle
