/*
 * Builds the focus pane from a snapshot and keeps it in step with the model. From the top it holds
 * the pending notes, a card with either the running session or the tiles that start one, the
 * earned-time card when the snapshot has one, and the sharing and Shortcut rows. A new snapshot
 * runs follow(), which updates or remakes these blocks, puts the Tab order right and sets what is
 * enabled last, so that remade buttons are covered too. Tiles, the end button and the sharing
 * switch go straight to the model, while typed Shortcut names wait as page edits.
 */
#include "settings/FocusPane.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/Model.h"
#include "settings/EarnedCard.h"
#include "settings/PendingNotes.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/SectionKit.h"
#include "ui/SmallRows.h"

namespace quindle {

namespace {

using Brand::TextStyle;

const std::vector<std::string> notePrefixes{"earned:", "focus:"};

/// One focus length: its number over its unit in a rounded tile that is clickable all over.
class FocusTile : public QAbstractButton {
public:
    FocusTile(const FocusPane::Length& length, QWidget* parent) : QAbstractButton(parent), length_(length) {
        setAccessibleName(QString::fromStdString(FocusPane::tileName(length)));
        setToolTip(accessibleName());
        setCursor(Qt::PointingHandCursor);
        setMinimumHeight(60);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Asks Qt to repaint the tile when the pointer enters or leaves, which the lit fill in
        // paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
    }
    QSize sizeHint() const override { return {90, 60}; }
    QSize minimumSizeHint() const override { return {60, 60}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled()) p.setOpacity(0.4);
        // A disabled tile does not light up under the pointer; it is drawn at 0.4 opacity instead.
        const bool lit = isEnabled() && (isDown() || underMouse());
        // The half-pixel inset keeps the outline inside the widget, where a line centred on the
        // very edge would lose its outer half.
        ui::Look::paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), ui::Look::tileRadius,
                           ui::Look::primary(palette(), lit ? 0.12 : 0.07), ui::Look::primary(palette(), 0.1));
        const QFont number = ui::Look::sized(22, QFont::Bold);
        const QFont unit = ui::Look::font(TextStyle::caption);
        const QFontMetricsF big(number), small(unit);
        // Number and unit are centred as one block with a gap of 1 between them. With text heights
        // of 27 and 14 the block is 42, so in a tile 60 high it starts at 9 and the unit at 37.
        const double block = big.height() + 1 + small.height();
        const double top = (height() - block) / 2;
        p.setFont(number);
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(QRectF(0, top, width(), big.height()), Qt::AlignCenter, length_.number);
        p.setFont(unit);
        p.setPen(ui::Look::secondary(palette()));
        p.drawText(QRectF(0, top + big.height() + 1, width(), small.height()), Qt::AlignCenter, length_.unit);
        // The ring shows only once the keyboard moves the focus, as on the Mac.
        if (hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange))
            ui::Look::paintFocusRingWithin(p, QRectF(rect()), ui::Look::tileRadius, palette());
    }

private:
    FocusPane::Length length_;
};

