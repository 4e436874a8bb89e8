#include "settings/SettingsView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "base/Version.h"
#include "ground/Brand.h"
#include "ground/Model.h"
#include "models/CodesPaneModel.h"
#include "settings/NewSetSheet.h"
#include "ui/Cards.h"
#include "ui/InnerScroll.h"
#include "ui/Look.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/Sidebar.h"
#include "ui/SmallRows.h"
#include "ui/StatusPill.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

/// A symbol and a wrapping text, side by side.
QWidget* symbolLine(const std::string& symbol, const QColor& colour, const std::string& text) {
    auto* line = new QWidget;
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(line);
    icon->setPixmap(ui::Symbols::icon(symbol, 16, colour).pixmap(16, 16));
    row->addWidget(icon, 0, Qt::AlignTop);
    auto* label = new QLabel(QString::fromStdString(text), line);
    label->setObjectName("text");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return line;
}

/// What a pane shows until its own view is plugged in.
QWidget* comingPane(SettingsView::Pane pane) {
    return new ui::HeroCard(std::string(SettingsView::symbol(pane)), SettingsView::tint(pane),
                            std::string(SettingsView::title(pane)), "This pane comes in a later version of Quindle.",
                            44);
}

}  // namespace

QWidget* SettingsView::makePane(const PaneMakers& makers, Pane pane, const PaneContext& context) {
    auto it = makers.find(pane);
    return it == makers.end() || !it->second ? nullptr : it->second(context);
}

SettingsView::SettingsView(Model& model, PaneMakers makers, QWidget* parent)
    : QWidget(parent), model_(model), makers_(std::move(makers)), edits_(new ui::PageEdits(this)) {
    setObjectName("settingsView");
    setMinimumSize(920, 600);
    auto* split = new QHBoxLayout(this);
    split->setContentsMargins(0, 0, 0, 0);
    split->setSpacing(0);

    buildSidebar();
    split->addWidget(sidebar_);

    auto* detail = new QWidget(this);
    auto* detailLayout = new QVBoxLayout(detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);
    detailLayout->setSpacing(0);
    toolbar_ = new QHBoxLayout;
    toolbar_->setContentsMargins(28, 10, 20, 4);
    toolbar_->setSpacing(10);
    toolbar_->addStretch(1);
    detailLayout->addLayout(toolbar_);

    stage_ = new QWidget(detail);
    stage_->installEventFilter(this);
    auto* stageLayout = new QVBoxLayout(stage_);
    stageLayout->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(stage_);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->viewport()->setAutoFillBackground(false);
    // The page scrolls to whatever the keyboard reaches; it is no stop of its own, showing nothing.
    scroll_->setFocusPolicy(Qt::NoFocus);
    stageLayout->addWidget(scroll_);

    page_ = new QWidget;
    page_->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(page_);
    centre->setContentsMargins(28, 20, 28, 28);
    centre->setSpacing(0);
    column_ = new QWidget(page_);
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(18);
    columnLayout_->addStretch(1);
    // The column grows to its cap; what is left over is shared on both sides.
    centre->addStretch(1);
    centre->addWidget(column_, 1000);
    centre->addStretch(1);
    scroll_->setWidget(page_);
    detailLayout->addWidget(stage_, 1);
    split->addWidget(detail, 1);

    saveBar_ = new ui::PageSaveBar(model_, *edits_, stage_);
    saveBar_->hide();
    // The keyboard's round goes from the pane to the bar at the window's foot and on to the
    // sidebar: the bar stands before the sidebar in the window's order, so that what a pane makes
    // later, which joins the order at the window's end, still comes before the bar.
    ui::tabInPlace(this, saveBar_);
    // What the bar covers is out of view: a stop is shown above it.
    ui::keepTabStopsInView(scroll_, 8, saveBar_);

    connect(edits_, &ui::PageEdits::entriesChanged, this, [this] { refreshBar(); });
    connect(&model_, &Model::snapChanged, this, [this] {
        refreshRows();
        if (model_.snap().has_value() != hadSnapshot_) {
            showSnapshotState();
            refreshBanner();
        }
        // After the pane: its buttons may follow the pane that has just come.
        refreshToolbar();
    });
    connect(&model_, &Model::errorChanged, this, [this] { refreshOffline(); });
    connect(&model_, &Model::lastReplyChanged, this, [this] {
        refreshBanner();
        keepTabOrder();
    });
    connect(&model_, &Model::lastReplyOKChanged, this, [this] {
        refreshBanner();
        keepTabOrder();
    });
    connect(&model_, &Model::wantedPaneChanged, this, [this] {
        if (appeared_) takeWantedPane();
    });

    refreshRows();
    rebuildPane();
    refreshBanner();
    refreshToolbar();
    refreshBar();
}

