/*
 * Reduces the model's `me` reply and one local setting to a `Facts` value, from which pure
 * functions choose the status card, the visible area, the button titles and the notes. The
 * constructor builds the widgets for all states and ends with `refresh()`, which runs again on
 * model changes, on a new choice of key holder and on typing in the e-mail field. `invite()` and
 * `enrol()` only send a worker call; the page changes once the model reports new facts.
 * `refresh()` also tells the waiting timer whether an invitation is still open.
 */
#include "setup/GuardianPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "models/SetupModel.h"
#include "setup/PageTitle.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/ScreenKit.h"
#include "ui/Segmented.h"

namespace quindle {

// --- what the page shows --------------------------------------------------------------------------

GuardianView::Facts GuardianView::Facts::of(const Json& me, bool guardianOnly) {
    const ReplyReading r(me);
    Facts f;
    // Tells "no reply yet" from a reply with empty fields; `area()` needs the difference.
    f.answered = r.any();
    f.status = r.text("guardianStatus");
    f.escrow = r.flag("escrow");
    // Under escrow the name is the service's own, so the texts and `sameAsCurrent()` treat Quindle
    // like any other holder.
    f.name = f.escrow ? "Quindle" : r.text("guardianEmail");
    f.pending = r.text("pendingGuardian");
    f.pendingAt = r.text("pendingGuardianAt");
    f.contact = r.text("contact");
    f.contactStatus = r.text("contactStatus");
    // Any value but "verified", a missing one included, keeps the chooser closed.
    f.memberConfirmed = r.text("memberStatus") == "verified";
    f.guardianOnly = guardianOnly;
    return f;
}

GuardianView::Facts GuardianView::Facts::of(const SetupModel& m) { return of(m.me(), m.local().guardianOnly); }

// With name "Quindle", pending "P", no date and `guardianOnly` false this gives: "Quindle is your
// Zorivode. P takes over soon, unless Quindle objects. To cancel, name Quindle again." A date,
// when there is one, is inserted as received.
std::string GuardianView::changeText(const Facts& f) {
    std::string text = f.name + " is your Zorivode. " + f.pending + " takes over " +
                       (f.pendingAt.empty() ? std::string("soon") : f.pendingAt);
    text += f.guardianOnly ? ", and " + f.name + " can approve it sooner. To cancel, name "
                           : ", unless " + f.name + " objects. To cancel, name ";
    return text + f.name + " again.";
}

std::string GuardianView::serviceText(const Facts& f) {
    std::string text =
        "Quindle holds the keys to your Mac. Admin and changes that relax a rule take a day, and nobody can make "
        "them sooner.";
    // A contact who has not answered yet is still named; one who declined counts as no contact,
    // and the text offers naming one again.
    if (!f.contact.empty() && f.contactStatus != "declined")
        return text + " " + f.contact + " is your contact and can deny them during that day.";
    return text + " You can name a contact on your page at " + SetupPageKit::serviceHost() + ".";
}

std::optional<GuardianView::Status> GuardianView::statusCard(const Facts& f) {
    if (f.status == "accepted") {
        // A pending change comes before the escrow text, so a hand-over from Quindle to a person
        // shows the orange clock and not the green shield.
        if (!f.pending.empty()) return Status{Tint::orange, "clock", changeText(f)};
        if (f.escrow) return Status{Tint::emerald, "checkmark.shield.fill", serviceText(f)};
        return Status{Tint::emerald, "checkmark.shield.fill", f.name + " accepted being your Zorivode."};
    }
    if (f.status == "invited")
        return Status{Tint::orange, "clock",
                          f.name + " hasn't accepted yet. You'll get a notification and an email when they do."};
    if (f.status == "declined") return Status{Tint::orange, "xmark.circle", f.name + " declined. Ask someone else."};
    return std::nullopt;
}

GuardianView::Area GuardianView::area(const Facts& f) {
    // Has to be tested first: before a reply `memberConfirmed` is false as well, and the page
    // would ask for a confirmation that may already have been given.
    if (!f.answered) return Area::asking;
    if (!f.memberConfirmed) return Area::confirmFirst;
    return Area::chooser;
}

// Holds for no Zorivode, a declined one or an unknown status, but only while the chooser itself is
// on screen.
bool GuardianView::invitesToContinue(const Facts& f) {
    return area(f) == Area::chooser && f.status != "accepted" && f.status != "invited";
}

bool GuardianView::sameAsCurrent(const Facts& f, const std::string& email) {
    // Without the check for an empty name, an empty field would match a Zorivode that was never
    // named. Blanks are trimmed from the typed address only; case is ignored on both sides.
    return !f.name.empty() && text::lowercased(text::trimBlanks(email)) == text::lowercased(f.name);
}

std::string GuardianView::emailLabel(const Facts& f) {
    return f.status == "accepted" ? "A different Zorivode" : "Zorivode's email address";
}

// Typing the current Zorivode's address gives the resend line while invited and nothing once
// accepted. After "declined" the same address falls through to the invite button, so that person
// can be asked again.
GuardianView::PersonAction GuardianView::personAction(const Facts& f, const std::string& email) {
    if (sameAsCurrent(f, email)) {
        if (f.status == "invited") return PersonAction::resendLine;
        if (f.status == "accepted") return PersonAction::nothing;
    }
    return PersonAction::inviteButton;
}

// A declined invitation also reads "Invite instead", since its status is neither empty nor "none".
std::string GuardianView::inviteTitle(const Facts& f) {
    return f.status.empty() || f.status == "none" ? "Invite" : "Invite instead";
}

bool GuardianView::inviteEnabled(bool busy, const std::string& email) { return !busy && !email.empty(); }

// Return does nothing for the current Zorivode's address, so a second invitation goes out only
// through the resend button.
bool GuardianView::returnInvites(const Facts& f, const std::string& email) {
    return !email.empty() && !sameAsCurrent(f, email);
}

std::string GuardianView::enrolTitle(const Facts& f) {
    return f.status == "accepted" ? "Make Quindle my Zorivode instead" : "Make Quindle my Zorivode";
}

// The advice about using one's own address ends both forms. Only an accepted Zorivode adds the
// terms of a change, and `guardianOnly` picks between approving sooner and objecting.
std::string GuardianView::footnote(const Facts& f) {
    if (f.status != "accepted") return ownAddress;
    const std::string how = f.guardianOnly
                                ? "takes at least 7 days, and " + f.name + " is notified and can approve it sooner."
                                : "takes effect after the waiting period, and " + f.name + " is notified and can object.";
    return "Changing your Zorivode " + how + " " + ownAddress;
}

bool GuardianView::waitsForAnswer(const Facts& f) { return f.status == "invited"; }

// --- the page -------------------------------------------------------------------------------------

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

QLabel* note(const std::string& text, QWidget* parent) {
    return ui::wrappingLabel(text, ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(parent->palette()),
                             parent);
}

QLineEdit* addressField(const char* placeholder, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setFixedWidth(260);
    return field;
}

// Lets the view functions name a tint without depending on Qt's colour type.
QColor tintOf(GuardianView::Tint tint) { return tint == GuardianView::Tint::orange ? ui::Look::orange : Brand::emerald; }

}  // namespace

