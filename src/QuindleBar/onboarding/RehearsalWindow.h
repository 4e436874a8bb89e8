#pragma once
// The rehearsal of the whole wizard in a window of its own, on the backend that changes nothing.
// The About pane's "Rehearse Setup" row and the start flag --rehearse-setup open it.
//
//   RehearsalWindow rehearsal(clock);
//   rehearsal.show();   // a fresh rehearsal at the welcome screen, in the one window
//
// The window is made by the first `show()` and kept while its holder lives (the application's
// set-up seam holds one for the application's life); each call starts over on a new backend and
// model, and after the first call leaves the window where the user put it.

#include <memory>
#include <vector>

class QWidget;

namespace quindle {

class OnboardingModel;
class OnboardingView;
class RehearsalOnboarding;
class SteadyClock;

class RehearsalWindow {
public:
    static constexpr const char* title = "Quindle Setup rehearsal";
    static constexpr int width = 1080, height = 820;
    static constexpr int minimumWidth = 960, minimumHeight = 760;

    /// The rehearsals' pauses go by `steadyClock`, which outlives this.
    explicit RehearsalWindow(SteadyClock& steadyClock);
    ~RehearsalWindow();
    RehearsalWindow(const RehearsalWindow&) = delete;
    RehearsalWindow& operator=(const RehearsalWindow&) = delete;

    /// Starts a fresh rehearsal and brings its window to the front. Main thread only.
    void show();
    /// The kept window; nullptr before the first `show()`.
    QWidget* window() const { return window_; }
    /// The current rehearsal's model; nullptr before the first `show()`.
    OnboardingModel* model() const { return model_; }

private:
    SteadyClock& steadyClock_;
    QWidget* window_ = nullptr;
    OnboardingModel* model_ = nullptr;
    OnboardingView* view_ = nullptr;
    /// Every rehearsal's backend. An answer of an earlier rehearsal may still be on its way when
    /// the next one starts; its backend stays, so that answer ends on a live object and goes
    /// nowhere (its model is gone). They hold nothing, so keeping them costs next to nothing.
    std::vector<std::unique_ptr<RehearsalOnboarding>> backends_;
};

}  // namespace quindle
