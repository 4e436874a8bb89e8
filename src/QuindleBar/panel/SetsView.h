#pragma once
// The panel's sets: one row per set with its members, today's gauge, what its rules are and the
// one action that fits (open it with a reason when it asks for one, close it, or cancel an
// opening that waits out its pause). Links and applications dropped on a set's tile join it.
//
//   setRows(snapshot, now, {{"news", "reading the paper"}}, model.busy())[0]
//   // {name "news", description "Patient: 15 min at a time, Mon-Fri 09:00-17:00", control open, ...}
//
// A reason is judged as the daemon will read it: its words joined by single spaces.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "panel/PanelSections.h"
#include "ui/SectionKit.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

inline constexpr std::string_view noSetsText = "No sets yet. Add one in Settings.";

struct SetRow {
    std::string name;
    /// A budget bar when the set has a budget and the snapshot tells what is left; else a meter.
    enum class Gauge { meter, budget };
    Gauge gauge = Gauge::meter;
    /// Meter: used of perDay. Budget: left of the budget.
    int64_t amount = 0, total = 0;
    bool weekly = false;
    /// Emerald for the open set, cobalt for the others.
    ui::Tint tint = ui::Tint::cobalt;
    std::string description;
    /// "For: " and the reason, for the open or pending set.
    std::optional<std::string> forLine;
    /// Close with a countdown to the end, Cancel with a countdown to the opening, or Open.
    enum class Control { close, cancel, open };
    Control control = Control::open;
    std::string countdown;
    /// The reason field and its prompt.
    bool showsField = false;
    std::string prompt;
    bool openEnabled = false;
    std::string openTooltip;
    bool operator==(const SetRow&) const = default;
};

/// "Patient: 15 min at a time, Mon-Fri 09:00-17:00"; "always closed" for a set never opened.
std::string setDescription(const Snapshot::SetInfo& set);
/// The words of a typed reason: split at spaces and tabs, empty pieces dropped.
std::vector<std::string> reasonWords(std::string_view typed);
/// The reason's length as the daemon counts it: its words joined by single spaces, in
/// user-perceived characters.
int64_t reasonLength(std::string_view typed);
/// "open", the set's name, then each word of the reason.
std::vector<std::string> openWords(const std::string& set, std::string_view typed);
/// What Return in a set's reason field sends; none while the reason is too short.
std::optional<std::vector<std::string>> submitWords(const Snapshot::SetInfo& set, std::string_view typed);

/// The rows of every set, in the snapshot's order; `reasons` holds what is typed per set.
std::vector<SetRow> setRows(const Snapshot& s, Date now, const std::map<std::string, std::string>& reasons,
                            bool busy);

class SetsView : public PanelSectionView {
public:
    explicit SetsView(Model& m, QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;

    const std::vector<SetRow>& rows() const { return rows_; }
    struct RowViews {
        QWidget* tile = nullptr;
        QLabel* name = nullptr;
        QWidget* gauge = nullptr;
        QLabel* description = nullptr;
        QLabel* forLine = nullptr;    ///< nullptr without one
        QLabel* countdown = nullptr;  ///< nullptr with Open
        QPushButton* button = nullptr;
        QLineEdit* field = nullptr;   ///< nullptr when hidden
    };
    const std::vector<RowViews>& rowViews() const { return views_; }
    /// "No sets yet. ..." while there are none; nullptr otherwise.
    QLabel* emptyLabel() const { return empty_; }

private:
    void build();
    void send(size_t row);
    void submit(size_t row);
    void update();

    Model& m_;
    std::optional<Snapshot> snap_;
    Date now_;
    std::map<std::string, std::string> reasons_;
    std::vector<SetRow> rows_;
    std::vector<RowViews> views_;
    QWidget* card_ = nullptr;
    QLabel* empty_ = nullptr;
};

}  // namespace quindle
