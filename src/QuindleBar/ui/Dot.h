#pragma once
// A small filled dot that says a state by its colour (the save bar's, the Breaks pane's presence).
//
//   auto* dot = new Dot(8, Brand::cobalt);
//   dot->setColour(Look::orange);

#include <QColor>
#include <QWidget>

namespace quindle::ui {

class Dot : public QWidget {
public:
    Dot(int side, QColor colour, QWidget* parent = nullptr);
    QColor colour() const { return colour_; }
    void setColour(QColor colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor colour_;
};

}  // namespace quindle::ui
