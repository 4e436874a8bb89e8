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

namespace quindle::RehearsalWindow {

namespace {

struct Kept {
    QWidget* window = nullptr;
    OnboardingModel* model = nullptr;
    OnboardingView* view = nullptr;
    /// Every rehearsal's backend. An answer of an earlier rehearsal may still be on its way when
    /// the next one starts; its backend stays, so that answer ends on a live object and goes
    /// nowhere (its model is gone). They hold nothing, so keeping them costs next to nothing.
    std::vector<std::unique_ptr<RehearsalOnboarding>> backends;
};

Kept& kept() {
    static Kept k;
    return k;
}

}  // namespace

void show(SteadyClock& steadyClock) {
    Kept& k = kept();
    auto& backend = *k.backends.emplace_back(std::make_unique<RehearsalOnboarding>(&steadyClock));
    auto* model = new OnboardingModel(backend, &steadyClock);

    const bool made = k.window != nullptr;
    if (!made) {
        k.window = new QWidget(nullptr, Qt::Window);
        auto* layout = new QVBoxLayout(k.window);
        layout->setContentsMargins(0, 0, 0, 0);
        k.window->resize(width, height);
    }
    QWidget* window = k.window;
    window->setWindowTitle(title);
    model->onFinish = [window] { window->close(); };

    // The new wizard replaces the one shown before; the old model, its child, goes with its view.
    if (k.view) {
        k.view->hide();
        k.view->deleteLater();
    }
    k.view = new OnboardingView(*model);
    model->setParent(k.view);
    k.model = model;
    window->layout()->addWidget(k.view);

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

QWidget* window() { return kept().window; }

OnboardingModel* model() { return kept().model; }

}  // namespace quindle::RehearsalWindow
