/*
 * Lists a snapshot's waiting changes as rows with a Cancel button and keeps those rows up to date.
 * `PendingNotes` picks the changes by slot prefix, builds its titled group when the first one
 * appears and takes it down when none is left. Inside the group, `PendingRows` matches rows to
 * changes by id, so a row's widgets survive from one snapshot to the next. Cancel just sends a
 * command to the model; the row goes once a snapshot arrives without that change.
 */
#include "settings/PendingNotes.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/Model.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

void setIfOther(QLabel* label, const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // Set again only when it changed: a screen reader re-reads a label that is set.
    if (label->text() != shown) label->setText(shown);
}

/// Gone once the event it may be inside of is over: its own Cancel's click may be what led here.
void retire(QWidget* widget) {
    // Deletion waits for the event loop, so the widget is hidden first to disappear at once.
    widget->hide();
    widget->deleteLater();
}

}  // namespace

// The rows get a block and column of their own, which `show` can empty and refill without
// disturbing the rest of the group. `glyph` is a factory, not a widget, because each new row takes
// ownership of its own glyph.
PendingRows::PendingRows(Model& model, ui::RowGroup& group, QWidget& place, std::function<QWidget*()> glyph,
                         QMargins padding, int spacing)
    : model_(model), place_(&place), glyph_(std::move(glyph)), padding_(padding), spacing_(spacing) {
    block_ = new QWidget;
    block_->setObjectName("pendingRows");
    column_ = new QVBoxLayout(block_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    group.add(block_);
}

// Compares the new list with the rows on screen by id. With rows 1, 2, 3 and changes 3, 1, 4, rows
// 3 and 1 are kept, 4 is made, 2 is retired, and the column then reads 3, 1, 4. `made` runs
// parallel to `shown_` and marks the rows that still need a place in the tab order.
void PendingRows::show(const std::vector<Snapshot::Pending>& changes, Date now, const Calendar& calendar) {
    std::vector<Shown> old = std::move(shown_);
    shown_.clear();
    std::vector<bool> made;
    for (const auto& pending : changes) {
        const std::string when = PendingNotes::detail(pending, now, calendar);
        auto it = std::find_if(old.begin(), old.end(), [&](const Shown& s) { return s.id == pending.id; });
        if (it != old.end()) {
            setIfOther(it->text, pending.text);
            setIfOther(it->detail, when);
            shown_.push_back(*it);
            // Taking each match out of `old` leaves just the rows whose change is gone. The copy
            // above must come first, since erasing invalidates `it`.
            old.erase(it);
            made.push_back(false);
            continue;
        }
        const PendingNotes::Row r = PendingNotes::row(model_, pending, when, glyph_(), padding_, spacing_);
        shown_.push_back({pending.id, r.row, r.cancel, r.text, r.detail});
        made.push_back(true);
    }
    for (const Shown& gone : old) retire(gone.row);

    // Laid out again in the snapshot's order, a hairline between rows; the kept widgets only move.
    while (QLayoutItem* item = column_->takeAt(0)) delete item;
    // Three rows need two dividers. The empty case is handled apart because 0 - 1 would wrap round
    // to a huge `size_t`.
    const size_t lines = shown_.empty() ? 0 : shown_.size() - 1;
    while (dividers_.size() > lines) {
        delete dividers_.back();
        dividers_.pop_back();
    }
    while (dividers_.size() < lines) dividers_.push_back(new ui::RowDivider(block_));
    for (size_t i = 0; i < shown_.size(); ++i) {
        if (i > 0) column_->addWidget(dividers_[i - 1]);
        column_->addWidget(shown_[i].row);
    }

    // A row made after the page was would be reached last by Tab: it goes where it shows. So do
    // the rows of a first showing, which may come long after the page.
    for (size_t i = 0; i < shown_.size(); ++i) {
        if (!made[i]) continue;
        // Going from the top down, a new row is chained to the one above it, which already has its
        // place, even when several new rows follow each other.
        if (i > 0) QWidget::setTabOrder(shown_[i - 1].cancel, shown_[i].cancel);
        else ui::tabInPlace(place_, shown_[i].cancel);
    }
}

std::vector<QPushButton*> PendingRows::cancels() const {
    std::vector<QPushButton*> out;
    for (const Shown& s : shown_) out.push_back(s.cancel);
    return out;
}

std::vector<QLabel*> PendingRows::details() const {
    std::vector<QLabel*> out;
    for (const Shown& s : shown_) out.push_back(s.detail);
    return out;
}

// Keeps the snapshot's order. A change without a slot belongs to no pane and is left out; the
// `break` keeps a change that matches two prefixes from being listed twice.
std::vector<Snapshot::Pending> PendingNotes::taken(const Snapshot& s, const std::vector<std::string>& prefixes) {
    std::vector<Snapshot::Pending> out;
    for (const auto& pending : s.pending) {
        if (!pending.slot) continue;
        for (const auto& prefix : prefixes) {
            if (pending.slot->starts_with(prefix)) {
                out.push_back(pending);
                break;
            }
        }
    }
    return out;
}

// Waiting for approval takes precedence: `appliesAt` isn't read in that case.
std::string PendingNotes::detail(const Snapshot::Pending& pending, Date now, const Calendar& calendar) {
    if (pending.waitsForGuardian) return "Waiting for your Zorivode to approve it.";
    return "Takes effect at " + whenText(pending.appliesAt, calendar, now) + ", in " +
           countdown(pending.appliesAt, now) + ".";
}

PendingNotes::PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, QWidget* parent)
    : PendingNotes(model, s, std::move(prefixes), model.wallClock().now(), Calendar(), parent) {}

