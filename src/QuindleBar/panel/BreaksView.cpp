/*
 * Turns a snapshot's break state into a list of styled lines, then draws each line as a label in a
 * fresh card. The wording and the choice of lines are settled in breaksCard, which touches no
 * widgets; the view only maps styles to fonts and colours. A refresh that yields an equal card
 * stops early, and any other replaces the whole box, since nothing in it holds input or focus
 * worth keeping.
 */
#include "rules/Week.h"

#include "panel/BreaksView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "ground/Model.h"
#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/SectionKit.h"

namespace quindle {

namespace {

using Style = BreaksCard::Style;

std::string words(int64_t seconds) { return durationText(std::max<int64_t>(seconds, 0)); }

}  // namespace

// The first matching state wins: off and enforcing return early with their own lines, so the due
// times, the rule and the presence note appear only when breaks are enabled and none is being
// enforced.
BreaksCard breaksCard(const Snapshot& s, Date now, const Calendar& calendar) {
    const auto& b = s.breaks;
    BreaksCard c;
    if (!b.enabled) {
        c.lines.push_back({"Off. Turn them on in Settings.", Style::caption});
        return c;
    }
    if (b.enforcing) {
        c.tinted = true;
        c.lines.push_back({"Break in progress, " + words(b.remaining) + " to go.", Style::semibold});
        // A grace time that has already passed adds no line, which leaves just the time to go.
        if (b.graceUntil && *b.graceUntil > now) {
            std::string grace = "Finish up. Your screen locks again in " + countdown(*b.graceUntil, now) + ".";
            // A graceLeft of 0 gives the last-period sentence, 1 gives "1 more grace period after
            // this." and 2 gives "2 more grace periods after this."
            if (b.graceLeft < 1) grace += " This is your last grace period.";
            else
                grace += " " + std::to_string(b.graceLeft) + " more grace period" + (b.graceLeft == 1 ? "" : "s") +
                         " after this.";
            c.lines.push_back({std::move(grace), Style::grace});
        }
        return c;
    }
    auto hhmm = [&](Date d) { return calendar.format(d, "HH:mm"); };
    // A break due exactly now already counts as due. The lock comes warn later than due: due at
    // 15:00 with a five-minute warn shows 15:05, both here and in the branch below.
    if (b.due && *b.due <= now) {
        c.lines.push_back({"Time for a " + words(b.needed) + " break.", Style::semibold});
        c.lines.push_back({"Your screen locks at " + hhmm(*b.due + double(b.warn)) + " if you don't take it.",
                           Style::caption});
    } else if (b.due) {
        c.lines.push_back({"You're up to date until " + hhmm(*b.due) + ".", Style::semibold});
        c.lines.push_back({"Take a " + words(b.needed) + " break before then, or your screen locks at " +
                               hhmm(*b.due + double(b.warn)) + ".",
                           Style::caption});
    } else {
        c.lines.push_back({"You're up to date.", Style::semibold});
    }
    c.lines.push_back({"The rule: " + words(b.required) + " away in every " + words(b.window) + ". You've had " +
                           words(b.credit) + " in the last " + words(b.window) + ".",
                       Style::small});
    // The limit is inclusive: an age of 46 adds the note, 45 does not. With no age reported there
    // is no note.
    if (b.presenceAge && *b.presenceAge >= stalePresence)
        c.lines.push_back({"This app hasn't reported for " + words(*b.presenceAge) +
                               ", so breaks use your Mac's idle time for now.",
                           Style::small});
    return c;
}

BreaksView::BreaksView(Calendar calendar, QWidget* parent) : PanelSectionView(parent), calendar_(std::move(calendar)) {
    setObjectName("breaks");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new ui::SectionTitle("Breaks", "cup.and.saucer", this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QLabel*> BreaksView::texts() const {
    std::vector<QLabel*> out;
    if (box_)
        for (QLabel* label : box_->findChildren<QLabel*>()) out.push_back(label);
    return out;
}

// Times are part of the text, so a countdown that reads differently makes the cards unequal and
// rebuilds the box. The box_ test lets the first call build even if the new card equals the
// default one.
void BreaksView::refresh(const Snapshot& s, Date now) {
    BreaksCard next = breaksCard(s, now, calendar_);
    if (box_ && next == card_) return;
    card_ = std::move(next);
    auto* box = new ui::Card(card_.tinted ? std::optional<QColor>(ui::Look::orange) : std::nullopt, this);
    box->content()->setSpacing(4);
    // The colour behind the text, worked out as one opaque shade: for a tinted card, orange at 0.1
    // laid over the surface. tintInk takes it to choose the grace line's orange.
    const QColor face = card_.tinted
                            ? ui::Look::over(ui::Look::withOpacity(ui::Look::orange, 0.1), ui::Look::surface(palette()))
                            : ui::Look::cardSurface(palette());
    for (const auto& line : card_.lines) {
        QLabel* label = nullptr;
        switch (line.style) {
        case Style::semibold:
            label = ui::sectionLabel(line.text, Brand::TextStyle::body, QFont::DemiBold, ui::Look::primary(palette()), box);
            break;
        case Style::caption:
            label = ui::sectionLabel(line.text, Brand::TextStyle::caption, QFont::Normal, ui::Look::secondary(palette()), box);
            break;
        case Style::grace:
            label = ui::sectionLabel(line.text, Brand::TextStyle::caption, QFont::Normal,
                                 ui::tintInk(ui::Tint::orange, palette(), face), box);
            break;
        case Style::small:
            label = ui::sectionLabel(line.text, Brand::TextStyle::caption2, QFont::Normal, ui::Look::secondary(palette()), box);
            break;
        }
        box->content()->addWidget(label);
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    box->setSizePolicy(policy);
    if (box_) {
        // The layout hands back the old widget's item, which is the caller's to delete.
        delete layout()->replaceWidget(box_, box);
        // Deleted at once: the box holds labels with no connections made here, so no handler of
        // this view can be running from inside it.
        delete box_;
    } else {
        layout()->addWidget(box);
    }
    box_ = box;
}

}  // namespace quindle
