#pragma once
// The panel's headline: what governs the Mac right now (a break, a freeze, focus, an open set, a
// set about to open, the closed state or a cooldown) over one sentence, and the quick actions
// that close everything for a while.
//
//   HeaderState st = headerState(snapshot, now, calendar);  // {"scope", "Focus until 15:30, 25 min left.", cobalt, ...}
//   switch (headerControl(snapshot)) { ... }                 // End, nothing, or the moon menu
//
// The widget follows these; its moon menu sends focus sessions and asks before freezing.

#include <string>
#include <string_view>
#include <vector>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "panel/PanelSections.h"
#include "ui/Alert.h"
#include "ui/SectionKit.h"

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;

namespace quindle {

struct HeaderState {
    std::string symbol;
    std::string text;
    ui::Tint tint = ui::Tint::primary;
    std::string sub;
    bool operator==(const HeaderState&) const = default;
};

/// The first state that holds at `now`; times "HH:mm" and dates `whenText` in `calendar`.
HeaderState headerState(const Snapshot& s, Date now, const Calendar& calendar);

/// The control at the headline's end: "End" while focus runs; none while frozen or on a break;
/// else the moon menu.
enum class HeaderControl { end, none, menu };
HeaderControl headerControl(const Snapshot& s);

/// One entry of the moon menu; an entry without words asks for the freeze confirmation.
struct HeaderMenuEntry {
    std::string title;
    std::vector<std::string> words;
    bool operator==(const HeaderMenuEntry&) const = default;
};
/// The menu's entries in order; a divider stands before the last.
std::vector<HeaderMenuEntry> headerMenu();
inline constexpr std::string_view headerMenuTip = "Close every set for a while";
/// The words of "End".
std::vector<std::string> endFocusWords();
/// The freeze confirmation: its one action "Freeze" sends ["freeze"].
ui::Alert freezeConfirmation();

class HeaderView : public PanelSectionView {
public:
    HeaderView(Model& m, Calendar calendar = Calendar(), QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;

    const HeaderState& state() const { return state_; }
    QLabel* textLabel() const { return text_; }
    QLabel* subLabel() const { return sub_; }
    /// The picture: the application's icon, or the state's symbol when the icon does not load.
    QLabel* picture() const { return picture_; }
    /// nullptr unless focus runs.
    QPushButton* endButton() const { return end_; }
    /// nullptr unless the moon menu shows.
    QToolButton* menuButton() const { return moon_; }
    QMenu* menu() const { return menu_; }
    /// Chooses "Freeze until morning...": asks, and sends ["freeze"] only on "Freeze".
    void askFreeze();

private:
    void showControl(HeaderControl control);
    void paintPicture();

    Model& m_;
    Calendar calendar_;
    HeaderState state_;
    bool iconLoaded_ = false;
    std::optional<HeaderControl> control_;
    QLabel* picture_;
    QLabel* text_;
    QLabel* sub_;
    QWidget* controlBox_;
    QPushButton* end_ = nullptr;
    QToolButton* moon_ = nullptr;
    QMenu* menu_ = nullptr;
};

}  // namespace quindle
