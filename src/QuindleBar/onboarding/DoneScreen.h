#pragma once
// The wizard's closing screen: this Mac is protected, what the rules are, who the Zorivode is,
// how to open a set, whether the member stays an administrator for now, and the phone app. It
// changes nothing; Done calls the model's finish callback.
//
//   DoneScreen::guardianLine(model);   // {"Quindle itself", "Nobody can make a change sooner."}

#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "models/OnboardingModel.h"

class QLabel;
class QPushButton;

namespace quindle {

namespace ui {
class BigButton;
}  // namespace ui

class DoneScreen : public QWidget {
public:
    static constexpr const char* heading = "This Mac is protected";
    static constexpr const char* openDetail = "Or when a blocked site shows Quindle's page.";

    /// The Zorivode row's value and detail.
    struct GuardianLine {
        std::string value;
        std::string detail;
        bool operator==(const GuardianLine&) const = default;
    };
    static GuardianLine guardianLine(const OnboardingModel& model);
    /// The sets the screen speaks of: the account's for a returning account, else the names of
    /// the picked starters (keys of no starter skipped).
    static std::vector<std::string> setNames(const OnboardingModel& model);
    static std::string lead(const OnboardingModel& model);
    /// The value of the row "Open a set".
    static std::string openValue(const OnboardingModel& model);
    /// The administrator note, while the Zorivode's confirmation still needs the member.
    static std::optional<std::string> adminNote(const OnboardingModel& model);
    /// The phone card shows except on the in-person path.
    static bool showsPhone(const OnboardingModel& model);
    static std::string phoneText(const std::string& email);
    /// The service's download page of the phone app.
    static std::string phoneAppAddress();

    /// One row of the summary card: the label in a column 90 wide, the value over a grey detail.
    static QWidget* row(const std::string& label, const std::string& value, const std::string& detail);
    /// The phone card's content: the phone, its two lines and "Get the app".
    static QWidget* phone(const std::string& email);

    explicit DoneScreen(OnboardingModel& model, QWidget* parent = nullptr);

    // What tests look at.
    QLabel* leadLabel() const { return lead_; }
    QWidget* note() const { return note_; }    ///< hidden while there is no note
    QWidget* phoneCard() const { return phoneCard_; }  ///< nullptr on the in-person path
    ui::BigButton* done() const { return done_; }

private:
    void refresh();

    OnboardingModel& model_;
    QLabel* lead_;
    QWidget* note_;
    QLabel* noteText_;
    QWidget* summary_;
    QWidget* phoneCard_ = nullptr;
    ui::BigButton* done_;
};

}  // namespace quindle
