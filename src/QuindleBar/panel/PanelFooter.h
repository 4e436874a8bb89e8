#pragma once
// The fixed bottom of the panel: the banner with the daemon's last reply, and one row of buttons
// that lead out of the panel (Settings, My page, Setup, the version, Quit).
//
//   auto* footer = new PanelFooter(services);   // follows the model by itself
//
// `footerFacts` decides what the row shows; the widget follows it. Every button that leads to
// another window hides the panel first; none sends anything to the daemon.

#include <optional>
#include <string>
#include <string_view>

#include <QWidget>

#include "base/Version.h"
#include "changes/Snapshot.h"
#include "panel/PanelSections.h"

class QLabel;
class QAbstractButton;
class QPushButton;
class QVBoxLayout;

namespace quindle {

namespace ui {
class ReplyBanner;
}

struct FooterFacts {
    /// The reply banner shows (the last reply is not empty).
    bool banner = false;
    /// "My page" shows: unless a snapshot says the Mac is signed out.
    bool myPage = true;
    /// "0.9.59", or "daemon 0.9.58, app 0.9.59" when the daemon runs another version.
    std::string version;
    /// The daemon's version differs: the text is orange, else tertiary.
    bool outdated = false;
    std::string versionTooltip;
    bool operator==(const FooterFacts&) const = default;
};

inline constexpr std::string_view needsUpdatingTip =
    "Quindle needs updating. Open Setup, then Overview, and press Update Quindle.";
inline constexpr std::string_view aboutTip = "About Quindle";
inline constexpr std::string_view setupTip = "Your Zorivode, passwords and keys, and uninstalling";

FooterFacts footerFacts(const std::optional<Snapshot>& snapshot, const std::string& lastReply,
                        std::string_view appVersion = Version::current);

class PanelFooter : public QWidget {
public:
    explicit PanelFooter(PanelServices& services, QWidget* parent = nullptr);

    const FooterFacts& facts() const { return facts_; }
    /// The banner; nullptr while there is no reply to show.
    ui::ReplyBanner* banner() const { return banner_; }
    QAbstractButton* settingsButton() const { return settings_; }
    QAbstractButton* myPageButton() const { return myPage_; }
    QAbstractButton* setupButton() const { return setup_; }
    QPushButton* versionButton() const { return version_; }
    QPushButton* quitButton() const { return quit_; }

    /// Follows the model's snapshot and reply.
    void refresh();

private:
    PanelServices& services_;
    FooterFacts facts_;
    QVBoxLayout* stack_;
    ui::ReplyBanner* banner_ = nullptr;
    std::string bannerText_;
    bool bannerGood_ = true;
    QAbstractButton* settings_;
    QAbstractButton* myPage_;
    QAbstractButton* setup_;
    QPushButton* version_;
    QPushButton* quit_;
};

}  // namespace quindle
