/*
 * Shows how far Safari, Chrome and the Chrome profile are set up, with a button for what is still
 * to do. The ChromeView functions turn a SetupModel::Local into states, ticks and button texts; a
 * BrowserRow draws a header over content that can be hidden as a whole. ChromePage builds its
 * widgets once, and refresh() then changes their texts, marks and visibility on each localChanged.
 * The buttons report nothing back to the page: results arrive through loadLocal, which reload_ is
 * given as its work, with the state of the set-up step as its key.
 */
#include "setup/ChromePage.h"

#include <memory>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QToolButton>
#include <QVBoxLayout>

#include "SafariExtensions.h"
#include "setup/PageTitle.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/ScreenKit.h"
#include "ui/Symbols.h"

namespace quindle {

// --- what the page shows --------------------------------------------------------------------------

ChromeView::Row ChromeView::safari(const SetupModel::Local& l) {
    // Starts as a row that is off with the state "On", which stays as the text when nothing is
    // lacking. The first lack found is the one named: seen but not on every website reads "On, but
    // not for every website", even if Private Browsing is off too. An unknown safariPrivate is not
    // equal to false, so it doesn't hold the row back.
    Row r{"safari", "Safari", false, "On", safariInfo};
    if (!l.safariSeen) r.state = "Not yet";
    else if (!l.safariFull) r.state = "On, but not for every website";
    else if (l.safariPrivate == false) r.state = "On, but not in Private Browsing";
    else r.on = true;
    return r;
}

// Being seen decides alone whether the row is on; a profile merely changes the wording. Unseen
// with a profile gives "Waiting for Chrome to open", unseen without one "Not yet".
ChromeView::Row ChromeView::chrome(const SetupModel::Local& l) {
    const std::string state = l.chromeSeen ? "On" : l.chromeProfile ? "Waiting for Chrome to open" : "Not yet";
    return {"globe", "Chrome", l.chromeSeen, state, chromeInfo};
}

// A current profile is tested first, so "Out of date" is left for one that is present but not
// current.
ChromeView::Row ChromeView::profile(const SetupModel::Local& l) {
    const std::string state = l.chromeProfileCurrent ? "Installed" : !l.chromeProfile ? "Not yet" : "Out of date";
    return {"lock.shield", "Chrome profile", l.chromeProfileCurrent, state, profileInfo};
}

// Gives either no lines or exactly three, in a fixed order. The constructor makes its tick widgets
// from this list and refresh() matches them by position, so a line added for some facts alone
// would have no widget.
std::vector<ChromeView::Tick> ChromeView::safariChecklist(const SetupModel::Local& l) {
    if (safari(l).on) return {};
    // No value means Safari gave no answer, which gets a mark of its own and a text asking the
    // user to look. With an answer, the shorter text and a real tick replace it.
    Tick privateLine{"Allow in Private Browsing (check it there, since Safari doesn't report it)", std::nullopt};
    if (l.safariPrivate) privateLine = {"Allow in Private Browsing", *l.safariPrivate};
    return {{"Turn on Quindle in the list", l.safariSeen},
            {"Websites: Always Allow on Every Website", l.safariFull},
            privateLine};
}

LineMark ChromeView::tickMark(std::optional<bool> done) {
    // Asks whether there is an answer at all, not whether it is false; that is settled on the next
    // line.
    if (!done) return {"smallcircle.filled.circle", Shade::secondary};
    return *done ? LineMark{"checkmark.circle.fill", Shade::emerald} : LineMark{"circle", Shade::secondary};
}

bool ChromeView::offersChromeExtensions(const SetupModel::Local& l) { return !l.chromeSeen; }

// Holds in the "Out of date" case alone, where the button replaces a profile that is already
// there.
std::string ChromeView::profileNote(const SetupModel::Local& l) {
    return !l.chromeProfileCurrent && l.chromeProfile ? replaceNote : "";
}

// No profile gives "Install the profile", an old one "Update the profile". A current one gives an
// empty text, which refresh() takes as a sign to hide the content, button included.
std::string ChromeView::profileButton(const SetupModel::Local& l) {
    if (l.chromeProfileCurrent) return "";
    return l.chromeProfile ? "Update the profile" : "Install the profile";
}

// --- one row --------------------------------------------------------------------------------------

namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

/// A label's text in a colour that reads on the card.
void colour(QLabel* label, const QColor& tint) {
    // Starts from the label's own palette so that its other colours are kept.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ui::Look::readable(tint, ui::Look::cardSurface(label->palette())));
    label->setPalette(p);
}

}  // namespace

