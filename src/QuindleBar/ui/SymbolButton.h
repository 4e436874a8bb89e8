#pragma once
// The small flat button of one symbol and no bezel (a chip's remove cross, a banner's close
// cross). A style sheet draws it, so no ring of the style's shows where the keyboard is: it draws
// the shared ring itself, as a circle `ringInset` inside its edge.
//
//   auto* close = new SymbolButton("xmark", 10, Look::secondary(palette()), Look::focusRingReach, this);

#include <string>

#include <QToolButton>

class QColor;

namespace quindle::ui {

class SymbolButton : public QToolButton {
public:
    SymbolButton(const std::string& symbol, int side, const QColor& colour, double ringInset, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double ringInset_;
};

}  // namespace quindle::ui
