#pragma once
// The card about enforced breaks: off, a break running with its grace countdown, or when the
// next break falls due and what the rule asks. No buttons: breaks are taken by leaving the Mac.
//
//   BreaksCard c = breaksCard(snapshot, now, calendar);
//   // c.tinted false; c.lines {{"You're up to date until 15:00.", semibold}, {"Take a 15 min break ...", caption}, ...}

#include <string>
#include <vector>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "panel/PanelSections.h"

class QLabel;

namespace quindle {

struct BreaksCard {
    /// How a line is set: the state in semibold; a caption in the secondary colour; the grace
    /// countdown, a caption in orange; the rule and presence notes in the small caption.
    enum class Style { semibold, caption, grace, small };
    struct Line {
        std::string text;
        Style style = Style::caption;
        bool operator==(const Line&) const = default;
    };
    /// Orange while a break is enforced.
    bool tinted = false;
    std::vector<Line> lines;
    bool operator==(const BreaksCard&) const = default;
};

/// Presence reported this long ago or longer means breaks follow the Mac's idle time.
inline constexpr int64_t stalePresence = 46;

BreaksCard breaksCard(const Snapshot& s, Date now, const Calendar& calendar);

class BreaksView : public PanelSectionView {
public:
    explicit BreaksView(Calendar calendar = Calendar(), QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;
    const BreaksCard& card() const { return card_; }
    /// The card's line labels, in order.
    std::vector<QLabel*> texts() const;

private:
    Calendar calendar_;
    BreaksCard card_;
    QWidget* box_ = nullptr;
};

}  // namespace quindle
