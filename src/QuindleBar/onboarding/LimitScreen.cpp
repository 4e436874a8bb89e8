/*
 * Offers the starter sets as a grid of tiles, with a switch for adult sites below and a button
 * that leads on to the rules screen. The model's choice is the one record of what is picked: a
 * tile click toggles its key there, and the switch writes back a changed copy. The choiceChanged
 * signal then runs refresh, which redraws the tiles, switch and button title from the model.
 */
#include "onboarding/LimitScreen.h"

#include <algorithm>

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"
#include "ui/Switch.h"

namespace quindle {

namespace {

namespace Look = ui::Look;
using ui::ScreenParts::label;
using ui::ScreenParts::secondary;
using ui::ScreenParts::ScreenSymbol;

/// One starter as a pressable tile: its name and check box, its icons and its blurb.
class StarterTile : public ui::ScreenParts::ChoiceButton {
public:
    // The starter is read only during construction; the tile keeps no reference to it.
    explicit StarterTile(const StarterSets::Starter& starter) : ChoiceButton(starter.name, Look::cardRadius, 0.10) {
        setMinimumHeight(112);
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(14, 14, 14, 14);
        column->setSpacing(9);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(label(starter.name, Look::sized(15, QFont::Bold)), 1);
        box_ = new ScreenSymbol("square", secondary(), 17);
        top->addWidget(box_, 0, Qt::AlignTop);
        column->addLayout(top);
        auto* icons = new QHBoxLayout;
        icons->setSpacing(5);
        for (const auto& preset : LimitScreen::icons(starter)) icons->addWidget(new ui::ServiceIcon(preset, 24));
        icons->addStretch(1);
        column->addLayout(icons);
        column->addWidget(label(starter.blurb, Look::font(Brand::TextStyle::caption), secondary()));
        column->addStretch(1);
    }
    // setChecked does not emit clicked, the signal the screen listens to, so drawing a tile as
    // picked does not toggle its key again.
    void showPicked(bool picked) {
        setChecked(picked);
        box_->set(picked ? "checkmark.square.fill" : "square",
                  picked ? Look::readable(Brand::cobalt, Look::surface(palette()), Look::largeContrast) : secondary());
        update();
    }

private:
    ScreenSymbol* box_;
};

}  // namespace

// 0 gives "Continue with none", 1 gives "Continue with 1 set" and 4 gives "Continue with 4 sets".
std::string LimitScreen::continueTitle(size_t picked) {
    if (picked == 0) return "Continue with none";
    return "Continue with " + std::to_string(picked) + (picked == 1 ? " set" : " sets");
}

std::vector<std::optional<SitePresets::Preset>> LimitScreen::icons(const StarterSets::Starter& starter) {
    std::vector<std::optional<SitePresets::Preset>> out;
    // Takes the first three services in their listed order: five services give three entries, two
    // give two.
    for (size_t i = 0; i < std::min<size_t>(3, starter.services.size()); ++i)
        out.push_back(SitePresets::named(starter.services[i]));
    // A starter without services still gets one empty entry, so the result holds one to three and
    // the tile's icon row has at least one icon.
    if (out.empty()) out.emplace_back(std::nullopt);
    return out;
}

LimitScreen::LimitScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = ui::ScreenParts::stack(this, 14);
    auto* title = new ui::ScreenTitle(heading, lead);
    title->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(title);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    int i = 0;
    for (const auto& starter : StarterSets::all()) {
        auto* tile = new StarterTile(starter);
        // The key is copied into the lambda, because the loop's reference to the starter is gone
        // by the time of a click.
        connect(tile, &QAbstractButton::clicked, this, [this, key = starter.key] { model_.toggle(key); });
        // Fills rows of three from the left: the fifth tile, i = 4, lands in row 1, column 1,
        // counted from zero.
        grid->addWidget(tile, i / 3, i % 3);
        tiles_.emplace_back(starter.key, tile);
        ++i;
    }
    // Equal stretch shares spare width evenly among the three columns.
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
    column->addLayout(grid);

    auto* adultRow = new ui::ScreenParts::CardFace;
    auto* adultItems = new QHBoxLayout(adultRow);
    adultItems->setContentsMargins(16, 12, 16, 12);
    adultItems->setSpacing(14);
    auto* adultTexts = new QVBoxLayout;
    adultTexts->setSpacing(2);
    adultTexts->addWidget(label("Adult sites, always blocked", Look::font(Brand::TextStyle::body, QFont::DemiBold)));
    adultTexts->addWidget(label("A maintained list, updated daily, with safe search on Google, Bing, DuckDuckGo and "
                                "YouTube.",
                                Look::font(Brand::TextStyle::caption), secondary()));
    adultItems->addLayout(adultTexts, 1);
    adult_ = new ui::Switch;
    adult_->setAccessibleName("Adult sites, always blocked");
    // Set before the connection is made, so the starting state does not come back as a change.
    adult_->setChecked(model_.choice().adult);
    connect(adult_, &QAbstractButton::toggled, this, [this](bool on) {
        // toggled also fires when refresh sets the switch. If the model turns adult on, refresh
        // checks the switch, this handler sees equal values and stops, and no second change is
        // sent.
        if (on == model_.choice().adult) return;
        // Starting from a copy of the whole choice keeps the picked sets; only adult differs.
        StarterSets::Choice next = model_.choice();
        next.adult = on;
        model_.setChoice(std::move(next));
    });
    adultItems->addWidget(adult_, 0, Qt::AlignVCenter);
    column->addWidget(adultRow);

    column->addWidget(label(laterNote, Look::font(Brand::TextStyle::caption), secondary()));

    auto* action = new QHBoxLayout;
    action->addStretch(1);
    // The empty title is filled by the refresh below. Nothing has to be picked to move on, as the
    // title for zero shows.
    continue_ = ui::ScreenParts::largeButton("", [this] { model_.setScreen(OnboardingModel::Screen::rules); });
    action->addWidget(continue_);
    column->addLayout(action);

    refresh();
    connect(&model_, &OnboardingModel::choiceChanged, this, &LimitScreen::refresh);
}

// Gives nullptr for a key that has no tile, so callers must check.
QAbstractButton* LimitScreen::tile(const std::string& key) const {
    for (const auto& [k, tile] : tiles_)
        if (k == key) return tile;
    return nullptr;
}

void LimitScreen::refresh() {
    // This refers into the model's choice, which therefore must not change during the loop. The
    // tiles' setChecked sends no click, so it does not.
    const auto& picked = model_.choice().sets;
    // The cast holds because the constructor puts only StarterTile objects into tiles_.
    for (const auto& [key, tile] : tiles_)
        static_cast<StarterTile*>(tile)->showPicked(std::find(picked.begin(), picked.end(), key) != picked.end());
    if (adult_->isChecked() != model_.choice().adult) adult_->setChecked(model_.choice().adult);
    // The number is that of the keys in the model's choice, not a count of the tiles drawn as
    // picked.
    continue_->setText(QString::fromStdString(continueTitle(picked.size())));
}

}  // namespace quindle
