#pragma once
// The sheet in which the user starts keeping a new code: a name and the number of digits. The
// web service makes the digits; on success the sheet closes and the pane opens the set screen
// for the new code. The typed name and digit count live in the pane's model, so Cancel keeps
// them for the next opening and a failed add leaves them in place.
//
//   auto* sheet = new AddCodeSheet(codes, window);   // window-modal, 400 wide
//   sheet->open();                                   // Return makes the code, Escape cancels

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace quindle {

class CodesPaneModel;
namespace ui {
class Segmented;
}

class AddCodeSheet : public QDialog {
public:
    static constexpr int sheetWidth = 400;
    /// The digit picker's width: five segments of a Mac segmented control.
    static constexpr int digitsWidth = 240;

    explicit AddCodeSheet(CodesPaneModel& codes, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    /// The digit picker: segments 4 to 8, each tagged with its count.
    ui::Segmented* digitPicker() const { return digits_; }
    QPushButton* makeButton() const { return make_; }
    QPushButton* cancelButton() const { return cancel_; }

    /// "Make a code", as its button and Return do.
    void make();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void follow();

    CodesPaneModel& codes_;
    QLineEdit* name_ = nullptr;
    ui::Segmented* digits_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* make_ = nullptr;
};

}  // namespace quindle
