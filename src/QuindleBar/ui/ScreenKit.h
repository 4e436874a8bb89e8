#pragma once
// The blocks a screen of the wizard, the installer, the set-up window and the Codes pane build
// from: the bold title over its lead, the wide button of the main action, the hairline, the busy
// spinner and its line, and the one way to tint a text.
//
//   column->addWidget(new ScreenTitle("Install Quindle", "It takes a minute."));
//   column->addWidget(new BigButton("Continue", true, false, [&] { model.next(); }));

#include <functional>
#include <string>

#include <QPushButton>
#include <QWidget>

class QColor;
class QLabel;

namespace quindle::ui {

/// A screen's bold title over its grey lead (none when empty), 18 points above what follows.
class ScreenTitle : public QWidget {
public:
    ScreenTitle(const std::string& title, const std::string& lead, QWidget* parent = nullptr);
    QLabel* titleLabel() const { return title_; }
    QLabel* leadLabel() const { return lead_; }  ///< nullptr without a lead

private:
    QLabel* title_;
    QLabel* lead_ = nullptr;
};

/// The wide button of a screen's main action: cobalt when prominent, a quiet grey otherwise.
class BigButton : public QPushButton {
public:
    BigButton(const std::string& title, bool prominent, bool disabled, std::function<void()> action,
              QWidget* parent = nullptr);
};

/// A one-point line from `inset` to the trailing edge.
class Hairline : public QWidget {
public:
    explicit Hairline(int inset, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int inset_;
};

/// A small turning arc, shown while something is under way.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {16, 16}; }
    /// Stands at its first angle from now on: a picture of it is the same whenever it is taken.
    void standStill();
    int angle() const { return angle_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int angle_ = 0;
    int timer_ = 0;
    bool still_ = false;
};

/// The line of something under way: the spinner, then `text` (which it takes in). Shown and
/// hidden as one.
QWidget* busyLine(QLabel* text, QWidget* parent = nullptr);

/// A text's colour, set through the widget's palette.
void tint(QWidget* widget, const QColor& colour);

}  // namespace quindle::ui
