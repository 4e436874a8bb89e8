#pragma once
// The one view that edits a member list (a set's, or the always-blocked list): a grid of tiles
// that starts with an "Add" tile, then one tile per member with a small remove badge, wrapping onto
// further lines as needed. Members a waiting change is about to remove are dimmed, read
// "removing" and have no badge.
//
// A list may hold thousands of members. The grid is at most `rowsInView` rows high and scrolls
// within itself; tiles exist only for the rows in view, and a new list keeps every tile whose
// member still looks the same, so adding or removing one member makes about one tile.
//
//   MembersStrip::Lists lists{s.alwaysBlocked, s.alwaysApps, s.alwaysCategories};
//   auto* strip = new MembersStrip(model, lists, "example.com", MembersStrip::removing(&s, "always"), actions,
//                                  {.allowCategories = true});
//   strip->setLists(newer, MembersStrip::removing(&newer, "always"));   // an open add sheet stays
//
// The strip changes nothing itself: it calls its six actions. What it shows (names, subtitles,
// tooltips, which member is leaving) are plain functions.
//
// The members are one list to the keyboard and to assistive technology (`list()`, a
// `MemberList`): every member is reached, and removed, whether its tile is made or not.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QHash>
#include <QWidget>

#include "changes/Snapshot.h"
#include "ui/AddMembersSheet.h"
#include "ui/InnerScroll.h"
#include "ui/Member.h"
#include "ui/MemberList.h"

class QAbstractButton;
class QLabel;
class QScrollBar;

namespace quindle {
class Model;
}

namespace quindle::ui {

class CategoryNamesSheet;
class MembersStrip;

/// One member's tile, painted whole: its icon (dimmed while the member is leaving), its name on
/// at most two lines, the line under it, and the remove badge, the one child, so that the badge
/// stays a button a keyboard and accessibility reach.
class MemberTile : public QWidget {
public:
    /// A text laid out once for the tiles that show it.
    struct Shaped;

    const Member& member() const { return member_; }
    /// The name as drawn, its lines joined by "\n".
    QString nameText() const;
    /// The line under the name: "removing" while leaving; empty when there is none.
    QString subtitleText() const;
    bool leaving() const { return leaving_; }
    /// How opaque the icon and the name are drawn: less while the member is leaving.
    double iconOpacity() const { return leaving_ ? 0.35 : 1.0; }
    double nameOpacity() const { return leaving_ ? 0.5 : 1.0; }
    /// The remove badge; nullptr while the member is leaving.
    QAbstractButton* badge() const { return badge_; }
    /// The member's place in the strip's list.
    size_t index() const { return index_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    friend class MembersStrip;
    MemberTile(MembersStrip& strip, Member member, bool leaving, std::shared_ptr<const Shaped> name,
               std::shared_ptr<const Shaped> under, QWidget* parent);

    MembersStrip& strip_;
    Member member_;
    bool leaving_;
    std::shared_ptr<const Shaped> name_;
    std::shared_ptr<const Shaped> under_;
    QAbstractButton* badge_ = nullptr;
    size_t index_ = 0;
};

class MembersStrip : public QWidget {
public:
    using Lists = AddMembersSheet::Lists;
    /// What the waiting changes of one list will remove.
    struct Removing {
        std::set<std::string> sites;
        std::set<std::string> apps;
        std::set<std::string> categories;
        bool operator==(const Removing&) const = default;
    };
    struct Actions {
        std::function<void(std::vector<std::string> sites)> addSites;
        std::function<void(const std::string& site)> removeSite;
        std::function<void(const std::string& bundleIdentifier)> addApp;
        std::function<void(const std::string& bundleIdentifier)> removeApp;
        std::function<void(const std::string& id)> addCategory;
        std::function<void(const std::string& id)> removeCategory;
    };

    /// The most rows of tiles shown at once; a longer list scrolls.
    static constexpr int rowsInView = 3;
    /// The tooltip of a member that is leaving.
    static constexpr const char* leavingTooltip = "Leaves the set when the pending change takes effect. See Changes.";

