#pragma once
// The one confirmation and alert of every window: a message, an optional detail, the actions
// that answer it and (unless left out) "Cancel". The panel's freeze, the kept codes' removals
// and the set-up window's notices all go through it.
//
//   showAlert({.title = "Freeze every set until 07:00?", .actions = {{"Freeze", true}}}, this,
//             [this](const std::optional<std::string>& chosen) { if (chosen == "Freeze") ... });
//
// The dialog is a window-modal QMessageBox that does not block the caller: the answer comes
// later, and never once `over` is gone. While an `AlertRecorder` lives, no dialog is shown: the
// recorder keeps every alert and answers it at once, as a test scripts it.

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace quindle::ui {

/// The side of the application's icon in an alert, and the width of its text column.
inline constexpr int alertIconSide = 64;
inline constexpr int alertTextWidth = 300;

struct AlertAction {
    std::string title;
    /// Drawn as the action that destroys or cannot be undone.
    bool destructive = false;
    bool operator==(const AlertAction&) const = default;
};

struct Alert {
    std::string title;
    /// Smaller text under the title; none when empty.
    std::string detail;
    std::vector<AlertAction> actions;
    /// The button that dismisses without acting; none when empty (a notice with one "OK").
    std::string cancel = "Cancel";
    bool operator==(const Alert&) const = default;
};

/// The chosen action's title, or none when the alert was dismissed (Cancel, Escape, closed).
using AlertAnswer = std::function<void(const std::optional<std::string>& chosen)>;

/// Shows the alert over `over`'s window and returns at once; `answer` runs once the user chose,
/// unless `over` was destroyed first.
void showAlert(const Alert& alert, QWidget* over, AlertAnswer answer);

/// The dialog `showAlert` makes, not yet shown (tests look at its buttons).
QMessageBox* makeAlertBox(const Alert& alert, QWidget* over);

/// Takes the dialog's place while it lives: records each alert and answers it with `answer`.
/// One at a time; the last made wins until it goes.
class AlertRecorder {
public:
    explicit AlertRecorder(std::optional<std::string> answer = std::nullopt);
    ~AlertRecorder();
    AlertRecorder(const AlertRecorder&) = delete;
    AlertRecorder& operator=(const AlertRecorder&) = delete;

    /// What the next alerts are answered with: an action's title, or none to dismiss.
    void answerWith(std::optional<std::string> answer) { answer_ = std::move(answer); }
    const std::vector<Alert>& shown() const { return shown_; }

    /// Records the alert and gives the scripted answer (used by `showAlert`).
    std::optional<std::string> take(const Alert& alert);

private:
    std::optional<std::string> answer_;
    std::vector<Alert> shown_;
    AlertRecorder* before_;
};

}  // namespace quindle::ui
