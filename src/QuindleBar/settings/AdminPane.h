#pragma once
// The settings window's Admin pane: the state of the administrator window with the one action
// that fits it, the administrator-rule changes that wait, and the rules of a window (its length,
// the pause before it, the windows a day and the hours one may be asked for), saved by the
// window's save bar.
//
//   makers[SettingsView::Pane::admin] = AdminPane::maker([&] { setup.showWindow(); });
//
// What the pane decides is in `hero`; the rules' words and faults are `RuleEdits::AdminDraft`'s.
// The window actions ("admin" "done", the ask sheet's request) go at once; the rules wait for Save.

#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QPointer>
#include <QWidget>

#include "base/Time.h"
#include "changes/RuleEdits.h"
#include "changes/Snapshot.h"
#include "ground/SettingsPanes.h"
#include "settings/PaneDrafts.h"

class QPushButton;
class QVBoxLayout;

namespace quindle {

class AskAdminSheet;
class Model;
class SetupSeams;
namespace ui {
class CountStepper;
class DurationPicker;
class HeroCard;
class HoursRow;
class PageEdits;
class PageEditsRegistration;
}  // namespace ui

class AdminPane : public QWidget {
public:
    /// The amber of the cards that say the user is, or is not, an administrator.
    static inline const QColor amber = QColor::fromRgb(224, 122, 26);

    /// The state card at the top, as the snapshot's administrator state decides it.
    struct Hero {
        enum class Action { none, turnOff, cancel, openSetup, ask };
        std::string symbol;
        QColor tint;
        std::string title;
        std::string detail;  ///< empty: no detail line
        Action action = Action::none;
        bool enabled = false;  ///< of the action's button
        std::string tooltip;   ///< of the ask button: the refusal while no window may be asked for
        bool operator==(const Hero&) const = default;
    };
    /// Times "HH:mm" and the lock's `whenText` in `calendar`, against `now`.
    static Hero hero(const Snapshot::Admin& admin, bool busy, Date now, const Calendar& calendar = Calendar());
    /// The title of an action's button: "Turn off", "Cancel", "Open Setup", "Ask for admin".
    static std::string actionTitle(Hero::Action action);

    /// The pane's maker for the settings window; "Open Setup" calls `openSetup`.
    static SettingsPanes::PaneMaker maker(std::function<void()> openSetup);

    /// Built from the model's snapshot and following it; `openSetup` shows the set-up window.
    AdminPane(Model& model, ui::PageEdits& edits, std::function<void()> openSetup, QWidget* parent = nullptr);

    const DraftHolder<RuleEdits::AdminDraft>& drafts() const { return drafts_; }
    /// The values on screen, edited by the controls.
    void edit(const RuleEdits::AdminDraft& draft);

    ui::HeroCard* heroCard() const { return heroCard_; }
    /// The hero's button; nullptr while the state has none.
    QPushButton* heroButton() const { return heroButton_; }
    ui::DurationPicker* lengthPicker() const { return length_; }
    ui::DurationPicker* pausePicker() const { return pause_; }
    ui::CountStepper* perDayStepper() const { return perDay_; }
    ui::HoursRow* hoursRow() const { return hours_; }
    /// The pending notes of the administrator rules.
    QWidget* pendingNotes() const { return notes_; }
    /// The ask-admin sheet while it is shown, else nullptr.
    AskAdminSheet* sheet() const;
    /// What the ask button does: shows the sheet.
    void showSheet();

private:
    void follow();
    /// The hero as the snapshot has it, in place.
    void showHero();
    QPushButton* makeHeroButton(Hero::Action action);
    void showDraft();
    void publish();

    Model& model_;
    std::function<void()> openSetup_;
    Snapshot snap_;
    std::optional<Snapshot::Admin> seededAdmin_;
    DraftHolder<RuleEdits::AdminDraft> drafts_;
    ui::PageEditsRegistration* registration_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    ui::HeroCard* heroCard_ = nullptr;
    QPushButton* heroButton_ = nullptr;
    Hero::Action heroAction_ = Hero::Action::none;
    QWidget* notes_ = nullptr;
    ui::DurationPicker* length_ = nullptr;
    ui::DurationPicker* pause_ = nullptr;
    ui::CountStepper* perDay_ = nullptr;
    ui::HoursRow* hours_ = nullptr;
    QPointer<AskAdminSheet> sheet_;
};

}  // namespace quindle
