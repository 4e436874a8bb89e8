#pragma once
// A rule pane's own waiting changes: those whose slot key begins with one of the pane's
// prefixes, each with when it takes effect and a Cancel button. Shows nothing at all when none
// is the pane's.
//
//   notes_ = new PendingNotes(model, snapshot, {"earned:", "focus:"});
//   layout->addWidget(notes_);
//   notes_->follow(next);    // on every snapshot: the rows stay, their words move
//
// Rows are kept by the change's id from snapshot to snapshot (`PendingRows`): the Cancel of a
// change that still waits is the same button, so it keeps the keyboard's focus and its place in
// the Tab order while the countdown beside it moves.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include "base/Time.h"
#include "changes/Snapshot.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class Model;
namespace ui {
class RowDivider;
class RowGroup;
}  // namespace ui

/// Waiting changes as rows in a group, kept by the change's id: a change that still waits keeps
/// its row and Cancel, and only its words are set anew; a new change's Cancel takes its place in
/// the Tab order among the rows (the first one right after `place`, made with the page where the
/// rows show), in the first showing too.
class PendingRows {
public:
    /// The rows go into a block of their own added to `group`; each new row takes a glyph from `glyph`.
    PendingRows(Model& model, ui::RowGroup& group, QWidget& place, std::function<QWidget*()> glyph, QMargins padding,
                int spacing);
    /// Shows `changes` in their order, each with `PendingNotes::detail` against `now`.
    void show(const std::vector<Snapshot::Pending>& changes, Date now, const Calendar& calendar);
    std::vector<QPushButton*> cancels() const;
    std::vector<QLabel*> details() const;

private:
    struct Shown {
        int64_t id = 0;
        QWidget* row = nullptr;
        QPushButton* cancel = nullptr;
        QLabel* text = nullptr;
        QLabel* detail = nullptr;
    };
    Model& model_;
    QPointer<QWidget> place_;
    std::function<QWidget*()> glyph_;
    QMargins padding_;
    int spacing_;
    QWidget* block_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    std::vector<Shown> shown_;
    std::vector<ui::RowDivider*> dividers_;
};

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
        QLabel* text = nullptr;
    };
    static Row row(Model& model, const Snapshot::Pending& pending, const std::string& detail, QWidget* glyph,
                   QMargins padding, int spacing);

    /// Read against the model's wall clock.
    PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, QWidget* parent = nullptr);
    PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, Date now,
                 const Calendar& calendar, QWidget* parent = nullptr);
    ~PendingNotes() override;

    /// Shows a newer snapshot's changes in place, read against the model's wall clock.
    void follow(const Snapshot& s);
    void follow(const Snapshot& s, Date now, const Calendar& calendar);

    /// One per row, in order.
    const std::vector<QPushButton*>& cancelButtons() const { return cancels_; }
    const std::vector<QLabel*>& detailLabels() const { return details_; }

private:
    Model& model_;
    std::vector<std::string> prefixes_;
    ui::RowGroup* group_ = nullptr;
    std::unique_ptr<PendingRows> rows_;
    std::vector<QPushButton*> cancels_;
    std::vector<QLabel*> details_;
};

}  // namespace quindle
