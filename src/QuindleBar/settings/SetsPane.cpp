#include "settings/SetsPane.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ground/Model.h"
#include "settings/DailyTotalCard.h"
#include "settings/PendingNotes.h"
#include "settings/SetCard.h"
#include "ui/DropIntoSet.h"
#include "ui/Look.h"
#include "ui/PageKit.h"

namespace quindle {

std::string SetsPane::intro(const Snapshot& s) {
    return "Sites and apps in a set are blocked outside its hours. Stricter rules apply at once; more time " +
           s.moreTimeTakesEffect() + ". Drop a link or an app on a set to add it.";
}

QWidget* SetsPane::make(const SettingsView::PaneContext& context) {
    if (!context.snapshot) return nullptr;
    return new SetsPane(context.model, *context.snapshot, context.edits);
}

SetsPane::SetsPane(Model& model, const Snapshot& s, ui::PageEdits& edits, QWidget* parent)
    : QWidget(parent), model_(model), edits_(edits) {
    setObjectName("setsPane");
    // A render that asks for expanded views shows the set of that name open.
    if (model.renderModes().expandAll) expanded_.insert("streaming");

    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
    intro_ = new ui::PaneIntro(intro(s), this);
    column_->addWidget(intro_);
    stack_ = new QVBoxLayout;
    stack_->setSpacing(10);
    column_->addLayout(stack_);

    auto* emptyGroup = new ui::RowGroup(std::nullopt, this);
    auto* block = new ui::GroupBlock(10);
    auto* text = new QLabel(emptyText, block);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QPalette pal = text->palette();
    pal.setColor(QPalette::WindowText, ui::Look::secondary(palette()));
    text->setPalette(pal);
    block->content()->addWidget(text);
    emptyGroup->add(block);
    empty_ = emptyGroup;
    column_->addWidget(empty_);

    notes_ = new PendingNotes(model_, s, {"total"}, this);
    column_->addWidget(notes_);
    total_ = new DailyTotalCard(s, edits_, this);
    column_->addWidget(total_);

    refresh(s);
    connect(&model_, &Model::snapChanged, this, [this] {
        if (model_.snap()) refresh(*model_.snap());
    });
    // Only a name handed over from now on opens a card; the one already there when the pane is
    // built does not.
    connect(&model_, &Model::openAddForChanged, this, [this] {
        const auto& name = model_.openAddFor();
        if (!name) return;
        expanded_.insert(*name);
        if (SetCard* c = card(*name)) c->syncExpanded();
    });
}

SetCard* SetsPane::card(const std::string& name) const {
    auto it = cards_.find(name);
    return it == cards_.end() ? nullptr : it->second;
}

void SetsPane::refresh(const Snapshot& s) {
    static_cast<ui::PaneIntro*>(intro_)->label()->setText(QString::fromStdString(intro(s)));

    std::map<std::string, SetCard*> kept;
    int at = 0;
    for (const auto& set : s.sets) {
        if (kept.contains(set.name)) continue;  // a name is one card
        SetCard* c = card(set.name);
        if (c) {
            cards_.erase(set.name);
            c->setSet(set);
        } else {
            const std::string name = set.name;
            c = new SetCard(model_, set, edits_,
                            {[this, name] { return expanded_.contains(name); },
                             [this, name](bool on) {
                                 if (on) expanded_.insert(name);
                                 else expanded_.erase(name);
                             }},
                            this);
            ui::DropIntoSet::apply(c, name, [this](std::vector<std::string> words) { model_.change(std::move(words)); });
        }
        if (stack_->indexOf(c) != at) {
            stack_->removeWidget(c);
            stack_->insertWidget(at, c);
        }
        c->syncExpanded();
        kept[set.name] = c;
        ++at;
    }
    // Sets that left the snapshot take their drafts and entries with them.
    for (auto& [name, gone] : cards_) delete gone;
    cards_ = std::move(kept);

    empty_->setVisible(s.sets.empty());

    static_cast<PendingNotes*>(notes_)->follow(s);

    total_->setSnapshot(s);

    // Cards are made as sets come, after the rest of the pane, and move as the sets do; a made
    // widget is reached last by Tab: the keyboard goes through the pane as it shows.
    std::vector<QWidget*> shown;
    for (int i = 0; i < at; ++i) shown.push_back(stack_->itemAt(i)->widget());
    shown.push_back(notes_);
    shown.push_back(total_);
    if (placed_.changed(shown)) ui::tabInPlace(this, shown);
}

}  // namespace quindle
