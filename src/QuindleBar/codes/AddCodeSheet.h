#pragma once
// The sheet in which the user starts keeping a new code: a name and the number of digits. The
// web service makes the digits; on success the sheet closes and the pane opens the set screen
// for the new code. The typed name and digit count live in the pane's model, so Cancel keeps
// them for the next opening and a failed add leaves them in place.
//
//   auto* sheet = new AddCodeSheet(codes, window);   // window-modal, 400 wide
//   sheet->open();                                   // Return makes the code, Escape cancels

#include <vector>

#include <QDialog>

class QAbstractButton;
class QLineEdit;
class QPushButton;

namespace quindle {

class CodesPaneModel;

class AddCodeSheet : public QDialog {
public:
    static constexpr int sheetWidth = 400;

    explicit AddCodeSheet(CodesPaneModel& codes, QWidget* parent = nullptr);

    QLineEdit* nameField() const { return name_; }
    /// The digit segments, 4 to 8 in order.
    const std::vector<QAbstractButton*>& digitButtons() const { return digits_; }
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
    std::vector<QAbstractButton*> digits_;
    QPushButton* cancel_ = nullptr;
    QPushButton* make_ = nullptr;
};

}  // namespace quindle