QLineEdit* nameField(QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setPlaceholderText("Shortcut name");
    field->setAccessibleName(field->placeholderText());
    field->setFixedWidth(220);
    field->setClearButtonEnabled(false);
    return field;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The Shortcut names

FocusShortcutsEdits::FocusShortcutsEdits(const Snapshot& s) : start_(s.focusStartShortcut), end_(s.focusEndShortcut) {}

// Makes one command for each name that was edited and differs from the saved one. An absent name
// means no edit and gives no command, while an empty one means the user cleared the field. With
// "Deep" saved for the start, clearing it gives {"shortcut", "focus-start", "off"}; typing "Deep"
// again gives nothing.
FocusShortcutsEdits::Commands FocusShortcutsEdits::commands(const std::optional<std::string>& start,
                                                            const std::optional<std::string>& end,
                                                            const Snapshot& s) {
    Commands out;
    auto add = [&](const char* moment, const std::optional<std::string>& name, const std::string& saved) {
        // The name goes as typed, as one word: the daemon trims it and reads "off" as none.
        if (name && *name != saved) out.push_back({"shortcut", moment, name->empty() ? "off" : *name});
    };
    add("focus-start", start, s.focusStartShortcut);
    add("focus-end", end, s.focusEndShortcut);
    return out;
}

FocusShortcutsEdits::Commands FocusShortcutsEdits::commands() const {
    // A throwaway snapshot that carries just the two saved names, so that both overloads share one
    // set of rules.
    Snapshot saved;
    saved.focusStartShortcut = start_.saved();
    saved.focusEndShortcut = end_.saved();
    return commands(start_.override(), end_.override(), saved);
}

void FocusShortcutsEdits::revert() {
    start_.revert();
    end_.revert();
}

void FocusShortcutsEdits::watch(const Snapshot& s) {
    start_.watch(s.focusStartShortcut);
    end_.watch(s.focusEndShortcut);
}

FocusShortcutsRows::FocusShortcutsRows(const Snapshot& s, ui::PageEdits& edits, QWidget* parent)
    : QWidget(parent), edits_(s) {
    setObjectName("focusShortcuts");
    entry_ = new ui::PageEditsRegistration(this, &edits, "focus.shortcuts", [this] { revert(); });
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    start_ = nameField(this);
    start_->setObjectName("focusStart");
    start_->setAccessibleName("When focus starts, run");
    end_ = nameField(this);
    end_->setObjectName("focusEnd");
    end_->setAccessibleName("When focus ends, run");
    // `textEdited` reports the user's typing and not setText(), so showNames() can write to the
    // field without creating an edit.
    connect(start_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edits_.typeStart(text.toStdString());
        publish();
    });
    connect(end_, &QLineEdit::textEdited, this, [this](const QString& text) {
        edits_.typeEnd(text.toStdString());
        publish();
    });
    stack->addWidget(new ui::Row("When focus starts, run",
                                 "A Shortcut, such as a playlist or a macOS Focus. Type its name as Shortcuts shows it.",
                                 start_));
    stack->addWidget(new ui::RowDivider);
    stack->addWidget(new ui::Row("When focus ends, run", "", end_));
    showNames();
}

// The new saved names are taken in before the fields and the entry are brought up to date, because
// both are worked out from them.
void FocusShortcutsRows::setSnapshot(const Snapshot& s) {
    edits_.watch(s);
    showNames();
    publish();
}

void FocusShortcutsRows::revert() {
    edits_.revert();
    showNames();
    publish();
}

// Copies the names from edits_ into the fields, so after revert() or a newer snapshot the fields
// show what the edits now hold.
void FocusShortcutsRows::showNames() {
    // Only a field whose text differs is set again, so typing keeps its cursor.
    for (auto [field, name] : {std::pair{start_, &edits_.start()}, std::pair{end_, &edits_.end()}}) {
        const QString text = QString::fromStdString(*name);
        if (field->text() != text) field->setText(text);
    }
}

void FocusShortcutsRows::publish() { entry_->update(edits_.commands(), std::nullopt); }

// ---------------------------------------------------------------------------------------------
// The pane's texts and words

std::string FocusPane::runningTitle(Date until, const Calendar& calendar) {
    return "Focusing until " + calendar.format(until, "HH:mm");
}

std::string FocusPane::runningDetail(const std::vector<Snapshot::Stats::NameCount>& apps) {
    if (apps.empty()) return "Every set is closed until it ends.";
    std::string out = "So far: ";
    // Names the first four apps in the order given; further ones are left out without a mark.
    for (size_t i = 0; i < apps.size() && i < 4; ++i)
        out += (i ? ", " : "") + apps[i].name + " " + std::to_string(apps[i].count) + " min";
    return out;
}

std::string FocusPane::tileName(const Length& length) {
    return std::string("Focus for ") + length.number + " " + length.unit;
}

std::vector<std::string> FocusPane::tileWords(const Length& length) { return {"focus", length.word}; }

// Starting a session needs an idle model and a snapshot with no frozenUntil. refreshEnabled()
// applies the answer to each tile.
bool FocusPane::tilesEnabled(const Snapshot& s, bool busy) { return !busy && !s.frozenUntil; }

std::optional<std::string> FocusPane::lastSession(const Snapshot& s) {
    if (!s.lastFocus) return std::nullopt;
    return "Last session: " + *s.lastFocus + ".";
}

std::vector<std::string> FocusPane::sharingWords(bool on) { return {"sharing", "focus-apps", on ? "on" : "off"}; }

std::string FocusPane::sharingDetail(const Snapshot& s) {
    return "App names and minutes go in your Zorivode's weekly letter. Turning this off " + s.moreTimeTakesEffect() +
           ".";
}

