/*
 * Lets the person choose the rules of their sets, by a preset card or by one picker per rule, and
 * starts protection from Continue. The model holds the choice and a custom flag, and the widgets
 * keep no rules of their own. A press or a picked segment writes to the model, whose change
 * signals run refresh(), and that sets the cards, pickers and summary sentence from the model
 * again. A change made elsewhere in the model therefore shows here by the same path.
 */
#include "onboarding/RulesScreen.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"
#include "ui/Segmented.h"

namespace quindle {

namespace {

namespace Look = ui::Look;
using ui::ScreenParts::label;
using ui::ScreenParts::secondary;
using Preset = RulesScreen::Preset;
using When = StarterSets::When;

/// A preset as a pressable card: its title over a grey detail.
class PresetCard : public ui::ScreenParts::ChoiceButton {
public:
    PresetCard(const std::string& title, const std::string& detail) : ChoiceButton(title, Look::tileRadius, 0.12) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(12, 10, 12, 10);
        column->setSpacing(2);
        column->addWidget(label(title, Look::font(Brand::TextStyle::body, QFont::DemiBold)));
        column->addWidget(label(detail, Look::font(Brand::TextStyle::caption), secondary()));
    }
};

struct PresetInfo {
    Preset preset;
    const char* title;
    const char* detail;
};
// The order must match the numeric values of Preset, because presetCard() uses a preset as an
// index into cards made in this order. The details are fixed text, so they have to be kept in step
// with the numbers that Choice::use() sets for each level.
constexpr PresetInfo presetInfo[] = {
    {Preset::gentle, "Gentle", "30 min, 6 times a day"},
    {Preset::patient, "Patient", "15 min, twice a day"},
    {Preset::own, "Your own", "Change anything below"},
};

}  // namespace

// Builds the line under the heading from the names of the chosen sets. Keys that
// StarterSets::named() doesn't know are skipped, so a choice with nothing but such keys reads like
// an empty one.
std::string RulesScreen::lead(const StarterSets::Choice& choice) {
    std::vector<std::string> names;
    for (const auto& key : choice.sets)
        if (auto starter = StarterSets::named(key)) names.push_back(starter->name);
    const std::string sets = names.empty() ? "For any set you add later." : "For " + text::join(names, " and ") + ".";
    return sets + " Set it as you want it now: once this Mac is protected, more time takes effect only after the "
                  "waiting period.";
}

// Picks the card to check. The custom flag wins over the numbers: with gentle's numbers and custom
// set, the answer is still Preset::own. Numbers that match no level also give own, while the
// closed level has no card and gives nullopt, which leaves all three unchecked.
std::optional<RulesScreen::Preset> RulesScreen::selected(const StarterSets::Choice& choice, bool custom) {
    const auto level = choice.level();
    if (custom || !level) return Preset::own;
    switch (*level) {
    case SetLevel::gentle: return Preset::gentle;
    case SetLevel::patient: return Preset::patient;
    case SetLevel::closed: break;
    }
    return std::nullopt;
}

// "Your own" only sets the flag, so the numbers of the preset chosen before stay as a starting
// point. The other cards replace the numbers first and clear the flag after, so that a refresh
// between the two calls doesn't take the old numbers for a preset.
void RulesScreen::press(OnboardingModel& model, Preset preset) {
    if (preset == Preset::own) {
        model.setCustom(true);
        return;
    }
    StarterSets::Choice next = model.choice();
    next.use(preset == Preset::gentle ? SetLevel::gentle : SetLevel::patient);
    model.setChoice(std::move(next));
    model.setCustom(false);
}

// Builds one rule's row: title and detail on the left, the picker on the right. `index` reads and
// writes a segment's position, not the rule's value. The row comes back without a parent, so the
// caller must put it in a layout. The title becomes the picker's object name, by which picker()
// finds it, and so has to be unique among the rows.
QWidget* RulesScreen::segRow(const std::string& title, const std::string& detail,
                             const std::vector<std::string>& labels, ui::Binding<int> index) {
    auto* row = new QWidget;
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(14, 9, 14, 9);
    items->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(label(title, Look::font(Brand::TextStyle::body)));
    texts->addWidget(label(detail, Look::font(Brand::TextStyle::caption), secondary()));
    items->addLayout(texts, 1);
    // Its natural width: every segment as wide as the widest label needs.
    const QFontMetrics metrics(Look::font(Brand::TextStyle::body));
    int widest = 0;
    std::vector<ui::Segmented::Segment> segments;
    for (size_t i = 0; i < labels.size(); ++i) {
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromStdString(labels[i])));
        segments.push_back({labels[i], static_cast<int>(i)});
    }
    // Four labels, the widest 40 pixels, give 4 * (40 + 20) + 2 = 242.
    const int width = static_cast<int>(labels.size()) * (widest + 20) + 2;
    auto* picker = new ui::Segmented(std::move(segments), width, std::move(index));
    picker->setObjectName(QString::fromStdString(title));
    picker->setAccessibleName(QString::fromStdString(title));
    items->addWidget(picker, 0, Qt::AlignVCenter);
    return row;
}

