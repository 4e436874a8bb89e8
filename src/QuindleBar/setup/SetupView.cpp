/*
 * Shows one of three layouts, chosen by SetupLayout::content from the model: onboarding, installer
 * or classic. Each is built when first wanted and then kept in a stack. In the classic layout the
 * model's signals lead to refresh methods, which ask SetupLayout what their part should show and
 * bring the widgets in line. When that layout comes on screen, startTasks starts the daemon watch
 * and loads the step; hiding the view or changing layout stops both. A secret shown on a card is
 * also remembered here, so its pasteboard copy can be dealt with when the card goes.
 */
#include "setup/SetupView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "models/MacChecks.h"
#include "models/SetupModel.h"
#include "models/SetupWizard.h"
#include "setup/AccountsPage.h"
#include "setup/ChromePage.h"
#include "setup/FileVaultPage.h"
#include "setup/FirstPages.h"
#include "setup/GuardianAccountPage.h"
#include "setup/GuardianPage.h"
#include "setup/InPersonPasswordCard.h"
#include "setup/LeftGuardianCard.h"
#include "setup/MaintenancePage.h"
#include "setup/ManagementPage.h"
#include "setup/SecretCard.h"
#include "setup/SetupSidebar.h"
#include "setup/SummaryPage.h"
#include "ui/Cards.h"
#include "ui/InnerScroll.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/SmallRows.h"

