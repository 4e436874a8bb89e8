/*
 * Each show() builds a backend, a model on that backend and a view on that model, then puts the
 * view into one kept top-level window and brings the window forward. The window owns the view and
 * the view owns the model, while the backends belong to the holder, which releases them after the
 * window.
 */
#include "onboarding/RehearsalWindow.h"

#include <memory>
#include <vector>

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

#include "ActivationPolicy.h"
#include "models/OnboardingModel.h"
#include "models/RehearsalOnboarding.h"
#include "onboarding/OnboardingView.h"

namespace quindle {

RehearsalWindow::RehearsalWindow(SteadyClock& steadyClock) : steadyClock_(steadyClock) {}

// The window, with the view and model in it, goes before the backends its model asks.
RehearsalWindow::~RehearsalWindow() { delete window_; }

void RehearsalWindow::show() {
    auto& backend = *backends_.emplace_back(std::make_unique<RehearsalOnboarding>(&steadyClock_));
    auto* model = new OnboardingModel(backend, &steadyClock_);

    const bool made = window_ != nullptr;
    if (!made) {
        window_ = new QWidget(nullptr, Qt::Window);
        auto* layout = new QVBoxLayout(window_);
        layout->setContentsMargins(0, 0, 0, 0);
        window_->resize(width, height);
    }
    QWidget* window = window_;
    window->setWindowTitle(title);
    // Captures the window pointer, not the holder. Closing merely hides the window, as
    // WA_DeleteOnClose is off, so a later show() can use it again.
    model->onFinish = [window] { window->close(); };

    // The new wizard replaces the one shown before; the old model, its child, goes with its view.
    if (view_) {
        // deleteLater() leaves the old view in the layout until the event loop runs, so it is
        // hidden now to leave the new one the whole space.
        view_->hide();
        view_->deleteLater();
    }
    view_ = new OnboardingView(*model);
    model->setParent(view_);
    model_ = model;
    window->layout()->addWidget(view_);

    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setMinimumSize(minimumWidth, minimumHeight);
    if (!made) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
    }
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::regular);
    window->show();
    window->raise();
    window->activateWindow();
}

}  // namespace quindle
