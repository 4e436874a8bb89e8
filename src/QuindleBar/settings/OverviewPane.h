#pragma once
// The Overview pane of the settings window, a read-only summary of the snapshot: since when the
// Mac is protected, its Zorivode, which blocking settings are on, what the daemon counted over
// the last days and the time spent in each set. Its one action, "Open Setup" on a signed-out
// Mac, shows the set-up window.
//
//   auto* pane = new OverviewPane(model, snapshot, [&setup] { setup.showWindow(); });
//
// `OverviewPane::content` decides every text, chip and bar; the widget follows the model's
// snapshots and is drawn anew only when what it shows changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "base/Time.h"
#include "changes/Snapshot.h"
#include "ui/Member.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace quindle {

class Model;
namespace ui {
class HeroCard;
}  // namespace ui

class OverviewPane : public QWidget {
public:
    /// The age of the protection in words ("1 day", "2 weeks", "12 months", "2 years"); none under
    /// a whole day, and for a date in the future.
    static std::optional<std::string> span(Date since, Date now);
    /// "Protected from now", "Protected since today" or "Protected for <span>".
    static std::string protectedTitle(const Snapshot& s, Date now);
    /// The sentence about the Zorivode.
    static std::string guardianLine(const Snapshot& s);

    /// A setting chip: its text ("Safe search", or "Safe search off") and whether it is on.
    struct Chip {
        std::string text;
        bool on = false;
        bool operator==(const Chip&) const = default;
    };
    /// A statistic: a label, a value and the detail under it.
    struct Stat {
        std::string label;
        std::string value;
        std::string detail;
        bool operator==(const Stat&) const = default;
    };
    /// One line of "By set".
    struct SetLine {
        std::string name;
        std::vector<ui::Member> members;  ///< none when the set is no longer in the snapshot
        int64_t minutes = 0;
        bool opened = false;  ///< false: "Not opened"
        std::string time;     ///< the minutes as a duration, in semibold
        std::string counts;   ///< ", opened 3 times, 1 refused"
        bool operator==(const SetLine&) const = default;
    };

    /// Everything the pane shows.
    struct Content {
        bool signedOut = false;
        std::string signedOutDetail;  ///< the card's words while signed out
        std::string title;     ///< the hero's
        std::string subtitle;  ///< "Since <when>. " and the Zorivode line
        std::vector<Chip> chips;
        std::string heading;  ///< "The last 7 days"
        std::vector<Stat> big;     ///< the three tiles
        std::vector<Stat> small;   ///< two lines of two
        std::vector<SetLine> sets; ///< no "By set" group when empty
        int64_t scale = 1;         ///< the most minutes of a set, at least 1
        std::vector<std::string> appsQuit;  ///< "Name  3"
        bool operator==(const Content&) const = default;
    };
    static Content content(const Snapshot& s, Date now, const Calendar& calendar);

    /// A set's filled bar in a track `track` points wide: none (0) under 1 minute, else its share
    /// of the scale but at least 8 points, and never wider than the track.
    static double barWidth(int64_t minutes, int64_t scale, double track);

    static constexpr const char* signedOutTitle = "Quindle isn't protecting this Mac";
    static constexpr const char* signedOutDetail =
        "Nothing is blocked and you're an administrator. Sign in from Setup to protect it, with your email and a "
        "Zorivode.";
    /// The same on a Mac whose daemon already blocks something (a trial Mac's closed sets).
    static constexpr const char* signedOutBlockingDetail =
        "You're an administrator. Sign in from Setup to protect it, with your email and a Zorivode.";
    /// The signed-out card's words: "Nothing is blocked" only while the daemon blocks nothing.
    static std::string signedOutDetailFor(const Snapshot& s);
    static constexpr const char* footNote =
        "These numbers come from Quindle's log on your Mac, which your Zorivode's weekly letter also uses. Quindle "
        "never records which sites you visit.";

    OverviewPane(Model& model, const Snapshot& s, std::function<void()> openSetup, QWidget* parent = nullptr);

    const Content& shown() const { return content_; }
    /// The protection hero, or the signed-out card with "Open Setup".
    QWidget* hero() const { return hero_; }
    /// "Open Setup" of the signed-out card; nullptr otherwise.
    QPushButton* setupButton() const { return setupButton_; }
    /// The "By set" group; nullptr when the snapshot counted no set.
    QWidget* bySet() const { return bySet_; }
    /// The filled bars of "By set", in line order: their widths as drawn (0 for none).
    std::vector<double> barWidths() const;

private:
    void follow(const Snapshot& s);
    void build();

    Model& model_;
    std::function<void()> openSetup_;
    Content content_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* body_ = nullptr;
    QWidget* hero_ = nullptr;
    ui::HeroCard* signedOut_ = nullptr;
    QPushButton* setupButton_ = nullptr;
    QWidget* bySet_ = nullptr;
};

}  // namespace quindle
