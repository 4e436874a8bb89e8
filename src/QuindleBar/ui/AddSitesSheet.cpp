#include "ui/AddSitesSheet.h"

#include <algorithm>

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/Text.h"
#include "changes/RuleEdits.h"
#include "shell/Brand.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {

namespace {

constexpr int sheetWidth = 560;
constexpr int sheetPadding = 20;
constexpr int tileMinimum = 150;
constexpr int tileSpacing = 10;
constexpr int gridPadding = 2;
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

/// A service of the catalogue as a pressable tile: icon, name, its line and, once every host is
/// in the list, a green check.
class ServiceTile : public QPushButton {
public:
    ServiceTile(const SitePresets::Preset& preset, const AddSitesSheet::Tile& tile, QWidget* parent)
        : QPushButton(parent) {
        setObjectName("serviceTile");
        setAutoDefault(false);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(preset.name));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 8, 8, 8);
        row->setSpacing(8);
        row->addWidget(new ServiceIcon(preset, 30, this), 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(1);
        text->setContentsMargins(0, 0, 0, 0);
        auto* name = new QLabel(QString::fromStdString(preset.name), this);
        name->setObjectName("name");
        name->setTextFormat(Qt::PlainText);
        name->setFont(Look::font(Brand::TextStyle::callout, QFont::Medium));
        auto* line = new QLabel(QString::fromStdString(tile.line), this);
        line->setObjectName("line");
        line->setTextFormat(Qt::PlainText);
        line->setFont(Look::font(Brand::TextStyle::caption2));
        QPalette pal = line->palette();
        pal.setColor(QPalette::WindowText, Look::secondary(palette()));
        pal.setColor(QPalette::Disabled, QPalette::WindowText, Look::secondary(palette()));
        line->setPalette(pal);
        // An added service stays readable: it is done, not unavailable.
        QPalette namePal = name->palette();
        namePal.setColor(QPalette::Disabled, QPalette::WindowText, namePal.color(QPalette::Active, QPalette::WindowText));
        name->setPalette(namePal);
        text->addWidget(name);
        text->addWidget(line);
        row->addLayout(text, 1);
        if (tile.complete()) {
            auto* check = new QLabel(this);
            check->setObjectName("check");
            check->setProperty("symbol", "checkmark.circle.fill");
            const QColor green = Look::readable(Brand::emerald, Look::cardSurface(palette()), Look::largeContrast);
            check->setPixmap(Symbols::icon("checkmark.circle.fill", 16, green).pixmap(16, 16));
            row->addWidget(check, 0, Qt::AlignVCenter);
        }
        setEnabled(!tile.complete());
        for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    QSize sizeHint() const override { return QSize(tileMinimum, layout()->sizeHint().height()); }
    QSize minimumSizeHint() const override { return QSize(tileMinimum, layout()->sizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const double fill = underMouse() && isEnabled() ? 0.1 : 0.06;
        Look::paintBox(p, QRectF(rect()), Look::tileRadius, Look::primary(palette(), fill));
        if (hasFocus()) {
            p.setPen(QPen(Brand::cobalt, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), Look::tileRadius, Look::tileRadius);
        }
    }
};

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

int AddSitesSheet::columns(int width) { return std::max(1, (width + tileSpacing) / (tileMinimum + tileSpacing)); }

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
        auto* scroll = new QScrollArea(this);
        scroll->setObjectName("services");
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->viewport()->setAutoFillBackground(false);
        auto* grid = new QWidget;
        grid->setAutoFillBackground(false);
        auto* cells = new QGridLayout(grid);
        cells->setContentsMargins(gridPadding, gridPadding, gridPadding, gridPadding);
        cells->setHorizontalSpacing(tileSpacing);
        cells->setVerticalSpacing(tileSpacing);
        // The sheet is of fixed width: the columns that fit its content, less the scroll bar's room.
        const int room = sheetWidth - 2 * sheetPadding - 2 * gridPadding - 12;
        const int across = columns(room);
        int i = 0;
        for (const auto& preset : SitePresets::all()) {
            const Tile t = tile(preset, existing_);
            auto* button = new ServiceTile(preset, t, grid);
            connect(button, &QPushButton::clicked, this, [this, missing = t.missing] {
                if (missing.empty()) return;
                addSites_(missing);
                accept();
            });
            cells->addWidget(button, i / across, i % across);
            tiles_.push_back(button);
            ++i;
        }
        for (int c = 0; c < across; ++c) cells->setColumnStretch(c, 1);
        scroll->setWidget(grid);
        grid->setAutoFillBackground(false);
        scroll->setFixedHeight(std::min(gridMaxHeight, grid->sizeHint().height()));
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
