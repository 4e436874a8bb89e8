#pragma once
// The one-time secret at the top of a set-up page (a new administrator password, a FileVault
// recovery key): an orange card with the secret's name, two notes and the secret in monospaced
// type, the only text on it that can be selected. It changes nothing; the set-up model takes it
// away after ten minutes, on a page change and when the window opens or closes.
//
//   column->addWidget(new SecretCard(shown.label, shown.value));

#include <string>

#include "ui/Cards.h"

class QLabel;

namespace quindle {

class SecretCard : public ui::Card {
public:
    static constexpr const char* onceNote =
        "Shown only once. The person you trust writes it down now and keeps it out of your reach.";
    /// Minutes in the expiry note: the model's expiry, never the time left.
    static constexpr long long minutes = 10;
    /// "It disappears when you close Setup or change page, or after 10 minutes."
    static std::string expiryNote();

    SecretCard(const std::string& label, const std::string& value, QWidget* parent = nullptr);

    QLabel* labelLine() const { return label_; }
    QLabel* onceLine() const { return once_; }
    QLabel* expiryLine() const { return expiry_; }
    QLabel* valueLine() const { return value_; }

private:
    QLabel* label_;
    QLabel* once_;
    QLabel* expiry_;
    QLabel* value_;
};

}  // namespace quindle
