#pragma once
// Every rule change the daemon holds back, with when it takes effect and a button to cancel it.
//
//   pendingRows(snapshot, now, calendar)
//   // {{12, "Allow news for 30 min", "Takes effect at 15:00, in 30 min", {"cancel", "12"}}}
//
// "Cancel" sends at once, with no confirmation, and stays enabled while the model is busy.

#include <cstdint>
#include <string>
#include <vector>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "panel/PanelSections.h"

class QLabel;
class QPushButton;

namespace quindle {

struct PendingRow {
    int64_t id = 0;
    std::string text;
    /// "Waiting for your Zorivode to approve it", or "Takes effect at 15:00, in 30 min".
    std::string when;
    std::vector<std::string> cancelWords;
    bool operator==(const PendingRow&) const = default;
};

std::vector<PendingRow> pendingRows(const Snapshot& s, Date now, const Calendar& calendar);

class PendingView : public PanelSectionView {
public:
    explicit PendingView(Model& m, Calendar calendar = Calendar(), QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;
    const std::vector<PendingRow>& rows() const { return rows_; }

    struct RowViews {
        QLabel* text;
        QLabel* when;
        QPushButton* cancel;
    };
    const std::vector<RowViews>& rowViews() const { return views_; }

private:
    void build();

    Model& m_;
    Calendar calendar_;
    std::vector<PendingRow> rows_;
    std::vector<RowViews> views_;
    QWidget* card_ = nullptr;
    bool built_ = false;
};

}  // namespace quindle
