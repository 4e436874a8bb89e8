/*
 * Asks for an administrator's name and password and passes them to the model to remove the old
 * account. Password edits and the model's busy changes both lead to `refresh`, which rewrites the
 * texts from the model and switches the button. `remove` applies the same test again before it
 * sends the fields. The typed password is dropped when the model calls back, and at the latest
 * when the card is destroyed.
 */
#include "setup/LeftGuardianCard.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "models/SetupModel.h"
#include "ui/Look.h"
#include "ui/PageKit.h"

namespace quindle {

std::string LeftGuardianCard::note(const std::string& account) {
    return "Quindle has stopped protecting this Mac and you're an administrator again. The Zorivode account '" +
           account +
           "' is still here, turned off, because macOS keeps it until you remove it. Remove it before you set up a "
           "new Zorivode. Your password is used once and not saved.";
}

std::string LeftGuardianCard::buttonTitle(const std::string& account) { return "Remove '" + account + "'"; }

// Only emptiness counts: a single blank enables the button when the model is idle. The account
// name is not looked at, which is why edits to that field need no refresh.
bool LeftGuardianCard::buttonEnabled(bool busy, const std::string& password) { return !busy && !password.empty(); }

LeftGuardianCard::LeftGuardianCard(SetupModel& model, const std::string& adminUser, QWidget* parent)
    : ui::Card(ui::Look::orange, parent), model_(model) {
    setObjectName("leftGuardianCard");
    content()->setAlignment(Qt::AlignTop);
    using Style = Brand::TextStyle;
    content()->addWidget(ui::Look::text(title, ui::Look::font(Style::subheadline, QFont::DemiBold),
                                        palette().color(QPalette::WindowText), this, true));
    note_ = ui::Look::text("", ui::Look::font(Style::caption), ui::Look::secondary(palette()), this, true);
    content()->addWidget(note_);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    adminUser_ = new QLineEdit(QString::fromStdString(adminUser), this);
    adminUser_->setObjectName("adminUser");
    adminUser_->setPlaceholderText("your account");
    adminUser_->setFixedWidth(140);
    password_ = new QLineEdit(this);
    password_->setObjectName("adminPassword");
    password_->setPlaceholderText("password");
    password_->setEchoMode(QLineEdit::Password);
    ui::forgetTypedWhenHidden(password_);
    password_->setFixedWidth(180);
    button_ = new QPushButton(this);
    button_->setObjectName("removeAccount");
    button_->setAutoDefault(false);
    ui::Look::makeAccent(button_, Brand::cobalt);
    connect(button_, &QPushButton::clicked, this, [this] { remove(); });
    connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(&model_, &SetupModel::busyChanged, this, [this] { refresh(); });
    // The fields and the button in the small size, as the card's text is.
    for (QWidget* control : {static_cast<QWidget*>(adminUser_), static_cast<QWidget*>(password_),
                             static_cast<QWidget*>(button_)})
        control->setFont(ui::Look::sized(11));
    row->addWidget(adminUser_);
    row->addWidget(password_);
    row->addWidget(button_);
    row->addStretch(1);
    content()->addLayout(row);
    // The note and the button have no text until this call.
    refresh();
}

LeftGuardianCard::~LeftGuardianCard() {
    // Wiping the field can emit `textChanged`, which would run `refresh` and read the model from a
    // card that is being destroyed.
    const QSignalBlocker quiet(password_);
    ui::forgetTyped(password_);
}

void LeftGuardianCard::refresh() {
    // The constructor connects no signal for a changed account, so a new name appears at the next
    // busy change, password edit or outside call.
    const std::string& account = model_.leftGuardian();
    note_->setText(QString::fromStdString(note(account)));
    button_->setText(QString::fromStdString(buttonTitle(account)));
    button_->setEnabled(buttonEnabled(model_.busy(), password_->text().toStdString()));
}

void LeftGuardianCard::remove() {
    if (!buttonEnabled(model_.busy(), password_->text().toStdString())) return;
    // The answer may come after the card is gone. The guarded pointer is then null and the
    // callback does nothing; the field went with its card.
    QPointer<LeftGuardianCard> self(this);
    // Sent as typed: blanks are the administrator's to choose.
    model_.removeLeftGuardian(adminUser_->text().toStdString(), password_->text().toStdString(), [self] {
        if (self) ui::forgetTyped(self->password_);
    });
}

}  // namespace quindle
