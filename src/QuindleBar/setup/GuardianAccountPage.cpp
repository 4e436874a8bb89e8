/*
 * Reads the model's `me` and `status` replies into one `Facts` value, and pure functions turn that
 * value into the page's texts, visibility and enabled states. The constructor builds the widgets
 * once and connects the model's signals to `refresh()`, which reads the facts afresh and applies
 * them. Buttons send a worker call and leave the cards alone; what the user sees follows when the
 * model signals a change. Outside the model the page keeps only the typed password and the
 * confirmation card, which `refresh()` creates and deletes.
 */
#include "setup/GuardianAccountPage.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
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

AccountView::Facts AccountView::Facts::of(const Json& me, const Json& status) {
    const ReplyReading r(me), s(status);
    Facts f;
    f.name = r.text("guardian", "guardian");
    f.exists = s.flag("guardianExists");
    f.admin = s.flag("guardianAdmin");
    // Any link state other than these two, "declined" for example, leaves both flags false, so the
    // texts then depend on `linked` alone.
    const std::string link = r.text("guardianStatus");
    f.accepted = link == "accepted";
    f.invited = link == "invited";
    f.escrow = r.flag("escrow");
    // Together with `escrow` this decides `formerKnows()`: escrow true and no "password" entry in
    // `held` means a former Zorivode's password still opens the account.
    f.heldHere = r.lists("held", "password");
    // The worker's own reading of the link, the one fact it decides by where the password goes.
    f.linked = s.flag("linked");
    return f;
}

AccountView::Facts AccountView::Facts::of(const SetupModel& m) { return of(m.me(), m.status()); }

std::string AccountView::missingLine(const Facts& f) { return "There's no '" + f.name + "' account yet."; }

// The first match wins, so the order carries meaning: an accepted link hides the invited and
// linked texts. Only with all three flags false does the note warn that the password will appear
// on screen.
std::string AccountView::createNote(const Facts& f) {
    if (f.accepted)
        return "Creating it makes a six-word password and sends it straight to your Zorivode's page. It never appears "
               "on this screen.";
    if (f.invited)
        return "Your Zorivode hasn't accepted yet. Quindle makes the six-word password now and sends it to their page "
               "when they do. It never appears on this screen.";
    if (f.linked)
        return "Quindle makes the six-word password now and keeps it for your Zorivode's page. It never appears on "
               "this screen.";
    return "Without a Zorivode by email, the password is shown once for the person beside you to write down. Look "
           "away when it appears.";
}

// The text claims that the account exists, so callers check `f.exists` first, as `refresh()` does.
std::string AccountView::statusLine(const Facts& f) {
    return "'" + f.name + "' exists" + (f.admin ? " and is an administrator" : " but isn't an administrator") + ".";
}

// Follows `statusWarns()`, as the card's colour does, so symbol and colour cannot disagree.
std::string AccountView::statusSymbol(const Facts& f) {
    return statusWarns(f) ? "exclamationmark.shield" : "checkmark.shield.fill";
}

// An administrator account still warns when escrow is true and `heldHere` is false.
bool AccountView::statusWarns(const Facts& f) { return !f.admin || f.formerKnows(); }

std::string AccountView::statusNote(const Facts& f) {
    if (!f.admin) return "";
    // Must come before the escrow test, because `formerKnows()` implies escrow. The other way
    // round, the card would say Quindle keeps a password that it does not hold. Past this line,
    // escrow means `heldHere` is true too.
    if (f.formerKnows())
        return "Its password is still the one your previous Zorivode wrote down. Replace it below, with their help.";
    if (f.escrow) return "Quindle keeps its password on your Mac, where only Quindle can read it. Press Next.";
    if (f.accepted) return "Its password is on your Zorivode's page. Press Next.";
    return "Done. Press Next.";
}

// With escrow on, the password is with Quindle and not on a person's page, so nobody could type it
// back.
bool AccountView::confirmationShown(const Facts& f) { return f.exists && f.accepted && !f.escrow; }

// Hidden for an existing account only when the service holds the keys and this Mac holds the
// password. Escrow without `heldHere` keeps the card, since that is where the former Zorivode's
// password gets replaced.
bool AccountView::replaceShown(const Facts& f) { return f.exists && !(f.escrow && f.heldHere); }

