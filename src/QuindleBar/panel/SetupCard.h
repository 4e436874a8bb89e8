#pragma once
// "Setup to finish": the parts of this Mac's protection that are not finished yet, each with an
// "Open" button to its set-up page, and "Not today" to hide the card until the same time
// tomorrow. Some items come from checks of this Mac, the rest from the daemon's waiting lines
// about secrets the Zorivode still has to receive or confirm.
//
//   auto local = lookLocally(snapshot.management, checks);   // off the main thread: it asks the daemon
//   setupItems(local, snapshot.waiting)
//   // {{"Keyboard access is off, so breaks count only the mouse.", "keyboard"}, ...}

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "panel/PanelSections.h"

class QLabel;
class QPushButton;

namespace quindle {

class LocalChecks;

struct SetupItem {
    std::string text;
    /// The set-up window's step that "Open" shows.
    std::string step;
    bool operator==(const SetupItem&) const = default;
};

/// The default that keeps the card hidden until a date.
inline constexpr std::string_view hiddenUntilKey = "setupCardHiddenUntil";

/// The checks of this Mac, in the card's order. Asks the daemon (through `checks`) for the Chrome
/// extension only when Chrome is installed, and for device management only when the snapshot
/// says it is not installed.
std::vector<SetupItem> lookLocally(bool management, LocalChecks& checks);
/// The local items followed by the waiting lines the card takes over, in their order.
std::vector<SetupItem> setupItems(const std::vector<SetupItem>& local, const std::vector<std::string>& waiting);
/// When "Not today" at `now` hides the card until: one calendar day later.
Date notTodayUntil(Date now, const Calendar& calendar);

class SetupCard : public PanelSectionView {
public:
    /// `defaultsFile` is the app's defaults store (empty: the user's own suite).
    SetupCard(PanelServices& services, Calendar calendar = Calendar(), std::string defaultsFile = "",
              QWidget* parent = nullptr);
    ~SetupCard() override;
    void refresh(const Snapshot& s, Date now) override;
    /// Runs the local checks off the main thread; their items arrive on it. A look still running
    /// is not started again.
    void look();
    /// "Not today": hides the card until the same time tomorrow, remembered across restarts.
    void notToday();

    const std::vector<SetupItem>& items() const { return items_; }
    bool shown() const { return box_ != nullptr; }
    bool looking() const { return *looking_; }
    Date hiddenUntil() const { return hiddenUntil_; }
    /// The items' text labels and their "Open" buttons, in order; "Not today".
    std::vector<QLabel*> texts() const;
    std::vector<QPushButton*> openButtons() const;
    QPushButton* notTodayButton() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void setLocal(std::vector<SetupItem> local);

    PanelServices& services_;
    Calendar calendar_;
    std::string defaultsFile_;
    std::optional<Snapshot> snap_;
    Date now_;
    Date hiddenUntil_;
    std::vector<SetupItem> local_;
    std::vector<SetupItem> items_;
    std::shared_ptr<std::atomic<bool>> looking_ = std::make_shared<std::atomic<bool>>(false);
    QWidget* box_ = nullptr;
    QWidget* title_ = nullptr;
    /// The window whose showing starts a look: the card itself hides while it has nothing to show.
    QObject* watchedWindow_ = nullptr;
};

}  // namespace quindle
