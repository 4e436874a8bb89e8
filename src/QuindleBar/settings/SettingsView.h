#pragma once
// The settings window: a sidebar of ten panes and a column that shows the selected one, with the
// daemon's last reply above it and the save bar of the window's unsaved edits below. The panes'
// names and makers are the application's (SettingsPanes.h), so also `SettingsView::Pane`.
//
//   auto* view = new SettingsView(model, {{SettingsView::Pane::admin, [](const SettingsView::PaneContext& c) { ... }}});
//                                              // starts on Overview, or on a pane asked for
//
// A pane without a maker shows a card that says it is still to come. Leaving a pane drops it,
// with its unsaved edits and its entry in the store; nothing is sent before Save.

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>
#include <QWidget>

#include "ground/SettingsPanes.h"
#include "ui/PageKit.h"

class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace quindle {

class Model;
namespace ui {
class PageEdits;
class PageSaveBar;
class SidebarRow;
}  // namespace ui

class SettingsView : public QWidget, public SettingsPanes {
public:
    /// The pane of a case name (SettingsPanes::pane), beside the selected pane below.
    using SettingsPanes::pane;

    /// The view of a pane built as the window builds it, to stand on its own; nullptr when the
    /// pane has no maker in `makers` or its maker gives none.
    static QWidget* makePane(const PaneMakers& makers, Pane pane, const PaneContext& context);

    /// The panes' views come from `makers`.
    SettingsView(Model& model, PaneMakers makers, QWidget* parent = nullptr);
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
    /// The "Version" line at the sidebar's foot.
    QLabel* versionLine() const { return version_; }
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
    void keepTabOrder();
    void refreshBar();
    void placeBar();
    void takeWantedPane();

    Model& model_;
    const PaneMakers makers_;
    Pane pane_ = Pane::overview;
    ui::PageEdits* edits_;
    bool newSetShown_ = false;
    bool hadSnapshot_ = false;
    bool stale_ = false;
    bool appeared_ = false;

    QWidget* sidebar_ = nullptr;
    QLabel* version_ = nullptr;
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
    std::optional<Pane> toolbarPane_;
    QPointer<QObject> followedCodes_;
    ui::PageSaveBar* saveBar_ = nullptr;
    ui::PlacedBlocks placed_;
};

}  // namespace quindle
