/*
 * Paints seven rounded day columns with the open hours as bars, at a column size fixed on
 * construction. setWeek stores the week, renews the accessible name and asks for a repaint;
 * paintEvent then gets each day's bars from dayBars. Painting and sizeHint share the same spacing
 * and label height, so the letters fit the room reserved for them.
 */
#include "ui/WeekStrip.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "ui/Look.h"

namespace quindle::ui {

std::vector<std::string> WeekStrip::letters() {
    std::vector<std::string> out;
    for (const auto& name : Weekday::names) out.push_back(name.substr(0, 1));
    return out;
}

WeekStrip::WeekStrip(Week week, double width, double height, bool labels, QWidget* parent)
    : QWidget(parent), width_(width), height_(height), labels_(labels) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setWeek(week);
}

void WeekStrip::setWeek(const Week& week) {
    week_ = week;
    setAccessibleName(QString::fromStdString(weekWords(week_)));
    update();
}

int WeekStrip::labelHeight() const {
    return labels_ ? static_cast<int>(std::ceil(QFontMetricsF(Look::sized(9)).height() + labelGap)) : 0;
}

// With columns 9 wide and a gap of 3, day 2 starts at 24.
QRectF WeekStrip::dayBox(int day) const { return QRectF(day * (width_ + spacing), 0, width_, height_); }

QSize WeekStrip::sizeHint() const {
    // Seven columns have six gaps between them: 7 * 9 + 6 * 3 = 81.
    return QSize(static_cast<int>(std::ceil(7 * width_ + 6 * spacing)), static_cast<int>(std::ceil(height_)) + labelHeight());
}

void WeekStrip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto names = letters();
    p.setFont(Look::sized(9));
    for (int day = 0; day < 7; ++day) {
        const QRectF box = dayBox(day);
        QPainterPath clip;
        clip.addRoundedRect(box, radius, radius);
        p.save();
        p.setClipPath(clip);
        p.fillPath(clip, Look::primary(palette(), 0.10));
        for (const auto& bar : dayBars(week_[day + 1], height_, minimumBar))
            p.fillRect(QRectF(box.left(), box.top() + bar.top, box.width(), bar.height), Brand::cobalt);
        // Drops the clip to the rounded column; the letter lies below it and would otherwise be
        // cut away.
        p.restore();
        if (labels_) {
            p.setPen(Look::secondary(palette()));
            // Widened by one gap on both sides, so a letter broader than its thin column still
            // fits.
            const QRectF under(box.left() - spacing, box.bottom() + labelGap, box.width() + 2 * spacing,
                               labelHeight() - labelGap);
            p.drawText(under, Qt::AlignHCenter | Qt::AlignTop, QString::fromStdString(names[static_cast<size_t>(day)]));
        }
    }
}

}  // namespace quindle::ui
