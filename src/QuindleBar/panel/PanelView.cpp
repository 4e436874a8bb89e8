#include "panel/PanelView.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ground/LaunchSeams.h"
#include "ground/Model.h"
#include "models/Updater.h"
#include "panel/NotSetUpView.h"
#include "panel/PanelFooter.h"
#include "ui/Cards.h"
#include "ui/InnerScroll.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

using Brand::TextStyle;

constexpr int columnWidth = PanelView::panelWidth - 2 * PanelView::padding;

/// A widget's height at the column's width: what its layout asks for at that width.
double naturalHeight(QWidget* widget) {
    if (QLayout* layout = widget->layout()) {
        layout->activate();
        if (layout->hasHeightForWidth()) return layout->totalHeightForWidth(columnWidth);
        return layout->totalSizeHint().height();
    }
    return widget->sizeHint().height();
}

QLabel* symbolLabel(const std::string& symbol, int side, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setPixmap(ui::Symbols::icon(symbol, side, colour).pixmap(side, side));
    label->setProperty("symbol", QString::fromStdString(symbol));
    label->setFixedSize(side, side);
    return label;
}

/// Takes a widget off the screen and out of its layout at once, and deletes it once the event
/// loop is back: a click of its own may be what led here.
void retire(QWidget* widget) {
    if (!widget) return;
    widget->hide();
    if (QWidget* parent = widget->parentWidget())
        if (QLayout* layout = parent->layout()) layout->removeWidget(widget);
    widget->deleteLater();
}

/// The update banner's box: cobalt at 0.12, radius 8.
class UpdateBanner : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Look::paintBox(p, rect(), 8, ui::Look::withOpacity(Brand::cobalt, 0.12));
    }
};

}  // namespace

double scrollCap(double sectionsHeight, double room, double footerHeight) {
    const double left = room - footerHeight - PanelView::spacing - 2 * PanelView::padding;
    return std::min(sectionsHeight, std::max(left, PanelView::shortestColumn));
}

PanelView::PanelView(PanelServices services, Options options, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), options_(std::move(options)) {
    setObjectName("PanelView");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(padding, padding, padding, padding);
    stack_->setSpacing(spacing);
    stack_->setAlignment(Qt::AlignTop);

    column_ = new QWidget;
    column_->setObjectName("sections");
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(spacing);
    // Spare room goes to a stretch at the end, so the sections stand at the top at the heights
    // their wrapped lines need (an aligned layout would give them the heights of their guesses).
    columnLayout_->addStretch(1);

    if (services_.m.renderModes().stills) {
        // A still shows the whole panel: the column straight in the stack, nothing placed.
        column_->setParent(this);
        stack_->addWidget(column_);
    } else {
        scroll_ = new QScrollArea(this);
        scroll_->setObjectName("scroll");
        scroll_->setFrameShape(QFrame::NoFrame);
        scroll_->setWidgetResizable(true);
        scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        ui::keepTabStopsInView(scroll_);
        scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        scroll_->viewport()->setAutoFillBackground(false);
        // The column scrolls to whatever the keyboard reaches; it is no stop of its own, showing
        // nothing.
        scroll_->setFocusPolicy(Qt::NoFocus);
        scroll_->setWidget(column_);
        column_->setAutoFillBackground(false);
        stack_->addWidget(scroll_);
    }

    footer_ = new PanelFooter(services_, this);
    stack_->addWidget(footer_);

    column_->installEventFilter(this);
    footer_->installEventFilter(this);
    setFixedWidth(panelWidth);

    if (!services_.m.renderModes().stills) {
        if (!options_.locator) options_.locator = StatusItemLocator::onScreens({});
        anchor_ = std::make_unique<PanelAnchor>(*this, std::move(options_.locator));
    }

    Model& m = services_.m;
    auto changed = [this] {
        footer_->refresh();
        rebuild();
    };
    connect(&m, &Model::snapChanged, this, changed);
    connect(&m, &Model::errorChanged, this, changed);
    connect(&m, &Model::busyChanged, this, changed);
    connect(&m, &Model::lastReplyChanged, this, changed);
    connect(&m, &Model::lastReplyOKChanged, this, changed);
    if (services_.updater) connect(services_.updater, &Updater::availableChanged, this, [this] { rebuild(); });

    // The timeline moves while the panel is on screen; a hidden panel wakes nobody.
    ticks_.setInterval(1000);
    connect(&ticks_, &QTimer::timeout, this, &PanelView::rebuild);

    rebuild();
    measure();
}

