/*
 * Draws the sidebar's header and rows, and provides the button a row can be placed in. A row is
 * built once from its constructor's arguments and has no setters, so another selection, count or
 * done state needs a new row. The static helpers decide its mark, colours and padding, and the
 * private icon and badge widgets call them when they paint. `SidebarSlot` takes its size from
 * whatever its layout holds, and the row itself handles no clicks.
 */
#include "ui/Sidebar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {
namespace {

using Brand::TextStyle;

// Changes only the text role in a copy of the label's palette, so its other colours stay as they
// were.
void colourText(QLabel* label, const QColor& colour) {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
}

/// The 24 × 24 tinted square with the row's symbol.
class IconSquare : public QWidget {
public:
    IconSquare(std::string symbol, bool selected, QColor tint, QWidget* parent)
        : QWidget(parent), symbol_(std::move(symbol)), selected_(selected), tint_(tint) {
        setFixedSize(24, 24);
        // Lets other code tell which symbol is drawn, which the painted pixels do not; the done
        // mark carries the same property.
        setProperty("symbol", QString::fromStdString(symbol_));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // Worked out at each paint from the current palette, so a change between light and dark
        // needs no stored colour to be renewed.
        const SidebarRow::IconLook l = SidebarRow::iconLook(tint_, selected_, palette());
        Look::paintBox(p, QRectF(0, 0, 24, 24), 6, l.fill);
        // 11.5 wide with 6.25 on either side makes 24, which centres the symbol in the square.
        Symbols::paint(p, symbol_, QRectF(6.25, 6.25, 11.5, 11.5), l.symbol);
    }

private:
    std::string symbol_;
    bool selected_;
    QColor tint_;
};

/// The orange count capsule.
class Badge : public QLabel {
public:
    Badge(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setFont(Look::font(TextStyle::caption2, QFont::DemiBold));
        setContentsMargins(6, 1, 6, 1);
        colourText(this, Qt::white);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            // This painter must be gone before `QLabel::paintEvent` opens its own on the same
            // widget, hence the inner block. The capsule goes first so that the text lands on top
            // of it.
            QPainter p(this);
            Look::paintBox(p, rect(), height() / 2.0, SidebarRow::badgeFill());
        }
        QLabel::paintEvent(event);
    }
};

}  // namespace

SidebarRow::Mark SidebarRow::mark(int64_t badge, bool done) {
    if (badge >= 1) return Mark::badge;
    return done ? Mark::done : Mark::none;
}

SidebarRow::IconLook SidebarRow::iconLook(const QColor& tint, bool selected, const QPalette& palette) {
    // Selected: white on the tint, deepened until the symbol reads; else the tint on a faint square
    // of itself, the symbol lightened or deepened until it reads on that square.
    if (selected) return {Look::readable(tint, Qt::white, Look::largeContrast), Qt::white};
    const QColor fill = Look::withOpacity(tint, 0.17);
    // The fill is mostly transparent, so the symbol is measured against the colour the fill makes
    // over the surface, not against the fill's own colour.
    return {fill, Look::readable(tint, Look::over(fill, Look::surface(palette)), Look::largeContrast)};
}

QColor SidebarRow::badgeFill() { return Look::accentFill(Look::orange); }

QMargins SidebarRow::padding(const std::string& caption) {
    const int v = caption.empty() ? 4 : 5;
    return QMargins(8, v, 8, v);
}

