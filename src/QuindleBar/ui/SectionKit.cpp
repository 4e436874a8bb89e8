/*
 * Turns a tint into a colour for a given palette, or into ink readable on a given background, and
 * builds wrapping text labels in whatever colour the caller passes.
 */
#include "ui/SectionKit.h"

#include <QLabel>
#include <QSizePolicy>

#include "ui/Look.h"

namespace quindle::ui {

QColor tintColour(Tint tint, const QPalette& palette) {
    switch (tint) {
    case Tint::primary: return Look::primary(palette);
    case Tint::secondary: return Look::secondary(palette);
    case Tint::orange: return Look::orange;
    case Tint::cobalt: return Brand::cobalt;
    case Tint::emerald: return Brand::emerald;
    }
    // Reached only by a value outside the enum, which would otherwise run off the end of the
    // function.
    return Look::primary(palette);
}

QColor tintInk(Tint tint, const QPalette& palette, const QColor& background) {
    return Look::readable(tintColour(tint, palette), background, Look::textContrast);
}

QLabel* sectionLabel(const std::string& text, Brand::TextStyle style, QFont::Weight weight, const QColor& colour,
                     QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(Look::font(style, weight));
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    // As high as its wrapped lines need at the width it is given.
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Minimum);
    // A new policy starts with this flag off and replaces the label's whole policy, so it has to
    // be set here for layouts to ask for the wrapped height.
    wraps.setHeightForWidth(true);
    label->setSizePolicy(wraps);
    return label;
}

}  // namespace quindle::ui
