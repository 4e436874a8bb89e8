#include "ui/KitStyle.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QToolButton>

#include "ground/Brand.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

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

/// The shared focus ring inside a button's bounds, following the bezel's corners. On the filled
/// accent the ring takes the white of the button's title: in the accent it would not show.
void paintButtonRing(QPainter* painter, const QRectF& bounds, const QPalette& palette, bool onAccent) {
    QPalette ring = palette;
    if (onAccent) ring.setColor(QPalette::Highlight, Qt::white);
    Look::paintFocusRingWithin(*painter, bounds, radiusFor(bounds.adjusted(0.5, 0.5, -0.5, -1.0)), ring);
}

void paintHover(QPainter* painter, const QStyleOption* option) {
    if (!(option->state & (QStyle::State_MouseOver | QStyle::State_Sunken))) return;
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    const double opacity = option->state & QStyle::State_Sunken ? 0.14 : 0.07;
    Look::paintBox(*painter, r, radiusFor(r), Look::primary(option->palette, opacity));
}

/// The scroller's knob: a capsule along the scroller's far edge, thin at rest and wider under the
/// pointer or while dragged, in the primary colour as the Mac's overlay knob is grey.
void paintScroller(QPainter* painter, const QStyleOptionSlider* bar, const QRect& knob) {
    if (knob.isEmpty()) return;
    const bool vertical = bar->orientation == Qt::Vertical;
    const bool active = (bar->state & QStyle::State_MouseOver) || (bar->activeSubControls & QStyle::SC_ScrollBarSlider);
    const double thickness = active ? 8 : 6;
    const double edge = 2;
    const QRectF k = vertical ? QRectF(knob.right() + 1 - edge - thickness, knob.top(), thickness, knob.height())
                              : QRectF(knob.left(), knob.bottom() + 1 - edge - thickness, knob.width(), thickness);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (active) {
        // Under the pointer the groove shows faintly, so the knob's room can be seen.
        const QRectF track = vertical ? QRectF(k.left(), bar->rect.top() + 1, thickness, bar->rect.height() - 2)
                                      : QRectF(bar->rect.left() + 1, k.top(), bar->rect.width() - 2, thickness);
        Look::paintBox(*painter, track, thickness / 2, Look::primary(bar->palette, 0.06));
    }
    const double opacity = (bar->state & QStyle::State_Sunken) ? 0.6 : active ? 0.5 : 0.38;
    Look::paintBox(*painter, k, thickness / 2, Look::primary(bar->palette, opacity));
    painter->restore();
}

/// The pop-up button: the push button's bezel, and at its trailing end a small accent square with
/// the double chevron in white (grey while disabled); focused, the push button's ring.
void paintPopUp(QPainter* painter, const QStyleOptionComboBox* box, const QWidget* widget) {
    QStyleOption bezel = *box;
    bezel.state &= ~QStyle::State_On;
    paintBezel(painter, &bezel, widget);
    const QRect square = KitStyle::popUpChevronBox(box->rect);
    const bool enabled = box->state & QStyle::State_Enabled;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QColor fill = enabled ? Look::accentFill(box->palette.color(QPalette::Highlight)) : Look::primary(box->palette, 0.12);
    Look::paintBox(*painter, QRectF(square), 4.5, fill);
    const QColor mark = enabled ? QColor(Qt::white) : Look::secondary(box->palette);
    Symbols::paint(*painter, "chevron.up.chevron.down", QRectF(square).adjusted(3, 3, -3, -3), mark);
    painter->restore();
    if (enabled && (box->state & QStyle::State_HasFocus)) paintButtonRing(painter, QRectF(box->rect), box->palette, false);
}

