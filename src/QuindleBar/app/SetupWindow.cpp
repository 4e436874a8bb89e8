/*
 * Builds the set-up window on first use, shows it again on later calls and turns key presses in it
 * into step moves and button presses. `show` starts the model, makes the frame, view and key
 * filter if they are missing, then switches the application to the regular policy and raises the
 * window. The filter sits on the application object and reads the window and view through its
 * owner, so it lets every key through while there is no window. Closing ends the session but keeps
 * the widgets; `forget` destroys them.
 */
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

namespace quindle {

namespace {

class Frame : public QWidget {
public:
    explicit Frame(SetupModel& model) : QWidget(nullptr, Qt::Window), model_(model) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        model_.forgetSecrets(SetupSecrets::Moment::windowClosed);
        model_.endSession();
        // The window is still visible while its close event runs, so it passes itself as the one
        // to leave out.
        if (!otherWindowVisible(this)) platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::accessory);
    }

private:
    SetupModel& model_;
};

/// A text field, text view or editable box has the keys: arrows and Return belong to it.
bool editingText(const QWidget* focus) {
    // Without a focus widget nothing is being edited. Read-only text does not count either, so
    // selectable text does not hold on to the keys.
    if (!focus) return false;
    if (auto* line = qobject_cast<const QLineEdit*>(focus)) return !line->isReadOnly();
    if (auto* text = qobject_cast<const QTextEdit*>(focus)) return !text->isReadOnly();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(focus)) return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(focus)) return true;
    if (auto* box = qobject_cast<const QComboBox*>(focus)) return box->isEditable();
    return false;
}

}  // namespace

/// Looks at every key press of the application and takes the set-up window's own.
class SetupWindow::Keys : public QObject {
public:
    explicit Keys(SetupWindow& owner) : owner_(owner) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        // The filter sees the key presses of the whole application. Those sent to a QWindow rather
        // than a widget, or to a widget in another window such as a dialog, go on untouched.
        if (!owner_.window_ || !owner_.view_ || !widget || widget->window() != owner_.window_) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        SetupModel& model = owner_.view_->model();
        const auto footer = SetupLayout::footer(model);
        // The footer is worked out anew for each press, so the choice follows the model's present
        // state. Returning true below stops the press from reaching the focused widget as well.
        switch (SetupLayout::key(key->key(), key->modifiers(), editingText(owner_.window_->focusWidget()), footer)) {
        case SetupLayout::Key::pass: return false;
        case SetupLayout::Key::down: model.moveStep(1); return true;
        case SetupLayout::Key::up: model.moveStep(-1); return true;
        case SetupLayout::Key::next: owner_.view_->pressNext(); return true;
        case SetupLayout::Key::done: owner_.view_->pressDone(); return true;
        }
        return false;
    }

private:
    SetupWindow& owner_;
};

SetupWindow::SetupWindow(Hooks hooks) : hooks_(std::move(hooks)) {}

SetupWindow::~SetupWindow() { forget(); }

void SetupWindow::show() {
    if (!hooks_.model) return;
    SetupModel& model = *hooks_.model;
    model.start();
    if (!window_) {
        auto* window = new Frame(model);
        window->setWindowTitle(title);
        window->resize(width, height);
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->setMinimumSize(minimumWidth, minimumHeight);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        SetupView::Options options = hooks_.view;
        InstallSeams* install = hooks_.install;
        // Replaces any `done` the caller gave. It captures the seams pointer and not this object,
        // and does nothing when there are no seams or the agent is not wanted.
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
        view_ = new SetupView(model, std::move(options), window);
        layout->addWidget(view_);
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            // Centres within the area the menu bar and Dock leave free: a 1080 by 820 window in a
            // free area of 1440 by 900 at the origin lands at (180, 40).
            QRect frame(QPoint(), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        // The filter outlives `forget`, so a window made later reuses it; a second one would
        // handle keys twice.
        if (!keys_) {
            keys_ = std::make_unique<Keys>(*this);
            QCoreApplication::instance()->installEventFilter(keys_.get());
        }
        window_ = window;
    }
    // Needed at each `show`, not just the first, because closing may have set the accessory
    // policy.
    platform::ActivationPolicy::set(platform::ActivationPolicy::Policy::regular);
    window_->show();
    window_->raise();
    window_->activateWindow();
}

void SetupWindow::forget() {
    // The view is the window's child and goes with it, so both pointers are cleared together.
    // Before the first `show` this deletes a null pointer, which does nothing.
    delete window_;
    window_ = nullptr;
    view_ = nullptr;
}

}  // namespace quindle
