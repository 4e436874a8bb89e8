#pragma once
// A small panel that floats over the windows of every application without taking the keyboard
// focus or bringing this application forward: the application in front stays in front.
//
//   auto panel = std::make_unique<FloatingPanel>("Quindle");
//   panel->setContent(view);        // the panel takes the view's fitting size
//   panel->showCentred();           // centred on the main screen, above other windows
//   panel->orderOut();              // off the screen; the panel can be shown again
//
// On this machine it is a tool window that stays on top, is shown without being activated and
// does not accept focus. Closing it only hides it. Needs a QApplication; main thread only.

#include <QString>
#include <QWidget>

namespace quindle::platform {

class FloatingPanel : public QWidget {
    Q_OBJECT

public:
    explicit FloatingPanel(const QString& title);
    ~FloatingPanel() override;

    /// Makes `content` the panel's only child and sizes the panel to fit it.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    /// Centres the panel on the main screen and shows it in front of every window, without
    /// activating it.
    void showCentred();
    /// Takes the panel off the screen.
    void orderOut();

private:
    QWidget* content_ = nullptr;
};

}  // namespace quindle::platform
