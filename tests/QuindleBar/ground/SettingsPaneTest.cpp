// The settings panes as the rest of the application names them.

#include <gtest/gtest.h>

#include "ground/Brand.h"
#include "ground/SettingsPanes.h"

namespace quindle {
namespace {

using Pane = SettingsPanes::Pane;

TEST(SettingsPane, OrderNamesTitlesSymbolsAndTints) {
    struct Row {
        Pane pane;
        const char* raw;
        const char* title;
        const char* symbol;
        QColor tint;
    };
    // Row order matters: row i is compared with allCases[i], so a pane that is added or moved
    // needs the same change here. The guardian row shows that a title need not be its raw name
    // capitalised.
    const Row rows[] = {
        {Pane::overview, "overview", "Overview", "chart.bar.fill", QColor(94, 92, 230)},
        {Pane::sets, "sets", "Sets", "square.grid.2x2.fill", Brand::cobalt},
        {Pane::focus, "focus", "Focus", "scope", QColor(175, 82, 222)},
        {Pane::admin, "admin", "Admin", "person.badge.key.fill", QColor(224, 122, 26)},
        {Pane::breaks, "breaks", "Breaks", "cup.and.saucer.fill", QColor(31, 155, 180)},
        {Pane::blocking, "blocking", "Blocking", "nosign", QColor(229, 72, 77)},
        {Pane::codes, "codes", "Codes", "lock.fill", QColor(142, 142, 147)},
        {Pane::changes, "changes", "Changes", "hourglass", QColor(197, 138, 18)},
        {Pane::guardian, "guardian", "Zorivode", "shield.fill", QColor(46, 158, 82)},
        {Pane::about, "about", "About", "info", QColor(142, 142, 147)},
    };
    // An assertion rather than an expectation, because the loop indexes allCases by row number and
    // a shorter list would be read past its end.
    ASSERT_EQ(SettingsPanes::allCases.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        EXPECT_EQ(SettingsPanes::allCases[i], row.pane) << i;
        EXPECT_EQ(SettingsPanes::rawValue(row.pane), row.raw);
        // An empty optional never equals a pane, so this also fails when the raw name isn't found.
        EXPECT_EQ(SettingsPanes::pane(row.raw), row.pane);
        EXPECT_EQ(SettingsPanes::title(row.pane), row.title);
        EXPECT_EQ(SettingsPanes::symbol(row.pane), row.symbol);
        EXPECT_EQ(SettingsPanes::tint(row.pane), row.tint) << row.raw;
        // Three-number QColors are opaque already; this matters for Brand::cobalt, where equality
        // alone would accept a translucent colour on both sides.
        EXPECT_EQ(SettingsPanes::tint(row.pane).alpha(), 255) << row.raw;
    }
}

TEST(SettingsPane, IsBuiltBackFromItsCaseNameAlone) {
    // Lookup is exact: titles, other letter case, surrounding spaces and the empty string all give
    // nullopt, not a default pane.
    for (const char* other : {"Overview", "Zorivode", "zorivode", "", " sets", "sets ", "SETS"})
        EXPECT_EQ(SettingsPanes::pane(other), std::nullopt) << other;
}

}  // namespace
}  // namespace quindle
