#pragma once
// Plugs the settings panes built so far into the settings window, with what they need of the
// set-up window. The application calls it once before it makes the window; the screenshot tool
// before it draws one.
//
//   plugPanes(setup);
//   auto* view = new SettingsView(model);

namespace quindle {

class SetupSeams;

void plugPanes(SetupSeams& setup);

}  // namespace quindle
