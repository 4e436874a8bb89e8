#pragma once
// The kit's own style for the toolkit's buttons, one place for every window: a rounded bezel in
// the palette's control colours, a filled accent button for the default action, and borderless
// buttons that show a light fill only under the pointer. Everything else is the Fusion style's.
//
//   Look::install();                         // once, before any window
//   Look::makeAccent(open, Brand::emerald);  // the filled button of the default action
//   button->setFlat(true);                   // borderless symbol and text
//
// Scroll bars are the Mac's overlay scroller: a thin knob over the content, no arrows and no track,
// drawn only while the content overflows. Combo boxes are pop-up buttons: the bezel with the
// value and a double chevron. Text fields with a frame are the kit's one field: a rounded face a
// shade off what holds it, with an edge that shows in both appearances and an accent ring while
// typed into. Check boxes are the Mac's: a small rounded square, filled with the accent and
// ticked in white when on.
//
// Sizes follow the button's font: a button in a caption or footnote font is the small control
// size (20 points high), in the body or callout font the regular size (24 high).

#include <QProxyStyle>

namespace quindle::ui {

class KitStyle : public QProxyStyle {
public:
    KitStyle();

    /// A button's height for a font of that pixel size: 20 for 11 and less, else the size + 11.
    static int buttonHeight(int fontPixels);
    /// Space left and right of a button's title: 8 small, 12 regular.
    static int buttonPadding(int fontPixels);
    /// The bezel's face: white in light (a light grey pressed), the primary colour at 0.2 over the
    /// window in dark (0.3 pressed); its title is the palette's button text.
    static QColor bezelFill(const QPalette& palette, bool down);

    /// A text field's face: white in light; in dark the primary colour at 0.06, over whatever
    /// holds the field, so it stands a shade lighter on a window, a card or a sheet alike.
    static QColor fieldFill(const QPalette& palette);
    /// A text field's edge: the primary colour at 0.27 in light, 0.28 in dark.
    static QColor fieldBorder(const QPalette& palette);
    /// Corner radius of a text field.
    static constexpr double fieldRadius = 5;

    /// Side of a check box's square.
    static constexpr int checkSide = 14;
    /// The face of a check box that is off: white in light, the primary colour at 0.16 in dark.
    static QColor checkFill(const QPalette& palette);
    /// The edge of a check box that is off: the primary colour at 0.3 in light, 0.22 in dark.
    static QColor checkBorder(const QPalette& palette);

    /// The room a scroller takes across, over the content's edge.
    static constexpr int scrollerWidth = 11;
    /// Where a scroller's knob lies in its groove (the scroller less its two ends): along the
    /// groove by the value, as long as the page is of the whole (never shorter than 24), across
    /// the whole groove. Empty while the content fits (no range), so nothing is drawn then.
    static QRect scrollerKnob(const QRect& groove, Qt::Orientation orientation, int minimum, int maximum, int pageStep,
                              int value);
    /// The groove of a scroller of that rectangle: its length less 3 at each end.
    static QRect scrollerGroove(const QRect& scroller, Qt::Orientation orientation);
    /// The tinted square of a pop-up button's double chevron, at its trailing end.
    static QRect popUpChevronBox(const QRect& button);

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                            const QWidget* widget = nullptr) const override;
    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl sub,
                         const QWidget* widget = nullptr) const override;
    QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                           const QWidget* widget = nullptr) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returned = nullptr) const override;
    void polish(QWidget* widget) override;
    using QProxyStyle::polish;
};

}  // namespace quindle::ui