std::string AccountView::replaceHeading(const Facts& f) {
    return f.formerKnows() ? "Your previous Zorivode still knows this password" : "Only if the password has been seen";
}

std::string AccountView::replaceNote(const Facts& f) {
    if (f.formerKnows())
        return "The password your previous Zorivode wrote down still opens this account. Ask them to type it here "
               "once; it isn't shown. Quindle then makes a new one that only Quindle can read, and theirs stops "
               "working.";
    // Where the new password goes is the worker's choice: to the Zorivode's page over the link,
    // else back to this window's secret card.
    if (!f.linked && !f.accepted && !f.invited)
        return "If you've seen the Zorivode password, replace it. Your Zorivode types the current one here; it isn't "
               "shown. The new one is shown once for the person beside you to write down, and the old one stops "
               "working.";
    // One of the three flags is enough to get here, so an invitation still waiting for its answer
    // gives this text too.
    return "If you've seen the Zorivode password, replace it. Your Zorivode types the current one here; it isn't "
           "shown. The new one goes straight to their page, and the old one stops working.";
}

std::string AccountView::replaceHint(const Facts& f) {
    return f.formerKnows() ? "Typed by your previous Zorivode." : "Typed by your Zorivode.";
}

// Only emptiness counts. The text is not trimmed, since blanks may be part of a password.
bool AccountView::replaceEnabled(bool busy, const std::string& current) { return !busy && !current.empty(); }

