#pragma once
// The settings window's panes as the whole application names them, and what a pane's view is
// built from. The model asks the window for a pane by these names (`Model::setWantedPane`), the
// panel's footer opens one, and each pane's view, whichever feature draws it, is handed to the
// window as a maker of a `PaneContext`, in the table of makers the window is made with. The window
// itself (SettingsView) takes these names as its own.
//
//   model.setWantedPane(SettingsPanes::Pane::admin);
//   QWidget* CodesPane::make(const SettingsPanes::PaneContext& context);

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string_view>

#include <QColor>

class QWidget;

namespace quindle {

class Model;
struct Snapshot;
namespace ui {
class PageEdits;
}  // namespace ui

struct SettingsPanes {
    /// The panes, in sidebar order.
    enum class Pane { overview, sets, focus, admin, breaks, blocking, codes, changes, guardian, about };

    static constexpr std::array<Pane, 10> allCases{
        Pane::overview, Pane::sets,  Pane::focus,   Pane::admin,    Pane::breaks,
        Pane::blocking, Pane::codes, Pane::changes, Pane::guardian, Pane::about,
    };

    /// The case name, also the pane's identifier ("overview", ..., "guardian", "about").
    static std::string_view rawValue(Pane pane);
    /// The pane of a case name; absent for any other text.
    static std::optional<Pane> pane(std::string_view rawValue);
    /// The sidebar row's and the window's title ("Overview", ..., "Zorivode", "About").
    static std::string_view title(Pane pane);
    /// The name of the sidebar row's symbol ("chart.bar.fill", ...).
    static std::string_view symbol(Pane pane);
    /// The sidebar row's tint, opaque sRGB.
    static QColor tint(Pane pane);
    /// The widest the content column grows on a pane: 820, 880, 620 and else 780.
    static int contentWidth(Pane pane);

    /// What a pane is built from. Codes needs no snapshot; About is built without one.
    struct PaneContext {
        Model& model;
        /// Absent only for About; valid while the maker runs (a pane follows the model after).
        const Snapshot* snapshot;
        ui::PageEdits& edits;
    };
    using PaneMaker = std::function<QWidget*(const PaneContext&)>;
    /// The view makers of the panes that have one; a pane left out shows a card.
    using PaneMakers = std::map<Pane, PaneMaker>;
};

}  // namespace quindle
