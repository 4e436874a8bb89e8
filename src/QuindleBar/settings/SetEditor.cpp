/*
 * Builds the rows that edit one set's rules, below a strip of its members, and keeps them current.
 * Controls write into a draft held by the card, through a field binding or through edit(); both
 * end in showDraft(), which reads the draft back so that rows depending on the changed value
 * follow. Members bypass the draft: the strip shows the saved set and sends its own commands.
 * follow() takes in a new snapshot and redraws everything only when the wording for more time has
 * changed.
 */
#include "settings/SetEditor.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ground/Model.h"
#include "settings/PaneBindings.h"
#include "ui/CountStepper.h"
#include "ui/DurationPicker.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

#undef slots  // the week's slots(), which the hours row brings in
#include "ui/HoursRow.h"

namespace quindle {

namespace {

constexpr const char* sitesPlaceholder = "nytimes.com, bbc.com, youtube.com/shorts";
constexpr const char* samplePage = "youtube.com/shorts";

// Offered for an opening, the cooldown, the pause and a daily budget; only the weekly budget takes
// the long list.
std::vector<int64_t> shortChoices() {
    return {std::begin(RuleEdits::shortDurations), std::end(RuleEdits::shortDurations)};
}
std::vector<int64_t> longChoices() { return {std::begin(RuleEdits::longDurations), std::end(RuleEdits::longDurations)}; }

/// The fifth row's kind: 0 a count, 1 a daily budget, 2 a weekly one, 3 earned.
int amountKind(const RuleEdits::SetDraft& d) { return d.how(); }

}  // namespace

std::string SetEditor::moreTimeText(const Snapshot* s) { return s ? s->moreTimeTakesEffect() : "takes effect later"; }

std::string SetEditor::strictnessHint(std::optional<SetLevel> level) {
    if (!level) return "Your own numbers below. Change any number and a set becomes Custom.";
    switch (*level) {
    // These numbers are written out, not computed from the level, so a change to what a level sets
    // has to be repeated here.
    case SetLevel::gentle: return "30 min at a time, 6 a day, 15 min cooldown, 1 min pause";
    case SetLevel::patient: return "15 min at a time, twice a day, 1 h cooldown, 5 min pause";
    case SetLevel::closed: return "stays closed until your Zorivode changes it";
    }
    // The switch has no default, so a compiler can warn when a level is added without a hint; a
    // value outside the three gives an empty one.
    return {};
}

SetEditor::LevelPicker SetEditor::levelPicker(const RuleEdits::SetDraft& draft) {
    LevelPicker picker;
    for (SetLevel level : setLevel::allCases) picker.segments.push_back({setLevel::title(level), static_cast<int>(level)});
    const auto level = draft.level();
    picker.width = level ? 230 : 300;
    // Custom is offered only while it is also the selected segment, so it reports a state and is
    // never a way to leave a level.
    if (!level) picker.segments.push_back({"Custom", customTag});
    picker.selected = level ? static_cast<int>(*level) : customTag;
    return picker;
}

RuleEdits::SetDraft SetEditor::chooseLevel(RuleEdits::SetDraft draft, int tag) {
    // The tag is compared with each level rather than cast to one, so customTag finds no match and
    // the draft comes back as it was. That needs customTag to differ from every level's number.
    for (SetLevel level : setLevel::allCases)
        if (static_cast<int>(level) == tag) draft.set(level);
    return draft;
}

RuleEdits::SetDraft SetEditor::switchReason(RuleEdits::SetDraft draft, bool on, int64_t savedReasonMin) {
    // A saved 45 gives 45 and a saved 0 or 10 gives 20. Starting from the saved value, not the
    // draft's, means that switching off and on again restores a saved 45 although the draft held 0
    // in between.
    draft.reasonMin = on ? (savedReasonMin > 20 ? savedReasonMin : 20) : 0;
    return draft;
}

// moreTime lands in the middle of a sentence here and in the two hints below, so it has to start
// with a verb and carry no full stop: "takes effect later" gives "removing takes effect later."
std::string SetEditor::membersCaption(const std::string& moreTime) {
    return std::string("Sites are blocked with their subdomains. A page such as ") + samplePage +
           " is blocked in browsers while the rest of the site stays open. Adding applies at once; removing " +
           moreTime + ".";
}

std::string SetEditor::howHint(const std::string& moreTime) {
    return "How much the set can open.\n\n"
           "A count a day: a number of times, each up to the length above.\n\n"
           "A budget: time to spend each day or week. Closing early gives the rest back. It refills at midnight, or "
           "on Monday.\n\n"
           "Earned: time earned in focus sessions. The rules are on the Focus page.\n\n"
           "Less time, or moving to Earned, applies now. More time, or leaving Earned, " +
           moreTime + ".";
}

std::string SetEditor::reasonHint(const std::string& moreTime) {
    return "You write a few words about why before the set opens. Your Zorivode sees the reason, and nothing else. "
           "Turning this off " +
           moreTime + ".";
}

std::string SetEditor::earnedText(const Snapshot* s) {
    if (!s || !s->earned) return {};
    return durationText(s->earned->left) + " to spend";
}

ui::MembersStrip::Actions SetEditor::actions(Model& m, const std::string& name) {
    return memberActions(m, MembersOf::named(name));
}

SetEditor::SetEditor(Model& model, Card& card, QWidget* parent) : QWidget(parent), model_(model), card_(card) {
    setObjectName("setEditorContent");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(0);
    // Comes before the connection below, whose handler uses strip_ without a null test.
    build();
    // A set named after the editor was made (a drop, a new set) asks its strip for the add sheet.
    connect(&model_, &Model::openAddForChanged, this, [this] {
        // strip_ is looked up when the signal comes, so the handler still reaches the right strip
        // after follow() has rebuilt the editor.
        if (model_.openAddFor() == card_.set().name) strip_->setOpenAtOnce(true);
    });
}

// Read from the saved set, not from the draft, which the members never pass through.
ui::MembersStrip::Lists SetEditor::lists() const {
    const auto& set = card_.set();
    return {set.sites, set.apps, set.categories};
}

ui::MembersStrip::Removing SetEditor::removing() const {
    return ui::MembersStrip::removing(model_.snap() ? &*model_.snap() : nullptr, card_.set().name);
}

void SetEditor::build() {
    const Snapshot* s = model_.snap() ? &*model_.snap() : nullptr;
    // Kept as the wording the texts below are made with; follow() compares it with a new
    // snapshot's.
    moreTime_ = moreTimeText(s);
    const RuleEdits::SetDraft d = card_.drafts().value();
    const QPalette pal = palette();
    auto add = [this](QWidget* element) {
        column_->addWidget(new ui::RowDivider(this));
        column_->addWidget(element);
    };

    // 1. The members, changed at once.
    auto* members = new ui::GroupBlock(8, this);
    members->content()->addWidget(
        ui::Look::text("In the set", ui::Look::font(Brand::TextStyle::body, QFont::DemiBold), pal.color(QPalette::WindowText), members));
    const std::string name = card_.set().name;
    strip_ = new ui::MembersStrip(model_, lists(), sitesPlaceholder, removing(), actions(model_, name),
                                  {.allowCategories = true, .openAtOnce = model_.openAddFor() == name}, members);
    members->content()->addWidget(strip_);
    caption_ = ui::Look::text(membersCaption(moreTime_), ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(pal),
                              members, true);
    caption_->setObjectName("membersCaption");
    members->content()->addWidget(caption_);
    add(members);

    // 2. Strictness.
    const LevelPicker lp = levelPicker(d);
    levels_ = new ui::Segmented(lp.segments, lp.width, lp.selected,
                                [this](int tag) { edit([tag](RuleEdits::SetDraft& x) { x = chooseLevel(x, tag); }); });
    levels_->setObjectName("levels");
    strictness_ = new ui::Row("Strictness", strictnessHint(d.level()), levels_);
    add(strictness_);

    // 3. Length of an opening.
    access_ = new ui::DurationPicker(bound().field(&RuleEdits::SetDraft::access), shortChoices());
    add(new ui::Row("Open for", "", access_));

    // 4. How it opens.
    howPicker_ = new ui::Segmented({{"A count a day", 0}, {"A budget a day", 1}, {"A budget a week", 2}, {"Earned", 3}},
                                   380, bound().field(&RuleEdits::SetDraft::how, &RuleEdits::SetDraft::setHow));
    howPicker_->setObjectName("how");
    how_ = new ui::Row("How much", howHint(moreTime_), howPicker_);
    add(how_);

    // 5. How much, by how it opens.
    amountPlace_ = new ui::RowDivider(this);
    column_->addWidget(amountPlace_);
    // No kind is -1, so buildAmount() cannot return early here, even when a rebuild finds the same
    // kind as before.
    amountFor_ = -1;
    buildAmount();

    // 6, 7. Cooldown and pause.
    cooldown_ = new ui::DurationPicker(bound().field(&RuleEdits::SetDraft::cooldown), shortChoices());
    add(new ui::Row("Cooldown after it ends",
                    "After a set closes, every set stays closed this long, so you can't hop from one to the next.",
                    cooldown_));
    pause_ = new ui::DurationPicker(bound().field(&RuleEdits::SetDraft::pause), shortChoices());
    add(new ui::Row("Pause before it opens",
                    "The time between asking and the set opening. A moment to change your mind.", pause_));

    // 8. Hours, against the week as asked.
    hours_ = new ui::HoursRow("Hours", std::string("You can open the set during these hours."), d.week,
                              savedDraft::set(s, card_.set()).week, bound().field(&RuleEdits::SetDraft::week).set,
                              model_.renderModes().expandAll);
    add(hours_);

    // 9. Reason.
    reason_ = new ui::SwitchRow("Ask for a reason", reasonHint(moreTime_), d.reasonMin > 0, [this](bool on) {
        // The saved minimum is read at the moment of the switch, so a set that was updated since
        // the row was made counts with its newer value.
        edit([this, on](RuleEdits::SetDraft& x) { x = switchReason(x, on, card_.set().reasonMin); });
    });
    add(reason_);

    // 10. No removing here.
    auto* note = new ui::GroupBlock(10, this);
    note->content()->addWidget(ui::Look::text("Only your Zorivode can remove a set. You can empty it, or set it to Closed.",
                                              ui::Look::font(Brand::TextStyle::body), ui::Look::secondary(pal), note, true));
    add(note);
}

void SetEditor::buildAmount() {
    const RuleEdits::SetDraft d = card_.drafts().value();
    const int kind = amountKind(d);
    // A step in this row's own control comes back here through showDraft(). Without this return
    // the row would be deleted while its control is still reporting the change.
    if (kind == amountFor_) return;
    amountFor_ = kind;
    // Taken before the delete, which also removes the row from the layout. On a first build the
    // four rows above and their dividers fill 0 to 7 and amountPlace_ is 8, so the row goes in at
    // 9; a later row takes the same index.
    const int at = amount_ ? column_->indexOf(amount_) : column_->count();
    delete amount_;
    // Exactly one of the three is set again below; showDraft() and follow() test them to learn
    // which control exists.
    perDay_ = nullptr;
    budget_ = nullptr;
    earned_ = nullptr;
    if (kind == 3) {
        const Snapshot* s = model_.snap() ? &*model_.snap() : nullptr;
        earned_ = ui::Look::text(earnedText(s), ui::Look::font(Brand::TextStyle::body), ui::Look::secondary(palette()),
                                 nullptr);
        earned_->setObjectName("earned");
        amount_ = new ui::Row("Earned time", "", earned_);
    } else if (kind == 0) {
        perDay_ = new ui::CountStepper(bound().field(&RuleEdits::SetDraft::perDay), {0, 20});
        amount_ = new ui::Row("Times a day", "How many times a day the set can open. 0 keeps it closed.", perDay_);
    } else {
        // A draft without a budget shows 3600 seconds, one hour, and showing it writes nothing to
        // the draft. The value is optional, so changes go through edit() instead of a field
        // binding.
        budget_ = new ui::DurationPicker(d.budget.value_or(3600), kind == 1 ? shortChoices() : longChoices(),
                                         [this](int64_t v) { edit([v](RuleEdits::SetDraft& x) { x.budget = v; }); });
        amount_ = new ui::Row(kind == 1 ? "Time a day" : "Time a week", "", budget_);
    }
    amount_->setParent(this);
    column_->insertWidget(at, amount_);
    // Made after the editor, the row would be reached last by Tab.
    ui::tabInPlace(amountPlace_, amount_);
}

DraftBinding<RuleEdits::SetDraft> SetEditor::bound() {
    return card_.binding([this] { showDraft(); });
}

void SetEditor::edit(const std::function<void(RuleEdits::SetDraft&)>& change) {
    RuleEdits::SetDraft d = card_.drafts().value();
    change(d);
    // Stored before showDraft(), which reads the draft from the card again and would otherwise
    // show the old values.
    card_.editDraft(std::move(d));
    showDraft();
}

void SetEditor::showDraft() {
    const RuleEdits::SetDraft d = card_.drafts().value();
    const LevelPicker lp = levelPicker(d);
    // Segments and width are passed again because Custom comes and goes with the numbers: three
    // segments at 230, four at 300.
    levels_->reset(lp.segments, lp.width, lp.selected);
    if (strictness_->hintLabel()) strictness_->hintLabel()->setText(QString::fromStdString(strictnessHint(d.level())));
    access_->pull();
    howPicker_->pull();
    // Has to run before the two tests below, since it may delete the stepper or picker they look
    // at and make another.
    buildAmount();
    if (perDay_) perDay_->pull();
    if (budget_) budget_->setSeconds(d.budget.value_or(3600));
    cooldown_->pull();
    pause_->pull();
    // The hours row's own edits are already on screen; a week from elsewhere is shown.
    if (hours_->state().week != d.week) hours_->setWeek(d.week);
    reason_->setOn(d.reasonMin > 0);
}

void SetEditor::follow() {
    const Snapshot* s = model_.snap() ? &*model_.snap() : nullptr;
    if (moreTimeText(s) != moreTime_) {
        // The three texts of more time live in rows of their own: the editor is drawn anew.
        while (QLayoutItem* item = column_->takeAt(0)) {
            // A layout item does not own its widget, so both are deleted; the dividers go the same
            // way.
            delete item->widget();
            delete item;
        }
        // The row was deleted in the loop, and buildAmount() would otherwise look up and delete it
        // a second time.
        amount_ = nullptr;
        // Unsaved edits survive the redraw because the draft lives in the card. The new rows
        // already read this snapshot, so nothing below is needed.
        build();
        return;
    }
    const auto newLists = lists();
    const auto newRemoving = removing();
    // A snapshot that changes neither the members nor their pending removals leaves the strip
    // alone.
    if (newLists != strip_->lists() || !(newRemoving == strip_->removingNow())) strip_->setLists(newLists, newRemoving);
    if (earned_) earned_->setText(QString::fromStdString(earnedText(s)));
    // Only the saved week is renewed here; the draft's week is left to showDraft().
    hours_->setSaved(savedDraft::set(s, card_.set()).week);
}

}  // namespace quindle
