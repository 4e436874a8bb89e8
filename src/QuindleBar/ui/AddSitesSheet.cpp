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
#include "shell/Brand.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/PickTile.h"

namespace quindle::ui {

namespace {

constexpr int sheetWidth = 560;
constexpr int sheetPadding = 20;
constexpr int gridMaxHeight = 300;

bool contains(const std::vector<std::string>& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

QLabel* caption(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(Look::font(Brand::TextStyle::caption));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, Look::secondary(parent->palette()));
    label->setPalette(pal);
    return label;
}

}  // namespace

AddSitesSheet::Tile AddSitesSheet::tile(const SitePresets::Preset& preset, const std::vector<std::string>& existing) {
    Tile t;
    for (const auto& host : preset.sites)
        if (!contains(existing, host)) t.missing.push_back(host);
    t.line = t.missing.empty() ? "added" : std::to_string(preset.sites.size()) + " sites";
    return t;
}

AddSitesSheet::Outcome AddSitesSheet::outcome(std::string_view text, const std::vector<std::string>& existing) {
    auto parsed = RuleEdits::sites(text);
    if (auto* message = std::get_if<Message>(&parsed)) return *message;
    std::vector<std::string> fresh;
    for (auto& site : std::get<std::vector<std::string>>(parsed))
        if (!contains(existing, site)) fresh.push_back(std::move(site));
    return fresh;
}

bool AddSitesSheet::canAdd(std::string_view text) { return !text::trimSpacesTabs(text).empty(); }

int AddSitesSheet::columns(int width) { return PickTile::columns(width); }

AddSitesSheet::AddSitesSheet(std::vector<std::string> existing, std::string placeholder, bool presets, Add add,
                             QWidget* parent)
    : QDialog(parent, Qt::Sheet), existing_(std::move(existing)), addSites_(std::move(add)) {
    setObjectName("addSitesSheet");
    setWindowTitle("Add sites");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    stack->setSpacing(14);
    stack->setSizeConstraint(QLayout::SetFixedSize);

    auto* title = new QLabel("Add sites", this);
    title->setObjectName("title");
    title->setFont(Look::font(Brand::TextStyle::title3, QFont::DemiBold));
    stack->addWidget(title);

    if (presets) {
        stack->addWidget(caption("A service adds every site it uses at once.", this));
        std::vector<PickTile*> tiles;
        for (const auto& preset : SitePresets::all()) {
            const Tile t = tile(preset, existing_);
            auto* button = new PickTile(new ServiceIcon(preset, 30), preset.name, t.line, t.complete(), this);
            button->setObjectName("serviceTile");
            connect(button, &QPushButton::clicked, this, [this, missing = t.missing] {
                if (missing.empty()) return;
                addSites_(missing);
                accept();
            });
            tiles.push_back(button);
            tiles_.push_back(button);
        }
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

    auto* label = caption(presets ? "Or any other site" : "Site names", this);
    label->setObjectName("fieldLabel");
    stack->addWidget(label);

    auto* fieldRow = new QHBoxLayout;
    fieldRow->setSpacing(6);
    fieldRow->addWidget(new ServiceIcon(std::nullopt, 24, this), 0, Qt::AlignVCenter);
    field_ = new QLineEdit(this);
    field_->setObjectName("siteField");
    field_->setPlaceholderText(QString::fromStdString(placeholder));
    field_->setClearButtonEnabled(false);
    fieldRow->addWidget(field_, 1);
    add_ = new QPushButton("Add", this);
    add_->setObjectName("add");
    add_->setAutoDefault(false);
    add_->setEnabled(false);
    fieldRow->addWidget(add_);
    stack->addLayout(fieldRow);

    problem_ = new QLabel(this);
    problem_->setObjectName("problem");
    problem_->setTextFormat(Qt::PlainText);
    problem_->setWordWrap(true);
    problem_->setFont(Look::font(Brand::TextStyle::caption));
    QPalette red = problem_->palette();
    red.setColor(QPalette::WindowText, Look::readable(QColor::fromRgb(255, 59, 48), Look::surface(palette())));
    problem_->setPalette(red);
    problem_->hide();
    stack->addWidget(problem_);

    auto* footer = new QHBoxLayout;
    footer->addStretch(1);
    done_ = new QPushButton("Done", this);
    done_->setObjectName("done");
    done_->setAutoDefault(false);
    footer->addWidget(done_);
    stack->addLayout(footer);

    connect(field_, &QLineEdit::textChanged, this, [this](const QString& text) { add_->setEnabled(canAdd(text.toStdString())); });
    connect(field_, &QLineEdit::returnPressed, this, [this] { submit(); });
    connect(add_, &QPushButton::clicked, this, [this] { submit(); });
    // Escape rejects the dialog, which is what Done does.
    connect(done_, &QPushButton::clicked, this, [this] { reject(); });
}

void AddSitesSheet::submit() {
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
