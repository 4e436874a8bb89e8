#pragma once
// The Focus pane: start a focus session of one of four lengths or end the running one, the
// earned-time card, and the sharing switch with the two Shortcut names.
//
//   makers[SettingsView::Pane::focus] = FocusPane::make;
//
// Starting, ending and sharing go to the daemon at once; the Shortcut names are an unsaved page
// edit ("focus.shortcuts") that the window's save bar sends. What the pane shows and sends is
// decided by the static functions below, which tests call without a window; the pane follows the
// model's snapshot on its own.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

// The core's week has a member named like a Qt keyword: its headers are read with that
// keyword put aside.
#pragma push_macro("slots")
#undef slots
#include "base/Time.h"
#include "changes/Snapshot.h"
#include "settings/PaneDrafts.h"
#pragma pop_macro("slots")
#include "settings/SettingsView.h"
#include "ui/PageKit.h"

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class EarnedCard;
class Model;

namespace ui {
class PageEdits;
class PageEditsRegistration;
class SwitchRow;
}  // namespace ui

/// The two Shortcut names as edited over the saved ones, and the commands that save them.
class FocusShortcutsEdits {
public:
    using Commands = std::vector<std::vector<std::string>>;

    explicit FocusShortcutsEdits(const Snapshot& s);

    /// "shortcut", "focus-start" or "focus-end", then the name exactly as typed (one word,
    /// spaces kept) or "off" for an empty one; only for a name that differs from the saved one.
    static Commands commands(const std::optional<std::string>& start, const std::optional<std::string>& end,
                             const Snapshot& s);
    Commands commands() const;

    /// What each field shows: the edit, else the saved name.
    const std::string& start() const { return start_.value(); }
    const std::string& end() const { return end_.value(); }
    /// Absent while the field is unedited.
    const std::optional<std::string>& startEdit() const { return start_.override(); }

    void typeStart(std::string text) { start_.set(std::move(text)); }
    void typeEnd(std::string text) { end_.set(std::move(text)); }
    /// Both edits dropped.
    void revert();
    /// A new snapshot: an edit goes when the saved name it stands over changed.
    void watch(const Snapshot& s);

private:
    OverrideHolder<std::string> start_;
    OverrideHolder<std::string> end_;
};

/// The two rows that name the Shortcuts run when a session starts and ends; their edits are the
/// page entry "focus.shortcuts".
class FocusShortcutsRows : public QWidget {
public:
    FocusShortcutsRows(const Snapshot& s, ui::PageEdits& edits, QWidget* parent = nullptr);

    /// A newer snapshot: an edit whose saved name changed is dropped and the field shows the new one.
    void setSnapshot(const Snapshot& s);
    /// What the save bar's Revert (and a successful Save) does.
    void revert();

    const FocusShortcutsEdits& edits() const { return edits_; }
    QLineEdit* startField() const { return start_; }
    QLineEdit* endField() const { return end_; }

private:
    void showNames();
    void publish();

    FocusShortcutsEdits edits_;
    ui::PageEditsRegistration* entry_ = nullptr;
    QLineEdit* start_ = nullptr;
    QLineEdit* end_ = nullptr;
};

class FocusPane : public QWidget {
public:
    /// One offered length: the number and unit on its tile, and the command word.
    struct Length {
        const char* number;
        const char* unit;
        const char* word;
    };
    static constexpr std::array<Length, 4> lengths{{
        {"25", "minutes", "25m"},
        {"50", "minutes", "50m"},
        {"90", "minutes", "90m"},
        {"3", "hours", "3h"},
    }};

    /// "Focusing until 00:40": hours and minutes only, whatever the day.
    static std::string runningTitle(Date until, const Calendar& calendar = Calendar());
    /// "Every set is closed until it ends." or "So far: Mail 12 min, Notes 3 min" (four at most).
    static std::string runningDetail(const std::vector<Snapshot::Stats::NameCount>& apps);
    /// "Focus for 25 minutes".
    static std::string tileName(const Length& length);
    /// "focus", "25m".
    static std::vector<std::string> tileWords(const Length& length);
    /// The tiles take a click unless a command is under way or a freeze runs.
    static bool tilesEnabled(const Snapshot& s, bool busy);
    /// "Last session: " and the daemon's account and "."; absent without one.
    static std::optional<std::string> lastSession(const Snapshot& s);
    static std::vector<std::string> endWords() { return {"focus", "end"}; }
    /// "sharing", "focus-apps", "on" or "off" (sent after "change").
    static std::vector<std::string> sharingWords(bool on);
    /// The switch's detail, with when turning it off takes effect.
    static std::string sharingDetail(const Snapshot& s);

    /// The maker the settings window plugs in.
    static QWidget* make(const SettingsView::PaneContext& context);

    FocusPane(Model& model, const Snapshot& s, ui::PageEdits& edits, QWidget* parent = nullptr);
    FocusPane(Model& model, const Snapshot& s, ui::PageEdits& edits, Calendar calendar, QWidget* parent = nullptr);

    /// "End session" while a session runs, else nullptr.
    QPushButton* endButton() const { return end_; }
    /// The four tiles while no session runs, else empty.
    const std::vector<QAbstractButton*>& tiles() const { return tiles_; }
    /// The running card's title and detail, the start group's last-session line; nullptr when not shown.
    QWidget* focusCard() const { return card_; }
    /// The earned-time card; nullptr without earned-time information.
    EarnedCard* earnedCard() const { return earned_; }
    ui::SwitchRow* sharingRow() const { return sharing_; }
    FocusShortcutsRows* shortcutsRows() const { return shortcuts_; }

private:
    void follow();
    void followNotes(const Snapshot& s);
    void rebuildCard(const Snapshot& s);
    void placeEarned(const Snapshot& s);
    void refreshEnabled();
    void refreshSharing(const Snapshot& s);
    void keepTabOrder();
    QWidget* startGroup(const Snapshot& s);

    /// What the focus card is drawn from; it is drawn anew only when this changes.
    struct CardKey {
        std::optional<Date> focusUntil;
        std::vector<Snapshot::Stats::NameCount> focusApps;
        std::optional<std::string> lastFocus;
        bool operator==(const CardKey&) const = default;
    };

    Model& model_;
    ui::PageEdits& edits_;
    Calendar calendar_;
    std::optional<CardKey> cardKey_;
    std::optional<Date> frozenUntil_;
    std::string sharingDetail_;
    ui::PlacedBlocks placed_;

    QVBoxLayout* stack_ = nullptr;
    QWidget* notes_ = nullptr;
    QWidget* card_ = nullptr;
    QPushButton* end_ = nullptr;
    std::vector<QAbstractButton*> tiles_;
    EarnedCard* earned_ = nullptr;
    QWidget* sharingSlot_ = nullptr;
    ui::SwitchRow* sharing_ = nullptr;
    FocusShortcutsRows* shortcuts_ = nullptr;
};

}  // namespace quindle
