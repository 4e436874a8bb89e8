#pragma once
// The card above every page while a Zorivode met in person has not typed the administrator
// password back: it makes a new password and shows it to them in the password sheet, which stays
// open while the model says so.
//
//   if (SetupLayout::cards(m).inPerson) column->addWidget(new InPersonPasswordCard(m));

#include <QPointer>

#include "ui/Cards.h"
#include "ui/GuardianPasswordSheet.h"

class QPushButton;

namespace quindle {

class SetupModel;

class InPersonPasswordCard : public ui::Card {
public:
    static constexpr const char* title = "Your Zorivode hasn't confirmed the administrator password";
    static constexpr const char* note =
        "Until they type it back here, you're still an administrator and this Mac is only partly protected. When "
        "they're with you, show them a new one. Any password shown before stops working.";
    static constexpr const char* buttonTitle = "Show a new one to my Zorivode";

    /// The sheet's Later: the problem goes, and a password the Zorivode saw goes with what they
    /// typed against it; then the sheet closes.
    static void later(SetupModel& m, bool shown);

    explicit InPersonPasswordCard(SetupModel& model, QWidget* parent = nullptr);
    ~InPersonPasswordCard() override;

    QPushButton* button() const { return button_; }
    /// The sheet while it is open.
    ui::GuardianPasswordSheet* sheet() const { return sheet_; }

private:
    void refreshSheet();

    SetupModel& model_;
    QPushButton* button_ = nullptr;
    QPointer<ui::GuardianPasswordSheet> sheet_;
};

}  // namespace quindle
