/*
 * Shows the state of the administrator window as a hero card with one action, above an editor for
 * the rules of such windows. Snapshots come in through follow, which stores them in snap_, seeds
 * the drafts again when the admin part has changed, and redraws the hero and the pending notes.
 * The controls write into drafts_ through bindings, and publish passes the resulting commands and
 * problem to the page's registration. The hero's buttons act at once instead: they send a command,
 * open the set-up or show the sheet that asks for a window.
 */
#include "settings/AdminPane.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "ground/Model.h"
#include "settings/AskAdminSheet.h"
#include "settings/PaneBindings.h"
#include "settings/PendingNotes.h"
#include "settings/SettingsView.h"
#include "ui/CountStepper.h"
#include "ui/DurationPicker.h"
#include "ui/HoursRow.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/Row.h"

namespace quindle {

using Hero = AdminPane::Hero;

// Works out the whole hero from its arguments without touching widgets, so showHero can draw it
// and the busy handler can call it again for the enabled flag alone. A busy model disables turning
// off, cancelling and asking, but not opening the set-up.
Hero AdminPane::hero(const Snapshot::Admin& a, bool busy, Date now, const Calendar& calendar) {
    auto hhmm = [&](Date d) { return calendar.format(d, "HH:mm"); };
    Hero h;
    h.symbol = "person.badge.key.fill";
    if (a.state == "on") {
        h.tint = Brand::emerald;
        h.title = a.end ? "You're an administrator until " + hhmm(*a.end) : "You're an administrator";
        h.detail = a.reason.empty() ? "The password is in the Quindle menu."
                                    : "For: " + a.reason + ". The password is in the Quindle menu.";
        h.action = Hero::Action::turnOff;
        h.enabled = !busy;
    } else if (a.state == "pending") {
        h.symbol = "hourglass";
        h.tint = ui::Look::orange;
        h.title = a.opensAt ? "Admin turns on at " + hhmm(*a.opensAt) : "Admin turns on soon";
        h.detail = a.reason;
        h.action = Hero::Action::cancel;
        h.enabled = !busy;
    } else if (a.state == "locked") {
        // This branch sets no action, so the card keeps whatever Hero starts with.
        h.symbol = "lock.fill";
        h.tint = ui::Look::orange;
        h.title = a.lockedUntil ? "Admin is locked until " + whenText(*a.lockedUntil, calendar, now) : "Admin is locked";
        // Joins the reasons with single spaces and none in front: "A." and "B." become "A. B.".
        for (const auto& reason : a.lockReasons) h.detail += (h.detail.empty() ? "" : " ") + reason;
    } else if (a.state == "notReady") {
        h.tint = amber;
        h.title = "You're still an administrator";
        h.detail = "Admin rules don't apply yet. " + a.refusal;
        h.action = Hero::Action::openSetup;
        h.enabled = true;
    } else {
        // Takes "trial" and whatever other state the branches above do not name.
        h.tint = amber;
        // On a trial Mac the own account stays an administrator: the hero says so, as the
        // Overview and the command line do, and asking for a window can still be tried.
        const bool trial = a.state == "trial";
        h.title = trial ? "You're still an administrator" : "You're not an administrator now";
        // With 1 window used of 3 this begins "1 of 3 windows used today"; when asking is not
        // possible the refusal stands in its place, and in the tooltip too.
        h.detail = a.openable ? std::to_string(a.used) + " of " + std::to_string(a.perDay) +
                                    " windows used today, across your Macs. You can ask " + a.days + " " + a.hours + "."
                              : "Not now. " + a.refusal;
        // Goes in front of the finished detail, so the count or the refusal still follows it.
        if (trial) h.detail = "Trial mode: your own account stays an administrator. " + h.detail;
        h.action = Hero::Action::ask;
        h.enabled = a.openable && !busy;
        if (!a.openable) h.tooltip = a.refusal;
    }
    return h;
}

std::string AdminPane::actionTitle(Hero::Action action) {
    switch (action) {
    case Hero::Action::turnOff: return "Turn off";
    case Hero::Action::cancel: return "Cancel";
    case Hero::Action::openSetup: return "Open Setup";
    case Hero::Action::ask: return "Ask for admin";
    case Hero::Action::none: break;
    }
    return {};
}

// The callback is copied into the maker and again into each pane it makes, so the maker can be
// called more than once.
SettingsPanes::PaneMaker AdminPane::maker(std::function<void()> openSetup) {
    return [openSetup](const SettingsPanes::PaneContext& c) -> QWidget* { return new AdminPane(c.model, c.edits, openSetup); };
}

// Starts from an empty snapshot when the model has none, so the controls can be built before the
// daemon has answered. The drafts get a callback that reads snap_ when it is called, not a copy of
// the rules, so snap_ must be up to date whenever they are seeded.
AdminPane::AdminPane(Model& model, ui::PageEdits& edits, std::function<void()> openSetup, QWidget* parent)
    : QWidget(parent),
      model_(model),
      openSetup_(std::move(openSetup)),
      snap_(model.snap().value_or(Snapshot{})),
      drafts_([this] { return savedDraft::admin(snap_); }) {
    setObjectName("adminPane");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(18);
    // Reverting the page from outside takes three steps in this order: the drafts go back, the
    // controls reload from them, and the registration learns the new state.
    registration_ = new ui::PageEditsRegistration(this, &edits, "admin", [this] {
        drafts_.revert();
        showDraft();
        publish();
    });

    drafts_.seed();
    // Remembers which admin part the drafts came from; follow compares later snapshots with it.
    seededAdmin_ = snap_.admin;
    const RuleEdits::AdminDraft shown = drafts_.value();

    // Made before the rules, so that the keyboard reaches them in the order they show.
    showHero();
    notes_ = new PendingNotes(model_, snap_, {"admin:"});
    stack_->addWidget(notes_);

    // The rules block: the length, the pause and the count of a window, then the hours.
    auto* rules = new QWidget(this);
    auto* rulesStack = new QVBoxLayout(rules);
    rulesStack->setContentsMargins(0, 0, 0, 0);
    rulesStack->setSpacing(18);
    auto* each = new ui::RowGroup("Each window", rules);
    const std::vector<int64_t> durations(std::begin(RuleEdits::shortDurations), std::end(RuleEdits::shortDurations));
    // Fields bound here share one draft, and the callback publishes after a control writes, so the
    // page's pending commands keep up with the controls.
    const DraftBinding<RuleEdits::AdminDraft> bound(drafts_, [this] { publish(); });
    length_ = new ui::DurationPicker(bound.field(&RuleEdits::AdminDraft::minutes), durations);
    each->add(new ui::Row("Lasts", "", length_));
    each->add(new ui::RowDivider);
    pause_ = new ui::DurationPicker(bound.field(&RuleEdits::AdminDraft::pause), durations);
    each->add(new ui::Row("Starts after a pause of",
                          "You say what it's for, then wait this long. Long enough to think twice.", pause_));
    each->add(new ui::RowDivider);
    perDay_ = new ui::CountStepper(bound.field(&RuleEdits::AdminDraft::perDay), {0, 20});
    each->add(new ui::Row("Windows a day", "Counted across all your Macs.", perDay_));
    rulesStack->addWidget(each);
    auto* when = new ui::RowGroup(std::nullopt, rules);
    const ui::Binding<Week> week = bound.field(&RuleEdits::AdminDraft::week);
    // Gets two weeks, the draft to show and the saved one beside it; follow and showDraft renew
    // the saved one later.
    hours_ = new ui::HoursRow("Hours you can ask", std::string("You can ask for admin during these hours."), shown.week,
                              drafts_.base().week, week.set, model_.renderModes().expandAll);
    when->add(hours_);
    rulesStack->addWidget(when);

    stack_->addWidget(rules);
    stack_->addWidget(new ui::FootNote("shield", "Tampering during a window ends it and locks admin for a week.", this));
    // Waits until the controls exist, and gives the registration its first state.
    publish();

    connect(&model_, &Model::snapChanged, this, [this] { follow(); });
    // Only the button follows: the card is not rebuilt under the click that made the model busy.
    connect(&model_, &Model::busyChanged, this, [this] {
        // Uses the stored snapshot with the current busy flag and clock. There is no button when
        // the action is none.
        if (heroButton_) heroButton_->setEnabled(hero(snap_.admin, model_.busy(), model_.wallClock().now()).enabled);
    });
}

void AdminPane::edit(const RuleEdits::AdminDraft& draft) {
    drafts_.edit(draft);
    publish();
}

AskAdminSheet* AdminPane::sheet() const { return sheet_.data(); }

void AdminPane::showSheet() {
    // A second request while the sheet is visible leaves it as it is, with what was typed there.
    if (sheet_ && sheet_->isVisible()) return;
    sheet_ = new AskAdminSheet(model_, snap_, this);
    // Qt destroys the sheet once it closes, so sheet_ is tested before each use.
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->open();
}

void AdminPane::follow() {
    // Without a snapshot the window hides the pane; it keeps its drafts until snapshots return.
    if (!model_.snap()) return;
    // Must come before seed(), whose callback reads the saved rules from snap_.
    snap_ = *model_.snap();
    // A snapshot that differs elsewhere, say in its breaks, does not seed the drafts again. The
    // comparison covers the whole admin part, so a changed state or count does seed them, not just
    // a changed rule.
    if (snap_.admin != seededAdmin_) {
        seededAdmin_ = snap_.admin;
        drafts_.seed();
        showDraft();
    }
    hours_->setSaved(drafts_.base().week);
    showHero();
    static_cast<PendingNotes*>(notes_)->follow(snap_);
    // An open sheet gets the new snapshot too, so it does not go on with the one it was opened
    // with.
    if (sheet_) sheet_->setSnapshot(snap_);
    publish();
}

void AdminPane::showHero() {
    const Hero h = hero(snap_.admin, model_.busy(), model_.wallClock().now());
    // The first call makes the card and puts it at the top of the column; later calls change its
    // content in place.
    if (!heroCard_) {
        heroCard_ = new ui::HeroCard(h.symbol, h.tint, h.title, h.detail, 44);
        heroCard_->setObjectName("adminHero");
        stack_->insertWidget(0, heroCard_);
    } else {
        heroCard_->setContent(h.symbol, h.tint, h.title, h.detail);
    }
    // The same action keeps its button, and with it the keyboard's focus and place; another
    // action is another button.
    if (!heroButton_ || h.action != heroAction_) {
        heroAction_ = h.action;
        heroButton_ = makeHeroButton(h.action);
        heroCard_->setTrailing(heroButton_);
    }
    if (heroButton_) {
        // Set on each call, also for a kept button, because the same action can become possible or
        // refused between snapshots.
        heroButton_->setEnabled(h.enabled);
        heroButton_->setToolTip(QString::fromStdString(h.tooltip));
    }
}

QPushButton* AdminPane::makeHeroButton(Hero::Action action) {
    if (action == Hero::Action::none) return nullptr;
    auto* button = new QPushButton(QString::fromStdString(actionTitle(action)));
    switch (action) {
    case Hero::Action::turnOff:
    case Hero::Action::cancel:
        // Turning off an open window and cancelling a pending one are the same command to the
        // daemon.
        connect(button, &QPushButton::clicked, this, [this] { model_.send({"admin", "done"}); });
        break;
    case Hero::Action::openSetup:
        connect(button, &QPushButton::clicked, this, [this] {
            // The callback may be empty, and calling an empty std::function throws.
            if (openSetup_) openSetup_();
        });
        break;
    case Hero::Action::ask: {
        button->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
        // The large control size, with 4 more on either side of the label.
        button->setMinimumHeight(32);
        // Measured after the font is set, since the demibold label is wider than the default one:
        // a hint of 100 gives a minimum of 108.
        button->setMinimumWidth(button->sizeHint().width() + 8);
        ui::Look::makeAccent(button, Brand::cobalt);
        connect(button, &QPushButton::clicked, this, [this] { showSheet(); });
        break;
    }
    case Hero::Action::none: break;
    }
    return button;
}

// Loads the controls from the draft after it was seeded or reverted. The pickers and the stepper
// pull through their bindings, while the hours row is handed its saved and its draft week.
void AdminPane::showDraft() {
    const RuleEdits::AdminDraft shown = drafts_.value();
    length_->pull();
    pause_->pull();
    perDay_->pull();
    hours_->setSaved(drafts_.base().week);
    hours_->setWeek(shown.week);
}

// Called after each change to the drafts in this class; without it the page would go on offering
// the commands of an earlier draft.
void AdminPane::publish() { registration_->update(drafts_.commands(), drafts_.problem()); }

}  // namespace quindle
