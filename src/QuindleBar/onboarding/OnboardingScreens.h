#pragma once
// The wizard's first screens: the welcome, the e-mail address, the code, the password and the
// returning member's summary. Each is made anew when its screen is shown, binds its fields to the
// model and starts the model's operations; failures reach the user through the frame's problem
// line only. The later screens have files of their own (GuardianScreen.h, LimitScreen.h,
// RulesScreen.h, ProtectScreen.h, DoneScreen.h).
//
//   auto* screen = new EmailScreen(model);   // the wizard's frame makes the current screen

#include <string>

#include <QColor>
#include <QWidget>

#include "models/OnboardingModel.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

namespace ui {
class BigButton;
class ScreenTitle;
}  // namespace ui

/// The system purple of the feature and summary rows, in the widget's appearance.
QColor systemPurple(const QPalette& palette);

class WelcomeScreen : public QWidget {
public:
    explicit WelcomeScreen(OnboardingModel& model, QWidget* parent = nullptr);
    /// One feature row: a tinted symbol tile beside a semibold title over a grey text.
    static QWidget* point(const std::string& symbol, const QColor& colour, const std::string& title,
                          const std::string& text);
    QLabel* icon() const { return icon_; }  ///< nullptr when the icon image is missing
    QPushButton* start() const { return start_; }

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    OnboardingModel& model_;
    QLabel* icon_ = nullptr;
    QPushButton* start_;
};

class EmailScreen : public QWidget {
public:
    explicit EmailScreen(OnboardingModel& model, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    ui::BigButton* proceed() const { return continue_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    OnboardingModel& model_;
    QLineEdit* field_;
    ui::BigButton* continue_;
};

/// The six boxes over the hidden field that holds the code.
class CodeEntry : public QWidget {
public:
    explicit CodeEntry(OnboardingModel& model, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    /// The highlighted box, as drawn.
    std::optional<int> active() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OnboardingModel& model_;
    QLineEdit* field_;
};

class CodeScreen : public QWidget {
public:
    explicit CodeScreen(OnboardingModel& model, QWidget* parent = nullptr);
    CodeEntry* entry() const { return entry_; }
    QLabel* note() const { return note_; }          ///< nullptr in the second-code form
    QPushButton* resend() const { return resend_; }  ///< nullptr in the second-code form
    QPushButton* other() const { return other_; }
    QPushButton* confirm() const { return confirm_; }
    QString titleText() const;
    QString leadText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    /// Cleans a new code, and submits a clean full one.
    void codeChanged();

    OnboardingModel& model_;
    ui::ScreenTitle* title_;
    CodeEntry* entry_;
    QLabel* note_ = nullptr;
    QPushButton* resend_ = nullptr;
    QPushButton* other_;
    QPushButton* confirm_;
};

class PasswordScreen : public QWidget {
public:
    explicit PasswordScreen(OnboardingModel& model, QWidget* parent = nullptr);
    QLineEdit* field() const { return field_; }
    ui::BigButton* proceed() const { return continue_; }
    QString leadText() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    OnboardingModel& model_;
    ui::ScreenTitle* title_;
    QLineEdit* field_;
    ui::BigButton* continue_;
};

class BackScreen : public QWidget {
public:
    explicit BackScreen(OnboardingModel& model, QWidget* parent = nullptr);
    /// One row of the summary card: a tinted symbol tile beside a title over a grey detail.
    static QWidget* row(const std::string& symbol, const QColor& colour, const std::string& title,
                        const std::string& detail);
    QPushButton* protect() const { return protect_; }

private:
    QPushButton* protect_;
};

}  // namespace quindle
