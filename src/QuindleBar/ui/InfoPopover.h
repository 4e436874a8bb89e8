#pragma once
// The small window of text an information button opens: plain callout text that wraps, a margin
// all round, at a fixed width. A click anywhere else closes it; a press of its own button closes
// it too, without opening it again (that press is not handed on to the button).
//
//   auto* pop = new InfoPopover(button, hint, 300, 12);
//   pop->move(...);
//   pop->show();

#include <string>

#include <QFrame>
#include <QPointer>

class QAbstractButton;
class QLabel;

namespace quindle::ui {

class InfoPopover : public QFrame {
public:
    /// A popup owned by `anchor`'s window, deleted when it closes.
    InfoPopover(QAbstractButton* anchor, const std::string& text, int width, int margin);
    QLabel* textLabel() const { return text_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QPointer<QAbstractButton> anchor_;
    QLabel* text_;
};

}  // namespace quindle::ui
