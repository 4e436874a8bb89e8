#pragma once
// What waits on the Zorivode, in the daemon's words, less the lines about handing over secrets
// that the set-up card shows with its own actions. No actions.
//
//   waitingLines(snapshot)  // {"Your Zorivode hasn't accepted the invitation yet."}

#include <string>
#include <string_view>
#include <vector>

#include "changes/Snapshot.h"
#include "panel/PanelSections.h"

class QLabel;

namespace quindle {

/// The snapshot's waiting lines that are not the set-up card's, in order.
std::vector<std::string> waitingLines(const Snapshot& s);
inline constexpr std::string_view waitingFootnote = "You'll get a notification and an email when each one is done.";

class WaitingView : public PanelSectionView {
public:
    explicit WaitingView(QWidget* parent = nullptr);
    void refresh(const Snapshot& s, Date now) override;
    const std::vector<std::string>& lines() const { return lines_; }
    /// The line labels, in order, then the footnote.
    std::vector<QLabel*> texts() const;

private:
    std::vector<std::string> lines_;
    QWidget* card_ = nullptr;
    bool built_ = false;
};

}  // namespace quindle