RulesScreen::RulesScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = ui::ScreenParts::stack(this, 12);
    auto* title = new ui::ScreenTitle(heading, lead(model.choice()));
    title->layout()->setContentsMargins(0, 0, 0, 0);
    lead_ = title->leadLabel();
    column->addWidget(title);

    auto* cards = new QHBoxLayout;
    cards->setSpacing(10);
    for (const auto& info : presetInfo) {
        auto* card = new PresetCard(info.title, info.detail);
        connect(card, &QAbstractButton::clicked, this, [this, preset = info.preset] { press(model_, preset); });
        cards->addWidget(card, 1);
        presets_.push_back(card);
    }
    column->addLayout(cards);

    // The four numbers of a preset make the rules the user's own once changed; the hours and the
    // waiting period belong to no preset.
    auto number = [this](int64_t StarterSets::Choice::*field, bool ownsIt) {
        // The model takes a choice as a whole, so the setter changes one field in a fresh copy and
        // hands that back, which keeps the other rules as they are. Picking "1 hour" under "Open
        // for" stores 3600 in access, then sets custom, and the check moves to "Your own".
        return ui::Binding<int64_t>{[this, field] { return model_.choice().*field; },
                                    [this, field, ownsIt](int64_t value) {
                                        StarterSets::Choice next = model_.choice();
                                        next.*field = value;
                                        model_.setChoice(std::move(next));
                                        if (ownsIt) model_.setCustom(true);
                                    }};
    };
    ui::Binding<When> when{[this] { return model_.choice().when; },
                           [this](When value) {
                               StarterSets::Choice next = model_.choice();
                               next.when = value;
                               model_.setChoice(std::move(next));
                           }};
    std::vector<std::pair<When, std::string>> hours;
    // Taken from allCases, so the picker offers each listed value under its own title without a
    // second list here.
    for (When w : StarterSets::when::allCases) hours.emplace_back(w, std::string(StarterSets::when::title(w)));
    using C = StarterSets::Choice;
    // Durations are in seconds, as in 900 for "15 min" and 86400 for "1 day". The waiting period
    // alone passes false, so changing it leaves the checked preset as it was.
    const std::vector<QWidget*> rows = {
        seg<int64_t>("Open for", "How long a set stays open each time.", number(&C::access, true),
                     {{600, "10 min"}, {900, "15 min"}, {1800, "30 min"}, {3600, "1 hour"}}),
        seg<int64_t>("Times a day", "How many times each set can open.", number(&C::perDay, true),
                     {{1, "1"}, {2, "2"}, {3, "3"}, {5, "5"}, {6, "6"}}),
        seg<When>("When", "The hours a set can be opened in.", when, hours),
        seg<int64_t>("Between openings", "Every set stays closed this long after one closes.",
                     number(&C::cooldown, true), {{0, "None"}, {900, "15 min"}, {3600, "1 hour"}}),
        seg<int64_t>("Pause before it opens", "A moment to change your mind.", number(&C::pause, true),
                     {{0, "None"}, {60, "1 min"}, {300, "5 min"}}),
        seg<int64_t>("Waiting period for more time",
                     "Your Zorivode can approve sooner. Stricter changes apply at once.", number(&C::waiting, false),
                     {{3600, "1 hour"}, {21600, "6 hours"}, {86400, "1 day"}}),
    };
    auto* options = new ui::ScreenParts::CardFace;
    auto* optionRows = ui::ScreenParts::stack(options);
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i) optionRows->addWidget(new ui::Hairline(14));
        optionRows->addWidget(rows[i]);
        // Found by type, not by a cast: the picker class declares no meta-object of its own.
        for (auto* child : rows[i]->findChildren<QWidget*>())
            if (auto* picker = dynamic_cast<ui::Segmented*>(child)) pickers_.push_back(picker);
    }
    column->addWidget(options);

    // Starts empty; refresh() fills it in at the end of the constructor.
    sentence_ = label("", Look::font(Brand::TextStyle::callout), Look::primary(palette(), 0.85));
    column->addWidget(sentence_);

    auto* footer = new QHBoxLayout;
    footer->addWidget(label(laterNote, Look::font(Brand::TextStyle::caption), secondary()), 1);
    continue_ = ui::ScreenParts::largeButton("Continue", [this] { (void)model_.startProtect(); });
    footer->addWidget(continue_, 0, Qt::AlignVCenter);
    column->addLayout(footer);

    // Has to come after the cards, pickers and sentence are made, since refresh() uses them all.
    // It also gives the screen its first values, as the signals tell only of later changes.
    refresh();
    for (auto changed : {&OnboardingModel::choiceChanged, &OnboardingModel::customChanged})
        connect(&model_, changed, this, &RulesScreen::refresh);
}

// at() throws for a preset without a card instead of reading past the end.
QAbstractButton* RulesScreen::presetCard(Preset preset) const { return presets_.at(static_cast<size_t>(preset)); }

// Needs the exact row title, such as "Times a day"; any other text gives nullptr.
ui::Segmented* RulesScreen::picker(const std::string& title) const {
    for (auto* picker : pickers_)
        if (picker->objectName().toStdString() == title) return picker;
    return nullptr;
}

// Copies the model's state into the widgets. setChecked() doesn't emit clicked, the signal that
// leads to press(), so checking a card here writes nothing back to the model. An empty `chosen`
// equals no preset and unchecks every card.
void RulesScreen::refresh() {
    const auto chosen = selected(model_.choice(), model_.custom());
    for (const auto& info : presetInfo) presetCard(info.preset)->setChecked(chosen == info.preset);
    for (auto* picker : pickers_) picker->pull();
    sentence_->setText(QString::fromStdString(model_.choice().sentence()));
}

}  // namespace quindle
