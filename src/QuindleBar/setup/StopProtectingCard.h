#pragma once
// The Overview page's last card: ending the protection of this Mac, or ending it and removing the
// program, after the wait or at once with the Zorivode's password. While a stop runs it shows
// progress; once one is scheduled, when it takes effect and how to cancel it.
//
//   auto* card = new StopProtectingCard(model);   // follows the model's facts from then on
//
// Every button that ends protection asks first, in the window's one alert (ui/Alert.h); the
// texts, the buttons each state shows and the question each button asks are plain functions.

#include <optional>
#include <string>
#include <vector>

#include "models/SetupModel.h"
#include "ui/Alert.h"
#include "ui/Cards.h"

class QPushButton;

namespace quindle {

class StopProtectingCard : public ui::Card {
public:
    /// The question waiting in the confirmation dialog.
    enum class Ask { stop, uninstall, stopNow, uninstallNow };
    enum class State { stopping, scheduled, idle };
    using Local = SetupModel::Local;

    static constexpr const char* stopButton = "Stop protecting...";
    static constexpr const char* stopNowButton = "Stop now with Zorivode's password...";
    static constexpr const char* uninstallButton = "Uninstall Quindle...";
    static constexpr const char* scheduledStopNowButton = "Stop now...";
    static constexpr const char* cancelButton = "Cancel";
    static constexpr const char* stoppingTitle = "Stopping protection";
    static constexpr const char* stoppingNote =
        "Removing device management, Recovery Lock and the Zorivode account. This can take a few minutes. "
        "Keep this window open.";
    static constexpr const char* idleTitle = "Stop protecting this Mac";
    static constexpr const char* idleNote =
        "You'll be an administrator again, and everything quindle set up here is removed: device management, "
        "Recovery Lock, the Zorivode account and all blocking. The app stays, so you can sign in again with any "
        "email. Your rules stay on your account.";

    // Who holds the keys.
    static bool accepted(const Local& local);
    static bool serviceHoldsKeys(const Local& local);
    static bool personIsGuardian(const Local& local);

    /// The Zorivode's address, or "your Zorivode".
    static std::string guardian(const Local& local);
    /// How long a stop after the wait takes.
    static std::string timing(const Local& local);
    static State state(const SetupModel& m);

    /// The moment in the user's locale: medium date and short time ("15 Jan 2027, 08:00").
    static std::string when(Date at);
    static std::string scheduledTitle(Date at);
    static std::string scheduledNote(const Local& local);
    /// The scheduled state's buttons, in order.
    static std::vector<std::string> scheduledButtons(const Local& local);
    /// The idle state's buttons, in order.
    static std::vector<std::string> idleButtons(const Local& local);
    static std::string uninstallNote(const Local& local);
    /// The question a button asks; none for "Cancel", which asks nothing.
    static std::optional<Ask> askOf(const std::string& button, const Local& local);
    static ui::Alert alert(Ask ask, const Local& local);
    /// Runs what the dialog's action stands for.
    static void run(Ask ask, SetupModel& m);

    explicit StopProtectingCard(SetupModel& model, QWidget* parent = nullptr);

    /// The question on screen; none when no dialog is up.
    std::optional<Ask> confirm() const { return confirm_; }
    /// What the button of that title does.
    void press(const std::string& button);
    /// The card's buttons as shown now.
    std::vector<QPushButton*> buttons() const;

private:
    void rebuild();
    void ask(Ask question);

    SetupModel& model_;
    std::optional<Ask> confirm_;
};

}  // namespace quindle