/// The kit's text field: a rounded face with an edge, and the accent ring while it has the focus.
void paintField(QPainter* painter, const QStyleOption* option) {
    const QPalette& pal = option->palette;
    const bool enabled = option->state & QStyle::State_Enabled;
    const QRectF r = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QColor fill = KitStyle::fieldFill(pal), edge = KitStyle::fieldBorder(pal);
    if (!enabled) {
        fill = Look::withOpacity(fill, 0.5);
        edge = Look::withOpacity(edge, 0.5);
    }
    Look::paintBox(*painter, r, KitStyle::fieldRadius, fill, edge);
    if (enabled && (option->state & QStyle::State_HasFocus)) {
        painter->setPen(QPen(Look::withOpacity(pal.color(QPalette::Highlight), 0.75), 2));
        painter->setBrush(Qt::NoBrush);
        const QRectF ring = r.adjusted(0.5, 0.5, -0.5, -0.5);
        painter->drawRoundedRect(ring, KitStyle::fieldRadius - 0.5, KitStyle::fieldRadius - 0.5);
    }
    painter->restore();
}

/// The Mac's check box: a small rounded square, white (or faintly lit in dark) with a thin edge
/// when off, the accent with a white tick (a dash when partly on) when on.
void paintCheck(QPainter* painter, const QStyleOption* option) {
    const QPalette& pal = option->palette;
    const bool enabled = option->state & QStyle::State_Enabled;
    const bool down = option->state & QStyle::State_Sunken;
    const bool partly = option->state & QStyle::State_NoChange;
    const bool on = (option->state & QStyle::State_On) || partly;
    const bool dark = darkPalette(pal);
    const int side = std::min({KitStyle::checkSide, option->rect.width(), option->rect.height()});
    QRectF box(0, 0, side, side);
    box.moveCenter(QRectF(option->rect).center());
    box.adjust(0.5, 0.5, -0.5, -0.5);
    constexpr double radius = 3.5;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(enabled ? 1.0 : 0.5);
    if (on) {
        QColor fill = Look::accentFill(pal.color(QPalette::Highlight));
        if (down) fill = fill.darker(115);
        Look::paintBox(*painter, box.translated(0, 0.5), radius, Look::withOpacity(Qt::black, dark ? 0.3 : 0.12));
        Look::paintBox(*painter, box, radius, fill);
        if (partly) {
            painter->fillRect(QRectF(box.left() + 3.5, box.center().y() - 0.9, box.width() - 7, 1.8), Qt::white);
        } else {
            Symbols::paint(*painter, "checkmark", box.adjusted(2.5, 2.5, -2.5, -2.5), Qt::white);
        }
    } else {
        QColor fill = KitStyle::checkFill(pal);
        if (down) fill = dark ? Look::over(Look::primary(pal, 0.1), fill) : QColor(228, 228, 228);
        // In dark the face is see-through: a shadow under it would dim it, so only light has one.
        if (!dark) Look::paintBox(*painter, box.translated(0, 0.5), radius, Look::withOpacity(Qt::black, 0.08));
        Look::paintBox(*painter, box, radius, fill, KitStyle::checkBorder(pal));
    }
    if (enabled && (option->state & QStyle::State_HasFocus)) {
        painter->setPen(QPen(Look::withOpacity(pal.color(QPalette::Highlight), 0.6), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(box.adjusted(-1.5, -1.5, 1.5, 1.5), radius + 1.5, radius + 1.5);
    }
    painter->restore();
}

}  // namespace

KitStyle::KitStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}

int KitStyle::buttonHeight(int fontPixels) { return fontPixels <= 11 ? 20 : fontPixels + 11; }

int KitStyle::buttonPadding(int fontPixels) { return fontPixels <= 11 ? 8 : 12; }

QColor KitStyle::bezelFill(const QPalette& palette, bool down) {
    if (darkPalette(palette)) return Look::over(Look::primary(palette, down ? 0.3 : 0.2), Look::surface(palette));
    return down ? QColor(228, 228, 228) : QColor(Qt::white);
}

QColor KitStyle::fieldFill(const QPalette& palette) {
    return darkPalette(palette) ? Look::primary(palette, 0.06) : QColor(Qt::white);
}

