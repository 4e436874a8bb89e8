#pragma once
// The kit's sample page and symbol sheet, for the screenshot tool: every component once, in the
// appearance of the application palette, so that a change to the kit is seen in one image.
//
//   Renderer::write(ui::kitSample(clock), "kit-dark.png", 560);

class QWidget;

namespace quindle {
class SteadyClock;
}  // namespace quindle

namespace quindle::ui {

/// Cards, a section title, tiles (one with a value too long for its tile), rows with a short and
/// a long hint, switches on, off and disabled, the buttons (bezel, small, accent, borderless,
/// disabled), both reply banners, chips, a meter, a budget bar, a credential row and a foot note.
QWidget* kitSample(SteadyClock& steady);
/// Every symbol of the registry with its name, at 10, 14 and 20 points.
QWidget* symbolSheet();

}  // namespace quindle::ui
