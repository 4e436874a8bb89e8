#pragma once
// The settings window's pane makers, with what they need of the set-up window and the presence
// reporter (none where the program runs none). The Blocking pane, which needs the process, is
// added by whoever has one; a pane left out shows a card.
//
//   SettingsPanes::PaneMakers panes = settingsPanes(setup, &presence);
//   panes[SettingsPanes::Pane::blocking] = BlockingPane::maker(process);
//   auto* view = new SettingsView(model, panes);

#include "ground/SettingsPanes.h"

namespace quindle {

class Presence;
class SetupSeams;

SettingsPanes::PaneMakers settingsPanes(SetupSeams& setup, const Presence* presence = nullptr);

}  // namespace quindle
