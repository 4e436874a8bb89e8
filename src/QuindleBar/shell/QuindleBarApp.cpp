/*
 * Ties the model to the menu-bar item, its drop-down panel and the settings window. A new snapshot
 * redraws both icon and panel, while a new error touches the panel alone. Activating the item
 * toggles the panel, which is refreshed and measured before it is placed. Showing the settings
 * makes the program a regular application, and `closeAppWindows` turns it back into an accessory
 * one.
 */
#include "shell/QuindleBarApp.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "ActivationPolicy.h"
#include "shell/Brand.h"

namespace quindle {

namespace {

// The panel is a `Qt::Popup`, so it fails the type test and `closeAppWindows` passes it by.
bool hasTitleBar(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    return !window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

/// Where the panel opens: under the item, kept on the item's screen.
QPoint panelPlace(const QRect& item, QSize panel) {
    QScreen* screen = item.isEmpty() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(item.center());
    // `screenAt` gives null when the item's centre lies on no screen.
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    QPoint at = item.isEmpty() ? QPoint(room.right() - panel.width(), room.top()) : item.bottomLeft() + QPoint(0, 4);
    // On a screen 1440 wide, `right()` is 1439, so a panel 400 wide asked for at 1300 moves to
    // 1039. The inner `max` keeps the upper bound from falling below the lower one when the panel
    // is wider than the room, which `std::clamp` does not allow.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - panel.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - panel.height())));
    return at;
}

}  // namespace

MenuBarExtraWindow::MenuBarExtraWindow(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint), headline_(new QLabel(this)) {
    setObjectName("MenuBarExtraWindow");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    headline_->setWordWrap(true);
    headline_->setFont(Brand::font(Brand::TextStyle::headline));
    layout->addWidget(headline_);
    // With the width fixed, a long headline wraps and the panel grows in height only.
    setFixedWidth(QuindleBarApp::panelWidth);
}

std::string panelHeadline(const std::optional<std::string>& error, const std::optional<Snapshot>& snapshot) {
    // An error hides whatever state the snapshot has.
    if (error) return *error;
    switch (barState(snapshot)) {
    case BarState::none: return "";
    case BarState::onBreak: return "On a break";
    case BarState::adminOn: return "Admin window open";
    // Relies on `barState` giving `open` only for a snapshot whose `openSet` is filled; both are
    // dereferenced untested.
    case BarState::open: return *snapshot->openSet + " is open";
    case BarState::pending: return snapshot->pendingSet ? *snapshot->pendingSet + " opens soon" : "Admin window soon";
    case BarState::frozen: return "Frozen";
    case BarState::focus: return "Focusing";
    case BarState::locked: return "Everything is closed";
    }
    return "";
}

QuindleBarApp::QuindleBarApp(Model& model, std::unique_ptr<platform::StatusItem> item, QObject* parent)
    : QObject(parent),
      model_(model),
      item_(std::move(item)),
      panel_(std::make_unique<MenuBarExtraWindow>()),
      settings_(std::make_unique<QWidget>()) {
    // Closing the last window leaves the menu-bar item, and the program, running.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    settings_->setObjectName("rules");
    settings_->setWindowTitle(settingsTitle);
    settings_->resize(settingsWidth, settingsHeight);
    auto* layout = new QVBoxLayout(settings_.get());
    auto* placeholder = new QLabel(settingsTitle, settings_.get());
    placeholder->setAlignment(Qt::AlignCenter);
    placeholder->setFont(Brand::font(Brand::TextStyle::title));
    layout->addWidget(placeholder);

    // The quit command's place: it closes the windows and leaves the menu-bar item running.
    closeWindows_ = new QAction(closeCommand, this);
    closeWindows_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    closeWindows_->setShortcutContext(Qt::ApplicationShortcut);
    connect(closeWindows_, &QAction::triggered, this, [] { closeAppWindows(); });
    // A shortcut works only while its action belongs to a widget, so both windows carry the same
    // action.
    settings_->addAction(closeWindows_);
    panel_->addAction(closeWindows_);

    connect(item_.get(), &platform::StatusItem::activated, this, &QuindleBarApp::togglePanel);
    connect(&model_, &Model::snapChanged, this, [this] {
        redrawIcon();
        refreshPanel();
    });
    connect(&model_, &Model::errorChanged, this, &QuindleBarApp::refreshPanel);
    // The signals tell of later changes only, so the first picture and text are drawn here.
    redrawIcon();
    refreshPanel();
}

QuindleBarApp::~QuindleBarApp() = default;

void QuindleBarApp::redrawIcon() {
    const BarIcon icon = barIcon(state());
    // The image's own "template" text entry says whether the bar may tint it.
    if (icon.image) item_->showImage(*icon.image, icon.image->text("template") == "true");
    else item_->showSymbol(QString::fromStdString(icon.symbol));
}

void QuindleBarApp::refreshPanel() {
    panel_->headline()->setText(QString::fromStdString(panelHeadline(model_.error(), model_.snap())));
    // The size must follow the text, as a new headline may wrap to another number of lines.
    panel_->adjustSize();
}

void QuindleBarApp::togglePanel() {
    if (panel_->isVisible()) {
        panel_->close();
        return;
    }
    // Comes before the placing, which uses the panel's size hint.
    refreshPanel();
    panel_->move(panelPlace(item_->geometry(), panel_->sizeHint()));
    panel_->show();
    panel_->activateWindow();
}

void QuindleBarApp::showSettings() {
    // Set before the window is shown, so that it can come forward as a regular application's
    // window.
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::regular);
    settings_->show();
    settings_->raise();
    settings_->activateWindow();
}

void closeAppWindows() {
    // `topLevelWidgets` returns a list of its own, so closing windows does not disturb the loop.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && hasTitleBar(window)) window->close();
    }
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::accessory);
}

void dismissPanel() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        // Either name is enough: the constructor sets the object name, and the class name may
        // carry a namespace, hence `contains`.
        if (window->objectName().contains("MenuBarExtra") || QString(window->metaObject()->className()).contains("MenuBarExtra"))
            window->close();
    }
}

}  // namespace quindle
