/*
 * Builds a dialog with tabs of clickable tiles and a field for typed names, and turns picks into
 * calls to the owner's callbacks. What it draws comes from the member lists it was given, the
 * model's apps and snapshot, and the search text; when one of these changes, the grids that depend
 * on it are discarded and built again. A pick does not edit the member lists here, so tiles turn
 * "added" only once the owner passes new lists through setLists. The Source values index both the
 * stacked pages and the per-tab arrays, so the pages must be added in that order.
 */
#include "ui/AddMembersSheet.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "base/Text.h"
#include "ground/Model.h"
#include "rules/SitePresets.h"
#include "ui/AddSitesSheet.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/PickTile.h"
#include "ui/ScreenKit.h"
#include "ui/SheetParts.h"

namespace quindle::ui {

namespace {

constexpr int sheetWidth = 600;
constexpr int sheetPadding = 20;  // as every sheet's frame
constexpr int gridLeast = 200, gridMost = 340;
constexpr const char* sampleHost = "reddit.com";

// Compares exactly, capitals included, so an item counts as present only when spelled as the list
// holds it.
bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

/// An application's icon from the model, drawn into the tile's 30 square.
class AppIcon : public QWidget {
public:
    explicit AppIcon(QIcon icon) : icon_(std::move(icon)) { setFixedSize(30, 30); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        icon_.paint(&p, rect());
    }

private:
    QIcon icon_;
};

}  // namespace

// The second value of a segment is the tag handed to showSource, a page index and not the position
// on screen: "Other site" comes last here but carries 2.
std::vector<Segmented::Segment> AddMembersSheet::segments(bool allowCategories) {
    std::vector<Segmented::Segment> out{{"Apps", apps}, {"Sites", sites}};
    if (allowCategories) out.push_back({"Categories", categories});
    out.push_back({"Other site", otherSite});
    return out;
}

int AddMembersSheet::pickerWidth(bool allowCategories) { return allowCategories ? 340 : 260; }

// The query is lower-cased once and searched in three places. " Mail " becomes "mail", which finds
// an app named "Mail" by its name, while the identifier "com.example.Mail" alone would not match.
std::vector<AppInfo> AddMembersSheet::filteredApps(const std::vector<AppInfo>& all, std::string_view search) {
    const std::string query = text::lowercased(text::trimSpacesTabs(search));
    if (query.empty()) return all;
    std::vector<AppInfo> out;
    for (const auto& app : all) {
        // The identifier is matched as it is: its capitals are found only through the lower-case parts.
        if (text::lowercased(app.name).find(query) != std::string::npos ||
            text::lowercased(app.category).find(query) != std::string::npos || app.id.find(query) != std::string::npos)
            out.push_back(app);
    }
    return out;
}

std::string AddMembersSheet::appLine(const AppInfo& app, const std::vector<std::string>& apps) {
    if (contains(apps, app.id)) return "added";
    return app.category.empty() ? "app" : app.category;
}

// The cases are tried in order: membership, then a category without sources, then the snapshot's
// count. A null snapshot and a category missing from the counts both end in the download line.
std::string AddMembersSheet::categoryLine(const SiteCategories::Category& category,
                                          const std::vector<std::string>& categories, const Snapshot* s) {
    if (contains(categories, category.id)) return "added";
    if (category.sources.empty()) return "everything";
    if (s) {
        auto it = s->categoryCounts.find(category.id);
        // The default locale groups the digits, so the separator in the count varies with it.
        if (it != s->categoryCounts.end()) return QLocale().toString(static_cast<qlonglong>(it->second)).toStdString() + " sites";
    }
    return "list downloads when added";
}

std::string AddMembersSheet::otherSiteHint() {
    return std::string("Any site by name. www.") + sampleHost + " and " + sampleHost +
           " are different sites; subdomains of each are included.";
}

// The sheet stays open after a submit, so a text whose names are all listed needs an answer of its
// own. If the parser yields a.com and b.com and a.com is listed, only b.com is returned to add; if
// it yields just a.com, the problem is alreadyThere.
AddMembersSheet::Submitted AddMembersSheet::submitted(std::string_view text, const std::vector<std::string>& sites) {
    const AddSitesSheet::Outcome outcome = AddSitesSheet::outcome(text, sites);
    if (auto* message = std::get_if<Message>(&outcome)) return {message->text, {}};
    const auto& fresh = std::get<std::vector<std::string>>(outcome);
    if (fresh.empty()) return {alreadyThere, {}};
    return {"", fresh};
}

AddMembersSheet::AddMembersSheet(Model& model, Lists lists, bool allowCategories, std::string placeholder, Adds adds,
                                 QWidget* parent)
    : QDialog(parent, Qt::Sheet), model_(model), lists_(std::move(lists)), allowCategories_(allowCategories),
      adds_(std::move(adds)) {
    auto* stack = sheetFrame(this, "addMembersSheet", "Add to the set", sheetWidth);

    auto* header = new QHBoxLayout;
    auto* title = Look::text("Add to the set", Look::font(Brand::TextStyle::title3, QFont::DemiBold),
                             palette().color(QPalette::WindowText), this);
    title->setObjectName("title");
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    picker_ = new Segmented(segments(allowCategories_), pickerWidth(allowCategories_), apps,
                            [this](int tag) { showSource(tag); }, this);
    header->addWidget(picker_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    pages_ = new QStackedWidget(this);
    stack->addWidget(pages_, 1);

    // Apps: a search field, the hint, the grid, and a line while the scan has found nothing yet.
    search_ = new QLineEdit;
    search_->setObjectName("searchApps");
    search_->setPlaceholderText("Search apps");
    search_->setAccessibleName(search_->placeholderText());
    pages_->addWidget(gridTab(apps, "Outside the set's hours, its apps are paused and hidden. Adding one applies at once.",
                              search_));
    // The page can be looked up by index only because it was added just above.
    finding_ = sheetHint(findingApps, pages_->widget(apps));
    finding_->setObjectName("finding");
    // The busy line takes the grid's slot for now. buildApps later inserts the first grid at the
    // same index, which pushes this line below it.
    gridHome_[apps]->insertWidget(gridAt_[apps], busyLine(finding_, pages_->widget(apps)));
    pages_->addWidget(gridTab(sites, "A service adds every site it uses at once, subdomains included.", nullptr));

    // Other site: any names, checked by the core's parser.
    auto* other = new QWidget(pages_);
    auto* otherColumn = new QVBoxLayout(other);
    otherColumn->setContentsMargins(0, 0, 0, 0);
    otherColumn->setSpacing(8);
    otherColumn->addWidget(sheetHint(otherSiteHint(), other));
    const SiteEntry entry = siteEntry(otherColumn, placeholder, [this] { submit(); });
    field_ = entry.field;
    add_ = entry.add;
    problem_ = entry.problem;
    otherColumn->addSpacing(120);
    otherColumn->addStretch(1);
    pages_->addWidget(other);

    // Without categories an empty page still takes index 3, so the stack has a page for each
    // Source value.
    pages_->addWidget(allowCategories_ ? gridTab(categories,
                                                 "A whole kind of site, from a list of thousands that Quindle keeps up "
                                                 "to date. Needs Block sites in every app, on the Blocking page.",
                                                 nullptr)
                                       : new QWidget(pages_));

    done_ = doneFooter(this, stack);

    // The builders read the search field, the pages and the layouts stored by gridTab, so they run
    // only after these exist.
    buildApps();
    buildSites();
    buildCategories();
    showSource(apps);

    connect(search_, &QLineEdit::textChanged, this, [this] { buildApps(); });
    connect(&model_, &Model::appsChanged, this, [this] { buildApps(); });
    // The snapshot supplies only the site counts on category tiles; membership still comes from
    // lists_.
    connect(&model_, &Model::snapChanged, this, [this] { buildCategories(); });
}

QWidget* AddMembersSheet::gridTab(int source, const std::string& text, QWidget* top) {
    auto* page = new QWidget(pages_);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    if (top) {
        top->setParent(page);
        column->addWidget(top);
    }
    column->addWidget(sheetHint(text, page));
    gridHome_[source] = column;
    // Taken before the stretch is added, so the grid lands above it: index 2 with a search field
    // and hint, 1 with the hint alone.
    gridAt_[source] = column->count();
    // Short tabs keep their parts at the top; the sheet is as tall as its tallest tab.
    column->addStretch(1);
    return page;
}

const std::vector<PickTile*>& AddMembersSheet::tiles(Source source) const { return tiles_[source]; }

// Keeps picker and page in step, whether the change comes from the picker or from a caller.
void AddMembersSheet::showSource(int source) {
    picker_->select(source);
    pages_->setCurrentIndex(source);
}

void AddMembersSheet::setLists(Lists lists) {
    // Equal lists leave the tiles alone, which spares a rebuild when a later snapshot changes
    // nothing here.
    if (lists == lists_) return;
    lists_ = std::move(lists);
    buildApps();
    buildSites();
    buildCategories();
}

namespace {

/// Puts a new grid of tiles where the old one stood.
QWidget* replaceGrid(QVBoxLayout* home, int first, QWidget* old, const std::vector<PickTile*>& tiles, QWidget* page) {
    // The position must be read before the delete, because a destroyed widget leaves its layout
    // and can no longer be found there. On the first build there is no old grid and the index
    // noted by gridTab is used.
    const int at = old ? home->indexOf(old) : first;
    delete old;
    // The grid gets the width inside the padding: 600 - 2 * 20 = 560.
    auto* grid = pickGrid(tiles, sheetWidth - 2 * sheetPadding, gridLeast, gridMost, page);
    home->insertWidget(at, grid);
    return grid;
}

}  // namespace

void AddMembersSheet::buildApps() {
    QWidget* page = pages_->widget(apps);
    std::vector<PickTile*> tiles;
    for (const AppInfo& app : filteredApps(model_.apps(), search_->text().toStdString())) {
        auto* tile = new PickTile(new AppIcon(model_.icon(app.id)), app.name, appLine(app, lists_.apps),
                                  contains(lists_.apps, app.id), page);
        tile->setToolTip(QString::fromStdString(app.id));
        // The identifier is copied into the handler, since the filtered list it comes from is gone
        // once the loop ends.
        connect(tile, &QPushButton::clicked, this, [this, id = app.id] { adds_.addApp(id); });
        tiles.push_back(tile);
    }
    tiles_[apps] = tiles;
    grid_[apps] = replaceGrid(gridHome_[apps], gridAt_[apps], grid_[apps], tiles, page);
    // Depends on the model's whole list and not on the filtered one, so a search without matches
    // does not bring the line back.
    if (finding_) finding_->parentWidget()->setVisible(model_.apps().empty());
}

void AddMembersSheet::buildSites() {
    QWidget* page = pages_->widget(sites);
    std::vector<PickTile*> tiles;
    for (const auto& preset : SitePresets::all()) {
        const AddSitesSheet::Tile t = AddSitesSheet::tile(preset, lists_.sites);
        auto* tile = new PickTile(new ServiceIcon(preset, 30), preset.name, t.line, t.complete(), page);
        // The missing hosts are fixed when the tile is built; setLists rebuilds the tiles and so
        // renews them. A complete service has none, and its press sends nothing.
        connect(tile, &QPushButton::clicked, this, [this, missing = t.missing] {
            if (!missing.empty()) adds_.addSites(missing);
        });
        tiles.push_back(tile);
    }
    tiles_[sites] = tiles;
    grid_[sites] = replaceGrid(gridHome_[sites], gridAt_[sites], grid_[sites], tiles, page);
}

void AddMembersSheet::buildCategories() {
    // The page is then the empty one from the constructor, with no layout to hold a grid.
    if (!allowCategories_) return;
    QWidget* page = pages_->widget(categories);
    // Null until the model has a snapshot; categoryLine then does without counts.
    const Snapshot* s = model_.snap() ? &*model_.snap() : nullptr;
    std::vector<PickTile*> tiles;
    for (const auto& category : SiteCategories::all()) {
        auto* tile = new PickTile(new CategoryIcon(category, 30), category.name,
                                  categoryLine(category, lists_.categories, s), contains(lists_.categories, category.id),
                                  page);
        tile->setToolTip(QString::fromStdString(category.blurb));
        connect(tile, &QPushButton::clicked, this, [this, id = category.id] { adds_.addCategory(id); });
        tiles.push_back(tile);
    }
    tiles_[categories] = tiles;
    grid_[categories] = replaceGrid(gridHome_[categories], gridAt_[categories], grid_[categories], tiles, page);
}

// On a problem the typed text stays for correction. Otherwise the new names go to the owner and
// the field is emptied for the next entry, with the sheet still open.
void AddMembersSheet::submit() {
    const Submitted result = submitted(field_->text().toStdString(), lists_.sites);
    if (!result.problem.empty()) {
        problem_->setText(QString::fromStdString(result.problem));
        problem_->show();
        return;
    }
    adds_.addSites(result.add);
    field_->clear();
    problem_->clear();
    problem_->hide();
}

}  // namespace quindle::ui