// `wait_` is set up before the child widgets exist; the `refresh()` at the end gives it its first
// key.
GuardianPage::GuardianPage(SetupModel& model, QWidget* parent)
    : QWidget(parent),
      m_(model),
      wait_(this, model) {
    setObjectName("guardianPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new PageTitle(GuardianView::title, GuardianView::intro, this));

    statusCard_ = new StatusCard(this);
    statusCard_->setObjectName("statusCard");
    column->addWidget(statusCard_);

    asking_ = ui::Look::text(GuardianView::asking, ui::Look::font(Brand::TextStyle::body),
                             ui::Look::secondary(palette()), this);
    // `refresh()` hides this line through the label's parent widget, so the label must stay a
    // direct child of the line and not of the page.
    column->addWidget(ui::busyLine(asking_, this));

    auto* gate = new ui::Card(std::nullopt, this);
    gate->setObjectName("gateCard");
    gate->content()->addWidget(ui::wrappingLabel(GuardianView::confirmFirst, ui::Look::font(Brand::TextStyle::body),
                                                 ui::Look::secondary(palette()), gate));
    gate_ = gate;
    column->addWidget(gate_);

    chooser_ = new ui::Card(std::nullopt, this);
    chooser_->setObjectName("chooserCard");
    auto* inside = chooser_->content();
    inside->setSpacing(12);
    // The numbers are the values `refresh()` compares with: 1 shows the service part, anything
    // else the person part. The callback ignores its argument because `refresh()` reads the
    // selection itself.
    who_ = new ui::Segmented({{"A person I choose", 0}, {"Quindle itself", 1}}, 340, 0, [this](int) { refresh(); },
                             chooser_);
    who_->setAccessibleName("Who holds the keys");
    inside->addWidget(who_, 0, Qt::AlignLeft);

    // A person.
    personPart_ = new QWidget(chooser_);
    auto* person = new QVBoxLayout(personPart_);
    person->setContentsMargins(0, 0, 0, 0);
    person->setSpacing(10);
    email_ = addressField(SetupPageKit::sampleAddress, personPart_);
    email_->setObjectName("guardianEmail");
    emailRow_ = new ui::Row("Zorivode's email address", "", email_, personPart_);
    person->addWidget(emailRow_);
    resendLine_ = new QWidget(personPart_);
    auto* resendRow = new QHBoxLayout(resendLine_);
    resendRow->setContentsMargins(0, 0, 0, 0);
    resendRow->setSpacing(10);
    resendRow->addWidget(ui::Look::text(GuardianView::invitedNote, ui::Look::font(Brand::TextStyle::caption),
                                        ui::Look::secondary(palette()), resendLine_));
    resend_ = new QPushButton(GuardianView::resend, resendLine_);
    resend_->setFont(ui::Look::font(Brand::TextStyle::callout));
    resendRow->addWidget(resend_);
    resendRow->addStretch(1);
    person->addWidget(resendLine_);
    invite_ = new QPushButton("Invite", personPart_);
    ui::Look::makeAccent(invite_, Brand::cobalt);
    person->addWidget(invite_, 0, Qt::AlignLeft);
    inside->addWidget(personPart_);

    // Quindle itself.
    servicePart_ = new QWidget(chooser_);
    auto* service = new QVBoxLayout(servicePart_);
    service->setContentsMargins(0, 0, 0, 0);
    service->setSpacing(10);
    auto* serviceNote = note(GuardianView::serviceNote, servicePart_);
    serviceNote->setMaximumWidth(520);
    service->addWidget(serviceNote);
    contact_ = addressField(SetupPageKit::sampleContact, servicePart_);
    contact_->setObjectName("contactEmail");
    service->addWidget(new ui::Row("Contact's email (optional)", "", contact_, servicePart_));
    // The temporary string lives until the end of this statement, by which time the button has its
    // own QString copy. `refresh()` sets the title again from the real facts.
    enrol_ = new QPushButton(GuardianView::enrolTitle({}).c_str(), servicePart_);
    ui::Look::makeAccent(enrol_, Brand::cobalt);
    service->addWidget(enrol_, 0, Qt::AlignLeft);
    inside->addWidget(servicePart_);

    footnote_ = note("", chooser_);
    inside->addWidget(footnote_);
    column->addWidget(chooser_);

    // Stands outside the chooser card, so hiding that card does not hide it; `invitesToContinue()`
    // therefore checks the area itself.
    continueNote_ = note(GuardianView::inviteToContinue, this);
    column->addWidget(continueNote_);
    // Room the page does not need stays below it, not inside its cards.
    column->addStretch(1);

    // Keeps Return in the e-mail field to the `returnPressed` handler below; in a QDialog an
    // auto-default button could be pressed as well.
    for (QPushButton* b : {resend_, invite_, enrol_}) b->setAutoDefault(false);
    // Resending is the same operation as inviting. The resend line shows only while the field
    // holds the current Zorivode's address, so the invitation goes to the same person.
    connect(resend_, &QPushButton::clicked, this, [this] { invite(); });
    connect(invite_, &QPushButton::clicked, this, [this] { invite(); });
    connect(enrol_, &QPushButton::clicked, this, [this] { enrol(); });
    connect(email_, &QLineEdit::returnPressed, this, [this] {
        if (GuardianView::returnInvites(GuardianView::Facts::of(m_), email_->text().toStdString())) invite();
    });
    // The title, the resend line and the invite button depend on the typed address. The contact
    // field has no such connection, because nothing shown depends on it.
    connect(email_, &QLineEdit::textChanged, this, [this] { refresh(); });
    followFocus(email_, m_);
    // `localChanged` is needed next to `meChanged` because `guardianOnly` comes from the local
    // facts; busy affects only the buttons.
    for (auto signal : {&SetupModel::meChanged, &SetupModel::localChanged, &SetupModel::busyChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    refresh();
}

GuardianPage::~GuardianPage() = default;

// Checks nothing itself: the callers keep an empty field out, through the disabled button or
// `returnInvites()`. The address is sent as typed, since trimming and lower-casing serve only the
// comparison.
void GuardianPage::invite() { callThenRefresh(m_, "nameGuardian", Json{{"email", email_->text().toStdString()}}); }

// The contact is optional, so an empty field is sent as an empty string.
void GuardianPage::enrol() { callThenRefresh(m_, "escrow", Json{{"contact", contact_->text().toStdString()}}); }

// Applies the current facts to all parts and sends nothing. It must not write to `email_`, whose
// `textChanged` leads back here.
void GuardianPage::refresh() {
    using namespace GuardianView;
    const Facts f = Facts::of(m_);
    const std::string email = email_->text().toStdString();

    const auto card = statusCard(f);
    // Without a card the old content stays in the hidden widget, so visibility must be set each
    // time.
    if (card) statusCard_->set(tintOf(card->tint), card->symbol, card->text);
    statusCard_->setVisible(card.has_value());

    // Exactly one of the three areas is visible, since each line tests for a different value.
    const Area a = area(f);
    asking_->parentWidget()->setVisible(a == Area::asking);
    gate_->setVisible(a == Area::confirmFirst);
    chooser_->setVisible(a == Area::chooser);
    continueNote_->setVisible(invitesToContinue(f));

    const bool toService = who_->selected() == 1;
    personPart_->setVisible(!toService);
    servicePart_->setVisible(toService);
    emailRow_->labelLabel()->setText(qs(emailLabel(f)));
    // For `PersonAction::nothing` both the resend line and the invite button are hidden, as when
    // an accepted Zorivode's own address is typed.
    const PersonAction action = personAction(f, email);
    resendLine_->setVisible(action == PersonAction::resendLine);
    resend_->setEnabled(!m_.busy());
    invite_->setVisible(action == PersonAction::inviteButton);
    invite_->setText(qs(inviteTitle(f)));
    invite_->setEnabled(inviteEnabled(m_.busy(), email));
    enrol_->setText(qs(enrolTitle(f)));
    enrol_->setEnabled(!m_.busy());
    footnote_->setText(qs(GuardianView::footnote(f)));

    // The key is true only for "invited", so an answer that arrives with a later `me` reply turns
    // it false here.
    wait_.setKey(waitsForAnswer(f));
}

}  // namespace quindle
