#pragma once
// The rehearsal of the whole wizard in a window of its own, on the backend that changes nothing.
// The About pane's "Rehearse Setup" row and the start flag --rehearse-setup open it.
//
//   RehearsalWindow::show(clock);   // a fresh rehearsal at the welcome screen, in the one window
//
// The window is made once and kept for the application's life; each call starts over on a new
// backend and model, and after the first call leaves the window where the user put it.

class QWidget;

namespace quindle {
class OnboardingModel;
class SteadyClock;
}

namespace quindle::RehearsalWindow {

inline constexpr const char* title = "Quindle Setup rehearsal";
inline constexpr int width = 1080, height = 820;
inline constexpr int minimumWidth = 960, minimumHeight = 760;

/// Starts a fresh rehearsal and brings its window to the front. Main thread only.
void show(SteadyClock& steadyClock);
/// The kept window; nullptr before the first `show()`.
QWidget* window();
/// The current rehearsal's model; nullptr before the first `show()`.
OnboardingModel* model();

}  // namespace quindle::RehearsalWindow
