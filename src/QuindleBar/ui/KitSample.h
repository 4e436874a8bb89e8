#pragma once
// The kit's sample page and symbol sheet, for the screenshot tool: every component once, in the
// appearance of the application palette, so that a change to the kit is seen in one image.
//
//   Renderer::write(ui::kitSample(), "kit-dark.png", 560);

class QWidget;

namespace quindle::ui {

/// Cards, a section title, tiles (one with a value too long for its tile), rows with a short and
/// a long hint, switches on, off and disabled, the buttons (bezel, small, accent, borderless,
/// disabled), both reply banners, chips, a meter, a budget bar, a credential row and a foot note.
QWidget* kitSample();
/// Every symbol of the registry with its name, at 10, 14 and 20 points.
QWidget* symbolSheet();

}  // namespace quindle::ui
