/*
 * Builds a page from an update card, a row of tiles, a list of step rows and a stop card. The
 * functions of `MaintenanceView` work out the contents as plain data, and the widgets only display
 * it. Signals from the updater and the model lead to three refreshes: the update card is changed
 * in place, while tiles and rows are torn down and built again. Showing the page starts a check
 * for a release, and hiding it cancels that check.
 */
#include "setup/MaintenancePage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Version.h"
#include "setup/PageTitle.h"
#include "setup/StopProtectingCard.h"
#include "ui/Cards.h"
#include "ui/FractionBar.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/ScreenKit.h"
#include "ui/Symbols.h"

namespace quindle {

// --- what the page decides -------------------------------------------------------------------------

std::vector<MaintenanceView::TileFacts> MaintenanceView::tiles(const SetupModel::Local& local) {
    // Empty values are replaced by words so that no tile shows a blank. Only the exact status
    // "accepted" turns the second tile emerald; any other, an empty one included, leaves it in the
    // primary colour.
    return {
        {"gearshape", "Installed", local.version.empty() ? "unknown" : local.version,
         local.running ? "running" : "not running", local.running ? Tint::emerald : Tint::orange},
        {"shield", "Zorivode", local.guardianEmail.empty() ? "none" : local.guardianEmail, local.guardianStatus,
         local.guardianStatus == "accepted" ? Tint::emerald : Tint::primary},
        {"person", "You", local.memberEmail.empty() ? "no email yet" : local.memberEmail, local.memberStatus,
         Tint::primary},
    };
}

std::vector<MaintenanceView::RowFacts> MaintenanceView::rows(bool keyboardGranted, bool management,
                                                             const std::string& versionLine) {
    // The order here is the order on the page. The step in each entry is where a click leads, so a
    // text and its step have to be moved together.
    return {
        {"arrow.clockwise", "Review setup", "Go through every step again. Finished steps are marked.", SetupStep::you},
        {"person.2", "Change your Zorivode", "Invite someone new to hold the keys.", SetupStep::guardian},
        {"key", "New Zorivode password", "Send your Zorivode a new one. The old password stops working.",
         SetupStep::guardianAccount},
        {"lock.doc", "New FileVault recovery key", "Send your Zorivode a new key. The old key stops working.",
         SetupStep::fileVault},
        {"person.crop.circle", "Accounts and guest access", "Who can log in, and who is an administrator.",
         SetupStep::accounts},
        {"keyboard", "Keyboard access",
         keyboardGranted ? "On. Quindle counts your typing and the mouse." : "Off. Quindle counts only the mouse.",
         SetupStep::keyboard},
        {"safari", "Browsers", "The Quindle extensions in Safari and Chrome.", SetupStep::chrome},
        {"checkmark.shield", "Device management",
         management ? "Installed. Recovery Lock and Quindle's settings are kept in place."
                    : "Not installed. It turns on Recovery Lock and keeps Quindle's settings in place.",
         SetupStep::management},
        {"shippingbox", "Update Quindle", versionLine, SetupStep::install},
    };
}

std::string MaintenanceView::versionLine(const std::string& running, const std::string& installed,
                                         const std::optional<std::string>& available, bool checked) {
    // A mismatch wins over an available release: running "2.1" with "2.0" installed gives "This
    // app is version 2.1; 2.0 is installed." The strings are compared as they are, so "2.1" and
    // "2.1.0" differ, and so does an empty installed version, which reads as "an unknown version".
    if (running != installed)
        return "This app is version " + running + "; " + (installed.empty() ? "an unknown version" : installed) +
               " is installed.";
    if (available) return "Quindle " + *available + " is available. See above.";
    return "Quindle " + running + " is installed" + (checked ? ", the latest version" : "") + ".";
}

std::optional<MaintenanceView::UpdateFacts> MaintenanceView::update(const Updater& up, const std::string& running) {
    if (!up.available()) return std::nullopt;
    const Updater::Release& release = *up.available();
    UpdateFacts facts;
    facts.heading = "Quindle " + release.version + " is available";
    // Empty notes, status and failure stay unset rather than becoming empty strings, because the
    // page hides a line by its missing value.
    if (!release.notes.empty()) facts.notes = release.notes;
    facts.have = "You have " + running + ".";
    facts.progress = up.progress();
    if (!up.status().empty()) facts.status = up.status();
    if (!up.failed().empty()) facts.failed = up.failed();
    // Having a progress at all counts as a running download, even at 0, so a second one cannot be
    // started from the button.
    facts.buttonEnabled = !up.progress().has_value();
    return facts;
}

// --- the rows --------------------------------------------------------------------------------------

MaintenanceRow::MaintenanceRow(const MaintenanceView::RowFacts& facts, QWidget* parent)
    : QAbstractButton(parent), facts_(facts) {
    setObjectName(QString::fromStdString(std::string(setupStepName(facts.step))));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // `paintEvent` never draws this text, since the labels do. It is set so that the button has a
    // name for accessibility.
    setText(QString::fromStdString(facts.title));
    setAccessibleName(text());
    const QColor secondary = ui::Look::secondary(palette());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 8, 0, 8);
    row->setSpacing(10);
    const int side = 18;
    auto* symbol = new QLabel(this);
    symbol->setPixmap(ui::Symbols::icon(facts.symbol, side,
                                        ui::Look::readable(Brand::cobalt, ui::Look::cardSurface(palette()),
                                                           ui::Look::largeContrast))
                          .pixmap(side, side));
    symbol->setFixedWidth(22);
    symbol->setAlignment(Qt::AlignCenter);
    row->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = ui::Look::text(facts.title, ui::Look::font(Brand::TextStyle::body, QFont::Medium),
                                 ui::Look::primary(palette()), this);
    texts->addWidget(title);
    detail_ = ui::wrappingLabel(facts.detail, ui::Look::font(Brand::TextStyle::caption), secondary, this);
    detail_->setObjectName("detail");
    texts->addWidget(detail_);
    row->addLayout(texts, 1);
    // The chevron is as large as the caption's letters. `pixelSize` is -1 for a font sized in
    // points, so this relies on the font being set in pixels.
    const int chevron = ui::Look::font(Brand::TextStyle::caption).pixelSize();
    auto* mark = new QLabel(this);
    mark->setPixmap(ui::Symbols::icon("chevron.right", chevron, secondary).pixmap(chevron, chevron));
    row->addWidget(mark, 0, Qt::AlignVCenter);
    // Inside a button a label would take the button's text colour; these keep their own.
    for (QLabel* label : {title, detail_}) label->setForegroundRole(QPalette::WindowText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize MaintenanceRow::sizeHint() const { return layout()->sizeHint(); }
QSize MaintenanceRow::minimumSizeHint() const { return layout()->minimumSize(); }

void MaintenanceRow::paintEvent(QPaintEvent*) {
    // A plain button: only a faint wash while it is pressed or under the pointer.
    QPainter p(this);
    // Pressed takes precedence over hover, 0.08 against 0.04. The labels are child widgets and are
    // painted afterwards, on top of the wash.
    if (isDown() || underMouse()) p.fillRect(rect(), ui::Look::primary(palette(), isDown() ? 0.08 : 0.04));
    if (hasFocus()) ui::Look::paintFocusRingWithin(p, QRectF(rect()), 6, palette());
}

// --- the page --------------------------------------------------------------------------------------

namespace {

QColor tintColour(MaintenanceView::Tint tint, const QPalette& palette) {
    switch (tint) {
    case MaintenanceView::Tint::emerald: return Brand::emerald;
    case MaintenanceView::Tint::orange: return ui::Look::orange;
    // Primary shares the return below, which also gives the function a result for a value outside
    // the enum. Without a default label, compilers can warn here when a tint is added.
    case MaintenanceView::Tint::primary: break;
    }
    return ui::Look::primary(palette);
}

QLabel* captionLine(QWidget* parent, const QColor& colour) {
    return ui::wrappingLabel("", ui::Look::font(Brand::TextStyle::caption), colour, parent);
}

// A hidden label takes no room in the layout, so missing lines leave no gap. The text is cleared
// too, so an old message does not linger in the label.
void setShown(QLabel* label, const std::optional<std::string>& text) {
    label->setVisible(text.has_value());
    label->setText(QString::fromStdString(text.value_or("")));
}

}  // namespace

// An updater is made only when the model has none; a null pointer passed on tells the next
// constructor to use the model's.
MaintenancePage::MaintenancePage(SetupModel& model, QWidget* parent)
    : MaintenancePage(model, model.updater() ? nullptr : std::make_unique<Updater>(Updater::Options::standard()),
                      parent) {}

// `own` may be null only if the model has an updater, since one of the two is dereferenced here.
MaintenancePage::MaintenancePage(SetupModel& model, std::unique_ptr<Updater> own, QWidget* parent)
    : MaintenancePage(model, own ? *own : *model.updater(), parent) {
    // The page is already built and bound to the updater by now; until this line the parameter
    // kept it alive. Moving the pointer does not move the updater itself, so `up_` stays valid.
    own_ = std::move(own);
}

MaintenancePage::MaintenancePage(SetupModel& model, Updater& up, QWidget* parent)
    : QWidget(parent), m_(model), up_(up) {
    setObjectName("maintenancePage");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new PageTitle(MaintenanceView::title, MaintenanceView::intro, this));

    const QColor secondary = ui::Look::secondary(palette());
    updateCard_ = new ui::Card(Brand::cobalt, this);
    updateCard_->setObjectName("updateCard");
    auto* across = new QHBoxLayout;
    across->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    heading_ = ui::Look::text("", ui::Look::font(Brand::TextStyle::subheadline, QFont::DemiBold),
                              ui::Look::primary(palette()), updateCard_, true);
    lines->addWidget(heading_);
    notes_ = captionLine(updateCard_, secondary);
    lines->addWidget(notes_);
    have_ = captionLine(updateCard_, secondary);
    lines->addWidget(have_);
    // The bar sits in a holder so that its width limit and top margin vanish with it when no
    // download runs.
    barHolder_ = new QWidget(updateCard_);
    barHolder_->setMaximumWidth(260);
    auto* barBox = new QVBoxLayout(barHolder_);
    barBox->setContentsMargins(0, 4, 0, 0);
    bar_ = new ui::FractionBar(Brand::cobalt, barHolder_);
    barBox->addWidget(bar_);
    lines->addWidget(barHolder_);
    status_ = captionLine(updateCard_, secondary);
    lines->addWidget(status_);
    failed_ = captionLine(updateCard_, ui::Look::readable(ui::Look::orange, ui::Look::cardSurface(palette())));
    failed_->setObjectName("failed");
    lines->addWidget(failed_);
    across->addLayout(lines, 1);
    download_ = new QPushButton(MaintenanceView::downloadButton, updateCard_);
    download_->setObjectName("download");
    download_->setAutoDefault(false);
    ui::Look::makeAccent(download_, Brand::cobalt);
    // The download goes on when the page goes: it is the updater's, not the page's.
    connect(download_, &QPushButton::clicked, this, [this] { (void)up_.downloadAndInstall(); });
    across->addWidget(download_, 0, Qt::AlignTop);
    updateCard_->content()->addLayout(across);
    column->addWidget(updateCard_);

    // The holder keeps the tiles' place in the column while the row inside it is replaced.
    tileHolder_ = new QWidget(this);
    auto* tileBox = new QVBoxLayout(tileHolder_);
    tileBox->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tileHolder_);

