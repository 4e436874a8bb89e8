/*
 * Keeps a tool window above the others without taking the keyboard focus, sized to the one content
 * widget it holds and centred on the primary screen when shown.
 */
#include "FloatingPanel.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace quindle::platform {

FloatingPanel::FloatingPanel(const QString& title)
    : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setObjectName("FloatingPanel");
    setWindowTitle(title);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Ties the window to the layout's size hint, so it follows its content and cannot be resized
    // by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

FloatingPanel::~FloatingPanel() = default;

void FloatingPanel::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        // Deleted later from the event loop, so content may be replaced from within its own signal
        // handler.
        content_->deleteLater();
    }
    content_ = content;
    if (content_) layout()->addWidget(content_);
    adjustSize();
}

void FloatingPanel::showCentred() {
    adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    show();
    raise();
}

void FloatingPanel::orderOut() { hide(); }

}  // namespace quindle::platform
