#pragma once
// The settings window: a sidebar of ten panes and a column that shows the selected one, with the
// daemon's last reply above it and the save bar of the window's unsaved edits below. The rest of
// the application names a pane by `SettingsView::Pane`, for example to ask the window to show one
// (`Model::setWantedPane`).
//
//   auto* view = new SettingsView(model);     // starts on Overview, or on a pane asked for
//   SettingsView::plug(SettingsView::Pane::admin, [](const SettingsView::PaneContext& c) { ... });
//
// A pane not plugged in yet shows a card that says it is still to come. Leaving a pane drops it,
// with its unsaved edits and its entry in the store; nothing is sent before Save.

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quindle {

class Model;
struct Snapshot;
namespace ui {
class PageEdits;
class PageSaveBar;
class SidebarRow;
}  // namespace ui

class SettingsView : public QWidget {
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
    /// Plugs in the view of a pane (replacing any earlier one); an empty maker takes it out.
    static void plug(Pane pane, PaneMaker maker);
    /// The view of a pane built as the window builds it, to stand on its own; nullptr when the
    /// pane has none plugged in or its maker gives none.
    static QWidget* makePane(Pane pane, const PaneContext& context);

    explicit SettingsView(Model& model, QWidget* parent = nullptr);
    ~SettingsView() override;

    Pane pane() const { return pane_; }
    void setPane(Pane pane);
    /// Moves the selection by that many places, held to the first and last pane.
    void step(int by);

    ui::PageEdits& edits() const { return *edits_; }
    /// The bar; hidden while the store is empty.
    ui::PageSaveBar* saveBar() const { return saveBar_; }
    /// The selected pane's view; kept out of sight while there is no snapshot.
    QWidget* paneView() const { return paneView_; }
    /// The orange card that stands in for a pane while there is no snapshot; nullptr otherwise.
    QWidget* offlineCard() const { return offline_; }
    /// The reply banner; nullptr when none shows.
    QWidget* replyBanner() const { return banner_; }
    /// The capped content column and its margins.
    QWidget* contentColumn() const { return column_; }
    QMargins contentMargins() const;
    /// The sidebar row of a pane as drawn now.
    ui::SidebarRow* row(Pane pane) const;
    /// The sidebar, which takes the arrow keys while it has focus.
    QWidget* sidebar() const { return sidebar_; }
    /// The toolbar's buttons; nullptr where the pane has none.
    QPushButton* newSetButton() const { return newSet_; }
    QPushButton* addCodeButton() const { return addCode_; }
    /// Whether the New set sheet is asked for.
    bool newSetShown() const { return newSetShown_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildSidebar();
    void refreshRows();
    void rebuildPane();
    void showSnapshotState();
    void refreshOffline();
    void refreshBanner();
    void refreshToolbar();
    void refreshBar();
    void placeBar();
    void takeWantedPane();

    Model& model_;
    Pane pane_ = Pane::overview;
    ui::PageEdits* edits_;
    bool newSetShown_ = false;
    bool hadSnapshot_ = false;
    bool stale_ = false;
    bool appeared_ = false;

    QWidget* sidebar_ = nullptr;
    std::map<Pane, QWidget*> rowSlots_;
    std::map<Pane, ui::SidebarRow*> rows_;
    QWidget* stage_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
    QWidget* column_ = nullptr;
    QVBoxLayout* columnLayout_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* paneView_ = nullptr;
    QWidget* offline_ = nullptr;
    QLabel* offlineText_ = nullptr;
    QHBoxLayout* toolbar_ = nullptr;
    QWidget* pill_ = nullptr;
    QPushButton* newSet_ = nullptr;
    QPushButton* addCode_ = nullptr;
    ui::PageSaveBar* saveBar_ = nullptr;
};

}  // namespace quindle
