#pragma once
// The settings window's panes: their order, names, titles, symbols and tints. The rest of the
// application names a pane by this type, for example to ask the window to show one.

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>

namespace quindle {

class SettingsView {
public:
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
};

}  // namespace quindle
