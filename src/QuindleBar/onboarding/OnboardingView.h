#pragma once
// The wizard's frame and the blocks only its screens use (those other windows share too are in
// ui/ScreenKit.h). The frame shows, top to bottom, the rehearsal banner (on a rehearsal backend),
// the stage line, the current screen in a centred, scrolling column with the model's problem under
// it, and the footer with Back, a spinner while the model is busy and the signed-in account. The
// welcome screen has neither stage line nor footer. A change of screen cross-fades the whole frame
// from the old screen to the new one over 0.18 s, easing in and out; the new screen's widgets are
// in place from the start, under the fading picture of the old. The fade's time runs on the
// model's steady clock from the first time the frame is drawn with the new screen built and laid
// out beneath it, so however long the new screen takes to make, the whole fade is seen.
//
//   auto* view = new OnboardingView(model);   // the model outlives the view
//
// What the frame decides lives in OnboardingFrame.h; the widgets here only draw it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QPushButton>
#include <QWidget>

#include "models/OnboardingModel.h"
#include "ui/ScreenKit.h"

class QEasingCurve;
class QLabel;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

namespace quindle {

/// "Rehearsal: nothing on this Mac or the service changes." with the hint of the canned answers.
class RehearsalBanner : public QWidget {
public:
    explicit RehearsalBanner(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* hintLabel() const { return hint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* hint_;
};

/// The four stages as badges joined by lines: done ones ticked, the current one filled.
class StageLine : public QWidget {
public:
    explicit StageLine(int stage, QWidget* parent = nullptr);
    int stage() const { return stage_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int stage_;
};

class OnboardingView : public QWidget {
public:
    explicit OnboardingView(OnboardingModel& model, QWidget* parent = nullptr);
    OnboardingModel& model() const { return model_; }

    // What tests look at; each is nullptr (or hidden) where the frame shows none.
    RehearsalBanner* banner() const { return banner_; }
    StageLine* stageLine() const { return stageLine_; }
    QWidget* screenView() const { return screen_; }
    QWidget* column() const { return column_; }
    QLabel* problemText() const { return problemText_; }
    QWidget* problemLine() const { return problemLine_; }
    QWidget* footer() const { return footer_; }
    QPushButton* backButton() const { return back_; }
    ui::BusySpinner* spinner() const { return spinner_; }
    QLabel* signedIn() const { return signedIn_; }

    /// Seconds of the fade from one screen to the next.
    static constexpr double transitionSeconds = 0.18;
    /// The fade's pace: ease in, ease out (the cubic through (0.42, 0) and (0.58, 1)).
    static QEasingCurve transitionCurve();
    /// The old screen's opacity `elapsed` seconds into a fade of `seconds`: 1 until it starts, 0
    /// from its end on, and between them down the curve.
    static double oldScreenOpacity(double elapsed, double seconds);
    /// Seconds a fade takes in this view; 0 swaps screens at once (renders take them so).
    void setTransitionSeconds(double seconds) { transitionSeconds_ = seconds; }
    /// A fade from the last screen is under way (started or waiting for its first drawing).
    bool transitioning() const;
    /// The opacity the old screen is drawn with now; absent when no fade is under way.
    std::optional<double> transitionOpacity() const;
    /// Ends a fade under way at once, leaving the new screen alone.
    void finishTransition();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    /// A new screen: a fresh view, its stage line, its column width and its footer.
    void showScreen();
    /// What follows busy, problem and session.
    void refresh();
    /// Lays the picture of what shows now over the frame, to fade out over the next screen.
    void startTransition();

    OnboardingModel& model_;
    QVBoxLayout* layout_;
    RehearsalBanner* banner_ = nullptr;
    QWidget* stageHolder_;
    StageLine* stageLine_ = nullptr;
    QScrollArea* scroll_;
    QWidget* column_;
    QVBoxLayout* columnLayout_;
    QWidget* screen_ = nullptr;
    QWidget* problemLine_;
    QLabel* problemText_;
    QWidget* footer_;
    QPushButton* back_;
    ui::BusySpinner* spinner_;
    QLabel* signedIn_;
    std::optional<OnboardingModel::Screen> shownScreen_;
    double transitionSeconds_ = transitionSeconds;
    class ScreenFade;
    ScreenFade* fade_ = nullptr;
};

}  // namespace quindle
