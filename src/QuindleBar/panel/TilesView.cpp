/*
 * Turns a snapshot into the three summary tiles of sites, admin and breaks, and keeps a row of
 * widgets in step with them. The tile functions are pure: they read the snapshot, the clock and
 * the calendar and return text with a tint, which tileFacts gathers in display order.
 * TilesView::refresh compares that result with the facts it last drew and builds a new row when
 * something differs, so unchanged ticks cost no widget work.
 */
#include "rules/Week.h"

#include "panel/TilesView.h"

#include <QVBoxLayout>

#include "ground/Model.h"
#include "ui/Cards.h"

namespace quindle {

namespace {

TileFacts setsTile(const Snapshot& s) {
    // Sums the openings of the separate sets: two sets used 2 and 1 times read "opened 3 times
    // today", while a sum of 1 drops the plural.
    int64_t opened = 0;
    for (const auto& set : s.sets) opened += set.used;
    return {"square.grid.2x2", "Sites", s.openSet ? *s.openSet : "All closed",
            "opened " + std::to_string(opened) + (opened == 1 ? " time" : " times") + " today",
            s.openSet ? ui::Tint::emerald : ui::Tint::primary};
}

TileFacts adminTile(const Snapshot& s, Date now) {
    const auto& a = s.admin;
    TileFacts t{"person.badge.key", "Admin", "Off",
                std::to_string(a.used) + " of " + std::to_string(a.perDay) + " today", ui::Tint::primary};
    // A state that none of these branches names keeps the "Off" and primary tint set above.
    if (a.state == "on") {
        t.value = a.end ? "On, " + countdown(*a.end, now) : "On";
        t.tint = ui::Tint::emerald;
    } else if (a.state == "pending") {
        t.value = "Pending";
        t.tint = ui::Tint::cobalt;
    } else if (a.state == "locked") {
        t.value = "Locked";
        t.tint = ui::Tint::orange;
    } else if (a.state == "notReady") {
        t.value = "Not set up";
        t.tint = ui::Tint::secondary;
    }
    return t;
}

TileFacts breakTile(const Snapshot& s, Date now, const Calendar& calendar) {
    const auto& b = s.breaks;
    TileFacts t{"cup.and.saucer", "Break", "", "", b.enforcing ? ui::Tint::orange : ui::Tint::primary};
    // The order matters: enforcing wins over a due time, and the last branch may read `due`
    // because the one before it took the missing case.
    if (!b.enabled) {
        t.value = "Off";
    } else if (b.enforcing) {
        // A remaining time that has run below zero shows as zero.
        t.value = durationText(std::max<int64_t>(b.remaining, 0)) + " to go";
        t.detail = "locked";
    } else if (b.due && *b.due <= now) {
        t.value = "Due now";
        t.detail = durationText(std::max<int64_t>(b.needed, 0)) + " away";
    } else if (!b.due) {
        t.value = "Up to date";
    } else {
        t.value = "Until " + calendar.format(*b.due, "HH:mm");
        t.detail = "up to date";
    }
    return t;
}

}  // namespace

std::array<TileFacts, 3> tileFacts(const Snapshot& s, Date now, const Calendar& calendar) {
    return {setsTile(s), adminTile(s, now), breakTile(s, now, calendar)};
}

TilesView::TilesView(Calendar calendar, QWidget* parent) : PanelSectionView(parent), calendar_(std::move(calendar)) {
    setObjectName("tiles");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void TilesView::refresh(const Snapshot& s, Date now) {
    // The panel builds the tiles on each tick from the clock of that moment, so `now` is the
    // clock the break's due time is compared with.
    const auto next = tileFacts(s, now, calendar_);
    // The test on row_ forces the first build, since facts_ holds default values until then.
    if (row_ && next == facts_) return;
    facts_ = next;
    auto* fresh = new ui::TileRow(this);
    for (const TileFacts& t : facts_)
        fresh->add(new ui::Tile(t.symbol, t.label, t.value, t.detail, ui::tintColour(t.tint, palette())));
    if (row_) {
        // The layout hands back the old widget's item, which is the caller's to delete.
        delete layout()->replaceWidget(row_, fresh);
        delete row_;
    } else {
        layout()->addWidget(fresh);
    }
    row_ = fresh;
}

}  // namespace quindle
