/*
 * The constructor builds the page from one snapshot, and follow() then updates the same widgets
 * from later ones, using saved_, moreTime_ and categoryCounts_ to tell what changed. An edit of a
 * blocking switch goes into the draft in switches_, and publish() hands the draft's commands and
 * problem to the page registration. seed() and revert() change the draft from the other side, so
 * they also bring the rows in line before publishing. List edits bypass the draft and go straight
 * to the model. The registration must exist before the first seed().
 */
#include "settings/BlockingPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ground/DockFade.h"
#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "settings/PaneBindings.h"
#include "settings/PendingNotes.h"
#include "ui/DropIntoSet.h"
#include "ui/Look.h"
#include "ui/MemberList.h"
#include "ui/MembersStrip.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/SitesEditor.h"
#include "ui/SmallRows.h"

namespace quindle {

namespace {

constexpr const char* blockedPlaceholder = "reddit.com, x.com, youtube.com/shorts";
constexpr const char* allowedPlaceholder = "wikipedia.org";

QLabel* note(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setObjectName("note");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ui::Look::font(Brand::TextStyle::caption));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ui::Look::secondary(parent->palette()));
    label->setPalette(pal);
    return label;
}

}  // namespace

std::string BlockingPane::allowedNote(const Snapshot& s) {
    // The last words depend on the snapshot, which is why follow() keeps the moreTimeTakesEffect()
    // text and compares it.
    return "Categories and the adult block list never block these. A site in a set still follows that set. "
           "Adding one " +
           s.moreTimeTakesEffect() + ".";
}

SettingsView::PaneMaker BlockingPane::maker(Dock dock) {
    // The maker owns its Dock and hands a copy to each pane it builds, so it can be called more
    // than once.
    return [dock = std::move(dock)](const SettingsView::PaneContext& c) -> QWidget* {
        // The constructor takes the snapshot by reference and fills the lists from it, so there is
        // no pane without one.
        if (!c.snapshot) return nullptr;
        return new BlockingPane(c.model, *c.snapshot, c.edits, dock);
    };
}

SettingsView::PaneMaker BlockingPane::maker(ProcessSeams& process) {
    // The process is captured by reference: it must outlive this maker and the panes made from it,
    // whose Dock switch calls it.
    return maker({DockFade::appDefaults(), [&process] { process.applyDockFade(); }});
}

