#include "app/SetupWindow.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QVBoxLayout>

#include "ActivationPolicy.h"
#include "app/QuindleBarApp.h"
#include "ground/LaunchSeams.h"
#include "install/InstallerView.h"
#include "models/SetupModel.h"
#include "onboarding/OnboardingView.h"

namespace quindle::SetupWindow {

namespace {

class Frame;

struct Kept {
    Hooks hooks;
    Frame* window = nullptr;
    SetupView* view = nullptr;
    QObject* keys = nullptr;
};

Kept& kept() {
    static Kept k;
    return k;
}

class Frame : public QWidget {
public:
    explicit Frame(SetupModel& model) : QWidget(nullptr, Qt::Window), model_(model) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        model_.forgetSecrets(SetupSecrets::Moment::windowClosed);
        model_.endSession();
        if (!otherWindowVisible(this)) platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::accessory);
    }

private:
    SetupModel& model_;
};

/// A text field, text view or editable box has the keys: arrows and Return belong to it.
bool editingText(const QWidget* focus) {
    if (!focus) return false;
    if (auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(focus)) return true;
    if (auto* box = qobject_cast<const QComboBox*>(focus)) return box->isEditable();
    return false;
}

/// Looks at every key press of the application and takes the set-up window's own.
class Keys : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        Kept& k = kept();
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!k.window || !k.view || !widget || widget->window() != k.window) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        SetupModel& model = k.view->model();
        const auto footer = SetupLayout::footer(model);
        switch (SetupLayout::key(key->key(), key->modifiers(), editingText(k.window->focusWidget()), footer)) {
        case SetupLayout::Key::pass: return false;
        case SetupLayout::Key::down: model.moveStep(1); return true;
        case SetupLayout::Key::up: model.moveStep(-1); return true;
        case SetupLayout::Key::next: k.view->pressNext(); return true;
        case SetupLayout::Key::done: k.view->pressDone(); return true;
        }
        return false;
    }
};

}  // namespace

void configure(Hooks hooks) { kept().hooks = std::move(hooks); }

void show() {
    Kept& k = kept();
    if (!k.hooks.model) return;
    SetupModel& model = *k.hooks.model;
    model.start();
    if (!k.window) {
        auto* window = new Frame(model);
        window->setWindowTitle(title);
        window->resize(width, height);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setMinimumSize(minimumWidth, minimumHeight);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        SetupView::Options options = k.hooks.view;
        InstallSeams* install = k.hooks.install;
        options.done = [install] {
            if (install && install->loginAgentWanted()) install->handOverAndQuit();
        };
        if (!options.wizardView)
            options.wizardView = [](OnboardingModel& wizard, QWidget* parent) -> QWidget* {
                return new OnboardingView(wizard, parent);
            };
        if (!options.installerView)
            options.installerView = [](SetupModel& m, const std::string& feed, QWidget* parent) -> QWidget* {
                return new InstallerView(m, {.feed = feed}, parent);
            };
        k.view = new SetupView(model, std::move(options), window);
        layout->addWidget(k.view);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        if (!k.keys) {
            k.keys = new Keys(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(k.keys);
        }
        k.window = window;
    }
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::regular);
    k.window->show();
    k.window->raise();
    k.window->activateWindow();
}

QWidget* window() { return kept().window; }
SetupView* view() { return kept().view; }

void forget() {
    Kept& k = kept();
    delete k.window;
    k.window = nullptr;
    k.view = nullptr;
}

}  // namespace quindle::SetupWindow
