#pragma once
// Plugs the settings panes built so far into the settings window, with what they need of the
// set-up window and the presence reporter (none where the program runs none). The application
// calls it once before it makes the window; the screenshot tool before it draws one.
//
//   plugPanes(setup, &presence);
//   auto* view = new SettingsView(model);

namespace quindle {

class Presence;
class SetupSeams;

void plugPanes(SetupSeams& setup, const Presence* presence = nullptr);

}  // namespace quindle