QColor KitStyle::fieldBorder(const QPalette& palette) { return Look::primary(palette, darkPalette(palette) ? 0.28 : 0.27); }

QColor KitStyle::checkFill(const QPalette& palette) {
    return darkPalette(palette) ? Look::primary(palette, 0.16) : QColor(Qt::white);
}

QColor KitStyle::checkBorder(const QPalette& palette) { return Look::primary(palette, darkPalette(palette) ? 0.22 : 0.3); }

QRect KitStyle::scrollerGroove(const QRect& scroller, Qt::Orientation orientation) {
    return orientation == Qt::Vertical ? scroller.adjusted(0, 3, 0, -3) : scroller.adjusted(3, 0, -3, 0);
}

QRect KitStyle::scrollerKnob(const QRect& groove, Qt::Orientation orientation, int minimum, int maximum, int pageStep,
                             int value) {
    if (maximum <= minimum || groove.isEmpty()) return {};
    const bool vertical = orientation == Qt::Vertical;
    const int room = vertical ? groove.height() : groove.width();
    const double range = static_cast<double>(maximum) - minimum;
    const double whole = range + std::max(pageStep, 0);
    const int least = std::min(24, room);
    const int length = std::clamp(static_cast<int>(room * std::max(pageStep, 0) / whole), least, room);
    const double part = (std::clamp(value, minimum, maximum) - static_cast<double>(minimum)) / range;
    const int start = static_cast<int>(std::lround(part * (room - length)));
    return vertical ? QRect(groove.left(), groove.top() + start, groove.width(), length)
                    : QRect(groove.left() + start, groove.top(), length, groove.height());
}

QRect KitStyle::popUpChevronBox(const QRect& button) {
    // As high as the bezel's face less 2 above and below, square, 2 in from the trailing end.
    const int side = std::max(10, button.height() - 5);
    return QRect(button.right() - 2 - side + 1, button.top() + (button.height() - 1 - side) / 2, side, side);
}

void KitStyle::polish(QWidget* widget) {
    QProxyStyle::polish(widget);
    // The hover fill of borderless buttons, and the scroller's wider knob under the pointer, need
    // the pointer's comings and goings.
    if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QScrollBar*>(widget) || qobject_cast<QComboBox*>(widget))
        widget->setAttribute(Qt::WA_Hover);
}

void KitStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                  const QWidget* widget) const {
    if (control == CC_ScrollBar)
        if (auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            paintScroller(painter, bar, subControlRect(CC_ScrollBar, bar, SC_ScrollBarSlider, widget));
            return;
        }
    if (control == CC_ComboBox)
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->editable) {
            paintPopUp(painter, box, widget);
            return;
        }
    QProxyStyle::drawComplexControl(control, option, painter, widget);
}

