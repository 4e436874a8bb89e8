#pragma once
// A layout that places its children left to right at their own ideal sizes and starts a new line
// whenever the next child would pass the width: chips of a set's sites, check boxes of days.
//
//   auto* flow = new Flow(6);            // spacing between neighbours and between lines
//   for (auto& site : sites) flow->addWidget(new Chip(site));
//   box->setLayout(flow);
//
// Where every child goes is `flowGeometry`, a plain function of the children's sizes, the width
// and the spacing; the layout only measures and places. Nothing is cached between passes.

#include <optional>
#include <vector>

#include <QLayout>
#include <QPointF>
#include <QSizeF>

namespace quindle::ui {

struct FlowGeometry {
    QSizeF size;                  ///< always the line width wide; 0 high without children
    std::vector<QPointF> origins; ///< top-leading corner of each child, from the top-leading corner
};

/// The width a flow lays out for when nobody proposes one.
inline constexpr double flowOpenWidth = 320;

/// Lays the children out in lines of `width` (320 when absent). A child stays on its line while
/// its right edge is at most the width; the first child of a line never moves down, even when it
/// alone is wider (it overflows); lines are as high as their tallest child and top-aligned.
FlowGeometry flowGeometry(const std::vector<QSizeF>& sizes, std::optional<double> width, double spacing);

class Flow : public QLayout {
public:
    explicit Flow(double spacing = 8, QWidget* parent = nullptr);
    ~Flow() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> childSizes() const;

    double spacing_;
    QList<QLayoutItem*> items_;
};

}  // namespace quindle::ui