SettingsView::~SettingsView() {
    // The panes go first, while the store they withdraw from is still there; the window no
    // longer follows it.
    disconnect(edits_, nullptr, this, nullptr);
    delete page_;
    page_ = nullptr;
}

void SettingsView::buildSidebar() {
    sidebar_ = new QWidget(this);
    sidebar_->setObjectName("settingsSidebar");
    sidebar_->setMinimumWidth(200);
    sidebar_->setMaximumWidth(260);
    sidebar_->setFixedWidth(214);
    sidebar_->setFocusPolicy(Qt::StrongFocus);
    sidebar_->setAttribute(Qt::WA_MacShowFocusRect, false);
    // Named by the header it shows; the rows it steps through are its own.
    sidebar_->setAccessibleName("Settings");
    sidebar_->installEventFilter(this);
    auto* list = new QVBoxLayout(sidebar_);
    list->setContentsMargins(12, 12, 12, 12);
    list->setSpacing(1);
    list->addWidget(new ui::SidebarHeader("Settings", sidebar_));
    auto addRow = [&](Pane pane) {
        // The row inside is drawn anew on changes.
        auto* button = new ui::SidebarSlot(sidebar_);
        connect(button, &QAbstractButton::clicked, this, [this, pane] { setPane(pane); });
        rowSlots_[pane] = button;
        list->addWidget(button);
    };
    addRow(Pane::overview);
    list->addWidget(new ui::SidebarSection("Rules", sidebar_));
    for (Pane pane : {Pane::sets, Pane::focus, Pane::admin, Pane::breaks, Pane::blocking}) addRow(pane);
    list->addWidget(new ui::SidebarSection("Keys", sidebar_));
    for (Pane pane : {Pane::codes, Pane::changes, Pane::guardian}) addRow(pane);
    list->addStretch(1);
    addRow(Pane::about);
    version_ = new QLabel("Version " + qs(Version::current), sidebar_);
    version_->setFont(ui::Look::font(Brand::TextStyle::caption2));
    ui::Look::follow(version_, ui::Look::secondary);
    version_->setContentsMargins(10, 6, 0, 0);
    list->addWidget(version_);
}

void SettingsView::refreshRows() {
    const int64_t pending = model_.snap() ? static_cast<int64_t>(model_.snap()->pending.size()) : 0;
    for (auto& [pane, slot] : rowSlots_) {
        delete rows_[pane];
        auto* row = new ui::SidebarRow(std::string(symbol(pane)), std::string(title(pane)), "", pane == pane_, false,
                                       pane == Pane::changes ? pending : 0, tint(pane), slot);
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        slot->layout()->addWidget(row);
        rows_[pane] = row;
        slot->updateGeometry();
    }
}

ui::SidebarRow* SettingsView::row(Pane pane) const {
    auto it = rows_.find(pane);
    return it == rows_.end() ? nullptr : it->second;
}

void SettingsView::setPane(Pane pane) {
    if (pane == pane_) return;
    pane_ = pane;
    refreshRows();
    rebuildPane();
    refreshBanner();
    refreshToolbar();
}

