/*
 * Passes the same set-up seams to the overview, Zorivode and About panes in turn.
 */
#include "settings/Panes.h"

#include "settings/AboutPane.h"
#include "settings/GuardianPane.h"
#include "settings/OverviewPane.h"

namespace quindle {

void plugPanes(SetupSeams& setup) {
    OverviewPane::plug(setup);
    GuardianPane::plug(setup);
    AboutPane::plug(setup);
}

}  // namespace quindle
