/*
 * Shows one optional number of seconds, the daily limit across all sets, as a switch and a
 * duration picker. The controls read the value through bindings and write it through setOn and
 * choose, which change the override in total_ and end in refresh(). That pulls the controls again,
 * hides the duration row while the total is off, and registers the commands that lead from the
 * saved total to the shown one.
 */
#include "settings/DailyTotalCard.h"

#include <QLabel>
#include <QVBoxLayout>

#include "rules/Week.h"
#include "ui/DurationPicker.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/SmallRows.h"
#include "ui/Switch.h"

namespace quindle {

namespace {
constexpr int64_t oneHour = 3600;
}

std::string DailyTotalCard::detail(int64_t totalUsed) {
    return "The most time all your sets together can be open in a day, on top of each set's own. Used today: " +
           durationText(totalUsed) + ".";
}

std::vector<RuleEdits::Words> DailyTotalCard::commands(const Total& shown, const Total& saved) {
    if (shown == saved) return {};
    return {{"total", shown ? RuleEdits::word(*shown) : "off"}};
}

DailyTotalCard::DailyTotalCard(const Snapshot& s, ui::PageEdits& edits, QWidget* parent)
    : QWidget(parent), total_(s.dailyTotal), used_(s.totalUsed) {
    setObjectName("dailyTotalCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto* group = new ui::RowGroup("Across all sets", this);
    column->addWidget(group);
    switch_ = new ui::SwitchRow("Daily total", detail(used_),
                                ui::Binding<bool>{[this] { return shown().has_value(); }, [this](bool on) { setOn(on); }});
    group->add(switch_);
    divider_ = new ui::RowDivider;
    group->add(divider_);
    // The picker needs a number even when there is no total, so it reads one hour then; its row is
    // hidden in that state.
    picker_ = new ui::DurationPicker(
        ui::Binding<int64_t>{[this] { return shown().value_or(oneHour); }, [this](int64_t seconds) { choose(seconds); }},
        std::vector<int64_t>(std::begin(RuleEdits::shortDurations), std::end(RuleEdits::shortDurations)));
    most_ = new ui::Row("Most a day", "", picker_);
    group->add(most_);
    registration_ = new ui::PageEditsRegistration(this, &edits, "total", [this] {
        total_.revert();
        refresh();
    });
    // Has to come last: refresh() uses the switch, divider, row, picker and registration made
    // above.
    refresh();
}

void DailyTotalCard::setSnapshot(const Snapshot& s) {
    total_.watch(s.dailyTotal);
    used_ = s.totalUsed;
    refresh();
}

void DailyTotalCard::setOn(bool on) {
    // Turning the switch off and on again brings back the saved total: with 2700 saved it returns
    // to 2700, not 3600, and commands() is empty again.
    if (on) total_.set(total_.saved() ? total_.saved() : Total(oneHour));
    else total_.set(std::nullopt);
    refresh();
}

void DailyTotalCard::choose(int64_t seconds) {
    total_.set(seconds);
    refresh();
}

void DailyTotalCard::refresh() {
    const Total total = shown();
    switch_->pull();
    if (auto* hint = switch_->hintLabel()) hint->setText(QString::fromStdString(detail(used_)));
    divider_->setVisible(total.has_value());
    most_->setVisible(total.has_value());
    picker_->pull();
    registration_->update(commands(total, total_.saved()), std::nullopt);
}

}  // namespace quindle
