#pragma once
// The one set-up window, made by the first `show()` and kept for the application's life; closing
// it only hides it. Every `show()` starts the set-up model afresh and brings the window forward;
// the application shows in the Dock while a window of its own is visible. Closing the window
// forgets the secrets on show and ends the privileged session. While the window has the keys, the
// down and up arrows move along the sidebar's steps (not while text is edited, nor with a
// modifier held), Return presses Next and Escape presses Done.
//
//   SetupWindow::configure({.model = &setupModel, .install = &install});   // before the first show
//   SetupWindow::show();

#include "setup/SetupView.h"

class QWidget;

namespace quindle {

class InstallSeams;
class SetupModel;

namespace SetupWindow {

inline constexpr const char* title = "Quindle Setup";
inline constexpr int width = 1080, height = 820;
inline constexpr int minimumWidth = 760, minimumHeight = 520;

struct Hooks {
    /// The window's model; none: `show` shows nothing.
    SetupModel* model = nullptr;
    /// Done hands the menu bar to the launch agent through it, when the agent is wanted.
    InstallSeams* install = nullptr;
    /// The view's tasks (tests); its `done` is the window's own, and the wizard and the installer
    /// are the onboarding's and the installer's views unless given.
    SetupView::Options view;
};
/// Takes effect for the window made next.
void configure(Hooks hooks);

/// Starts the model and brings the one window to the front. Main thread only.
void show();
/// The window, and its view; nullptr before the first `show()`.
QWidget* window();
SetupView* view();
/// Destroys the window, so the next `show()` makes a new one (tests).
void forget();

}  // namespace SetupWindow
}  // namespace quindle
