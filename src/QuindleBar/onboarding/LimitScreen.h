#pragma once
// The wizard's starter sets: a grid of the six starters, each tile picked or not, the switch of
// the adult-sites list, and Continue, which counts the picks. The screen writes only the model's
// starter choice (its sets through `toggle`, and `adult`) and moves on to the rules without a check.
//
//   LimitScreen::continueTitle(1);   // "Continue with 1 set"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "models/OnboardingModel.h"
#include "rules/SitePresets.h"

class QAbstractButton;
class QPushButton;

namespace quindle {

namespace ui {
class Switch;
}

class LimitScreen : public QWidget {
public:
    static constexpr const char* heading = "Where do you want less time?";
    static constexpr const char* lead =
        "Pick what gets managed time: closed by default, and open for a while when you choose to, a few times a "
        "day. Next, you set how that works.";
    static constexpr const char* laterNote = "You can add sites and apps to any set, or make your own, later.";

    /// "Continue with none", "Continue with 1 set", "Continue with 2 sets".
    static std::string continueTitle(size_t picked);
    /// The icons of a starter's tile: the presets of its first three services (none for a name
    /// the catalogue lacks, drawn as a globe), or one globe for a starter without services.
    static std::vector<std::optional<SitePresets::Preset>> icons(const StarterSets::Starter& starter);

    explicit LimitScreen(OnboardingModel& model, QWidget* parent = nullptr);

    // What tests look at.
    /// The tile of a starter's key; nullptr for a key of no starter.
    QAbstractButton* tile(const std::string& key) const;
    ui::Switch* adult() const { return adult_; }
    QPushButton* proceed() const { return continue_; }

private:
    void refresh();

    OnboardingModel& model_;
    std::vector<std::pair<std::string, QAbstractButton*>> tiles_;
    ui::Switch* adult_;
    QPushButton* continue_;
};

}  // namespace quindle
