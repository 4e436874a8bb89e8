/*
 * Builds the About pane once, from top to bottom, out of fixed product details, and afterwards
 * changes just the version line. Link rows and the company label hand their addresses to the
 * system through Workspace. The daemon's version comes from the model's current snapshot, both for
 * the version line, which follows the model's snapChanged signal, and for the support mail, which
 * is put together when its row is clicked.
 */
#include "settings/AboutPane.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "Workspace.h"
#include "base/Version.h"
#include "ground/Brand.h"
#include "ground/Model.h"
#include "settings/LinkRow.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/SectionKit.h"

namespace quindle {

namespace {

/// A centred line of the header or the footer.
QLabel* centred(const std::string& text, Brand::TextStyle style, QFont::Weight weight, const QColor& colour,
                QWidget* parent) {
    auto* label = ui::sectionLabel(text, style, weight, colour, parent);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    return label;
}

}  // namespace

std::string AboutPane::versionLine(const std::optional<std::string>& daemon) {
    return "Version " + std::string(Version::current) + ProductInfo::versionSuffix(daemon);
}

// The address is captured by value because the click handler outlives this call and its arguments.
LinkRow* AboutPane::linkRow(const std::string& title, const std::string& url, const std::string& detail) {
    return new LinkRow(title, detail, [url] { platform::Workspace::openURL(url); },
                       LinkRow::Options{.detailTrailing = true});
}

// The model and the product details are kept by reference, so both must outlive the pane: a click
// on "Support" still reads them long after construction.
AboutPane::AboutPane(Model& model, const ProductInfo& info, std::function<void()> rehearse, QWidget* parent)
    : QWidget(parent), model_(model), info_(info) {
    setObjectName("aboutPane");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    const QColor secondary = ui::Look::secondary(palette());

    // 1. Header.
    auto* header = new QWidget(this);
    header->setObjectName("header");
    auto* headerColumn = new QVBoxLayout(header);
    headerColumn->setContentsMargins(0, 0, 0, 4);
    headerColumn->setSpacing(8);
    // With no usable image icon_ stays null and the header begins with the name.
    if (auto image = Brand::image(iconName); image && !image->isNull()) {
        icon_ = new QLabel(header);
        icon_->setObjectName("icon");
        // Scaled to 192 pixels and marked as two pixels to the point, the image covers 96 points,
        // which matches the fixed size below and stays sharp on high-density screens.
        QPixmap pixmap = QPixmap::fromImage(image->scaled(192, 192, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(2);
        icon_->setPixmap(pixmap);
        icon_->setFixedSize(96, 96);
        icon_->setAccessibleName(QString::fromStdString(info.displayName));
        auto* shadow = new QGraphicsDropShadowEffect(icon_);
        // An alpha of 77 out of 255 is about 30 percent black.
        shadow->setColor(QColor(0, 0, 0, 77));
        shadow->setBlurRadius(20);
        shadow->setOffset(0, 4);
        icon_->setGraphicsEffect(shadow);
        headerColumn->addWidget(icon_, 0, Qt::AlignHCenter);
        headerColumn->addSpacing(4);
    }
    auto* name = centred(info.displayName, Brand::TextStyle::body, QFont::Bold, ui::Look::primary(palette()), header);
    name->setObjectName("name");
    // Replaces the body font that centred() gave the label; the name needs a size of its own.
    name->setFont(ui::Look::sized(24, QFont::Bold));
    headerColumn->addWidget(name);
    auto* tag = centred(tagline, Brand::TextStyle::body, QFont::Normal, secondary, header);
    tag->setObjectName("tagline");
    headerColumn->addWidget(tag);
    version_ = centred(versionLine(daemonVersion()), Brand::TextStyle::callout, QFont::Normal, secondary, header);
    version_->setObjectName("version");
    headerColumn->addWidget(version_);
    column->addWidget(header);

    // 2. Links.
    auto* links = new ui::RowGroup(std::nullopt, this);
    links->setObjectName("links");
    // The order here is the order on screen, and the support row must stay last, as links()
    // promises.
    links_ = std::vector<LinkRow*>{
        linkRow(info.siteHost(), info.site),
        linkRow("What a Zorivode does", info.role),
        linkRow("Privacy policy", info.privacy),
        linkRow("Terms", info.terms),
        // The mail link follows the daemon's version at the click.
        new LinkRow("Support", info.supportEmail, [this] { platform::Workspace::openURL(mailLink()); },
                    LinkRow::Options{.detailTrailing = true}),
    };
    for (size_t i = 0; i < links_.size(); ++i) {
        // Dividers go between rows and not before the first, so five rows get four.
        if (i > 0) links->add(new ui::RowDivider);
        links->add(links_[i]);
    }
    column->addWidget(links);

    // 3. Rehearsal.
    auto* rehearsal = new ui::RowGroup(std::nullopt, this);
    rehearsal->setObjectName("rehearsal");
    rehearsal_ = new LinkRow(rehearsalTitle, rehearsalDetail, std::move(rehearse),
                             LinkRow::Options{.symbol = "chevron.right"});
    rehearsal->add(rehearsal_);
    column->addWidget(rehearsal);

    // 4. Acknowledgements.
    auto* thanks = new ui::RowGroup("Acknowledgements", this);
    thanks->setObjectName("acknowledgements");
    auto* block = new ui::GroupBlock(10);
    auto* paragraph = ui::sectionLabel(ProductInfo::acknowledgement(), Brand::TextStyle::caption, QFont::Normal, secondary, block);
    paragraph->setObjectName("acknowledgement");
    block->content()->addWidget(paragraph);
    thanks->add(block);
    column->addWidget(thanks);

    // 5. The maker.
    auto* footer = new QWidget(this);
    footer->setObjectName("footer");
    auto* footerColumn = new QVBoxLayout(footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(2);
    footerColumn->addWidget(centred(info.creditLine(), Brand::TextStyle::caption, QFont::Normal, secondary, footer));
    auto* site = new QLabel(footer);
    site->setObjectName("company");
    site->setFont(ui::Look::font(Brand::TextStyle::caption));
    site->setAlignment(Qt::AlignHCenter);
    site->setTextFormat(Qt::RichText);
    // QLabel emits linkActivated just when it does not open links itself; with this set to true
    // the handler below would not run.
    site->setOpenExternalLinks(false);
    // The three values go in by one arg() call, which does not search inserted text for markers,
    // so a "%2" within an address stays as it is. Both texts are escaped because the label reads
    // them as HTML.
    site->setText(QString("<a href=\"%1\" style=\"color:%2; text-decoration:none\">%3</a>")
                      .arg(QString::fromStdString(info.company).toHtmlEscaped(),
                           ui::Look::readable(Brand::cobalt, ui::Look::surface(palette())).name(),
                           QString::fromStdString(info.companyDomain()).toHtmlEscaped()));
    connect(site, &QLabel::linkActivated, this, [](const QString& url) { platform::Workspace::openURL(url.toStdString()); });
    footerColumn->addWidget(site);
    footerColumn->addWidget(
        centred(info.rightsLine(), Brand::TextStyle::caption, QFont::Normal, ui::Look::tertiary(palette()), footer));
    column->addWidget(footer);

    connect(&model_, &Model::snapChanged, this, [this] { follow(); });
}

// No snapshot gives nullopt, which versionLine and the support mail receive as a daemon that is
// not running.
std::optional<std::string> AboutPane::daemonVersion() const {
    if (!model_.snap()) return std::nullopt;
    return model_.snap()->version;
}

std::string AboutPane::mailLink() const { return info_.supportMail(daemonVersion()); }

// Only the text is replaced; the label keeps its font and colour.
void AboutPane::follow() { version_->setText(QString::fromStdString(versionLine(daemonVersion()))); }

}  // namespace quindle
