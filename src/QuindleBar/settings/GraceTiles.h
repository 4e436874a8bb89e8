#pragma once
// The editor of the grace steps after a forced break: one tile per step, named by its place
// ("First lock", "Second", "Third"), a small menu on each tile to pick its length or remove it,
// and a dashed Add tile that appends a shorter step while there is room for one. It edits the list
// it is given and calls back with the whole new list; saving is the pane's.
//
//   auto* tiles = new GraceTiles(draft.grace, {30, 60, 90, 120, 180, 240, 300},
//                                {"First lock", "Second", "Third"}, [&](std::vector<int64_t> steps) { ... });
//
// The static functions hold what the editor decides (names, options, the Add rule) for tests.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QWidget>

class QFrame;
class QHBoxLayout;
class QLabel;

namespace quindle {

class GraceTiles : public QWidget {
public:
    using Steps = std::vector<int64_t>;

    /// The most steps the editor makes, and the shortest and longest step it sets.
    static constexpr size_t most = 3;
    static constexpr int64_t shortest = 30, longest = 300;
    static constexpr int tileWidth = 92, tileHeight = 54, popoverWidth = 180;

    /// The name of the tile at `position`: its entry of `names`, else "Step " and its number.
    static std::string name(const std::vector<std::string>& names, size_t position);
    /// The step length as the tiles write it: minutes rounded up ("1 min" for 30 s).
    static std::string text(int64_t seconds);
    /// "First lock: 3 min".
    static std::string accessibleName(const std::string& name, int64_t seconds);
    /// The choices with the step's own length, each once, ascending.
    static Steps options(const Steps& choices, int64_t current);
    /// Whether the Add tile shows: at most two steps.
    static bool offersAdd(const Steps& steps);
    /// The step Add appends: 60 s after none, else half the last step in whole 30 s units (its
    /// whole minutes times 30), kept between 30 and 300 s.
    static int64_t added(const Steps& steps);

    GraceTiles(Steps steps, Steps choices, std::vector<std::string> names, std::function<void(Steps)> changed,
               QWidget* parent = nullptr);
    ~GraceTiles() override;

    const Steps& steps() const { return steps_; }
    /// Shows another bound list without calling back; an open menu closes.
    void setSteps(Steps steps);

    /// The step whose menu is open; none while none is.
    std::optional<size_t> editing() const { return editing_; }
    /// Opens the menu of the step at that place (what clicking its tile does).
    void open(size_t position);
    /// The open menu's choice: sets the step to that length and closes the menu.
    void choose(int64_t seconds);
    /// "Remove this step" of the open menu.
    void removeEditing();
    /// What the Add tile does.
    void add();

    /// The tiles, in order; the Add tile, nullptr while it is not offered; the sentence shown
    /// with no step, nullptr while there are steps.
    const std::vector<QAbstractButton*>& tiles() const { return tiles_; }
    QAbstractButton* addTile() const { return add_; }
    QLabel* noneLabel() const { return none_; }
    /// The open menu, nullptr while none is; its length rows in order, and its remove row.
    QFrame* popover() const { return popover_; }
    const std::vector<QAbstractButton*>& optionRows() const { return optionRows_; }
    QAbstractButton* removeRow() const { return removeRow_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void showPopover();
    void closePopover();
    void publish(Steps steps);

    Steps steps_;
    Steps choices_;
    std::vector<std::string> names_;
    std::function<void(Steps)> changed_;
    std::optional<size_t> editing_;

    QHBoxLayout* row_ = nullptr;
    std::vector<QAbstractButton*> tiles_;
    QAbstractButton* add_ = nullptr;
    QLabel* none_ = nullptr;
    QFrame* popover_ = nullptr;
    std::vector<QAbstractButton*> optionRows_;
    QAbstractButton* removeRow_ = nullptr;
};

}  // namespace quindle
