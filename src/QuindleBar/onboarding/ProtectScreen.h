#pragma once
// The wizard's protect screen: the steps of this Mac as a checklist while the model runs them,
// a button for every step that waits on the person, Try again after a failure and Finish. It
// starts nothing when shown; its buttons call the model. While the model shows the in-person
// password, the screen presents the Zorivode password sheet.
//
//   ProtectScreen::title(ProtectStep::keyboard);                       // "Keyboard access"
//   ProtectScreen::row(ProtectStep::install, model.stateOf(step));     // what one row draws

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "models/OnboardingModel.h"
#include "ui/PageKit.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class InPersonPassword;
class ProgressLine;
class RowView;

class ProtectScreen : public QWidget {
public:
    /// What one row of the checklist shows.
    struct Row {
        enum class Ink { emerald, cobalt, orange, secondary };
        std::string symbol;   ///< empty: the small spinner of a step at work
        Ink ink = Ink::secondary;
        std::string title;
        bool strong = true;   ///< semibold in the primary colour, else regular and grey
        std::string detail;   ///< none when empty
        std::string button;   ///< the action's label; none when empty
        bool tinted = false;  ///< cobalt behind the row
        bool operator==(const Row&) const = default;
    };

    static constexpr const char* heading = "Protect this Mac";
    static constexpr const char* lead =
        "Quindle is setting itself up. Anything that needs you has its own button. Keep this window open.";
    static constexpr const char* laterNote = "Anything left can be finished in Setup later.";

    /// The row title of a step.
    static std::string title(ProtectStep step);
    /// One row, from the step and its state.
    static Row row(ProtectStep step, const ProtectState& state);
    /// "3 of 10": the done steps over the listed ones.
    static std::string count(const OnboardingModel& model);
    /// Try again shows while a listed step has failed.
    static bool showsTryAgain(const OnboardingModel& model);
    /// A control of the screen can act: a row's button, Try again once no run is going, or Finish.
    /// While none can, the keyboard waits on the screen itself; once one can, it goes there.
    static bool anyControlActs(const OnboardingModel& model);

    explicit ProtectScreen(OnboardingModel& model, QWidget* parent = nullptr);
    ~ProtectScreen() override;

    // What tests look at.
    QVBoxLayout* rows() const { return rows_; }
    QLabel* countLabel() const { return count_; }
    QPushButton* tryAgain() const { return tryAgain_; }
    QPushButton* finish() const { return finish_; }
    /// The row of a listed step; nullptr for one not listed.
    QWidget* rowOf(ProtectStep step) const;
    /// The sheet while it is presented.
    InPersonPassword* sheet() const;

private:
    void rebuildRows();
    void refresh();
    void presentSheet();

    OnboardingModel& model_;
    ProgressLine* progress_;
    QLabel* count_;
    QVBoxLayout* rows_;
    QPushButton* tryAgain_;
    QPushButton* finish_;
    /// Each listed step's row, kept while the step is listed, and the lines between the rows.
    std::map<ProtectStep, RowView*> rowViews_;
    std::vector<QWidget*> hairlines_;
    ui::PlacedBlocks placed_;
    QPointer<InPersonPassword> sheet_;
    bool controlActed_ = false;  ///< what anyControlActs said at the last refresh
    bool pressingTryAgain_ = false;  ///< Try again's press, with its run up to its first wait, is going on
};

}  // namespace quindle
