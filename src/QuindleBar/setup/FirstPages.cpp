/*
 * Builds four pages of a set-up sequence as Qt widgets over one shared SetupModel, which they use
 * by reference and which must outlive them. Static functions turn model state into plain values
 * (texts, enums, flags), and the widget code turns those into labels, cards and buttons. A click
 * calls an operation of the model; the model's change signals then lead back to a page's
 * refresh(), which reads the model again. There the install page rebuilds its widgets, the
 * keyboard page swaps one card, and the page with the text fields shows, hides and relabels
 * widgets it keeps. The welcome page reads the model once, in its constructor.
 */
#include "setup/FirstPages.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Version.h"
#include "rules/GuardianLink.h"
#include "setup/PageTitle.h"
#include "setup/SetupPageKit.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/ScreenKit.h"

namespace quindle {

namespace {

namespace Look = ui::Look;

QString qs(const std::string& text) { return QString::fromStdString(text); }

/// A page's column: leading, 14 apart, no margins of its own (the window pads the column). It ends
/// in a stretch, so height the window gives beyond what wrapped texts need goes below the page's
/// items rather than between them; items join it through `add`.
QVBoxLayout* pageColumn(QWidget* page, const char* name) {
    page->setObjectName(name);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // The stretch goes in before anything else, because `add` takes the column's last item to be
    // the stretch.
    column->addStretch(1);
    return column;
}

// Inserts just before the closing stretch. With the stretch alone, count() is 1 and the item goes
// to index 0; the next finds 2 and goes to index 1, so items stand in the order they were added.
// Calling addWidget on the column instead would put an item below the stretch.
void add(QVBoxLayout* column, QWidget* item) { column->insertWidget(column->count() - 1, item);
}

QLabel* textLine(const std::string& text, Brand::TextStyle style, const QColor& colour, QWidget* parent,
                 QFont::Weight weight = QFont::Normal) {
    return ui::wrappingLabel(text, Look::font(style, weight), colour, parent);
}

// The colour is taken from the parent's palette when the label is made, so the parent must exist
// by then.
QLabel* captionLabel(const std::string& text, QWidget* parent) {
    return textLine(text, Brand::TextStyle::caption, Look::secondary(parent->palette()), parent);
}

QPushButton* mainButton(const std::string& text, QWidget* parent) {
    auto* button = new QPushButton(qs(text), parent);
    Look::makeAccent(button, Brand::cobalt);
    // Inside a QDialog, push buttons are auto-default and can take the Return key; turning that
    // off leaves Return to whatever else handles it.
    button->setAutoDefault(false);
    return button;
}

QPushButton* plainButton(const std::string& text, QWidget* parent) {
    auto* button = new QPushButton(qs(text), parent);
    button->setAutoDefault(false);
    return button;
}

/// A button at its own width on the leading side.
QWidget* leading(QWidget* control, QWidget* parent) {
    // Adding the control to this row makes the holder its parent, whatever parent it was made
    // with. Callers rely on that: InstallPage::refresh() deletes the button through its
    // parentWidget(), and YouPage::refresh() hides the Change button the same way.
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(control);
    row->addStretch(1);
    return holder;
}

}  // namespace

// --- Welcome ----------------------------------------------------------------------------------

std::string WelcomePage::steps() {
    return "1. Install Quindle. macOS asks for your password once.\n"
           "2. Turn on keyboard access, so Quindle can tell you from software.\n"
           "3. Confirm your name and email address with a code.\n"
           "4. Choose your Zorivode: a person, or Quindle itself.\n"
           "5. Set up the Zorivode's account, other accounts, FileVault and your browsers.\n"
           "\n"
           "You can come back to any step later.";
}

WelcomePage::WelcomePage(SetupModel& m, QWidget* parent) : QWidget(parent) {
    auto* column = pageColumn(this, "welcomePage");
    add(column, new PageTitle(title, intro, this));

    auto* list = new ui::Card(std::nullopt, this);
    list->content()->addWidget(
        textLine(heading, Brand::TextStyle::subheadline, Look::primary(palette()), list, QFont::DemiBold));
    steps_ = textLine(steps(), Brand::TextStyle::callout, Look::primary(palette()), list);
    list->content()->addWidget(steps_);
    add(column, list);

    // Read once. The page connects to no model signal, so the card and the button keep the state
    // they get here; missing_ stays null when the payload is there.
    const bool can = canBegin(m);
    if (!can) {
        auto* card = new ui::Card(Look::orange, this);
        card->setObjectName("missingFiles");
        card->content()->addWidget(
            new SymbolLine("shippingbox", Look::orange, missingFiles, card, SymbolLine::Size::callout));
        add(column, card);
        missing_ = card;
    }
    begin_ = mainButton("Begin", this);
    begin_->setEnabled(can);
    // The lambda holds the model by reference; with the page as context object, the connection
    // ends when the page is destroyed.
    connect(begin_, &QPushButton::clicked, this, [&m] { m.go(SetupStep::install); });
    add(column, leading(begin_, this));
}

// --- Install ----------------------------------------------------------------------------------

InstallPage::Facts InstallPage::facts(const SetupModel& m) {
    // The values fill Facts by position, so their order must match the struct's fields. Three of
    // them are bools, and swapping two of those would still compile.
    return {m.installed(), m.local().version, m.local().running, m.busy(), m.payloadPath().has_value(),
            std::string(Version::current)};
}

// Works from the facts alone, so equal facts give an equal Shown. For example, installed "1.2"
// with current "1.3" gives the Update texts, "1.2" in the Installed tile and no status line.
InstallPage::Shown InstallPage::shown(const Facts& f) {
    Shown s;
    s.thisApp = f.current;
    if (f.installed) {
        s.title = "Update Quindle";
        // An empty version drops out together with its trailing space, leaving "Quindle is on your
        // Mac." without a double blank; the tile then says "unknown".
        s.intro = "Quindle " + (f.version.empty() ? "" : f.version + " ") + "is on your Mac. This updates it to " +
                  f.current + ". Your rules and Zorivode stay the same.";
        s.installedValue = f.version.empty() ? "unknown" : f.version;
        s.installedDetail = f.running ? "running" : "not running";
        s.button = "Update now";
        // The versions are compared as text for equality, not for which is newer. When they differ
        // the status stays none, since the Update button already says what is left to do.
        if (f.version == f.current) s.status = f.running ? Status::running : Status::starting;
    } else {
        s.title = "Install Quindle";
        s.intro = "Quindle runs in the background, even after a restart. Installing takes a minute, and macOS asks "
                  "for an administrator password once.";
        s.installedValue = "nothing yet";
        s.button = "Install now";
        s.status = Status::installFirst;
    }
    // Equal versions do not disable the button: the same version can be installed again. Without a
    // payload there is nothing to install, so it stays off whatever else holds.
    s.buttonEnabled = !f.busy && f.payload;
    return s;
}

std::string InstallPage::statusText(Status status) {
    switch (status) {
        case Status::none: return "";
        case Status::installFirst: return "Install Quindle to continue.";
        case Status::starting: return "Installed. Quindle is still starting.";
        case Status::running: return "Installed and running.";
    }
    // Reached only by a value outside the enum. The switch has no default, which lets a compiler
    // warn when a new Status gets no text.
    return "";
}

InstallPage::InstallPage(SetupModel& m, QWidget* parent) : QWidget(parent), m_(m) {
    column_ = pageColumn(this, "installPage");
    // The three signals must have the same signature, because the braced list needs a single
    // member pointer type.
    for (auto signal : {&SetupModel::installedChanged, &SetupModel::localChanged, &SetupModel::busyChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    refresh();
}

// The cast holds because refresh() stores nothing but a PageTitle in title_. The label belongs to
// that title, so a pointer taken here dangles after the next refresh().
QLabel* InstallPage::titleLabel() const { return static_cast<PageTitle*>(title_)->titleLabel(); }
QLabel* InstallPage::introLabel() const { return static_cast<PageTitle*>(title_)->introLabel(); }

void InstallPage::refresh() {
    // The page is small: it is laid out again whole whenever what it shows may have changed.
    for (QWidget* old : {title_, tiles_, static_cast<QWidget*>(button_ ? button_->parentWidget() : nullptr), status_})
        delete old;
    // status_ must be null before the switch below, because Status::none creates no line and the
    // later test would otherwise see the deleted one. The old button went with its holder from
    // `leading`.
    button_ = nullptr;
    status_ = nullptr;
    const Shown s = shown(facts(m_));

    title_ = new PageTitle(s.title, s.intro, this);
    add(column_, title_);

    const QColor primary = Look::primary(palette());
    auto* tiles = new ui::TileRow(this);
    tiles->add(new ui::Tile("shippingbox", "This app", s.thisApp, "to install", primary));
    auto* installed = new ui::Tile("gearshape", "Installed", s.installedValue, s.installedDetail, primary);
    // Both labels belong to the tile and go with it, so these pointers are renewed on every
    // refresh.
    installedValue_ = installed->valueLabel();
    installedDetail_ = installed->detailLabel();
    tiles->add(installed);
    tiles_ = tiles;
    add(column_, tiles_);

    button_ = mainButton(s.button, this);
    button_->setObjectName("installButton");
    button_->setEnabled(s.buttonEnabled);
    connect(button_, &QPushButton::clicked, this, [this] { m_.install(); });
    add(column_, leading(button_, this));

    switch (s.status) {
        case Status::none: break;
        case Status::installFirst: status_ = captionLabel(statusText(s.status), this); break;
        case Status::running:
            status_ = new SymbolLine("checkmark.circle.fill", Brand::emerald, statusText(s.status), this);
            break;
        case Status::starting: status_ = new SymbolLine("clock", Look::orange, statusText(s.status), this); break;
    }
    if (status_) {
        status_->setObjectName("installStatus");
        add(column_, status_);
    }
    // A child created under a page that is already visible stays hidden until it is shown. Direct
    // children are enough, as their own children appear with them. During the constructor this
    // merely marks them to appear with the page.
    for (QWidget* w : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) w->show();
}

// --- Keyboard ---------------------------------------------------------------------------------

KeyboardPage::Card KeyboardPage::card(bool relaunching, bool keyboardGranted) {
    // Relaunching wins over the grant: card(true, true) is restarting, so the user is told about
    // the restart before being told to press Next.
    if (relaunching) return Card::restarting;
    return keyboardGranted ? Card::granted : Card::ask;
}

std::string KeyboardPage::caption(Card card) {
    switch (card) {
        case Card::restarting: return restarting;
        case Card::granted: return granted;
        case Card::ask: return "";
    }
    return "";
}

namespace {

/// The ask card: while it is on screen, the model watches for the grant.
class AskCard : public ui::Card {
public:
    AskCard(SetupModel& m, QWidget* parent) : ui::Card(std::nullopt, parent), m_(m) {
        setObjectName("askCard");
        content()->addWidget(textLine(KeyboardPage::ask, Brand::TextStyle::callout, Look::primary(palette()), this));
        auto* buttons = new QWidget(this);
        auto* row = new QHBoxLayout(buttons);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        auto* allow = mainButton("Allow keyboard access", buttons);
        allow->setObjectName("allowKeyboard");
        connect(allow, &QPushButton::clicked, this, [this] { m_.requestKeyboard(); });
        row->addWidget(allow, 0, Qt::AlignVCenter);
        auto* open = plainButton("Open Input Monitoring settings", buttons);
        open->setObjectName("openInputMonitoring");
        connect(open, &QPushButton::clicked, this, [this] { m_.checks().openInputMonitoring(); });
        row->addWidget(open, 0, Qt::AlignVCenter);
        row->addStretch(1);
        content()->addWidget(buttons);
        content()->addWidget(captionLabel(KeyboardPage::without, this));
    }
    // Needed besides hideEvent: once this destructor has run, the base destructors no longer reach
    // the override, so a card destroyed while visible would leave its watch running.
    ~AskCard() override { stop(); }
    // The handle points to a flag that means "over" when true. A watch runs while there is a
    // handle and its flag is still false.
    bool watching() const { return watch_ && !*watch_; }

protected:
    void showEvent(QShowEvent* event) override {
        ui::Card::showEvent(event);
        // A further show event while a watch runs must not start a second one.
        if (watching()) return;
        // Kept in a local first, because this call can find the grant before it returns.
        // KeyboardPage::refresh() then hides this card and stop() runs while watch_ is still
        // empty. The visibility test catches that case and ends the new watch through its flag,
        // which stop() could not reach.
        auto watch = m_.watchKeyboardGrant(false);
        // A grant found at once has already turned the page, hiding this card.
        if (isVisible())
            watch_ = watch;
        else
            *watch = true;
    }
    void hideEvent(QHideEvent* event) override {
        ui::Card::hideEvent(event);
        // The next show event starts a new watch, so the card can be hidden and shown repeatedly.
        stop();
    }

private:
    void stop() {
        // The flag is set before the handle is dropped, since other holders of the watch learn
        // from it that the watch is over. A second call finds no handle and does nothing.
        if (watch_) *watch_ = true;
        watch_.reset();
    }
    SetupModel& m_;
    SetupModel::KeyboardWatch watch_;
};

}  // namespace

KeyboardPage::KeyboardPage(SetupModel& m, QWidget* parent) : QWidget(parent), m_(m) {
    column_ = pageColumn(this, "keyboardPage");
    add(column_, new PageTitle(title, intro, this));
    for (auto signal : {&SetupModel::relaunchingChanged, &SetupModel::keyboardGrantedChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    refresh();
}

bool KeyboardPage::watching() const {
    // card_ may hold a StatusCard, for which the cast gives null and the answer is false.
    auto* ask = dynamic_cast<AskCard*>(card_);
    return ask && ask->watching();
}

void KeyboardPage::refresh() {
    const Card want = card(m_.relaunching(), m_.keyboardGranted());
    // Keeping an unchanged card leaves a running watch undisturbed. The null test matters on the
    // first call: shown_ starts as ask, so comparing alone would never build the first ask card.
    if (card_ && want == shown_) return;
    // The old card may be the one asking (its button's click, or its watch finding the grant at
    // once as it shows): it goes once that is over.
    if (card_) {
        // Hiding takes effect at once and ends an ask card's watch through its hideEvent; the
        // deletion waits for the event loop.
        card_->hide();
        card_->deleteLater();
    }
    shown_ = want;
    if (want == Card::ask) {
        card_ = new AskCard(m_, this);
    } else {
        auto* done = new StatusCard(this);
        done->setObjectName(want == Card::restarting ? "restartingCard" : "grantedCard");
        // Restarting and granted share the headline and the mark; the caption and the object name
        // tell them apart.
        done->set(Brand::emerald, "checkmark.circle.fill", grantedLine, caption(want));
        card_ = done;
    }
    add(column_, card_);
    // Must stay last. On a visible page, showing an ask card can find the grant and re-enter
    // refresh(), which replaces card_ and shown_. Both are already set by now, and nothing after
    // this line uses them.
    card_->show();
}

// --- You --------------------------------------------------------------------------------------

std::string YouPage::intro() {
    std::string_view site = serviceWebAddress;
    if (auto scheme = site.find("://"); scheme != std::string_view::npos) site.remove_prefix(scheme + 3);
    return "Your email address links your Macs to you, and it's where your Zorivode reaches you. Quindle sends a "
           "six-digit code to confirm it. There's no password: you sign in to " +
           std::string(site) + " with an emailed link.";
}

bool YouPage::verified(const SetupModel& m) {
    // The match is exact: any other status, or none, counts as not verified and keeps the form on
    // the page.
    return ReplyReading(m.me()).text("memberStatus", m.local().memberStatus) == "verified";
}

std::string YouPage::address(const SetupModel& m) {
    return ReplyReading(m.me()).text("memberEmail", m.local().memberEmail);
}

std::optional<std::string> YouPage::codeSentTo(const SetupModel& m) {
    // Unlike address(), this does not fall back to the daemon's value: a locally known address
    // alone does not open the code card.
    std::string email = ReplyReading(m.me()).text("memberEmail");
    if (email.empty()) return std::nullopt;
    return email;
}

std::vector<std::string> YouPage::otherMacs(const SetupModel& m) { return ReplyReading(m.me()).texts("otherMacs"); }

std::string YouPage::confirmedText(const SetupModel& m) {
    // The name is the daemon's even when the address comes from the me reply, so the two can have
    // different sources.
    const std::string& name = m.local().fullName;
    return address(m) + " is confirmed as you" + (name.empty() ? "" : ", " + name) + ".";
}

std::string YouPage::otherMacsLine(size_t count) {
    if (count == 1) return "You already have one Mac with quindle:";
    // Zero would read "0 Macs"; refresh() does not get here with it, because below() picks
    // otherMacs only for a list that is not empty.
    return "You already have " + std::to_string(count) + " Macs with quindle:";
}

YouPage::Below YouPage::below(const SetupModel& m) {
    // Tested before the list: without a connection the Change button is offered, even if the me
    // reply names other Macs.
    if (!m.connected()) return Below::change;
    return otherMacs(m).empty() ? Below::firstMac : Below::otherMacs;
}

bool YouPage::canSend(bool busy, const std::string& name, const std::string& email) {
    // Checks presence, not form: a single space or an address without "@" passes here.
    return !busy && !name.empty() && !email.empty();
}

bool YouPage::canConfirm(bool busy, const std::string& code) {
    // Counts Unicode code points rather than bytes, so a character that takes several bytes in
    // UTF-8 counts once. "12345" is refused, "123456" passes, and so does anything longer.
    return !busy && QString::fromStdString(code).toUcs4().size() >= codeLength;
}

Json YouPage::nameMemberParams(const std::string& name, const std::string& email) {
    return Json{{"email", email}, {"name", name}};
}

Json YouPage::verifyParams(const std::string& code) { return Json{{"code", code}}; }

// All widgets are made before any signal is connected, because refresh() touches nearly all of
// them without null checks. They then live as long as the page; later changes are to visibility,
// text and enabled state, except for the list of Macs.
YouPage::YouPage(SetupModel& m, QWidget* parent) : QWidget(parent), m_(m) {
    auto* column = pageColumn(this, "youPage");
    add(column, new PageTitle(title, intro(), this));

    // The confirmed card; what stands under its line follows the session and the other Macs.
    auto* confirmed = new ui::Card(Brand::emerald, this);
    confirmed->setObjectName("confirmedCard");
    auto* confirmedLine = new SymbolLine("checkmark.circle.fill", Brand::emerald, "", confirmed);
    confirmed->content()->addWidget(confirmedLine);
    confirmedText_ = confirmedLine->textLabel();
    confirmed_ = confirmed;
    below_ = captionLabel("", confirmed_);
    confirmed->content()->addWidget(below_);
    change_ = plainButton("Change", confirmed_);
    change_->setObjectName("change");
    change_->setFont(Look::font(Brand::TextStyle::caption));
    connect(change_, &QPushButton::clicked, this, [this] {
        // The answer may arrive after the page or the model has gone. The callback therefore
        // captures no `this` and checks a guarded pointer to the model.
        QPointer<SetupModel> model(&m_);
        m_.connect([model](bool ok) {
            if (ok && model) model->refresh(false);
        });
    });
    confirmed->content()->addWidget(leading(change_, confirmed_));
    // The other Macs get a container of their own, so refresh() can delete its child widgets
    // without touching the rest of the card.
    macs_ = new QWidget(confirmed_);
    auto* macsColumn = new QVBoxLayout(macs_);
    macsColumn->setContentsMargins(0, 0, 0, 0);
    macsColumn->setSpacing(4);
    confirmed->content()->addWidget(macs_);
    lookAfter_ = captionLabel(lookAfter, confirmed_);
    confirmed->content()->addWidget(lookAfter_);
    add(column, confirmed_);

    // The form card.
    auto* form = new ui::Card(std::nullopt, this);
    form->setObjectName("formCard");
    form_ = form;
    name_ = new QLineEdit(form);
    name_->setObjectName("name");
    name_->setFixedWidth(260);
    form->content()->addWidget(new ui::Row("Your name", "As your Zorivode will see it.", name_, form));
    email_ = new QLineEdit(form);
    email_->setObjectName("email");
    email_->setPlaceholderText("name@example.com");
    email_->setFixedWidth(260);
    form->content()->addWidget(new ui::Row("Email address", "", email_, form));
    auto* buttons = new QWidget(form);
    auto* buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->setSpacing(8);
    send_ = plainButton("Send me a code", buttons);
    send_->setObjectName("sendCode");
    connect(send_, &QPushButton::clicked, this, [this] { sendCode(); });
    buttonRow->addWidget(send_);
    // Starts without text; refresh() writes the address into it and shows it once there is one.
    resend_ = plainButton("", buttons);
    resend_->setObjectName("resendCode");
    connect(resend_, &QPushButton::clicked, this, [this] { sendAgain(); });
    buttonRow->addWidget(resend_);
    buttonRow->addStretch(1);
    form->content()->addWidget(buttons);
    add(column, form_);

    // The code card.
    auto* code = new ui::Card(std::nullopt, this);
    code->setObjectName("codeCard");
    codeCard_ = code;
    code_ = new QLineEdit(code);
    code_->setObjectName("code");
    code_->setPlaceholderText("123456");
    code_->setFixedWidth(120);
    code->content()->addWidget(new ui::Row("Code from the email", "", code_, code));
    confirm_ = mainButton("Confirm", code);
    confirm_->setObjectName("confirm");
    connect(confirm_, &QPushButton::clicked, this, [this] { confirm(); });
    code->content()->addWidget(leading(confirm_, code));
    add(column, codeCard_);

    continue_ = captionLabel(confirmToContinue, this);
    add(column, continue_);

    // Return in a field acts only when its button's texts are there; it does not look at busy.
    connect(email_, &QLineEdit::returnPressed, this, [this] {
        if (!name_->text().isEmpty() && !email_->text().isEmpty()) sendCode();
    });
    connect(code_, &QLineEdit::returnPressed, this, [this] {
        if (code_->text().toUcs4().size() >= codeLength) confirm();
    });
    for (QLineEdit* field : {name_, email_, code_}) {
        // The filter lets the page see focus entering and leaving the fields without subclassing
        // QLineEdit.
        field->installEventFilter(this);
        // Typing has to re-evaluate the Send and Confirm buttons. setText() from fillEmptyFields()
        // comes through here too.
        connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    }

    for (auto signal : {&SetupModel::meChanged, &SetupModel::localChanged, &SetupModel::busyChanged,
                        &SetupModel::connectedChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    // Filling hangs on the refresh count and not on refresh(), which runs at every keystroke: a
    // field the user has just cleared would otherwise be filled again at once.
    connect(&m_, &SetupModel::refreshCountChanged, this, [this] { fillEmptyFields(); });
    fillEmptyFields();
    refresh();
}

YouPage::~YouPage() {
    // A field that had the focus goes with the page: Return belongs to Next again.
    m_.setFieldFocused(false);
}

// Offers the reply's name and address as starting values. A field that holds text is left alone,
// so a model refresh does not overwrite what the user is typing.
void YouPage::fillEmptyFields() {
    const ReplyReading me(m_.me());
    if (name_->text().isEmpty())
        if (auto full = me.textIf("fullName")) name_->setText(qs(*full));
    if (email_->text().isEmpty())
        if (auto email = me.textIf("memberEmail")) email_->setText(qs(*email));
}

void YouPage::refresh() {
    const bool isVerified = verified(m_);
    const bool busy = m_.busy();
    confirmed_->setVisible(isVerified);
    form_->setVisible(!isVerified);
    continue_->setVisible(!isVerified);
    // One value drives the code card, the resend button and its label, so they cannot disagree
    // about the address. For a verified member the code card stays hidden even with an address
    // present.
    const auto sentTo = codeSentTo(m_);
    codeCard_->setVisible(!isVerified && sentTo.has_value());

    send_->setEnabled(canSend(busy, name_->text().toStdString(), email_->text().toStdString()));
    resend_->setVisible(sentTo.has_value());
    resend_->setText(qs(sentTo ? "Send a new code to " + *sentTo : ""));
    resend_->setEnabled(!busy);
    confirm_->setEnabled(canConfirm(busy, code_->text().toStdString()));

    // The rest concerns the confirmed card, which is hidden until then; it is brought up to date
    // in the same pass that shows it.
    if (!isVerified) return;
    confirmedText_->setText(qs(confirmedText(m_)));
    const Below b = below(m_);
    const auto macs = otherMacs(m_);
    below_->setText(qs(b == Below::change     ? changeNote
                       : b == Below::firstMac ? firstMac
                                              : otherMacsLine(macs.size())));
    // Hides the button's holder rather than the button, since an empty but visible row would still
    // take up spacing in the card.
    change_->parentWidget()->setVisible(b == Below::change);
    change_->setEnabled(!busy);
    // Direct children only: deleting a line also deletes the widgets inside it, and a recursive
    // list would go on to delete those a second time. The container's layout is not a QWidget, so
    // it stays for the new lines.
    for (QWidget* old : macs_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete old;
    if (b == Below::otherMacs)
        for (const auto& mac : macs) {
            auto* line = new SymbolLine(LineMark{"desktopcomputer", Shade::secondary}, mac, macs_);
            line->setObjectName("otherMac");
            macs_->layout()->addWidget(line);
        }
    macs_->setVisible(b == Below::otherMacs);
    lookAfter_->setVisible(b == Below::otherMacs);
}

void YouPage::sendCode() {
    QPointer<SetupModel> model(&m_);
    // The reply itself is not read. The model is refreshed instead, and the code card appears once
    // the me reply carries "memberEmail".
    m_.call("nameMember", nameMemberParams(name_->text().toStdString(), email_->text().toStdString()), false,
            [model](const Json&) {
                if (model) model->refresh(false);
            });
}

// Sends no name or address, so edits in the form have no effect on this request. No refresh
// follows from here.
void YouPage::sendAgain() { m_.call("resendCode", Json::object(), false); }

void YouPage::confirm() {
    QPointer<SetupModel> model(&m_);
    m_.call("verify", verifyParams(code_->text().toStdString()), false, [model](const Json& reply) {
        // A reply alone is not success: without a true "ok" the model is not refreshed and the
        // code stays in its field. After a refresh, a "verified" status swaps the form for the
        // confirmed card.
        if (model && ReplyReading(reply).flag("ok")) model->refresh(false);
    });
}

void YouPage::focusMoved() {
    bool any = false;
    // Asks the three fields instead of trusting the single event: going from the name to the email
    // field brings a focus-out, yet a field still has the focus.
    for (QLineEdit* field : {name_, email_, code_}) any = any || field->hasFocus();
    m_.setFieldFocused(any);
}

bool YouPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) focusMoved();
    // The filter only observes; passing on the base class's answer lets the field handle its focus
    // event as usual.
    return QWidget::eventFilter(watched, event);
}

void YouPage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Tells the model directly, so leaving this page does not depend on a focus event arriving
    // from a field.
    m_.setFieldFocused(false);
}

}  // namespace quindle