    stepsCard_ = new ui::Card(std::nullopt, this);
    stepsCard_->setObjectName("stepsCard");
    stepsCard_->content()->setSpacing(0);
    column->addWidget(stepsCard_);

    stop_ = new StopProtectingCard(m_, this);
    column->addWidget(stop_);

    for (auto signal : {&Updater::availableChanged, &Updater::progressChanged, &Updater::statusChanged,
                        &Updater::failedChanged})
        connect(&up_, signal, this, [this] { refreshUpdate(); });
    // A new release changes both the card and the version line in the last row, so
    // `availableChanged` is in both lists. The time of the check matters only to that line.
    for (auto signal : {&Updater::availableChanged, &Updater::checkedAtChanged})
        connect(&up_, signal, this, [this] { refreshRows(); });
    connect(&m_, &SetupModel::localChanged, this, [this] {
        refreshTiles();
        refreshRows();
    });
    connect(&m_, &SetupModel::keyboardGrantedChanged, this, [this] { refreshRows(); });
    // The labels, tiles and rows are empty up to here, and signals report only later changes, so
    // each part is filled once by hand.
    refreshUpdate();
    refreshTiles();
    refreshRows();
}

void MaintenancePage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Each showing reads the feed once; the read ends with the page.
    if (checking_.done() || checking_.cancelled()) checking_ = up_.check();
}

