/*
 * Shows the worker's summary, the warning about other administrators and the list of what is still
 * waiting. The constructor builds each card once; afterwards the model's signals drive the page,
 * with rebuildLines and rebuildWaiting replacing the rows and refresh choosing which cards are
 * visible. Those choices come from the plain functions of SummaryView, which need no widgets. The
 * page keeps no copy of the facts and reads them from the model each time.
 */
#include "setup/SummaryPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/SetupModel.h"
#include "setup/PageTitle.h"
#include "setup/SetupPageKit.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"

namespace quindle {

// Lines win over busy, so a summary already loaded stays on screen during a reload; the loading
// text appears only when there is nothing to show yet.
SummaryView::Card SummaryView::card(const std::vector<std::string>& lines, bool busy) {
    if (!lines.empty()) return Card::lines;
    return busy ? Card::loading : Card::nothing;
}

// Cuts each line at "; " and each part at its first ": ". So "Disk: locked; Guest" gives {"Disk",
// "locked"} and {"Guest", ""}, and a later ": " stays in the value. An empty line still gives one
// fact with both fields empty.
std::vector<SummaryView::Fact> SummaryView::facts(const std::vector<std::string>& lines) {
    std::vector<Fact> all;
    for (const auto& line : lines) {
        size_t start = 0;
        while (start <= line.size()) {
            size_t end = line.find("; ", start);
            if (end == std::string::npos) end = line.size();
            const std::string part = line.substr(start, end - start);
            const size_t colon = part.find(": ");
            if (colon == std::string::npos) all.push_back({part, ""});
            else all.push_back({part.substr(0, colon), part.substr(colon + 2)});
            // Skips the two characters of the separator. After the last part, start is two past
            // the line's end, which finishes the loop.
            start = end + 2;
        }
    }
    return all;
}

// Without lines the summary has not arrived, so the warning is held back rather than shown on a
// flag that may not be filled in yet.
bool SummaryView::adminsShown(bool onlyGuardianAdmin, const std::vector<std::string>& lines) {
    return !onlyGuardianAdmin && !lines.empty();
}

namespace {

/// A column without margins of its own, `spacing` apart.
QVBoxLayout* columnIn(QWidget* holder, int spacing) {
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

}  // namespace

// Everything is made up front, including cards that may stay hidden; the three calls at the end
// bring them in line with the model, since its signals tell only of later changes.
SummaryPage::SummaryPage(SetupModel& model, QWidget* parent) : QWidget(parent), m_(model) {
    using namespace SummaryView;
    setObjectName("summaryPage");
    auto* column = columnIn(this, 14);
    column->addWidget(new PageTitle(title, intro, this));
    const QColor secondary = ui::Look::secondary(palette());
    const QColor primary = ui::Look::primary(palette());
    const QFont caption = ui::Look::font(Brand::TextStyle::caption);
    const QFont heading = ui::Look::font(Brand::TextStyle::subheadline, QFont::DemiBold);

    facts_ = new ui::RowGroup(std::nullopt, this);
    facts_->setObjectName("facts");
    column->addWidget(facts_);
    // Until there are lines, the card says why there are none.
    summary_ = new ui::Card(std::nullopt, this);
    summary_->setObjectName("summaryCard");
    summary_->content()->setAlignment(Qt::AlignTop);
    loading_ = ui::Look::text(loading, ui::Look::font(Brand::TextStyle::body), secondary, summary_);
    summary_->content()->addWidget(loading_);
    nothing_ = new QWidget(summary_);
    auto* nothingRow = new QHBoxLayout(nothing_);
    nothingRow->setContentsMargins(0, 0, 0, 0);
    nothingRow->setSpacing(8);
    nothingRow->addWidget(ui::Look::text(nothing, ui::Look::font(Brand::TextStyle::body), secondary, nothing_));
    nothingRow->addStretch(1);
    tryAgain_ = new QPushButton(tryAgain, nothing_);
    tryAgain_->setObjectName("tryAgain");
    tryAgain_->setAutoDefault(false);
    nothingRow->addWidget(tryAgain_);
    summary_->content()->addWidget(nothing_);
    column->addWidget(summary_);

    admins_ = new ui::Card(ui::Look::orange, this);
    admins_->setObjectName("adminsCard");
    admins_->content()->setAlignment(Qt::AlignTop);
    admins_->content()->addWidget(ui::Look::text(adminsHeading, heading, primary, admins_, true));
    admins_->content()->addWidget(ui::wrappingLabel(adminsNote, caption, secondary, admins_));
    accounts_ = new QPushButton(SummaryView::accounts, admins_);
    accounts_->setObjectName("accounts");
    accounts_->setAutoDefault(false);
    admins_->content()->addWidget(accounts_, 0, Qt::AlignLeft);
    column->addWidget(admins_);

    waitingCard_ = new ui::Card(ui::Look::orange, this);
    waitingCard_->setObjectName("waitingCard");
    waitingCard_->content()->setAlignment(Qt::AlignTop);
    waitingCard_->content()->addWidget(ui::Look::text(waitingHeading, heading, primary, waitingCard_, true));
    waitingHolder_ = new QWidget(waitingCard_);
    // Gives the holder the layout that rebuildWaiting later fetches to add its lines.
    columnIn(waitingHolder_, 6);
    waitingCard_->content()->addWidget(waitingHolder_);
    waitingNote_ = ui::wrappingLabel(SummaryView::waitingNote, caption, secondary, waitingCard_);
    waitingCard_->content()->addWidget(waitingNote_);
    column->addWidget(waitingCard_);
    // Room the page does not need stays below it, not inside its cards.
    column->addStretch(1);

    // The model's own load: it ends even when the page has gone meanwhile.
    connect(tryAgain_, &QPushButton::clicked, this, [this] { m_.load(); });
    connect(accounts_, &QPushButton::clicked, this, [this] { m_.go(SetupStep::accounts); });
    // New lines change both the rows and the choice of card, so both steps run. The waiting list
    // needs no refresh, as rebuildWaiting sets its own card's visibility.
    connect(&m_, &SetupModel::summaryLinesChanged, this, [this] {
        rebuildLines();
        refresh();
    });
    connect(&m_, &SetupModel::waitingChanged, this, [this] { rebuildWaiting(); });
    for (auto signal : {&SetupModel::busyChanged, &SetupModel::onlyGuardianAdminChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    rebuildLines();
    rebuildWaiting();
    refresh();
}

// The group of facts and the summary card are never shown together, and within the card either the
// loading text or the row with "Try again" is visible, not both.
void SummaryPage::refresh() {
    const auto shows = SummaryView::card(m_.summaryLines(), m_.busy());
    facts_->setVisible(shows == SummaryView::Card::lines);
    summary_->setVisible(shows != SummaryView::Card::lines);
    loading_->setVisible(shows == SummaryView::Card::loading);
    nothing_->setVisible(shows == SummaryView::Card::nothing);
    admins_->setVisible(SummaryView::adminsShown(m_.onlyGuardianAdmin(), m_.summaryLines()));
}

void SummaryPage::rebuildLines() {
    // The group's box is rebuilt whole: its rows and the dividers between them.
    QLayout* box = facts_->box()->content();
    while (QLayoutItem* item = box->takeAt(0)) {
        // A deleted row leaves its pointer behind in rows_, so the list is cleared before anything
        // new is added.
        delete item->widget();
        delete item;
    }
    rows_.clear();
    const QColor secondary = ui::Look::secondary(palette());
    const QFont body = ui::Look::font(Brand::TextStyle::body);
    for (const auto& fact : SummaryView::facts(m_.summaryLines())) {
        // A divider goes before every row but the first, so three facts get two dividers and a
        // single one gets none.
        if (!rows_.empty()) facts_->add(new ui::RowDivider);
        auto* value = ui::Look::text(fact.value, body, secondary, nullptr);
        value->setObjectName("value");
        // Names and values can both be selected with the mouse, so a fact can be copied.
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* row = new ui::Row(fact.name, "", value);
        row->labelLabel()->setTextInteractionFlags(Qt::TextSelectableByMouse);
        facts_->add(row);
        rows_.push_back(row);
    }
}

// Deleting a line also takes it out of the holder's layout, so only the list of pointers is left
// to clear. Duplicate items each get a line.
void SummaryPage::rebuildWaiting() {
    for (SymbolLine* l : waitingLines_) delete l;
    waitingLines_.clear();
    for (const auto& item : m_.waiting()) {
        auto* line = new SymbolLine("clock", ui::Look::orange, item, waitingHolder_);
        line->textLabel()->setFont(ui::Look::font(Brand::TextStyle::callout));
        waitingHolder_->layout()->addWidget(line);
        waitingLines_.push_back(line);
    }
    // The heading and note make no sense without items, so the whole card goes when the list is
    // empty.
    waitingCard_->setVisible(!waitingLines_.empty());
}

}  // namespace quindle
