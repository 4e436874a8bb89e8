#pragma once
// The Sets pane: an introduction, one card per set (each also takes dropped links and
// applications for its set), a block while there are no sets, the daily total's waiting changes
// and the daily total's card. The pane sends nothing itself; it keeps only which cards are
// expanded, by set name, so a card stays expanded when the sets come in another order, and a
// set named before it exists (a new set from the New set sheet) is drawn expanded when it comes.
//
//   makers[SettingsView::Pane::sets] = SetsPane::make;
//   SetsPane::intro(snapshot)   // "Sites and apps in a set are blocked outside its hours. ..."

#include <map>
#include <set>
#include <string>

#include <QWidget>

#include "changes/Snapshot.h"
#include "settings/SettingsView.h"
#include "ui/PageKit.h"

class QVBoxLayout;

namespace quindle {

class DailyTotalCard;
class Model;
class SetCard;
namespace ui {
class PageEdits;
}

class SetsPane : public QWidget {
public:
    static constexpr const char* emptyText = "No sets yet. Click New set to make one.";
    /// The introduction, with what more time waits for.
    static std::string intro(const Snapshot& s);
    /// The pane as the settings window builds it.
    static QWidget* make(const SettingsView::PaneContext& context);

    SetsPane(Model& model, const Snapshot& s, ui::PageEdits& edits, QWidget* parent = nullptr);

    /// The names whose cards are expanded, also of sets not (or no longer) listed.
    const std::set<std::string>& expanded() const { return expanded_; }
    /// The card of a set; nullptr when the set is not listed.
    SetCard* card(const std::string& name) const;
    /// The blocks of the pane, top to bottom, as now drawn.
    QWidget* introBlock() const { return intro_; }
    QWidget* emptyBlock() const { return empty_; }
    QWidget* notesBlock() const { return notes_; }
    DailyTotalCard* totalCard() const { return total_; }

private:
    void refresh(const Snapshot& s);

    Model& model_;
    ui::PageEdits& edits_;
    std::set<std::string> expanded_;
    std::map<std::string, SetCard*> cards_;
    QVBoxLayout* column_ = nullptr;
    QVBoxLayout* stack_ = nullptr;
    QWidget* intro_ = nullptr;
    QWidget* empty_ = nullptr;
    QWidget* notes_ = nullptr;
    DailyTotalCard* total_ = nullptr;
    ui::PlacedBlocks placed_;
};

}  // namespace quindle
