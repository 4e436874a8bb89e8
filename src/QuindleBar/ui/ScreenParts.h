#pragma once
// The small pieces the wizard's screens build from: wrapping labels in the screen's fonts, the
// screen's column, a symbol that can change, and a button drawn as a link.
//
//   auto* column = ScreenParts::stack(this, 14);
//   column->addWidget(ScreenParts::label("Adult sites, always blocked", bold));

#include <functional>
#include <optional>
#include <string>

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle::ui::ScreenParts {

/// Plain text that wraps over as many lines as it needs, in the font and (when given) colour.
QLabel* label(const std::string& text, const QFont& font, std::optional<QColor> colour = std::nullopt);
/// The secondary text colour of the application's appearance.
QColor secondary();
/// A column without margins filling `screen`, its views `spacing` apart.
QVBoxLayout* stack(QWidget* screen, int spacing = 0);
/// A button drawn as cobalt words alone, lined up with the text around it.
QPushButton* linkButton(const std::string& title, std::function<void()> action);

/// The face of a card that can be chosen, inside `rect` with `radius`: cobalt at `selectedFill`
/// and a cobalt edge 1.5 wide when selected, else the primary colour at 0.05 with its edge at 0.1,
/// 1 wide.
void paintChoice(QPainter& painter, const QRectF& rect, double radius, bool selected, double selectedFill,
                 const QPalette& palette);

/// A card that is a button as a whole, drawn with `paintChoice` (and a ring while it has the
/// keyboard focus). It shows the model's selection (`setChecked`) but a press does not change it:
/// the press only asks the model, whose answer comes back as the selection. Its texts are grey
/// where they were made grey (a button's children otherwise take the button's text colour).
class ChoiceButton : public QAbstractButton {
public:
    ChoiceButton(const std::string& name, double radius, double selectedFill, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void nextCheckState() override {}

private:
    double radius_;
    double selectedFill_;
};

/// A screen's main button at its natural width: cobalt, of the large size, its title semibold.
QPushButton* largeButton(const std::string& title, std::function<void()> action);

/// A symbol drawn fitted in a square of `side` points; the symbol and its colour can change.
class ScreenSymbol : public QWidget {
public:
    ScreenSymbol(std::string name, QColor colour, int side, QWidget* parent = nullptr);
    void set(std::string name, QColor colour);
    const std::string& name() const { return name_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    QColor colour_;
};

/// A rounded face (radius 12) behind grouped rows: the primary colour at `opacity`, or `tint`
/// at that opacity when one is given.
class CardFace : public QWidget {
public:
    explicit CardFace(double opacity = 0.05, QColor tint = QColor(), QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double opacity_;
    QColor tint_;
};

}  // namespace quindle::ui::ScreenParts
