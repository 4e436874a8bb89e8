#pragma once
// The set-up window's device-management page: one card, chosen from the daemon's word on the
// profile (`local.management`) and the service's in the `me` reply: the Mac is managed (with the
// state of Recovery Lock), management is not offered yet, or the two steps that install the
// profile. While the install card is on screen the local facts are read again every 4 s (resting
// while the page is hidden); when that watch ends (the profile is in, the card or the page goes)
// the replies are fetched once, quietly, so the managed card gets the service's Recovery Lock
// state. `ManagementView` decides what shows; the page draws it.
//
//   auto* page = new ManagementPage(model);   // the set-up window shows it on its step

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "setup/SetupPageKit.h"

class QLabel;
class QPushButton;

namespace quindle {

class SetupModel;
namespace ui {
class Card;
}  // namespace ui

namespace ManagementView {

inline constexpr const char* title = "Device management";
inline constexpr const char* intro =
    "Device management keeps Quindle's protection in place. It turns on Recovery Lock, so nobody can change your Mac "
    "from Recovery without a password your Zorivode holds. It also keeps the Chrome profile up to date and Quindle "
    "running. Only your Zorivode can remove it.";
inline constexpr const char* managed = "Quindle manages your Mac.";
inline constexpr const char* notYet = "Device management isn't available yet. This page will offer it when it is.";
inline constexpr const char* stepsTitle = "Two steps";
inline constexpr const char* steps =
    "1. Press the button below. Quindle saves its profile and opens System Settings.\n"
    "2. In Device Management, choose Quindle and press Install. macOS asks for an administrator password. During "
    "first setup that's yours; later, turn on admin or ask your Zorivode.";
inline constexpr const char* install = "Install the management profile";
/// What Recovery Lock's failure gives as its reason when the service names none.
inline constexpr const char* refused = "your Mac refused it";
/// Seconds between two readings of the local facts while the profile is awaited.
inline constexpr double watchSeconds = 4;

struct Facts {
    bool answered = false;  ///< a `me` reply has come
    bool available = false;  ///< the service can offer management to this Mac
    bool managed = false;    ///< the daemon or the service says the profile is in
    std::string recoveryLock;
    std::string why = refused;

    /// From the `me` reply (its "mdm" dictionary; anything else there reads as empty) and the
    /// daemon's word on the profile.
    static Facts of(const Json& me, bool management);
    static Facts of(const SetupModel& m);
};

enum class Shown { managed, waiting, install };
/// The one card the page shows.
Shown shown(const Facts& f);

/// One status line: its text and state (done, failed, or pending while none).
struct Line {
    std::string text;
    std::optional<bool> done;
    bool operator==(const Line&) const = default;
};
/// The managed card's lines: Recovery Lock, the Chrome profile, Quindle running.
std::vector<Line> managedLines(const Facts& f);
/// The managed card warns (orange, its heading without the check) when Recovery Lock failed.
bool managedWarns(const Facts& f);
/// A line's mark: the emerald check when done, the orange exclamation when failed, the clock while
/// pending.
LineMark mark(std::optional<bool> done);
/// The install button acts only while nothing else runs.
bool canInstall(bool busy);

}  // namespace ManagementView

class ManagementPage : public QWidget {
public:
    explicit ManagementPage(SetupModel& model, QWidget* parent = nullptr);
    ~ManagementPage() override;

    /// One status line of the managed card.
    static SymbolLine* line(const std::string& text, std::optional<bool> done, QWidget* parent = nullptr);

    // What tests look at.
    ManagementView::Shown shownCard() const { return shown_; }
    ui::Card* managedCard() const { return managedCard_; }
    SymbolLine* managedLabel() const { return managedLabel_; }
    const std::vector<SymbolLine*>& managedLines() const { return lines_; }
    ui::Card* waitingCard() const { return waitingCard_; }
    SymbolLine* waitingLabel() const { return waitingLabel_; }
    ui::Card* installCard() const { return installCard_; }
    QLabel* stepsTitleLabel() const { return stepsTitle_; }
    QLabel* stepsLabel() const { return steps_; }
    QPushButton* installButton() const { return button_; }
    /// The watch for the profile runs.
    bool watching() const { return watch_.running(); }

private:
    void refresh();
    /// Ends the watch, if one runs or rests, with its one quiet refresh.
    void endWatch();

    SetupModel& m_;
    ManagementView::Shown shown_ = ManagementView::Shown::install;
    ui::Card* managedCard_ = nullptr;
    SymbolLine* managedLabel_ = nullptr;
    std::vector<SymbolLine*> lines_;
    ui::Card* waitingCard_ = nullptr;
    SymbolLine* waitingLabel_ = nullptr;
    ui::Card* installCard_ = nullptr;
    QLabel* stepsTitle_ = nullptr;
    QLabel* steps_ = nullptr;
    QPushButton* button_ = nullptr;
    KeyedRepeat<bool> watch_;
};

}  // namespace quindle