QWidget* FocusPane::make(const SettingsView::PaneContext& context) {
    // The pane's constructor takes a snapshot by reference, so without one there is no pane to
    // make.
    if (!context.snapshot) return nullptr;
    return new FocusPane(context.model, *context.snapshot, context.edits);
}

// ---------------------------------------------------------------------------------------------
// The pane

FocusPane::FocusPane(Model& model, const Snapshot& s, ui::PageEdits& edits, QWidget* parent)
    : FocusPane(model, s, edits, Calendar(), parent) {}

// Takes the calendar that formats the running session's end time; the shorter constructor passes a
// default one.
FocusPane::FocusPane(Model& model, const Snapshot& s, ui::PageEdits& edits, Calendar calendar, QWidget* parent)
    : QWidget(parent), model_(model), edits_(edits), calendar_(std::move(calendar)) {
    setObjectName("focusPane");
    frozenUntil_ = s.frozenUntil;
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(18);

    // These three run in this order because they insert at fixed places in the stack: notes at 0,
    // the card at 1, earned time at 2. The sharing group is added after them and stays below, even
    // when the earned-time card first appears with a later snapshot.
    followNotes(s);
    rebuildCard(s);
    placeEarned(s);

    auto* group = new ui::RowGroup("Sharing and Shortcuts", this);
    group->setObjectName("sharingGroup");
    // A fixed place for the sharing switch, so refreshSharing() can replace the switch without
    // disturbing the divider and Shortcut rows below it.
    sharingSlot_ = new QWidget;
    auto* slot = new QVBoxLayout(sharingSlot_);
    slot->setContentsMargins(0, 0, 0, 0);
    group->add(sharingSlot_);
    group->add(new ui::RowDivider);
    shortcuts_ = new FocusShortcutsRows(s, edits_);
    group->add(shortcuts_);
    stack_->addWidget(group);
    refreshSharing(s);
    keepTabOrder();

    connect(&model_, &Model::snapChanged, this, [this] { follow(); });
    // A change in busy brings no snapshot, so it touches only what is enabled and rebuilds
    // nothing.
    connect(&model_, &Model::busyChanged, this, [this] { refreshEnabled(); });
    refreshEnabled();
}

void FocusPane::follow() {
    // Without a snapshot the window hides the pane; it shows the last one meanwhile.
    if (!model_.snap()) return;
    const Snapshot& s = *model_.snap();
    // Kept for refreshEnabled(), which also runs between snapshots when the busy state changes.
    frozenUntil_ = s.frozenUntil;
    followNotes(s);
    rebuildCard(s);
    placeEarned(s);
    refreshSharing(s);
    shortcuts_->setSnapshot(s);
    keepTabOrder();
    refreshEnabled();
}

void FocusPane::keepTabOrder() {
    // The card, the earned-time card and the sharing switch are made anew as snapshots change, and
    // a made widget is reached last by Tab: the keyboard goes through the pane as it shows.
    const std::vector<QWidget*> blocks{notes_, card_, earned_, sharing_, shortcuts_};
    if (placed_.changed(blocks)) ui::tabInPlace(this, blocks);
}

void FocusPane::followNotes(const Snapshot& s) {
    // The notes' countdowns move with each snapshot; their rows and buttons stay.
    if (notes_) return static_cast<PendingNotes*>(notes_)->follow(s);
    notes_ = new PendingNotes(model_, s, notePrefixes, this);
    stack_->insertWidget(0, notes_);
}

// Remakes the session card only when something it shows has changed: the end time, the apps or the
// last session. Any other snapshot keeps the widget, and with it the keyboard focus on a tile or
// the end button.
void FocusPane::rebuildCard(const Snapshot& s) {
    CardKey key{s.focusUntil, s.focusApps, s.lastFocus};
    if (card_ && cardKey_ == key) return;
    cardKey_ = std::move(key);
    delete card_;
    // The button and tiles belong to the card just deleted, so these pointers must be dropped
    // before refreshEnabled() uses them. Clearing the list also matters because startGroup()
    // appends to it.
    end_ = nullptr;
    tiles_.clear();
    if (s.focusUntil) {
        end_ = new QPushButton("End session");
        end_->setObjectName("endSession");
        connect(end_, &QPushButton::clicked, this, [this] { model_.send(endWords()); });
        card_ = new ui::HeroCard("scope", SettingsView::tint(SettingsView::Pane::focus),
                                 runningTitle(*s.focusUntil, calendar_), runningDetail(s.focusApps), 44, end_, this);
    } else {
        card_ = startGroup(s);
    }
    card_->setObjectName("focusCard");
    // The deleted card has left the layout, so the new one goes back to its place right under the
    // notes.
    stack_->insertWidget(1, card_);
}

