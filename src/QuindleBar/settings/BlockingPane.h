#pragma once
// The settings pane of what is blocked whatever the sets say, and of how blocking is done: the
// always-blocked and always-allowed lists side by side, the three switches of the blocking
// mechanism, and the Dock switch of this Mac.
//
//   BlockingPane::maker(process);   // the application's: the Dock switch re-applies through the process
//
// Each control acts one way only: list edits go to the daemon at once as "change" commands, the
// three switches edit a draft that the window's save bar sends (page entry "blocking"), and the
// Dock switch writes the application's "fadeClosedApps" default and re-applies the Dock fade,
// sending nothing.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QWidget>

#include "UserDefaults.h"
#include "changes/Snapshot.h"
#include "settings/SettingsView.h"
// The drafts bring the week, whose slots() Qt's "slots" keyword would take.
#pragma push_macro("slots")
#undef slots
#include "changes/RuleEdits.h"
#include "settings/PaneDrafts.h"
#pragma pop_macro("slots")

class QHBoxLayout;
class QLabel;
class QVBoxLayout;

namespace quindle {

class ProcessSeams;
namespace ui {
class DropIntoSet;
class MembersStrip;
class PageEditsRegistration;
class SitesEditor;
class SwitchRow;
}  // namespace ui

class BlockingPane : public QWidget {
public:
    /// Where the Dock switch keeps its value, and what brings the Dock in line after a change.
    struct Dock {
        std::optional<platform::UserDefaults> defaults;  ///< the application's; none without a home folder
        std::function<void()> apply;
    };

    /// The page entry of the three switches.
    static constexpr const char* entry = "blocking";
    /// The note over the always-allowed list, ending with when an addition takes effect.
    static std::string allowedNote(const Snapshot& s);

    /// The pane's maker for the settings window.
    static SettingsView::PaneMaker maker(Dock dock);
    /// The pane's maker with the application's defaults and the process's Dock fade.
    static SettingsView::PaneMaker maker(ProcessSeams& process);

    BlockingPane(Model& model, const Snapshot& s, ui::PageEdits& edits, Dock dock, QWidget* parent = nullptr);

    /// The switches as drafted; `draft` and `seededFrom` are absent until the first seeding.
    const DraftHolder<RuleEdits::BlockingDraft>& switches() const { return switches_; }
    /// Seeds the draft from the saved switches of the last snapshot (field by field over an edit).
    void seed();
    /// Back to the saved switches.
    void revert();

    ui::MembersStrip* blockedStrip() const { return strip_; }
    ui::SitesEditor* allowedEditor() const { return allowed_; }
    /// The Always blocked column, the drop target of the list "always".
    QWidget* blockedColumn() const { return blockedColumn_; }
    ui::SwitchRow* dnsRow() const { return dnsRow_; }
    ui::SwitchRow* safeSearchRow() const { return safeRow_; }
    ui::SwitchRow* blocklistRow() const { return listRow_; }
    ui::SwitchRow* fadeRow() const { return fadeRow_; }
    /// The waiting changes of the switches; hidden while there are none.
    QWidget* notes() const { return notes_; }

private:
    void follow();
    void followNotes(const Snapshot& s);
    void buildLists(const Snapshot& s);
    void showSwitches();
    void publish();

    Model& model_;
    // What the pane shows of the last snapshot, to tell what a newer one changes; the lists
    // themselves are the strip's and the editor's.
    RuleEdits::BlockingDraft saved_;
    std::string moreTime_;
    std::map<std::string, int64_t> categoryCounts_;
    Dock dock_;
    DraftHolder<RuleEdits::BlockingDraft> switches_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* notes_ = nullptr;
    QWidget* lists_ = nullptr;
    QWidget* blockedColumn_ = nullptr;
    ui::MembersStrip* strip_ = nullptr;
    ui::SitesEditor* allowed_ = nullptr;
    QLabel* allowedNote_ = nullptr;
    ui::DropIntoSet* drop_ = nullptr;
    ui::SwitchRow* dnsRow_ = nullptr;
    ui::SwitchRow* safeRow_ = nullptr;
    ui::SwitchRow* listRow_ = nullptr;
    ui::SwitchRow* fadeRow_ = nullptr;
    ui::PageEditsRegistration* registration_ = nullptr;
};

}  // namespace quindle
