/*
 * Derives colours from a palette, measures and adjusts their contrast, and paints boxes and focus
 * rings with them. Translucent colours are flattened by over() before luminance is taken, because
 * luminance ignores alpha; contrast() builds on both, and readable() repeats contrast() until a
 * shade passes. Fonts take their size from Brand or from a given number. follow() attaches a
 * ToneKeeper to a widget, which takes the tone again when the widget's palette or parent changes.
 */
#include "ui/Look.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QLabel>
#include <QPainterPath>


namespace quindle::ui::Look {

// The bits above the low 24 are masked away: 0xFF9500 gives 255, 149, 0.
QColor fromRGB(uint32_t rgb) {
    return QColor::fromRgb(static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF),
                           static_cast<int>(rgb & 0xFF));
}

QColor withOpacity(QColor colour, double opacity) {
    // Multiplies the alpha already there, so a colour at 0.5 asked for 0.5 ends at 0.25; primary()
    // sets the alpha instead.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

QColor primary(const QPalette& palette, double opacity) {
    QColor colour = palette.color(QPalette::WindowText);
    if (opacity >= 1.0) return colour;
    colour.setAlphaF(static_cast<float>(opacity));  // fills are the full colour at that opacity
    return colour;
}

QColor secondary(const QPalette& palette) { return primary(palette, 0.6); }

QColor tertiary(const QPalette& palette) { return primary(palette, 0.55); }

namespace {

// Undoes the sRGB transfer curve, since the luminance weights hold only for linear light.
double channel(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

double luminance(const QColor& c) {
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

}  // namespace

// A translucent bottom is first laid over black; that inner call ends at once because black is
// opaque. Black at 0.045 over white gives 1 × 0.955 in each channel.
QColor over(const QColor& top, const QColor& bottom) {
    const double a = top.alphaF();
    const QColor base = bottom.alpha() == 255 ? bottom : over(bottom, Qt::black);
    return QColor::fromRgbF(static_cast<float>(top.redF() * a + base.redF() * (1 - a)),
                            static_cast<float>(top.greenF() * a + base.greenF() * (1 - a)),
                            static_cast<float>(top.blueF() * a + base.blueF() * (1 - a)));
}

double contrast(const QColor& colour, const QColor& background) {
    const QColor bg = background.alpha() == 255 ? background : over(background, Qt::black);
    const double a = luminance(over(colour, bg)), b = luminance(bg);
    // Lighter over darker, so the order of the two doesn't matter: white and black give 1.05 /
    // 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor readable(const QColor& colour, const QColor& background, double ratio) {
    const QColor bg = background.alpha() == 255 ? background : over(background, Qt::black);
    // Near 0.18 both directions can reach 4.5: black gives 0.23 / 0.05 = 4.6, white 1.05 / 0.23,
    // about 4.57.
    const bool darken = luminance(bg) > 0.18;  // past the middle grey in perceived lightness
    QColor shade = colour;
    // A hundred steps of 0.01 span the whole lightness range, so the loop ends even when the ratio
    // can't be reached; the last shade is then returned.
    for (int step = 0; step < 100 && contrast(shade, bg) < ratio; ++step) {
        float h, s, l, a;
        shade.getHslF(&h, &s, &l, &a);
        l = darken ? std::max(0.0f, l - 0.01f) : std::min(1.0f, l + 0.01f);
        shade = QColor::fromHslF(h, s, l, a);
    }
    return shade;
}

QColor surface(const QPalette& palette) { return palette.color(QPalette::Window); }

QColor cardSurface(const QPalette& palette) { return over(primary(palette, cardFill), surface(palette)); }

// Contrast is symmetric, so an opaque tint that reads on white also carries white text.
QColor accentFill(const QColor& tint) { return readable(tint, Qt::white, textContrast); }

QFont font(Brand::TextStyle style, QFont::Weight weight) {
    QFont f = Brand::font(style);
    f.setWeight(weight);
    return f;
}

QFont mono(Brand::TextStyle style, QFont::Weight weight) {
    QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPixelSize(Brand::font(style).pixelSize());
    f.setStyleHint(QFont::Monospace);
    f.setWeight(weight);
    return f;
}

QFont sized(double points, QFont::Weight weight) {
    QFont f = Brand::font(Brand::TextStyle::body);
    // Rounds to the nearest whole pixel, 12.5 to 13, and stays at 1 or more because Qt rejects a
    // pixel size of zero.
    f.setPixelSize(std::max(1, static_cast<int>(points + 0.5)));  // points are logical pixels
    f.setWeight(weight);
    return f;
}

void makeAccent(QAbstractButton* button, const QColor& tint) {
    button->setProperty("accent", true);
    if (tint.isValid()) button->setProperty("tint", tint);
    // Setting a dynamic property doesn't repaint the button by itself.
    button->update();
}

void paintFocusRing(QPainter& painter, const QRectF& shape, double radius, const QPalette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(withOpacity(palette.color(QPalette::Highlight), 0.5), 2.5));
    painter.setBrush(Qt::NoBrush);
    // The 2.5 wide pen is centred 1.5 outside the shape, so the stroke covers 0.25 to 2.75 beyond
    // its edge.
    const QRectF ring = shape.adjusted(-1.5, -1.5, 1.5, 1.5);
    const double r = std::min(radius + 1.5, std::min(ring.width(), ring.height()) / 2);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

void paintFocusRingWithin(QPainter& painter, const QRectF& bounds, double radius, const QPalette& palette) {
    constexpr double reach = focusRingReach;
    // Insetting by the full reach of 2.75 puts the stroke's outer edge on the bounds. The radius
    // shrinks alike to keep the corners concentric: 12 becomes 9.25.
    paintFocusRing(painter, bounds.adjusted(reach, reach, -reach, -reach), std::max(0.0, radius - reach), palette);
}

void paintBox(QPainter& painter, const QRectF& rect, double radius, const QColor& fill, const QColor& border) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Capped at half the shorter side: a box 20 high asked for radius 12 gets 10.
    const double r = std::min(radius, std::min(rect.width(), rect.height()) / 2);
    QPainterPath shape;
    shape.addRoundedRect(rect, r, r);
    painter.fillPath(shape, fill);
    if (border.alpha() > 0) {
        // Inside the edge: the half-point inset keeps the whole line within the shape.
        const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        const double ri = std::max(0.0, r - 0.5);
        painter.setPen(QPen(border, 1));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(inner, ri, ri);
    }
    painter.restore();
}

QLabel* text(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent, bool wrap) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    // Markup in the string is shown literally instead of being interpreted.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(wrap);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

namespace {

/// Keeps a widget's role in the tone of the palette around it; a child of the widget.
class ToneKeeper : public QObject {
public:
    // follow() finds an earlier keeper among the widget's children by this object name.
    static constexpr const char* name = "quindle.tone";

    ToneKeeper(QWidget* widget, Tone tone, QPalette::ColorRole role)
        : QObject(widget), widget_(widget), tone_(tone), role_(role) {
        setObjectName(name);
        widget_->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && !applying_ &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange))
            apply();
        // The event is only observed; returning true would keep it from the widget.
        return false;
    }

private:
    void apply() {
        // The palette the widget inherits, not its own: that one already carries the tone.
        const QWidget* parent = widget_->parentWidget();
        const QColor colour = tone_(parent ? parent->palette() : QApplication::palette(widget_));
        QPalette own = widget_->palette();
        // A colour that is equal but merely inherited doesn't count: the role must be set on the
        // widget itself.
        if (own.isBrushSet(QPalette::Active, role_) && own.color(role_) == colour) return;
        own.setColor(role_, colour);
        // setPalette() sends a PaletteChange back through eventFilter() before it returns; the
        // flag stops that from calling apply() again.
        applying_ = true;
        widget_->setPalette(own);
        applying_ = false;
    }

    QWidget* widget_;
    Tone tone_;
    QPalette::ColorRole role_;
    bool applying_ = false;
};

}  // namespace

void follow(QWidget* widget, Tone tone, QPalette::ColorRole role) {
    // The old keeper goes first, whatever its role, or it would answer the new one's palette
    // change by putting its own tone back. Only direct children are searched, so keepers of nested
    // widgets stay.
    for (QObject* keeper : widget->findChildren<QObject*>(ToneKeeper::name, Qt::FindDirectChildrenOnly))
        if (auto* old = dynamic_cast<ToneKeeper*>(keeper); old) delete old;
    // The widget owns the keeper as its parent, so nothing else has to delete it.
    new ToneKeeper(widget, tone, role);
}

}  // namespace quindle::ui::Look
