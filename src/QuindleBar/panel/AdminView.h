#pragma once
// The administrator window card: the window's state as the daemon reports it, and the action that
// fits: ask with a reason, cancel a request, reveal the temporary administrator's password, open
// a terminal, or turn the window off.
//
//   adminCard(snapshot, now, calendar, "fix the printer", model.busy())
//   // {kind off, lines {"On for 15 min, after a 1 hour pause. Available Mon-Fri 09:00-17:00."}, askEnabled true}
//
// Asking sends `adminAskWords` (AdminAsk.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "ground/AdminAsk.h"
#include "panel/PanelSections.h"
#include "ui/SectionKit.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

struct AdminCard {
    enum class Kind { on, pending, locked, notReady, off };
    Kind kind = Kind::off;
    /// Emerald while on, orange while locked; none otherwise.
    std::optional<ui::Tint> tint;
    /// "On until 15:00, 25 min left.", "Admin turns on at ...", "Locked until ..."; empty when none.
    std::string headline;
    /// The caption lines under it: the window's reason, the lock's reasons, the not-ready line, or
    /// what asking gives.
    std::vector<std::string> lines;
    std::string account;
    /// The field's prompt, and whether "Ask" may be pressed and why not (off only).
    std::string prompt;
    bool askEnabled = false;
    std::string askTooltip;
    bool operator==(const AdminCard&) const = default;
};

AdminCard adminCard(const Snapshot& s, Date now, const Calendar& calendar, std::string_view typed, bool busy);

class AdminView : public PanelSectionView {
public:
    explicit AdminView(Model& m, Calendar calendar = Calendar(), QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;
    /// Return in the field and "Ask": sends a request when the reason is long enough.
    void ask();

    const AdminCard& card() const { return card_; }
    QLabel* headlineLabel() const { return headline_; }
    /// The caption lines, in order.
    const std::vector<QLabel*>& lineLabels() const { return lines_; }
    /// nullptr where the state has none.
    QPushButton* button(const std::string& objectName) const;
    QLineEdit* field() const { return field_; }
    /// The credential rows' values by label ("Account", "Password").
    std::vector<std::string> credentials() const;

private:
    void build();

    Model& m_;
    Calendar calendar_;
    std::optional<Snapshot> snap_;
    Date now_;
    std::string reason_;
    AdminCard card_;
    std::string shownPassword_;
    QWidget* box_ = nullptr;
    QLabel* headline_ = nullptr;
    std::vector<QLabel*> lines_;
    QLineEdit* field_ = nullptr;
};

}  // namespace quindle
