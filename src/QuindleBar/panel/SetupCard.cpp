/*
 * Lists the setup steps still open, each with a button that leads to it, and hides itself when
 * there are none or after "Not today". The items have two sources: local checks, which `look` runs
 * on a pool thread, and lines the snapshot says are waiting. `look` starts with the first snapshot
 * and again whenever the window is shown, and its findings come back through `setLocal` on the
 * application's thread. Every change of findings, snapshot or hiding time goes through `refresh`,
 * which alone decides whether the card is built, kept or removed.
 */
#include "panel/SetupCard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

#include "UserDefaults.h"
#include "ground/DockFade.h"
#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/SectionKit.h"
#include "ui/Symbols.h"

namespace quindle {

// Runs on a pool thread, so it works only with its arguments and touches no widget. The second
// part of each item is the setup step its Open button leads to.
std::vector<SetupItem> lookLocally(bool management, LocalChecks& checks) {
    std::vector<SetupItem> out;
    if (!checks.keyboardGranted()) out.emplace_back("Keyboard access is off, so breaks count only the mouse.", "keyboard");
    // Reports at most one Safari problem, the most basic first: an extension that has not been
    // seen says nothing useful about its website access or private browsing.
    const auto safari = checks.safari();
    if (!safari.seen) out.emplace_back("The Quindle extension is off in Safari.", "chrome");
    else if (!safari.everySite)
        out.emplace_back("The Quindle extension isn't allowed on every website in Safari.", "chrome");
    else if (safari.privateBrowsing == false)
        out.emplace_back("The Quindle extension is off in Safari's Private Browsing.", "chrome");
    // Asked once and used twice: without Chrome neither its extension nor its profile is worth a
    // line.
    const bool chrome = checks.chromeInstalled();
    if (chrome && !checks.chromeSeen()) out.emplace_back("The Quindle extension isn't running in Chrome.", "chrome");
    if (!management && checks.managementAvailable())
        out.emplace_back("Device management isn't installed, so Recovery Lock is off.", "management");
    if (chrome) {
        switch (checks.chromeProfile()) {
        case LocalChecks::Profile::notInstalled: out.emplace_back("The Chrome profile isn't installed.", "chrome"); break;
        case LocalChecks::Profile::outOfDate:
            out.emplace_back("The Chrome profile is out of date. Update it.", "chrome");
            break;
        case LocalChecks::Profile::current: break;
        }
    }
    return out;
}

// Local findings come first, then the waiting lines that belong here, in their own order. A line
// containing "recovery key" leads to the "fileVault" step, and the others that are kept lead to
// "guardianAccount".
std::vector<SetupItem> setupItems(const std::vector<SetupItem>& local, const std::vector<std::string>& waiting) {
    std::vector<SetupItem> out = local;
    for (const auto& line : waiting)
        if (belongsToSetupCard(line))
            out.push_back({line, line.find("recovery key") != std::string::npos ? "fileVault" : "guardianAccount"});
    return out;
}

// Adds a day to the moment itself and does not stop at midnight: pressed at 15:00, it hides the
// card until 15:00 the next day.
Date notTodayUntil(Date now, const Calendar& calendar) { return calendar.addingDays(now, 1); }

namespace {

std::optional<platform::UserDefaults> defaults(const std::string& file) {
    if (!file.empty()) return platform::UserDefaults::inFile(file);
    return platform::UserDefaults::suite(DockFade::appSuite);
}

}  // namespace

// `hiddenUntil_` starts almost two thousand years before 1970, so without a stored date the
// `hiddenUntil_ < now` test in `refresh` passes and the card can show.
SetupCard::SetupCard(PanelServices& services, Calendar calendar, std::string defaultsFile, QWidget* parent)
    : PanelSectionView(parent), services_(services), calendar_(std::move(calendar)),
      defaultsFile_(std::move(defaultsFile)), hiddenUntil_(Date::since1970(-62'135'596'800.0)) {
    setObjectName("setupCard");
    if (auto store = defaults(defaultsFile_))
        if (auto until = store->date(std::string(hiddenUntilKey))) hiddenUntil_ = Date::since1970(*until);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

SetupCard::~SetupCard() {
    if (watchedWindow_) watchedWindow_->removeEventFilter(this);
}

void SetupCard::look() {
    // `exchange` returns the old value, so a second call during a running look ends here and two
    // looks do not overlap.
    if (looking_->exchange(true)) return;
    // Read before the task starts, because `snap_` belongs to the widget's thread and may be
    // replaced while the checks run.
    const bool management = snap_ && snap_->management;
    // The pool thread uses this pointer with no hold on its owner, so the checks must stay alive
    // until the look has ended.
    LocalChecks* checks = &services_.setup.localChecks();
    QPointer<SetupCard> weak(this);
    // The task holds its own copy of the shared flag, so it can reset it even when the card has
    // been destroyed in the meantime.
    auto looking = looking_;
    // Two of the checks ask the daemon: a stalled daemon must not hold the panel.
    QThreadPool::globalInstance()->start(
        [weak, checks, management, looking] {
            auto found = lookLocally(management, *checks);
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [weak, looking, found = std::move(found)]() mutable {
                    *looking = false;
                    // The queued call runs on the application object's thread, where widgets live,
                    // so the card cannot be deleted between this test and the call.
                    if (weak) weak->setLocal(std::move(found));
                },
                Qt::QueuedConnection);
        },
        1);
}

// Findings that arrive before a snapshot are only stored, and the first `refresh` picks them up.
void SetupCard::setLocal(std::vector<SetupItem> local) {
    local_ = std::move(local);
    if (snap_) refresh(*snap_, now_);
}

// Counts from the time of the last refresh. The new limit then lies after `now_`, so the refresh
// below removes the card at once.
void SetupCard::notToday() {
    hiddenUntil_ = notTodayUntil(now_, calendar_);
    // Stored as seconds since 1970, the form the constructor reads back, so the choice outlasts a
    // restart.
    if (auto store = defaults(defaultsFile_)) store->setDate(std::string(hiddenUntilKey), hiddenUntil_.secondsSince1970);
    if (snap_) refresh(*snap_, now_);
}

bool SetupCard::eventFilter(QObject* watched, QEvent* event) {
    // Setup may have been finished elsewhere while the window was hidden, so each showing looks
    // again. The event is passed on and not consumed.
    if (watched == watchedWindow_ && event->type() == QEvent::Show) look();
    return PanelSectionView::eventFilter(watched, event);
}

void SetupCard::refresh(const Snapshot& s, Date now) {
    const bool first = !snap_;
    snap_ = s;
    now_ = now;
    // A card without a parent is its own window and is not watched. If the card has moved to
    // another window, the filter moves with it, so that only the current one triggers a look.
    if (QObject* w = window(); w != this && w != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = w;
        w->installEventFilter(this);
    }
    // Comes after `snap_` is set, because `look` reads the management state from it. Later looks
    // come from the window being shown.
    if (first) look();
    auto next = setupItems(local_, s.waiting);
    const bool shows = !next.empty() && hiddenUntil_ < now;
    // With the same items the card stays, and so do the buttons under the pointer. `box_` is
    // tested too, because a card removed by "Not today" must be built again even if its items did
    // not change.
    if (shows && box_ && next == items_) return;
    items_ = std::move(next);
    if (!shows) {
        if (box_) {
            // The click on "Not today" comes from a button inside this box and is still being
            // handled, so the box is deleted later. The title sends no such click and can go at
            // once.
            box_->hide();
            box_->deleteLater();
            box_ = nullptr;
            delete title_;
            title_ = nullptr;
        }
        // No room at all, not even the column's spacing.
        setVisible(false);
        return;
    }
    build();
    setVisible(true);
}

std::vector<QLabel*> SetupCard::texts() const {
    std::vector<QLabel*> out;
    if (box_)
        for (QLabel* l : box_->findChildren<QLabel*>("item")) out.push_back(l);
    return out;
}

std::vector<QPushButton*> SetupCard::openButtons() const {
    std::vector<QPushButton*> out;
    if (box_)
        for (QPushButton* b : box_->findChildren<QPushButton*>("open")) out.push_back(b);
    return out;
}

QPushButton* SetupCard::notTodayButton() const { return box_ ? box_->findChild<QPushButton*>("notToday") : nullptr; }

void SetupCard::build() {
    // The title goes when the card hides, so it may have to be made again. Position 0 keeps it on
    // top even if an old box still sits in the layout awaiting deletion.
    if (!title_) {
        title_ = new ui::SectionTitle("Setup to finish", "checklist", this);
        static_cast<QVBoxLayout*>(layout())->insertWidget(0, title_);
    }
    const QPalette pal = palette();
    auto* box = new ui::Card(Brand::cobalt, this);
    box->content()->setSpacing(8);
    const QFont caption = ui::Look::font(Brand::TextStyle::caption);
    // The dot's colour is adjusted for contrast against the tinted face, 10 percent cobalt over
    // the surface, and not against the plain surface.
    const QColor face = ui::Look::over(ui::Look::withOpacity(Brand::cobalt, 0.1), ui::Look::surface(pal));
    const QColor dot = ui::Look::readable(Brand::cobalt, face, ui::Look::largeContrast);
    for (const SetupItem& item : items_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        auto* symbol = new QLabel(box);
        // `pixelSize` returns -1 for a font sized in points, so this relies on `Look::font`
        // setting its size in pixels.
        const int side = caption.pixelSize();
        symbol->setPixmap(ui::Symbols::icon("circle", side, dot).pixmap(side, side));
        symbol->setProperty("symbol", "circle");
        // Two points lower than the row's top, drawn whole.
        symbol->setFixedSize(side, side + 2);
        // With a side of 12 the label is 12 by 14, and the top margin of 2 leaves exactly 12 by 12
        // for the picture.
        symbol->setContentsMargins(0, 2, 0, 0);
        symbol->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* text = ui::sectionLabel(item.text, Brand::TextStyle::caption, QFont::Normal, ui::Look::primary(pal), box);
        text->setObjectName("item");
        row->addWidget(text, 1);
        auto* open = new QPushButton("Open", box);
        open->setObjectName("open");
        open->setFont(ui::Look::font(Brand::TextStyle::footnote));
        open->setFocusPolicy(Qt::NoFocus);
        // The step is captured by value, since `items_` may be replaced while the button still
        // exists.
        connect(open, &QPushButton::clicked, this, [this, step = item.step] {
            services_.dismissPanel();
            services_.setup.showWindow();
            services_.setup.go(step);
        });
        row->addWidget(open, 0, Qt::AlignTop);
        box->content()->addLayout(row);
    }
    auto* later = new QPushButton("Not today", box);
    later->setObjectName("notToday");
    later->setFlat(true);
    later->setFont(ui::Look::font(Brand::TextStyle::footnote));
    later->setFocusPolicy(Qt::NoFocus);
    QPalette lp = later->palette();
    lp.setColor(QPalette::ButtonText, ui::Look::secondary(pal));
    later->setPalette(lp);
    connect(later, &QPushButton::clicked, this, [this] { notToday(); });
    box->content()->addWidget(later, 0, Qt::AlignRight);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    box->setSizePolicy(policy);
    if (box_) {
        // The replaced box stays a child of this card until its deletion runs, and would otherwise
        // still be drawn.
        box_->hide();
        // The layout hands back the old widget's item, which is the caller's to delete.
        delete layout()->replaceWidget(box_, box);
        box_->deleteLater();
    } else {
        layout()->addWidget(box);
    }
    box_ = box;
}

}  // namespace quindle
