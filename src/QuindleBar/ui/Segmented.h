#pragma once
// A segmented picker in the Mac's style: a row of labelled segments in one rounded track, one of
// them selected. Each segment carries a tag, so the segments can come in another order than
// their values ("Categories" third, tagged 3).
//
//   auto* how = new Segmented({{"A count a day", 0}, {"A budget a day", 1}}, 380, draft.how(),
//                             [&](int tag) { draft.setHow(tag); });
//
// Choosing a segment calls back with its tag; `select` shows another value without calling back.

#include <functional>
#include <string>
#include <vector>

#include <QWidget>

#include "ui/Binding.h"

namespace quindle::ui {

class Segmented : public QWidget {
public:
    struct Segment {
        std::string title;
        int tag = 0;
        bool operator==(const Segment&) const = default;
    };

    Segmented(std::vector<Segment> segments, int width, int selected, std::function<void(int tag)> chosen,
              QWidget* parent = nullptr);
    /// Reads and writes the selected tag through `selected`.
    Segmented(std::vector<Segment> segments, int width, Binding<int> selected, QWidget* parent = nullptr);

    /// Room left and right of the widest title in its segment.
    static constexpr int titlePadding = 8;
    /// The picker's width: the width asked for, or more when the titles, in the segments' font
    /// with their padding, would not fit side by side.
    static int widthFor(const std::vector<Segment>& segments, int width, const QFont& font);
    /// Each segment's width, in order, in a picker `width` wide (as `widthFor` gives it): one
    /// width for all, except that a title wider than that share keeps the room it needs and the
    /// others share what is left.
    static std::vector<double> segmentWidths(const std::vector<Segment>& segments, int width, const QFont& font);

    /// Another set of segments, width and selection (without calling back).
    void reset(std::vector<Segment> segments, int width, int selected);
    /// Shows another selection without calling back.
    void select(int tag);
    /// Shows the bound selection again, without calling back.
    void pull();
    /// What a click on the segment of that tag does: selects it and calls back when it changed.
    void choose(int tag);

    int selected() const { return selected_; }
    const std::vector<Segment>& segments() const { return segments_; }
    std::vector<std::string> titles() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF segmentRect(size_t i) const;

    std::vector<Segment> segments_;
    std::vector<double> widths_;
    int selected_ = 0;
    std::function<void(int)> chosen_;
    std::function<int()> read_;
};

}  // namespace quindle::ui
