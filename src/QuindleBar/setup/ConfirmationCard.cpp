/*
 * Builds both faces of the card once, then lets refresh() choose between them from the model's
 * `me` reply. The `ConfirmationView` functions turn that reply and the secret's kind into a state
 * and texts without touching a widget. Changes to `me`, the busy flag or the typed text all end in
 * refresh(), which also switches the polling. What is typed leaves through confirm(), and the
 * field is emptied after an attempt, on hiding and on destruction.
 */
#include "setup/ConfirmationCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "models/SetupModel.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"

namespace quindle {

// --- what the card shows --------------------------------------------------------------------------

ConfirmationView::State ConfirmationView::state(const Json& me, const std::string& kind) {
    // "confirmed" is looked up before "offered", so a kind found in both lists counts as
    // confirmed. With "password" only in "offered", the result is waiting.
    const ReplyReading r(me);
    if (r.lists("confirmed", kind)) return State::confirmed;
    if (r.lists("offered", kind)) return State::waiting;
    return State::nothing;
}

std::string ConfirmationView::guardianName(const Json& me) {
    // The fallback applies only when there is no text to read. It then runs through the sentences
    // built on it, as in "Waiting for your Zorivode to confirm the password."
    return ReplyReading(me).textIf("guardianEmail").value_or("your Zorivode");
}

std::string ConfirmationView::noun(const std::string& kind) { return kind == "recoveryKey" ? "recovery key" : "password"; }

std::string ConfirmationView::confirmedText(const Json& me, const std::string& kind) {
    return guardianName(me) + " has the " + noun(kind) + ", confirmed.";
}

std::string ConfirmationView::waitingText(const Json& me, const std::string& kind) {
    return "Waiting for " + guardianName(me) + " to confirm the " + noun(kind) + ".";
}

std::string ConfirmationView::placeholder(const Json& me) { return "Typed by " + guardianName(me); }

bool ConfirmationView::confirmEnabled(bool busy, const std::string& typed) { return !busy && !typed.empty(); }

bool ConfirmationView::returnConfirms(const std::string& typed) { return !typed.empty(); }

// --- the card -------------------------------------------------------------------------------------

ConfirmationCard::ConfirmationCard(SetupModel& model, std::string kind, QWidget* parent)
    : QWidget(parent),
      m_(model),
      kind_(std::move(kind)),
      poll_(this, model) {
    setObjectName("confirmationCard");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    confirmed_ = new ui::Card(Brand::emerald, this);
    confirmedLine_ = new SymbolLine("checkmark.seal.fill", Brand::emerald, "", confirmed_);
    confirmed_->content()->addWidget(confirmedLine_);
    column->addWidget(confirmed_);

    waiting_ = new ui::Card(ui::Look::orange, this);
    waitingLine_ = new SymbolLine("clock", ui::Look::orange, "", waiting_);
    waiting_->content()->addWidget(waitingLine_);
    waiting_->content()->addWidget(ui::wrappingLabel(ConfirmationView::explanation,
                                                     ui::Look::font(Brand::TextStyle::caption),
                                                     ui::Look::secondary(palette()), waiting_));
    auto* entry = new QWidget(waiting_);
    auto* row = new QHBoxLayout(entry);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    field_ = new QLineEdit(entry);
    field_->setObjectName("confirmField");
    field_->setEchoMode(QLineEdit::Password);
    // It goes with the waiting card, or the page, as well as after each attempt.
    ui::forgetTypedWhenHidden(field_);
    field_->setFixedWidth(300);
    row->addWidget(field_);
    button_ = new QPushButton("Confirm here", entry);
    // An auto-default button in a QDialog also answers Return, which the field already handles
    // through returnPressed, so one key press could confirm twice.
    button_->setAutoDefault(false);
    row->addWidget(button_);
    row->addStretch(1);
    waiting_->content()->addWidget(entry);
    column->addWidget(waiting_);

    connect(button_, &QPushButton::clicked, this, [this] { confirm(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] {
        if (ConfirmationView::returnConfirms(field_->text().toStdString())) confirm();
    });
    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    followFocus(field_, m_);
    // One list can hold both signals because their member pointers have the same type. A signal
    // with other parameters needs its own connect.
    for (auto signal : {&SetupModel::meChanged, &SetupModel::busyChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    // The signals report later changes only, so this call fills in the texts and picks the first
    // visible face.
    refresh();
}

void ConfirmationCard::confirm() {
    // The callback may outlive the field. A QPointer becomes null when the field is deleted, where
    // a plain pointer would dangle.
    QPointer<QLineEdit> field(field_);
    callThenRefresh(m_, "confirmHere", Json{{"kind", kind_}, {"typed", field_->text().toStdString()}}, this,
                    [field] { ui::forgetTyped(field); });
}

ConfirmationCard::~ConfirmationCard() {
    // Emptying the field would emit textChanged and run refresh() on a card that is being
    // destroyed, so its signals are blocked first.
    const QSignalBlocker quiet(field_);
    ui::forgetTyped(field_);
}

void ConfirmationCard::refresh() {
    using namespace ConfirmationView;
    const Json& me = m_.me();
    // The qualification is needed: inside the class, plain `state` finds the member function
    // state() and hides the one in the namespace.
    const State now = ConfirmationView::state(me, kind_);
    // The field goes with the waiting card, and so does the window's note that a field has focus.
    if (state_ == State::waiting && now != State::waiting) m_.setFieldFocused(false);
    // Stored only after the comparison above, which needs the previous state to notice that
    // waiting has ended.
    state_ = now;
    confirmed_->setVisible(now == State::confirmed);
    waiting_->setVisible(now == State::waiting);
    // A card on its own (no page yet) is shown by whoever holds it.
    if (parentWidget() || now == State::nothing) setVisible(now != State::nothing);
    confirmedLine_->set("checkmark.seal.fill", Brand::emerald, confirmedText(me, kind_));
    waitingLine_->set("clock", ui::Look::orange, waitingText(me, kind_));
    field_->setPlaceholderText(QString::fromStdString(placeholder(me)));
    button_->setEnabled(confirmEnabled(m_.busy(), field_->text().toStdString()));
    // The key is true only while waiting, so a confirmed or withdrawn secret is no longer polled
    // for.
    poll_.setKey(now == State::waiting);
}

}  // namespace quindle
