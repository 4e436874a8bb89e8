/*
 * Builds the settings page for how rule changes wait and drives it from the model's snapshot. Each
 * new snapshot is copied into `snap_`, from which the introduction, the waiting changes, the
 * written-out rules and the draft's base are taken again. Edits of the waiting period go the other
 * way: a control writes to the draft, the rows are shown anew from it, and the resulting commands
 * and problem are handed to the page's registration. A typed change skips the draft and goes
 * straight to the model. The constructor has to create the registration and all controls before it
 * first shows and publishes the draft.
 */
#include "settings/ChangesPane.h"

#include <algorithm>
#include <cmath>

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QLineEdit>
#include <QPainter>
#include <QTransform>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ground/Brand.h"
#include "ground/Model.h"
#include "rules/Week.h"
#include "settings/PaneBindings.h"
#include "settings/PendingNotes.h"
#include "settings/SettingsView.h"
#include "ui/DurationPicker.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/SmallRows.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

using ui::Look::secondary;
using TextStyle = Brand::TextStyle;

/// The colour of a waiting change's glyph.
const QColor waitingGold = QColor::fromRgb(197, 138, 18);

QString qs(const std::string& text) { return QString::fromStdString(text); }

/// The written-out rules: read-only text on the card, as tall as its lines up to
/// `ChangesPane::rulesLines`, then scrolled. A text view lays out only the lines it shows: with
/// thousands of sites the table runs to a hundred kilobytes.
class RulesView : public QPlainTextEdit {
public:
    explicit RulesView(QWidget* parent) : QPlainTextEdit(parent) {
        setObjectName("rulesText");
        setReadOnly(true);
        // Set after `setReadOnly`, which resets these flags itself; the other way round, selecting
        // with the keyboard would be lost.
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFont(ui::Look::mono(TextStyle::caption));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // With no horizontal bar, a long line has to break somewhere, even inside a word. `fit`
        // counts on this when it divides a line's length by the letters per line.
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        viewport()->setAutoFillBackground(false);
        setStyleSheet("QPlainTextEdit { background: transparent; }");
        // The default margin would take width and height that `fit` does not count.
        document()->setDocumentMargin(0);
    }

    /// Shows the text; set again only when it changed, so that a reader's place in it stays.
    void show(const QString& text) {
        // Setting the text again would scroll the view to the top and drop the selection, and
        // `follow` calls this for each snapshot, whether or not the rules changed.
        if (text == toPlainText()) return;
        setPlainText(text);
        fit();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QPlainTextEdit::resizeEvent(event);
        // A new width wraps the text differently, so the height is worked out again. `fit` sets a
        // height only when it differs, which ends the chain of resizes it starts itself.
        fit();
    }

private:
    /// As tall as the lines the text wraps into at this width (the font's letters are all as
    /// wide), up to the most shown at once.
    void fit() {
        const QFontMetrics metrics(font());
        // Both values are held to at least 1, so that a view without a width yet, or a font that
        // reports none, leads to no division by zero.
        const int perLine = std::max(1, viewport()->width() / std::max(1, metrics.horizontalAdvance('x')));
        int lines = 0;
        for (const QString& line : toPlainText().split('\n')) {
            // Rounded up: 100 letters at 40 per line give (100 + 39) / 40 = 3 lines. An empty line
            // still takes one.
            lines += std::max<int>(1, (static_cast<int>(line.size()) + perLine - 1) / perLine);
            // Stops counting once the cap is reached, so the length of the rest does not matter;
            // the last line counted may overshoot, which the `min` below takes back.
            if (lines >= ChangesPane::rulesLines) break;
        }
        lines = std::min(lines, ChangesPane::rulesLines);
        // A line as tall as the view lays it out: the first block, a short one, is measured.
        const QTextBlock first = document()->firstBlock();
        // Asked before the line count is read, because measuring the block is what lays it out.
        const double laid = document()->documentLayout()->blockBoundingRect(first).height();
        const int count = first.layout() ? std::max(1, first.layout()->lineCount()) : 1;
        // The first block may itself wrap, so its height is shared among its lines. The font's own
        // height stands in while nothing is laid out.
        const double lineHeight = laid > 0 ? laid / count : metrics.height();
        // 24 lines of 15 pixels give 360 + 0 + 2 = 362, the frame being 0 wide here. Rounding up
        // and the 2 spare pixels keep the last line from being cut.
        const int height = static_cast<int>(std::ceil(lines * lineHeight)) + 2 * frameWidth() + 2;
        if (height != this->height()) setFixedHeight(height);
    }
};

