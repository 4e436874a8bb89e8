#pragma once
// The row of three tiles under the headline: the sets, administrator windows and breaks at a
// glance. No actions.
//
//   auto tiles = tileFacts(snapshot, now, calendar);  // {"square.grid.2x2", "Sites", "All closed", "opened 0 times today", primary}, ...

#include <array>
#include <string>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "panel/PanelSections.h"
#include "ui/SectionKit.h"

namespace quindle {

namespace ui {
class TileRow;
}

struct TileFacts {
    std::string symbol;
    std::string label;
    std::string value;
    std::string detail;
    ui::Tint tint = ui::Tint::primary;
    bool operator==(const TileFacts&) const = default;
};

/// The sets, administrator and break tiles. `now` is the clock as the tiles are built: the admin
/// countdown runs from it and a break is due once `due` is not later.
std::array<TileFacts, 3> tileFacts(const Snapshot& s, Date now, const Calendar& calendar);

class TilesView : public PanelSectionView {
public:
    explicit TilesView(Calendar calendar = Calendar(), QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;
    const std::array<TileFacts, 3>& facts() const { return facts_; }
    ui::TileRow* row() const { return row_; }

private:
    Calendar calendar_;
    std::array<TileFacts, 3> facts_;
    ui::TileRow* row_ = nullptr;
};

}  // namespace quindle
