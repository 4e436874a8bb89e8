/*
 * Builds the row of buttons under the panel's scrolling column and keeps it, and the reply banner
 * above it, in step with the model. The buttons are made and wired once and stay for the footer's
 * life, while the banner comes and goes. What shows is worked out first as plain facts without
 * touching a widget, and the refresh then applies them. No model signal is connected here: after
 * the refresh that ends the constructor, the owner has to ask for each further one, as PanelView
 * does when the model changes.
 */
#include "panel/PanelFooter.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "ground/SettingsPanes.h"
#include "ui/Look.h"
#include "ui/SmallRows.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

using Brand::TextStyle;

/// A small bordered button with its symbol before its title, as wide as these need.
QAbstractButton* standardButton(const char* name, const std::string& title, const std::string& symbol,
                                QWidget* parent) {
    auto* button = new QPushButton(QString::fromStdString(title), parent);
    button->setObjectName(name);
    button->setProperty("symbol", QString::fromStdString(symbol));
    // The icon is a square as high as the text. QFont gives a pixel size of -1 for a font set in
    // points, so this relies on Look::font returning one sized in pixels.
    const QFont font = ui::Look::font(TextStyle::footnote);
    button->setFont(font);
    const int side = font.pixelSize();
    button->setIcon(ui::Symbols::icon(symbol, side, ui::Look::primary(parent->palette(), 0.8)));
    button->setIconSize(QSize(side, side));
    // A click or the Tab key leaves the keyboard focus where it was, for instance in a section the
    // user is typing in.
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QPushButton* plainButton(const char* name, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet("QPushButton { border: none; padding: 0 2px; }");
    return button;
}

// Sets both roles because buttons draw their text with ButtonText and labels with WindowText. The
// palette is a copy of the widget's own, so its other colours stay as they were.
void colourText(QWidget* widget, const QColor& colour) {
    QPalette p = widget->palette();
    p.setColor(QPalette::ButtonText, colour);
    p.setColor(QPalette::WindowText, colour);
    widget->setPalette(p);
}

}  // namespace

// Without a snapshot the app's version stands alone, not outdated, and "My page" shows. With
// daemon 0.9.58 and app 0.9.59 the text becomes "daemon 0.9.58, app 0.9.59" and is marked
// outdated.
FooterFacts footerFacts(const std::optional<Snapshot>& snapshot, const std::string& lastReply,
                        std::string_view appVersion) {
    FooterFacts f;
    f.banner = !lastReply.empty();
    f.myPage = !(snapshot && snapshot->signedOut());
    // The versions are compared as text for equality, not for order, so a daemon newer than the
    // app is marked outdated too. This holds for a signed-out snapshot as well.
    if (snapshot && snapshot->version != appVersion) {
        f.version = "daemon " + snapshot->version + ", app " + std::string(appVersion);
        f.outdated = true;
        f.versionTooltip = std::string(needsUpdatingTip);
    } else {
        f.version = std::string(appVersion);
        f.versionTooltip = std::string(aboutTip);
    }
    return f;
}

// The services are kept by reference and used by the click handlers, so they must still be there
// whenever a button is clicked.
PanelFooter::PanelFooter(PanelServices& services, QWidget* parent) : QWidget(parent), services_(services) {
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(10);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 2, 0, 0);  // a little air above the small buttons
    row->setSpacing(10);
    settings_ = standardButton("settings", "Settings", "slider.horizontal.3", this);
    myPage_ = standardButton("myPage", "My page", "safari", this);
    setup_ = standardButton("setup", "Setup", "wrench.and.screwdriver", this);
    // A string_view need not end in a null character, so its length goes along.
    setup_->setToolTip(QString::fromUtf8(setupTip.data(), int(setupTip.size())));
    version_ = plainButton("version", this);
    version_->setFont(ui::Look::font(TextStyle::caption2));
    quit_ = plainButton("quit", this);
    quit_->setText("Quit");
    quit_->setFont(ui::Look::font(TextStyle::caption));
    colourText(quit_, ui::Look::secondary(palette()));
    for (QWidget* w : {static_cast<QWidget*>(settings_), static_cast<QWidget*>(myPage_), static_cast<QWidget*>(setup_)})
        row->addWidget(w, 0, Qt::AlignVCenter);
    // The stretch keeps the version and Quit at the right edge, and takes up the room when "My
    // page" is hidden.
    row->addStretch(1);
    row->addWidget(version_, 0, Qt::AlignVCenter);
    row->addWidget(quit_, 0, Qt::AlignVCenter);
    stack_->addLayout(row);

    connect(settings_, &QAbstractButton::clicked, this, [this] {
        services_.dismissPanel();
        services_.openSettings();
    });
    connect(myPage_, &QAbstractButton::clicked, this, [this] {
        services_.dismissPanel();
        services_.m.openWebsite("/member");
    });
    connect(setup_, &QAbstractButton::clicked, this, [this] {
        services_.dismissPanel();
        services_.setup.showWindow();
    });
    connect(version_, &QPushButton::clicked, this, [this] {
        // The pane is chosen before the settings window is opened, so the choice is already in the
        // model by then. The Settings button leaves the wanted pane as it is.
        services_.m.setWantedPane(SettingsPanes::Pane::about);
        services_.dismissPanel();
        services_.openSettings();
    });
    connect(quit_, &QPushButton::clicked, this, [this] { services_.quit(); });

    // Comes last, since it uses the layout and the buttons made above.
    refresh();
}

void PanelFooter::refresh() {
    const Model& m = services_.m;
    facts_ = footerFacts(m.snap(), m.lastReply());

    // The banner is made again only when its reply changes.
    const bool same = banner_ && bannerText_ == m.lastReply() && bannerGood_ == m.lastReplyOK();
    // Text and outcome both count: the same words with a different outcome give a new banner. With
    // no banner and an empty reply this branch runs on every call, but makes nothing.
    if (!same) {
        if (banner_) {
            // Its own close button may be what led here: it goes once the event loop is back.
            banner_->hide();
            stack_->removeWidget(banner_);
            banner_->deleteLater();
            banner_ = nullptr;
        }
        bannerText_ = m.lastReply();
        bannerGood_ = m.lastReplyOK();
        if (facts_.banner) {
            // Closing only clears the model's reply. When lastReplyChanged reaches PanelView it
            // calls refresh, which finds the reply empty and takes the banner away.
            banner_ = new ui::ReplyBanner(bannerText_, bannerGood_, [this] { services_.m.setLastReply({}); }, this);
            // Index 0 puts it above the button row, which is in the stack from the start.
            stack_->insertWidget(0, banner_);
        }
    }

    myPage_->setVisible(facts_.myPage);
    version_->setText(QString::fromStdString(facts_.version));
    version_->setToolTip(QString::fromStdString(facts_.versionTooltip));
    // Worked out from the current palette on each refresh, so a changed palette shows in the
    // version text from the next one on.
    const QColor orange = ui::Look::readable(ui::Look::orange, ui::Look::surface(palette()));
    colourText(version_, facts_.outdated ? orange : ui::Look::tertiary(palette()));
}

}  // namespace quindle
