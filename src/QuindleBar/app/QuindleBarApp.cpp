#include "app/QuindleBarApp.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

#include "ActivationPolicy.h"
#include "ground/Brand.h"
#include "ground/LaunchSeams.h"
#include "panel/PanelView.h"
#include "settings/SettingsView.h"

namespace quindle {

namespace {

/// Where the panel opens before the panel places itself: under the item, kept on the item's screen.
QPoint panelPlace(const QRect& item, QSize panel) {
    QScreen* screen = item.isEmpty() ? QGuiApplication::primaryScreen() : QGuiApplication::screenAt(item.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect room = screen ? screen->availableGeometry() : QRect(0, 0, 1440, 900);
    QPoint at = item.isEmpty() ? QPoint(room.right() - panel.width(), room.top()) : item.bottomLeft() + QPoint(0, 4);
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - panel.width())));
    at.setY(std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() - panel.height())));
    return at;
}

}  // namespace

MenuBarExtraWindow::MenuBarExtraWindow(QWidget* parent) : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setObjectName("MenuBarExtraWindow");
}

void MenuBarExtraWindow::setContent(QWidget* content) {
    if (content_) content_->removeEventFilter(this);
    content_ = content;
    if (!content_) return;
    content_->setParent(this);
    content_->move(0, 0);
    content_->show();
    content_->installEventFilter(this);
    resize(content_->size());
}

bool MenuBarExtraWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::Resize) resize(content_->size());
    return QWidget::eventFilter(watched, event);
}

QuindleBarApp::QuindleBarApp(Model& model, std::unique_ptr<platform::StatusItem> item, SetupSeams& setup,
                             BarServices services, QObject* parent)
    : QObject(parent), model_(model), setup_(setup), services_(std::move(services)), item_(std::move(item)) {
    // Closing the last window leaves the menu-bar item, and the program, running.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The quit command's place: it closes the windows and leaves the menu-bar item running.
    closeWindows_ = new QAction(closeCommand, this);
    closeWindows_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    closeWindows_->setShortcutContext(Qt::ApplicationShortcut);
    connect(closeWindows_, &QAction::triggered, this, [] { closeAppWindows(); });

    connect(item_.get(), &platform::StatusItem::activated, this, &QuindleBarApp::togglePanel);
    connect(&model_, &Model::snapChanged, this, &QuindleBarApp::redrawIcon);
    redrawIcon();
}

QuindleBarApp::~QuindleBarApp() = default;

MenuBarExtraWindow& QuindleBarApp::panel() {
    // Made at the first click, not at start: the program runs all day with both windows closed,
    // and every page their widgets, fonts and styles hold costs each of its wakes.
    if (panel_) return *panel_;
    panel_ = std::make_unique<MenuBarExtraWindow>();
    panel_->addAction(closeWindows_);
    // The panel hangs under the item when the item is in the menu bar.
    platform::StatusItem* shownItem = item_.get();
    PanelView::Options panelOptions;
    panelOptions.locator = StatusItemLocator::onScreens([shownItem]() -> std::optional<QRect> {
        if (!shownItem->isShown()) return std::nullopt;
        return shownItem->geometry();
    });
    panelView_ = new PanelView({model_, setup_, [] { dismissPanel(); }, [this] { showSettings(); },
                                [] { QCoreApplication::quit(); }, services_.updater},
                               std::move(panelOptions));
    panel_->setContent(panelView_);
    return *panel_;
}

PanelView& QuindleBarApp::panelView() {
    panel();
    return *panelView_;
}

QWidget& QuindleBarApp::settings() {
    // Made when first asked for, as the panel is.
    if (settings_) return *settings_;
    settings_ = std::make_unique<QWidget>();
    settings_->setObjectName("rules");
    settings_->setWindowTitle(settingsTitle);
    settings_->resize(settingsWidth, settingsHeight);
    auto* layout = new QVBoxLayout(settings_.get());
    layout->setContentsMargins(0, 0, 0, 0);
    // The view names the window after its pane.
    layout->addWidget(new SettingsView(model_, services_.panes, settings_.get()));
    settings_->addAction(closeWindows_);
    return *settings_;
}

void QuindleBarApp::redrawIcon() {
    // Drawn here, where the symbol registry is: the item shows whatever picture it is handed.
    picture_ = barPicture(state());
    item_->showImage(picture_.image, /*isTemplate*/ true);
}

void QuindleBarApp::togglePanel() {
    if (panel_ && panel_->isVisible()) {
        panel_->close();
        return;
    }
    MenuBarExtraWindow& window = panel();
    window.move(panelPlace(item_->geometry(), window.size()));
    window.show();
    window.activateWindow();
}

void QuindleBarApp::showSettings() {
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::regular);
    QWidget& window = settings();
    window.show();
    window.raise();
    window.activateWindow();
}

bool hasTitleBar(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    if (type != Qt::Window && type != Qt::Dialog) return false;
    return !window->windowFlags().testFlag(Qt::FramelessWindowHint);
}

bool otherWindowVisible(const QWidget* except) {
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window != except && window->isVisible() && hasTitleBar(window)) return true;
    return false;
}

void closeAppWindows() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && hasTitleBar(window)) window->close();
    }
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::accessory);
}

void dismissPanel() {
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->objectName().contains("MenuBarExtra") || QString(window->metaObject()->className()).contains("MenuBarExtra"))
            window->close();
    }
}

}  // namespace quindle
