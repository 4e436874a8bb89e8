#pragma once
// The sheet in which a new administrator password is handed to the Zorivode in person: they say
// they are the Zorivode, see the password once, write it down and type it back. The sheet keeps
// nothing but whether it has revealed the password; its owner holds the password, the typed
// text, the problem and the busy flag, and alone compares, keeps, expires and drops them. The
// sheet never closes itself: "Later" (and Escape) tell the owner, who closes it. The wizard
// (InPersonPassword.h) and the set-up window's in-person card own one each.
//
//   auto* sheet = new GuardianPasswordSheet(owner.values(), window);
//   sheet->onTyped = [&](std::string t) { owner.setTyped(t); };
//   sheet->onConfirm = [&] { owner.confirm(); };           // starts the owner's task
//   sheet->onLater = [&](bool revealed) { owner.later(revealed); };
//   sheet->open();
//   ... sheet->setValues(owner.values());                   // whenever the owner changes

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedLayout;

namespace quindle::ui {

class GuardianPasswordSheet : public QDialog {
public:
    /// The owner's side of the sheet.
    struct Values {
        std::optional<std::string> password;  ///< none: nothing to reveal
        std::string typed;
        std::string problem;
        bool busy = false;
    };

    static constexpr int sheetWidth = 480;
    static constexpr const char* heading = "For your Zorivode";
    static constexpr const char* warning =
        "If you're not the Zorivode, look away now. The password is shown once. Your Zorivode writes it down and "
        "keeps it out of your reach.";
    static constexpr const char* revealTitle = "I'm the Zorivode. Show it";
    static constexpr const char* typeBack = "Type it back to confirm you have it";
    static constexpr const char* placeholder = "Administrator password";
    static constexpr const char* closingNote = "Closing this throws the password away. The next time is a new one.";

    /// What the sheet decides, for a window or a test.
    static bool canReveal(const Values& values) { return values.password.has_value(); }
    /// The password as the sheet shows it: words of more than three in two lines of even length
    /// ("copper meadow bridge" over "falcon fig quill"), so no word is left alone on a line.
    static std::string shownLines(const std::string& password);
    /// Confirm: revealed, something typed (spaces count), the owner not busy.
    static bool canConfirm(bool shown, const Values& values) { return shown && !values.typed.empty() && !values.busy; }

    /// Starts with the password hidden, or shown when `shown` (a render that asks for expanded
    /// views).
    explicit GuardianPasswordSheet(Values values, bool shown = false, QWidget* parent = nullptr);

    /// The owner's values changed.
    void setValues(Values values);
    bool shown() const { return shown_; }

    /// The typed text changed in the field.
    std::function<void(std::string)> onTyped = [](std::string) {};
    /// Confirm or Return: starts the owner's confirmation.
    std::function<void()> onConfirm = [] {};
    /// Later: whether the password was revealed in this sheet.
    std::function<void(bool revealed)> onLater = [](bool) {};

    // What tests look at.
    QPushButton* revealButton() const { return reveal_; }
    QLabel* passwordLabel() const { return passwordText_; }
    QWidget* typeBackGroup() const { return group_; }
    QLineEdit* field() const { return field_; }
    QLabel* problemLabel() const { return problem_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* confirmButton() const { return confirm_; }
    QLabel* noteLabel() const { return note_; }

    /// Escape is Later: the owner decides whether the sheet goes.
    void reject() override;

private:
    void reveal();
    void refresh();

    Values values_;
    bool shown_;
    QStackedLayout* box_;
    QPushButton* reveal_;
    QLabel* passwordText_;
    QWidget* group_;
    QLineEdit* field_;
    QLabel* problem_;
    QPushButton* later_;
    QPushButton* confirm_;
    QLabel* note_;
};

}  // namespace quindle::ui
