#pragma once
// The wizard's Zorivode choice: a person the member trusts, invited by e-mail, or Quindle itself;
// on the in-person path one card that says the Zorivode sits with the member at this Mac (the
// screen turns from one to the other when the path changes). The screen writes only the model's
// choice and the typed address; Continue asks the model to check them and move on.
//
//   GuardianScreen::buttonTitle(GuardianChoice::quindle);   // "Continue with Quindle as Zorivode"

#include <string>

#include <QWidget>

#include "models/OnboardingModel.h"

class QAbstractButton;
class QLabel;
class QLineEdit;

namespace quindle {

namespace ui {
class BigButton;
}  // namespace ui

class GuardianScreen : public QWidget {
public:
    using Choice = OnboardingModel::GuardianChoice;

    static constexpr const char* heading = "Who holds the keys?";
    static constexpr const char* lead =
        "Your Zorivode keeps the only administrator password and can approve more time sooner. They don't need "
        "Quindle themselves.";
    static constexpr const char* placeholder = "name@example.org";

    static std::string buttonTitle(Choice choice);
    /// The caption under the button.
    static std::string caption(Choice choice);

    explicit GuardianScreen(OnboardingModel& model, QWidget* parent = nullptr);

    // What tests look at; the cards, field and caption are nullptr on the in-person path.
    QAbstractButton* personCard() const { return person_; }
    QAbstractButton* serviceCard() const { return service_; }
    QLineEdit* field() const { return field_; }
    ui::BigButton* proceed() const { return continue_; }
    QLabel* captionLabel() const { return caption_; }
    /// Whether the card of `choice` is drawn selected.
    bool showsSelected(Choice choice) const;

private:
    /// Draws the variant of the path the model is on, in place of the one drawn before.
    void build();
    void choices(class QVBoxLayout* column);
    void inPerson(class QVBoxLayout* column);
    void refresh();

    OnboardingModel& model_;
    QWidget* body_ = nullptr;  ///< everything under the title
    QAbstractButton* person_ = nullptr;
    QAbstractButton* service_ = nullptr;
    QLineEdit* field_ = nullptr;
    ui::BigButton* continue_ = nullptr;
    QLabel* caption_ = nullptr;
};

}  // namespace quindle
