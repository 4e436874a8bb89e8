/*
 * Derives a small `Facts` value from the model's `me` and `status` replies and lets it decide the
 * page's texts, its operation and whether the confirmation card exists. refresh() applies those
 * facts to the widgets after each model signal or edit of the password. act() reads them anew and
 * sends the matching operation with the typed password. The confirmation card is created and
 * deleted as the facts change, while the other widgets last as long as the page.
 */
#include "setup/FileVaultPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/SetupModel.h"
#include "setup/ConfirmationCard.h"
#include "setup/PageTitle.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"

namespace quindle {

// --- what the page shows --------------------------------------------------------------------------

FileVaultView::Facts FileVaultView::Facts::of(const Json& me, const Json& status) {
    const ReplyReading r(me), s(status);
    Facts f;
    f.on = s.flag("fileVault");
    f.user = r.text("me");
    // Both conditions must hold: an "accepted" status with the "escrow" flag set still gives
    // false, and so no confirmation card.
    f.person = r.text("guardianStatus") == "accepted" && !r.flag("escrow");
    return f;
}

FileVaultView::Facts FileVaultView::Facts::of(const SetupModel& m) { return of(m.me(), m.status()); }

std::string FileVaultView::intro(const Facts& f) {
    // The missing name is tested first, so the loading text shows whatever `on` says until the
    // account is known.
    if (f.user.empty()) return SetupPageKit::loading;
    return f.on ? introOn : introOff;
}

std::string FileVaultView::buttonTitle(const Facts& f) { return f.on ? "Make a new recovery key" : "Turn FileVault on"; }

// Branches on the same fact as buttonTitle(), which keeps the button's words and the operation it
// sends in step. Change the two together.
std::string FileVaultView::operation(const Facts& f) { return f.on ? "newRecoveryKey" : "fileVaultEnable"; }

std::string FileVaultView::passwordLabel(const Facts& f) { return "Password for '" + f.user + "'"; }

bool FileVaultView::canAct(bool busy, const std::string& password) { return !busy && !password.empty(); }

// --- the page -------------------------------------------------------------------------------------

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

FileVaultPage::FileVaultPage(SetupModel& model, QWidget* parent) : QWidget(parent), m_(model) {
    setObjectName("fileVaultPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* title = new PageTitle(FileVaultView::title, "", this);
    intro_ = title->introLabel();
    column->addWidget(title);

    card_ = new ui::Card(std::nullopt, this);
    card_->setObjectName("fileVaultCard");
    card_->content()->setAlignment(Qt::AlignTop);
    password_ = new QLineEdit(card_);
    password_->setObjectName("password");
    password_->setEchoMode(QLineEdit::Password);
    ui::forgetTypedWhenHidden(password_);
    password_->setFixedWidth(260);
    // The label starts empty because it contains the account name, which refresh() fills in: for
    // user "sam" it reads "Password for 'sam'".
    row_ = new ui::Row("", FileVaultView::hint, password_, card_);
    card_->content()->addWidget(row_);
    button_ = new QPushButton(card_);
    button_->setObjectName("act");
    button_->setAutoDefault(false);
    ui::Look::makeAccent(button_, Brand::cobalt);
    card_->content()->addWidget(button_, 0, Qt::AlignLeft);
    card_->content()->addWidget(ui::wrappingLabel(FileVaultView::iCloudNote, ui::Look::font(Brand::TextStyle::caption),
                                                  ui::Look::secondary(palette()), card_));
    column->addWidget(card_);
    // Room the page does not need stays below it, not inside its cards.
    column->addStretch(1);

    connect(button_, &QPushButton::clicked, this, [this] { act(); });
    // returnPressed is emitted whether or not the button is enabled, so the button's condition is
    // tested again here.
    connect(password_, &QLineEdit::returnPressed, this, [this] {
        if (FileVaultView::canAct(m_.busy(), password_->text().toStdString())) act();
    });
    connect(password_, &QLineEdit::textChanged, this, [this] { refresh(); });
    followFocus(password_, m_);
    // Both replies matter here: `on` comes from `status`, while the user and the accepted person
    // come from `me`.
    for (auto signal : {&SetupModel::meChanged, &SetupModel::statusChanged, &SetupModel::busyChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    refresh();
}

FileVaultPage::~FileVaultPage() {
    // The field and its undo history go with what was typed; the page no longer follows it.
    disconnect(password_, nullptr, this, nullptr);
    ui::forgetTyped(password_);
}

void FileVaultPage::act() {
    // What the page showed at the press decides the operation, whatever a refresh brings meanwhile.
    const auto f = FileVaultView::Facts::of(m_);
    // The page and its field may be gone when the callback runs; the QPointer is then null instead
    // of dangling.
    QPointer<QLineEdit> field(password_);
    callThenRefresh(m_, FileVaultView::operation(f),
                    Json{{"user", f.user}, {"password", password_->text().toStdString()}}, this, [field] {
                        ui::forgetTyped(field);
                    });
}

void FileVaultPage::refresh() {
    using namespace FileVaultView;
    const Facts f = Facts::of(m_);
    intro_->setText(qs(intro(f)));
    // The password field names its account; until the name is known there is nothing to type.
    card_->setVisible(!f.user.empty());
    row_->labelLabel()->setText(qs(passwordLabel(f)));
    button_->setText(qs(buttonTitle(f)));
    // Depends on the typed text as well as on the model, which is why each edit of the field also
    // calls refresh().
    button_->setEnabled(canAct(m_.busy(), password_->text().toStdString()));

    // Made afresh each time it comes, with nothing typed.
    if (f.person && !confirmation_) {
        confirmation_ = new ConfirmationCard(m_, "recoveryKey", this);
        // Places the card directly below the password card and above the stretch. The title has
        // index 0 and the card 1, so it goes in at 2 and the stretch moves to 3.
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(card_) + 1, confirmation_);
    } else if (!f.person && confirmation_) {
        // Deleting the card runs its destructor, which empties its own field, and Qt takes it out
        // of the layout. The pointer must be reset as well, since the next refresh() tests it to
        // decide whether to create a card.
        delete confirmation_;
        confirmation_ = nullptr;
    }
}

}  // namespace quindle