QLabel* caption(const std::string& words, const QFont& font, QWidget* parent, bool dim) {
    auto* label = new QLabel(qs(words), parent);
    // Plain text, so that a "<" in the words is shown and not read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setWordWrap(true);
    if (dim) ui::Look::follow(label, secondary);
    return label;
}

/// The hourglass in its 34-point square of the same colour at 0.16.
class WaitingGlyph : public QWidget {
public:
    WaitingGlyph() {
        setFixedSize(34, 34);
        setAccessibleName({});
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Look::paintBox(p, rect(), 8, ui::Look::withOpacity(waitingGold, 0.16));
        // Centred: 9.5 + 15 + 9.5 = 34.
        ui::Symbols::paint(p, "hourglass", QRectF(9.5, 9.5, 15, 15), waitingGold);
    }
};

/// The Advanced header: the whole row is the button.
class Header : public QAbstractButton {
public:
    explicit Header(QWidget* parent) : QAbstractButton(parent) { setCursor(Qt::PointingHandCursor); }
    // A bare `QAbstractButton` does not take its size from its layout, so both hints ask the
    // layout. It has to be installed before either is called; the pane does so right after
    // creating the header.
    QSize sizeHint() const override { return layout()->sizeHint(); }
    QSize minimumSizeHint() const override { return layout()->minimumSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        // The words and the chevron are child labels that paint themselves; the button adds just
        // the ring for keyboard focus.
        if (!hasFocus()) return;
        QPainter p(this);
        ui::Look::paintFocusRingWithin(p, QRectF(rect()), 8, palette());
    }
};

}  // namespace

std::string ChangesPane::intro(const Snapshot& s) {
    // Both flags are needed: with the approval chosen but not available, the sentence about the
    // delay is shown. A negative delay is worded as 0 there.
    if (s.guardianOnly && s.guardianOnlyAvailable)
        return "A change that relaxes a rule takes effect when your Zorivode approves it. Stricter changes apply at "
               "once.";
    return "A change that relaxes a rule takes effect in " + durationText(std::max<int64_t>(s.looseningDelay, 0)) +
           ". Your Zorivode can approve it sooner or cancel it. Stricter changes apply at once.";
}

std::vector<std::string> ChangesPane::words(std::string_view typed) {
    std::vector<std::string> out;
    for (auto& piece : text::split(typed, ' '))
        if (!piece.empty()) out.push_back(std::move(piece));
    return out;
}

bool ChangesPane::sendable(std::string_view typed, bool busy) { return !busy && !text::trimSpacesTabs(typed).empty(); }

SettingsPanes::PaneMaker ChangesPane::maker() {
    // The pane is made without a parent, so whoever calls the maker has to take ownership. It
    // keeps a reference to the model, which must outlive it.
    return [](const SettingsPanes::PaneContext& c) -> QWidget* { return new ChangesPane(c.model, c.edits); };
}