namespace quindle {

namespace {

/// The page of each step, made each time the step is shown.
QWidget* makePage(SetupStep step, SetupModel& m) {
    // The pages are made without a parent; refreshPage puts the result into the column's layout,
    // which gives it one.
    switch (step) {
    case SetupStep::welcome: return new WelcomePage(m);
    case SetupStep::install: return new InstallPage(m);
    case SetupStep::keyboard: return new KeyboardPage(m);
    case SetupStep::you: return new YouPage(m);
    case SetupStep::guardian: return new GuardianPage(m);
    case SetupStep::management: return new ManagementPage(m);
    case SetupStep::guardianAccount: return new GuardianAccountPage(m);
    case SetupStep::accounts: return new AccountsPage(m);
    case SetupStep::fileVault: return new FileVaultPage(m);
    case SetupStep::chrome: return new ChromePage(m);
    case SetupStep::summary: return new SummaryPage(m);
    case SetupStep::maintenance: return new MaintenancePage(m);
    }
    // A value outside the listed steps gets the welcome page, so the caller never has to handle
    // null.
    return new WelcomePage(m);
}

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

SetupView::SetupView(SetupModel& model, Options options, QWidget* parent)
    : QWidget(parent), model_(model), options_(std::move(options)) {
    setObjectName("setupView");
    // Defaults fill only what the caller left empty, since runLoad and the timer call these
    // without checking. Cancelling first means a load begun for an earlier step does not run on
    // beside the new one.
    if (!options_.load) options_.load = [](SetupModel& m) {
        m.cancelLoad();
        m.load();
    };
    if (!options_.watchDaemon) options_.watchDaemon = [](SetupModel& model) { model.watchDaemon(); };

    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    watch_ = new QTimer(this);
    watch_->setInterval(options_.watchEvery);
    connect(watch_, &QTimer::timeout, this, [this] { options_.watchDaemon(model_); });

    // Qt calls slots in the order they were connected. On installedChanged the layout is therefore
    // settled before the sidebar and footer are refreshed. Until the classic layout is built, the
    // refreshes of its parts find null pointers and return.
    for (auto signal : {&SetupModel::classicChanged, &SetupModel::installedChanged})
        connect(&model_, signal, this, [this] { refreshContent(); });
    connect(&model_, &SetupModel::stepChanged, this, [this] { stepChanged(); });
    for (auto signal : {&SetupModel::installedChanged, &SetupModel::connectedChanged, &SetupModel::busyChanged,
                        &SetupModel::statusChanged, &SetupModel::meChanged, &SetupModel::localChanged,
                        &SetupModel::keyboardGrantedChanged})
        connect(&model_, signal, this, [this] { refreshSidebar(); });
    connect(&model_, &SetupModel::secretsChanged, this, [this] { secretsChanged(); });
    for (auto signal : {&SetupModel::leftGuardianChanged, &SetupModel::localChanged})
        connect(&model_, signal, this, [this] { refreshCards(); });
    for (auto signal : {&SetupModel::noticeChanged, &SetupModel::problemChanged})
        connect(&model_, signal, this, [this] { refreshBanners(); });
    for (auto signal : {&SetupModel::busyChanged, &SetupModel::fieldFocusedChanged, &SetupModel::meChanged,
                        &SetupModel::installedChanged})
        connect(&model_, signal, this, [this] { refreshFooter(); });

    // The model may hold a secret from before this view existed. No secretsChanged would announce
    // it, so its value is noted here for the later clearing.
    if (model_.secrets().card) cardValue_ = model_.secrets().card->value;
    // The view is not visible yet, so this only builds and selects a layout; the tasks wait for
    // showEvent.
    refreshContent();
}

SetupView::~SetupView() {
    // The secret leaves the screen with the view; so it does the pasteboard.
    if (cardValue_) ui::CredentialRow::clearIfStill(*cardValue_);
}

bool SetupView::classicOnScreen() const {
    return content_ == SetupLayout::Content::classic && classic_ && isVisible();
}

bool SetupView::watching() const { return watch_->isActive(); }

// Returns true only when this call started the tasks, which includes a load, so that stepChanged
// does not load a second time. If the classic layout is chosen while the view is hidden, the
// result is false and showEvent starts the tasks later.
bool SetupView::refreshContent() {
    const SetupLayout::Content want = SetupLayout::content(model_);
    // contentShown_ tells a layout really shown from content_'s starting value. Without it, a
    // first choice equal to that value would return here with nothing built.
    if (contentShown_ && want == content_) return false;
    const bool wasClassic = contentShown_ && content_ == SetupLayout::Content::classic;
    content_ = want;
    contentShown_ = true;
    switch (want) {
    case SetupLayout::Content::onboarding:
        if (!wizard_) {
            auto* wizard = dynamic_cast<SetupWizard*>(model_.onboarding());
            // The real view needs both a SetupWizard behind model_.onboarding() and a factory in
            // the options. If either is lacking, an empty widget gives the stack something to
            // show.
            wizard_ = wizard && options_.wizardView ? options_.wizardView(wizard->model(), this) : new QWidget(this);
            wizard_->setObjectName("wizard");
            stack_->addWidget(wizard_);
        }
        stack_->setCurrentWidget(wizard_);
        break;
    case SetupLayout::Content::installer:
        if (!installer_) {
            installer_ = options_.installerView ? options_.installerView(model_, options_.installerFeed, this)
                                                : new QWidget(this);
            stack_->addWidget(installer_);
        }
        stack_->setCurrentWidget(installer_);
        break;
    case SetupLayout::Content::classic:
        if (!classic_) {
            buildClassic();
            stack_->addWidget(classic_);
        }
        stack_->setCurrentWidget(classic_);
        break;
    }
    const bool isClassic = want == SetupLayout::Content::classic;
    if (isClassic && !wasClassic && isVisible()) {
        startTasks();
        return true;
    }
    // Moving to another layout sends this view no hide event, so the tasks have to be stopped
    // here.
    if (!isClassic && wasClassic) stopTasks();
    return false;
}

void SetupView::buildClassic() {
    classic_ = new QWidget(this);
    classic_->setObjectName("classic");
    classic_->setMinimumSize(800, 540);
    auto* row = new QHBoxLayout(classic_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    sidebar_ = new SetupSidebar({[this](SetupStep step) { model_.go(step); },
                                 [this] {
                                     // The answer can arrive after the view is gone; the QPointer
                                     // is then null and model_ is not reached through it. This
                                     // connect is the model's own operation, not QObject::connect,
                                     // and only a successful one leads to a refresh.
                                     QPointer<SetupView> self(this);
                                     model_.connect([self](bool ok) {
                                         if (ok && self) self->model_.refresh(false);
                                     });
                                 }},
                                classic_);
    row->addWidget(sidebar_);

    auto* main = new QWidget(classic_);
    auto* mainColumn = new QVBoxLayout(main);
    mainColumn->setContentsMargins(0, 0, 0, 0);
    mainColumn->setSpacing(14);
    row->addWidget(main, 1);

    scroll_ = new QScrollArea(main);
    scroll_->setObjectName("pageScroll");
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::keepTabStopsInView(scroll_);
    auto* inside = new QWidget;
    inside->setAutoFillBackground(false);
    auto* insideRow = new QHBoxLayout(inside);
    insideRow->setContentsMargins(0, 0, 0, 0);
    auto* columnHolder = new QWidget(inside);
    // The limit includes the padding on both sides, so the cards and the page themselves grow to
    // columnWidth at most. The banners below use the same limit and side margins to line up with
    // them.
    columnHolder->setMaximumWidth(columnWidth + 2 * columnPadding);
    column_ = new QVBoxLayout(columnHolder);
    column_->setContentsMargins(columnPadding, columnPadding, columnPadding, columnPadding);
    column_->setSpacing(14);
    cardsHolder_ = new QWidget(columnHolder);
    auto* cards = new QVBoxLayout(cardsHolder_);
    cards->setContentsMargins(0, 0, 0, 0);
    cards->setSpacing(14);
    // The column's order is fixed: the cards at index 0, the page at 1, the stretch last.
    // refreshPage inserts by that number, so another item placed above the page would have to
    // change it too.
    column_->addWidget(cardsHolder_);
    column_->addStretch(1);
    insideRow->addWidget(columnHolder, 1);
    insideRow->addStretch(0);
    scroll_->setWidget(inside);
    scroll_->viewport()->setAutoFillBackground(false);
    // QScrollArea::setWidget turns this property on for the widget it is given, so it has to be
    // turned off again after that call.
    inside->setAutoFillBackground(false);
    mainColumn->addWidget(scroll_, 1);

    banners_ = new QWidget(main);
    banners_->setObjectName("banners");
    banners_->setMaximumWidth(columnWidth + 2 * columnPadding);
    auto* bannerColumn = new QVBoxLayout(banners_);
    bannerColumn->setContentsMargins(columnPadding, 0, columnPadding, 0);
    bannerColumn->setSpacing(8);
    mainColumn->addWidget(banners_);

    mainColumn->addWidget(new ui::Hairline(0, main));

    auto* footer = new QWidget(main);
    footer->setObjectName("footer");
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(18, 0, 18, 12);
    footerRow->setSpacing(8);
    working_ = new QWidget(footer);
    auto* workingRow = new QHBoxLayout(working_);
    workingRow->setContentsMargins(0, 0, 0, 0);
    workingRow->setSpacing(6);
    workingRow->addWidget(new ui::BusySpinner(working_));
    auto* workingText = new QLabel(SetupLayout::working, working_);
    workingText->setFont(ui::Look::font(Brand::TextStyle::caption));
    ui::tint(workingText, ui::Look::secondary(palette()));
    workingRow->addWidget(workingText);
    footerRow->addWidget(working_);
    footerRow->addStretch(1);
    back_ = new QPushButton("Back", footer);
    back_->setObjectName("back");
    connect(back_, &QPushButton::clicked, this, [this] { model_.back(); });
    footerRow->addWidget(back_);
    next_ = new QPushButton("Next", footer);
    next_->setObjectName("next");
    ui::Look::makeAccent(next_, Brand::cobalt);
    connect(next_, &QPushButton::clicked, this, [this] { model_.next(); });
    footerRow->addWidget(next_);
    doneButton_ = new QPushButton("Done", footer);
    doneButton_->setObjectName("done");
    connect(doneButton_, &QPushButton::clicked, this, [this] { pressDone(); });
    footerRow->addWidget(doneButton_);
    // Inside a QDialog an auto-default button can answer Return by itself; with this off, Return
    // in a page's field does not press one of these.
    for (QPushButton* b : {back_, next_, doneButton_}) b->setAutoDefault(false);
    mainColumn->addWidget(footer);

    // Signals that came before the layout existed were ignored by these methods, so every part is
    // filled from the model's present state now.
    refreshSidebar();
    refreshCards();
    refreshPage();
    refreshBanners();
    refreshFooter();
}

void SetupView::refreshSidebar() {
    if (sidebar_) sidebar_->setState(SetupLayout::sidebar(model_));
}

void SetupView::refreshCards() {
    if (!cardsHolder_) return;
    const SetupLayout::Cards want = SetupLayout::cards(model_);
    auto* cards = static_cast<QVBoxLayout*>(cardsHolder_->layout());
    // The secret card keeps its place on top when the cards under it come and go.
    const auto& shown = model_.secrets().card;
    // The card is judged by the text it displays. The same label and value leave it alone; a
    // change in either, or no card in the model, makes it go, and a new one is built if wanted.
    const bool secretCurrent = secretCard_ && shown && secretCard_->valueLine()->text() == qs(shown->value) &&
                               secretCard_->labelLine()->text() == qs(shown->label);
    if (!secretCurrent) {
        delete secretCard_;
        secretCard_ = nullptr;
        if (want.secret) {
            // Reads the model's card directly, so want.secret may be true only while the model
            // holds one.
            secretCard_ = new SecretCard(shown->label, shown->value, cardsHolder_);
            cards->insertWidget(0, secretCard_);
            // A child made after its parent is on screen starts out hidden; show() brings it up at
            // once instead of waiting for the layout to do so.
            secretCard_->show();
        }
    }
    // The cards under it stay while they are wanted, so what is typed into them survives a reload
    // of the facts.
    if (!want.leftGuardian) {
        delete leftGuardianCard_;
        leftGuardianCard_ = nullptr;
    } else if (leftGuardianCard_) {
        static_cast<LeftGuardianCard*>(leftGuardianCard_)->refresh();
    } else {
        leftGuardianCard_ = new LeftGuardianCard(model_, MacChecks::loggedInUser(), cardsHolder_);
        // Keeps the order secret, left guardian, in person. With only the in-person card present,
        // this one goes in at 0 and pushes it to 1; with a secret card on top, it goes in at 1.
        cards->insertWidget(secretCard_ ? 1 : 0, leftGuardianCard_);
        leftGuardianCard_->show();
    }
    if (!want.inPerson) {
        delete inPersonCard_;
        inPersonCard_ = nullptr;
    } else if (!inPersonCard_) {
        inPersonCard_ = new InPersonPasswordCard(model_, cardsHolder_);
        cards->addWidget(inPersonCard_);
        inPersonCard_->show();
    }
    // A hidden holder takes no room in the column, so the page moves up and the 14 points of
    // spacing go as well.
    cardsHolder_->setVisible(want.secret || want.leftGuardian || want.inPerson);
}

void SetupView::refreshPage() {
    if (!column_) return;
    // The page is made anew on every call, so anything typed into it and not yet in the model is
    // lost; for that reason this follows step changes, not the model's other signals. The old page
    // goes first, so loops and focus copies bound to its widgets end before the new page sets up
    // its own.
    delete page_;
    const SetupStep step = model_.step();
    page_ = makePage(step, model_);
    page_->setProperty("step", qs(std::string(setupStepName(step))));
    // Under the cards, above the stretch.
    column_->insertWidget(1, page_);
    page_->show();
}

void SetupView::refreshBanners() {
    if (!banners_) return;
    const SetupLayout::Banners want = SetupLayout::banners(model_);
    delete notice_;
    delete problem_;
    notice_ = problem_ = nullptr;
    auto* column = banners_->layout();
    if (want.notice) {
        // The callback empties the model's notice and leaves the widget alone; removing it is the
        // work of the next refreshBanners.
        notice_ = new ui::ReplyBanner(*want.notice, true, [this] { model_.setNotice(""); }, banners_);
        notice_->setObjectName("notice");
        column->addWidget(notice_);
        notice_->show();
    }
    if (want.problem) {
        problem_ = new ui::ReplyBanner(*want.problem, false, [this] { model_.setProblem(""); }, banners_);
        problem_->setObjectName("problem");
        column->addWidget(problem_);
        problem_->show();
    }
    // With neither banner the strip is hidden, so it leaves no gap above the hairline.
    banners_->setVisible(notice_ || problem_);
}

void SetupView::refreshFooter() {
    // next_ stands for the whole footer, since buildClassic makes all its widgets together.
    if (!next_) return;
    const SetupLayout::Footer f = SetupLayout::footer(model_);
    working_->setVisible(f.working);
    back_->setVisible(f.back);
    back_->setEnabled(f.backEnabled);
    next_->setVisible(f.next);
    next_->setEnabled(f.nextEnabled);
    doneButton_->setVisible(f.done);
}

void SetupView::stepChanged() {
    if (refreshContent()) {
        // The layout has just come on screen: its tasks loaded the step already.
    } else if (classicOnScreen()) {
        // A view that is not visible skips this; startTasks loads whatever step is current once it
        // shows.
        runLoad();
    }
    // The sidebar and the footer are not connected to stepChanged themselves, so they are
    // refreshed by hand.
    refreshSidebar();
    refreshPage();
    refreshFooter();
}

void SetupView::secretsChanged() {
    // A secret that goes takes its copy on the pasteboard with it.
    const auto& card = model_.secrets().card;
    // By the time the signal comes the model has already replaced or dropped the card, so the old
    // value is known only from cardValue_ and must be compared before it is overwritten. If the
    // value goes from A to B, A is handed to clearIfStill and B remembered; if only the label
    // changes, nothing is cleared.
    const std::optional<std::string> now = card ? std::optional<std::string>(card->value) : std::nullopt;
    if (cardValue_ && cardValue_ != now) ui::CredentialRow::clearIfStill(*cardValue_);
    cardValue_ = now;
    refreshCards();
}

void SetupView::pressNext() {
    // Goes through the button, so a Next that is hidden, disabled or not yet built ignores the
    // press just as it would a click.
    if (next_ && next_->isVisible() && next_->isEnabled()) next_->click();
}

void SetupView::pressDone() {
    // window() returns the view itself when it has no parent window, and then nothing is closed.
    // options_.done runs either way, even if the window refuses to close.
    if (QWidget* w = window(); w && w != this) w->close();
    if (options_.done) options_.done();
}

void SetupView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The constructor and refreshContent leave the tasks alone while the view is hidden, so the
    // first start usually happens here.
    if (content_ == SetupLayout::Content::classic && classic_) startTasks();
}

void SetupView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Qt also sends this event when the window system minimises the window, so the tasks rest then
    // too.
    stopTasks();
}

void SetupView::startTasks() {
    // Both showEvent and refreshContent can lead here, and the flag keeps a second call from
    // loading again. The load runs at once, while the timer's first tick comes a full watchEvery
    // later.
    if (tasksRunning_) return;
    tasksRunning_ = true;
    watch_->start();
    runLoad();
}

void SetupView::stopTasks() {
    // A view whose tasks never started must not cancel a load that something else began on the
    // same model.
    if (!tasksRunning_) return;
    tasksRunning_ = false;
    watch_->stop();
    model_.cancelLoad();
}

void SetupView::runLoad() { options_.load(model_); }

}  // namespace quindle
