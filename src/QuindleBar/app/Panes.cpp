/*
 * Pairs settings panes with the functions that make their widgets, handing some of them a way into
 * the set-up window or the presence reporter.
 */
#include "app/Panes.h"

#include "codes/CodesPane.h"
#include "ground/LaunchSeams.h"
#include "settings/AboutPane.h"
#include "settings/AdminPane.h"
#include "settings/BreaksPane.h"
#include "settings/ChangesPane.h"
#include "settings/FocusPane.h"
#include "settings/GuardianPane.h"
#include "settings/OverviewPane.h"
#include "settings/SetsPane.h"

namespace quindle {

namespace {

/// A pane drawn from the snapshot whose one way out is "Open Setup".
template <class View>
SettingsPanes::PaneMaker withSetup(SetupSeams& setup) {
    // The maker and the callback given to the view both hold `setup` by reference, so it must
    // outlive the table and the panes made from it.
    return [&setup](const SettingsPanes::PaneContext& c) -> QWidget* {
        // The next line dereferences the snapshot, so without one the caller gets null instead of
        // a view.
        if (!c.snapshot) return nullptr;
        return new View(c.model, *c.snapshot, [&setup] { setup.showWindow(); });
    };
}

}  // namespace

SettingsPanes::PaneMakers settingsPanes(SetupSeams& setup, const Presence* presence) {
    using Pane = SettingsPanes::Pane;
    return {
        {Pane::overview, withSetup<OverviewPane>(setup)},
        {Pane::guardian, withSetup<GuardianPane>(setup)},
        {Pane::admin, AdminPane::maker([&setup] { setup.showWindow(); })},
        {Pane::changes, ChangesPane::maker()},
        {Pane::focus, FocusPane::make},
        {Pane::sets, SetsPane::make},
        {Pane::breaks, BreaksPane::maker(presence)},
        {Pane::codes, CodesPane::make},
        {Pane::about,
         [&setup](const SettingsPanes::PaneContext& c) -> QWidget* {
             // Takes no snapshot, so unlike the withSetup panes it is made even without one; its
             // callback starts the rehearsal.
             return new AboutPane(c.model, ProductInfo::quindle(), [&setup] { setup.showRehearsal(); });
         }},
    };
}

}  // namespace quindle
