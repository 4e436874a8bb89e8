/*
 * Shows the installer as one centred column and redraws it from the SetupModel. The model's
 * signals lead to rebuild(), which clears the column, lets page() choose the view and runs the
 * build function for it. Titles and texts come from static functions that take plain values and
 * hold no state. Buttons act through the callbacks in options_, which the constructor fills from
 * the model where none were handed in. Release notes travel apart from this: a background fetch
 * begins when the view is shown, and its answer is kept in notes_ and drawn by another rebuild.
 * Widget pointers kept as members hold only until the next rebuild, which deletes what they point
 * to.
 */
#include "install/InstallerView.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include "base/Version.h"
#include "ground/Background.h"
#include "models/ReleaseFeed.h"
#include "models/Updater.h"
#include "ui/FractionBar.h"
#include "ui/InnerScroll.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

using ui::Look::primary;
using ui::Look::secondary;

std::string running() { return std::string(Version::current); }
QString qs(const std::string& text) { return QString::fromStdString(text); }

/// The app mark (a lock on dark navy) or the finished mark (a tick on pale emerald): 64 square,
/// corner radius 15.
class InstallerMark : public QWidget {
public:
    explicit InstallerMark(bool finished, QWidget* parent = nullptr) : QWidget(parent), finished_(finished) {
        // Room for the soft shadow under the app mark; the square itself lines up with the text.
        setFixedSize(InstallerView::markSide, InstallerView::markSide + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF square(0, 0, InstallerView::markSide, InstallerView::markSide);
        // The finished mark is flat: it returns before the shadow is painted, though the widget
        // keeps the same extra height so both marks take up equal room.
        if (finished_) {
            ui::Look::paintBox(p, square, 15, ui::Look::withOpacity(Brand::emerald, 0.18));
            const double side = 28;
            // The symbol is centred by stepping back half its side from the middle: in a 64 square
            // the middle is 32, so a 28 symbol runs from 18 to 46.
            ui::Symbols::paint(p, "checkmark", QRectF(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                               Brand::emerald);
            return;
        }
        // Three faint boxes, moved down by 6, 4 and 2, overlap into a shadow that is darkest close
        // to the mark. The largest step equals the 6 added to the widget's height; a longer one
        // would be cut off at its edge.
        for (int i = 3; i >= 1; --i)
            ui::Look::paintBox(p, square.translated(0, 2.0 * i).adjusted(1, 0, -1, 0), 15, QColor::fromRgbF(0, 0, 0, 0.1f));
        ui::Look::paintBox(p, square, 15, QColor::fromRgbF(0.055f, 0.10f, 0.19f));
        const double side = 30;
        ui::Symbols::paint(p, "lock.fill", QRectF(square.center() - QPointF(side / 2, side / 2), QSizeF(side, side)),
                           QColor::fromRgbF(0.31f, 0.55f, 0.98f));
    }

private:
    bool finished_;
};

/// A holder of `side` width for a phase's mark, centring it.
QWidget* markColumn(QWidget* mark, QWidget* parent) {
    auto* holder = new QWidget(parent);
    // One fixed width for a tick, a circle or a spinner keeps the titles lined up, and a row's
    // text does not shift when its mark changes.
    holder->setFixedWidth(22);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(0, 1, 0, 0);
    box->addWidget(mark, 0, Qt::AlignHCenter | Qt::AlignTop);
    box->addStretch(1);
    return holder;
}

/// A list card: rows padded 14 by 10, a divider inset 46 before each row after the first.
QVBoxLayout* listCard(QWidget* card) {
    // Only the empty column is made here. The callers add the rows and put the divider before each
    // one after the first.
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    return column;
}

// Mark, title and detail may come without a parent: adding them to the row's layouts makes them
// children of the row, which then deletes them. A null detail leaves the title alone in the row.
QWidget* listRow(QWidget* mark, QLabel* title, QLabel* detail, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    // A left margin of 14, the mark column's 22 and a spacing of 10 put the texts at 46, the inset
    // the callers give the dividers. Change these numbers together.
    line->setContentsMargins(14, 10, 14, 10);
    line->setSpacing(10);
    line->addWidget(markColumn(mark, row));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(title);
    if (detail) texts->addWidget(detail);
    line->addLayout(texts, 1);
    return row;
}

QColor orangeOn(const QPalette& palette) { return ui::Look::readable(ui::Look::orange, ui::Look::surface(palette)); }

}  // namespace

// --- what the page decides -------------------------------------------------------------------------

InstallerView::View InstallerView::page(const SetupModel& m) {
    // The order of the tests decides. A finished install is asked for first, so phases still
    // listed in the model cannot hold the page on progress, and phases come before upToDate(), so
    // a reinstall begun on that page shows its progress.
    if (m.installFinished()) return m.installWasFresh() ? View::freshReady : View::updateReady;
    if (!m.phases().empty()) return View::progress;
    if (m.upToDate()) return View::upToDate;
    // An installed copy whose version is still empty counts as being checked only while
    // local().running is true. Otherwise the start page is shown, and startLead() has wording for
    // the unknown version.
    if (m.installed() && m.local().version.empty() && m.local().running) return View::checking;
    return View::start;
}

std::string InstallerView::startTitle(bool installed) {
    return installed ? "Update Quindle to " + running() : "Install Quindle";
}

// An empty version on an installed copy reads "An earlier version of Quindle is on this Mac"; when
// nothing is installed the version is not looked at.
std::string InstallerView::startLead(bool installed, const std::string& installedVersion) {
    if (!installed)
        return "Quindle goes into Applications and starts. Then you set it up: your email, a Zorivode and what gets "
               "managed time.";
    return (installedVersion.empty() ? std::string("An earlier version of Quindle") : "Quindle " + installedVersion) +
           " is on this Mac. Updating takes about a minute, and your rules, Zorivode and settings stay as they are.";
}

std::string InstallerView::startButton(bool installed) { return installed ? "Update" : "Install"; }

std::string InstallerView::upToDateTitle() { return "Quindle " + running() + " is already installed"; }

std::string InstallerView::progressTitle(bool fresh) {
    return (fresh ? "Installing Quindle " : "Updating Quindle to ") + running();
}

// A stall outranks the rest: its text replaces the promise of about a minute for a fresh install
// and an update alike.
std::string InstallerView::progressLead(bool stalled, bool fresh) {
    if (stalled) return stillStarting;
    return fresh ? "About a minute." : "About a minute. Your rules, Zorivode and settings stay as they are.";
}

// Counts finished phases wherever they stand in the list, so one finished out of order still moves
// the bar.
int InstallerView::finishedCount(const std::vector<Phase>& phases) {
    return static_cast<int>(std::count_if(phases.begin(), phases.end(), [](const Phase& p) { return p.done; }));
}

// Never below 1, because buildProgress() divides by it: an empty list gives 0 / 1, an empty bar.
int InstallerView::total(const std::vector<Phase>& phases) { return std::max(1, static_cast<int>(phases.size())); }

// Uses the list's real size and not total(), so an empty list would read "0 of 0" while three
// phases with two done read "2 of 3".
std::string InstallerView::countLine(const std::vector<Phase>& phases) {
    return std::to_string(finishedCount(phases)) + " of " + std::to_string(phases.size());
}

// The first unfinished phase is the one at work: with done, done, not done, not done the answer is
// 2. There is none once all are done, or when a problem is set, so no row goes on spinning beside
// an error.
std::optional<size_t> InstallerView::active(const std::vector<Phase>& phases, const std::string& problem) {
    if (!problem.empty()) return std::nullopt;
    for (size_t i = 0; i < phases.size(); ++i)
        if (!phases[i].done) return i;
    return std::nullopt;
}

// The texts belong to positions, not to phase titles, so the order of the model's phases must
// match these cases. Index 2 has no detail on purpose of the nullopt, and index 4 or higher gets
// the last text.
std::optional<std::string> InstallerView::detail(size_t index, bool fresh) {
    switch (index) {
    case 0: return "macOS asks for an administrator password.";
    case 1: return "Closing the Quindle that's running.";
    case 2: return std::nullopt;
    case 3:
        return fresh ? "Starting the part of Quindle that does the blocking."
                     : "Restarting the part of Quindle that does the blocking.";
    default: return "Loading the adult sites list. A few seconds.";
    }
}

std::string InstallerView::openTitle(bool fresh) { return fresh ? "Open Quindle and set it up" : openQuindle; }

std::string InstallerView::readyTitle() { return "Quindle " + running() + " is ready"; }

// Built on the first call and kept for the life of the program, so the reference handed back stays
// valid.
const std::vector<std::pair<std::string, std::string>>& InstallerView::setupAsks() {
    static const std::vector<std::pair<std::string, std::string>> asks{
        {"Your account", "Your email, and a code to confirm it."},
        {"Your Zorivode", "Someone you trust holds the keys."},
        {"Managed time", "Pick what to block, and when it can open."}};
    return asks;
}

// --- the widget ----------------------------------------------------------------------------------

InstallerView::InstallerView(SetupModel& model, Options options, QWidget* parent)
    : QWidget(parent), m_(model), options_(std::move(options)) {
    setObjectName("installer");
    setMinimumSize(minimumWidth, minimumHeight);
    // Work starts as a task of its own: the button that asked returns at once, and the page it
    // stands on is redrawn only after.
    auto later = [this](std::function<void()> work) {
        // The view is the timer's context, so work still waiting when the view is destroyed does
        // not run.
        return [this, work = std::move(work)] { QTimer::singleShot(0, this, work); };
    };
    if (!options_.installApp) options_.installApp = [this] { m_.installApp(); };
    if (!options_.checkAgain) options_.checkAgain = [this] { m_.checkAgain(); };
    // Wrapped only after the defaults are filled in, so a function handed in and the model's own
    // are both put off. This matters most for checkAgain, which rebuild() itself calls: signals
    // raised by the check then reach a rebuild that has already ended. openInstalled is not
    // wrapped and runs inside the click.
    options_.installApp = later(options_.installApp);
    options_.checkAgain = later(options_.checkAgain);
    if (!options_.openInstalled) options_.openInstalled = [this](bool continueSetup) { m_.openInstalled(continueSetup); };
    if (options_.feed.empty()) options_.feed = Updater::feed();

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setObjectName("installerScroll");
    // Lets the inner widget grow to the size of the viewport, which gives the stretches around the
    // column their room; when the window is too low, the widget keeps its needed height and
    // scrolls.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    ui::keepTabStopsInView(scroll_);
    outer->addWidget(scroll_);

    // The column stands in the middle of the window, both ways, while it fits.
    auto* inside = new QWidget;
    inside->setAutoFillBackground(false);
    auto* across = new QHBoxLayout(inside);
    across->setContentsMargins(sideMargin, endMargin, sideMargin, endMargin);
    across->addStretch(1);
    auto* down = new QVBoxLayout;
    down->addStretch(1);
    // The holder lives as long as the view. A rebuild replaces only its layout and children, so
    // the centring and the scroll area around it are set up once.
    holder_ = new QWidget(inside);
    holder_->setObjectName("installerColumn");
    // Equal maximum and minimum fix the column's width, so texts wrap at the same place however
    // wide the window is.
    holder_->setMaximumWidth(columnWidth);
    holder_->setMinimumWidth(columnWidth);
    down->addWidget(holder_);
    down->addStretch(1);
    across->addLayout(down);
    across->addStretch(1);
    scroll_->setWidget(inside);

    // Whatever changed, the page is drawn again as a whole, so no build function has to update
    // widgets already there. Several signals in a row simply mean several rebuilds. A model value
    // newly used by a page needs its signal in this list.
    for (auto signal : {&SetupModel::installFinishedChanged, &SetupModel::installWasFreshChanged,
                        &SetupModel::phasesChanged, &SetupModel::installStalledChanged, &SetupModel::installedChanged,
                        &SetupModel::busyChanged, &SetupModel::problemChanged, &SetupModel::localChanged})
        connect(&m_, signal, this, [this] { rebuild(); });
    // Draws the first page from the model as it stands, without waiting for a signal.
    rebuild();
}

void InstallerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    loadNotes();
}

