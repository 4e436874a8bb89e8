/*
 * A card of the current break state sits over the editable break rules, both fed from s_, the
 * pane's own copy of the snapshot. now() and presence() turn the daemon's figures into words and
 * ring values without touching a widget, and refreshNow() puts them on screen. The rules are
 * edited in a draft, and publish() hands its commands and problem to the page registration.
 * follow() compares a new snapshot with s_ before replacing it, then refreshes the notes, or the
 * card and the draft, only if their data changed.
 */
#include "settings/BreaksPane.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "ground/Model.h"
#include "ground/Presence.h"
#include "rules/Week.h"
#include "settings/GraceTiles.h"
#include "settings/PaneBindings.h"
#include "settings/PendingNotes.h"
#include "ui/Dot.h"
#include "ui/DurationPicker.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/SectionKit.h"
#include "ui/SmallRows.h"

namespace quindle {

using RuleEdits::BreaksDraft;

namespace {

/// The break's window as the span a break is taken in: "these 2 hours", and for one of a unit
/// "this hour" rather than "these 1 hour".
std::string theseSpan(int64_t window) {
    // The wording is derived from the finished text: "2 hours" becomes "these 2 hours".
    const std::string span = durationText(window);
    // One minute needs its own case, since cutting off the number would leave the abbreviation,
    // "this min".
    if (span == "1 min") return "this minute";
    // The space in the prefix matters: "1 hour" loses its first two characters and becomes "this
    // hour", while "10 min" does not match and becomes "these 10 min".
    if (span.starts_with("1 ")) return "this " + span.substr(2);
    return "these " + span;
}

}  // namespace

QColor BreaksPane::teal() { return SettingsView::tint(SettingsView::Pane::breaks); }

// The figures are worked out in seconds and shown in whole minutes, rounded down. With 600
// required and a credit of 450, done is 450, left is 150, the fraction is 0.75, and the ring reads
// "7" over "of 10 min".
BreaksPane::Now BreaksPane::now(const Snapshot::Breaks& b) {
    Now n;
    // Time away is never below none, whatever the daemon says.
    const int64_t credit = std::max<int64_t>(b.credit, 0);
    const int64_t required = std::max<int64_t>(b.required, 0);
    n.done = std::min(credit, required);
    // The credit is not capped here, so left goes below zero when more time was taken than needed:
    // 600 required and 700 taken give -100. The code below therefore tests for less than 1 and
    // raises the value to 0 before wording it.
    n.left = required - credit;
    // With nothing required the ring counts as full, which also avoids a division by zero.
    n.fraction = b.required < 1 ? 1.0 : static_cast<double>(n.done) / static_cast<double>(required);
    n.arc = b.enabled;
    n.enforcing = b.enforcing;
    n.figure = std::to_string(n.done / 60);
    n.under = "of " + std::to_string(required / 60) + " min";
    n.ringName = n.figure + " of " + std::to_string(required / 60) + " minutes away";
    // The order of the cases matters. Breaks that are off win over the rest, and an enforced break
    // is named as such even when nothing is left, so the card doesn't say the screen won't lock
    // while it is locked.
    if (!b.enabled) {
        n.title = "Breaks are off";
        n.sentence = "Turn on Enforce breaks below to take regular time away.";
    } else if (b.enforcing) {
        n.title = "On a break";
        n.sentence = "Your screen stays locked until the break is over. " + durationText(std::max<int64_t>(n.left, 0)) +
                     " to go.";
    } else if (n.left < 1) {
        n.title = "This break is done";
        n.sentence = "You've been away " + durationText(required) + " in " + theseSpan(b.window) +
                     ", so the screen won't lock.";
    } else {
        n.title = durationText(n.left) + " away still to take";
        n.sentence = "Take it in " + theseSpan(b.window) + ", or the screen locks until you do.";
    }
    return n;
}

bool BreaksPane::keyboardWatched(const Presence* reporter) {
    // Without a reporter the keyboard counts as not watched, and presence() then speaks of the
    // mouse only.
    return reporter && reporter->keyboardCovered();
}

std::string BreaksPane::presence(const Snapshot::Breaks& b, bool keyboard) {
    // An absent age means that nothing has been heard so far, which is different from an age of 0,
    // heard just now.
    if (!b.presenceAge) return "Quindle hasn't heard from your keyboard or mouse yet.";
    // Under a minute counts as being seen now: 59 gives a sentence in the present tense, 60 gives
    // "last heard". The idle time is added only when the snapshot has one and the keyboard is
    // watched.
    if (*b.presenceAge < 60) {
        if (!keyboard) return "Quindle can see your mouse only, since keyboard access is off.";
        if (b.humanIdle)
            return "Quindle can see your keyboard and mouse. Idle for " +
                   durationText(std::max<int64_t>(*b.humanIdle, 0)) + ".";
        return "Quindle can see your keyboard and mouse.";
    }
    return "Quindle last heard from your keyboard and mouse " + durationText(*b.presenceAge) + " ago.";
}

// In whole seconds this is the same limit as in presence(), so the dot turns green together with
// the present-tense sentences. Change both together. The dot is also green when only the mouse is
// seen.
bool BreaksPane::presenceFresh(const Snapshot::Breaks& b) { return b.presenceAge && *b.presenceAge <= 59; }

const std::vector<int64_t>& BreaksPane::graceChoices() {
    // The list is static because callers get a reference to it, which has to stay valid after the
    // return.
    static const std::vector<int64_t> choices{30, 60, 90, 120, 180, 240, 300};
    return choices;
}

const std::vector<std::string>& BreaksPane::graceNames() {
    static const std::vector<std::string> names{"First lock", "Second", "Third"};
    return names;
}

SettingsView::PaneMaker BreaksPane::maker(const Presence* reporter) {
    // The reporter is held as a plain pointer and asked again whenever the card is refreshed. It
    // may be null; otherwise it must outlive the panes.
    return [reporter](const SettingsView::PaneContext& c) -> QWidget* {
        if (!c.snapshot) return nullptr;
        return new BreaksPane(c.model, *c.snapshot, c.edits, reporter);
    };
}

namespace {

/// The ring of time away: a faint full circle, the arc of what counts so far from the top
/// clockwise, and the minutes in the middle.
class BreakRing : public QWidget {
public:
    static constexpr int side = 78;
    static constexpr double stroke = 8;

