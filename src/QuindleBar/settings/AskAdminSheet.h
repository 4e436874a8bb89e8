#pragma once
// The sheet in which the user asks for an administrator window from the Admin pane: how long a
// window lasts and the pause before it, the reason (the Zorivode sees it), Cancel and Ask.
//
//   auto* sheet = new AskAdminSheet(model, snapshot, window);
//   sheet->open();                      // Escape closes it and sends nothing
//   sheet->setSnapshot(newer);          // each redraw of the pane; the typed reason stays
//
// The reason is sent as one word after "admin", its spaces and tabs cut from both ends.

#include <cstdint>
#include <string>
#include <string_view>

#include <QDialog>

#include "changes/Snapshot.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

class Model;

class AskAdminSheet : public QDialog {
public:
    /// "On for 15 min, after a 1 hour pause. Your Zorivode sees what it's for."
    static std::string intro(const Snapshot::Admin& admin);
    /// "What's it for? (at least 20 characters)"
    static std::string placeholder(const Snapshot::Admin& admin);
    /// The reason, trimmed, has at least the fewest characters (as the user sees them), a window
    /// may be asked for and no command is under way.
    static bool ready(std::string_view reason, const Snapshot::Admin& admin, bool busy);

    AskAdminSheet(Model& model, const Snapshot& snapshot, QWidget* parent = nullptr);

    void setSnapshot(const Snapshot& snapshot);
    bool ready() const;
    /// Sends "admin" and the trimmed reason and closes the sheet; nothing while not ready.
    void ask();

    QLineEdit* field() const { return field_; }
    QLabel* introLabel() const { return intro_; }
    QPushButton* askButton() const { return ask_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    Model& model_;
    Snapshot::Admin admin_;
    QLabel* intro_;
    QLineEdit* field_;
    QPushButton* cancel_;
    QPushButton* ask_;
};

}  // namespace quindle