// --- the page -------------------------------------------------------------------------------------

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds every card whatever the account's state; the `refresh()` at the end fills the empty
// labels and hides what does not apply.
GuardianAccountPage::GuardianAccountPage(SetupModel& model, QWidget* parent) : QWidget(parent), m_(model) {
    setObjectName("guardianAccountPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new PageTitle(AccountView::title, AccountView::intro, this));
    const QColor secondary = ui::Look::secondary(palette());
    const QFont caption = ui::Look::font(Brand::TextStyle::caption);

    createCard_ = new ui::Card(std::nullopt, this);
    createCard_->setObjectName("createCard");
    createCard_->content()->setAlignment(Qt::AlignTop);
    missing_ = ui::wrappingLabel("", ui::Look::font(Brand::TextStyle::callout), ui::Look::primary(palette()),
                                 createCard_);
    createCard_->content()->addWidget(missing_);
    createNote_ = ui::wrappingLabel("", caption, secondary, createCard_);
    createCard_->content()->addWidget(createNote_);
    create_ = new QPushButton(AccountView::create, createCard_);
    ui::Look::makeAccent(create_, Brand::cobalt);
    createCard_->content()->addWidget(create_, 0, Qt::AlignLeft);
    column->addWidget(createCard_);

    status_ = new StatusCard(this);
    status_->setObjectName("statusCard");
    column->addWidget(status_);

    // The fix stands in the card that says what is wrong.
    makeAdmin_ = new QPushButton(AccountView::makeAdmin, this);
    status_->setButton(makeAdmin_);

    replaceCard_ = new ui::Card(std::nullopt, this);
    replaceCard_->setObjectName("replaceCard");
    replaceCard_->content()->setAlignment(Qt::AlignTop);
    replaceHeading_ = ui::Look::text("", ui::Look::font(Brand::TextStyle::subheadline, QFont::DemiBold),
                                     ui::Look::primary(palette()), replaceCard_);
    replaceCard_->content()->addWidget(replaceHeading_);
    replaceNote_ = ui::wrappingLabel("", caption, secondary, replaceCard_);
    replaceCard_->content()->addWidget(replaceNote_);
    current_ = new QLineEdit(replaceCard_);
    current_->setObjectName("currentPassword");
    // Masks the characters on screen only; `text()` still returns the plain password, so the field
    // has to be cleared separately.
    current_->setEchoMode(QLineEdit::Password);
    ui::forgetTypedWhenHidden(current_);
    current_->setFixedWidth(260);
    currentRow_ = new ui::Row("Current password", AccountView::replaceHint({}), current_, replaceCard_);
    replaceCard_->content()->addWidget(currentRow_);
    replace_ = new QPushButton(AccountView::replace, replaceCard_);
    replaceCard_->content()->addWidget(replace_, 0, Qt::AlignLeft);
    column->addWidget(replaceCard_);
    // Room the page does not need stays below it, not inside its cards.
    column->addStretch(1);

    // In a QDialog an auto-default button is pressed by Return, so without this, Return in the
    // password field could set off one of these actions.
    for (QPushButton* b : {create_, makeAdmin_, replace_}) b->setAutoDefault(false);
    connect(create_, &QPushButton::clicked, this, [this] { callThenRefresh(m_, "createGuardian", Json::object()); });
    // The name is read at the click, not captured here, because `me` may change after the page is
    // built.
    connect(makeAdmin_, &QPushButton::clicked, this, [this] {
        callThenRefresh(m_, "makeAdmin", Json{{"user", AccountView::Facts::of(m_).name}});
    });
    connect(replace_, &QPushButton::clicked, this, [this] {
        // A QPointer turns null when its widget is destroyed, so the callback gets null instead of
        // a dangling pointer if the page has gone. The password is copied into the request before
        // the callback clears the field.
        QPointer<QLineEdit> field(current_);
        callThenRefresh(m_, "changeGuardianPassword", Json{{"current", current_->text().toStdString()}}, this,
                        [field] { ui::forgetTyped(field); });
    });
    // Keeps the Replace button in step with the field: the first character can enable it, and
    // clearing the field disables it.
    connect(current_, &QLineEdit::textChanged, this, [this] { refresh(); });
    followFocus(current_, m_);
    for (auto signal : {&SetupModel::meChanged, &SetupModel::statusChanged, &SetupModel::busyChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    refresh();
}

GuardianAccountPage::~GuardianAccountPage() {
    // Clearing the field emits `textChanged`, which would run `refresh()` on a page being torn
    // down. The child widgets still exist here, since QWidget's destructor deletes them after this
    // body.
    const QSignalBlocker quiet(current_);
    ui::forgetTyped(current_);
}

// Sets everything from the current facts, so it can run any number of times and after any signal.
// It must not change the text of `current_`, whose `textChanged` calls it again.
void GuardianAccountPage::refresh() {
    using namespace AccountView;
    const Facts f = Facts::of(m_);
    const bool busy = m_.busy();

    createCard_->setVisible(!f.exists);
    missing_->setText(qs(missingLine(f)));
    createNote_->setText(qs(createNote(f)));
    create_->setEnabled(!busy);

    status_->setVisible(f.exists);
    if (f.exists)
        status_->set(statusWarns(f) ? ui::Look::orange : Brand::emerald, statusSymbol(f), statusLine(f), statusNote(f));
    // Not held back while busy: making the account an administrator may follow any other step.
    makeAdmin_->setVisible(f.exists && !f.admin);

    // Made afresh each time it comes, with its field empty.
    if (confirmationShown(f) && !confirmation_) {
        // An existing card is left alone by later refreshes, so what was typed in it survives a
        // busy or status change.
        confirmation_ = new ConfirmationCard(m_, "password", this);
        // Placed by the index of `replaceCard_`, which puts it between the status and replace
        // cards. The cast relies on the constructor having installed a QVBoxLayout.
        static_cast<QVBoxLayout*>(layout())->insertWidget(layout()->indexOf(replaceCard_), confirmation_);
    } else if (!confirmationShown(f) && confirmation_) {
        // Deleting the widget also takes it out of the layout. The pointer must be reset, because
        // the next refresh tests it to choose between making and deleting.
        delete confirmation_;
        confirmation_ = nullptr;
    }

    replaceCard_->setVisible(replaceShown(f));
    // The namespace is spelled out here and on the next call because the class has accessors named
    // `replaceHeading` and `replaceNote`, which hide the free functions.
    replaceHeading_->setText(qs(AccountView::replaceHeading(f)));
    replaceNote_->setText(qs(AccountView::replaceNote(f)));
    if (currentRow_->hintLabel()) currentRow_->hintLabel()->setText(qs(replaceHint(f)));
    replace_->setEnabled(replaceEnabled(busy, current_->text().toStdString()));
}

}  // namespace quindle
