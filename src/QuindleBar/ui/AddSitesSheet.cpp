/*
 * Builds a dialog that adds sites by a press on a service tile or by typed names, and closes after
 * either succeeds. Both ways compare against existing_, which the owner may replace while the
 * sheet is open, and pass on only names not yet in it. The static functions decide what is missing
 * or wrong, and the widgets only show the result or forward it. The owner's callback runs before
 * the dialog is accepted.
 */
#include "ui/AddSitesSheet.h"

#include <algorithm>

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/Text.h"
#include "changes/RuleEdits.h"
#include "ground/Brand.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/PickTile.h"
#include "ui/SheetParts.h"

namespace quindle::ui {

namespace {

constexpr int sheetWidth = 560;
constexpr int sheetPadding = 20;
constexpr int gridMaxHeight = 300;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

}  // namespace

// The count in the line covers the whole service, not what is left: with 2 of 3 hosts listed,
// missing holds one host and the line still reads "3 sites".
AddSitesSheet::Tile AddSitesSheet::tile(const SitePresets::Preset& preset, const std::vector<std::string>& existing) {
    Tile t;
    for (const auto& host : preset.sites)
        if (!contains(existing, host)) t.missing.push_back(host);
    t.line = t.missing.empty() ? "added" : std::to_string(preset.sites.size()) + " sites";
    return t;
}

// Names keep the parser's order. If it yields a.com and b.com and a.com is listed, the result is
// just b.com; if both are listed, it is an empty list, which is not an error.
AddSitesSheet::Outcome AddSitesSheet::outcome(std::string_view text, const std::vector<std::string>& existing) {
    auto parsed = RuleEdits::sites(text);
    if (auto* message = std::get_if<Message>(&parsed)) return *message;
    std::vector<std::string> fresh;
    for (auto& site : std::get<std::vector<std::string>>(parsed))
        if (!contains(existing, site)) fresh.push_back(std::move(site));
    return fresh;
}

bool AddSitesSheet::canAdd(std::string_view text) { return canAddSite(text); }

int AddSitesSheet::columns(int width) { return PickTile::columns(width); }

AddSitesSheet::AddSitesSheet(std::vector<std::string> existing, std::string placeholder, bool presets, Add add,
                             QWidget* parent)
    : QDialog(parent, Qt::Sheet), existing_(std::move(existing)), addSites_(std::move(add)) {
    auto* stack = sheetFrame(this, "addSitesSheet", "Add sites", sheetWidth);
    // Ties the window to its layout's size hint, so it grows and shrinks as the problem line is
    // shown and hidden.
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel("Add sites", this);
    title->setObjectName("title");
    title->setFont(Look::font(Brand::TextStyle::title3, QFont::DemiBold));
    stack->addWidget(title);

    if (presets) {
        stack->addWidget(sheetHint("A service adds every site it uses at once.", this));
        std::vector<PickTile*> tiles;
        for (const auto& preset : SitePresets::all()) {
            // Used for drawing only. A later setExisting changes what a press adds but does not
            // redraw this line.
            const Tile t = tile(preset, existing_);
            auto* button = new PickTile(new ServiceIcon(preset, 30), preset.name, t.line, t.complete(), this);
            button->setObjectName("serviceTile");
            // What is missing is asked at the press, of the list as it is then.
            connect(button, &QPushButton::clicked, this, [this, &preset] {
                const std::vector<std::string> missing = tile(preset, existing_).missing;
                // A complete service neither calls the owner nor closes the sheet, unlike a submit
                // with nothing new.
                if (missing.empty()) return;
                addSites_(missing);
                accept();
            });
            tiles.push_back(button);
            // Kept a second time as plain buttons, the type the tiles() accessor hands out.
            tiles_.push_back(button);
        }
        // The grid gets 560 - 2 * 20 = 520 of width.
        auto* scroll = pickGrid(tiles, sheetWidth - 2 * sheetPadding, 0, gridMaxHeight, this);
        scroll->setObjectName("services");
        stack->addWidget(scroll);
        auto* line = new QFrame(this);
        line->setObjectName("divider");
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(1);
        line->setStyleSheet(QString("background: %1; border: none;").arg(Look::primary(palette(), Look::hairline).name(QColor::HexArgb)));
        stack->addWidget(line);
    }

    auto* label = sheetHint(presets ? "Or any other site" : "Site names", this);
    label->setObjectName("fieldLabel");
    stack->addWidget(label);

    const SiteEntry entry = siteEntry(stack, placeholder, [this] { submit(); });
    field_ = entry.field;
    add_ = entry.add;
    problem_ = entry.problem;

    done_ = doneFooter(this, stack);
}

void AddSitesSheet::submit() {
    // Parsed against the list as it is now, not as it was when the sheet opened.
    const Outcome result = outcome(field_->text().toStdString(), existing_);
    if (auto* message = std::get_if<Message>(&result)) {
        problem_->setText(QString::fromStdString(message->text));
        problem_->show();
        return;
    }
    const auto& fresh = std::get<std::vector<std::string>>(result);
    // Every name already listed: nothing to send, the sheet closes all the same.
    if (!fresh.empty()) addSites_(fresh);
    field_->clear();
    problem_->clear();
    problem_->hide();
    accept();
}

}  // namespace quindle::ui
