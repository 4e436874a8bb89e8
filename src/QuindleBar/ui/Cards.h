#pragma once
// Boxes and figures of the panel, the settings panes and the set-up window: `Card` (a rounded
// box, neutral or tinted), `SectionTitle` (the small upper-case heading), `Tile` (one figure with
// its label and detail), `Meter` (openings used today, as dots) and `BudgetBar` (minutes left).
//
//   auto* card = new Card(Brand::cobalt);
//   card->content()->addWidget(new Meter(set.used, set.perDay, Brand::cobalt));
//
// Each class's static functions hold what it decides (colours, dots, widths, texts) for tests and
// other views; the widgets draw it.

#include <cstdint>
#include <optional>
#include <string>

#include <QColor>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quindle::ui {

/// What a rounded box looks like: the fill, the 1-wide border inside its edge, radius and padding.
struct BoxLook {
    QColor fill;
    QColor border;
    double radius = 0;
    int padding = 0;
    bool operator==(const BoxLook&) const = default;
};

class Card : public QWidget {
public:
    /// Tinted: the tint at 0.1 and a border at 0.35; neutral: primary at 0.045 and 0.08. Radius 12, padding 12.
    static BoxLook look(const std::optional<QColor>& tint, const QPalette& palette);

    explicit Card(std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);
    const std::optional<QColor>& shownTint() const { return tint_; }
    /// Another tint for the same content (a state that turns from done to wanting attention).
    void setTint(std::optional<QColor> tint);
    /// The card's content: leading-aligned, 8 apart.
    QVBoxLayout* content() const { return content_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<QColor> tint_;
    QVBoxLayout* content_;
};

class SectionTitle : public QWidget {
public:
    /// The heading as shown: upper-cased.
    static std::string shown(const std::string& text);

    explicit SectionTitle(const std::string& text, std::optional<std::string> symbol = std::nullopt,
                          QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }
    /// The symbol's image; nullptr without a symbol.
    QLabel* symbolLabel() const { return symbol_; }

private:
    QLabel* text_ = nullptr;
    QLabel* symbol_ = nullptr;
};

class Tile : public QWidget {
public:
    /// The detail line as shown: a single space when empty, so every tile is three lines high.
    static std::string detailShown(const std::string& detail);

    /// The least a value shrinks to before it is cut.
    static constexpr double minimumScale = 0.8;
    /// How a value is shown in `width` points: at its size when it fits; else at the largest
    /// scale down to 0.8 at which it fits; else at 0.8, cut at the end with an ellipsis.
    struct Fit {
        double scale = 1;
        std::string shown;
        bool operator==(const Fit&) const = default;
    };
    static Fit fit(const std::string& value, const QFont& font, int width);
    /// The value's colour: the tint, deepened (light) or lightened (dark) until it reads on the tile.
    static QColor valueColour(const QColor& tint, const QPalette& palette);

    Tile(const std::string& symbol, const std::string& label, const std::string& value, const std::string& detail,
         QColor tint, QWidget* parent = nullptr);
    QLabel* valueLabel() const { return value_; }
    QLabel* detailLabel() const { return detail_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* value_ = nullptr;
    QLabel* detail_ = nullptr;
};

/// Tiles side by side, each as wide as the others whatever its value, 8 apart.
class TileRow : public QWidget {
public:
    static constexpr int spacing = 8;
    explicit TileRow(QWidget* parent = nullptr);
    void add(Tile* tile);
};

class Meter : public QWidget {
public:
    static constexpr double dot = 7, spacing = 3;
    /// How many dots: `total` clamped to 1 ... 12.
    static int dots(int64_t total);
    /// How many of them are filled: `used` clamped to 0 ... dots.
    static int filled(int64_t used, int64_t total);
    /// "15 of 20 today".
    static std::string tooltip(int64_t used, int64_t total);

    Meter(int64_t used, int64_t total, QColor tint, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int64_t used_, total_;
    QColor tint_;
};

class BudgetBar : public QWidget {
public:
    static constexpr double barWidth = 60, barHeight = 6;
    /// min(left, total) × 60 ÷ max(total, 1), never less than 2.
    static double fillWidth(int64_t left, int64_t total);
    /// "25 min left".
    static std::string text(int64_t left);
    /// "20 min of 1 hour left today", or "... this week".
    static std::string tooltip(int64_t left, int64_t total, bool weekly);

    BudgetBar(int64_t left, int64_t total, bool weekly, QColor tint, QWidget* parent = nullptr);
    QLabel* textLabel() const { return text_; }

private:
    QLabel* text_ = nullptr;
};

}  // namespace quindle::ui
