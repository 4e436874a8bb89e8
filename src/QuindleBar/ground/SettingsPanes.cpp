/*
 * Answers what a settings pane is called and how it looks, from constant data with no state. The
 * three texts come from one table indexed by the pane, the reverse lookup searches that same
 * table, and colour and width are chosen by switches.
 */
#include "ground/SettingsPanes.h"

#include <cstddef>

#include "ground/Brand.h"

namespace quindle {

namespace {

struct PaneFacts {
    std::string_view rawValue;
    std::string_view title;
    std::string_view symbol;
};

const PaneFacts& facts(SettingsPanes::Pane pane) {
    // Rows must stand in the order of the enum, because the pane's number is the index: admin is 3
    // and so reads the fourth row. A pane inserted in the enum alone would shift the texts of
    // those after it.
    static constexpr PaneFacts table[] = {
        {"overview", "Overview", "chart.bar.fill"},
        {"sets", "Sets", "square.grid.2x2.fill"},
        {"focus", "Focus", "scope"},
        {"admin", "Admin", "person.badge.key.fill"},
        {"breaks", "Breaks", "cup.and.saucer.fill"},
        {"blocking", "Blocking", "nosign"},
        {"codes", "Codes", "lock.fill"},
        {"changes", "Changes", "hourglass"},
        {"guardian", "Zorivode", "shield.fill"},
        {"about", "About", "info"},
    };
    return table[static_cast<size_t>(pane)];
}

}  // namespace

std::string_view SettingsPanes::rawValue(Pane pane) { return facts(pane).rawValue; }
std::string_view SettingsPanes::title(Pane pane) { return facts(pane).title; }
std::string_view SettingsPanes::symbol(Pane pane) { return facts(pane).symbol; }

std::optional<SettingsPanes::Pane> SettingsPanes::pane(std::string_view rawValue) {
    // The match is exact and case-sensitive: "admin" finds its pane, while "Admin", a title, gives
    // nullopt.
    for (Pane p : allCases)
        if (facts(p).rawValue == rawValue) return p;
    return std::nullopt;
}

QColor SettingsPanes::tint(Pane pane) {
    // Without a default, a compiler can warn when a new pane has no colour here; the return after
    // the switch covers values outside the enum.
    switch (pane) {
    case Pane::overview: return QColor::fromRgb(94, 92, 230);
    case Pane::sets: return Brand::cobalt;
    case Pane::focus: return QColor::fromRgb(175, 82, 222);
    case Pane::admin: return QColor::fromRgb(224, 122, 26);
    case Pane::breaks: return QColor::fromRgb(31, 155, 180);
    case Pane::blocking: return QColor::fromRgb(229, 72, 77);
    case Pane::codes: return QColor::fromRgb(142, 142, 147);
    case Pane::changes: return QColor::fromRgb(197, 138, 18);
    case Pane::guardian: return QColor::fromRgb(46, 158, 82);
    case Pane::about: return QColor::fromRgb(142, 142, 147);
    }
    return QColor::fromRgb(142, 142, 147);
}

int SettingsPanes::contentWidth(Pane pane) {
    switch (pane) {
    case Pane::overview: return 820;
    case Pane::codes: return 880;
    case Pane::about: return 620;
    default: return 780;
    }
}

}  // namespace quindle
