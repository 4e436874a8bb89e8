/*
 * Makes the labels, buttons, symbols and card faces that screens are put together from. The free
 * functions return new objects, mostly without a parent, for the caller to place in a layout. The
 * widgets hold only what they need to draw and take the remaining colours from the palette while
 * painting. A choice card and any other caller of `paintChoice` share one look for the selected
 * and the unselected state.
 */
#include "ui/ScreenParts.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui::ScreenParts {

namespace {

// A push button that replaces the whole of the usual painting with its words, so it also has to
// show the pressed and focused states itself. Its size hint comes from the text alone, 2 wider and
// 6 higher, and the fixed size policy holds it to that.
class LinkButton : public QPushButton {
public:
    explicit LinkButton(const std::string& title) : QPushButton(QString::fromStdString(title)) {
        setCursor(Qt::PointingHandCursor);
        setFont(Look::font(Brand::TextStyle::body));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return fontMetrics().size(Qt::TextSingleLine, QPushButton::text()) + QSize(2, 6); }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        // The cobalt is adjusted against the surface colour at each paint, so the ink follows a
        // change of palette.
        QColor ink = Look::readable(Brand::cobalt, Look::surface(palette()));
        if (isDown()) ink = Look::withOpacity(ink, 0.6);
        p.setPen(ink);
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QPushButton::text());
        // The base class's painting does not run, so this thin line under the words is what marks
        // keyboard focus.
        if (hasFocus()) {
            p.setPen(QPen(Look::withOpacity(Brand::cobalt, 0.5), 1));
            p.drawLine(QPointF(0, height() - 1.5), QPointF(width(), height() - 1.5));
        }
    }
};

}  // namespace

QLabel* label(const std::string& text, const QFont& font, std::optional<QColor> colour) {
    auto* l = new QLabel(QString::fromStdString(text));
    l->setFont(font);
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    // Without a colour the palette is left alone, and the label goes on following the one it
    // inherits.
    if (colour) {
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, *colour);
        p.setColor(QPalette::Text, *colour);
        l->setPalette(p);
    }
    return l;
}

// Taken from the application and not from a widget, so it can be used before a widget exists; the
// result does not change with a later palette.
QColor secondary() { return Look::secondary(QApplication::palette()); }

QVBoxLayout* stack(QWidget* screen, int spacing) {
    auto* column = new QVBoxLayout(screen);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

QPushButton* linkButton(const std::string& title, std::function<void()> action) {
    auto* b = new LinkButton(title);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

QPushButton* largeButton(const std::string& title, std::function<void()> action) {
    auto* b = new QPushButton(QString::fromStdString(title));
    // Qt makes push buttons in a QDialog auto-default, which lets Enter press them; this turns
    // that off.
    b->setAutoDefault(false);
    b->setFont(Look::sized(15, QFont::DemiBold));
    b->setMinimumHeight(30);
    Look::makeAccent(b, Brand::cobalt);
    QObject::connect(b, &QPushButton::clicked, b, [action = std::move(action)] { action(); });
    return b;
}

// Sets the painter's brush and pen without restoring them, so a caller that draws on must set its
// own.
void paintChoice(QPainter& painter, const QRectF& rect, double radius, bool selected, double selectedFill,
                 const QPalette& palette) {
    const double line = selected ? 1.5 : 1;
    painter.setBrush(selected ? Look::withOpacity(Brand::cobalt, selectedFill) : Look::primary(palette, 0.05));
    painter.setPen(QPen(selected ? Brand::cobalt : Look::primary(palette, 0.10), line));
    // A pen is centred on its path, so the shape is drawn in by half the line: an edge 1.5 wide
    // moves in 0.75 on each side and stays inside `rect`.
    painter.drawRoundedRect(rect.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius, radius);
}

ChoiceButton::ChoiceButton(const std::string& name, double radius, double selectedFill, QWidget* parent)
    : QAbstractButton(parent), radius_(radius), selectedFill_(selectedFill) {
    // Needed for the selection to show at all, since Qt ignores setChecked on a button that is not
    // checkable.
    setCheckable(true);
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(QString::fromStdString(name));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setBackgroundRole(QPalette::Window);
    // Child labels without a role of their own take this one, and WindowText is the role in which
    // `label` stores its colour.
    setForegroundRole(QPalette::WindowText);
}

// The card's content lives in a layout set on the button, which the base class's hint does not
// measure; that hint serves only until there is a layout.
QSize ChoiceButton::sizeHint() const { return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint(); }

void ChoiceButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paintChoice(p, QRectF(rect()), radius_, isChecked(), selectedFill_, palette());
    // Drawn after the face, which would otherwise cover the ring.
    if (hasFocus()) Look::paintFocusRingWithin(p, QRectF(rect()), radius_, palette());
}

ScreenSymbol::ScreenSymbol(std::string name, QColor colour, int side, QWidget* parent)
    : QWidget(parent), name_(std::move(name)), colour_(std::move(colour)) {
    setFixedSize(side, side);
}

void ScreenSymbol::set(std::string name, QColor colour) {
    name_ = std::move(name);
    colour_ = std::move(colour);
    // Only a repaint is needed, because the square's side was fixed at construction.
    update();
}

void ScreenSymbol::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Symbols::paint(p, name_, QRectF(rect()), colour_);
}

CardFace::CardFace(double opacity, QColor tint, QWidget* parent)
    : QWidget(parent), opacity_(opacity), tint_(std::move(tint)) {}

void CardFace::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A default QColor is invalid and stands for no tint. The face then follows the palette at
    // each paint, while a given tint keeps its colour.
    const QColor fill = tint_.isValid() ? Look::withOpacity(tint_, opacity_) : Look::primary(palette(), opacity_);
    Look::paintBox(p, QRectF(rect()), Look::cardRadius, fill);
}

}  // namespace quindle::ui::ScreenParts
