#include "ui/SitesEditor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/Text.h"
#include "rules/SitePresets.h"
#include "ui/AddSitesSheet.h"
#include "ui/Chip.h"
#include "ui/Flow.h"
#include "ui/Icons.h"
#include "ui/InnerScroll.h"
#include "ui/Look.h"
#include "ui/MemberList.h"
#include "ui/PageKit.h"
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
        : QWidget(parent), name_(service.preset.name), hosts_(service.hosts), remove_(remove),
          line_(QString::fromStdString(SitesEditor::serviceLine(service.hosts.size(), service.preset.sites.size()))) {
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
        auto* line = new QLabel(line_, this);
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
        // The keyboard reaches it through the editor's list, which draws its ring.
        button->setFocusPolicy(Qt::NoFocus);
        const QString tip = QString::fromStdString(SitesEditor::removeTooltip(service.preset.name, service.hosts));
        button->setToolTip(tip);
        button->setAccessibleName(tip);
        connect(button, &QToolButton::clicked, this, [this] { removeAll(); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        button_ = button;
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    const std::string& name() const { return name_; }
    QString line() const { return line_; }
    QAbstractButton* button() const { return button_; }
    void removeAll() const {
        for (const auto& host : hosts_) remove_(host);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Look::paintBox(p, QRectF(rect()), radius, Look::primary(palette(), Look::chipFill),
                       Look::primary(palette(), Look::chipBorder));
    }

public:
    static constexpr double radius = 9;

private:
    std::string name_;
    std::vector<std::string> hosts_;
    const SitesEditor::Remove& remove_;
    QString line_;
    QAbstractButton* button_ = nullptr;
};

/// A single site as separate widgets: a globe, then the site's chip with its remove button.
QWidget* laidOutChip(const std::string& site, const SitesEditor::Remove& remove, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName("siteChip");
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(5);
    auto* globe = new QLabel(box);
    globe->setObjectName("globe");
    globe->setProperty("symbol", "globe");
    const int side = Look::font(Brand::TextStyle::caption2).pixelSize();
    globe->setPixmap(Symbols::icon("globe", side, Look::secondary(parent->palette())).pixmap(side, side));
    row->addWidget(globe, 0, Qt::AlignVCenter);
    row->addWidget(new Chip(site, [remove, site] { remove(site); }, box), 0, Qt::AlignVCenter);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Measured as it shows: its button polished by its style sheet.
    for (auto* child : box->findChildren<QWidget*>()) child->ensurePolished();
    return box;
}

}  // namespace

/// Where a site chip's parts go: measured once on a chip of separate widgets made for a sample
/// name, every other chip the same but for its name's width. Names in plain ASCII are measured
/// from the widths of their characters (the chip's font is monospaced, so they add up exactly as
/// the label's own measure); any other name as a label measures it.
struct SitesEditor::SiteChip::Look {
    QFont font;
    QRect globe, capsule, text, button;  ///< as laid out for the sample
    int sampleWidth = 0;                 ///< the sample name's
    QSize size;                          ///< the sample chip's
    QPixmap globeImage;
    QIcon cross;
    std::array<double, 128> advances{};
    std::unique_ptr<QLabel> measure;

    explicit Look(QWidget* parent) {
        font = ui::Look::mono(Brand::TextStyle::caption);
        const QFontMetricsF metrics(font);
        for (int c = 0x20; c < 0x7f; ++c) advances[static_cast<size_t>(c)] = metrics.horizontalAdvance(QChar(c));
        measure = std::make_unique<QLabel>();
        measure->setFont(font);
        measure->setTextFormat(Qt::PlainText);
        std::unique_ptr<QWidget> sample(laidOutChip("a", [](const std::string&) {}, parent));
        size = sample->sizeHint();
        sample->resize(size);
        sample->layout()->activate();
        auto* chip = [&]() -> QWidget* {
            for (auto* child : sample->findChildren<QWidget*>())
                if (dynamic_cast<Chip*>(child)) return child;
            return nullptr;
        }();
        chip->layout()->activate();
        auto* label = chip->findChild<QLabel*>();
        auto* button = chip->findChild<QAbstractButton*>();
        const QLabel* globeLabel = sample->findChild<QLabel*>("globe");
        globe = globeLabel->geometry();
        globeImage = globeLabel->pixmap();
        capsule = chip->geometry();
        text = label->geometry().translated(capsule.topLeft());
        this->button = button->geometry().translated(capsule.topLeft());
        sampleWidth = label->sizeHint().width();
        cross = Symbols::icon("xmark", 8, ui::Look::secondary(parent->palette()));
    }

    int textWidth(const std::string& site) const {
        double sum = 0;
        for (const unsigned char c : site) {
            if (c < 0x20 || c >= 0x7f) {
                measure->setText(QString::fromStdString(site));
                return measure->sizeHint().width();
            }
            sum += advances[c];
        }
        return static_cast<int>(std::ceil(sum));
    }
    QSize sizeFor(int width) const { return {size.width() + width - sampleWidth, size.height()}; }
    /// The most room for the name in a chip at most `widest` wide.
    int textRoom(int widest) const { return std::max(1, widest - size.width() + sampleWidth); }
};

SitesEditor::SiteChip::Parts SitesEditor::SiteChip::laidOut(const std::string& site, QWidget* parent) {
    std::unique_ptr<QWidget> box(laidOutChip(site, [](const std::string&) {}, parent));
    Parts parts;
    parts.size = box->sizeHint();
    box->resize(parts.size);
    box->layout()->activate();
    // The kit's widgets have no meta-object of their own: the chip is told apart by its type.
    for (auto* child : box->findChildren<QWidget*>())
        if (auto* chip = dynamic_cast<Chip*>(child)) {
            chip->layout()->activate();
            parts.button = chip->removeButton()->geometry().translated(chip->pos());
        }
    return parts;
}

SitesEditor::SiteChip::SiteChip(std::string site, std::shared_ptr<const Look> look, const Remove& remove,
                                int widest, QWidget* parent)
    : QWidget(parent), site_(std::move(site)), look_(std::move(look)), fullWidth_(look_->textWidth(site_)) {
    setObjectName("siteChip");
    setAccessibleName(QString::fromStdString(site_));
    // The same flat tool button as a chip of separate widgets has, so that it draws as that one.
    auto* button = new QToolButton(this);
    button->setObjectName("remove");
    button->setAutoRaise(true);
    button->setStyleSheet("QToolButton { border: none; padding: 0; }");
    button->setIcon(look_->cross);
    button->setIconSize(QSize(8, 8));
    button->setProperty("symbol", "xmark");
    // The keyboard reaches it through the editor's list, which draws its ring.
    button->setFocusPolicy(Qt::NoFocus);
    const Chip::Look words = Chip::look(site_, true);
    button->setToolTip(QString::fromStdString(words.tooltip));
    button->setAccessibleName(QString::fromStdString(words.tooltip));
    connect(button, &QAbstractButton::clicked, this, [remove, site = site_] { remove(site); });
    button_ = button;
    fit(widest);
}

void SitesEditor::SiteChip::fit(int widest) {
    const int text = std::min(fullWidth_, look_->textRoom(widest));
    if (text == textWidth_ && !size().isEmpty()) return;
    textWidth_ = text;
    // A name longer than the room keeps its start and its end, the middle shortened.
    shown_ = QString::fromStdString(site_);
    if (textWidth_ < fullWidth_) {
        shown_ = QFontMetrics(look_->font).elidedText(shown_, Qt::ElideMiddle, textWidth_);
        // The button follows the shortened name, as it follows a whole one.
        textWidth_ = std::min(textWidth_, static_cast<int>(std::ceil(QFontMetricsF(look_->font).horizontalAdvance(shown_))));
    }
    setFixedSize(look_->sizeFor(textWidth_));
    button_->setGeometry(look_->button.translated(textWidth_ - look_->sampleWidth, 0));
    update();
}

QRectF SitesEditor::SiteChip::capsule() const {
    return QRectF(look_->capsule.adjusted(0, 0, textWidth_ - look_->sampleWidth, 0));
}

void SitesEditor::SiteChip::paintEvent(QPaintEvent*) {
    const int grown = textWidth_ - look_->sampleWidth;
    QPainter p(this);
    p.drawPixmap(look_->globe.topLeft(), look_->globeImage);
    const QRectF box = capsule();
    ui::Look::paintBox(p, box, box.height() / 2, ui::Look::primary(palette(), ui::Look::chipFill),
                       ui::Look::primary(palette(), ui::Look::chipBorder));
    p.setFont(look_->font);
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(look_->text.adjusted(0, 0, grown, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextForceLeftToRight,
               shown_);
}

/// The chips, placed as a flow would place them, in a box at most `linesInView` lines of sites
/// high that scrolls within itself; chips are made for what is in view only. To the keyboard and
/// to assistive technology the box is the list of every chip.
class SitesEditor::Chips : public MemberList {
public:
    static constexpr int spacing = 8;
    /// Room around the chips for the keyboard's ring, whole on the first and last line and at
    /// either side.
    static constexpr int ringRoom = 3;
    static_assert(ringRoom >= Look::focusRingReach);

    Chips(const std::vector<std::string>& sites, const Remove& remove, QWidget* parent)
        : MemberList(parent), remove_(remove) {
        setObjectName("chips");
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        scroll_ = std::make_unique<InnerScroll>(this, [this] { place(); });
        look_ = std::make_shared<const SiteChip::Look>(this);
        const int line = look_->size.height();
        room_ = linesInView * line + (linesInView - 1) * spacing + 2 * ringRoom;
        step_ = line + spacing;
        fill(sites);
        place();
        membersChanged();
    }

    /// The list as it is now, kept where it is scrolled; chips of sites still listed are kept.
    void setSites(const std::vector<std::string>& sites) {
        fill(sites);
        updateGeometry();
        place();
        membersChanged();
    }

    const std::vector<QWidget*>& shown() const { return shown_; }
    size_t made() const { return made_; }
    QScrollBar* scroller() const { return scroll_->bar(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const Layout& l = layout(width);
        return l.scrolls ? room_ : l.height;
    }
    QSize sizeHint() const override {
        const int width = static_cast<int>(flowOpenWidth);
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override {
        return {std::min(widest_, look_->sizeFor(64).width()) + 2 * ringRoom, std::min(room_, tallest_ + 2 * ringRoom)};
    }

    // The list of every chip.
    size_t count() const override { return sizes_.size(); }
    QRect at(size_t i) const override {
        const Layout& l = layout(width());
        return {l.geometry.origins[i].toPoint(), chipSize(l, i).toSize()};
    }
    std::string key(size_t i) const override {
        return i < services_.size() ? "service:" + services_[i]->name() : "site:" + site(i);
    }
    QString name(size_t i) const override {
        return QString::fromStdString(i < services_.size() ? services_[i]->name() : site(i));
    }
    QString description(size_t i) const override { return i < services_.size() ? services_[i]->line() : QString(); }
    bool removable(size_t) const override { return true; }
    QString removeName(size_t i) const override {
        if (i < services_.size()) return services_[i]->button()->accessibleName();
        return QString::fromStdString(Chip::look(site(i), true).tooltip);
    }
    void remove(size_t i) override {
        if (i < services_.size()) services_[i]->removeAll();
        else remove_(site(i));
    }
    void reveal(size_t i) override {
        // Before a layout gives the box its width, no line is known to be out of view.
        if (!testAttribute(Qt::WA_Resized)) return;
        const QRect r = at(i);
        scroll_->reveal(r.top() - ringRoom, r.bottom() + 1 + ringRoom, height());
    }
    int offset() const override { return scroll_->bar()->value(); }
    int room() const override { return height(); }
    QRectF ringAround(size_t i, bool remove, double& radius) const override {
        const QPointF origin = at(i).topLeft();
        if (i < services_.size()) {
            if (remove) return button(services_[i]->button(), origin, radius);
            radius = ServiceChip::radius;
            return QRectF(at(i));
        }
        // A site's chip: its capsule, or its button, where its widget stands; where none is made,
        // as it would be.
        for (QWidget* shown : shown_)
            if (auto* chip = dynamic_cast<SiteChip*>(shown); chip && chip->text() == site(i)) {
                const QPointF at = QPointF(chip->pos()) + QPointF(0, offset());
                if (remove) return button(chip->removeButton(), at, radius);
                radius = chip->capsule().height() / 2;
                return chip->capsule().translated(at);
            }
        const QSizeF size = chipSize(layout(width()), i);
        const int text = static_cast<int>(size.width()) - look_->size.width() + look_->sampleWidth;
        if (remove) {
            const QRect b = look_->button.translated(text - look_->sampleWidth, 0);
            radius = std::min(b.width(), b.height()) / 2.0;
            return QRectF(b).translated(origin);
        }
        const QRectF capsule = QRectF(look_->capsule.adjusted(0, 0, text - look_->sampleWidth, 0)).translated(origin);
        radius = capsule.height() / 2;
        return capsule;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        MemberList::resizeEvent(event);
        place();
    }
    void wheelEvent(QWheelEvent* event) override { scroll_->wheel(event); }

private:
    struct Layout {
        int width = -1;
        bool scrolls = false;
        int height = 0;
        int widest = 0;              ///< the most a chip may be: the room beside the scroller
        std::vector<QSizeF> capped;  ///< each chip's where a long name is shortened to the room, else none
        FlowGeometry geometry;
    };

    const std::string& site(size_t i) const { return sites_[i - services_.size()]; }
    /// Chip `i`'s size in layout `l`.
    QSizeF chipSize(const Layout& l, size_t i) const { return l.capped.empty() ? sizes_[i] : l.capped[i]; }

    static QRectF button(const QAbstractButton* b, QPointF origin, double& radius) {
        radius = std::min(b->width(), b->height()) / 2.0;
        return QRectF(b->geometry()).translated(origin);
    }

    /// The chips' sizes and the services' chips for `sites`.
    void fill(const std::vector<std::string>& sites) {
        for (auto* chip : services_) {
            chip->hide();
            chip->deleteLater();
        }
        services_.clear();
        sizes_.clear();
        tallest_ = widest_ = 0;
        SitePresets::Grouped grouped = SitePresets::group(sites);
        // A handful of services at most: their chips are made at once and kept.
        for (const auto& service : grouped.services) {
            auto* chip = new ServiceChip(service, remove_, this);
            chip->hide();
            services_.push_back(chip);
            sizes_.emplace_back(chip->sizeHint());
        }
        sizes_.reserve(sizes_.size() + grouped.others.size());
        for (const auto& site : grouped.others) {
            const QSize s = look_->sizeFor(look_->textWidth(site));
            sizes_.emplace_back(s);
            tallest_ = std::max(tallest_, s.height());
            widest_ = std::max(widest_, s.width());
        }
        for (const auto* chip : services_) {
            tallest_ = std::max(tallest_, chip->sizeHint().height());
            widest_ = std::max(widest_, chip->sizeHint().width());
        }
        sites_ = std::move(grouped.others);
        layout_.width = -1;
    }

    /// Where every chip goes in a box `width` wide; the scroller takes its room beside the chips,
    /// and no chip is wider than the room it has.
    const Layout& layout(int width) const {
        if (layout_.width == width) return layout_;
        layout_.width = width;
        auto lay = [this](int room) {
            layout_.widest = std::max(room, look_->sizeFor(1).width());
            // The sizes are copied only where a name is longer than the room.
            layout_.capped.clear();
            if (widest_ > layout_.widest) {
                layout_.capped = sizes_;
                for (size_t i = services_.size(); i < layout_.capped.size(); ++i)
                    layout_.capped[i].setWidth(std::min<double>(layout_.capped[i].width(),
                                                                look_->sizeFor(look_->textRoom(layout_.widest)).width()));
            }
            layout_.geometry = flowGeometry(layout_.capped.empty() ? sizes_ : layout_.capped, room, spacing);
            for (QPointF& origin : layout_.geometry.origins) origin += QPointF(ringRoom, ringRoom);
        };
        lay(std::max(1, width - 2 * ringRoom));
        layout_.height = static_cast<int>(std::ceil(layout_.geometry.size.height())) + 2 * ringRoom;
        layout_.scrolls = layout_.height > room_;
        if (!layout_.scrolls) return layout_;
        lay(std::max(1, width - scroll_->width() - 2 - 2 * ringRoom));
        layout_.height = static_cast<int>(std::ceil(layout_.geometry.size.height())) + 2 * ringRoom;
        return layout_;
    }

    void place() {
        // Until a layout gives the box its size, it lays out as it asks to be.
        const bool sized = testAttribute(Qt::WA_Resized);
        const int w = sized ? width() : sizeHint().width();
        const int h = sized ? height() : heightForWidth(w);
        const Layout& l = layout(w);
        const int offset = scroll_->fit(l.scrolls, l.height, w, h, step_);
        const auto& origins = l.geometry.origins;
        // Lines run down the list: the first chip that can reach into view, then on while in it.
        const double from = offset - tallest_;
        const auto first = std::lower_bound(origins.begin(), origins.end(), from,
                                             [](const QPointF& o, double y) { return o.y() < y; });
        shown_.clear();
        for (auto* chip : services_) chip->hide();
        kept_.begin();
        for (auto it = first; it != origins.end() && it->y() < offset + h; ++it) {
            const auto i = static_cast<size_t>(it - origins.begin());
            if (it->y() + chipSize(l, i).height() <= offset) continue;
            QWidget* chip = nullptr;
            if (i < services_.size()) {
                chip = services_[i];
            } else {
                const std::string& name = site(i);
                std::string key = name;
                SiteChip* made = kept_.take(key);
                if (made) {
                    made->fit(l.widest);
                } else {
                    made = new SiteChip(name, look_, remove_, l.widest, this);
                    ++made_;
                }
                kept_.keep(std::move(key), made);
                chip = made;
            }
            chip->move(static_cast<int>(it->x()), static_cast<int>(it->y()) - offset);
            chip->show();
            shown_.push_back(chip);
        }
        kept_.end();
        raiseRing();
        scroll_->bar()->raise();
    }

    const Remove& remove_;
    std::shared_ptr<const SiteChip::Look> look_;
    std::unique_ptr<InnerScroll> scroll_;
    std::vector<ServiceChip*> services_;
    std::vector<std::string> sites_;
    std::vector<QSizeF> sizes_;  ///< the services', then the sites', whole
    int tallest_ = 0, widest_ = 0;
    int room_ = 0, step_ = 1;
    mutable Layout layout_;
    KeptWidgets<SiteChip> kept_;
    std::vector<QWidget*> shown_;
    size_t made_ = 0;
};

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
    showSites();
    addButton_ = new QPushButton(Symbols::icon("plus", 10, palette().color(QPalette::ButtonText)), "Add sites", this);
    addButton_->setObjectName("addSites");
    // The small control size.
    addButton_->setFont(Look::sized(11));
    connect(addButton_, &QPushButton::clicked, this, [this] { openSheet(); });
    stack->addWidget(addButton_, 0, Qt::AlignLeft);
}

void SitesEditor::setSites(std::vector<std::string> sites) {
    if (sites == sites_) return;
    sites_ = std::move(sites);
    showSites();
    if (sheet_) sheet_->setExisting(sites_);
}

void SitesEditor::showSites() {
    auto* stack = static_cast<QVBoxLayout*>(layout());
    if (sites_.empty()) {
        delete chips_;
        chips_ = nullptr;
        if (none_) return;
        none_ = new QLabel("None.", this);
        none_->setObjectName("none");
        none_->setFont(Look::font(Brand::TextStyle::caption));
        none_->setPalette(secondaryText(palette()));
        stack->insertWidget(0, none_);
        return;
    }
    delete none_;
    none_ = nullptr;
    if (chips_) return chips_->setSites(sites_);
    chips_ = new Chips(sites_, remove_, this);
    chips_->setAccessibleName(listName_);
    stack->insertWidget(0, chips_);
    // Made after the editor, the list would be reached last by Tab; it comes before the Add button.
    tabInPlace(this, {chips_, addButton_});
}

void SitesEditor::setListName(const QString& name) {
    listName_ = name;
    if (chips_) chips_->setAccessibleName(name);
}

const std::vector<QWidget*>& SitesEditor::chips() const {
    static const std::vector<QWidget*> none;
    return chips_ ? chips_->shown() : none;
}

QWidget* SitesEditor::chipsBox() const { return chips_; }

MemberList* SitesEditor::list() const { return chips_; }

size_t SitesEditor::chipsMade() const { return chips_ ? chips_->made() : 0; }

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
