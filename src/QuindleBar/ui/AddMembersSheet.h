#pragma once
// The sheet the members strip opens from its "Add" tile: four ways to add to a set (or to the
// always-blocked list), each on its tab: an application of this Mac, a known service with all its
// hosts, a site category, or any site typed by name. Each pick calls the strip's callback at once
// and the sheet stays open; "Done" (or Escape) closes it.
//
//   auto* sheet = new AddMembersSheet(model, lists, true, "example.com", adds, strip);
//   sheet->setLists(newer);   // a later snapshot: picked items read "added"
//
// What the tabs show and what a pick adds are plain functions, for tests without a window.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <QDialog>

#include "changes/Snapshot.h"
#include "rules/SiteCategories.h"
#include "state/AppInventory.h"
#include "ui/Segmented.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quindle {
class Model;
}

namespace quindle::ui {

class PickTile;

class AddMembersSheet : public QDialog {
public:
    /// The tabs by their value; Other site is 2 though shown last.
    enum Source { apps = 0, sites = 1, otherSite = 2, categories = 3 };
    static constexpr const char* alreadyThere = "Already in the set.";
    static constexpr const char* findingApps = "Finding the apps on your Mac...";

    struct Lists {
        std::vector<std::string> sites, apps, categories;
        bool operator==(const Lists&) const = default;
    };
    struct Adds {
        std::function<void(std::vector<std::string> sites)> addSites;
        std::function<void(const std::string& bundleIdentifier)> addApp;
        std::function<void(const std::string& id)> addCategory;
    };

    /// "Apps", "Sites", then "Categories" when offered, and "Other site".
    static std::vector<Segmented::Segment> segments(bool allowCategories);
    /// 340 with the Categories segment, else 260.
    static int pickerWidth(bool allowCategories);
    /// The applications whose lower-cased name or category holds the trimmed, lower-cased search,
    /// or whose identifier holds it as it is; all of them for a blank search. In the given order.
    static std::vector<AppInfo> filteredApps(const std::vector<AppInfo>& apps, std::string_view search);
    /// "added", else the app's category, else "app".
    static std::string appLine(const AppInfo& app, const std::vector<std::string>& apps);
    /// "added", "everything", "12,480 sites" or "list downloads when added".
    static std::string categoryLine(const SiteCategories::Category& category,
                                    const std::vector<std::string>& categories, const Snapshot* s);
    /// The Other site tab's hint.
    static std::string otherSiteHint();
    /// What a submit of `text` does: a problem to show (nothing added), or the names to add.
    struct Submitted {
        std::string problem;
        std::vector<std::string> add;
        bool operator==(const Submitted&) const = default;
    };
    static Submitted submitted(std::string_view text, const std::vector<std::string>& sites);

    AddMembersSheet(Model& model, Lists lists, bool allowCategories, std::string placeholder, Adds adds,
                    QWidget* parent = nullptr);

    /// The list's members as they are now: tiles turn "added"; what is typed stays.
    void setLists(Lists lists);
    /// Adds what is typed on the Other site tab.
    void submit();
    /// Shows a tab, as the picker does.
    void showSource(int source);

    Segmented* picker() const { return picker_; }
    int source() const { return picker_ ? picker_->selected() : 0; }
    QLineEdit* searchField() const { return search_; }
    QLineEdit* siteField() const { return field_; }
    QPushButton* addButton() const { return add_; }
    QPushButton* doneButton() const { return done_; }
    /// The red line of the Other site tab; hidden while there is no problem.
    QLabel* problemLabel() const { return problem_; }
    QLabel* findingLabel() const { return finding_; }
    /// The tiles of a grid tab as now drawn, in order.
    const std::vector<PickTile*>& tiles(Source source) const;

private:
    void buildApps();
    void buildSites();
    void buildCategories();
    QWidget* gridTab(int source, const std::string& hint, QWidget* top);

    Model& model_;
    Lists lists_;
    bool allowCategories_;
    Adds adds_;
    Segmented* picker_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLineEdit* field_ = nullptr;
    QPushButton* add_ = nullptr;
    QPushButton* done_ = nullptr;
    QLabel* problem_ = nullptr;
    QLabel* finding_ = nullptr;
    /// Per source: where the grid goes, and its tiles.
    QVBoxLayout* gridHome_[4] = {};
    int gridAt_[4] = {};
    QWidget* grid_[4] = {};
    std::vector<PickTile*> tiles_[4];
};

}  // namespace quindle::ui
