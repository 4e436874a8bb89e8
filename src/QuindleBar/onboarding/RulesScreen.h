#pragma once
// The wizard's managed-time rules: three preset cards, six rows of choices that edit the starter
// choice's numbers, hours and waiting period, the choice in one sentence, and Continue, which
// starts protecting the Mac. The screen writes only the model's `choice` and `custom`.
//
//   RulesScreen::lead({});   // "For Social and Streaming. Set it as you want it now: ..."
//   auto* row = RulesScreen::seg<int64_t>("Open for", "How long ...", binding, {{600, "10 min"}});

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "models/OnboardingModel.h"
#include "ui/Binding.h"

class QAbstractButton;
class QLabel;
class QPushButton;

namespace quindle {

namespace ui {
class Segmented;
}

class RulesScreen : public QWidget {
public:
    enum class Preset { gentle, patient, own };

    static constexpr const char* heading = "How should managed time work?";
    static constexpr const char* laterNote = "You can give each set its own rules in Settings later.";

    /// "For Social and Streaming." (the picked starters' names, unknown keys skipped) or "For any
    /// set you add later.", then what the waiting period means.
    static std::string lead(const StarterSets::Choice& choice);
    /// The card shown selected; none for a choice of the closed level that is not the user's own.
    static std::optional<Preset> selected(const StarterSets::Choice& choice, bool custom);
    /// What a press on a card does: a level's four numbers, or the user's own rules.
    static void press(OnboardingModel& model, Preset preset);

    /// One row of choices: a title over a grey detail, and a segmented picker of the labels at
    /// its natural width. A value outside the choices selects no segment.
    template <class T>
    static QWidget* seg(const std::string& title, const std::string& detail, ui::Binding<T> value,
                        std::vector<std::pair<T, std::string>> choices) {
        std::vector<std::string> labels;
        for (const auto& c : choices) labels.push_back(c.second);
        ui::Binding<int> index{[get = value.get, choices] {
                                   const auto at = std::find_if(choices.begin(), choices.end(),
                                                                [v = get()](const auto& c) { return c.first == v; });
                                   return at == choices.end() ? -1 : static_cast<int>(at - choices.begin());
                               },
                               [set = value.set, choices](int i) {
                                   if (i >= 0 && static_cast<size_t>(i) < choices.size())
                                       set(choices[static_cast<size_t>(i)].first);
                               }};
        return segRow(title, detail, labels, std::move(index));
    }

    explicit RulesScreen(OnboardingModel& model, QWidget* parent = nullptr);

    // What tests look at.
    QAbstractButton* presetCard(Preset preset) const;
    /// The picker of the row with that title; nullptr for none.
    ui::Segmented* picker(const std::string& title) const;
    QLabel* leadLabel() const { return lead_; }
    QLabel* sentenceLabel() const { return sentence_; }
    QPushButton* proceed() const { return continue_; }

private:
    /// The row; its picker, named by the title, is the one `Segmented` below it.
    static QWidget* segRow(const std::string& title, const std::string& detail, const std::vector<std::string>& labels,
                           ui::Binding<int> index);
    void refresh();

    OnboardingModel& model_;
    std::vector<QAbstractButton*> presets_;
    std::vector<ui::Segmented*> pickers_;
    QLabel* lead_;
    QLabel* sentence_;
    QPushButton* continue_;
};

}  // namespace quindle