// Builds the card shown while no session runs, and adds each tile to tiles_ so that
// refreshEnabled() can reach it.
QWidget* FocusPane::startGroup(const Snapshot& s) {
    auto* box = new ui::GroupBox(nullptr, this);
    box->content()->setContentsMargins(16, 16, 16, 16);
    box->content()->setSpacing(12);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(3);
    auto* title = new QLabel("Start a focus session", box);
    title->setFont(ui::Look::sized(15, QFont::Bold));
    heading->addWidget(title);
    heading->addWidget(ui::sectionLabel("Every set closes until it ends, and you can end it early. Quindle notes which "
                                    "apps you used, by name and minutes, never a picture.",
                                    TextStyle::body, QFont::Normal, ui::Look::secondary(palette()), box));
    box->content()->addLayout(heading);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    for (const Length& length : lengths) {
        auto* tile = new FocusTile(length, box);
        // The length is copied into the handler, which sends that tile's own words when clicked.
        connect(tile, &QAbstractButton::clicked, this, [this, length] { model_.send(tileWords(length)); });
        row->addWidget(tile, 1);
        tiles_.push_back(tile);
    }
    box->content()->addLayout(row);

    // The line is left out altogether when the snapshot has no last session.
    if (auto last = lastSession(s)) {
        auto* line = ui::sectionLabel(*last, TextStyle::caption, QFont::Normal, ui::Look::secondary(palette()), box);
        line->setObjectName("lastSession");
        box->content()->addWidget(line);
    }
    return box;
}

// Follows whether the snapshot carries earned-time rules. When they go, the card goes too; while
// they stay, the same card is updated through setInfo(), which keeps the user's unsaved edits;
// when they come, a card is made.
void FocusPane::placeEarned(const Snapshot& s) {
    if (!s.earned) {
        delete earned_;
        earned_ = nullptr;
        return;
    }
    if (earned_) {
        earned_->setInfo(*s.earned);
        return;
    }
    // A fresh card starts without a draft and seeds itself from the saved rules.
    earned_ = new EarnedCard(*s.earned, edits_, model_.renderModes().expandAll, this);
    // Relies on the notes and the session card already being at 0 and 1.
    stack_->insertWidget(2, earned_);
}

void FocusPane::refreshSharing(const Snapshot& s) {
    const std::string detail = sharingDetail(s);
    // The switch is given its detail text when made, so a change in that text, such as when
    // turning sharing off would take effect, means making a new switch. With the same text the old
    // one stays and only its state is set.
    if (!sharing_ || detail != sharingDetail_) {
        delete sharing_;
        sharingDetail_ = detail;
        sharing_ = new ui::SwitchRow("Share my focus apps with my Zorivode", detail, s.shareFocusApps,
                                     [this](bool on) {
                                         model_.change(sharingWords(on));
                                         // The switch shows what the daemon reports, not the click.
                                         if (model_.snap()) sharing_->setOn(model_.snap()->shareFocusApps);
                                     });
        sharing_->setObjectName("sharing");
        sharingSlot_->layout()->addWidget(sharing_);
    }
    // Runs for a kept switch as well as a new one, so a saved value that changed without its text
    // changing still shows.
    sharing_->setOn(s.shareFocusApps);
}

// Works from stored state alone, so it can run without a snapshot at hand. The end button depends
// only on busy, so a freeze does not disable it, while the tiles are disabled by either.
void FocusPane::refreshEnabled() {
    const bool busy = model_.busy();
    if (end_) end_->setEnabled(!busy);
    // tilesEnabled() reads just frozenUntil from its snapshot, so a blank one with that field
    // filled in is enough to ask it.
    Snapshot shown;
    shown.frozenUntil = frozenUntil_;
    for (QAbstractButton* tile : tiles_) tile->setEnabled(tilesEnabled(shown, busy));
}

}  // namespace quindle