PanelView::~PanelView() {
    // The anchor watches this widget; it goes first.
    anchor_.reset();
}

PanelSectionView* PanelView::section(PanelSection which) const {
    auto it = sections_.find(which);
    return it == sections_.end() ? nullptr : it->second;
}

QWidget* PanelView::makeNotice() {
    auto* card = new ui::Card(ui::Look::orange);
    card->setObjectName("notice");
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    const QFont callout = ui::Look::font(TextStyle::callout);
    const QColor secondary = ui::Look::secondary(palette());
    row->addWidget(symbolLabel(std::string(connectingSymbol), callout.pixelSize(), secondary, card), 0, Qt::AlignTop);
    noticeText_ = new QLabel(card);
    noticeText_->setObjectName("noticeText");
    noticeText_->setTextFormat(Qt::PlainText);
    noticeText_->setWordWrap(true);
    noticeText_->setFont(callout);
    QPalette p = noticeText_->palette();
    p.setColor(QPalette::WindowText, secondary);
    noticeText_->setPalette(p);
    row->addWidget(noticeText_, 1);
    card->content()->addLayout(row);
    return card;
}

QWidget* PanelView::makeUpdateBanner() {
    auto* banner = new UpdateBanner;
    banner->setObjectName("update");
    auto* row = new QHBoxLayout(banner);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    const QFont caption = ui::Look::font(TextStyle::caption, QFont::DemiBold);
    row->addWidget(symbolLabel("arrow.down.circle.fill", caption.pixelSize() + 2, Brand::cobalt, banner), 0,
                   Qt::AlignVCenter);
    updateText_ = new QLabel(banner);
    updateText_->setObjectName("updateText");
    updateText_->setTextFormat(Qt::PlainText);
    updateText_->setFont(caption);
    row->addWidget(updateText_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    auto* button = new QPushButton("Update", banner);
    button->setObjectName("updateButton");
    button->setFont(ui::Look::font(TextStyle::footnote));
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QPushButton::clicked, this, [this] {
        services_.dismissPanel();
        services_.setup.showWindow();
        services_.setup.go("maintenance");
    });
    row->addWidget(button, 0, Qt::AlignVCenter);
    return banner;
}

void PanelView::rebuild() {
    const Model& m = services_.m;
    PanelContent content = panelContent(m.snap(), m.error(),
                                        services_.updater ? services_.updater->available() : std::optional<Updater::Release>{});
    const Date now = (options_.clock ? *options_.clock : m.wallClock()).now();

    // Whether a widget was made or deleted: a new one may sit where a deleted one was in memory.
    bool made = false;
    if (content.notice) {
        if (!notice_) {
            notice_ = makeNotice();
            made = true;
        }
        noticeText_->setText(QString::fromStdString(*content.notice));
    } else if (notice_) {
        made = true;
        retire(notice_);
        notice_ = nullptr;
        noticeText_ = nullptr;
    }

    if (content.update) {
        if (!update_) {
            update_ = makeUpdateBanner();
            made = true;
        }
        updateText_->setText(QString::fromStdString(*content.update));
    } else if (update_) {
        made = true;
        retire(update_);
        update_ = nullptr;
        updateText_ = nullptr;
    }

    if (content.notSetUp && !notSetUp_) {
        made = true;
        notSetUp_ = new NotSetUpView([this] {
            services_.dismissPanel();
            services_.setup.showWindow();
        }, m.snap());
    }
    if (notSetUp_) notSetUp_->setSnapshot(m.snap());
    if (!content.notSetUp && notSetUp_) {
        made = true;
        retire(notSetUp_);
        notSetUp_ = nullptr;
    }

    // Sections that stop showing go; new ones are made once and kept while they show, so what
    // they hold survives the ticks.
    for (auto it = sections_.begin(); it != sections_.end();) {
        if (std::find(content.sections.begin(), content.sections.end(), it->first) == content.sections.end()) {
            made = made || it->second != nullptr;
            retire(it->second);
            it = sections_.erase(it);
        } else {
            ++it;
        }
    }
    for (PanelSection s : content.sections) {
        if (sections_.count(s)) continue;
        PanelSectionView* view = options_.makeSection ? options_.makeSection(s, services_) : nullptr;
        sections_[s] = view;
        made = made || view != nullptr;
    }

    std::vector<QWidget*> order;
    if (notice_) order.push_back(notice_);
    if (update_) order.push_back(update_);
    if (notSetUp_) order.push_back(notSetUp_);
    for (PanelSection s : content.sections)
        if (PanelSectionView* view = sections_[s]) order.push_back(view);
    if (made || order != order_) placeInColumn(order);

    if (m.snap())
        for (PanelSection s : content.sections)
            if (PanelSectionView* view = sections_[s]) view->refresh(*m.snap(), now);

    content_ = std::move(content);
    measureSoon();
}

