#pragma once
// What the panel shows, in place of the headline and the cards, while the daemon answers but the
// Mac is not set up with a Zorivode, and one way on, "Open Setup". It sends nothing to the daemon.
// It says "Nothing is blocked." only when that is so: a trial Mac's daemon blocks its closed sets
// and always-blocked lists before the Mac is set up.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "changes/Snapshot.h"

class QLabel;
class QPushButton;

namespace quindle {

class NotSetUpView : public QWidget {
public:
    static constexpr std::string_view title = "Quindle isn't protecting this Mac";
    static constexpr std::string_view sentence =
        "Nothing is blocked. Set up Quindle with your email and a Zorivode to block sites and apps outside the "
        "hours you choose.";
    /// The sentence's first words, said only while nothing is blocked.
    static constexpr std::string_view nothingBlocked = "Nothing is blocked. ";
    static constexpr std::string_view button = "Open Setup";
    static constexpr std::string_view symbol = "shield.slash.fill";

    /// Whether the snapshot blocks nothing: every set is the open one (or there is none) and the
    /// always-blocked sites, applications and categories are empty.
    static bool blocksNothing(const Snapshot& snapshot);
    /// The sentence as shown: whole when nothing is blocked (or before any snapshot), else without
    /// "Nothing is blocked. ".
    static std::string sentenceFor(const std::optional<Snapshot>& snapshot);

    /// `openSetup`: hides the panel, then shows the set-up window; the sentence is the snapshot's.
    explicit NotSetUpView(std::function<void()> openSetup, const std::optional<Snapshot>& snapshot = std::nullopt,
                          QWidget* parent = nullptr);
    /// Shows the sentence for this snapshot (the label changes only when the sentence does).
    void setSnapshot(const std::optional<Snapshot>& snapshot);

    QLabel* titleLabel() const { return title_; }
    QLabel* sentenceLabel() const { return sentence_; }
    QPushButton* openButton() const { return open_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* title_;
    QLabel* sentence_;
    QPushButton* open_;
};

}  // namespace quindle