QRect KitStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                               const QWidget* widget) const {
    if (control == CC_ScrollBar)
        if (auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
            const bool vertical = bar->orientation == Qt::Vertical;
            const QRect groove = scrollerGroove(bar->rect, bar->orientation);
            const QRect knob = scrollerKnob(groove, bar->orientation, bar->minimum, bar->maximum, bar->pageStep,
                                            bar->sliderPosition);
            switch (sub) {
            case SC_ScrollBarGroove: return groove;
            case SC_ScrollBarSlider: return knob;
            case SC_ScrollBarSubPage:
                if (knob.isEmpty()) return {};
                return vertical ? QRect(groove.topLeft(), QPoint(groove.right(), knob.top() - 1))
                                : QRect(groove.topLeft(), QPoint(knob.left() - 1, groove.bottom()));
            case SC_ScrollBarAddPage:
                if (knob.isEmpty()) return {};
                return vertical ? QRect(QPoint(groove.left(), knob.bottom() + 1), groove.bottomRight())
                                : QRect(QPoint(knob.right() + 1, groove.top()), groove.bottomRight());
            default: return {};
            }
        }
    if (control == CC_ComboBox)
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->editable) {
            const QRect square = popUpChevronBox(box->rect);
            switch (sub) {
            case SC_ComboBoxArrow: return square;
            case SC_ComboBoxEditField:
                return QRect(QPoint(box->rect.left() + buttonPadding(fontPixels(widget)) - 2, box->rect.top()),
                             QPoint(square.left() - 6, box->rect.bottom() - 1));
            case SC_ComboBoxFrame:
            case SC_ComboBoxListBoxPopup: return box->rect;
            default: break;
            }
        }
    return QProxyStyle::subControlRect(control, option, sub, widget);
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
    case PE_PanelLineEdit:
        // A field without a frame draws no face of its own: what holds it shows through.
        if (auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option); frame && frame->lineWidth > 0) {
            paintField(painter, option);
            return;
        }
        break;
    case PE_IndicatorCheckBox: paintCheck(painter, option); return;
    case PE_FrameFocusRect:
        // A check box rings its square, not its title.
        if (qobject_cast<const QCheckBox*>(widget)) return;
        // Buttons show where the keyboard is by the shared ring, inside the button's edge: a ring
        // outside would be cut off by the button's own bounds.
        if (qobject_cast<const QAbstractButton*>(widget)) {
            paintButtonRing(painter, QRectF(widget->rect()), option->palette,
                            accent(widget, option) && (option->state & State_Enabled));
            return;
        }
        break;
    default: break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    if (element == CE_PushButton) {
        // The base style rings a focused push button only after a key press in its window, and
        // in its own look: the kit's ring goes over the button as it is drawn.
        QProxyStyle::drawControl(element, option, painter, widget);
        if ((option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_Enabled))
            paintButtonRing(painter, QRectF(option->rect), option->palette, accent(widget, option));
        return;
    }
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
    if (type == CT_ComboBox && widget)
        if (auto* box = qstyleoption_cast<const QStyleOptionComboBox*>(option); box && !box->editable) {
            const int px = fontPixels(widget);
            const int height = std::max(size.height() + 4, buttonHeight(px));
            // The value, its padding, the gap and the chevron's square.
            const int chevron = popUpChevronBox(QRect(0, 0, height, height)).width() + 2;
            return QSize(buttonPadding(px) - 2 + size.width() + 6 + chevron, height);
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
    case PM_IndicatorWidth:
    case PM_IndicatorHeight: return checkSide;
    case PM_CheckBoxLabelSpacing: return 6;
    case PM_ScrollBarExtent: return scrollerWidth;
    case PM_ScrollBarSliderMin: return 24;
    // The scroller lies over the content's edge instead of taking room beside it.
    case PM_ScrollView_ScrollBarOverlap: return scrollerWidth;
    case PM_ScrollView_ScrollBarSpacing: return 0;
    default: return QProxyStyle::pixelMetric(metric, option, widget);
    }
}

int KitStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                        QStyleHintReturn* returned) const {
    // Buttons take no keyboard focus by a click, as on the Mac.
    if (hint == SH_Button_FocusPolicy) return Qt::TabFocus;
    // A pop-up button opens a menu over itself, its value ticked, not a list under it.
    if (hint == SH_ComboBox_Popup) return 1;
    // The scroller stays while the content overflows, rather than fading after a scroll.
    if (hint == SH_ScrollBar_Transient) return 0;
    if (hint == SH_ScrollBar_ContextMenu) return 0;
    // Dialog buttons stand as on the Mac: the default action at the trailing end, Cancel before it.
    if (hint == SH_DialogButtonLayout) return QDialogButtonBox::MacLayout;
    return QProxyStyle::styleHint(hint, option, widget, returned);
}

// The look's installing sits with the style it installs; the style itself draws with the look.
void Look::install() {
    QApplication::setFont(Brand::font(Brand::TextStyle::body));
    QApplication::setStyle(new KitStyle);
}

}  // namespace quindle::ui
