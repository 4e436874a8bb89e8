#pragma once
// A rule pane's own waiting changes: those whose slot key begins with one of the pane's
// prefixes, each with when it takes effect and a Cancel button. Shows nothing at all when none
// is the pane's.
//
//   layout->addWidget(new PendingNotes(model, snapshot, {"earned:", "focus:"}));

#include <string>
#include <vector>

#include <QMargins>
#include <QWidget>

#include "base/Time.h"
#include "changes/Snapshot.h"

class QLabel;
class QPushButton;

namespace quindle {

class Model;

class PendingNotes : public QWidget {
public:
    /// The pane's changes, in the snapshot's order; a change without a slot key is nobody's.
    static std::vector<Snapshot::Pending> taken(const Snapshot& s, const std::vector<std::string>& prefixes);
    /// The second line: "Waiting for your Zorivode to approve it." or "Takes effect at 15:00, in 30 min.".
    static std::string detail(const Snapshot::Pending& pending, Date now, const Calendar& calendar = Calendar());

    /// One change's row: the glyph, the change's text over `detail`, and its Cancel, which sends
    /// "cancel" and the change's id and is disabled while the model is busy.
    struct Row {
        QWidget* row = nullptr;
        QPushButton* cancel = nullptr;
        QLabel* detail = nullptr;
    };
    static Row row(Model& model, const Snapshot::Pending& pending, const std::string& detail, QWidget* glyph,
                   QMargins padding, int spacing);

    /// Read against the model's wall clock.
    PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, QWidget* parent = nullptr);
    PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, Date now,
                 const Calendar& calendar, QWidget* parent = nullptr);

    /// One per row, in order.
    const std::vector<QPushButton*>& cancelButtons() const { return cancels_; }
    const std::vector<QLabel*>& detailLabels() const { return details_; }

private:
    std::vector<QPushButton*> cancels_;
    std::vector<QLabel*> details_;
};

}  // namespace quindle
