#pragma once
// A look into one site category: its icon, name and blurb, how big its list is, a search field
// and the first matching names, which the sheet asks ("category-names", the id and the search)
// off the main thread, through the asking its opener hands it (the daemon's, in the program). The every-site and every-app categories are no lists:
// for them the sheet says what they cover and offers no search.
//
//   auto* sheet = new CategoryNamesSheet(model, *SiteCategories::named("news"), strip,
//                                        CategoryNamesSheet::through(model.daemon()));
//   sheet->open();
//
// Searches are numbered: only the reply to the newest one is shown, and the sheet counts as
// loading until it has come, so an older, slower reply never replaces a newer list.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "base/Reply.h"
#include "changes/Snapshot.h"
#include "rules/SiteCategories.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quindle {
class DaemonConnection;
class Model;
}

namespace quindle::ui {

class CategoryNamesSheet : public QDialog {
public:
    static constexpr const char* nothing = "Nothing matches.";
    /// Sends the words to the daemon and waits; none when it could not be reached. Runs off the
    /// main thread.
    using Ask = std::function<std::optional<Reply>(const std::vector<std::string>& words)>;

    /// What a category that is no list covers; empty for a listed one.
    static std::string coverText(const SiteCategories::Category& category);
    /// "12,345 sites in the list, plus 3 well-known ones. The first 200 matches:", or "The list
    /// hasn't downloaded yet. 3 well-known sites are blocked meanwhile."
    static std::string explanation(const SiteCategories::Category& category, const Snapshot* s);
    /// The names of a successful reply, one a line, empty lines dropped; none otherwise.
    static std::vector<std::string> names(const std::optional<Reply>& reply);

    /// Asking `daemon`.
    static Ask through(const DaemonConnection& daemon);

    /// The names are asked through `ask`.
    CategoryNamesSheet(Model& model, SiteCategories::Category category, QWidget* parent, Ask ask);

    /// Asks for the names that match the search field (nothing for a category that is no list).
    void load();

    bool loading() const { return loading_; }
    const std::vector<std::string>& shownNames() const { return names_; }
    /// nullptr for a category that is no list.
    QLineEdit* searchField() const { return search_; }
    /// "Nothing matches."; nullptr for a category that is no list.
    QLabel* nothingLabel() const { return nothing_; }
    QPushButton* doneButton() const { return done_; }

private:
    void showNames();

    Model& model_;
    SiteCategories::Category category_;
    Ask ask_;
    std::vector<std::string> names_;
    bool loading_ = false;
    uint64_t asked_ = 0;  ///< the number of the newest request
    QLineEdit* search_ = nullptr;
    QLabel* explanation_ = nullptr;
    QLabel* cover_ = nullptr;
    QLabel* nothing_ = nullptr;
    QLabel* list_ = nullptr;
    QPushButton* done_ = nullptr;
};

}  // namespace quindle::ui
