#include "codes/CodesPane.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "codes/AddCodeSheet.h"
#include "codes/CodeSettings.h"
#include "codes/HowItWorks.h"
#include "link/CodesCopy.h"
#include "onboarding/OnboardingView.h"
#include "shell/Model.h"
#include "ui/Alert.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/SmallRows.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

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

QWidget* CodesPane::make(const SettingsView::PaneContext& context) { return new CodesPane(context.model); }

CodesPane::CodesPane(Model& model, CodesPaneModel* codes, QWidget* parent)
    : QWidget(parent), model_(model), codes_(codes ? codes : new CodesPaneModel) {
    setObjectName("codesPane");
    codes_->setParent(this);
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    rebuild();
    connect(codes_, &CodesPaneModel::changed, this, &CodesPane::follow);
    connect(&model_, &Model::wantsNewCodeChanged, this, [this] {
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
    if (!drawn_ || !(*drawn_ == now)) rebuild();
    presentAsking();
    presentSheet();
    presentSettings();
}

void CodesPane::rebuild() {
    drawn_ = Drawn{codes_->data(), codes_->problem(), codes_->note(), codes_->busy()};
    delete body_;
    problem_ = note_ = nullptr;
    placeholder_ = nullptr;
    how_ = nullptr;
    anchors_.clear();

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
    if (!data || !data->available) {
        auto* line = new QWidget;
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        row->addStretch(1);
        if (!data) row->addWidget(new BusySpinner(line), 0, Qt::AlignVCenter);
        placeholder_ = ui::wrappingLabel(data ? unavailableText : loadingText, ui::Look::font(Brand::TextStyle::body),
                                         ui::Look::secondary(palette()), line);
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
            side->addWidget(list(*data), 1, Qt::AlignTop);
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

QWidget* CodesPane::list(const KeptCodes& data) {
    // One row per code: its name, state and status line, and the button of its settings.
    auto* group = new ui::RowGroup;
    const Date now = codes_->wall().now();
    auto at = [this](Date d) { return codes_->when(d); };
    bool first = true;
    for (const KeptCode& code : data.codes) {
        if (!first) group->add(new ui::RowDivider);
        first = false;
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(14, 10, 10, 10);
        line->setSpacing(10);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* name = new QLabel(qs(code.label), row);
        name->setTextFormat(Qt::PlainText);
        name->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
        texts->addWidget(name);
        texts->addWidget(ui::wrappingLabel(CodesCopy::line(code, now, at), ui::Look::font(Brand::TextStyle::caption),
                                           ui::Look::secondary(palette()), row));
        line->addLayout(texts, 1);
        auto* pill = new QLabel(qs(CodesCopy::pill(code).first), row);
        pill->setFont(ui::Look::font(Brand::TextStyle::caption, QFont::DemiBold));
        line->addWidget(pill, 0, Qt::AlignVCenter);
        auto* gear = new QToolButton(row);
        gear->setIcon(ui::Symbols::icon("gearshape", 14, ui::Look::secondary(palette())));
        gear->setAutoRaise(true);
        gear->setToolTip("Settings");
        gear->setAccessibleName(qs(code.label + " settings"));
        gear->setEnabled(!codes_->busy());
        const std::string id = code.id;
        connect(gear, &QToolButton::clicked, this, [this, id] { codes_->setSettingsFor(id); });
        line->addWidget(gear, 0, Qt::AlignVCenter);
        anchors_[id] = gear;
        group->add(row);
    }
    return group;
}

void CodesPane::presentAsking() {
    if (presenting_ || !codes_->asking()) return;
    presenting_ = true;
    const CodesPaneModel::Ask ask = *codes_->asking();
    const ui::Alert alert = alertFor(ask);
    QPointer<CodesPaneModel> codes(codes_);
    ui::showAlert(alert, this, [this, codes, ask](const std::optional<std::string>& chosen) {
        presenting_ = false;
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
            if (sheet_ == sheet) sheet_ = nullptr;
        });
        sheet_->open();
    } else if (!codes_->adding() && sheet_ && sheet_->isVisible()) {
        sheet_->done(QDialog::Rejected);
    }
}

void CodesPane::presentSettings() {
    const auto& id = codes_->settingsFor();
    const KeptCode* code = id ? codes_->code(*id) : nullptr;
    if (code && !popover_) {
        popover_ = new Popover(this, [this, codes = QPointer<CodesPaneModel>(codes_)] {
            if (popover_) popover_->deleteLater();
            popover_ = nullptr;
            settings_ = nullptr;
            if (codes && codes->settingsFor()) codes->setSettingsFor(std::nullopt);
        });
        settings_ = new CodeSettings(*codes_, *code, popover_);
        popover_->layout()->addWidget(settings_);
        auto anchor = anchors_.find(*id);
        QWidget* under = anchor != anchors_.end() ? anchor->second : this;
        popover_->adjustSize();
        popover_->move(under->mapToGlobal(QPoint(under->width() - popover_->width(), under->height() + 4)));
        popover_->show();
    } else if (!code && popover_ && popover_->isVisible()) {
        popover_->hide();
    }
}

}  // namespace quindle
