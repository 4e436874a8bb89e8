#pragma once
// A week at a glance: seven thin day columns, Monday first, midnight at the top and the next
// midnight at the bottom, the open hours painted in cobalt; optionally a day letter under each.
//
//   auto* strip = new WeekStrip(set.hours, 9, 34, true);   // a set card's header
//
// For accessibility tools the strip is one element whose label is the week in words.

#include "ui/WeekHoursModel.h"

#include <string>
#include <vector>

#include <QWidget>

namespace quindle::ui {

class WeekStrip : public QWidget {
public:
    static constexpr double spacing = 3, labelGap = 2, minimumBar = 1.5, radius = 2;
    /// "M", "T", "W", "T", "F", "S", "S": the first letters of the short day names.
    static std::vector<std::string> letters();

    WeekStrip(Week week, double width, double height, bool labels, QWidget* parent = nullptr);
    void setWeek(const Week& week);
    const Week& week() const { return week_; }
    /// The box of a day's column, in the widget's coordinates.
    QRectF dayBox(int day) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int labelHeight() const;

    Week week_;
    double width_, height_;
    bool labels_;
};

}  // namespace quindle::ui
