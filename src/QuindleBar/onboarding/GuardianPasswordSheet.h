#pragma once
// The sheet in which a new administrator password is handed to the Zorivode in person: covered
// until the Zorivode says who they are, shown once, typed back. It keeps nothing of its own but
// whether the password was revealed; its owner holds the password, the typed text, the problem
// and the busy flag, hands them in with `update`, and alone compares, keeps and throws away.
//
//   auto* sheet = new GuardianPasswordSheet({.typed = ..., .confirm = ..., .later = ...}, window);
//   sheet->update(password, typed, problem, busy);
//   sheet->open();

#include <functional>
#include <optional>
#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

class GuardianPasswordSheet : public QDialog {
public:
    struct Owner {
        /// What the Zorivode typed, as they type it.
        std::function<void(const std::string&)> typed;
        std::function<void()> confirm;
        /// Whether the password was revealed in this sheet.
        std::function<void(bool shown)> later;
        /// The window system closed the sheet (Escape, the close box).
        std::function<void()> dismissed;
    };

    static constexpr int width = 480, margin = 24;
    static constexpr const char* title = "For your Zorivode";
    static constexpr const char* warning =
        "If you're not the Zorivode, look away now. The password is shown once. Your Zorivode writes it down and "
        "keeps it out of your reach.";
    static constexpr const char* revealTitle = "I'm the Zorivode. Show it";
    static constexpr const char* typeBack = "Type it back to confirm you have it";
    static constexpr const char* fieldPlaceholder = "Administrator password";
    static constexpr const char* closingNote = "Closing this throws the password away. The next time is a new one.";

    /// "Confirm" is enabled once revealed, with something typed (spaces count), while not busy.
    static bool confirmEnabled(bool shown, const std::string& typed, bool busy);

    explicit GuardianPasswordSheet(Owner owner, QWidget* parent = nullptr);

    /// What the owner holds now.
    void update(const std::optional<std::string>& password, const std::string& typed, const std::string& problem,
                bool busy);
    bool shown() const { return shown_; }
    /// Reveals the password (the reveal button).
    void reveal();

    QLabel* passwordLabel() const { return password_; }
    QLabel* problemLabel() const { return problem_; }
    QLabel* noteLabel() const { return note_; }
    QLineEdit* field() const { return field_; }
    QPushButton* revealButton() const { return reveal_; }
    QPushButton* laterButton() const { return later_; }
    QPushButton* confirmButton() const { return confirm_; }
    QWidget* typeBackGroup() const { return group_; }

    /// Closed by the window system: the owner hears of it; the sheet itself never closes.
    void reject() override;

private:
    void refresh();

    Owner owner_;
    bool shown_ = false;
    std::optional<std::string> secret_;
    std::string typed_;
    bool busy_ = false;

    QLabel* password_ = nullptr;
    QPushButton* reveal_ = nullptr;
    QWidget* group_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* later_ = nullptr;
    QPushButton* confirm_ = nullptr;
    QLabel* note_ = nullptr;
};

}  // namespace quindle
