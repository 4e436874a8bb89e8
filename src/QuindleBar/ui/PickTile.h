#pragma once
// A pressable tile of the add sheets: an icon 30 square, the item's name over a short second
// line, and a green check once the item is in the list, when the tile is also disabled.
//
//   auto* tile = new PickTile(new ServiceIcon(preset, 30), "YouTube", "3 sites", false, grid);
//   connect(tile, &QPushButton::clicked, ...);

#include <string>
#include <utility>
#include <vector>

#include <QFontMetrics>
#include <QPushButton>

class QLabel;
class QScrollArea;

namespace quindle::ui {

class PickTile : public QPushButton {
public:
    /// Columns of tiles at least this wide, this far apart.
    static constexpr int minimumWidth = 150, spacing = 10;
    /// How many columns fit in `width` (at least one).
    static int columns(int width);

    /// Takes `icon`, which it lays out at 30 × 30.
    PickTile(QWidget* icon, const std::string& name, const std::string& line, bool added, QWidget* parent = nullptr);

    /// `whole` in `room` on at most `lines` lines, broken between words, the last line cut with
    /// an ellipsis when it still does not fit.
    static QString fitted(const QString& whole, const QFontMetrics& metrics, int room, int lines);

    /// Lays the texts out for a tile `width` wide, before the tile is placed.
    void fitTo(int width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    /// The name and the second line, each cut with an ellipsis to the width it is given.
    std::vector<std::pair<QLabel*, QString>> texts_;
    bool added_ = false;
};

/// The tiles in as many columns as fit `room`, 10 apart and padded 2, in a vertical scroll view
/// as high as its grid, between `least` and `most`.
QScrollArea* pickGrid(const std::vector<PickTile*>& tiles, int room, int least, int most, QWidget* parent);

}  // namespace quindle::ui
