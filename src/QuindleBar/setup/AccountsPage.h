#pragma once
// The set-up window's accounts page: every login account of this Mac with its kind, and the
// buttons that make an administrator standard, protect another account, remove one nobody uses
// (with an administrator's name and password that the Zorivode types in) and turn the guest
// account off. Each button is one worker operation and a refresh; `AccountsView` decides what
// shows from the model's `status`, `accounts` and `me`.
//
//   auto* page = new AccountsPage(model);   // the set-up window shows it on its step

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "models/SetupModel.h"
#include "setup/SetupPageKit.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace quindle {

namespace ui {
class Card;
}

namespace AccountsView {

inline constexpr const char* title = "Accounts on this Mac";
inline constexpr const char* removalNote =
    "macOS needs an administrator's name and password to remove an account. Your Zorivode enters theirs here, then "
    "chooses the account.";
inline constexpr const char* waitCaption = "becomes standard once the Zorivode's account exists";
inline constexpr const char* guestOn = "The guest account is on, and guests aren't protected by Quindle.";
inline constexpr const char* guestOff = "The guest account is off.";
inline constexpr const char* turnOff = "Turn it off";
inline constexpr const char* makeMeStandard = "Make me standard";
inline constexpr const char* makeStandard = "Make standard";
inline constexpr const char* remove = "Remove...";
inline constexpr const char* protect = "Protect this one instead";

struct Facts {
    std::string guardian = "guardian";  ///< the Zorivode's account name
    std::string me;                     ///< the protected user's name
    bool guardianAdmin = false;
    /// Whether the guest account is on; none while the status does not say.
    std::optional<bool> guest;

    static Facts of(const Json& me, const Json& status);
    static Facts of(const SetupModel& m);
};

std::string intro(const Facts& f);
/// "  Zorivode", "  you" or nothing, after the account's name.
std::string tag(const Facts& f, const SetupModel::AccountInfo& a);
std::string caption(const SetupModel::AccountInfo& a);

/// What a row offers: its buttons in order, or a caption in their place.
struct Controls {
    std::vector<std::string> buttons;
    std::string caption;
    bool operator==(const Controls&) const = default;
};
Controls controls(const Facts& f, const SetupModel::AccountInfo& a);
/// The accounts the removal section offers, in list order.
std::vector<std::string> removable(const Facts& f, const std::vector<SetupModel::AccountInfo>& accounts);

}  // namespace AccountsView

class AccountsPage : public QWidget {
public:
    explicit AccountsPage(SetupModel& model, QWidget* parent = nullptr);
    ~AccountsPage() override;

    /// One account's row as drawn.
    struct RowParts {
        std::string name;
        QLabel* nameLabel = nullptr;
        QLabel* tagLabel = nullptr;
        QLabel* captionLabel = nullptr;
        QLabel* waitLabel = nullptr;  ///< nullptr unless the row waits for the Zorivode's account
        std::vector<QPushButton*> buttons;
    };

    // What tests look at.
    QLabel* introLabel() const { return intro_; }
    ui::Card* accountsCard() const { return card_; }
    const std::vector<RowParts>& rows() const { return rows_; }
    QWidget* removalSection() const { return removal_; }
    QLineEdit* adminUserField() const { return adminUser_; }
    QLineEdit* adminPasswordField() const { return adminPassword_; }
    const std::vector<QPushButton*>& removeButtons() const { return removeButtons_; }
    /// The orange card while the guest account is on, the emerald line while it is off.
    ui::Card* guestCard() const { return guestCard_; }
    SymbolLine* guestOnLine() const { return guestOnLine_; }
    SymbolLine* guestOffLine() const { return guestOffLine_; }
    QPushButton* turnOffButton() const { return turnOff_; }

private:
    void refresh();
    void rebuildRows();
    void rebuildRemoveButtons();
    void adminUserEdited();
    void showLastDivider();
    void act(const std::string& op, Json params);
    void forgetPassword();

    SetupModel& m_;
    QLabel* intro_ = nullptr;
    ui::Card* card_ = nullptr;
    QVBoxLayout* rowsColumn_ = nullptr;
    QWidget* rowsHolder_ = nullptr;
    std::vector<RowParts> rows_;
    QWidget* lastDivider_ = nullptr;
    QWidget* removal_ = nullptr;
    QLineEdit* adminUser_ = nullptr;
    QLineEdit* adminPassword_ = nullptr;
    QWidget* removeRow_ = nullptr;
    std::vector<QPushButton*> removeButtons_;
    ui::Card* guestCard_ = nullptr;
    SymbolLine* guestOnLine_ = nullptr;
    SymbolLine* guestOffLine_ = nullptr;
    QPushButton* turnOff_ = nullptr;
};

}  // namespace quindle