// The draft holder gets a function that reads saved_ when it is called, not a copy of the value.
// Whoever changes saved_ must therefore do so before seeding.
BlockingPane::BlockingPane(Model& model, const Snapshot& s, ui::PageEdits& edits, Dock dock, QWidget* parent)
    : QWidget(parent),
      model_(model),
      saved_(savedDraft::blocking(s)),
      moreTime_(s.moreTimeTakesEffect()),
      categoryCounts_(s.categoryCounts),
      dock_(std::move(dock)),
      switches_([this] { return saved_; }) {
    setObjectName("blockingPane");
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(18);
    followNotes(s);
    buildLists(s);

    auto* stack = new QWidget(this);
    stack->setObjectName("switches");
    auto* stackLayout = new QVBoxLayout(stack);
    stackLayout->setContentsMargins(0, 0, 0, 0);
    stackLayout->setSpacing(18);
    // The three rows share this binding, so an edit in one of them ends in publish(). publish()
    // uses registration_ without a check, and registration_ is made only after the rows, so no
    // edit may be triggered in between.
    const DraftBinding<RuleEdits::BlockingDraft> bound(switches_, [this] { publish(); });
    auto* how = new ui::RowGroup("How sites are blocked", stack);
    dnsRow_ = new ui::SwitchRow("Block sites in every app",
                                "Not just browsers, and their subdomains too. Safe search, the adult block list and "
                                "categories need it.",
                                bound.field(&RuleEdits::BlockingDraft::dns));
    safeRow_ = new ui::SwitchRow("Safe search", "Keeps Google, Bing, DuckDuckGo and YouTube in their strict modes.",
                                 bound.field(&RuleEdits::BlockingDraft::safeSearch));
    listRow_ = new ui::SwitchRow("Adult block list", "A maintained list of adult sites, updated daily.",
                                 bound.field(&RuleEdits::BlockingDraft::blocklist));
    how->add(dnsRow_);
    how->add(new ui::RowDivider);
    how->add(safeRow_);
    how->add(new ui::RowDivider);
    how->add(listRow_);
    stackLayout->addWidget(how);
    layout_->addWidget(stack);
    // This gives the window's save bar its way back: reverting the entry runs revert(), which
    // resets the draft and the rows together.
    registration_ = new ui::PageEditsRegistration(stack, &edits, entry, [this] { revert(); });

    auto* mac = new ui::RowGroup("On this Mac", this);
    fadeRow_ = new ui::SwitchRow("Fade blocked apps in the Dock",
                                 "So you can see them at a glance. Changing this restarts the Dock for a second.",
                                 DockFade::wanted(dock_.defaults), [this](bool on) {
                                     // The two parts of Dock are independent. Without defaults the
                                     // choice is not stored, yet apply still runs if it is set;
                                     // without apply the value is stored and nothing more happens.
                                     if (dock_.defaults) dock_.defaults->setBoolean(DockFade::fadeClosedApps, on);
                                     if (dock_.apply) dock_.apply();
                                 });
    mac->add(fadeRow_);
    layout_->addWidget(mac);

    // This comes after the rows and the registration are built, because seeding pulls the rows and
    // publishes through the registration.
    seed();
    connect(&model_, &Model::snapChanged, this, [this] { follow(); });
}

void BlockingPane::follow() {
    if (!model_.snap()) return;  // the window hides the pane until snapshots return
    const Snapshot& s = *model_.snap();
    followNotes(s);
    // Both lists follow in place, so that each stays where it is scrolled, keeps the keyboard's
    // place and its open add sheet.
    const std::string moreTime = s.moreTimeTakesEffect();
    // The text is compared with the one kept from the last snapshot, so the label is laid out
    // again only when its wording differs.
    if (moreTime != moreTime_) allowedNote_->setText(QString::fromStdString(allowedNote(s)));
    allowed_->setSites(s.allowed);
    ui::MembersStrip::Removing removing = ui::MembersStrip::removing(&s, "always");
    // The strip is compared with what it shows now and is set again only on a difference. The
    // category counts take part although setLists() does not receive them: a new count alone is
    // enough to set the strip again.
    if (s.alwaysBlocked != strip_->lists().sites || s.alwaysApps != strip_->lists().apps ||
        s.alwaysCategories != strip_->lists().categories || s.categoryCounts != categoryCounts_ ||
        removing != strip_->removingNow()) {
        // The removals are moved away here, so they can't be used after this call.
        strip_->setLists({s.alwaysBlocked, s.alwaysApps, s.alwaysCategories}, std::move(removing));
    }
    moreTime_ = moreTime;
    categoryCounts_ = s.categoryCounts;
    RuleEdits::BlockingDraft saved = savedDraft::blocking(s);
    // The comparison has to come before saved_ is overwritten. If the saved safe search goes from
    // off to on, the two drafts differ and the switches are seeded again; if only a list changed,
    // they are equal and the rows are left alone.
    const bool reseed = saved != saved_;
    // seed() reads saved_ through the holder's function, so the new value must be in place first.
    saved_ = std::move(saved);
    if (reseed) seed();
    else publish();
}

void BlockingPane::followNotes(const Snapshot& s) {
    // The first call builds the notes and later calls update them in place. The cast holds because
    // notes_ is assigned only below, with a PendingNotes.
    if (notes_) return static_cast<PendingNotes*>(notes_)->follow(s);
    notes_ = new PendingNotes(model_, s, {"blocking:"}, this);
    // Index 0 keeps the notes above the lists and switches, whatever has been added to the layout
    // already.
    layout_->insertWidget(0, notes_);
}

