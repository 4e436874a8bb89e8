#pragma once
// The small pieces the wizard's screens build from: wrapping labels in the screen's fonts, the
// screen's column, a symbol that can change, and a button drawn as a link.
//
//   auto* column = ScreenParts::stack(this, 14);
//   column->addWidget(ScreenParts::label("Adult sites, always blocked", bold));

#include <functional>
#include <optional>
#include <string>

#include <QColor>
#include <QFont>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle::ScreenParts {

/// Plain text that wraps over as many lines as it needs, in the font and (when given) colour.
QLabel* label(const std::string& text, const QFont& font, std::optional<QColor> colour = std::nullopt);
/// The secondary text colour of the application's appearance.
QColor secondary();
/// A column without margins filling `screen`, its views `spacing` apart.
QVBoxLayout* stack(QWidget* screen, int spacing = 0);
/// A button drawn as cobalt words alone, lined up with the text around it.
QPushButton* linkButton(const std::string& title, std::function<void()> action);

/// Makes a button that holds texts draw them as on the window: a button's children would
/// otherwise take the button's text colour and ignore the grey they were given.
void standOnWindow(QWidget* button);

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

}  // namespace quindle::ScreenParts