// Without a snapshot yet, the pane starts from a default one and `follow` fills it in later. The
// draft's source reads `snap_` when it is called, not a copy, so replacing `snap_` is enough to
// move the base; `snap_` is also declared before `drafts_`, so it exists first.
ChangesPane::ChangesPane(Model& model, ui::PageEdits& edits, QWidget* parent)
    : QWidget(parent),
      model_(model),
      snap_(model.snap().value_or(Snapshot{})),
      drafts_([this] { return savedDraft::changes(snap_); }),
      advanced_(model.renderModes().expandAll) {
    setObjectName("changesPane");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(18);
    // The callback undoes the edits; the controls and the registration do not follow the draft by
    // themselves, so both are brought up to date after the revert.
    registration_ = new ui::PageEditsRegistration(this, &edits, "changes", [this] {
        drafts_.revert();
        showDraft();
        publish();
    });

    intro_ = new ui::PaneIntro(intro(snap_), this);
    stack_->addWidget(intro_);
    // Called here for its place on the page: the first call appends the group to the stack,
    // between the introduction and the waiting period.
    showPending();

    // The waiting period.
    drafts_.seed();
    // Remembered so that `follow` can tell a changed waiting period from a snapshot that changed
    // something else.
    seededBase_ = drafts_.base();
    // Runs after an edit through either control, the same two steps that `edit` takes.
    const DraftBinding<RuleEdits::WaitingDraft> bound(drafts_, [this] {
        showDraft();
        publish();
    });
    auto* waiting = new ui::RowGroup("Waiting period", this);
    approval_ = new ui::SwitchRow(
        "Only my Zorivode approves more time",
        "More time never takes effect on its own. Stopping protection or changing Zorivode takes at least 7 days.",
        bound.field(&RuleEdits::WaitingDraft::guardianOnly));
    waiting->add(approval_);
    approvalDivider_ = new ui::RowDivider;
    waiting->add(approvalDivider_);
    delay_ = new ui::DurationPicker(bound.field(&RuleEdits::WaitingDraft::looseningDelay),
                                    std::vector<int64_t>(std::begin(RuleEdits::longDurations),
                                                         std::end(RuleEdits::longDurations)));
    delayRow_ = new ui::Row("More time takes effect after",
                            "Stricter rules apply at once. Your Zorivode is notified and can approve a change sooner "
                            "or cancel it.",
                            delay_);
    waiting->add(delayRow_);
    stack_->addWidget(waiting);

    // Advanced: a typed change and every setting written out.
    auto* advanced = new ui::RowGroup(std::nullopt, this);
    header_ = new Header(advanced);
    header_->setObjectName("advancedHeader");
    header_->setAccessibleName("Advanced");
    auto* line = new QHBoxLayout(header_);
    line->setContentsMargins(14, 10, 14, 10);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(caption("Advanced", ui::Look::font(TextStyle::body), header_, false));
    titles->addWidget(caption("Type a change, or see every setting written out.", ui::Look::font(TextStyle::caption),
                           header_, true));
    // Lets clicks on the words reach the header button beneath. The chevron does not exist yet at
    // this point, so it gets the same attribute on its own below.
    for (auto* label : header_->findChildren<QLabel*>()) label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addLayout(titles, 1);
    chevron_ = new QLabel(header_);
    chevron_->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(chevron_, 0, Qt::AlignVCenter);
    connect(header_, &QAbstractButton::clicked, this, [this] { toggleAdvanced(); });
    advanced->add(header_);

    advancedPart_ = new QWidget;
    auto* part = new QVBoxLayout(advancedPart_);
    part->setContentsMargins(0, 0, 0, 0);
    part->setSpacing(0);
    part->addWidget(new ui::RowDivider);
    auto* typing = new ui::GroupBlock(8);
    typing->content()->addWidget(caption("For a change the pages don't offer, such as set social days weekend.",
                                      ui::Look::font(TextStyle::caption), typing, true));
    auto* entry = new QHBoxLayout;
    entry->setSpacing(8);
    field_ = new QLineEdit(typing);
    field_->setPlaceholderText("set social days weekend");
    field_->setAccessibleName(field_->placeholderText());
    field_->setClearButtonEnabled(false);
    entry->addWidget(field_, 1);
    send_ = new QPushButton("Send", typing);
    // In a dialog, an auto-default button would also answer Return; the field's `returnPressed`
    // handles that key already.
    send_->setAutoDefault(false);
    entry->addWidget(send_);
    typing->content()->addLayout(entry);
    part->addWidget(typing);
    part->addWidget(new ui::RowDivider);
    auto* written = new ui::GroupBlock(6);
    written->content()->addWidget(
        caption("Every setting, written out", ui::Look::font(TextStyle::caption, QFont::DemiBold), written, false));
    rules_ = new RulesView(written);
    rules_->setAccessibleName("Every setting, written out");
    // Filled even while the section is closed. The height found here is provisional, as the view
    // gets its real width, and with it a new `fit`, when it is laid out.
    static_cast<RulesView*>(rules_)->show(qs(snap_.rules));
    written->content()->addWidget(rules_);
    part->addWidget(written);
    advanced->add(advancedPart_);
    advancedPart_->setVisible(advanced_);
    turnChevron();
    stack_->addWidget(advanced);

    connect(field_, &QLineEdit::textChanged, this, [this] { refreshSend(); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { send(); });
    connect(send_, &QPushButton::clicked, this, [this] { send(); });
    // `sendable` depends on the text and on the model being busy, so the button is refreshed when
    // either changes.
    connect(&model_, &Model::busyChanged, this, [this] { refreshSend(); });
    connect(&model_, &Model::snapChanged, this, [this] { follow(); });

    showDraft();
    refreshSend();
    publish();
}

// Defined here because `PendingRows` is only declared in the header, and the `unique_ptr` needs
// the complete type to delete it.
ChangesPane::~ChangesPane() = default;

// The cast holds because the constructor stores a `PaneIntro` in `intro_` and nothing reassigns
// it.
QLabel* ChangesPane::introLabel() const { return static_cast<ui::PaneIntro*>(intro_)->label(); }

void ChangesPane::edit(const RuleEdits::WaitingDraft& draft) {
    drafts_.edit(draft);
    showDraft();
    publish();
}

void ChangesPane::send() {
    auto pieces = words(field_->text().toStdString());
    if (pieces.empty()) return;
    model_.change(std::move(pieces));
    // Emptied at once: the reply, good or bad, shows in the window's banner.
    field_->clear();
}

void ChangesPane::toggleAdvanced() {
    // Flipped first: the visibility and the chevron are both taken from the new value.
    advanced_ = !advanced_;
    advancedPart_->setVisible(advanced_);
    turnChevron();
}

void ChangesPane::turnChevron() {
    // Drawn pointing down; half a turn while the section is open.
    QPixmap picture = ui::Symbols::icon("chevron.down", 10, secondary(palette())).pixmap(10, 10);
    if (advanced_) picture = picture.transformed(QTransform().rotate(180));
    chevron_->setPixmap(picture);
}

void ChangesPane::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The chevron is a picture in the palette's tone: drawn anew in the other appearance.
    if (event->type() == QEvent::PaletteChange && chevron_) turnChevron();
}

