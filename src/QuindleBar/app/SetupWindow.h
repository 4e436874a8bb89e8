#pragma once
// The set-up window, made by the first `show()` and kept while its holder lives (the application
// makes one and keeps it for its life); closing it only hides it. Every `show()` starts the set-up
// model afresh and brings the window forward; the application shows in the Dock while a window of
// its own is visible. Closing the window forgets the secrets on show and ends the privileged
// session. While the window has the keys, the down and up arrows move along the sidebar's steps
// (not while text is edited, nor with a modifier held), Return presses Next and Escape presses Done.
//
//   SetupWindow setupWindow({.model = &setupModel, .install = &install});
//   setupWindow.show();

#include <memory>

#include "setup/SetupView.h"

class QWidget;

namespace quindle {

class InstallSeams;
class SetupModel;

class SetupWindow {
public:
    static constexpr const char* title = "Quindle Setup";
    static constexpr int width = 1080, height = 820;
    static constexpr int minimumWidth = 760, minimumHeight = 520;

    struct Hooks {
        /// The window's model; none: `show` shows nothing.
        SetupModel* model = nullptr;
        /// Done hands the menu bar to the launch agent through it, when the agent is wanted.
        InstallSeams* install = nullptr;
        /// The view's tasks (tests); its `done` is the window's own, and the wizard and the installer
        /// are the onboarding's and the installer's views unless given.
        SetupView::Options view;
    };

    explicit SetupWindow(Hooks hooks);
    /// Destroys the window, before the model it follows goes.
    ~SetupWindow();
    SetupWindow(const SetupWindow&) = delete;
    SetupWindow& operator=(const SetupWindow&) = delete;

    /// Starts the model and brings the window to the front. Main thread only.
    void show();
    /// The window, and its view; nullptr before the first `show()`.
    QWidget* window() const { return window_; }
    SetupView* view() const { return view_; }
    /// Destroys the window, so the next `show()` makes a new one (tests).
    void forget();

private:
    class Keys;

    Hooks hooks_;
    QWidget* window_ = nullptr;
    SetupView* view_ = nullptr;
    std::unique_ptr<Keys> keys_;
};

}  // namespace quindle
