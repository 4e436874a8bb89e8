/*
 * Turns the snapshot's pending changes into rows of text and shows them in one card, each with a
 * Cancel button. `refresh` recomputes the rows for every snapshot and time it is given. While the
 * changes are the same it only rewrites the labels whose timing text moved; otherwise `build`
 * makes a new card and swaps it into the layout. `rows_` and `views_` run in parallel, one entry
 * per change in the same order, and the in-place update relies on that.
 */
#include "panel/PendingView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/Model.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/SectionKit.h"

namespace quindle {

// Keeps the snapshot's order and gives one row per pending change. The id goes into the cancel
// words as decimal text, so change 12 is cancelled with "cancel", "12".
std::vector<PendingRow> pendingRows(const Snapshot& s, Date now, const Calendar& calendar) {
    std::vector<PendingRow> out;
    for (const auto& p : s.pending) {
        // A change that waits for approval has no countdown, so its `appliesAt` is not read.
        std::string when = p.waitsForGuardian ? "Waiting for your Zorivode to approve it"
                                              : "Takes effect at " + whenText(p.appliesAt, calendar, now) + ", in " +
                                                    countdown(p.appliesAt, now);
        out.push_back({p.id, p.text, std::move(when), {"cancel", std::to_string(p.id)}});
    }
    return out;
}

PendingView::PendingView(Model& m, Calendar calendar, QWidget* parent)
    : PanelSectionView(parent), m_(m), calendar_(std::move(calendar)) {
    setObjectName("pending");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new ui::SectionTitle("Pending changes", "hourglass", this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

namespace {

// Compares id and text position by position and leaves `when` out, since that moves with the
// clock. The same changes in another order count as different, because the labels are matched to
// rows by index.
bool sameChanges(const std::vector<PendingRow>& a, const std::vector<PendingRow>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].text != b[i].text) return false;
    return true;
}

}  // namespace

void PendingView::refresh(const Snapshot& s, Date now) {
    auto next = pendingRows(s, now, calendar_);
    // `built_` matters for a first snapshot with no changes: `rows_` is empty too, so the
    // comparison alone would call them the same and no card would be made.
    if (built_ && sameChanges(next, rows_)) {
        // The same changes: only the countdowns move, and the buttons stay under the pointer.
        for (size_t i = 0; i < next.size(); ++i)
            if (next[i].when != rows_[i].when) views_[i].when->setText(QString::fromStdString(next[i].when));
        // Stored even when only the times moved, so that `rows()` agrees with the labels and the
        // next refresh compares against what is shown.
        rows_ = std::move(next);
        return;
    }
    rows_ = std::move(next);
    build();
}

// Makes a whole new card from `rows_`. The old entries of `views_` go first, because they point
// into the card about to be replaced.
void PendingView::build() {
    built_ = true;
    views_.clear();
    auto* card = new ui::Card(std::nullopt, this);
    for (const PendingRow& r : rows_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(1);
        auto* text = ui::sectionLabel(r.text, Brand::TextStyle::caption, QFont::Normal, ui::Look::primary(palette()), card);
        text->setObjectName("text");
        auto* when = ui::sectionLabel(r.when, Brand::TextStyle::caption2, QFont::Normal, ui::Look::secondary(palette()), card);
        when->setObjectName("when");
        lines->addWidget(text);
        lines->addWidget(when);
        row->addLayout(lines, 1);
        auto* cancel = new QPushButton("Cancel", card);
        cancel->setObjectName("cancel");
        cancel->setFont(ui::Look::font(Brand::TextStyle::footnote));
        cancel->setFocusPolicy(Qt::NoFocus);
        cancel->setProperty("change", QVariant::fromValue<qlonglong>(r.id));
        // Sent even while another command is under way: a cancel never waits.
        connect(cancel, &QPushButton::clicked, this, [this, words = r.cancelWords] { m_.send(words); });
        row->addWidget(cancel, 0, Qt::AlignTop);
        card->content()->addLayout(row);
        views_.push_back({text, when, cancel});
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    card->setSizePolicy(policy);
    // Replacing a widget in a layout neither hides nor deletes it, so the old card is hidden here
    // and does not show until its deferred deletion runs.
    if (card_) {
        card_->hide();
        // The layout hands back the old widget's item, which is the caller's to delete.
        delete layout()->replaceWidget(card_, card);
        // A click of its own may be what led here.
        card_->deleteLater();
    } else {
        layout()->addWidget(card);
    }
    card_ = card;
}

}  // namespace quindle