// Puts the header above a holder that the page fills through content(). The closing set() call
// needs icon_ and state_ to exist, so it has to stay after the header is built.
BrowserRow::BrowserRow(const std::string& symbol, const std::string& name, const std::string& info, QWidget* parent)
    : QWidget(parent), symbol_(symbol), infoText_(info) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(8);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    icon_ = new QLabel(this);
    icon_->setFixedWidth(26);
    icon_->setAlignment(Qt::AlignCenter);
    // A pixmap doesn't tell which symbol it was drawn from, so the name is kept on the label.
    icon_->setProperty("symbol", qs(symbol));
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    const QFont semibold = ui::Look::font(Brand::TextStyle::callout, QFont::DemiBold);
    name_ = ui::Look::text(name, semibold, ui::Look::primary(palette()), this);
    header->addWidget(name_, 0, Qt::AlignVCenter);
    state_ = ui::Look::text("", semibold, ui::Look::orange, this);
    header->addWidget(state_, 0, Qt::AlignVCenter);
    // Takes the spare width, which moves the info button to the far end of the header.
    header->addStretch(1);
    auto* button = new QToolButton(this);
    button->setObjectName("info");
    button->setAutoRaise(true);
    button->setStyleSheet("QToolButton { border: none; padding: 0; }");
    button->setIcon(ui::Symbols::icon("info.circle", 14, ui::Look::secondary(palette())));
    button->setIconSize(QSize(14, 14));
    button->setProperty("symbol", "info.circle");
    // The button has an icon and no text, so assistive tools need a name to read out.
    button->setAccessibleName(qs("About " + name));
    connect(button, &QToolButton::clicked, this, [this] { toggleInfo(); });
    header->addWidget(button, 0, Qt::AlignVCenter);
    info_ = button;
    column->addLayout(header);

    // A layout can't be hidden, a widget can; the holder lets setContentShown hide all the content
    // in one call.
    holder_ = new QWidget(this);
    content_ = new QVBoxLayout(holder_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(8);
    content_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    column->addWidget(holder_);
    set(false, "");
}

// `on` picks the colours and `state` is shown as given, so the caller has to keep the two in
// agreement. The icon is drawn again on each call because its tint is part of the pixmap.
void BrowserRow::set(bool on, const std::string& state) {
    on_ = on;
    state_->setText(qs(state));
    colour(state_, on ? Brand::emerald : ui::Look::orange);
    // A symbol at the title's size, in a column of its own so the names line up.
    const QColor tint = on ? ui::Look::readable(Brand::emerald, ui::Look::cardSurface(palette()), ui::Look::largeContrast)
                           : ui::Look::secondary(palette());
    // In the fixed column of 26 this leaves 4 on either side of the symbol.
    const int side = 18;
    icon_->setPixmap(ui::Symbols::icon(symbol_, side, tint).pixmap(side, side));
}

void BrowserRow::setContentShown(bool shown) { holder_->setVisible(shown); }

// A popover that was closed counts as not shown, so the next press opens a new one.
bool BrowserRow::showInfo() const { return popover_ && popover_->isVisible(); }

void BrowserRow::toggleInfo() {
    if (showInfo()) {
        popover_->close();
        return;
    }
    // Made anew for each opening, with the text kept from the constructor.
    popover_ = new ui::InfoPopover(info_, infoText_, infoWidth, infoMargin);
    popover_->setObjectName("infoPopover");
    // Under the button, ending where it ends.
    const QPoint corner = info_->mapToGlobal(QPoint(info_->width(), info_->height()));
    // With the button's right edge at x = 500 and a popover 300 wide, the left edge goes to 200,
    // so both end at 500, with a gap of 4 below the button. The width is read before show(), so
    // the popover needs its size by then.
    popover_->move(corner.x() - popover_->width(), corner.y() + 4);
    popover_->show();
}

// --- the page -------------------------------------------------------------------------------------

SymbolLine* ChromePage::tick(const std::string& text, std::optional<bool> done, QWidget* parent) {
    return new SymbolLine(ChromeView::tickMark(done), text, parent);
}

