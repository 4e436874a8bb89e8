// Before any Qt header: Qt's "slots" keyword would break a core header that uses the word.
#include "rules/Week.h"

#include "ui/Cards.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {
namespace {

using Brand::TextStyle;

QLabel* makeLabel(const std::string& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    return label;
}

// Changes only the `WindowText` role on a copy of the label's palette, so its other roles stay as
// they were.
void colourText(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

// The side is cut to whole pixels both for the pixmap and for the label's fixed size, so the two
// agree and the image is neither clipped nor padded. The "symbol" property keeps the name readable
// on the label, since a pixmap does not carry it.
QLabel* symbolLabel(const std::string& symbol, double side, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(Symbols::icon(symbol, side, colour).pixmap(QSize(static_cast<int>(side), static_cast<int>(side))));
    label->setProperty("symbol", QString::fromStdString(symbol));
    label->setFixedSize(static_cast<int>(side), static_cast<int>(side));
    return label;
}

QFont tracked(TextStyle style, double tracking) {
    QFont f = Look::font(style, QFont::DemiBold);
    // `AbsoluteSpacing` adds `tracking` pixels after each letter whatever the font's size; the
    // default type would read the number as a percentage.
    f.setLetterSpacing(QFont::AbsoluteSpacing, tracking);
    return f;
}

/// The caption-2 upper-case heading with its symbol, as titles and tiles show it.
QHBoxLayout* symbolAndText(QWidget* owner, const std::optional<std::string>& symbol, const std::string& text,
                           int spacing, double tracking, QLabel** textOut, QLabel** symbolOut) {
    // The row has no parent yet, so the caller has to install it: `SectionTitle` with `setLayout`,
    // `Tile` with `addLayout`. The labels belong to `owner` from the start.
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    const QColor secondary = Look::secondary(owner->palette());
    const QFont font = tracked(TextStyle::caption2, tracking);
    if (symbol) {
        // The symbol is as tall as the font's pixel size. `pixelSize()` is -1 for a font set in
        // points, so this relies on `Look::font` giving sizes in pixels.
        auto* s = symbolLabel(*symbol, font.pixelSize(), secondary, owner);
        row->addWidget(s, 0, Qt::AlignVCenter);
        // Without a symbol the out pointer is left untouched, so the caller must have set it to
        // null beforehand, as the initialiser of `SectionTitle::symbol_` does.
        if (symbolOut) *symbolOut = s;
    }
    auto* t = makeLabel(SectionTitle::shown(text), font, owner);
    Look::follow(t, Look::secondary);
    row->addWidget(t, 0, Qt::AlignVCenter);
    row->addStretch(1);
    if (textOut) *textOut = t;
    return row;
}

}  // namespace

// Padding and radius are the same in both branches, and `setTint` counts on it: it repaints but
// leaves the layout's margins alone. A padding that depended on the tint would have to be applied
// there too.
BoxLook Card::look(const std::optional<QColor>& tint, const QPalette& palette) {
    if (tint) return {Look::withOpacity(*tint, 0.1), Look::withOpacity(*tint, 0.35), Look::cardRadius, 12};
    return {Look::primary(palette, Look::cardFill), Look::primary(palette, Look::cardBorder), Look::cardRadius, 12};
}

Card::Card(std::optional<QColor> tint, QWidget* parent) : QWidget(parent), tint_(std::move(tint)) {
    content_ = new QVBoxLayout(this);
    // Reads `tint_`, not the parameter, which has already been moved from.
    const int pad = look(tint_, palette()).padding;
    content_->setContentsMargins(pad, pad, pad, pad);
    content_->setSpacing(8);
    content_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void Card::setTint(std::optional<QColor> tint) {
    // An equal tint returns early, so callers can set it on each refresh without causing a
    // repaint.
    if (tint == tint_) return;
    tint_ = std::move(tint);
    update();
}

void Card::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The look is worked out anew at each paint, so a changed tint or palette shows without any
    // stored colours to refresh.
    const BoxLook l = look(tint_, palette());
    Look::paintBox(p, rect(), l.radius, l.fill, l.border);
}

// Goes through `QString` because the text is UTF-8: upper-casing single bytes would miss or damage
// letters outside ASCII.
std::string SectionTitle::shown(const std::string& text) { return QString::fromStdString(text).toUpper().toStdString(); }

SectionTitle::SectionTitle(const std::string& text, std::optional<std::string> symbol, QWidget* parent)
    : QWidget(parent) {
    auto* row = symbolAndText(this, symbol, text, 5, 0.6, &text_, &symbol_);
    setLayout(row);
}

std::string Tile::detailShown(const std::string& detail) { return detail.empty() ? " " : detail; }

namespace {

// Scales whichever size the font was set with; `pixelSize()` is -1 for one set in points. Adding
// 0.5 rounds to the nearest pixel, so 13 × (12 / 13) gives 12 even if the product falls a hair
// short. The floor of 1 is there because Qt rejects a pixel size of 0.
QFont scaledFont(QFont font, double scale) {
    if (font.pixelSize() > 0) font.setPixelSize(std::max(1, static_cast<int>(font.pixelSize() * scale + 0.5)));
    else font.setPointSizeF(font.pointSizeF() * scale);
    return font;
}

/// One line that fits its width: shrunk, then cut, as `Tile::fit` says. Its height is the full
/// size's, so a shrunk value does not make its tile shorter than the others.
class FittedLabel : public QLabel {
public:
    FittedLabel(std::string text, const QFont& font, QWidget* parent)
        : QLabel(parent), full_(std::move(text)), font_(font) {
        setTextFormat(Qt::PlainText);
        setFont(font_);
        setText(QString::fromStdString(full_));
        // The tooltip keeps the whole value, which stays readable when the label shows it cut.
        setToolTip(QString::fromStdString(full_));
        setMinimumHeight(QFontMetrics(font_).height());
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    // A width of 0 lets the layout make the label narrower than its text. With `QLabel`'s own hint
    // the text would hold the label open and `resizeEvent` would have nothing to fit.
    QSize minimumSizeHint() const override { return QSize(0, QFontMetrics(font_).height()); }

protected:
    void resizeEvent(QResizeEvent* event) override {
        // Fits from `full_` and `font_`, never from what is shown now. Starting from the shown
        // text would shrink it again at each resize, and a cut value could not come back when the
        // label widens.
        const Tile::Fit f = Tile::fit(full_, font_, width());
        setFont(scaledFont(font_, f.scale));
        setText(QString::fromStdString(f.shown));
        QLabel::resizeEvent(event);
    }

private:
    std::string full_;
    QFont font_;
};

}  // namespace

// Tries whole pixel sizes downwards and takes the first at which the text fits. With a 13-pixel
// font the limit is 13 × 0.8 = 10.4, rounded up to 11, so 13, 12 and 11 are tried. Rounding up
// keeps the scale from falling below `minimumScale`.
Tile::Fit Tile::fit(const std::string& value, const QFont& font, int width) {
    const QString text = QString::fromStdString(value);
    // Whole pixel sizes, largest first: the drawn text is measured at the size it is drawn.
    const int base = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    for (int px = base; px >= static_cast<int>(std::ceil(base * minimumScale)); --px) {
        const double scale = static_cast<double>(px) / base;
        if (QFontMetricsF(scaledFont(font, scale)).horizontalAdvance(text) <= width) return {scale, value};
    }
    // The same size the loop ended on: 11 / 13, about 0.85, for a 13-pixel font. The ellipsis is
    // therefore placed by the metrics of the font the caller will draw with.
    const double scale = std::ceil(base * minimumScale) / base;
    const QString cut = QFontMetrics(scaledFont(font, scale)).elidedText(text, Qt::ElideRight, std::max(0, width));
    return {scale, cut.toStdString()};
}

QColor Tile::valueColour(const QColor& tint, const QPalette& palette) {
    return Look::readable(tint, Look::cardSurface(palette), Look::textContrast);
}

Tile::Tile(const std::string& symbol, const std::string& label, const std::string& value, const std::string& detail,
           QColor tint, QWidget* parent)
    : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(3);
    // The tile keeps no pointer to its heading's labels, so it passes null for both; they live on
    // as its children.
    column->addLayout(symbolAndText(this, symbol, label, 4, 0.5, nullptr, nullptr));
    value_ = new FittedLabel(value, Look::font(TextStyle::callout, QFont::DemiBold), this);
    colourText(value_, valueColour(tint, palette()));
    // The detail fits its line as the value does: in a row of three its words would be cut.
    detail_ = new FittedLabel(detailShown(detail), Look::font(TextStyle::caption2), this);
    Look::follow(detail_, Look::secondary);
    column->addWidget(value_);
    column->addWidget(detail_);
    // Ignored: tiles in a row share its width equally, however long their values.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // With an `Ignored` policy the size hint does not hold the width, so this minimum is what
    // keeps a tile from being squeezed to nothing in a narrow row.
    setMinimumWidth(60);
}

TileRow::TileRow(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TileRow::add(Tile* tile) {
    tile->setParent(this);
    // The cast holds because the constructor installs a `QHBoxLayout`; another kind of layout
    // there would break it. Each tile gets stretch 1, which together with the tile's `Ignored`
    // width makes the shares equal.
    static_cast<QHBoxLayout*>(layout())->addWidget(tile, 1);
}

void Tile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Look::paintBox(p, rect(), Look::tileRadius, Look::primary(palette(), Look::cardFill),
                   Look::primary(palette(), Look::cardBorder));
}

// A total of 0 or less still gives one dot, and 20 gives 12.
int Meter::dots(int64_t total) { return static_cast<int>(std::clamp<int64_t>(total, 1, 12)); }

// Counts openings, not a proportion: 3 of 20 fills 3 of the 12 dots, while 15 of 20 fills all 12.
// `dots` is at least 1, so the clamp's bounds are always in order.
int Meter::filled(int64_t used, int64_t total) {
    return static_cast<int>(std::clamp<int64_t>(used, 0, dots(total)));
}

// Uses the unclamped numbers, so the tooltip still tells 15 of 20 when the dots have run out.
std::string Meter::tooltip(int64_t used, int64_t total) {
    return std::to_string(used) + " of " + std::to_string(total) + " today";
}

Meter::Meter(int64_t used, int64_t total, QColor tint, QWidget* parent)
    : QWidget(parent), used_(used), total_(total), tint_(tint) {
    setToolTip(QString::fromStdString(tooltip(used, total)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize Meter::sizeHint() const {
    const int n = dots(total_);
    // There is one gap fewer than there are dots: 12 dots take 12 × 7 + 11 × 3 = 117. The `Fixed`
    // policy makes this hint the widget's size in a layout.
    return QSize(static_cast<int>(n * dot + (n - 1) * spacing), static_cast<int>(dot));
}

void Meter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    const int n = dots(total_), used = filled(used_, total_);
    const double y = (height() - dot) / 2;
    for (int i = 0; i < n; ++i) {
        p.setBrush(i < used ? tint_ : Look::primary(palette(), 0.18));
        p.drawEllipse(QRectF(i * (dot + spacing), y, dot, dot));
    }
}

// 30 left of 120 gives 30 × 60 ÷ 120 = 15. More left than the total fills the whole 60, and a
// total of 0 divides by 1 and ends at the least width, 2, as does a negative `left`. The cast
// comes before the multiplication, so that is done in floating point and cannot overflow an
// integer.
double BudgetBar::fillWidth(int64_t left, int64_t total) {
    const double w = static_cast<double>(std::min(left, total)) * barWidth / static_cast<double>(std::max<int64_t>(total, 1));
    return std::max(2.0, w);
}

std::string BudgetBar::text(int64_t left) { return durationText(left) + " left"; }

std::string BudgetBar::tooltip(int64_t left, int64_t total, bool weekly) {
    return durationText(left) + " of " + durationText(total) + " left " + (weekly ? "this week" : "today");
}

namespace {

/// The 60 × 6 capsule and its filled part.
class Bar : public QWidget {
public:
    Bar(double fill, QColor tint, QWidget* parent) : QWidget(parent), fill_(fill), tint_(tint) {
        setFixedSize(static_cast<int>(BudgetBar::barWidth), static_cast<int>(BudgetBar::barHeight));
        // The class is local to this source file, so the property is how code elsewhere can read
        // the width.
        setProperty("fillWidth", fill);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const double h = BudgetBar::barHeight;
        Look::paintBox(p, QRectF(0, 0, BudgetBar::barWidth, h), h / 2, Look::primary(palette(), 0.14));
        // The fill is capped at the bar's width again here, since the constructor accepts any
        // number. It is painted second, over the track.
        Look::paintBox(p, QRectF(0, 0, std::min(fill_, BudgetBar::barWidth), h), h / 2, tint_);
    }

private:
    double fill_;
    QColor tint_;
};

}  // namespace

BudgetBar::BudgetBar(int64_t left, int64_t total, bool weekly, QColor tint, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // The bar takes its width once, here; there is no setter, so new figures need a new
    // `BudgetBar`.
    auto* bar = new Bar(fillWidth(left, total), tint, this);
    bar->setObjectName("bar");
    row->addWidget(bar, 0, Qt::AlignVCenter);
    text_ = makeLabel(text(left), Look::font(TextStyle::caption2), this);
    Look::follow(text_, Look::secondary);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    setToolTip(QString::fromStdString(tooltip(left, total, weekly)));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace quindle::ui
