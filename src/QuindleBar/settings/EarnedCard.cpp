/*
 * Edits the earned-time rules as one draft laid over the saved rules in e_. A control changes the
 * draft either through a field binding or through edit(), and both routes then run showDraft(),
 * which brings the controls in line with the draft, and publish(), which hands the draft's
 * commands and any problem to the page. A newer snapshot enters through setInfo(), which replaces
 * e_ before the holder is seeded again, because the holder reads the saved rules from e_. The
 * reset-day picker exists only for a week or a month and is remade when the period changes between
 * them.
 */
#include "settings/EarnedCard.h"

#include <algorithm>

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

#include "rules/Week.h"
#include "settings/PaneBindings.h"
#include "ui/DurationPicker.h"
#include "ui/HoursRow.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/SectionKit.h"

namespace quindle {

namespace {

using Brand::TextStyle;

/// The small grey word between two pickers ("earns", "from", "to").
QLabel* joiner(const char* text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::Look::font(TextStyle::caption));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, ui::Look::secondary(parent->palette()));
    label->setPalette(pal);
    return label;
}

/// Controls side by side, `spacing` apart (-1: the style's own).
QWidget* inLine(std::initializer_list<QWidget*> controls, int spacing) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    if (spacing >= 0) row->setSpacing(spacing);
    for (QWidget* control : controls) row->addWidget(control);
    return line;
}

std::vector<int64_t> listed(const auto& choices) { return {std::begin(choices), std::end(choices)}; }

// Fills the box with the choices' titles and selects the entry holding `value`. Signals are
// blocked because clearing and adding items move the current index; a value that no entry holds
// leaves the box without a selection.
void fill(QComboBox* box, const std::vector<EarnedCard::Choice>& choices, const std::string& value) {
    const QSignalBlocker quiet(box);
    box->clear();
    for (const auto& choice : choices) box->addItem(QString::fromStdString(choice.title));
    const auto at = EarnedCard::selected(choices, value);
    box->setCurrentIndex(at ? static_cast<int>(*at) : -1);
}

}  // namespace

std::string EarnedCard::poolSentence(const Snapshot::EarnedInfo& e) {
    if (e.sets.empty()) return "No set uses earned time yet. Turn a set to Earned on Sets to spend what focus earns.";
    std::string names;
    for (const auto& name : e.sets) names += (names.empty() ? "" : ", ") + name;
    // A negative balance is shown as zero time left.
    return "Focus earns time for " + names + ". You have " + durationText(std::max<int64_t>(e.left, 0)) +
           " to spend this " + e.period + ", and " + std::to_string(e.sessionsToday) + " of " +
           std::to_string(e.perDay) + " sessions have counted today.";
}

std::vector<EarnedCard::Choice> EarnedCard::periods() {
    return {{"Every day", "day"}, {"Every week", "week"}, {"Every month", "month"}};
}

std::vector<EarnedCard::Choice> EarnedCard::resetDays(const std::string& period) {
    std::vector<Choice> out;
    // Values count from 1 while Weekday::names counts from 0, so day 1 takes names[0] and day 7
    // takes names[6]. Months stop at 28, the last day that every month has.
    if (period == "week")
        for (int day = 1; day <= 7; ++day) out.push_back({Weekday::names[static_cast<size_t>(day - 1)], std::to_string(day)});
    else if (period == "month")
        for (int day = 1; day <= 28; ++day) out.push_back({"day " + std::to_string(day), std::to_string(day)});
    return out;
}

int EarnedCard::resetWidth(const std::string& period) { return period == "week" ? 80 : 90; }

std::optional<size_t> EarnedCard::selected(const std::vector<Choice>& choices, const std::string& value) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == value) return i;
    return std::nullopt;
}

// Clamps only for a week or a month. Day 15 of a month becomes 7 when the period turns to week,
// and stays 7 if it turns back to month. Changing to "day" leaves resetDay as it was, so a later
// change to month can still find 15.
EarnedCard::Draft EarnedCard::withPeriod(Draft draft, const std::string& period) {
    draft.period = period;
    if (period == "week") draft.resetDay = std::clamp<int64_t>(draft.resetDay, 1, 7);
    else if (period == "month") draft.resetDay = std::clamp<int64_t>(draft.resetDay, 1, 28);
    return draft;
}

