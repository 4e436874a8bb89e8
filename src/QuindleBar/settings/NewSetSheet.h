#pragma once
// The sheet in which the user names a new set. The name is sent at once ("change set add"); the
// daemon makes the set with its own starting rules, and the Sets pane draws the new card
// expanded, ready for its first members, once a snapshot lists it.
//
//   auto* sheet = new NewSetSheet(model, window);
//   sheet->open();                     // Return runs add(), Escape closes it and sends nothing
//   NewSetSheet::check("NEWS", &snapshot)   // "You already have a set called news."

#include <optional>
#include <string>

#include <QDialog>

#include "changes/Snapshot.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

class Model;

class NewSetSheet : public QDialog {
public:
    static constexpr int width = 420;
    static constexpr const char* badName = "A short name: letters, numbers, dashes.";

    /// The name as it is added: spaces and tabs trimmed at both ends (line breaks stay, and are
    /// refused), lower-cased.
    static std::string normalised(const std::string& typed);
    /// Why the typed name cannot be added; none when it can. `s` is the model's snapshot.
    static std::optional<std::string> check(const std::string& typed, const Snapshot* s);
    /// "Next" is offered once the name, trimmed of spaces and tabs, is not empty.
    static bool nextEnabled(const std::string& typed);

    explicit NewSetSheet(Model& model, QWidget* parent = nullptr);

    /// Checks and sends the name, hands it to the Sets pane and closes; or shows what is wrong.
    void add();

    QLineEdit* field() const { return field_; }
    /// The last refusal; hidden while there is none.
    QLabel* problemLabel() const { return problem_; }
    QPushButton* nextButton() const { return next_; }
    QPushButton* cancelButton() const { return cancel_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    Model& model_;
    QLineEdit* field_;
    QLabel* problem_;
    QPushButton* cancel_;
    QPushButton* next_;
};

}  // namespace quindle
