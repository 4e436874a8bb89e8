#pragma once
// The application's two scenes around the one model: the menu-bar item with its panel, and the
// settings window; and the two window utilities every view may use.
//
//   Model model;
//   QuindleBarApp app(model, platform::StatusItem::make(), setup);
//   app.showSettings();            // "Quindle Settings"; Ctrl+Q closes the windows, never quits
//
// Closing the last window never ends the program. The icon follows the model: each published
// snapshot redraws it. The panel's window holds the panel view, which follows the model itself and
// hangs under the item; the settings window shows `SettingsView`, titled after its selected pane.
// Both windows are made when first opened: the program runs all day with them closed.

#include <memory>
#include <optional>
#include <string>

#include <QAction>
#include <QLabel>
#include <QObject>
#include <QWidget>

#include "StatusItem.h"
#include "app/BarState.h"
#include "ground/Model.h"

class QEvent;

namespace quindle {

class PanelView;
class SetupSeams;
class Updater;

/// The window of the menu-bar item; its class name is how dismissPanel() finds it. Like the menu
/// bar's own, it takes its content's size whenever that changes; the panel may then size it again.
class MenuBarExtraWindow : public QWidget {
    Q_OBJECT

public:
    explicit MenuBarExtraWindow(QWidget* parent = nullptr);
    /// Puts `content` in the window (which owns it from then on) and follows its size.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

/// The program's services the windows show: the updater's release in the panel, and the
/// settings window's pane makers (the presence reporter's reach in the Breaks pane among them).
/// None: nothing of them is shown, and every pane shows its card.
struct BarServices {
    Updater* updater = nullptr;
    SettingsPanes::PaneMakers panes;
};

class QuindleBarApp : public QObject {
    Q_OBJECT

public:
    /// The settings window's name until its view titles it after the pane, and its default size in points.
    static constexpr const char* settingsTitle = "Quindle Settings";
    static constexpr int settingsWidth = 920;
    static constexpr int settingsHeight = 740;
    /// The replacement of the quit command.
    static constexpr const char* closeCommand = "Close Quindle Windows";

    /// `setup`: the set-up window the panel leads to.
    QuindleBarApp(Model& model, std::unique_ptr<platform::StatusItem> item, SetupSeams& setup,
                  BarServices services = {}, QObject* parent = nullptr);
    ~QuindleBarApp() override;

    /// The state the icon shows now.
    BarState state() const { return barState(model_.snap()); }

    platform::StatusItem& item() { return *item_; }
    /// What the item was last handed.
    const BarPicture& picture() const { return picture_; }
    /// The panel's window and its view, made when first opened or asked for.
    MenuBarExtraWindow& panel();
    PanelView& panelView();
    /// The settings window, made when first shown or asked for.
    QWidget& settings();
    /// "Close Quindle Windows", Ctrl+Q.
    QAction& closeWindowsAction() { return *closeWindows_; }

    /// Opens the panel under the item, or closes it when it is open.
    void togglePanel();
    /// Brings the settings window forward; the application shows in the Dock while it is open.
    void showSettings();

private:
    void redrawIcon();

    Model& model_;
    SetupSeams& setup_;
    BarServices services_;
    std::unique_ptr<platform::StatusItem> item_;
    BarPicture picture_;
    std::unique_ptr<MenuBarExtraWindow> panel_;
    PanelView* panelView_ = nullptr;
    std::unique_ptr<QWidget> settings_;
    QAction* closeWindows_;
};

/// A window of the application's own, with a title bar (not the panel, not a popup).
bool hasTitleBar(const QWidget* window);
/// Whether a window with a title bar other than `except` is visible: the Dock icon stays then.
bool otherWindowVisible(const QWidget* except);

/// Closes every visible top-level window that has a title bar, in the application's window order,
/// and makes the application a menu-bar-only one again (no Dock icon). The panel and hidden
/// windows stay.
void closeAppWindows();

/// Closes the window of the menu-bar item, so another window can take the user's attention.
void dismissPanel();

}  // namespace quindle
