#pragma once
// The sheet that adds sites to a list: optionally a grid of known services (one press adds every
// host a service uses), and a field for any other names, several at once.
//
//   auto* sheet = new AddSitesSheet(sites, "example.com", true, [&](std::vector<std::string> add) { ... }, this);
//   sheet->open();
//
// The sheet never validates by itself: typed text goes through the core's `RuleEdits::sites`, and
// what it decides (tile lines, whether Add is offered, what a submit adds) are plain functions.

#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QDialog>

#include "base/Message.h"
#include "rules/SitePresets.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quindle::ui {

class AddSitesSheet : public QDialog {
public:
    using Add = std::function<void(std::vector<std::string> sites)>;

    /// One service tile: the hosts still to add, in the preset's order, and its second line.
    struct Tile {
        std::vector<std::string> missing;
        std::string line;  ///< "added" when nothing is missing, else the count of all its hosts: "3 sites"
        bool complete() const { return missing.empty(); }
        bool operator==(const Tile&) const = default;
    };
    static Tile tile(const SitePresets::Preset& preset, const std::vector<std::string>& existing);

    /// What a submit of `text` does: the core's message (nothing added, the sheet stays open), or
    /// the names to add that are not in `existing` yet, in order. An empty list sends nothing but
    /// still closes the sheet.
    using Outcome = std::variant<std::vector<std::string>, Message>;
    static Outcome outcome(std::string_view text, const std::vector<std::string>& existing);
    /// "Add" is offered once the text holds more than spaces and tabs.
    static bool canAdd(std::string_view text);
    /// How many columns of at least 150 wide, 10 apart, fit in `width` (at least one).
    static int columns(int width);

    AddSitesSheet(std::vector<std::string> existing, std::string placeholder, bool presets, Add add,
                  QWidget* parent = nullptr);

    /// The list as it is now: what a submit or a service adds is checked against it.
    void setExisting(std::vector<std::string> existing) { existing_ = std::move(existing); }

    /// Adds what is typed: shows the core's message and keeps the text, or adds the new names
    /// (when there are any) and closes.
    void submit();

    QLineEdit* field() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* doneButton() const { return done_; }
    /// The red line under the field; hidden while there is no problem.
    QLabel* problemLabel() const { return problem_; }
    /// One per preset of the catalogue, in its order; empty without presets.
    const std::vector<QPushButton*>& tiles() const { return tiles_; }

private:
    std::vector<std::string> existing_;
    Add addSites_;
    QLineEdit* field_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* done_ = nullptr;
    QLabel* problem_ = nullptr;
    std::vector<QPushButton*> tiles_;
};

}  // namespace quindle::ui
