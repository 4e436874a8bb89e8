#pragma once
// The set-up window's FileVault page: with the user's own password it turns FileVault on, or
// makes a new recovery key when it is on; either way the key goes to the Zorivode (or, on a Mac
// without a Zorivode link, is shown once by the window). While a person is the accepted
// Zorivode, the confirmation card for the recovery key follows. `FileVaultView` decides what
// shows from the model's `status` and `me`; the password lives only in the field and is emptied
// after every attempt and when the page goes.
//
//   auto* page = new FileVaultPage(model);   // the set-up window shows it on its step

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

namespace FileVaultView {

inline constexpr const char* title = "FileVault";
inline constexpr const char* introOn =
    "FileVault is on. Its recovery key can reset any password on your Mac, including the Zorivode's, so it must be "
    "out of your reach too. Make a new one now: it goes to your Zorivode's page, and the old one stops working.";
inline constexpr const char* introOff =
    "FileVault is off, so anyone could remove Quindle from Recovery without a password. Turning it on encrypts the "
    "disk after a restart, and its recovery key goes to your Zorivode's page.";
inline constexpr const char* hint = "Your own password, which macOS needs for this. It's used once and not saved.";
inline constexpr const char* iCloudNote =
    "Never sign the Zorivode account in to iCloud. An Apple Account password reset could then open it.";

struct Facts {
    bool on = false;       ///< FileVault is on
    std::string user;      ///< the protected user's account name
    bool person = false;   ///< a person (not the service) is the accepted Zorivode

    static Facts of(const Json& me, const Json& status);
    static Facts of(const SetupModel& m);
};

std::string intro(const Facts& f);
std::string buttonTitle(const Facts& f);
/// `newRecoveryKey` while FileVault is on, else `fileVaultEnable`.
std::string operation(const Facts& f);
std::string passwordLabel(const Facts& f);
/// The button, and Return in the field, act only with something typed and nothing under way.
bool canAct(bool busy, const std::string& password);

}  // namespace FileVaultView

class FileVaultPage : public QWidget {
public:
    explicit FileVaultPage(SetupModel& model, QWidget* parent = nullptr);
    ~FileVaultPage() override;

    // What tests look at.
    QLabel* introLabel() const { return intro_; }
    ui::Row* passwordRow() const { return row_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* actButton() const { return button_; }
    /// nullptr while none is shown.
    ConfirmationCard* confirmation() const { return confirmation_; }

    /// Sends the operation the page shows, with what was typed (the button and Return).
    void act();

private:
    void refresh();

    SetupModel& m_;
    QLabel* intro_ = nullptr;
    ui::Card* card_ = nullptr;
    ui::Row* row_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* button_ = nullptr;
    ConfirmationCard* confirmation_ = nullptr;
};

}  // namespace quindle