void SettingsView::step(int by) {
    int at = 0;
    for (size_t i = 0; i < allCases.size(); ++i)
        if (allCases[i] == pane_) at = static_cast<int>(i);
    at = std::clamp(at + by, 0, static_cast<int>(allCases.size()) - 1);
    setPane(allCases[static_cast<size_t>(at)]);
}

void SettingsView::rebuildPane() {
    stale_ = false;
    // The old pane leaves the screen with its drafts; its registration withdraws its entry.
    delete paneView_;
    paneView_ = nullptr;
    delete offline_;
    offline_ = nullptr;
    hadSnapshot_ = !model_.snap().has_value();  // so that showSnapshotState builds what fits
    showSnapshotState();
    column_->setMaximumWidth(contentWidth(pane_));
    setWindowTitle(qs(title(pane_)));
    if (window() != this) window()->setWindowTitle(qs(title(pane_)));
}

void SettingsView::showSnapshotState() {
    const bool has = model_.snap().has_value();
    if (has == hadSnapshot_ && (paneView_ || offline_)) return;
    hadSnapshot_ = has;
    if (pane_ != Pane::about && !has) {
        // The pane keeps its drafts out of sight (and out of the store) until snapshots return.
        if (paneView_) paneView_->hide();
        offline_ = new ui::Card(ui::Look::orange);
        offline_->setObjectName("offlineCard");
        offlineText_ = nullptr;
        auto* line = symbolLine("bolt.slash", ui::Look::orange, "");
        offlineText_ = line->findChild<QLabel*>("text");
        static_cast<ui::Card*>(offline_)->content()->addWidget(line);
        refreshOffline();
        offline_->setParent(column_);
        columnLayout_->insertWidget(columnLayout_->count() - 1, offline_);
        offline_->show();
        return;
    }
    delete offline_;
    offline_ = nullptr;
    offlineText_ = nullptr;
    if (!paneView_) {
        const Snapshot* snapshot = model_.snap() ? &*model_.snap() : nullptr;
        paneView_ = makePane(makers_, pane_, PaneContext{model_, snapshot, *edits_});
        if (!paneView_) paneView_ = comingPane(pane_);
        paneView_->setParent(column_);
        columnLayout_->insertWidget(columnLayout_->count() - 1, paneView_);
    }
    paneView_->show();
}

void SettingsView::refreshOffline() {
    if (offlineText_)
        offlineText_->setText(QString::fromStdString(model_.error().value_or("Connecting to Quindle...")));
}

void SettingsView::refreshBanner() {
    // The keyboard on the banner (its Close, pressed) goes on to what follows it rather than to
    // nowhere, where the next Tab would start the round again.
    if (banner_ && banner_->isAncestorOf(QApplication::focusWidget())) {
        for (QWidget* w = banner_->nextInFocusChain(); w && w != banner_; w = w->nextInFocusChain()) {
            if (banner_->isAncestorOf(w) || !w->isVisible() || !w->isEnabled() || !(w->focusPolicy() & Qt::TabFocus))
                continue;
            w->setFocus(Qt::TabFocusReason);
            break;
        }
    }
    delete banner_;
    banner_ = nullptr;
    if (pane_ == Pane::about || !model_.snap() || model_.lastReply().empty()) return;
    banner_ = new ui::ReplyBanner(model_.lastReply(), model_.lastReplyOK(), [this] { model_.setLastReply({}); },
                                  column_);
    columnLayout_->insertWidget(0, banner_);
}

