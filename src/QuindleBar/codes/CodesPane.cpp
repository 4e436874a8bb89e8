/*
 * Shows the list of kept codes and opens what belongs to it: questions, the sheet for adding, a
 * card's settings popover and the code screen. The model holds the wishes, and on each of its
 * changes the pane redraws its body if the visible data differ, then brings each of the four in
 * line with the model. When one of them closes, its handler drops the pane's pointer or flag,
 * which lets the next request open a new one. The model refreshes only between the pane's show and
 * hide events.
 */
#include "codes/CodesPane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QVBoxLayout>

#include "codes/AddCodeSheet.h"
#include "codes/CodeCard.h"
#include "codes/CodeSettings.h"
#include "codes/CodeSheet.h"
#include "codes/HowItWorks.h"
#include "ground/Model.h"
#include "link/CodesCopy.h"
#include "ui/Alert.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/ScreenKit.h"
#include "ui/SmallRows.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

/// A group without a title holding one block: the list's place while there is no list to show.
ui::RowGroup* messageGroup(QWidget* content) {
    auto* group = new ui::RowGroup;
    auto* block = new ui::GroupBlock(10);
    block->content()->addWidget(content);
    group->add(block);
    return group;
}

/// The popover of a code's settings; it tells when it closes, however it closes.
class Popover : public QFrame {
public:
    // Qt::Popup makes a click outside close the frame, so hideEvent is the one place that sees
    // each way of closing.
    Popover(QWidget* parent, std::function<void()> closed)
        : QFrame(parent, Qt::Popup), closed_(std::move(closed)) {
        setObjectName("codeSettingsPopover");
        setFrameShape(QFrame::StyledPanel);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
    }

protected:
    void hideEvent(QHideEvent* event) override {
        QFrame::hideEvent(event);
        // Held in a local while it runs, since the callback goes on to schedule this popover's
        // deletion.
        if (auto closed = std::move(closed_)) closed();
    }

private:
    std::function<void()> closed_;
};

}  // namespace

ui::Alert CodesPane::alertFor(const CodesPaneModel::Ask& ask) {
    ui::Alert alert;
    alert.title = ask.title;
    alert.detail = ask.message;
    alert.actions = {{ask.button, ask.destructive}};
    return alert;
}

QWidget* CodesPane::make(const SettingsPanes::PaneContext& context) { return new CodesPane(context.model); }

CodesPane::CodesPane(Model& model, CodesPaneModel* codes, QWidget* parent)
    : QWidget(parent),
      model_(model),
      codes_(codes ? codes : new CodesPaneModel(model.daemon(), model.wallClock(), model.steadyClock())) {
    setObjectName("codesPane");
    // Ownership passes to the pane, also for a model handed in by the caller: it is destroyed with
    // the pane.
    codes_->setParent(this);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // The first body is drawn before the signals are connected, so the pane has content without
    // waiting for a change.
    rebuild();
    connect(codes_, &CodesPaneModel::changed, this, &CodesPane::follow);
    connect(&model_, &Model::wantsNewCodeChanged, this, [this] {
        // The signal tells of a change in either direction; a cleared wish is ignored. The wish is
        // cleared before it is passed on, so that one request is taken once.
        if (!model_.wantsNewCode()) return;
        model_.setWantsNewCode(false);
        codes_->takeNewCodeRequest();
    });
}

void CodesPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    codes_->startRefresh();
}

void CodesPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    codes_->stopRefresh();
}

void CodesPane::follow() {
    const Drawn now{codes_->data(), codes_->problem(), codes_->note(), codes_->busy()};
    // Rebuilding replaces the cards and their buttons, so it is skipped when the four drawn values
    // are unchanged. The steps below run regardless, because their wishes aren't part of the
    // snapshot.
    if (!drawn_ || !(*drawn_ == now)) rebuild();
    presentAsking();
    presentSheet();
    presentSettings();
    presentScreen();
}

void CodesPane::rebuild() {
    drawn_ = Drawn{codes_->data(), codes_->problem(), codes_->note(), codes_->busy()};
    if (body_) {
        // Later: a card's button may be the one whose press led here.
        body_->hide();
        body_->deleteLater();
    }
    problem_ = note_ = nullptr;
    placeholder_ = nullptr;
    how_ = nullptr;
    // Holds buttons of the body now being dropped; cards() fills it again if there is a list.
    anchors_.clear();
    grid_ = nullptr;

    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* intro = new ui::PaneIntro(CodesCopy::listIntro(codes_->delay()), body_);
    intro_ = intro->label();
    column->addWidget(intro);
    if (const auto& text = codes_->problem())
        column->addWidget(problem_ = new ui::ReplyBanner(*text, false, [this] { codes_->setProblem(std::nullopt); }, body_));
    if (const auto& text = codes_->note())
        column->addWidget(note_ = new ui::ReplyBanner(*text, true, [this] { codes_->setNote(std::nullopt); }, body_));

    const auto& data = codes_->data();
    // Three cases share the pane: no data yet gives a spinner and the loading text, data marked
    // unavailable gives its text alone, and available data gives the cards or the empty text
    // beside the explanation.
    if (!data || !data->available) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addStretch(1);
        if (!data) row->addWidget(new ui::BusySpinner(line), 0, Qt::AlignVCenter);
        placeholder_ = ui::wrappingLabel(data ? unavailableText : loadingText, ui::Look::font(Brand::TextStyle::body),
                                         ui::Look::secondary(palette()), line);
        // Unwrapped, the line keeps its natural width and the two stretches centre it.
        placeholder_->setWordWrap(false);
        placeholder_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(placeholder_);
        row->addStretch(1);
        column->addWidget(messageGroup(line));
    } else {
        auto* side = new QHBoxLayout;
        side->setSpacing(16);
        if (data->codes.empty()) {
            placeholder_ = ui::wrappingLabel(emptyText, ui::Look::font(Brand::TextStyle::body), ui::Look::secondary(palette()));
            side->addWidget(messageGroup(placeholder_), 1, Qt::AlignTop);
        } else {
            side->addWidget(cards(data->codes), 1, Qt::AlignTop);
        }
        how_ = new HowItWorks(data->delay, body_);
        side->addWidget(how_, 0, Qt::AlignTop);
        column->addLayout(side);
    }
    column->addStretch(1);
    stack_->addWidget(body_);
    // At once, not when the layout gets round to it: a list that arrives while the pane is on
    // screen is drawn in the same turn.
    body_->show();
}

