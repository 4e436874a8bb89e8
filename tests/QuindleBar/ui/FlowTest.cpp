// The flow layout: where children go for a width, and the Qt layout that places widgets so.

#include <QWidget>
#include <gtest/gtest.h>

#include "ui/Flow.h"

namespace quindle::ui {
namespace {

TEST(FlowGeometry, NoChildrenIsAsWideAsProposedAndNotHigh) {
    const FlowGeometry g = flowGeometry({}, 250, 10);
    EXPECT_EQ(g.size, QSizeF(250, 0));
    EXPECT_TRUE(g.origins.empty());
}

TEST(FlowGeometry, WithoutAProposedWidthItLaysOutAt320) {
    // Four 100-wide children: three fit 320, the fourth wraps, and the flow reports 320.
    const FlowGeometry g = flowGeometry({{100, 20}, {100, 20}, {100, 20}, {100, 20}}, std::nullopt, 10);
    EXPECT_EQ(g.size, QSizeF(320, 50));
    EXPECT_EQ(g.origins.back(), QPointF(0, 30));
}

TEST(FlowGeometry, AChildEndingExactlyOnTheWidthStaysOnTheLine) {
    const std::vector<QSizeF> three{{100, 20}, {100, 24}, {100, 18}};
    const FlowGeometry fits = flowGeometry(three, 320, 10);
    EXPECT_EQ(fits.origins, (std::vector<QPointF>{{0, 0}, {110, 0}, {220, 0}}));
    EXPECT_EQ(fits.size, QSizeF(320, 24));  // the line is as high as its tallest child

    const FlowGeometry wraps = flowGeometry(three, 319, 10);
    EXPECT_EQ(wraps.origins, (std::vector<QPointF>{{0, 0}, {110, 0}, {0, 34}}));
    EXPECT_EQ(wraps.size, QSizeF(319, 52));
}

TEST(FlowGeometry, AnOverwideFirstChildOverflowsAndTheNextStartsANewLine) {
    const FlowGeometry g = flowGeometry({{400, 20}, {50, 10}, {50, 30}}, 300, 6);
    EXPECT_EQ(g.origins, (std::vector<QPointF>{{0, 0}, {0, 26}, {56, 26}}));
    EXPECT_EQ(g.size, QSizeF(300, 56));
}

TEST(FlowGeometry, ZeroAndNegativeWidthsNeverLoop) {
    const FlowGeometry g = flowGeometry({{10, 10}, {10, 10}}, 0, 0);
    EXPECT_EQ(g.origins, (std::vector<QPointF>{{0, 0}, {0, 10}}));
    const FlowGeometry n = flowGeometry({{10, 10}}, -5, 4);
    EXPECT_EQ(n.size, QSizeF(-5, 10));
}

/// A widget of a fixed ideal size.
class Block : public QWidget {
public:
    Block(int w, int h) : size_(w, h) {}
    QSize sizeHint() const override { return size_; }

private:
    QSize size_;
};

TEST(FlowLayout, PlacesWidgetsAtTheirIdealSizesAsTheGeometrySays) {
    QWidget host;
    auto* flow = new Flow(10, &host);
    std::vector<Block*> blocks{new Block(100, 20), new Block(100, 20), new Block(100, 20)};
    for (Block* b : blocks) flow->addWidget(b);

    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->heightForWidth(320), 20);
    EXPECT_EQ(flow->heightForWidth(319), 50);
    EXPECT_EQ(flow->sizeHint(), QSize(320, 20));

    flow->setGeometry(QRect(5, 7, 319, 200));
    EXPECT_EQ(blocks[1]->geometry(), QRect(115, 7, 100, 20));
    EXPECT_EQ(blocks[2]->geometry(), QRect(5, 37, 100, 20));

    // A child that grows is measured again on the next pass: nothing is cached.
    flow->setGeometry(QRect(0, 0, 400, 200));
    EXPECT_EQ(blocks[2]->geometry(), QRect(220, 0, 100, 20));
}

TEST(FlowLayout, AnEmptyFlowIsNotHigh) {
    QWidget host;
    auto* flow = new Flow(8, &host);
    EXPECT_EQ(flow->heightForWidth(200), 0);
    EXPECT_EQ(flow->sizeHint(), QSize(320, 0));
}

}  // namespace
}  // namespace quindle::ui