    /// What the snapshot's waiting changes for `set` (a set's name, or "always") will remove;
    /// nothing without a snapshot.
    static Removing removing(const Snapshot* s, const std::string& set);
    /// An app, category or site that is leaving; a service once every one of its hosts is.
    static bool isRemoving(const Member& member, const Removing& removing);
    /// The line under the name: "app"; "everything", "12,480 sites" or "category"; "3 sites" or
    /// "2 of 3 sites"; none for a site.
    static std::optional<std::string> subtitle(const Member& member, const Snapshot* s);
    /// The name shown: the app's scanned name (else its identifier), the category's or service's
    /// name, the site.
    static std::string name(const Member& member, const std::function<std::string(const std::string&)>& appName);
    /// The tooltip of a member that stays: identifier, blurb, hosts joined with ", ", or the site.
    static std::string tooltip(const Member& member);

    struct Options {
        /// The add sheet offers its Categories tab.
        bool allowCategories = false;
        /// The add sheet opens as soon as the strip comes on screen, once; the model's
        /// `openAddFor` is cleared then.
        bool openAtOnce = false;
    };

    MembersStrip(Model& model, Lists lists, std::string placeholder, Removing removingNow, Actions actions,
                 Options options, QWidget* parent = nullptr);

    /// The list as it is now: the tiles are drawn anew, an open add sheet learns the new lists.
    void setLists(Lists lists, Removing removingNow);
    const Lists& lists() const { return lists_; }
    const Removing& removingNow() const { return removing_; }

    /// Asks for the add sheet as the strip comes on screen (at once when it is on screen now).
    void setOpenAtOnce(bool open);

    /// Opens the add sheet, as the Add tile does.
    void openSheet();
    AddMembersSheet* sheet() const { return sheet_; }
    /// Opens the names sheet of a category, as a click on its icon does.
    void openNames(const SiteCategories::Category& category);

    QAbstractButton* addTile() const { return addTile_; }
    /// Every member, in the order shown.
    const std::vector<Member>& members() const { return members_; }
    /// The tiles of the members in view, in the order shown.
    const std::vector<MemberTile*>& tiles() const { return tiles_; }
    /// How many member tiles the strip has made since it was built.
    size_t tilesMade() const { return made_; }
    /// The strip's own scroller; hidden while every row is in view.
    QScrollBar* scroller() const { return scroll_->bar(); }
    /// The members as the keyboard and assistive technology reach them; the tiles are its children.
    MemberList* list() const;
    /// Scrolls so that the member at `index` is in view.
    void scrollTo(size_t index);
    /// Scrolls this strip and the page around it so that the Add tile is in view.
    void revealAdd();
    /// A tile's remove badge; nullptr while the member is leaving.
    static QAbstractButton* badge(QWidget* tile);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    /// Columns of tiles in a strip `width` wide, and whether the scroller takes room from them.
    struct Grid {
        int columns = 1;
        int rows = 0;
        bool scrolls = false;
    };
    Grid grid(int width) const;
    int contentHeight(int rows) const;
    /// Makes the tiles of the rows in view, keeps those that still fit, and places them.
    void place();
    MemberTile* makeTile(const Member& member, bool leaving, const std::string& shown,
                         const std::optional<std::string>& sub);
    /// The name broken onto at most two lines and laid out, once per name.
    std::shared_ptr<const MemberTile::Shaped> shapedName(const std::string& name);
    /// A line under a name, laid out once per text.
    std::shared_ptr<const MemberTile::Shaped> shapedLine(const std::string& text);
    void remove(const Member& member);
    /// The name shown of a member.
    std::string shownName(const Member& member) const;
    friend class MemberTile;
    class List;
    friend class List;

    Model& model_;
    Lists lists_;
    Removing removing_;
    std::string placeholder_;
    Actions actions_;
    Options options_;
    AddMembersSheet* sheet_ = nullptr;
    CategoryNamesSheet* names_ = nullptr;
    QAbstractButton* addTile_ = nullptr;
    List* list_ = nullptr;
    std::unique_ptr<InnerScroll> scroll_;
    std::vector<Member> members_;
    std::vector<MemberTile*> tiles_;
    /// The tiles made, by what they show (member, name, line under it, leaving).
    KeptWidgets<MemberTile> kept_;
    /// Names as they are broken onto two lines and laid out, and the lines under them, measured
    /// once; dropped whole when they grow past a few screens of tiles.
    QHash<QString, std::shared_ptr<const MemberTile::Shaped>> fitted_;
    QHash<QString, std::shared_ptr<const MemberTile::Shaped>> lines_;
    int tileHeight_ = 0;  ///< every tile's: the icon, two lines of name and the line under it
    size_t made_ = 0;
};

}  // namespace quindle::ui
