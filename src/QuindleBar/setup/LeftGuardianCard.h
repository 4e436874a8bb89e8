#pragma once
// The card above every page while macOS keeps the account of a former Zorivode: the user, an
// administrator again, removes it with an administrator's name and password, typed once. The
// password lives in the field for one attempt only.
//
//   if (!m.leftGuardian().empty()) column->addWidget(new LeftGuardianCard(m));

#include <string>

#include "ui/Cards.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle {

class SetupModel;

class LeftGuardianCard : public ui::Card {
public:
    static constexpr const char* title = "Remove the old Zorivode account";
    static std::string note(const std::string& account);
    static std::string buttonTitle(const std::string& account);
    static bool buttonEnabled(bool busy, const std::string& password);

    /// `adminUser` is the name the field starts with: the logged-in user's short name.
    LeftGuardianCard(SetupModel& model, const std::string& adminUser, QWidget* parent = nullptr);
    ~LeftGuardianCard() override;

    /// Follows the model's `leftGuardian` (the marker may name another account after a reload).
    void refresh();

    QLabel* noteLabel() const { return note_; }
    QLineEdit* adminUserField() const { return adminUser_; }
    QLineEdit* passwordField() const { return password_; }
    QPushButton* button() const { return button_; }

private:
    void remove();

    SetupModel& model_;
    QLabel* note_ = nullptr;
    QLineEdit* adminUser_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* button_ = nullptr;
};

}  // namespace quindle
