#pragma once
// Where the keyboard goes inside one of the wizard's screens when it is given to the screen, or
// when the control that holds it is about to wait: the screen's first stop in the order Tab goes,
// or, where every control waits, the screen itself, which a screen reader names by its own name.
// Never nothing, and never a control about to be hidden or disabled: such a control hands the
// keyboard down the window's chain by itself, a move a screen reader announces, to a control
// that may be gone a moment later.
//
//   ScreenKeys::giveTo(screen);           // a new screen takes the keyboard
//   ScreenKeys::giveTo(screen, passing);  // Try again is about to wait, and its run may take
//                                         // these row buttons too: what stays instead

#include <vector>

class QWidget;

namespace quindle::ScreenKeys {

/// The keyboard to `screen`'s first stop in the order Tab goes (shown, or shown with the screen,
/// enabled, taking Tab) other than those `passing`, or, where there is none, to the screen itself.
void giveTo(QWidget* screen, const std::vector<const QWidget*>& passing = {});

}  // namespace quindle::ScreenKeys