// The rule given to reload_ holds while its key is false, that is, while the chrome step is not
// done. Its work is loadLocal, with the completion callback passed on. The lambda and m_ refer to
// the model, so the model has to outlive the page.
ChromePage::ChromePage(SetupModel& model, QWidget* parent)
    : QWidget(parent),
      m_(model),
      reload_(this, model.steadyClock(), ChromeView::reloadSeconds, {}, [](const bool& done) { return !done; },
              [&model](std::function<void()> done) { model.loadLocal(std::move(done)); }) {
    using namespace ChromeView;
    setObjectName("chromePage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new PageTitle(title, intro, this));

    card_ = new ui::Card(std::nullopt, this);
    card_->setObjectName("browsersCard");
    auto* cardColumn = card_->content();
    cardColumn->setAlignment(Qt::AlignTop);
    // Facts as they stand before any reading, used to build the checklist. They have to give the
    // full list, since refresh() updates ticks but adds none.
    const SetupModel::Local none;

    safari_ = new BrowserRow("safari", "Safari", safariInfo, card_);
    safari_->setObjectName("safariRow");
    auto* checklist = new QWidget(safari_->contentHolder());
    auto* checks = new QVBoxLayout(checklist);
    checks->setContentsMargins(0, 0, 0, 0);
    checks->setSpacing(3);
    for (const auto& t : safariChecklist(none)) {
        // The order of ticks_ is the order of the checklist, which refresh() relies on.
        ticks_.push_back(tick(t.text, t.done, checklist));
        checks->addWidget(ticks_.back());
    }
    safari_->content()->addWidget(checklist);
    safariButton_ = new QPushButton(openSafari, safari_->contentHolder());
    safariButton_->setObjectName("openSafari");
    ui::Look::makeAccent(safariButton_, Brand::cobalt);
    safari_->content()->addWidget(safariButton_, 0, Qt::AlignLeft);
    cardColumn->addWidget(safari_);

    // Stays visible in both cases, since either the note that Chrome is missing or the Chrome row
    // follows it.
    chromeDivider_ = new ui::Hairline(0, card_);
    cardColumn->addWidget(chromeDivider_);
    noChrome_ = ui::wrappingLabel(noChrome, ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(palette()),
                                  card_);
    noChrome_->setObjectName("noChrome");
    cardColumn->addWidget(noChrome_);

    chrome_ = new BrowserRow("globe", "Chrome", chromeInfo, card_);
    chrome_->setObjectName("chromeRow");
    chromeButton_ = new QPushButton(openChrome, chrome_->contentHolder());
    chromeButton_->setObjectName("openChrome");
    chrome_->content()->addWidget(chromeButton_, 0, Qt::AlignLeft);
    cardColumn->addWidget(chrome_);

    profileDivider_ = new ui::Hairline(0, card_);
    cardColumn->addWidget(profileDivider_);
    profile_ = new BrowserRow("lock.shield", "Chrome profile", profileInfo, card_);
    profile_->setObjectName("profileRow");
    profileNote_ = ui::wrappingLabel(replaceNote, ui::Look::font(Brand::TextStyle::caption),
                                     ui::Look::secondary(palette()), profile_->contentHolder());
    profile_->content()->addWidget(profileNote_);
    // Made without a text; the refresh() at the end of the constructor sets it from the facts.
    profileButton_ = new QPushButton(profile_->contentHolder());
    profileButton_->setObjectName("openProfile");
    ui::Look::makeAccent(profileButton_, Brand::cobalt);
    profile_->content()->addWidget(profileButton_, 0, Qt::AlignLeft);
    cardColumn->addWidget(profile_);
    column->addWidget(card_);

    caption_ = ui::wrappingLabel(caption, ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(palette()),
                                 this);
    column->addWidget(caption_);
    // Room the page does not need stays below it, not inside its card.
    column->addStretch(1);

    for (QPushButton* b : {safariButton_, chromeButton_, profileButton_}) b->setAutoDefault(false);
    // What each button opens shows only in the facts of the next reading; nothing it says is shown.
    connect(safariButton_, &QPushButton::clicked, this,
            [] { platform::SafariExtensions::showSettings(safariExtension, [](const auto&) {}); });
    connect(chromeButton_, &QPushButton::clicked, this, [this] { m_.checks().openChromeExtensions(); });
    connect(profileButton_, &QPushButton::clicked, this, [this] {
        // The opener waits for the profile to be taken before System Settings opens: off the main thread.
        std::shared_ptr<LocalChecks> checks = m_.options().checks;
        // The worker holds its own shared pointer, so the checks live until the call returns even
        // if the page is closed meanwhile. It captures nothing of the page, whose widgets belong
        // to the main thread.
        QThreadPool::globalInstance()->start([checks] { checks->openChromeProfile(); });
    });
    connect(&m_, &SetupModel::localChanged, this, [this] { refresh(); });
    // Draws what the model holds already, without waiting for the first localChanged.
    refresh();
}

void ChromePage::refresh() {
    using namespace ChromeView;
    // One copy of the facts for the whole drawing.
    const SetupModel::Local l = m_.local();

    const Row s = safari(l);
    safari_->set(s.on, s.state);
    const auto list = safariChecklist(l);
    // With Safari on the list is empty and the ticks keep their old look, unseen because the
    // content is hidden next. The text is set along with the mark since the Private Browsing line
    // has two wordings.
    for (size_t i = 0; i < list.size() && i < ticks_.size(); ++i) ticks_[i]->set(tickMark(list[i].done), list[i].text);
    safari_->setContentShown(!list.empty());

    noChrome_->setVisible(!l.chromeApp);
    // Without Chrome these three give way to the note. The casts give the braced list a single
    // element type, which the loop needs.
    for (QWidget* w : {static_cast<QWidget*>(chrome_), profileDivider_, static_cast<QWidget*>(profile_)})
        w->setVisible(l.chromeApp);
    // The Chrome rows are filled even while hidden, so they are right as soon as Chrome appears.
    const Row c = chrome(l);
    chrome_->set(c.on, c.state);
    chrome_->setContentShown(offersChromeExtensions(l));
    const Row p = profile(l);
    profile_->set(p.on, p.state);
    const std::string note = ChromeView::profileNote(l), button = ChromeView::profileButton(l);
    profileNote_->setVisible(!note.empty());
    profileButton_->setText(qs(button));
    // An old profile shows both the note and "Update the profile"; none at all shows the install
    // button without the note; a current one hides the content.
    profile_->setContentShown(!button.empty());

    // Set on each drawing, so reload_ follows the step both ways: true makes the constructor's
    // rule fail, and false makes it hold again.
    reload_.setKey(m_.done(SetupStep::chrome));
}

}  // namespace quindle