void InstallerView::keyPressEvent(QKeyEvent* event) {
    // Only the two ready pages set default_, where it opens the installed app. On the other pages
    // it is null and the key goes on to the base class, so this shortcut never starts an install.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && default_ && default_->isEnabled()) {
        default_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Runs again at each show event. The notes appear only on the update page, but they are kept
// whichever page is up when they arrive, ready for when it is drawn.
void InstallerView::loadNotes() {
    if (options_.feed.empty()) return;
    // A count and not a flag, because the view can be shown again while an earlier fetch is still
    // under way.
    ++loadingNotes_;
    inBackground(
        this, QThread::HighPriority,
        [feed = options_.feed]() -> std::optional<std::string> {
            // This part works on its own copy of the feed and does not touch the view, whose
            // widgets belong to the main thread. A failed fetch becomes an empty optional.
            auto body = ReleaseFeed::fetch(feed);
            return body ? ReleaseFeed::notes(*body, Version::current) : std::nullopt;
        },
        [](InstallerView& view, std::optional<std::string> notes) {
            // Counted down before the early return, so a failed or unchanged answer is counted as
            // well. A failure leaves earlier notes standing, and equal notes spare the page a
            // rebuild.
            --view.loadingNotes_;
            if (!notes || *notes == view.notes_) return;
            view.notes_ = std::move(*notes);
            view.rebuild();
        });
}

void InstallerView::clear() {
    // The layout goes first: a widget holds one layout at a time, so the next QVBoxLayout could
    // not be installed beside the old one. Deleting a layout does not delete the widgets in it,
    // hence the loop that follows.
    delete column_;
    column_ = nullptr;
    // Only direct children are listed, since each deletes its own descendants. A recursive list
    // would still hold pointers to widgets already deleted with their parents. The deletion is
    // immediate, so a button must not cause a rebuild from within its own click.
    for (QWidget* child : holder_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    // The old widgets are gone, and a page sets only the pointers it uses. keyPressEvent() tests
    // default_ and rebuild() tests stalled_ against null, so a leftover value would be read as a
    // live widget.
    title_ = lead_ = warning_ = count_ = problem_ = notesLabel_ = nullptr;
    main_ = link_ = default_ = checkAgain_ = open_ = nullptr;
    stalled_ = notesCard_ = nullptr;
    phaseRows_.clear();
}

void InstallerView::rebuild() {
    clear();
    column_ = new QVBoxLayout(holder_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(spacing);
    column_->setAlignment(Qt::AlignTop);
    view_ = page(m_);
    switch (view_) {
    case View::start: buildStart(); break;
    case View::checking: buildChecking(); break;
    case View::upToDate: buildUpToDate(); break;
    case View::progress: buildProgress(); break;
    case View::freshReady: buildFreshReady(); break;
    case View::updateReady: buildUpdateReady(); break;
    }
    // The stalled box starts one check each time it comes into view.
    const bool stalledNow = stalled_ != nullptr;
    // stalledShown_ outlives clear() and remembers the page before. Going from no box to a box
    // starts a check; a rebuild with the box still there, such as one for a busy change during
    // that check, starts none; if the box goes and comes back, one more check starts. Without this
    // memory a check that changes the model could set off the next without end.
    if (stalledNow && !stalledShown_) {
        ++stalledChecks_;
        options_.checkAgain();
    }
    stalledShown_ = stalledNow;
}

// Adds the label to the column itself, so the place of the call in a build function is the label's
// place on the page.
QLabel* InstallerView::caption(const std::string& text, bool centred) {
    auto* label = ui::ScreenParts::label(text, ui::Look::font(Brand::TextStyle::caption), secondary(palette()));
    if (centred) label->setAlignment(Qt::AlignHCenter);
    column_->addWidget(label);
    return label;
}

void InstallerView::addTitle(const std::string& title, const std::string& lead) {
    auto* block = new ui::ScreenTitle(title, lead, holder_);
    // The column's spacing stands between blocks; the title needs none of its own below it.
    block->layout()->setContentsMargins(0, 0, 0, 0);
    title_ = block->titleLabel();
    lead_ = block->leadLabel();
    column_->addWidget(block);
}

void InstallerView::buildStart() {
    const bool installed = m_.installed();
    // Without a payload there is nothing to install: the page then says so in orange, and the
    // button below is given the same condition together with busy().
    const bool payload = m_.payloadPath().has_value();
    column_->addWidget(new InstallerMark(false, holder_));
    addTitle(startTitle(installed), startLead(installed, m_.local().version));
    if (!payload) {
        auto* line = new QWidget(holder_);
        auto* row = new QHBoxLayout(line);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        const QColor orange = orangeOn(palette());
        // The symbol takes the pixel size of the text beside it, so the two match if the callout
        // font changes.
        const int side = ui::Look::font(Brand::TextStyle::callout).pixelSize();
        row->addWidget(new ui::ScreenParts::ScreenSymbol("shippingbox", orange, side, line), 0, Qt::AlignTop);
        warning_ = ui::ScreenParts::label(missingFiles, ui::Look::font(Brand::TextStyle::callout), orange);
        row->addWidget(warning_, 1);
        column_->addWidget(line);
    }
    main_ = new ui::BigButton(startButton(installed), true, m_.busy() || !payload, [this] { options_.installApp(); },
                          holder_);
    column_->addWidget(main_);
    caption(passwordOnce, true);
}

// This page has no button and sets none of the button pointers. It stays until a model signal
// brings a rebuild for which page() answers something else.
void InstallerView::buildChecking() {
    auto* line = new QWidget(holder_);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new ui::BusySpinner(line));
    auto* text = ui::ScreenParts::label(checking, ui::Look::font(Brand::TextStyle::body), secondary(palette()));
    text->setObjectName("checking");
    row->addWidget(text, 1);
    column_->addWidget(line);
}

void InstallerView::buildUpToDate() {
    column_->addWidget(new InstallerMark(false, holder_));
    addTitle(upToDateTitle(), nothingToUpdate);
    main_ = new ui::BigButton(openQuindle, true, false, [this] { options_.openInstalled(false); }, holder_);
    column_->addWidget(main_);
    caption(findSetup, true);
    link_ = ui::ScreenParts::linkButton(reinstall, [this] { options_.installApp(); });
    link_->setParent(holder_);
    // Reinstalling needs the payload and an idle model, as the start page's button does. The
    // busyChanged rebuild brings the link back once the model is idle.
    link_->setEnabled(!m_.busy() && m_.payloadPath().has_value());
    column_->addWidget(link_, 0, Qt::AlignHCenter);
}

void InstallerView::buildProgress() {
    const bool fresh = m_.installWasFresh();
    const bool stalled = m_.installStalled();
    const auto& phases = m_.phases();
    column_->addWidget(new InstallerMark(false, holder_));
    addTitle(progressTitle(fresh), progressLead(stalled, fresh));

    auto* barLine = new QWidget(holder_);
    auto* barRow = new QHBoxLayout(barLine);
    barRow->setContentsMargins(0, 0, 0, 0);
    barRow->setSpacing(10);
    auto* bar = new ui::FractionBar(Brand::cobalt, barLine);
    // The cast comes before the division: 2 of 5 gives 0.4, where whole numbers would give 0 until
    // the last phase was done.
    bar->setFraction(double(finishedCount(phases)) / total(phases));
    barRow->addWidget(bar, 1, Qt::AlignVCenter);
    count_ = ui::ScreenParts::label(countLine(phases), ui::Look::font(Brand::TextStyle::caption), secondary(palette()));
    count_->setWordWrap(false);
    count_->setObjectName("count");
    barRow->addWidget(count_);
    column_->addWidget(barLine);

    auto* card = new ui::ScreenParts::CardFace(0.05, QColor(), holder_);
    card->setObjectName("phases");
    auto* list = listCard(card);
    const auto activeIndex = active(phases, m_.problem());
    const QColor secondaryColour = secondary(palette());
    for (size_t i = 0; i < phases.size(); ++i) {
        const Phase& phase = phases[i];
        // The rows are matched by title, so the phases need distinct titles for a single row to be
        // active. A done phase has been dealt with by then and keeps its tick.
        const bool isActive = activeIndex && phases[*activeIndex].title == phase.title;
        // A record of what this row shows, kept in phaseRows_ until the next clear(). Its labels
        // belong to the card, not to the record.
        PhaseRow shown;
        QWidget* mark;
        if (phase.done) {
            mark = new ui::ScreenParts::ScreenSymbol("checkmark.circle.fill", Brand::emerald, 17);
            shown.mark = "checkmark.circle.fill";
        } else if (isActive) {
            mark = new ui::BusySpinner;
            shown.spinning = true;
        } else {
            mark = new ui::ScreenParts::ScreenSymbol("circle", secondaryColour, 17);
            shown.mark = "circle";
        }
        // Done and active titles stand in the primary colour and waiting ones are dimmed. With a
        // problem set no row is active, so all unfinished ones are dimmed.
        shown.title = ui::ScreenParts::label(phase.title, ui::Look::font(Brand::TextStyle::body),
                                         phase.done || isActive ? primary(palette()) : secondaryColour);
        // Only the active row explains itself, and phase 2 has no text even then, so shown.detail
        // may stay unset.
        if (isActive)
            if (auto text = detail(i, fresh))
                shown.detail =
                    ui::ScreenParts::label(*text, ui::Look::font(Brand::TextStyle::caption), secondaryColour);
        if (i > 0) list->addWidget(new ui::Hairline(46, card));
        list->addWidget(listRow(mark, shown.title, shown.detail, card));
        phaseRows_.push_back(shown);
    }
    column_->addWidget(card);

    if (!m_.problem().empty()) {
        problem_ = ui::ScreenParts::label(m_.problem(), ui::Look::font(Brand::TextStyle::callout), orangeOn(palette()));
        problem_->setObjectName("problem");
        column_->addWidget(problem_);
    }
    // The advice to keep the window open and the stalled box exclude each other; what follows is
    // for a stall only.
    if (!stalled) {
        caption(keepOpen, true);
        return;
    }
    auto* box = new ui::ScreenParts::CardFace(0.10, ui::Look::orange, holder_);
    stalled_ = box;
    box->setObjectName("stalled");
    auto* inner = new QVBoxLayout(box);
    inner->setContentsMargins(14, 14, 14, 14);
    inner->setSpacing(10);
    inner->addWidget(ui::ScreenParts::label(stalledNote, ui::Look::font(Brand::TextStyle::callout)));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    const bool busy = m_.busy();
    // During a check the title says so and both buttons are disabled, the one rebuild() started by
    // itself included. The rebuild on busyChanged restores them.
    checkAgain_ = new QPushButton(busy ? checkingTitle : checkAgainTitle, box);
    checkAgain_->setAutoDefault(false);
    checkAgain_->setEnabled(!busy);
    connect(checkAgain_, &QPushButton::clicked, this, [this] { options_.checkAgain(); });
    open_ = new QPushButton(qs(openTitle(fresh)), box);
    open_->setAutoDefault(false);
    open_->setEnabled(!busy);
    // `fresh` is copied when the page is built and matches the button's title: after a first
    // install the app is opened to go on with setup, after an update it is just opened.
    connect(open_, &QPushButton::clicked, this, [this, fresh] { options_.openInstalled(fresh); });
    buttons->addWidget(checkAgain_);
    buttons->addWidget(open_);
    buttons->addStretch(1);
    inner->addLayout(buttons);
    column_->addWidget(box);
}

void InstallerView::buildFreshReady() {
    column_->addWidget(new InstallerMark(true, holder_));
    addTitle(installedTitle, installedLead);
    auto* card = new ui::ScreenParts::CardFace(0.05, QColor(), holder_);
    card->setObjectName("asks");
    auto* list = listCard(card);
    const QColor secondaryColour = secondary(palette());
    bool first = true;
    // The pairs are walked without an index, so a flag keeps the divider away from the top of the
    // card.
    for (const auto& [title, note] : setupAsks()) {
        if (!first) list->addWidget(new ui::Hairline(46, card));
        first = false;
        list->addWidget(listRow(new ui::ScreenParts::ScreenSymbol("circle", secondaryColour, 17),
                                ui::ScreenParts::label(title, ui::Look::font(Brand::TextStyle::body)),
                                ui::ScreenParts::label(note, ui::Look::font(Brand::TextStyle::caption), secondaryColour),
                                card));
    }
    column_->addWidget(card);
    main_ = new ui::BigButton(setUp, true, false, [this] { options_.openInstalled(true); }, holder_);
    // Lets Return press this button through keyPressEvent().
    default_ = main_;
    column_->addWidget(main_);
}

void InstallerView::buildUpdateReady() {
    column_->addWidget(new InstallerMark(true, holder_));
    addTitle(readyTitle(), updatedLead);
    // The fetch may still be under way or have failed; the page is complete without the card, and
    // a later answer rebuilds the page with it.
    if (!notes_.empty()) {
        auto* card = new ui::ScreenParts::CardFace(0.05, QColor(), holder_);
        notesCard_ = card;
        card->setObjectName("notes");
        auto* inner = new QVBoxLayout(card);
        inner->setContentsMargins(14, 14, 14, 14);
        inner->setSpacing(6);
        inner->addWidget(ui::ScreenParts::label(whatsNew, ui::Look::font(Brand::TextStyle::callout, QFont::DemiBold),
                                            secondary(palette())));
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        auto* bullet = ui::ScreenParts::label("\u2022", ui::Look::font(Brand::TextStyle::body),
                                          ui::Look::readable(Brand::cobalt, ui::Look::surface(palette())));
        // The bullet keeps to one line at its own width, while the stretch goes to the notes,
        // whose wrapped lines then stay clear of it.
        bullet->setWordWrap(false);
        line->addWidget(bullet, 0, Qt::AlignTop);
        notesLabel_ = ui::ScreenParts::label(notes_, ui::Look::font(Brand::TextStyle::body));
        line->addWidget(notesLabel_, 1, Qt::AlignTop);
        inner->addLayout(line);
        column_->addWidget(card);
    }
    main_ = new ui::BigButton(openQuindle, true, false, [this] { options_.openInstalled(false); }, holder_);
    default_ = main_;
    column_->addWidget(main_);
    caption(ejects, true);
}

}  // namespace quindle