void BlockingPane::buildLists(const Snapshot& s) {
    lists_ = new QWidget(this);
    lists_->setObjectName("lists");
    auto* row = new QHBoxLayout(lists_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);

    // Capturing this reference by reference binds the callbacks to the Model object itself, not to
    // the local name, so they stay valid after this function returns.
    Model& m = model_;
    auto* blocked = new ui::RowGroup("Always blocked", lists_);
    blockedColumn_ = blocked;
    auto* blockedBlock = new ui::GroupBlock(8);
    blockedBlock->content()->addWidget(
        note("These never open. Apps are paused and hidden; categories are blocked in full.", blockedBlock));
    strip_ = new ui::MembersStrip(model_, {s.alwaysBlocked, s.alwaysApps, s.alwaysCategories}, blockedPlaceholder,
                                  ui::MembersStrip::removing(&s, "always"), memberActions(m, MembersOf::always()),
                                  {.allowCategories = true, .openAtOnce = false}, blockedBlock);
    strip_->list()->setAccessibleName("Always blocked");
    blockedBlock->content()->addWidget(strip_);
    blocked->add(blockedBlock);
    // Words from a drop go to the model at once, like the other list edits, and do not wait for
    // Save.
    drop_ = ui::DropIntoSet::apply(blocked, "always", [&m](std::vector<std::string> words) { m.change(std::move(words)); });

    auto* allowed = new ui::RowGroup("Always allowed", lists_);
    auto* allowedBlock = new ui::GroupBlock(8);
    allowedNote_ = note(allowedNote(s), allowedBlock);
    allowedBlock->content()->addWidget(allowedNote_);
    allowed_ = new ui::SitesEditor(
        s.allowed, allowedPlaceholder, false,
        [&m](std::vector<std::string> sites) {
            // An addition may carry several sites, and they go out as one command. The removal
            // below wraps its single site in a list to use the same function.
            m.change(memberWords(MembersOf::allow(), MemberList::sites, MemberChange::add, sites));
        },
        [&m](const std::string& site) {
            m.change(memberWords(MembersOf::allow(), MemberList::sites, MemberChange::remove, {site}));
        },
        allowedBlock);
    allowed_->setListName("Always allowed");
    allowedBlock->content()->addWidget(allowed_);
    allowed->add(allowedBlock);

    // The two cards end at one height: the shorter one's room goes below its content.
    for (ui::GroupBlock* block : {blockedBlock, allowedBlock}) block->content()->addStretch(1);
    // Ignoring the size hints and giving both columns a stretch of 1 makes them equally wide
    // whatever they contain. With 614 pixels of room and the spacing of 14, each gets 300. With
    // the default policy a long entry in one list could widen its column at the other's cost.
    for (QWidget* column : {static_cast<QWidget*>(blocked), static_cast<QWidget*>(allowed)}) {
        QSizePolicy policy = column->sizePolicy();
        policy.setHorizontalPolicy(QSizePolicy::Ignored);
        column->setSizePolicy(policy);
        row->addWidget(column, 1);
    }
    layout_->addWidget(lists_);
}

void BlockingPane::seed() {
    // The draft is settled first, then the rows show it, then its commands are published. In
    // another order the rows or the save bar would have the previous draft.
    switches_.seed();
    showSwitches();
    publish();
}

void BlockingPane::revert() {
    switches_.revert();
    showSwitches();
    publish();
}

void BlockingPane::showSwitches() {
    // The draft has changed without the user touching the rows, so they have to be told to read it
    // again.
    dnsRow_->pull();
    safeRow_->pull();
    listRow_->pull();
}

// The commands and the problem are taken from the same draft at the same moment, so the save bar
// never pairs one draft's commands with another's fault.
void BlockingPane::publish() { registration_->update(switches_.commands(), switches_.problem()); }

}  // namespace quindle
