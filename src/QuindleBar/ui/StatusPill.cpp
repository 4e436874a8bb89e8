/*
 * Boils a snapshot down to one line of text and a tone, then paints them as a dot and a label in a
 * capsule. The constructor and `setSnapshot` both go through `state`, and the result is kept in
 * `state_`, which sizing and painting read. Nothing here watches the clock, so a pill stays as it
 * is until `setSnapshot` is called again.
 */
#include "ui/StatusPill.h"

#include <QFontMetricsF>
#include <QPainter>

#include "ui/Look.h"

namespace quindle::ui {
namespace {

// Shared by `sizeHint` and `paintEvent`; the room asked for and the room painted into agree only
// while both use the same sums.
constexpr double dot = 7, gap = 6, sidePad = 10, endPad = 4;

// " All closed. " has its first kept character at 1 and its last at 10, so `substr(1, 10)` gives
// "All closed". Stops inside the text stay; text of nothing but stops and spaces gives an empty
// string.
std::string trimStopsAndSpaces(const std::string& text) {
    const auto first = text.find_first_not_of(". ");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(". ");
    return text.substr(first, last - first + 1);
}

}  // namespace

// The order of the tests is the precedence: with focus until 14:30 and a set open until 15:00, the
// pill says "Focus until 14:30". Of the times, only the cooldown's is compared with `now`.
StatusPill::State StatusPill::state(const Snapshot& s, Date now, const Calendar& calendar) {
    auto at = [&](Date d) { return calendar.format(d, "HH:mm"); };
    if (s.signedOut()) return {"Not protecting this Mac", Tone::orange};
    if (s.breaks.enforcing) return {"On a break", Tone::orange};
    if (s.focusUntil) return {"Focus until " + at(*s.focusUntil), Tone::cobalt};
    if (s.frozenUntil) return {"Frozen until " + at(*s.frozenUntil), Tone::cobalt};
    if (s.openSet) {
        if (!s.openEnd) return {*s.openSet + " is open", Tone::cobalt};
        return {*s.openSet + " open until " + at(*s.openEnd), Tone::cobalt};
    }
    if (s.pendingSet) {
        if (!s.opensAt) return {*s.pendingSet + " opens soon", Tone::orange};
        return {*s.pendingSet + " opens at " + at(*s.opensAt), Tone::orange};
    }
    // Against the Mac's clock, not the snapshot's: an ended cooldown falls through.
    if (s.cooldownUntil && *s.cooldownUntil > now) return {"Closed until " + at(*s.cooldownUntil), Tone::orange};
    std::string headline = trimStopsAndSpaces(s.headline);
    if (headline.empty()) headline = "Every set is closed";
    return {headline, Tone::emerald};
}

QColor StatusPill::colour(Tone tone) {
    switch (tone) {
    case Tone::orange: return Look::orange;
    case Tone::cobalt: return Brand::cobalt;
    case Tone::emerald: return Brand::emerald;
    }
    return Brand::emerald;
}

StatusPill::StatusPill(const Snapshot& s, const Clock& wall, QWidget* parent) : QWidget(parent), wall_(wall) {
    setFont(Look::font(Brand::TextStyle::callout));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);  // a capsule around its text, not a bar
    setSnapshot(s);
}

void StatusPill::setSnapshot(const Snapshot& s) {
    state_ = state(s, wall_.now());
    // The dot and the text are one element for accessibility tools.
    setAccessibleName(QString::fromStdString(state_.text));
    setToolTip({});
    // The size policy is fixed and the hint follows the text, so the layout has to ask for the
    // size again.
    updateGeometry();
    update();
}

QSize StatusPill::sizeHint() const {
    const QFontMetricsF fm(font());
    const double w = sidePad + dot + gap + fm.horizontalAdvance(QString::fromStdString(state_.text)) + sidePad;
    const double h = endPad + std::max(dot, fm.height()) + endPad;
    // `toSize` rounds to nearest and could cut a fraction off the text, hence the extra pixel.
    // Text 67.4 wide gives 100.4, then 100, then 101; painting takes 33 off and leaves 68.
    return QSizeF(w, h).toSize() + QSize(1, 0);
}

void StatusPill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = rect();
    Look::paintBox(p, box, box.height() / 2, Look::primary(palette(), 0.07));
    const QColor c = colour(state_.tone);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(sidePad, box.center().y() - dot / 2, dot, dot));
    p.setPen(Look::primary(palette()));
    const QRectF textRect(sidePad + dot + gap, 0, box.width() - sidePad * 2 - dot - gap, box.height());
    // Bites only when the layout gives less width than the hint.
    const QString text = QFontMetricsF(font()).elidedText(QString::fromStdString(state_.text), Qt::ElideRight, textRect.width());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, text);
}

}  // namespace quindle::ui