void MaintenancePage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    checking_.cancel();
}

void MaintenancePage::refreshUpdate() {
    const auto facts = MaintenanceView::update(up_, std::string(Version::current));
    updateCard_->setVisible(facts.has_value());
    // The hidden card keeps its old texts; they are overwritten before it has anything new to
    // show, as every line is set below.
    if (!facts) return;
    heading_->setText(QString::fromStdString(facts->heading));
    setShown(notes_, facts->notes);
    have_->setText(QString::fromStdString(facts->have));
    barHolder_->setVisible(facts->progress.has_value());
    bar_->setFraction(facts->progress.value_or(0));
    setShown(status_, facts->status);
    setShown(failed_, facts->failed);
    download_->setEnabled(facts->buttonEnabled);
}

void MaintenancePage::refreshTiles() {
    // On the first call there is no row and deleting null does nothing. Deleting at once, not
    // later, means that the search never finds a row that is waiting to go.
    delete tileHolder_->findChild<ui::TileRow*>();
    // These pointers belong to tiles of the row just replaced and must not be used again.
    tiles_.clear();
    auto* row = new ui::TileRow(tileHolder_);
    for (const auto& t : MaintenanceView::tiles(m_.local())) {
        auto* tile = new ui::Tile(t.symbol, t.label, t.value, t.detail, tintColour(t.tint, palette()));
        tile->setProperty("tint", static_cast<int>(t.tint));
        row->add(tile);
        tiles_.push_back(tile);
    }
    tileHolder_->layout()->addWidget(row);
}

