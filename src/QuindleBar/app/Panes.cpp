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
#include "settings/SettingsView.h"

namespace quindle {

namespace {

/// A pane drawn from the snapshot whose one way out is "Open Setup".
template <class View>
void plugWithSetup(SettingsView::Pane pane, SetupSeams& setup) {
    SettingsView::plug(pane, [&setup](const SettingsView::PaneContext& c) -> QWidget* {
        if (!c.snapshot) return nullptr;
        return new View(c.model, *c.snapshot, [&setup] { setup.showWindow(); });
    });
}

}  // namespace

void plugPanes(SetupSeams& setup, const Presence* presence) {
    plugWithSetup<OverviewPane>(SettingsView::Pane::overview, setup);
    plugWithSetup<GuardianPane>(SettingsView::Pane::guardian, setup);
    AdminPane::plugIn([&setup] { setup.showWindow(); });
    ChangesPane::plugIn();
    SettingsView::plug(SettingsView::Pane::focus, FocusPane::make);
    SettingsView::plug(SettingsView::Pane::sets, SetsPane::make);
    SettingsView::plug(SettingsView::Pane::breaks, BreaksPane::maker(presence));
    SettingsView::plug(SettingsView::Pane::codes, CodesPane::make);
    SettingsView::plug(SettingsView::Pane::about, [&setup](const SettingsView::PaneContext& c) -> QWidget* {
        return new AboutPane(c.model, ProductInfo::quindle(), [&setup] { setup.showRehearsal(); });
    });
}

}  // namespace quindle
