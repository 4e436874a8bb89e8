#pragma once
// The About pane of the settings window: the application's icon, name, tagline and version beside
// the daemon's, links to the web service's pages and to support mail, the rehearsal of the set-up,
// the acknowledgement of the public lists the Mac downloads and the maker's credit. It needs no
// snapshot: without one the daemon reads as not running.
//
//   auto* pane = new AboutPane(model, ProductInfo::quindle(), [&setup] { setup.showRehearsal(); });

#include <functional>
#include <optional>
#include <string>

#include <QWidget>

#include "settings/ProductInfo.h"

class QLabel;

namespace quindle {

class LinkRow;
class Model;

class AboutPane : public QWidget {
public:
    static constexpr const char* tagline = "Parental controls, but for adults. You choose who holds the keys.";
    static constexpr const char* rehearsalTitle = "Rehearse Setup";
    static constexpr const char* rehearsalDetail =
        "Walk through setting up Quindle as a new person would. Nothing on this Mac or your account changes.";
    /// The bundle image of the header.
    static constexpr const char* iconName = "quindle-icon-256.png";

    /// "Version 0.9.59", then the daemon's suffix.
    static std::string versionLine(const std::optional<std::string>& daemon);

    /// One link row: the title, the detail at the trailing edge (when not empty), the arrow;
    /// a click hands the address to the system.
    static LinkRow* linkRow(const std::string& title, const std::string& url, const std::string& detail = "");

    AboutPane(Model& model, const ProductInfo& info, std::function<void()> rehearse, QWidget* parent = nullptr);

    /// The icon; nullptr when the bundle image is missing or unreadable.
    QLabel* icon() const { return icon_; }
    QLabel* versionLabel() const { return version_; }
    /// The five link rows, in order; the last is "Support".
    const std::vector<LinkRow*>& links() const { return links_; }
    LinkRow* rehearsalRow() const { return rehearsal_; }
    /// The support mail link as the "Support" row opens it now.
    std::string mailLink() const;

private:
    void follow();
    std::optional<std::string> daemonVersion() const;

    Model& model_;
    const ProductInfo& info_;
    QLabel* icon_ = nullptr;
    QLabel* version_ = nullptr;
    std::vector<LinkRow*> links_;
    LinkRow* rehearsal_ = nullptr;
};

}  // namespace quindle
