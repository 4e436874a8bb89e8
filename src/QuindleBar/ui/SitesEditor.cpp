#include "ui/SitesEditor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "rules/SitePresets.h"
#include "ui/AddSitesSheet.h"
#include "ui/Chip.h"
#include "ui/Flow.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {

namespace {

QPalette secondaryText(const QPalette& base) {
    QPalette pal = base;
    pal.setColor(QPalette::WindowText, Look::secondary(base));
    return pal;
}

/// One known service in the list: its icon, name and how many of its hosts are listed, with a
/// button that removes every one of them.
class ServiceChip : public QWidget {
public:
    ServiceChip(const SitePresets::Grouped::Service& service, const SitesEditor::Remove& remove, QWidget* parent)
        : QWidget(parent) {
        setObjectName("serviceChip");
        setToolTip(QString::fromStdString(text::join(service.hosts, ", ")));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(5, 4, 8, 4);
        row->setSpacing(6);
        row->addWidget(new ServiceIcon(service.preset, 24, this), 0, Qt::AlignVCenter);
        auto* text = new QVBoxLayout;
        text->setSpacing(0);
        auto* name = new QLabel(QString::fromStdString(service.preset.name), this);
        name->setObjectName("name");
        name->setTextFormat(Qt::PlainText);
        name->setFont(Look::font(Brand::TextStyle::caption, QFont::DemiBold));
        auto* line = new QLabel(
            QString::fromStdString(SitesEditor::serviceLine(service.hosts.size(), service.preset.sites.size())), this);
        line->setObjectName("line");
        line->setTextFormat(Qt::PlainText);
        line->setFont(Look::font(Brand::TextStyle::caption2));
        line->setPalette(secondaryText(palette()));
        text->addWidget(name);
        text->addWidget(line);
        row->addLayout(text);
        auto* button = new QToolButton(this);
        button->setObjectName("remove");
        button->setAutoRaise(true);
        button->setStyleSheet("QToolButton { border: none; padding: 0; }");
        button->setIcon(Symbols::icon("xmark", 8, Look::secondary(palette())));
        button->setIconSize(QSize(8, 8));
        button->setProperty("symbol", "xmark");
        const QString tip = QString::fromStdString(SitesEditor::removeTooltip(service.preset.name, service.hosts));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        connect(button, &QToolButton::clicked, this, [remove, hosts = service.hosts] {
            for (const auto& host : hosts) remove(host);
        });
        row->addWidget(button, 0, Qt::AlignVCenter);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Look::paintBox(p, QRectF(rect()), 9, Look::primary(palette(), Look::chipFill),
                       Look::primary(palette(), Look::chipBorder));
    }
};

/// A single site: a globe, then the site's chip with its remove button.
QWidget* siteChip(const std::string& site, const SitesEditor::Remove& remove, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("siteChip");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* globe = new QLabel(box);
    globe->setProperty("symbol", "globe");
    const int side = Look::font(Brand::TextStyle::caption2).pixelSize();
    globe->setPixmap(Symbols::icon("globe", side, Look::secondary(parent->palette())).pixmap(side, side));
    row->addWidget(globe, 0, Qt::AlignVCenter);
    row->addWidget(new Chip(site, [remove, site] { remove(site); }, box), 0, Qt::AlignVCenter);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return box;
}

}  // namespace

std::string SitesEditor::serviceLine(size_t found, size_t hosts) {
    if (found == hosts) return std::to_string(found) + " sites";
    return std::to_string(found) + " of " + std::to_string(hosts) + " sites";
}

std::string SitesEditor::removeTooltip(const std::string& service, const std::vector<std::string>& hosts) {
    return "Remove " + service + ": " + text::join(hosts, ", ");
}

SitesEditor::SitesEditor(std::vector<std::string> sites, std::string placeholder, bool presets, Add add,
                         Remove remove, QWidget* parent)
    : QWidget(parent),
      sites_(std::move(sites)),
      placeholder_(std::move(placeholder)),
      presets_(presets),
      add_(std::move(add)),
      remove_(std::move(remove)) {
    setObjectName("sitesEditor");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    if (sites_.empty()) {
        none_ = new QLabel("None.", this);
        none_->setObjectName("none");
        none_->setFont(Look::font(Brand::TextStyle::caption));
        none_->setPalette(secondaryText(palette()));
        stack->addWidget(none_);
    } else {
        auto* chips = new QWidget(this);
        auto* flow = new Flow(8, chips);
        const SitePresets::Grouped grouped = SitePresets::group(sites_);
        for (const auto& service : grouped.services) {
            auto* chip = new ServiceChip(service, remove_, chips);
            flow->addWidget(chip);
            chips_.push_back(chip);
        }
        for (const auto& site : grouped.others) {
            auto* chip = siteChip(site, remove_, chips);
            flow->addWidget(chip);
            chips_.push_back(chip);
        }
        stack->addWidget(chips);
    }
    addButton_ = new QPushButton(Symbols::icon("plus", 10, palette().color(QPalette::ButtonText)), "Add sites", this);
    addButton_->setObjectName("addSites");
    // The small control size.
    addButton_->setFont(Look::sized(11));
    connect(addButton_, &QPushButton::clicked, this, [this] { openSheet(); });
    stack->addWidget(addButton_, 0, Qt::AlignLeft);
}

void SitesEditor::openSheet() {
    if (sheet_) return;
    sheet_ = new AddSitesSheet(sites_, placeholder_, presets_, add_, this);
    connect(sheet_, &QDialog::finished, this, [this] {
        sheet_->deleteLater();
        sheet_ = nullptr;
    });
    sheet_->open();
}

}  // namespace quindle::ui