    explicit BreakRing(QWidget* parent) : QWidget(parent) {
        setObjectName("breakRing");
        setFixedSize(side, side);
    }
    // This overload hides QWidget::show() for callers that hold a BreakRing. It takes new values
    // and asks for a repaint, but does not make the widget visible.
    void show(const BreaksPane::Now& now) {
        now_ = now;
        setAccessibleName(QString::fromStdString(now.ringName));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A pen is centred on the outline it draws, so the circle is drawn in by half the stroke.
        // With a side of 78 and a stroke of 8 it spans 4 to 74, and its outer edge just meets the
        // widget's edge instead of being cut off.
        const QRectF circle = QRectF(rect()).adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
        p.setPen(QPen(ui::Look::primary(palette(), 0.1), stroke));
        p.drawEllipse(circle);
        // While breaks are off the arc stays empty whatever the fraction says, so only the faint
        // circle shows.
        const double fraction = now_.arc ? std::clamp(now_.fraction, 0.0, 1.0) : 0.0;
        if (fraction > 0) {
            const QColor colour = now_.enforcing ? ui::Look::orange : BreaksPane::teal();
            // drawArc() counts in sixteenths of a degree, starts from three o'clock and runs
            // counterclockwise. So 90 * 16 is the top and a negative span goes clockwise: a
            // fraction of 0.5 gives -2880, half a turn.
            p.setPen(QPen(colour, stroke, Qt::SolidLine, Qt::RoundCap));
            // From the top, clockwise; a full ring is drawn whole, without a cap over its start.
            if (fraction >= 1) p.drawEllipse(circle);
            else p.drawArc(circle, 90 * 16, -static_cast<int>(fraction * 360 * 16));
        }

        const QFont figure = ui::Look::sized(18, QFont::Bold);
        const QFont small = ui::Look::sized(10);
        const QFontMetricsF big(figure), little(small);
        // The figure and the small line under it are centred as one block, so the figure itself
        // sits above the middle of the ring.
        const double top = (height() - big.height() - little.height()) / 2;
        p.setPen(palette().color(QPalette::WindowText));
        p.setFont(figure);
        // Digits of equal width: each in a cell as wide as the widest digit.
        double cell = 0;
        for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, big.horizontalAdvance(QChar(d)));
        const QString digits = QString::fromStdString(now_.figure);
        // The cells are centred together: two digits in cells 11 wide start at (78 - 22) / 2 = 28.
        double x = (width() - cell * digits.size()) / 2;
        for (QChar c : digits) {
            p.drawText(QRectF(x, top, cell, big.height()), Qt::AlignCenter, c);
            x += cell;
        }
        p.setFont(small);
        p.setPen(ui::Look::secondary(palette()));
        p.drawText(QRectF(0, top + big.height(), width(), little.height()), Qt::AlignHCenter | Qt::AlignTop,
                   QString::fromStdString(now_.under));
    }

private:
    BreaksPane::Now now_;
};

}  // namespace

