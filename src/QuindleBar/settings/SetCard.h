#pragma once
// The card of one set on the Sets pane: a header that states the set at a glance (its members,
// name, whether it is open, today's use, its hours, summary chips and the changes to it that
// wait) and, while expanded, the set's editor under it. The card holds the set's draft and keeps
// it in the window's store as the page entry "set." and the set's name, expanded or not.
//
//   auto* card = new SetCard(model, set, edits, {[&] { return open.contains(set.name); },
//                                               [&](bool on) { on ? open.insert(n) : open.erase(n); }});
//   card->setSet(newer);                       // on every snapshot; an unsaved edit survives
//   card->editor()->levels()->choose(0);       // the editor under the header edits the draft
//
// What the header says is decided by the static functions, for tests and other views.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The rules' headers come before Qt's, whose "slots" keyword would take the week's method.
#include "base/Time.h"
#include "changes/RuleEdits.h"
#include "changes/Snapshot.h"
#include "settings/PaneBindings.h"
#include "settings/PaneDrafts.h"

#include <QColor>
#include <QWidget>

#include "settings/SetEditor.h"

class QAbstractButton;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace quindle {

class Model;
namespace ui {
class PageEdits;
class PageEditsRegistration;
class RowGroup;
class WeekStrip;
}  // namespace ui

class SetCard : public QWidget, public SetEditor::Card {
public:
    static constexpr int animationMs = 150;

    /// The pill: "Open" in cobalt, "Opening" in orange, else "Closed" in the secondary colour.
    struct State {
        enum class Colour { cobalt, orange, secondary };
        std::string text;
        Colour colour = Colour::secondary;
        bool operator==(const State&) const = default;
    };
    /// `s` is the model's snapshot, absent while there is none.
    static State state(const Snapshot* s, const std::string& name);
    /// The set as the waiting changes will leave it; none without a snapshot or such an entry.
    static std::optional<Snapshot::SetInfo> asked(const Snapshot* s, const std::string& name);
    /// What edits are measured against: the asked set when there is one, else the saved set.
    static RuleEdits::SetDraft baseDraft(const Snapshot* s, const Snapshot::SetInfo& set);
    /// "Patient", "15 min at a time" or "Always closed", "5 min cooldown", "Asks for a reason",
    /// "3 sites", "1 app", "2 categories", in that order, each only where it applies.
    static std::vector<std::string> chips(const Snapshot::SetInfo& set);
    /// The saved week in words, its lines joined by ". ".
    static std::string hoursLine(const Snapshot::SetInfo& set);
    /// Whether the header shows the budget bar (a budget and what is left of it) or the meter.
    static bool showsBudget(const Snapshot::SetInfo& set);
    /// The meter's words: "2 of 3 today".
    static std::string countText(const Snapshot::SetInfo& set);
    /// The set's waiting changes, in order, without the removals of members (the members strip
    /// shows those).
    static std::vector<Snapshot::Pending> pendingHere(const Snapshot* s, const std::string& name);
    /// "Asked for: access 30 min. Takes effect at 15:00." or "... Waiting for your Zorivode.".
    static std::string askedLine(const Snapshot::Pending& pending, const std::string& name, Date now,
                                 const Calendar& calendar = Calendar());

    /// The pane's two-way expanded flag of this card's set.
    struct Expanded {
        std::function<bool()> get;
        std::function<void(bool)> set;
    };

    SetCard(Model& model, Snapshot::SetInfo set, ui::PageEdits& edits, Expanded expanded,
            QWidget* parent = nullptr);

    ~SetCard() override;

    const Snapshot::SetInfo& set() const override { return set_; }
    /// A newer saved set (or the same one on a new snapshot): the header is drawn anew and the
    /// draft seeded again when the set or its asked version changed.
    void setSet(Snapshot::SetInfo set);
    /// Draws the expanded flag's value; the header's click writes it through the pane.
    void syncExpanded();
    bool expanded() const { return shownExpanded_; }
    /// Flips the expanded flag, as a click on the header does.
    void toggle();

    /// The draft and what it is seeded from; the editor edits through `binding` or `editDraft`.
    const DraftHolder<RuleEdits::SetDraft>& drafts() const override { return drafts_; }
    /// The draft's binding: each write registers what the draft sends, then runs `after`.
    DraftBinding<RuleEdits::SetDraft> binding(std::function<void()> after = {}) override;
    /// Stores the editor's new values and registers what they send.
    void editDraft(RuleEdits::SetDraft draft) override;
    /// What the card's page entry holds now.
    std::vector<RuleEdits::Words> commands() const { return drafts_.commands(); }

    /// The part under the header, shown only while expanded: the place of the set's editor.
    QWidget* editorSlot() const { return slot_; }
    SetEditor* editor() const { return editor_; }

    QAbstractButton* header() const { return header_; }
    QLabel* nameLabel() const { return name_; }
    QLabel* pillLabel() const { return pill_; }
    /// The meter's "2 of 3 today"; nullptr while the budget bar shows.
    QLabel* countLabel() const { return count_; }
    /// The budget bar or the meter.
    QWidget* usage() const { return usage_; }
    QLabel* hoursLabel() const { return hours_; }
    const std::vector<std::string>& chipTexts() const { return chips_; }
    const std::vector<QLabel*>& askedLabels() const { return asked_; }
    /// The chevron's turn in degrees: 0 collapsed, 180 expanded (between while it turns).
    double turn() const { return turn_; }

private:
    struct HeaderFacts;
    void buildHeader();
    void seed();
    void publish();

    Model& model_;
    Snapshot::SetInfo set_;
    std::optional<Snapshot::SetInfo> lastAsked_;
    Expanded expanded_;
    bool shownExpanded_ = false;
    DraftHolder<RuleEdits::SetDraft> drafts_;
    ui::PageEditsRegistration* registration_ = nullptr;
    SetEditor* editor_ = nullptr;

    ui::RowGroup* group_ = nullptr;
    QAbstractButton* header_ = nullptr;
    QWidget* headerContent_ = nullptr;
    QLabel* name_ = nullptr;
    QLabel* pill_ = nullptr;
    QLabel* count_ = nullptr;
    QWidget* usage_ = nullptr;
    QLabel* hours_ = nullptr;
    std::vector<std::string> chips_;
    std::vector<QLabel*> asked_;
    std::unique_ptr<HeaderFacts> shownFacts_;
    QWidget* chevron_ = nullptr;
    QWidget* slot_ = nullptr;
    double turn_ = 0;
    QVariantAnimation* turning_ = nullptr;
};

}  // namespace quindle