// Child widgets belong to the row through their Qt parent; the pointers kept here are for looking
// them up. `caption_`, `badge_` and `done_` stay null when their part is not made.
SidebarRow::SidebarRow(std::string symbol, const std::string& title, const std::string& caption, bool selected,
                       bool done, int64_t badge, QColor tint, QWidget* parent)
    : QWidget(parent), selected_(selected) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(padding(caption));
    row->setSpacing(9);
    row->addWidget(new IconSquare(std::move(symbol), selected, tint, this), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    title_ = new QLabel(QString::fromStdString(title), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Look::font(TextStyle::body, selected ? QFont::DemiBold : QFont::Normal));
    column->addWidget(title_);
    if (!caption.empty()) {
        caption_ = new QLabel(QString::fromStdString(caption), this);
        caption_->setTextFormat(Qt::PlainText);
        caption_->setFont(Look::font(TextStyle::caption2));
        Look::follow(caption_, Look::secondary);
        column->addWidget(caption_);
    }
    row->addLayout(column);
    // Takes up the spare width, so a mark added after it sits at the trailing edge.
    row->addStretch(1);

    // One mark at most is made: with a badge of 3 and `done` true, `badge_` is set and `done_`
    // stays null.
    switch (mark(badge, done)) {
    case Mark::badge:
        badge_ = new Badge(QString::number(badge), this);
        row->addWidget(badge_, 0, Qt::AlignVCenter);
        break;
    case Mark::done: {
        auto* check = new QLabel(this);
        // The check is as large as the caption font's pixel size. It is a finished pixmap, so its
        // green is the one suited to the palette at construction.
        const int side = Look::font(TextStyle::caption).pixelSize();
        check->setPixmap(Symbols::icon("checkmark.circle.fill", side,
                                    Look::readable(Brand::emerald, Look::surface(palette()), Look::largeContrast)).pixmap(side, side));
        check->setProperty("symbol", "checkmark.circle.fill");
        row->addWidget(check, 0, Qt::AlignVCenter);
        done_ = check;
        break;
    }
    case Mark::none: break;
    }
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void SidebarRow::paintEvent(QPaintEvent*) {
    // Clear when not selected, yet the whole rectangle takes clicks (the parent's button).
    if (!selected_) return;
    QPainter p(this);
    Look::paintBox(p, rect(), 7, Look::primary(palette(), 0.11));
}

// Starts with an empty layout without margins, into which the parent puts the row. The three size
// methods below use that layout unchecked, so it must stay in place.
SidebarSlot::SidebarSlot(QWidget* parent) : QAbstractButton(parent) {
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

QSize SidebarSlot::sizeHint() const { return layout()->sizeHint(); }
bool SidebarSlot::hasHeightForWidth() const { return layout()->hasHeightForWidth(); }
int SidebarSlot::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

SidebarHeader::SidebarHeader(const std::string& subtitle, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 10);
    row->setSpacing(8);
    // Without the image `icon_` stays null and the name and subtitle move to the left edge.
    if (auto image = Brand::image("quindle-icon-256.png")) {
        // 36 × 36 at twice the pixels, clipped to a rounded square of radius 8.
        QPixmap rounded(72, 72);
        // Set before the painter opens: the 72 pixels then count as 36 units, so the clip and the
        // image are both given in units of 36.
        rounded.setDevicePixelRatio(2);
        // A new pixmap's content is undefined, and the corners outside the clip are never painted,
        // so they have to be cleared here.
        rounded.fill(Qt::transparent);
        {
            // The block ends the painter before the pixmap is handed to the label.
            QPainter p(&rounded);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            QPainterPath clip;
            clip.addRoundedRect(QRectF(0, 0, 36, 36), 8, 8);
            p.setClipPath(clip);
            p.drawImage(QRectF(0, 0, 36, 36), *image);
        }
        icon_ = new QLabel(this);
        icon_->setPixmap(rounded);
        icon_->setFixedSize(36, 36);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
    }
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* name = new QLabel("Quindle", this);
    name->setFont(Look::font(TextStyle::headline));
    column->addWidget(name);
    auto* sub = new QLabel(QString::fromStdString(subtitle), this);
    sub->setTextFormat(Qt::PlainText);
    sub->setFont(Look::font(TextStyle::caption));
    Look::follow(sub, Look::secondary);
    column->addWidget(sub);
    row->addLayout(column);
    row->addStretch(1);
}

}  // namespace quindle::ui
