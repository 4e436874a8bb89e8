/*
 * Draws the accounts list, a removal section and the guest state from the model's `me`, `status`
 * and `accounts`. The AccountsView functions turn facts and an account into plain text, and the
 * page picks an operation by comparing a button's title with those same constants. A model signal
 * deletes and remakes the rows and remove buttons, so their pointers hold just until the next
 * rebuild. The text of adminUser_ is the switch for the removal section: a row's Remove button
 * fills it, and adminUserEdited shows or hides the section and the last divider and drops the
 * password. Requests go out through callThenRefresh.
 */
#include "setup/AccountsPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/SetupReplies.h"
#include "setup/PageTitle.h"
#include "ui/Cards.h"
#include "ui/Flow.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/ScreenKit.h"

namespace quindle {

// --- what the page shows --------------------------------------------------------------------------

AccountsView::Facts AccountsView::Facts::of(const Json& me, const Json& status) {
    const ReplyReading r(me), s(status);
    Facts f;
    f.guardian = r.text("guardian", "guardian");
    f.me = r.text("me");
    f.guardianAdmin = s.flag("guardianAdmin");
    // Not known is not off: settings that can't be read leave the key out.
    f.guest = replies::boolAt(status, "guest");
    return f;
}

// Reads the model anew on each call and caches nothing, so each caller works with the facts of the
// moment it draws or acts.
AccountsView::Facts AccountsView::Facts::of(const SetupModel& m) { return of(m.me(), m.status()); }

// Without a name the sentence would quote an empty pair of marks, so the loading text stands in
// for it whatever the other facts say.
std::string AccountsView::intro(const Facts& f) {
    if (f.me.empty()) return SetupPageKit::loading;
    if (f.guardianAdmin)
        return "Quindle protects '" + f.me +
               "'. Now that the Zorivode's account exists, make yours and any other administrator standard, and "
               "remove accounts nobody uses. The Zorivode's account is hidden from the login window on purpose.";
    // The Zorivode's account is not an administrator yet, so the advice is worded as a later step
    // and the hidden login is left out.
    return "Quindle protects '" + f.me +
           "'. Once the Zorivode's account exists, make yours and any other administrator standard, and remove "
           "accounts nobody uses.";
}

// The two leading spaces are the gap after the name, since the name line in rebuildRows has no
// spacing of its own. Should one account match both names, the Zorivode's tag wins.
std::string AccountsView::tag(const Facts& f, const SetupModel::AccountInfo& a) {
    if (a.name == f.guardian) return "  Zorivode";
    if (a.name == f.me) return "  you";
    return "";
}

// For example, full name "Sam" with admin and hidden set gives "Sam, administrator, hidden". Being
// standard is spelled out, while a missing secure token is simply not mentioned.
std::string AccountsView::caption(const SetupModel::AccountInfo& a) {
    return a.fullName + ", " + (a.admin ? "administrator" : "standard") + (a.hidden ? ", hidden" : "") +
           (a.secureToken ? ", secure token" : "");
}

// The user's own account is decided first, then the Zorivode's, then the others. An administrator
// among the others gets "Make standard" and "Remove...", a standard account "Remove..." and
// "Protect this one instead". The order of the pushes is the order on the screen.
AccountsView::Controls AccountsView::controls(const Facts& f, const SetupModel::AccountInfo& a) {
    if (a.name == f.me) {
        // The user is already standard, so the row has neither a button nor a caption.
        if (!a.admin) return {};
        // guardianAdmin means another administrator remains once the user steps down. Until then
        // the caption below takes the button's place.
        if (f.guardianAdmin) return {{makeMeStandard}, ""};
        return {{}, waitCaption};
    }
    // The Zorivode's row offers nothing, in step with removable(), which leaves that account out
    // as well.
    if (a.name == f.guardian) return {};
    Controls c;
    if (a.admin) c.buttons.push_back(makeStandard);
    c.buttons.push_back(remove);
    // An administrator has to be made standard first; the row offers protection after that.
    if (!a.admin) c.buttons.push_back(protect);
    return c;
}

// Administrators are included, not just standard accounts. While `me` is still empty the user's
// own account is not filtered out, but rebuildRows keeps the whole card, and this section in it,
// hidden then.
std::vector<std::string> AccountsView::removable(const Facts& f, const std::vector<SetupModel::AccountInfo>& accounts) {
    std::vector<std::string> names;
    for (const auto& a : accounts)
        if (a.name != f.guardian && a.name != f.me) names.push_back(a.name);
    return names;
}

// --- the page -------------------------------------------------------------------------------------

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

// Builds the fixed widgets once; later changes are confined to texts, visibility, the rows in
// rowsColumn_ and the buttons in removeRow_. The signals are connected before the first drawing at
// the end, which shows whatever the model already holds.
AccountsPage::AccountsPage(SetupModel& model, QWidget* parent) : QWidget(parent), m_(model) {
    setObjectName("accountsPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* title = new PageTitle(AccountsView::title, "", this);
    // The title is made with an empty intro, and its label is kept because refresh() writes the
    // text once the facts are read.
    intro_ = title->introLabel();
    column->addWidget(title);
    const QColor secondary = ui::Look::secondary(palette());
    const QFont caption = ui::Look::font(Brand::TextStyle::caption);

    card_ = new ui::Card(std::nullopt, this);
    card_->setObjectName("accountsCard");
    card_->content()->setAlignment(Qt::AlignTop);
    rowsHolder_ = new QWidget(card_);
    rowsColumn_ = new QVBoxLayout(rowsHolder_);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(8);
    card_->content()->addWidget(rowsHolder_);

    removal_ = new QWidget(card_);
    removal_->setObjectName("removal");
    auto* removal = new QVBoxLayout(removal_);
    removal->setContentsMargins(0, 0, 0, 0);
    removal->setSpacing(8);
    removal->addWidget(ui::wrappingLabel(AccountsView::removalNote, caption, secondary, removal_));
    removeRow_ = new QWidget(removal_);
    // Has to stay the layout of removeRow_: rebuildRemoveButtons adds its buttons through
    // removeRow_->layout(), which puts them after the two fields.
    auto* flow = new ui::Flow(8, removeRow_);
    adminUser_ = new QLineEdit(removeRow_);
    adminUser_->setObjectName("adminUser");
    adminUser_->setPlaceholderText("administrator");
    adminUser_->setFixedWidth(140);
    adminPassword_ = new QLineEdit(removeRow_);
    adminPassword_->setObjectName("adminPassword");
    adminPassword_->setPlaceholderText("password");
    adminPassword_->setEchoMode(QLineEdit::Password);
    ui::forgetTypedWhenHidden(adminPassword_);
    adminPassword_->setFixedWidth(180);
    flow->addWidget(adminUser_);
    flow->addWidget(adminPassword_);
    removal->addWidget(removeRow_);
    card_->content()->addWidget(removal_);
    column->addWidget(card_);

    guestCard_ = new ui::Card(ui::Look::orange, this);
    guestCard_->setObjectName("guestCard");
    auto* guestRow = new QHBoxLayout;
    guestRow->setSpacing(8);
    guestOnLine_ = new SymbolLine("person.crop.circle.badge.questionmark", ui::Look::orange, AccountsView::guestOn,
                                  guestCard_);
    guestRow->addWidget(guestOnLine_, 1, Qt::AlignVCenter);
    turnOff_ = new QPushButton(AccountsView::turnOff, guestCard_);
    turnOff_->setObjectName("turnOff");
    // In a dialog an auto-default button can be pressed by Return typed in a field, which here
    // would send an operation.
    turnOff_->setAutoDefault(false);
    guestRow->addWidget(turnOff_, 0, Qt::AlignVCenter);
    // The row layout was made without a parent; this call hands it to the card.
    guestCard_->content()->addLayout(guestRow);
    column->addWidget(guestCard_);

    guestOffLine_ = new SymbolLine("checkmark.circle.fill", Brand::emerald, AccountsView::guestOff, this);
    guestOffLine_->setObjectName("guestOff");
    // The line stands on the page and not in a card, so its emerald is fitted to the page's
    // surface colour.
    ui::tint(guestOffLine_->textLabel(),
         ui::Look::readable(Brand::emerald, ui::Look::surface(palette()), ui::Look::textContrast));
    column->addWidget(guestOffLine_);
    // Room the page does not need stays below it, not inside its cards.
    column->addStretch(1);

    connect(turnOff_, &QPushButton::clicked, this, [this] { act("guestOff", Json::object()); });
    // textChanged also fires for setText, which textEdited would not. The Remove button of a row
    // depends on that to open the section.
    connect(adminUser_, &QLineEdit::textChanged, this, [this] { adminUserEdited(); });
    // The intro and the guest parts don't depend on the list, so refresh() is not needed here.
    connect(&m_, &SetupModel::accountsChanged, this, [this] {
        rebuildRows();
        rebuildRemoveButtons();
    });
    // Both replies feed Facts, and Facts decide the tags, the row controls and the removable
    // names, so everything is drawn again.
    for (auto signal : {&SetupModel::meChanged, &SetupModel::statusChanged})
        connect(&m_, signal, this, [this] {
            refresh();
            rebuildRows();
            rebuildRemoveButtons();
        });
    refresh();
    rebuildRows();
    rebuildRemoveButtons();
    // The empty field has sent no textChanged so far, so the closed state of the removal section
    // is set by hand.
    adminUserEdited();
}

// This body runs before QWidget deletes the children, so the password field still exists here.
AccountsPage::~AccountsPage() { forgetPassword(); }

void AccountsPage::refresh() {
    const auto f = AccountsView::Facts::of(m_);
    intro_->setText(qs(AccountsView::intro(f)));
    // An empty optional equals neither true nor false, so while the guest state is unknown both
    // the card and the line stay hidden.
    guestCard_->setVisible(f.guest == true);
    guestOffLine_->setVisible(f.guest == false);
}

void AccountsPage::rebuildRows() {
    const auto f = AccountsView::Facts::of(m_);
    // The stored parts and lastDivider_ point into widgets that the loop below deletes, so they
    // are dropped first.
    rows_.clear();
    lastDivider_ = nullptr;
    // takeAt hands over the layout item but not its widget, so both are deleted. A row takes its
    // labels and buttons along as children.
    while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const QColor secondary = ui::Look::secondary(palette());
    for (const auto& a : m_.accounts()) {
        RowParts parts;
        parts.name = a.name;
        auto* row = new QWidget(rowsHolder_);
        row->setObjectName("account");
        row->setProperty("account", qs(a.name));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);

        auto* words = new QVBoxLayout;
        words->setSpacing(1);
        auto* nameLine = new QHBoxLayout;
        nameLine->setSpacing(0);
        parts.nameLabel = ui::Look::text(a.name, ui::Look::font(Brand::TextStyle::body, QFont::DemiBold),
                                         ui::Look::primary(palette()), row);
        parts.tagLabel = ui::Look::text(AccountsView::tag(f, a), ui::Look::font(Brand::TextStyle::body), secondary, row);
        nameLine->addWidget(parts.nameLabel);
        nameLine->addWidget(parts.tagLabel);
        nameLine->addStretch(1);
        words->addLayout(nameLine);
        parts.captionLabel = ui::wrappingLabel(AccountsView::caption(a), ui::Look::font(Brand::TextStyle::caption),
                                               secondary, row);
        words->addWidget(parts.captionLabel);
        line->addLayout(words, 1);

        const auto controls = AccountsView::controls(f, a);
        if (!controls.caption.empty()) {
            parts.waitLabel = ui::Look::text(controls.caption, ui::Look::font(Brand::TextStyle::caption), secondary, row);
            line->addWidget(parts.waitLabel, 0, Qt::AlignVCenter);
        }
        // The handlers run long after this loop, so they hold a copy of the name and no reference
        // into the model's list.
        const std::string name = a.name;
        for (const auto& title : controls.buttons) {
            auto* button = new QPushButton(qs(title), row);
            button->setAutoDefault(false);
            line->addWidget(button, 0, Qt::AlignVCenter);
            parts.buttons.push_back(button);
            // Not held back while busy: each press is an operation of its own.
            if (title == AccountsView::remove) {
                // Sends nothing. It fills in the Zorivode's name, which opens the removal section,
                // and the account to remove is still chosen there.
                connect(button, &QPushButton::clicked, this,
                        [this] { adminUser_->setText(qs(AccountsView::Facts::of(m_).guardian)); });
            } else {
                // "Make me standard" and "Make standard" are the same operation with a different
                // user. Any title other than the two compared here ends up as makeStandard, so a
                // new button in controls() needs a case of its own. The literals live for the
                // whole program, so the handler may keep the bare pointer.
                const char* op = title == AccountsView::protect ? "protect" : "makeStandard";
                connect(button, &QPushButton::clicked, this, [this, op, name] { act(op, Json{{"user", name}}); });
            }
        }
        rowsColumn_->addWidget(row);
        // Each row is followed by a divider, and after the loop this holds the one under the last
        // row.
        lastDivider_ = new ui::Hairline(0, rowsHolder_);
        rowsColumn_->addWidget(lastDivider_);
        rows_.push_back(std::move(parts));
    }
    rowsHolder_->setVisible(!rows_.empty());
    // No card while the accounts, or whose they are, are still to come.
    card_->setVisible(!rows_.empty() && !f.me.empty());
    // The last divider is a new widget after each rebuild, so its visibility has to be set again.
    showLastDivider();
}

void AccountsPage::rebuildRemoveButtons() {
    // Deleting a widget also takes it out of its layout. The two fields beside the buttons stay,
    // and with them what has been typed.
    for (QPushButton* b : removeButtons_) delete b;
    removeButtons_.clear();
    for (const auto& name : AccountsView::removable(AccountsView::Facts::of(m_), m_.accounts())) {
        auto* button = new QPushButton(qs("Remove " + name), removeRow_);
        button->setAutoDefault(false);
        // The list of names is a temporary that ends with the loop, so the name is captured by
        // value. Both fields are read at the press.
        connect(button, &QPushButton::clicked, this, [this, name] {
            // Becomes null if the field is deleted before the callback runs, where a plain pointer
            // would dangle.
            QPointer<QLineEdit> password(adminPassword_);
            // The password goes after each attempt, whatever came of it; the name stays.
            callThenRefresh(m_, "removeAccount",
                            Json{{"user", name},
                                 {"adminUser", adminUser_->text().toStdString()},
                                 {"adminPassword", adminPassword_->text().toStdString()}},
                            this, [password] { ui::forgetTyped(password); });
        });
        removeRow_->layout()->addWidget(button);
        // A child made after its parent is on the screen starts hidden. In a closed section this
        // call just lets the button appear when the section opens.
        button->show();
        removeButtons_.push_back(button);
    }
}

void AccountsPage::adminUserEdited() {
    // The text is not trimmed, so even a single space opens the section.
    const bool open = !adminUser_->text().isEmpty();
    // A closed section keeps no password behind it.
    if (!open) forgetPassword();
    removal_->setVisible(open);
    showLastDivider();
}

// Called when the text changes and when the rows are rebuilt, since either can alter the answer.
// With no accounts there is no divider to set.
void AccountsPage::showLastDivider() {
    // The card's own edge ends the list; the last line only sets the rows off the removal section.
    if (lastDivider_) lastDivider_->setVisible(!adminUser_->text().isEmpty());
}

// For operations that need nothing done afterwards; removeAccount calls callThenRefresh itself
// because it has a password to drop.
void AccountsPage::act(const std::string& op, Json params) { callThenRefresh(m_, op, std::move(params)); }

void AccountsPage::forgetPassword() { ui::forgetTyped(adminPassword_); }

}  // namespace quindle
