#include "ui/KitStyle.h"

#include <QAbstractButton>
#include <QPainter>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QToolButton>

#include "ui/Look.h"

namespace quindle::ui {
namespace {

/// Whether the widget is a button the kit draws: push buttons, and tool buttons that are not raised
/// only under the pointer (those are symbol buttons without a bezel).
bool bezelled(const QWidget* widget) {
    if (qobject_cast<const QPushButton*>(widget)) return true;
    if (auto* tool = qobject_cast<const QToolButton*>(widget)) return !tool->autoRaise();
    return false;
}

bool accent(const QWidget* widget, const QStyleOption* option) {
    if (widget && widget->property("accent").toBool()) return true;
    auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
    return button && (button->features & QStyleOptionButton::DefaultButton);
}

QColor tintOf(const QWidget* widget, const QPalette& palette) {
    const QVariant tint = widget ? widget->property("tint") : QVariant();
    return tint.isValid() ? tint.value<QColor>() : palette.color(QPalette::Highlight);
}

bool darkPalette(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

int fontPixels(const QWidget* widget) {
    if (!widget) return 13;
    const int px = widget->font().pixelSize();
    return px > 0 ? px : QFontInfo(widget->font()).pixelSize();
}

double radiusFor(const QRectF& r) { return std::min(6.0, r.height() / 2 - 1); }

void paintBezel(QPainter* painter, const QStyleOption* option, const QWidget* widget) {
    const QPalette& pal = option->palette;
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool down = option->state & (QStyle::State_Sunken | QStyle::State_On);
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -1.0);
    const double radius = radiusFor(r);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A disabled accent button is drawn as any disabled button: a faded tint would still read as
    // the one thing to press, above all on a dark panel.
    if (accent(widget, option) && enabled) {
        QColor fill = Look::accentFill(tintOf(widget, pal));
        if (down) fill = fill.darker(115);
        Look::paintBox(*painter, r.translated(0, 0.5), radius, Look::withOpacity(Qt::black, 0.12));
        Look::paintBox(*painter, r, radius, fill);
        painter->restore();
        return;
    }
    const bool dark = darkPalette(pal);
    // A light bezel with a faint edge and a shadow under it; in dark, a raised grey with a lit top.
    QColor fill = KitStyle::bezelFill(pal, down);
    if (!enabled) fill = Look::withOpacity(fill, 0.5);
    Look::paintBox(*painter, r.translated(0, 0.5), radius, Look::withOpacity(Qt::black, dark ? 0.3 : 0.1));
    Look::paintBox(*painter, r, radius, fill, Look::primary(pal, dark ? 0.1 : 0.16));
    painter->restore();
}

void paintHover(QPainter* painter, const QStyleOption* option) {
    if (!(option->state & (QStyle::State_MouseOver | QStyle::State_Sunken))) return;
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double opacity = option->state & QStyle::State_Sunken ? 0.14 : 0.07;
    Look::paintBox(*painter, r, radiusFor(r), Look::primary(option->palette, opacity));
}

}  // namespace

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int KitStyle::buttonHeight(int fontPixels) { return fontPixels <= 11 ? 20 : fontPixels + 11; }

int KitStyle::buttonPadding(int fontPixels) { return fontPixels <= 11 ? 8 : 12; }

QColor KitStyle::bezelFill(const QPalette& palette, bool down) {
    if (darkPalette(palette)) return Look::over(Look::primary(palette, down ? 0.3 : 0.2), Look::surface(palette));
    return down ? QColor(228, 228, 228) : QColor(Qt::white);
}

void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // The hover fill of borderless buttons needs the pointer's comings and goings.
    if (qobject_cast<QAbstractButton*>(widget)) widget->setAttribute(Qt::WA_Hover);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    switch (element) {
    case PE_PanelButtonCommand:
    case PE_PanelButtonBevel:
        if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option); b && (b->features & QStyleOptionButton::Flat)) {
            paintHover(painter, option);
            return;
        }
        paintBezel(painter, option, widget);
        return;
    case PE_PanelButtonTool:
        if (bezelled(widget)) paintBezel(painter, option, widget);
        else paintHover(painter, option);
        return;
    case PE_FrameDefaultButton: return;
    case PE_FrameFocusRect:
        // Buttons show where the keyboard is by an accent ring around the bezel.
        if (qobject_cast<const QAbstractButton*>(widget)) {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            const QRectF r = QRectF(widget->rect()).adjusted(1, 1, -1, -1.5);
            painter->setPen(QPen(Look::withOpacity(option->palette.color(QPalette::Highlight), 0.6), 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawRoundedRect(r, radiusFor(r), radiusFor(r));
            painter->restore();
            return;
        }
        break;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    if (element == CE_PushButtonLabel && accent(widget, option) && (option->state & QStyle::State_Enabled)) {
        // White on the filled accent, whatever the palette says of button text.
        if (auto* b = qstyleoption_cast<const QStyleOptionButton*>(option)) {
            QStyleOptionButton white = *b;
            white.palette.setColor(QPalette::ButtonText, Qt::white);
            QProxyStyle::drawControl(element, &white, painter, widget);
            return;
        }
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}

QSize KitStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                 const QWidget* widget) const {
    if ((type == CT_PushButton || (type == CT_ToolButton && bezelled(widget))) && widget) {
        const int px = fontPixels(widget);
        auto* tool = qobject_cast<const QToolButton*>(widget);
        const int pad = buttonPadding(px) - (tool ? 2 : 0);
        return QSize(size.width() + 2 * pad, std::max(size.height() + 4, buttonHeight(px)));
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

int KitStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const {
    switch (metric) {
    case PM_ButtonDefaultIndicator:
    case PM_ButtonShiftHorizontal:
    case PM_ButtonShiftVertical: return 0;
    case PM_ButtonMargin: return 0;
    case PM_ButtonIconSize: return widget ? std::max(10, fontPixels(widget)) : 14;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returned) const {
    // Buttons take no keyboard focus by a click, as on the Mac.
    if (hint == SH_Button_FocusPolicy) return Qt::TabFocus;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

}  // namespace quindle::ui