void PanelView::placeInColumn(const std::vector<QWidget*>& order) {
    // Retired widgets have left the layout already; the rest are taken out and put back.
    for (QWidget* w : order) columnLayout_->removeWidget(w);
    for (QWidget* w : order) {
        w->setParent(column_);
        columnLayout_->insertWidget(columnLayout_->count() - 1, w);
        w->show();
    }
    order_ = order;
}

void PanelView::setRoom(double room) {
    if (std::abs(room - room_) <= anchorSlack) return;
    room_ = room;
    measure();
}

void PanelView::measureSoon() {
    if (measureQueued_) return;
    measureQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        measureQueued_ = false;
        measure();
    });
}

void PanelView::measure() {
    const double sections = naturalHeight(column_);
    if (sections != sectionsHeight_) sectionsHeight_ = sections;
    const double footer = naturalHeight(footer_);
    if (footer != footerHeight_) footerHeight_ = footer;

    double shown = sectionsHeight_;
    if (scroll_) {
        // The scroll area stretches the column to no less than the least height its layout
        // allows, which adds up the sections' own guesses at their heights rather than what their
        // wrapped lines need at the column's width: taller than measured, the column would scroll
        // by the difference onto empty space. The least is what was measured.
        if (column_->minimumHeight() != int(std::lround(sectionsHeight_)))
            column_->setMinimumHeight(int(std::lround(sectionsHeight_)));
        shown = std::round(scrollCap(sectionsHeight_, room_, footerHeight_));
        if (scroll_->height() != int(shown) || scroll_->minimumHeight() != int(shown)) scroll_->setFixedHeight(int(shown));
    } else if (column_->minimumHeight() != int(std::lround(shown))) {
        // Without a scroll area the column stands at the height its wrapped lines need at the
        // column's width, not at the height of its own size guess.
        column_->setFixedHeight(int(std::lround(shown)));
    }
    const double panel = 2 * padding + shown + spacing + footerHeight_;
    if (panel != panelHeight_) {
        panelHeight_ = panel;
        setFixedHeight(int(std::lround(panel)));
    }
    updateAnchor();
}

void PanelView::updateAnchor() {
    if (!anchor_) return;
    if (panelHeight_ == anchoredHeight_ && room_ == anchoredRoom_) return;
    anchoredHeight_ = panelHeight_;
    anchoredRoom_ = room_;
    anchor_->update(panelHeight_, [this](double room) { setRoom(room); });
}

void PanelView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (ticks_.isActive()) return;
    // The time moved on while nobody looked.
    rebuild();
    ticks_.start();
}

void PanelView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ticks_.stop();
}

bool PanelView::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == column_ || watched == footer_) && event->type() == QEvent::LayoutRequest) measureSoon();
    return QWidget::eventFilter(watched, event);
}

}  // namespace quindle