void MaintenancePage::refreshRows() {
    auto* content = stepsCard_->content();
    // `takeAt` hands over the layout item but does not delete its widget, so both are deleted
    // here. The loop takes the hairlines as well as the rows, and ends when the layout returns
    // null.
    while (QLayoutItem* item = content->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // The rows were deleted just above, so the old pointers are dead. Anyone who kept a row from
    // `rows()` across a refresh holds a dead one too.
    rows_.clear();
    const auto& available = up_.available();
    const std::string line =
        MaintenanceView::versionLine(std::string(Version::current), m_.local().version,
                                     available ? std::optional<std::string>(available->version) : std::nullopt,
                                     up_.checkedAt().has_value());
    bool first = true;
    for (const auto& facts : MaintenanceView::rows(m_.keyboardGranted(), m_.local().management, line)) {
        // A line goes before every row but the first, so nine rows get eight lines and none at
        // either end.
        if (!first) content->addWidget(new ui::Hairline(0, stepsCard_));
        first = false;
        auto* row = new MaintenanceRow(facts, stepsCard_);
        // The step is copied into the handler because `facts` refers into a temporary list that is
        // gone after the loop, long before a click.
        connect(row, &QAbstractButton::clicked, this, [this, step = facts.step] { m_.go(step); });
        content->addWidget(row);
        rows_.push_back(row);
    }
}

}  // namespace quindle
