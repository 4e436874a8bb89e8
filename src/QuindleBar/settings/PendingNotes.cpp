#include "settings/PendingNotes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/Model.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Symbols.h"

namespace quindle {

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

std::string PendingNotes::detail(const Snapshot::Pending& pending, Date now, const Calendar& calendar) {
    if (pending.waitsForGuardian) return "Waiting for your Zorivode to approve it.";
    return "Takes effect at " + whenText(pending.appliesAt, calendar, now) + ", in " +
           countdown(pending.appliesAt, now) + ".";
}

PendingNotes::PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, QWidget* parent)
    : PendingNotes(model, s, std::move(prefixes), model.wallClock().now(), Calendar(), parent) {}

PendingNotes::PendingNotes(Model& model, const Snapshot& s, std::vector<std::string> prefixes, Date now,
                           const Calendar& calendar, QWidget* parent)
    : QWidget(parent) {
    setObjectName("pendingNotes");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    const auto changes = taken(s, prefixes);
    if (changes.empty()) {
        // Nothing of this pane waits: no title, no box, no space.
        setFixedHeight(0);
        hide();
        return;
    }
    auto* group = new ui::RowGroup("Pending", this);
    stack->addWidget(group);
    bool first = true;
    for (const auto& pending : changes) {
        if (!first) group->add(new ui::RowDivider);
        first = false;
        auto* glass = new QLabel;
        glass->setPixmap(ui::Symbols::icon("hourglass", 14, ui::Look::orange).pixmap(14, 14));
        glass->setAccessibleName({});
        const Row made = row(model, pending, detail(pending, now, calendar), glass, QMargins(14, 10, 14, 10), 10);
        group->add(made.row);
        cancels_.push_back(made.cancel);
        details_.push_back(made.detail);
    }
}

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
    cancel->setEnabled(!model.busy());
    const std::string id = std::to_string(pending.id);
    QObject::connect(cancel, &QPushButton::clicked, row, [&model, id] { model.send({"cancel", id}); });
    QObject::connect(&model, &Model::busyChanged, cancel, [&model, cancel] { cancel->setEnabled(!model.busy()); });
    line->addWidget(cancel, 0, Qt::AlignVCenter);
    return {row, cancel, when};
}

}  // namespace quindle