BreaksPane::BreaksPane(Model& model, const Snapshot& s, ui::PageEdits& edits, const Presence* reporter,
                       QWidget* parent)
    : QWidget(parent), model_(model), reporter_(reporter), s_(s), drafts_([this] { return savedDraft::breaks(s_); }) {
    setObjectName("breaksPane");
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(18);
    column_->addWidget(new ui::PaneIntro("Take regular time away from your Mac, or the screen locks until you do.", this));
    column_->addWidget(makeNow());
    pending_ = new PendingNotes(model_, s_, {"breaks:"}, this);  // shows itself only when it lists something
    column_->addWidget(pending_);
    column_->addWidget(makeRules());

    // makeRules() must have run by now, since it creates rules_. The revert function repeats the
    // steps of seed() with the draft put back to the saved rules.
    registration_ = new ui::PageEditsRegistration(rules_, &edits, "breaks", [this] {
        drafts_.revert();
        refreshControls();
        publish();
    });
    // Seeding publishes, and publish() uses registration_ without a check, so this can't move
    // above the registration.
    seed();
    connect(&model_, &Model::snapChanged, this, [this] { follow(); });
}

QWidget* BreaksPane::makeNow() {
    auto* box = new ui::GroupBox(nullptr, this);
    box->setObjectName("breaksNow");
    auto* inner = new QWidget(box);
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(18);
    ring_ = new BreakRing(inner);
    row->addWidget(ring_, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    title_ = new QLabel(inner);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(ui::Look::sized(16, QFont::Bold));
    title_->setWordWrap(true);
    texts->addWidget(title_);
    sentence_ = ui::sectionLabel("", Brand::TextStyle::body, QFont::Normal, ui::Look::secondary(palette()), inner);
    texts->addWidget(sentence_);
    texts->addSpacing(4);
    auto* line = new QHBoxLayout;
    line->setSpacing(6);
    dot_ = new ui::Dot(7, ui::Look::orange, inner);
    line->addWidget(dot_, 0, Qt::AlignVCenter);
    presence_ = ui::sectionLabel("", Brand::TextStyle::caption, QFont::Normal, ui::Look::secondary(palette()), inner);
    line->addWidget(presence_, 1, Qt::AlignVCenter);
    texts->addLayout(line);
    row->addLayout(texts, 1);
    box->content()->addWidget(inner);
    // refreshNow() writes to the ring, the labels and the dot without checking them, so all of
    // them must exist before this call.
    refreshNow();
    return box;
}

QWidget* BreaksPane::makeRules() {
    rules_ = new QWidget(this);
    rules_->setObjectName("breaksRules");
    auto* stack = new QVBoxLayout(rules_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(18);
    const BreaksDraft value = drafts_.value();

    // Edits through this binding end in publish(). The registration does not exist yet while the
    // rows are being built, so building them must not trigger an edit.
    const DraftBinding<BreaksDraft> bound(drafts_, [this] { publish(); });
    auto* group = new ui::RowGroup("Rules", rules_);
    enforce_ = new ui::SwitchRow("Enforce breaks", "When a break is overdue, your screen locks until you take it.",
                                 bound.field(&BreaksDraft::enabled));
    group->add(enforce_);
    group->add(new ui::RowDivider);
    const std::vector<int64_t> durations(std::begin(RuleEdits::shortDurations), std::end(RuleEdits::shortDurations));
    window_ = new ui::DurationPicker(bound.field(&BreaksDraft::window), durations);
    group->add(new ui::Row("A break every", "", window_));
    group->add(new ui::RowDivider);
    required_ = new ui::DurationPicker(bound.field(&BreaksDraft::required), durations);
    group->add(new ui::Row("Time away needed", "Time at the lock screen counts. A mouse moved by software doesn't.",
                           required_));
    stack->addWidget(group);

    auto* graceGroup = new ui::RowGroup("Grace after a forced lock", rules_);
    auto* block = new ui::GroupBlock(12);
    block->content()->addWidget(ui::sectionLabel(
        "Come back within 30 seconds of the lock and you get a little time to finish up. Each return gets less, "
        "then none until the break is over.",
        Brand::TextStyle::caption, QFont::Normal, ui::Look::secondary(palette()), block));
    // The tiles take only the writing half of the binding, unlike the rows above. They can't pull
    // the draft's value, so refreshControls() hands them the steps.
    grace_ = new GraceTiles(value.grace, graceChoices(), graceNames(), bound.field(&BreaksDraft::grace).set);
    block->content()->addWidget(grace_);
    graceGroup->add(block);
    stack->addWidget(graceGroup);
    return rules_;
}

// This runs at the start and whenever the saved breaks differ. The controls are refreshed after
// the draft is seeded, because they show the draft and not the snapshot.
void BreaksPane::seed() {
    drafts_.seed();
    refreshControls();
    publish();
}

void BreaksPane::follow() {
    // Without a snapshot the window hides the pane; it keeps what it showed last.
    if (!model_.snap()) return;
    const Snapshot& next = *model_.snap();
    // Both comparisons need the old s_, so they come before it is replaced.
    const bool breaksChanged = next.breaks != s_.breaks;
    // The snapshot's time counts as a change here because the notes count down. A snapshot in
    // which only the time moved on refreshes the notes and leaves the card and the draft alone.
    const bool pendingChanged = next.pending != s_.pending || next.now != s_.now;
    // The draft reads its saved values from s_, so this must be done before seed().
    s_ = next;
    if (pendingChanged) refreshPending();
    if (!breaksChanged) return;
    refreshNow();
    seed();
}

void BreaksPane::refreshNow() {
    const Now n = now(s_.breaks);
    // The cast holds because makeNow() puts a BreakRing in ring_.
    static_cast<BreakRing*>(ring_)->show(n);
    title_->setText(QString::fromStdString(n.title));
    sentence_->setText(QString::fromStdString(n.sentence));
    presence_->setText(QString::fromStdString(presence(s_.breaks, keyboardWatched(reporter_))));
    dot_->setColour(presenceFresh(s_.breaks) ? Brand::emerald : ui::Look::orange);
}

QColor BreaksPane::presenceDot() const { return dot_->colour(); }

void BreaksPane::refreshPending() {
    // The notes count down to each change's time; their rows and buttons stay.
    static_cast<PendingNotes*>(pending_)->follow(s_);
}

void BreaksPane::refreshControls() {
    const BreaksDraft value = drafts_.value();
    enforce_->pull();
    window_->pull();
    required_->pull();
    // The tiles are given their steps directly, since the binding offers them no way to read the
    // draft.
    grace_->setSteps(value.grace);
}

// This must follow each change of the draft, or the save bar would keep the commands and the
// problem of the previous one.
void BreaksPane::publish() { registration_->update(drafts_.commands(), drafts_.problem()); }

}  // namespace quindle