void SettingsView::refreshToolbar() {
    if (model_.snap()) {
        if (pill_) static_cast<ui::StatusPill*>(pill_)->setSnapshot(*model_.snap());
        else {
            pill_ = new ui::StatusPill(*model_.snap(), model_.wallClock(), this);
            toolbar_->insertWidget(1, pill_);
        }
    } else {
        delete pill_;
        pill_ = nullptr;
    }
    // The pane's button stays while the pane does, so the keyboard on it stays there as snapshots
    // arrive.
    if (toolbarPane_ != pane_) {
        toolbarPane_ = pane_;
        delete newSet_;
        newSet_ = nullptr;
        delete addCode_;
        addCode_ = nullptr;
        auto button = [&](const char* text, const char* help) {
            auto* b = new QPushButton(ui::Symbols::icon("plus", 12, palette().color(QPalette::ButtonText)), text, this);
            b->setToolTip(help);
            toolbar_->addWidget(b);
            return b;
        };
        if (pane_ == Pane::sets) {
            newSet_ = button("New set", "Make a new set");
            connect(newSet_, &QPushButton::clicked, this, [this] {
                newSetShown_ = true;
                auto* sheet = new NewSetSheet(model_, this);
                connect(sheet, &QDialog::finished, this, [this, sheet] {
                    newSetShown_ = false;
                    sheet->deleteLater();
                });
                sheet->open();
            });
        } else if (pane_ == Pane::codes) {
            addCode_ = button("Add a code", "Keep a new code");
            connect(addCode_, &QPushButton::clicked, this, [this] { model_.setWantsNewCode(true); });
        }
    }
    // Enabled exactly while the Codes pane can take a new code; disabled, it says why.
    auto* codes = addCode_ && paneView_ ? paneView_->findChild<CodesPaneModel*>() : nullptr;
    if (codes && codes != followedCodes_) {
        followedCodes_ = codes;
        auto follow = [button = addCode_, codes] {
            const std::optional<std::string> why = codes->newCodeRefusal();
            button->setEnabled(!why);
            button->setToolTip(QString::fromStdString(why.value_or("Keep a new code")));
        };
        connect(codes, &CodesPaneModel::changed, addCode_, follow);
        follow();
    }
    keepTabOrder();
}

void SettingsView::keepTabOrder() {
    // The toolbar's button, the reply banner and the pane are made after the sidebar, some of them
    // again and again, and a made widget joins the Tab order at the window's end: the keyboard
    // goes through the window as it is drawn, the sidebar (whose rows are its own, by the arrow
    // keys), the toolbar, the banner, the pane, and then the save bar.
    const std::vector<QWidget*> blocks{newSet_ ? newSet_ : addCode_, banner_, offline_, paneView_};
    if (placed_.changed(blocks)) ui::tabInPlace(sidebar_, blocks);
}

QMargins SettingsView::contentMargins() const { return page_->layout()->contentsMargins(); }

void SettingsView::refreshBar() {
    const bool any = !edits_->entries().empty();
    page_->layout()->setContentsMargins(28, 20, 28, any ? 100 : 28);
    saveBar_->setVisible(any);
    if (any) {
        placeBar();
        saveBar_->raise();
    }
}

void SettingsView::placeBar() {
    const int width = std::min(680, stage_->width() - 48);
    if (width <= 0) return;
    const int height = saveBar_->hasHeightForWidth() ? saveBar_->heightForWidth(width) : saveBar_->sizeHint().height();
    saveBar_->setGeometry((stage_->width() - width) / 2, stage_->height() - 18 - height, width, height);
}

void SettingsView::takeWantedPane() {
    if (auto wanted = model_.wantedPane()) {
        setPane(*wanted);
        model_.setWantedPane(std::nullopt);
    }
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (stale_) {
        rebuildPane();
        refreshToolbar();
    }
    if (!appeared_) {
        appeared_ = true;
        sidebar_->setFocus();
    }
    takeWantedPane();
}

void SettingsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A closed window drops every unsaved edit: the pane is built afresh when it shows again.
    if (!event->spontaneous()) stale_ = true;
}

bool SettingsView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == sidebar_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
            step(key->key() == Qt::Key_Down ? 1 : -1);
            return true;
        }
    }
    if (watched == stage_ && event->type() == QEvent::Resize && saveBar_->isVisible()) placeBar();
    return QWidget::eventFilter(watched, event);
}

}  // namespace quindle
