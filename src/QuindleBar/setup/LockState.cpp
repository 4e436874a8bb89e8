/*
 * Draws a capsule badge with a symbol and a line of text, in a state fixed at construction. `look`
 * alone turns state, hover and palette into text and colours, and painting asks it afresh each
 * time, so a hover change needs only a repaint. `sizeHint` and `paintEvent` lay out with the same
 * constants and font and have to change together.
 */
#include "setup/LockState.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

constexpr double sidePad = 11, endPad = 6, gap = 7, symbolPoints = 11;

QFont textFont() { return ui::Look::font(Brand::TextStyle::caption, QFont::Medium); }

}  // namespace

LockState::Look LockState::look(bool unlocked, bool hover, const QPalette& palette) {
    using ui::Look::primary;
    using ui::Look::withOpacity;
    Look l;
    if (unlocked) {
        l.symbol = "lock.open.fill";
        l.text = "Unlocked for changes";
        l.fill = withOpacity(Brand::emerald, 0.14);
        l.border = withOpacity(Brand::emerald, 0.35);
        // Green as the brand has it, deepened where it would not read on its own tint.
        l.content = ui::Look::readable(Brand::emerald, ui::Look::over(l.fill, ui::Look::surface(palette)));
        return l;
    }
    l.symbol = "lock.fill";
    l.text = "Unlock to make changes";
    l.fill = primary(palette, hover ? 0.12 : 0.07);
    l.border = primary(palette, 0.12);
    l.content = primary(palette);
    return l;
}

LockState::LockState(bool unlocked, QWidget* parent) : QAbstractButton(parent), unlocked_(unlocked) {
    setObjectName(unlocked ? "unlocked" : "locked");
    setText(QString::fromStdString(look(unlocked, false, palette()).text));
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LockState::sizeHint() const {
    const QFontMetricsF text(textFont());
    const double width = sidePad + symbolPoints + gap + text.horizontalAdvance(this->text()) + sidePad;
    const double height = endPad + std::max(symbolPoints, text.height()) + endPad;
    // Rounded up so that nothing is clipped: a text 130.2 wide and 14 high gives 11 + 11 + 7 +
    // 130.2 + 11 = 170.2, so 171, by 6 + 14 + 6 = 26.
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void LockState::paintEvent(QPaintEvent*) {
    const Look l = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect());
    ui::Look::paintBox(p, box, box.height() / 2, l.fill, l.border);
    const QRectF symbol(sidePad, (box.height() - symbolPoints) / 2, symbolPoints, symbolPoints);
    ui::Symbols::paint(p, l.symbol, symbol, l.content);
    p.setPen(l.content);
    p.setFont(textFont());
    // Starts at 11 + 11 + 7 = 29. The extra 2 reaches into the right padding, so rounding in the
    // text's measure cannot cut its end.
    const QRectF words(symbol.right() + gap, 0, box.width() - symbol.right() - gap - sidePad + 2, box.height());
    p.drawText(words, Qt::AlignVCenter | Qt::AlignLeft, text());
}

void LockState::enterEvent(QEnterEvent* event) {
    hover_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LockState::leaveEvent(QEvent* event) {
    hover_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace quindle