void ChangesPane::follow() {
    if (!model_.snap()) return;
    snap_ = *model_.snap();
    if (introLabel()->text() != qs(intro(snap_))) introLabel()->setText(qs(intro(snap_)));
    showPending();
    static_cast<RulesView*>(rules_)->show(qs(snap_.rules));
    const RuleEdits::WaitingDraft base = drafts_.base();
    if (base != seededBase_) {
        seededBase_ = base;
        drafts_.seed();
        showDraft();
    }
    publish();
}

void ChangesPane::showPending() {
    if (!pending_) {
        pending_ = new ui::RowGroup("Pending changes", this);
        pending_->setObjectName("pendingChanges");
        auto* block = new ui::GroupBlock(10);
        auto* line = new QHBoxLayout;
        line->setSpacing(6);
        line->addWidget(new ui::SecondaryGlyph("checkmark.circle", 14, block), 0, Qt::AlignVCenter);
        nothingText_ = caption("Nothing is pending.", ui::Look::font(TextStyle::body), block, true);
        line->addWidget(nothingText_, 1);
        block->content()->addLayout(line);
        pending_->add(block);
        nothingBlock_ = block;
        rows_ = std::make_unique<PendingRows>(model_, *pending_, *pending_, [] { return new WaitingGlyph; },
                                              QMargins(14, 11, 14, 11), 12);
        stack_->addWidget(pending_);
    }
    const bool none = snap_.pending.empty();
    nothingBlock_->setVisible(none);
    nothing_ = none ? nothingText_ : nullptr;
    rows_->show(snap_.pending, model_.wallClock().now(), Calendar());
    cancels_ = rows_->cancels();
}

void ChangesPane::showDraft() {
    const RuleEdits::WaitingDraft shown = drafts_.value();
    approval_->pull();
    delay_->pull();
    approval_->setVisible(shown.showsSwitch());
    approvalDivider_->setVisible(shown.showsSwitch() && shown.showsDelay());
    delayRow_->setVisible(shown.showsDelay());
}

void ChangesPane::refreshSend() { send_->setEnabled(sendable(field_->text().toStdString(), model_.busy())); }

void ChangesPane::publish() { registration_->update(drafts_.commands(), drafts_.problem()); }

}  // namespace quindle