PendingNotes::PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, Date now,
                           const Calendar& calendar, QWidget* parent)
    : QWidget(parent), model_(model), prefixes_(std::move(prefixes)) {
    setObjectName("pendingNotes");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    follow(s, now, calendar);
}

PendingNotes::~PendingNotes() = default;

void PendingNotes::follow(const Snapshot& s) { follow(s, model_.wallClock().now(), Calendar()); }

// Moves between two states, empty and showing. The group is built on the first matching change and
// reused by later snapshots, so calling this again with the same changes keeps the widgets.
void PendingNotes::follow(const Snapshot& s, Date now, const Calendar& calendar) {
    const auto changes = taken(s, prefixes_);
    if (changes.empty()) {
        // Nothing of this pane waits: no title, no box, no space.
        if (group_) retire(group_);
        // The group is still alive until the event loop deletes it, but it must be forgotten now
        // so that the next change builds a new one. The rows and both button and label lists point
        // into it and would dangle if kept.
        group_ = nullptr;
        rows_.reset();
        cancels_.clear();
        details_.clear();
        setFixedHeight(0);
        hide();
        return;
    }
    if (!group_) {
        group_ = new ui::RowGroup("Pending", this);
        layout()->addWidget(group_);
        rows_ = std::make_unique<PendingRows>(
            model_, *group_, *this,
            [] {
                auto* glass = new QLabel;
                glass->setPixmap(ui::Symbols::icon("hourglass", 14, ui::Look::orange).pixmap(14, 14));
                glass->setAccessibleName({});
                return glass;
            },
            QMargins(14, 10, 14, 10), 10);
        // Undoes the fixed height of the empty state, which pins both the minimum and the maximum
        // to 0; lifting one alone would leave the notes unable to grow.
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
        // Placed notes show again; notes not yet placed show with the page they are placed in.
        if (parentWidget()) show();
    }
    rows_->show(changes, now, calendar);
    // Taken afresh after each update, as rows may have been added, retired or reordered.
    cancels_ = rows_->cancels();
    details_ = rows_->details();
}

// Builds one row: glyph, the two texts, Cancel. The row has no parent yet; it gets one when
// `PendingRows::show` adds it to the column.
PendingNotes::Row PendingNotes::row(Model& model, const Snapshot::Pending& pending, const std::string& detail,
                                    QWidget* glyph, QMargins padding, int spacing) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(padding);
    line->setSpacing(spacing);
    glyph->setParent(row);
    line->addWidget(glyph, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* text = new QLabel(QString::fromStdString(pending.text), row);
    // Plain text keeps Qt from reading characters such as "<" in a change's text as markup.
    text->setTextFormat(Qt::PlainText);
    text->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
    text->setWordWrap(true);
    auto* when = new QLabel(QString::fromStdString(detail), row);
    when->setTextFormat(Qt::PlainText);
    when->setFont(ui::Look::font(Brand::TextStyle::caption));
    when->setWordWrap(true);
    ui::Look::follow(when, ui::Look::secondary);
    texts->addWidget(text);
    texts->addWidget(when);
    line->addLayout(texts, 1);

    auto* cancel = new QPushButton("Cancel", row);
    // Sets the state for now; the `busyChanged` connection below keeps it current, so a row made
    // while the model is busy starts disabled and is enabled later.
    cancel->setEnabled(!model.busy());
    const std::string id = std::to_string(pending.id);
    // The id is copied as text, so the click doesn't need the `pending` entry any more. With `row`
    // as context the connection ends with the row, but the model is captured by reference and must
    // outlive it.
    QObject::connect(cancel, &QPushButton::clicked, row, [&model, id] { model.send({"cancel", id}); });
    QObject::connect(&model, &Model::busyChanged, cancel, [&model, cancel] { cancel->setEnabled(!model.busy()); });
    line->addWidget(cancel, 0, Qt::AlignVCenter);
    return {row, cancel, when, text};
}

}  // namespace quindle
