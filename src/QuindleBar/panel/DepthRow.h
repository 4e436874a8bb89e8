#pragma once
// The line of three pills under the tiles that tells how deep blocking reaches beyond the hosts
// file: the DNS filter in every application, forced Safe Search and the adult list.
//
//   auto pills = depthPills(snapshot);  // {"Every app", true, "Every app is on"}, ...
//
// Safe Search and the adult list count only while the DNS filter runs.

#include <array>
#include <string>

#include "changes/Snapshot.h"
#include "panel/PanelSections.h"

namespace quindle {

struct DepthPill {
    std::string label;
    bool on = false;
    std::string tooltip;
    bool operator==(const DepthPill&) const = default;
};

std::array<DepthPill, 3> depthPills(const Snapshot& s);

class DepthRow : public PanelSectionView {
public:
    explicit DepthRow(QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;
    const std::array<DepthPill, 3>& pills() const { return pills_; }
    /// The pill widgets, in order (their tooltips are the pills').
    const std::array<QWidget*, 3>& pillViews() const { return views_; }

private:
    std::array<DepthPill, 3> pills_;
    std::array<QWidget*, 3> views_{};
};

}  // namespace quindle
