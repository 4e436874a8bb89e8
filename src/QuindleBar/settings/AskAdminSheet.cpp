/*
 * The sheet's state is a copy of the snapshot's admin part, the text in the field and the model's
 * busy flag. A change of one of them ends in refresh(), which rewrites the texts and enables or
 * disables Ask. Both the button's state and ask() rest on the static ready(), which asks
 * adminAskWords() whether the reason gives a command. ask() sends the words from that same
 * function and then closes the sheet.
 */
#include "settings/AskAdminSheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/AdminAsk.h"
#include "ground/Brand.h"
#include "ground/Model.h"
#include "rules/Week.h"
#include "ui/Look.h"

namespace quindle {

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string AskAdminSheet::intro(const Snapshot::Admin& admin) {
    // A negative length or pause in the snapshot is worded as zero.
    return "On for " + durationText(std::max<int64_t>(admin.minutes, 0)) + ", after a " +
           durationText(std::max<int64_t>(admin.pause, 0)) + " pause. Your Zorivode sees what it's for.";
}

std::string AskAdminSheet::placeholder(const Snapshot::Admin& admin) {
    return "What's it for? (at least " + std::to_string(admin.reasonMin) + " characters)";
}

bool AskAdminSheet::ready(std::string_view reason, const Snapshot::Admin& admin, bool busy) {
    // adminAskWords() returns no words for a reason it refuses, so the length rule is not repeated
    // here.
    return admin.openable && !busy && adminAskWords(admin, reason).has_value();
}

AskAdminSheet::AskAdminSheet(Model& model, const Snapshot& snapshot, QWidget* parent)
    : QDialog(parent), model_(model), admin_(snapshot.admin) {
    setObjectName("askAdminSheet");
    setWindowTitle("Ask for admin");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(440);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->setSpacing(12);

    auto* title = new QLabel("Ask for admin", this);
    title->setFont(ui::Look::font(Brand::TextStyle::title3, QFont::DemiBold));
    stack->addWidget(title);

    intro_ = new QLabel(this);
    intro_->setTextFormat(Qt::PlainText);
    intro_->setWordWrap(true);
    intro_->setFont(ui::Look::font(Brand::TextStyle::callout));
    QPalette pal = intro_->palette();
    pal.setColor(QPalette::WindowText, ui::Look::secondary(palette()));
    intro_->setPalette(pal);
    stack->addWidget(intro_);

    field_ = new QLineEdit(this);
    stack->addWidget(field_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setAutoDefault(false);
    // Escape rejects the dialog too: both close it and send nothing.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(cancel_);
    ask_ = new QPushButton("Ask", this);
    ask_->setDefault(true);
    ui::Look::makeAccent(ask_, Brand::cobalt);
    // Return in the field reaches the default button, which does nothing while it is disabled.
    connect(ask_, &QPushButton::clicked, this, [this] { ask(); });
    buttons->addWidget(ask_);
    stack->addLayout(buttons);

    connect(field_, &QLineEdit::textChanged, this, [this] { refresh(); });
    // A command elsewhere in the application can start or end while the sheet is open, and
    // readiness depends on it.
    connect(&model_, &Model::busyChanged, this, [this] { refresh(); });
    // The labels and the button have no state until this first call.
    refresh();
}

void AskAdminSheet::setSnapshot(const Snapshot& snapshot) {
    // The field's text is left alone here, but it is measured again against the new limits by
    // refresh().
    admin_ = snapshot.admin;
    refresh();
}

bool AskAdminSheet::ready() const { return ready(field_->text().toStdString(), admin_, model_.busy()); }

void AskAdminSheet::ask() {
    // The check is made again here because ask() is public and can be called without the button.
    if (!ready()) return;
    auto words = adminAskWords(admin_, field_->text().toStdString());
    if (!words) return;
    model_.send(std::move(*words));
    accept();
}

void AskAdminSheet::refresh() {
    intro_->setText(qs(intro(admin_)));
    field_->setPlaceholderText(qs(placeholder(admin_)));
    // No label names the field, so the placeholder is also what assistive tools read out.
    field_->setAccessibleName(field_->placeholderText());
    ask_->setEnabled(ready());
}

}  // namespace quindle