QWidget* CodesPane::cards(const std::vector<KeptCode>& list) {
    grid_ = new CodeGrid(*codes_, list);
    // Remembers each card's settings button by code id, so presentSettings() can place the popover
    // under it.
    for (CodeCard* card : grid_->cards()) anchors_.emplace(card->code().id, card->settingsButton());
    return grid_;
}

void CodesPane::presentAsking() {
    if (presenting_ || !codes_->asking()) return;
    presenting_ = true;
    // A copy, because the model's question may be replaced while the alert is open.
    const CodesPaneModel::Ask ask = *codes_->asking();
    const ui::Alert alert = alertFor(ask);
    QPointer<CodesPaneModel> codes(codes_);
    ui::showAlert(alert, this, [this, codes, ask](const std::optional<std::string>& chosen) {
        presenting_ = false;
        // The answer counts only for the question that was shown. If the model has dropped it or
        // asks another by now, confirming would act on something the user never saw.
        if (!codes || !codes->asking() || !(*codes->asking() == ask)) return;
        if (chosen == ask.button) codes->confirmAsking();
        else codes->dismissAsking();
    });
}

void CodesPane::presentSheet() {
    if (codes_->adding() && !sheet_) {
        sheet_ = new AddCodeSheet(*codes_, this);
        // Gone from the pane at once, so that a request right after a close opens a fresh one.
        connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_.data()] {
            sheet->deleteLater();
            // Clears the pointer only if it still means this sheet, so a late finish can't drop a
            // newer one.
            if (sheet_ == sheet) sheet_ = nullptr;
        });
        sheet_->open();
    } else if (!codes_->adding() && sheet_ && sheet_->isVisible()) {
        // Runs the finished handler above, which resets the pointer.
        sheet_->done(QDialog::Rejected);
    }
}

void CodesPane::presentSettings() {
    const auto& id = codes_->settingsFor();
    // Null when nothing is asked for, and also when the code has left the list; an open popover
    // closes in both cases.
    const KeptCode* code = id ? codes_->code(*id) : nullptr;
    // Another code's settings asked for: the open one goes first.
    if (popover_ && popover_->isVisible() && (!code || popoverFor_ != *id)) popover_->hide();
    // hide() above runs the close callback at once and that resets popover_, so a switch from one
    // code to another passes this check and opens the new popover in the same call.
    if (!code || popover_) return;
    const std::string forId = *id;
    popoverFor_ = forId;
    popover_ = new Popover(this, [this, forId, codes = QPointer<CodesPaneModel>(codes_)] {
        // Deleted later, because this runs inside the popover's own hideEvent.
        if (popover_) popover_->deleteLater();
        popover_ = nullptr;
        settings_ = nullptr;
        popoverFor_.clear();
        // Withdraws the wish only if it is still for this code; on a switch it already names the
        // next one and must stay.
        if (codes && codes->settingsFor() == forId) codes->setSettingsFor(std::nullopt);
    });
    settings_ = new CodeSettings(*codes_, *code, popover_);
    popover_->layout()->addWidget(settings_);
    auto anchor = anchors_.find(forId);
    // Without a button for the code the popover hangs under the pane itself.
    QWidget* under = anchor != anchors_.end() ? anchor->second : this;
    // Sized before the move, which needs the final width: right edges line up, so a popover 300
    // wide under a button 30 wide starts at x = 30 - 300 = -270 from it, 4 below.
    popover_->adjustSize();
    popover_->move(under->mapToGlobal(QPoint(under->width() - popover_->width(), under->height() + 4)));
    popover_->show();
}

void CodesPane::presentScreen() {
    // Opening is all that is needed here: the sheet follows the model itself and closes when the
    // screen is cleared.
    if (!codes_->screen() || screen_) return;
    screen_ = new CodeSheet(*codes_, this);
    // Gone from the pane at once, so that the next screen opens a fresh sheet.
    connect(screen_, &QDialog::finished, this, [this, sheet = screen_.data()] {
        sheet->deleteLater();
        if (screen_ == sheet) screen_ = nullptr;
    });
    screen_->open();
}

}  // namespace quindle
