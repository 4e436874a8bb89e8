#pragma once
// The set-up window's Zorivode account page: the hidden administrator account whose password is
// the only key to the Mac. It makes the account, makes it an administrator, lets the Zorivode
// type its password back here, and replaces a password that was seen or that a former Zorivode
// still knows. Where a new password goes is the worker's choice; the page only sends and
// refreshes. `AccountView` decides what shows from the model's `status` and `me`.
//
//   auto* page = new GuardianAccountPage(model);   // the set-up window shows it on its step

#include <string>

#include <QWidget>

#include "setup/SetupPageKit.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

class ConfirmationCard;
class SetupModel;
namespace ui {
class Card;
class Row;
}  // namespace ui

namespace AccountView {

inline constexpr const char* title = "The Zorivode account";
inline constexpr const char* intro =
    "Only the Zorivode's account stays an administrator. Its password is the only key to your Mac, and your Zorivode "
    "holds it, not you. The account is hidden from the login window.";
inline constexpr const char* create = "Create the Zorivode account";
inline constexpr const char* makeAdmin = "Make it an administrator";
inline constexpr const char* replace = "Replace the password";

struct Facts {
    std::string name = "guardian";
    bool exists = false;
    bool admin = false;
    bool accepted = false;
    bool invited = false;
    bool escrow = false;
    bool heldHere = false;  ///< the daemon keeps the password on this Mac
    bool linked = false;    ///< the Mac is registered with the service: a new password goes to the page

    /// A former Zorivode still knows the password: the service holds the keys, the Mac not it.
    bool formerKnows() const { return escrow && !heldHere; }
    static Facts of(const Json& me, const Json& status);
    static Facts of(const SetupModel& m);
};

std::string missingLine(const Facts& f);
std::string createNote(const Facts& f);
/// The status card's line, symbol and note (empty: none).
std::string statusLine(const Facts& f);
std::string statusSymbol(const Facts& f);
/// The card warns (orange) while something is still to do: the account is no administrator, or
/// the former Zorivode knows its password.
bool statusWarns(const Facts& f);
std::string statusNote(const Facts& f);
bool confirmationShown(const Facts& f);
bool replaceShown(const Facts& f);
std::string replaceHeading(const Facts& f);
std::string replaceNote(const Facts& f);
std::string replaceHint(const Facts& f);
bool replaceEnabled(bool busy, const std::string& current);

}  // namespace AccountView

class GuardianAccountPage : public QWidget {
public:
    explicit GuardianAccountPage(SetupModel& model, QWidget* parent = nullptr);
    ~GuardianAccountPage() override;

    // What tests look at.
    ui::Card* createCard() const { return createCard_; }
    QLabel* missingLabel() const { return missing_; }
    QLabel* createNoteLabel() const { return createNote_; }
    QPushButton* createButton() const { return create_; }
    StatusCard* statusCard() const { return status_; }
    QPushButton* makeAdminButton() const { return makeAdmin_; }
    ConfirmationCard* confirmation() const { return confirmation_; }
    ui::Card* replaceCard() const { return replaceCard_; }
    QLabel* replaceHeading() const { return replaceHeading_; }
    QLabel* replaceNote() const { return replaceNote_; }
    ui::Row* currentRow() const { return currentRow_; }
    QLineEdit* currentField() const { return current_; }
    QPushButton* replaceButton() const { return replace_; }

private:
    void refresh();

    SetupModel& m_;
    ui::Card* createCard_ = nullptr;
    QLabel* missing_ = nullptr;
    QLabel* createNote_ = nullptr;
    QPushButton* create_ = nullptr;
    StatusCard* status_ = nullptr;
    QPushButton* makeAdmin_ = nullptr;
    ConfirmationCard* confirmation_ = nullptr;
    ui::Card* replaceCard_ = nullptr;
    QLabel* replaceHeading_ = nullptr;
    QLabel* replaceNote_ = nullptr;
    ui::Row* currentRow_ = nullptr;
    QLineEdit* current_ = nullptr;
    QPushButton* replace_ = nullptr;
};

}  // namespace quindle
