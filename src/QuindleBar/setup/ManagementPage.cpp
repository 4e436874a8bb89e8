/*
 * Picks one of three cards for device management and keeps that choice current. Facts are read
 * from the model's `me` reply and local state, shown() chooses the card, and managedLines(),
 * managedWarns() and mark() word and colour the managed one. The page builds its cards once in the
 * constructor; after that the model's signals run refresh(), which reads the facts afresh and
 * changes only visibility, text, tint and the button. refresh() also starts the watch with the
 * install card and ends it through endWatch(). The destructor calls endWatch() too, so the model
 * must outlive the page.
 */
#include "setup/ManagementPage.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "models/SetupModel.h"
#include "setup/PageTitle.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/PageKit.h"

namespace quindle {

// --- what the page shows --------------------------------------------------------------------------

ManagementView::Facts ManagementView::Facts::of(const Json& me, bool management) {
    // A "mdm" that is no dictionary says nothing, as a missing one would.
    static const Json nothing = Json::object();
    const Json* mdm = &nothing;
    if (me.is_object())
        if (auto it = me.find("mdm"); it != me.end() && it->is_object()) mdm = &*it;
    const ReplyReading r(*mdm);
    Facts f;
    // An empty object counts as no answer: `{}` leaves `answered` false, and shown() then still
    // offers the profile instead of the waiting card.
    f.answered = ReplyReading(me).any();
    f.available = r.flag("available");
    // Either source is enough, so the managed card can show on the daemon's word while the `me`
    // reply still lacks "enrolled".
    f.managed = management || r.flag("enrolled");
    f.recoveryLock = r.text("recoveryLock");
    f.why = r.text("why", refused);
    return f;
}

ManagementView::Facts ManagementView::Facts::of(const SetupModel& m) { return of(m.me(), m.local().management); }

// The order matters: a managed Mac keeps its card even when `available` is false. With only
// `answered` true the result is waiting; with all three flags false it is install.
ManagementView::Shown ManagementView::shown(const Facts& f) {
    if (f.managed) return Shown::managed;
    // Before the service has answered, the profile is offered.
    if (!f.available && f.answered) return Shown::waiting;
    return Shown::install;
}

// Gives three lines in a fixed order, because the page makes its labels once and refresh() matches
// them by index. Recovery Lock stays pending for any state other than "set" and "failed", an empty
// one included. A failure with the default reason reads "Recovery Lock couldn't be turned on: your
// Mac refused it."; the full stop is added here, so `why` should bring none.
std::vector<ManagementView::Line> ManagementView::managedLines(const Facts& f) {
    Line lock{"Turning on Recovery Lock...", std::nullopt};
    if (f.recoveryLock == "set") lock = {"Recovery Lock is on. Its password is on your Zorivode's page.", true};
    if (f.recoveryLock == "failed") lock = {"Recovery Lock couldn't be turned on: " + f.why + ".", false};
    return {lock, {"The Chrome profile is kept up to date.", true}, {"Quindle keeps running in the background.", true}};
}

bool ManagementView::managedWarns(const Facts& f) { return f.recoveryLock == "failed"; }

LineMark ManagementView::mark(std::optional<bool> done) {
    if (!done) return {"clock", Shade::secondary};
    return *done ? LineMark{"checkmark.circle.fill", Shade::emerald} : LineMark{"exclamationmark.circle", Shade::orange};
}

bool ManagementView::canInstall(bool busy) { return !busy; }

// --- the page -------------------------------------------------------------------------------------

SymbolLine* ManagementPage::line(const std::string& text, std::optional<bool> done, QWidget* parent) {
    return new SymbolLine(ManagementView::mark(done), text, parent);
}

// The watch's key is a bool that itself says whether to run. Each round hands loadLocal() a
// callback, so the next wait begins after the reading has come back.
ManagementPage::ManagementPage(SetupModel& model, QWidget* parent)
    : QWidget(parent),
      m_(model),
      watch_(this, model.steadyClock(), ManagementView::watchSeconds, {}, [](const bool& on) { return on; },
             [&model](std::function<void()> done) { model.loadLocal(std::move(done)); }) {
    using namespace ManagementView;
    setObjectName("managementPage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new PageTitle(title, intro, this));

    managedCard_ = new ui::Card(Brand::emerald, this);
    managedCard_->setObjectName("managedCard");
    managedLabel_ = new SymbolLine("checkmark.shield.fill", Brand::emerald, managed, managedCard_);
    managedCard_->content()->addWidget(managedLabel_);
    auto* lines = new QWidget(managedCard_);
    auto* linesColumn = new QVBoxLayout(lines);
    linesColumn->setContentsMargins(0, 0, 0, 0);
    linesColumn->setSpacing(4);
    // Default facts give the right number of lines with passing text; the refresh() at the end of
    // the constructor puts in the current state.
    for (const auto& l : ManagementView::managedLines(Facts{})) {
        lines_.push_back(line(l.text, l.done, lines));
        linesColumn->addWidget(lines_.back());
    }
    managedCard_->content()->addWidget(lines);
    column->addWidget(managedCard_);

    waitingCard_ = new ui::Card(std::nullopt, this);
    waitingCard_->setObjectName("waitingCard");
    waitingLabel_ = new SymbolLine("clock", ui::Look::secondary(palette()), notYet, waitingCard_);
    waitingCard_->content()->addWidget(waitingLabel_);
    column->addWidget(waitingCard_);

    installCard_ = new ui::Card(std::nullopt, this);
    installCard_->setObjectName("installCard");
    stepsTitle_ = ui::wrappingLabel(stepsTitle, ui::Look::font(Brand::TextStyle::subheadline, QFont::DemiBold),
                                    ui::Look::primary(palette()), installCard_);
    installCard_->content()->addWidget(stepsTitle_);
    steps_ = ui::wrappingLabel(steps, ui::Look::font(Brand::TextStyle::callout), ui::Look::primary(palette()),
                               installCard_);
    installCard_->content()->addWidget(steps_);
    button_ = new QPushButton(install, installCard_);
    button_->setObjectName("install");
    // In a QDialog an auto-default button can be pressed by Return, which would start the install
    // without a click.
    button_->setAutoDefault(false);
    ui::Look::makeAccent(button_, Brand::cobalt);
    installCard_->content()->addWidget(button_, 0, Qt::AlignLeft);
    column->addWidget(installCard_);
    // Room the page does not need stays below it, not inside its cards.
    column->addStretch(1);

    connect(button_, &QPushButton::clicked, this, [this] {
        // The rule that enables the button in refresh() is asked again at the click.
        if (ManagementView::canInstall(m_.busy())) m_.installManagement();
    });
    for (auto signal : {&SetupModel::meChanged, &SetupModel::localChanged, &SetupModel::busyChanged})
        connect(&m_, signal, this, [this] { refresh(); });
    // Comes last because refresh() dereferences the cards, lines and button made above.
    refresh();
}

ManagementPage::~ManagementPage() { endWatch(); }

void ManagementPage::endWatch() {
    // A watch resting while the page is hidden ends as a running one does.
    if (!watch_.wanted()) return;
    // Stopped before the fetch: signals from the fetch can lead back here through refresh(), and
    // the check above then returns early, so one ending gives one fetch.
    watch_.stop();
    // However it ends, the service's view follows once (Recovery Lock's state for the managed card).
    m_.refresh(true);
}

void ManagementPage::refresh() {
    using namespace ManagementView;
    const Facts f = Facts::of(m_);
    shown_ = shown(f);
    managedCard_->setVisible(shown_ == Shown::managed);
    waitingCard_->setVisible(shown_ == Shown::waiting);
    installCard_->setVisible(shown_ == Shown::install);
    const auto now = ManagementView::managedLines(f);
    for (size_t i = 0; i < now.size() && i < lines_.size(); ++i) lines_[i]->set(mark(now[i].done), now[i].text);
    // Worked out on each refresh, so a lock that failed and later turns on takes the card from
    // orange back to emerald.
    const QColor tint = managedWarns(f) ? ui::Look::orange : Brand::emerald;
    managedCard_->setTint(tint);
    managedLabel_->set(managedWarns(f) ? "exclamationmark.shield" : "checkmark.shield.fill", tint, managed);
    button_->setEnabled(canInstall(m_.busy()));
    // The watch belongs to the install card: it comes and goes with it.
    if (shown_ == Shown::install) watch_.setKey(true);
    else endWatch();
}

}  // namespace quindle
