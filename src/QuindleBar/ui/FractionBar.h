#pragma once
// A thin bar that fills in `tint` from the leading edge to a fraction of its width, on a faint
// track: the progress of a run (the installer's phases, the updater's download).
//
//   auto* bar = new ui::FractionBar(Brand::cobalt);
//   bar->setFraction(0.4);

#include <QColor>
#include <QWidget>

namespace quindle::ui {

class FractionBar : public QWidget {
public:
    static constexpr int height = 6;
    /// The filled width of a bar `width` wide: the fraction clamped to 0 ... 1; when anything is
    /// filled, never less than the bar's height (a round end).
    static double filled(double fraction, double width);

    explicit FractionBar(QColor tint, QWidget* parent = nullptr);
    double fraction() const { return fraction_; }
    void setFraction(double fraction);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor tint_;
    double fraction_ = 0;
};

}  // namespace quindle::ui
