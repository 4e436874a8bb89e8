#pragma once
// The Breaks pane of the settings window: where the user stands with the current break (a ring of
// the time away counted in this window, a title and sentence, and what Quindle can see of the
// keyboard and mouse), the waiting changes of the break rules, and the rules themselves: the
// switch, the window and the time away it needs, and the grace steps after a forced lock.
//
//   makers[SettingsView::Pane::breaks] = BreaksPane::maker(&presence);
//
// The rules are edited in a draft registered with the window's store as "breaks"; the draft is
// seeded again whenever the snapshot's breaks change. `warn` and `idle` have no control here and
// ride along unchanged. The static functions hold everything the pane decides, for tests.

#include <cstdint>
#include <optional>
#include <string>

#include <QColor>
#include <QWidget>

// The core's week has a member named like a Qt keyword: its headers are read with the keyword
// put aside, so that this header may follow Qt's.
#pragma push_macro("slots")
#undef slots
#include "changes/RuleEdits.h"
#pragma pop_macro("slots")
#include "changes/Snapshot.h"
#include "settings/PaneDrafts.h"
#include "settings/SettingsView.h"

class QLabel;
class QVBoxLayout;

namespace quindle {

class Presence;

class GraceTiles;
class Model;
namespace ui {
class PageEdits;
class PageEditsRegistration;
class SwitchRow;
class DurationPicker;
class Dot;
}  // namespace ui

class BreaksPane : public QWidget {
public:
    /// The pane's tint, and the ring's arc when no break is enforced.
    static QColor teal();

    /// What the state block shows.
    struct Now {
        int64_t done = 0;      ///< seconds away that count: credit, held to 0 ... required
        int64_t left = 0;      ///< seconds still to take; negative once more was taken
        double fraction = 0;   ///< of the ring, 0 ... 1
        bool arc = false;      ///< the ring shows its arc (breaks are on)
        bool enforcing = false;  ///< the arc is orange
        std::string figure;    ///< minutes of `done`: "12"
        std::string under;     ///< "of 15 min"
        std::string ringName;  ///< "12 of 15 minutes away"
        std::string title;
        std::string sentence;
        bool operator==(const Now&) const = default;
    };
    static Now now(const Snapshot::Breaks& b);

    /// Whether the presence reporter runs and watches the keyboard; none runs without one.
    static bool keyboardWatched(const Presence* reporter);
    /// The presence sentence; `keyboard`: the reporter runs and watches the keyboard.
    static std::string presence(const Snapshot::Breaks& b, bool keyboard);
    /// The dot is green: presence was reported at most 59 s ago; else orange.
    static bool presenceFresh(const Snapshot::Breaks& b);

    /// The choices of the grace steps, and the tiles' names.
    static const std::vector<int64_t>& graceChoices();
    static const std::vector<std::string>& graceNames();

    /// The maker the settings window plugs in; `reporter` is the program's presence reporter,
    /// none where it runs none.
    static SettingsView::PaneMaker maker(const Presence* reporter = nullptr);

    BreaksPane(Model& model, const Snapshot& s, ui::PageEdits& edits, const Presence* reporter = nullptr,
               QWidget* parent = nullptr);

    /// The draft form of the rules: what the controls show is `drafts().value()`.
    const DraftHolder<RuleEdits::BreaksDraft>& drafts() const { return drafts_; }
    /// Seeds the draft from the breaks shown now.
    void seed();

    // The parts tests read and drive.
    QWidget* ring() const { return ring_; }
    QLabel* titleLabel() const { return title_; }
    QLabel* sentenceLabel() const { return sentence_; }
    QLabel* presenceLabel() const { return presence_; }
    /// The dot's colour as drawn.
    QColor presenceDot() const;
    QWidget* pendingNotes() const { return pending_; }
    ui::SwitchRow* enforceRow() const { return enforce_; }
    ui::DurationPicker* windowPicker() const { return window_; }
    ui::DurationPicker* requiredPicker() const { return required_; }
    GraceTiles* graceTiles() const { return grace_; }

private:
    QWidget* makeNow();
    QWidget* makeRules();
    void follow();
    void refreshNow();
    void refreshPending();
    void refreshControls();
    void publish();

    Model& model_;
    const Presence* reporter_;
    Snapshot s_;
    DraftHolder<RuleEdits::BreaksDraft> drafts_;

    QVBoxLayout* column_ = nullptr;
    QWidget* ring_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* sentence_ = nullptr;
    ui::Dot* dot_ = nullptr;
    QLabel* presence_ = nullptr;
    QWidget* pending_ = nullptr;
    QWidget* rules_ = nullptr;
    ui::SwitchRow* enforce_ = nullptr;
    ui::DurationPicker* window_ = nullptr;
    ui::DurationPicker* required_ = nullptr;
    GraceTiles* grace_ = nullptr;
    ui::PageEditsRegistration* registration_ = nullptr;
};

}  // namespace quindle