// The holder's function reads e_ each time it runs, so e_ must stay declared before holder_ and be
// up to date whenever the holder is seeded.
EarnedCard::EarnedCard(const Snapshot::EarnedInfo& e, ui::PageEdits& edits, bool hoursOpen, QWidget* parent)
    : QWidget(parent), e_(e), holder_([this] { return savedDraft::earned(e_); }) {
    setObjectName("earnedCard");
    entry_ = new ui::PageEditsRegistration(this, &edits, "earned", [this] { revert(); });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    auto* group = new ui::RowGroup("Earned time", this);
    stack->addWidget(group);
    const Draft d = holder_.value();
    // A field written through `bound` gets the same redraw and publish as a whole draft passed to
    // edit().
    const DraftBinding<Draft> bound(holder_, [this] {
        showDraft(holder_.value());
        publish();
    });

    auto* block = new ui::GroupBlock(10);
    sentence_ = ui::sectionLabel(poolSentence(e_), TextStyle::callout, QFont::Normal, ui::Look::secondary(palette()), block);
    sentence_->setObjectName("poolSentence");
    block->content()->addWidget(sentence_);
    group->add(block);
    group->add(new ui::RowDivider);

    const auto shortChoices = listed(RuleEdits::shortDurations);
    focusFor_ = new ui::DurationPicker(bound.field(&Draft::focusFor), shortChoices);
    earns_ = new ui::DurationPicker(bound.field(&Draft::earns), shortChoices);
    auto* rate = inLine({focusFor_, joiner("earns", this), earns_}, 6);
    group->add(new ui::Row("Focus earns", "So a 25 minute session at 5 for 1 earns 5 minutes.", rate));
    group->add(new ui::RowDivider);

    cap_ = new ui::DurationPicker(bound.field(&Draft::cap), listed(RuleEdits::longDurations));
    group->add(new ui::Row("Most you can earn", "", cap_));
    group->add(new ui::RowDivider);

    period_ = new QComboBox;
    period_->setObjectName("period");
    period_->setAccessibleName("Starts again from zero");
    period_->setFixedWidth(130);
    // `activated` comes from the user's choice and not from setCurrentIndex, so showDraft() can
    // move the selection without starting another edit.
    connect(period_, &QComboBox::activated, this, [this](int index) {
        const auto choices = periods();
        if (index < 0 || index >= static_cast<int>(choices.size())) return;
        edit(withPeriod(value(), choices[static_cast<size_t>(index)].value));
    });
    // Holds the reset-day picker's place beside the period. rebuildReset() puts the picker in or
    // takes it out, and hides the slot when there is none, so the row itself is not rebuilt.
    resetSlot_ = new QWidget;
    auto* slotLayout = new QHBoxLayout(resetSlot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    auto* when = new QWidget;
    auto* whenLine = new QHBoxLayout(when);
    whenLine->setContentsMargins(0, 0, 0, 0);
    whenLine->addWidget(period_);
    whenLine->addWidget(resetSlot_);
    group->add(new ui::Row("Starts again from zero", "Earned time you haven't spent goes at each reset.", when));
    group->add(new ui::RowDivider);

    sessionMin_ = new ui::DurationPicker(bound.field(&Draft::sessionMin), shortChoices);
    sessionMax_ = new ui::DurationPicker(bound.field(&Draft::sessionMax), shortChoices);
    auto* counts = inLine({joiner("from", this), sessionMin_, joiner("to", this), sessionMax_}, 6);
    group->add(new ui::Row("A session counts",
                           "Shorter sessions still close every set but earn nothing. A longer one counts up to the "
                           "second length.",
                           counts));
    group->add(new ui::RowDivider);

    gap_ = new ui::DurationPicker(bound.field(&Draft::gap), shortChoices);
    group->add(new ui::Row("Between sessions", "A session that starts sooner after the last one earns nothing.", gap_));
    group->add(new ui::RowDivider);

    sessions_ = new ui::CountStepper(bound.field(&Draft::perDay), sessionsRange);
    group->add(new ui::Row("Sessions a day that count", "", sessions_));
    group->add(new ui::RowDivider);

    hours_ = new ui::HoursRow("When sessions count", "A session that starts outside these hours earns nothing.", d.week,
                              holder_.base().week, bound.field(&Draft::week).set, hoursOpen);
    group->add(hours_);

    holder_.seed();
    // Needs every control above to exist, since showDraft() pulls them all. It also fills the
    // period box for the first time and makes the reset-day picker if the period calls for one.
    showDraft(holder_.value());
    publish();
}

void EarnedCard::setInfo(const Snapshot::EarnedInfo& e) {
    // An unchanged snapshot leaves the controls alone; otherwise each one would reseed and redraw
    // the card for nothing.
    if (e == e_) return;
    e_ = e;
    sentence_->setText(QString::fromStdString(poolSentence(e_)));
    // Comes after e_ is replaced, so that the seed and the base week given to the hours row are
    // the new saved ones.
    holder_.seed();
    hours_->setSaved(holder_.base().week);
    showDraft(holder_.value());
    publish();
}

// Takes a whole draft, so a caller starts from value() and changes what it needs; fields left at
// their defaults would overwrite the user's other edits.
void EarnedCard::edit(Draft draft) {
    holder_.edit(std::move(draft));
    showDraft(holder_.value());
    publish();
}

void EarnedCard::revert() {
    holder_.revert();
    showDraft(holder_.value());
    publish();
}

void EarnedCard::publish() { entry_->update(holder_.commands(), holder_.problem()); }

// Brings the controls in line with the draft but does not register it; the callers follow it with
// publish().
void EarnedCard::showDraft(const Draft& d) {
    for (ui::DurationPicker* picker : {focusFor_, earns_, cap_, sessionMin_, sessionMax_, gap_}) picker->pull();
    sessions_->pull();
    // When the change came from the hours row itself the weeks already match, and the row is not
    // set again under the user's hands.
    if (hours_->state().week != d.week) hours_->setWeek(d.week);
    const auto kinds = periods();
    const auto at = selected(kinds, d.period);
    // The period's entries are the same for every draft, so they are filled once and later only
    // the selection moves. An unknown period selects nothing.
    if (period_->count() == 0) fill(period_, kinds, d.period);
    else if (period_->currentIndex() != (at ? static_cast<int>(*at) : -1)) {
        const QSignalBlocker quiet(period_);
        period_->setCurrentIndex(at ? static_cast<int>(*at) : -1);
    }
    rebuildReset(d);
}

// Keeps the reset-day picker in step with the draft's period. The widget is replaced only when the
// kind of period changes; for another day within the same kind, only its selection moves.
void EarnedCard::rebuildReset(const Draft& d) {
    // "day" and unknown periods both become the empty kind, which has no picker.
    const std::string kind = d.period == "week" || d.period == "month" ? d.period : "";
    if (!reset_ || kind != resetShownFor_) {
        // Choosing in this picker cannot delete it in the middle of its own signal: its handler
        // edits the day and keeps the period, so the kind stays the same and this branch is
        // skipped.
        delete reset_;
        reset_ = nullptr;
        resetShownFor_ = kind;
        if (kind.empty()) {
            resetSlot_->hide();
            return;
        }
        reset_ = new QComboBox(resetSlot_);
        reset_->setObjectName("resetDay");
        reset_->setAccessibleName(kind == "week" ? "Week starts on" : "Month starts on");
        reset_->setFixedWidth(resetWidth(kind));
        reset_->setMaxVisibleItems(kind == "week" ? 7 : 14);
        resetSlot_->layout()->addWidget(reset_);
        // Made after the card, it would be reached last by Tab.
        ui::tabInPlace(resetSlot_, reset_);
        connect(reset_, &QComboBox::activated, this, [this](int index) {
            // The list is built again from the draft's period, and the index is checked against it
            // before use. The entries' values are plain digits, which std::stoll can read.
            const auto days = resetDays(value().period);
            if (index < 0 || index >= static_cast<int>(days.size())) return;
            Draft next = value();
            next.resetDay = std::stoll(days[static_cast<size_t>(index)].value);
            edit(std::move(next));
        });
        resetSlot_->show();
    }
    const auto days = resetDays(kind);
    // A new picker is empty and gets its entries here. One that was kept already has the right
    // entries for its kind, so only the day is selected; a day outside them, such as 0, shows no
    // selection.
    if (reset_->count() == 0) fill(reset_, days, std::to_string(d.resetDay));
    else {
        const auto at = selected(days, std::to_string(d.resetDay));
        const QSignalBlocker quiet(reset_);
        reset_->setCurrentIndex(at ? static_cast<int>(*at) : -1);
    }
}

}  // namespace quindle
