/*
 * Keeps a label's text on one line, letting a layout squeeze it down to a few characters and
 * eliding at paint time whatever does not fit.
 */
#include "ui/OneLineLabel.h"

#include <algorithm>

#include <QPainter>

namespace quindle::ui {

OneLineLabel::OneLineLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setTextFormat(Qt::PlainText);
    setWordWrap(false);
}

QSize OneLineLabel::minimumSizeHint() const {
    const QSize whole = sizeHint();
    const QMargins margins = contentsMargins();
    const int start = fontMetrics().horizontalAdvance(text().left(4) + QStringLiteral("\u2026"));
    // For a short text such as "app", `start` counts an ellipsis that is not needed, so the whole
    // width is smaller and wins.
    return {std::min(whole.width(), start + margins.left() + margins.right()), whole.height()};
}

QString OneLineLabel::shown(int width) const { return fontMetrics().elidedText(text(), Qt::ElideRight, width); }

// Replaces QLabel's own painting: the cut is worked out afresh for the current width, and text()
// stays whole.
void OneLineLabel::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setPen(palette().color(foregroundRole()));
    const QRect room = contentsRect();
    p.drawText(room, static_cast<int>(alignment()), shown(room.width()));
}

}  // namespace quindle::ui
