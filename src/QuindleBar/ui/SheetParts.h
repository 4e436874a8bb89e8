#pragma once
// What the kit's sheets share: their frame, the site field with its red problem line, and the
// "Done" footer.
//
//   auto* column = sheetFrame(this, "addSitesSheet", "Add sites", 560);
//   SiteEntry entry = siteEntry(column, "example.com", [this] { submit(); });
//   QPushButton* done = doneFooter(this, column);

#include <functional>
#include <string>
#include <string_view>

class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quindle::ui {

/// Names and titles the sheet, makes it window-modal and `width` wide, and gives it its column,
/// padded 20 on every side, 14 between its parts.
QVBoxLayout* sheetFrame(QDialog* sheet, const char* name, const char* title, int width);

struct SiteEntry {
    QLineEdit* field = nullptr;
    QPushButton* add = nullptr;
    QLabel* problem = nullptr;  ///< hidden while there is no problem
};
/// Whether a site field's "Add" is offered: once more than spaces and tabs is typed.
bool canAddSite(std::string_view typed);
/// At the end of `column`: the icon of no service, the site field and "Add" (offered as
/// `canAddSite` says), then the red problem line. Return and "Add" run `submit`.
SiteEntry siteEntry(QVBoxLayout* column, const std::string& placeholder, std::function<void()> submit);

/// A sheet's hint: the caption font, secondary, wrapping over as many lines as it needs.
QLabel* sheetHint(const std::string& text, QWidget* parent);

/// "Done" at the trailing end of the column; it closes the sheet as Escape does.
QPushButton* doneFooter(QDialog* sheet, QVBoxLayout* column);

}  // namespace quindle::ui
