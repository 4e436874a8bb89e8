#include "ui/MembersStrip.h"

#include <cmath>

#include <QAbstractButton>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QCoreApplication>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>
#include <QTextLayout>
#include <QWheelEvent>

#include "base/Text.h"
#include "ground/Brand.h"
#include "ground/Model.h"
#include "ui/CategoryNamesSheet.h"
#include "ui/Flow.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {

namespace {

constexpr int tileWidth = 72;
constexpr int iconSide = 44;
constexpr int iconTop = 5;  // room for the badge, which stands 5 above the icon
constexpr int badgeSide = 15;
constexpr int spacing = 10;    // between tiles, across and down
constexpr int sideMargin = 2;  // the grid's padding at the sides...
constexpr int endMargin = 6;   // ...and above and below

constexpr double iconRadius = 11;

QRectF iconRect() { return QRectF((tileWidth - iconSide) / 2.0, iconTop, iconSide, iconSide); }
QPoint badgeAt() { return {static_cast<int>(iconRect().right()) + 5 - badgeSide, iconTop - 5}; }

/// The small grey circle with a white cross that removes a member.
class Badge : public QAbstractButton {
public:
    explicit Badge(QWidget* parent) : QAbstractButton(parent) {
        setObjectName("badge");
        setFixedSize(badgeSide, badgeSide);
        setCursor(Qt::PointingHandCursor);
        setProperty("symbol", "xmark");
        // The keyboard reaches it through the strip's list, which draws its ring.
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::secondary(palette()));
        p.drawEllipse(QRectF(rect()));
        const QIcon cross = Symbols::icon("xmark", 7, Qt::white);
        cross.paint(&p, QRect((badgeSide - 7) / 2, (badgeSide - 7) / 2, 7, 7));
    }
};

/// "Add": a dashed cobalt square with a plus, over its word.
class AddTile : public QAbstractButton {
public:
    /// `focused` runs as Tab or Shift-Tab comes to the tile, which may be scrolled out of view.
    AddTile(std::function<void()> focused, QWidget* parent) : QAbstractButton(parent), focused_(std::move(focused)) {
        setObjectName("addTile");
        setText("Add");
        setAccessibleName("Add");
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
        const int caption = QFontMetrics(Look::font(Brand::TextStyle::caption2)).height();
        setFixedSize(tileWidth, iconTop + iconSide + 5 + caption);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor ink = Look::readable(Brand::cobalt, Look::surface(palette()), Look::largeContrast);
        QPen dash(ink, 1.5);
        dash.setDashPattern({4 / 1.5, 3 / 1.5});
        p.setPen(dash);
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(iconRect().adjusted(0.75, 0.75, -0.75, -0.75), 11, 11);
        const QRectF mid = iconRect();
        Symbols::icon("plus", 18, ink).paint(&p, QRect(int(mid.center().x()) - 9, int(mid.center().y()) - 9, 18, 18));
        p.setPen(Look::readable(Brand::cobalt, Look::surface(palette())));
        p.setFont(Look::font(Brand::TextStyle::caption2));
        p.drawText(QRectF(0, iconTop + iconSide + 5, tileWidth, height() - iconTop - iconSide - 5),
                   Qt::AlignHCenter | Qt::AlignTop, "Add");
        if (hasFocus()) Look::paintFocusRing(p, iconRect(), iconRadius, palette());
    }
    void focusInEvent(QFocusEvent* event) override {
        QAbstractButton::focusInEvent(event);
        // The window coming back leaves the strip where the user scrolled it.
        if (event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason) focused_();
    }

private:
    std::function<void()> focused_;
};

/// At most two lines of the caption font, wrapped within the tile, cut at the end of the second.
QString twoLines(const std::string& text, const QFont& font) {
    const QFontMetrics metrics(font);
    const QString whole = QString::fromStdString(text);
    if (metrics.horizontalAdvance(whole) <= tileWidth) return whole;
    // A name of dotted parts (a site, an app's identifier) keeps its last two parts together
    // ("video." over "example.com"), where both lines fit.
    if (!whole.contains(' ')) {
        const int last = whole.lastIndexOf('.');
        const int before = last > 0 ? whole.lastIndexOf('.', last - 1) : -1;
        if (before > 0 && metrics.horizontalAdvance(whole.left(before + 1)) <= tileWidth &&
            metrics.horizontalAdvance(whole.mid(before + 1)) <= tileWidth)
            return whole.left(before + 1) + "\n" + whole.mid(before + 1);
    }
    // The first line takes as many whole words as fit, else as many characters.
    int cut = 0;
    for (int i = 1; i <= whole.size(); ++i) {
        if (metrics.horizontalAdvance(whole.left(i)) > tileWidth) break;
        cut = i;
    }
    // A space may stand just past what fits, since it is trimmed away; a "." or "-" stays on the
    // first line and must fit there.
    const int space = std::max(whole.left(cut + 1).lastIndexOf(' '), whole.left(cut).lastIndexOf(QRegularExpression("[.-]")));
    if (space > 0 && cut < whole.size()) cut = space + 1;
    const QString first = whole.left(cut).trimmed();
    const QString rest = whole.mid(cut).trimmed();
    return first + "\n" + metrics.elidedText(rest, Qt::ElideRight, tileWidth);
}


/// A text laid out once as QPainter::drawText lays out a label's lines, top-aligned and each line
/// centred in the tile's width, so that a painted tile reads as its labels did.
std::shared_ptr<MemberTile::Shaped> shape(const QString& text, const QFont& font);

}  // namespace

struct MemberTile::Shaped {
    QString text;
    QTextLayout layout;
    int height = 0;  ///< as a label of the text would ask for
};

namespace {

std::shared_ptr<MemberTile::Shaped> shape(const QString& text, const QFont& font) {
    auto out = std::make_shared<MemberTile::Shaped>();
    out->text = text;
    QString lines = text;
    lines.replace(QLatin1Char('\n'), QChar::LineSeparator);
    out->layout.setText(lines);
    out->layout.setFont(font);
    out->layout.setCacheEnabled(true);
    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::NoWrap);
    out->layout.setTextOption(option);
    // As drawText: each line on a whole pixel, the font's leading between lines.
    const qreal leading = QFontMetricsF(font).leading();
    qreal height = -leading;
    out->layout.beginLayout();
    for (QTextLine line = out->layout.createLine(); line.isValid(); line = out->layout.createLine()) {
        line.setLineWidth(0x01000000);
        height += leading;
        height = std::ceil(height);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    out->layout.endLayout();
    out->height = QFontMetrics(font).boundingRect(QRect(0, 0, 2000, 2000), Qt::AlignHCenter | Qt::AlignTop, text).height();
    return out;
}

/// Draws a laid-out text from `top`, each line centred in the tile's width.
void drawShaped(QPainter& p, const MemberTile::Shaped& shaped, int top) {
    for (int i = 0; i < shaped.layout.lineCount(); ++i) {
        const QTextLine line = shaped.layout.lineAt(i);
        line.draw(&p, QPointF((tileWidth - line.horizontalAdvance()) / 2, top));
    }
}

}  // namespace

/// The strip's members as one list: the tiles are its children, made for the rows in view.
class MembersStrip::List : public MemberList {
public:
    explicit List(MembersStrip& strip) : MemberList(&strip), strip_(strip) {
        setObjectName("members");
        setAccessibleName("Members");
    }

    size_t count() const override { return strip_.members_.size(); }
    QRect at(size_t i) const override {
        const Grid g = strip_.grid(width());
        const int cell = static_cast<int>(i) + 1;
        return {sideMargin + (cell % g.columns) * (tileWidth + spacing),
                endMargin + (cell / g.columns) * (strip_.tileHeight_ + spacing), tileWidth, strip_.tileHeight_};
    }
    std::string key(size_t i) const override { return strip_.members_[i].id(); }
    QString name(size_t i) const override { return QString::fromStdString(strip_.shownName(strip_.members_[i])); }
    QString description(size_t i) const override {
        const Member& member = strip_.members_[i];
        if (isRemoving(member, strip_.removing_)) return "removing";
        const Snapshot* snap = strip_.model_.snap() ? &*strip_.model_.snap() : nullptr;
        return QString::fromStdString(subtitle(member, snap).value_or(""));
    }
    bool removable(size_t i) const override { return !isRemoving(strip_.members_[i], strip_.removing_); }
    QString removeName(size_t i) const override { return "Remove " + name(i); }
    void remove(size_t i) override { strip_.remove(strip_.members_[i]); }
    void reveal(size_t i) override { strip_.scrollTo(i); }
    int offset() const override { return strip_.scroll_->bar()->value(); }
    int room() const override { return height(); }
    QRectF ringAround(size_t i, bool remove, double& radius) const override {
        const QPoint tile = at(i).topLeft();
        if (remove) {
            radius = badgeSide / 2.0;
            return QRectF(tile + badgeAt(), QSizeF(badgeSide, badgeSide));
        }
        radius = iconRadius;
        return iconRect().translated(tile);
    }
    QPainterPath ringSpares(size_t i, bool remove) const override {
        QPainterPath badge;
        if (remove || !removable(i)) return badge;
        // The badge stands over the icon's corner, where the ring passes: it stays whole, a hair
        // of the ground around it.
        badge.addEllipse(QRectF(at(i).topLeft() + badgeAt(), QSizeF(badgeSide, badgeSide)).adjusted(-1, -1, 1, 1));
        return badge;
    }
    using MemberList::raiseRing;

private:
    MembersStrip& strip_;
};

MemberList* MembersStrip::list() const { return list_; }

std::string MembersStrip::shownName(const Member& member) const {
    Model& model = model_;
    return name(member, [&model](const std::string& id) { return model.appName(id); });
}

MembersStrip::Removing MembersStrip::removing(const Snapshot* s, const std::string& set) {
    Removing r;
    if (!s) return r;
    for (const auto& change : s->pending) {
        if (!change.set || *change.set != set) continue;
        r.sites.insert(change.removingSites.begin(), change.removingSites.end());
        r.apps.insert(change.removingApps.begin(), change.removingApps.end());
        r.categories.insert(change.removingCategories.begin(), change.removingCategories.end());
    }
    return r;
}

bool MembersStrip::isRemoving(const Member& member, const Removing& removing) {
    switch (member.kind()) {
    case Member::Kind::app: return removing.apps.count(member.asApp()->bundleIdentifier) > 0;
    case Member::Kind::category: return removing.categories.count(member.asCategory()->category.id) > 0;
    case Member::Kind::site: return removing.sites.count(member.asSite()->site) > 0;
    case Member::Kind::service:
        for (const auto& host : member.asService()->hosts)
            if (!removing.sites.count(host)) return false;
        return true;
    }
    return false;
}

std::optional<std::string> MembersStrip::subtitle(const Member& member, const Snapshot* s) {
    switch (member.kind()) {
    case Member::Kind::app: return "app";
    case Member::Kind::category: {
        const auto& category = member.asCategory()->category;
        if (category.sources.empty()) return "everything";
        if (s) {
            auto it = s->categoryCounts.find(category.id);
            if (it != s->categoryCounts.end())
                return QLocale().toString(static_cast<qlonglong>(it->second)).toStdString() + " sites";
        }
        return "category";
    }
    case Member::Kind::service: {
        const auto& service = *member.asService();
        const size_t found = service.hosts.size(), all = service.preset.sites.size();
        if (found == all) return std::to_string(found) + " sites";
        return std::to_string(found) + " of " + std::to_string(all) + " sites";
    }
    case Member::Kind::site: return std::nullopt;
    }
    return std::nullopt;
}

std::string MembersStrip::name(const Member& member, const std::function<std::string(const std::string&)>& appName) {
    switch (member.kind()) {
    case Member::Kind::app: {
        const std::string& id = member.asApp()->bundleIdentifier;
        return appName ? appName(id) : id;
    }
    case Member::Kind::category: return member.asCategory()->category.name;
    case Member::Kind::service: return member.asService()->preset.name;
    case Member::Kind::site: return member.asSite()->site;
    }
    return {};
}

std::string MembersStrip::tooltip(const Member& member) {
    switch (member.kind()) {
    case Member::Kind::app: return member.asApp()->bundleIdentifier;
    case Member::Kind::category: return member.asCategory()->category.blurb;
    case Member::Kind::service: return text::join(member.asService()->hosts, ", ");
    case Member::Kind::site: return member.asSite()->site;
    }
    return {};
}

MembersStrip::MembersStrip(Model& model, Lists lists, std::string placeholder, Removing removingNow, Actions actions,
                           Options options, QWidget* parent)
    : QWidget(parent), model_(model), lists_(std::move(lists)), removing_(std::move(removingNow)),
      placeholder_(std::move(placeholder)), actions_(std::move(actions)), options_(options) {
    setObjectName("membersStrip");
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);

    // The keyboard reaches the Add tile before the list: widgets join the focus chain in the order
    // they are made, an order that holds wherever the strip is placed later. The list lies under
    // the Add tile and the scroller all the same (`place` raises them).
    auto* add = new AddTile([this] { revealAdd(); }, this);
    connect(add, &QAbstractButton::clicked, this, [this] { openSheet(); });
    addTile_ = add;
    list_ = new List(*this);
    scroll_ = std::make_unique<InnerScroll>(this, [this] { place(); });

    // Every tile is as high as one with a two-line name and a line under it, so that rows are
    // one height and the grid knows where any member lies without measuring the others.
    QLabel under("A");
    QLabel two("A\nA");
    two.setFont(Look::font(Brand::TextStyle::caption2));
    under.setFont(Look::sized(9));
    tileHeight_ = iconTop + iconSide + 5 + two.sizeHint().height() + 5 + under.sizeHint().height();

    members_ = Member::list(lists_.sites, lists_.apps, lists_.categories);
    place();
    list_->membersChanged();
}

void MembersStrip::setLists(Lists lists, Removing removingNow) {
    lists_ = std::move(lists);
    removing_ = std::move(removingNow);
    std::vector<Member> members = Member::list(lists_.sites, lists_.apps, lists_.categories);
    const bool resized = members.size() != members_.size();
    members_ = std::move(members);
    if (resized) updateGeometry();
    place();
    list_->membersChanged();
    if (sheet_) sheet_->setLists(lists_);
}

MembersStrip::Grid MembersStrip::grid(int width) const {
    const int cells = static_cast<int>(members_.size()) + 1;
    auto columns = [](int room) { return std::max(1, (room - 2 * sideMargin + spacing) / (tileWidth + spacing)); };
    Grid g;
    g.columns = columns(width);
    g.rows = (cells + g.columns - 1) / g.columns;
    if (g.rows <= rowsInView) return g;
    // The scroller takes its room beside the tiles, never over them.
    g.scrolls = true;
    g.columns = columns(width - scroll_->width());
    g.rows = (cells + g.columns - 1) / g.columns;
    return g;
}

int MembersStrip::contentHeight(int rows) const {
    return 2 * endMargin + rows * tileHeight_ + std::max(0, rows - 1) * spacing;
}

int MembersStrip::heightForWidth(int width) const {
    return contentHeight(std::min(grid(width).rows, rowsInView));
}

QSize MembersStrip::sizeHint() const {
    const int width = static_cast<int>(flowOpenWidth) + 2 * sideMargin;
    return {width, heightForWidth(width)};
}

QSize MembersStrip::minimumSizeHint() const { return {tileWidth + 2 * sideMargin, contentHeight(1)}; }

void MembersStrip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void MembersStrip::wheelEvent(QWheelEvent* event) {
    // A list that shows whole leaves the wheel to the page around it.
    scroll_->wheel(event);
}

void MembersStrip::scrollTo(size_t index) {
    // Before a layout gives the strip its width, no row is known to be out of view.
    if (!testAttribute(Qt::WA_Resized)) return;
    const Grid g = grid(width());
    if (!g.scrolls) return;
    const int row = static_cast<int>((index + 1) / static_cast<size_t>(g.columns));
    const int top = row * (tileHeight_ + spacing);
    scroll_->reveal(top, top + tileHeight_, height() - 2 * endMargin);
}

void MembersStrip::revealAdd() {
    // The page around the strip then shows the tile where this puts it (`keepTabStopsInView`).
    if (testAttribute(Qt::WA_Resized) && grid(width()).scrolls)
        scroll_->reveal(0, tileHeight_, height() - 2 * endMargin);
}

void MembersStrip::place() {
    // Until a layout gives the strip its size, it lays out as it asks to be.
    const bool sized = testAttribute(Qt::WA_Resized);
    const int w = sized ? width() : sizeHint().width();
    const int h = sized ? height() : heightForWidth(w);
    const Grid g = grid(w);
    const int pitch = tileHeight_ + spacing;
    const int whole = contentHeight(g.rows);
    const int offset = scroll_->fit(g.scrolls, whole, w, h, pitch / 3);
    list_->setGeometry(0, 0, w, h);

    auto origin = [&](int cell) {
        return QPoint(sideMargin + (cell % g.columns) * (tileWidth + spacing),
                      endMargin + (cell / g.columns) * pitch - offset);
    };
    // Scrolled out of view, the tile stays shown just above the strip's top, so that the keyboard
    // still reaches it (and brings it back).
    addTile_->move(origin(0).x(), std::max(origin(0).y(), -addTile_->height()));

    // The rows of which something shows: a row whose tiles end in the spacing above the view, or
    // start just below it, is left unmade.
    const int above = offset - endMargin - tileHeight_;
    const int firstRow = above < 0 ? 0 : above / pitch + 1;
    const int lastRow = std::min(g.rows - 1, (offset + h - endMargin - 1) / pitch);
    const size_t firstCell = static_cast<size_t>(firstRow * g.columns);
    const size_t endCell = std::min(members_.size() + 1, static_cast<size_t>((lastRow + 1) * g.columns));

    // Tiles that show the same as before are moved, not made again.
    kept_.begin();
    tiles_.clear();
    const Snapshot* snap = model_.snap() ? &*model_.snap() : nullptr;
    for (size_t cell = std::max<size_t>(firstCell, 1); cell < endCell; ++cell) {
        const Member& member = members_[cell - 1];
        const bool leaving = isRemoving(member, removing_);
        const std::string shown = shownName(member);
        const std::optional<std::string> sub = leaving ? std::optional<std::string>() : subtitle(member, snap);
        std::string key = member.id() + '\x1f' + shown + '\x1f' + sub.value_or("") + (leaving ? "\x1fleaving" : "");
        MemberTile* tile = kept_.take(key);
        if (!tile) tile = makeTile(member, leaving, shown, sub);
        kept_.keep(std::move(key), tile);
        tile->index_ = cell - 1;
        tile->move(origin(static_cast<int>(cell)));
        tile->show();
        tiles_.push_back(tile);
    }
    kept_.end();
    list_->raiseRing();
    addTile_->raise();
    scroll_->bar()->raise();
}

std::shared_ptr<const MemberTile::Shaped> MembersStrip::shapedName(const std::string& name) {
    const QString key = QString::fromStdString(name);
    auto it = fitted_.find(key);
    if (it != fitted_.end()) return *it;
    // A few screens of tiles are kept laid out; a long scroll starts afresh.
    if (fitted_.size() > 512) fitted_.clear();
    const QFont font = Look::font(Brand::TextStyle::caption2);
    return *fitted_.insert(key, shape(twoLines(name, font), font));
}

std::shared_ptr<const MemberTile::Shaped> MembersStrip::shapedLine(const std::string& text) {
    const QString key = QString::fromStdString(text);
    auto it = lines_.find(key);
    if (it != lines_.end()) return *it;
    if (lines_.size() > 512) lines_.clear();
    return *lines_.insert(key, shape(key, Look::sized(9)));
}

MemberTile* MembersStrip::makeTile(const Member& member, bool leaving, const std::string& shown,
                                   const std::optional<std::string>& sub) {
    ++made_;
    std::shared_ptr<const MemberTile::Shaped> under;
    if (leaving) under = shapedLine("removing");
    else if (sub) under = shapedLine(*sub);
    auto* tile = new MemberTile(*this, member, leaving, shapedName(shown), std::move(under), list_);
    tile->setFixedSize(tileWidth, tileHeight_);
    tile->setToolTip(QString::fromStdString(leaving ? leavingTooltip : tooltip(member)));
    // What assistive technology reads: the name whole, unbroken, and the line under it.
    tile->setAccessibleName(QString::fromStdString(shown));
    if (tile->badge_) {
        const QString tip = QString::fromStdString("Remove " + shown);
        tile->badge_->setToolTip(tip);
        tile->badge_->setAccessibleName(tip);
    }
    return tile;
}

MemberTile::MemberTile(MembersStrip& strip, Member member, bool leaving, std::shared_ptr<const Shaped> name,
                       std::shared_ptr<const Shaped> under, QWidget* parent)
    : QWidget(parent), strip_(strip), member_(std::move(member)), leaving_(leaving), name_(std::move(name)),
      under_(std::move(under)) {
    setObjectName("memberTile");
    setProperty("member", QString::fromStdString(member_.id()));
    if (under_) setAccessibleDescription(under_->text);
    // A category's icon opens its names; the hand shows over the icon only.
    if (member_.asCategory()) setMouseTracking(true);
    if (!leaving_) {
        auto* badge = new Badge(this);
        badge->move(badgeAt());
        connect(badge, &QAbstractButton::clicked, this, [this] { strip_.remove(member_); });
        badge_ = badge;
    }
}

QString MemberTile::nameText() const { return name_->text; }

QString MemberTile::subtitleText() const { return under_ ? under_->text : QString(); }

void MemberTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    p.save();
    p.setOpacity(iconOpacity());
    paintMemberIcon(p, iconRect(), member_, [this](const std::string& id) { return strip_.model_.icon(id); }, pal);
    p.restore();
    const int nameTop = iconTop + iconSide + 5;
    QColor ink = pal.color(QPalette::WindowText);
    if (leaving_) ink.setAlphaF(0.5);
    p.setPen(ink);
    drawShaped(p, *name_, nameTop);
    if (!under_) return;
    p.setPen(leaving_ ? Look::readable(Look::orange, Look::cardSurface(pal)) : Look::secondary(pal));
    drawShaped(p, *under_, nameTop + name_->height + 5);
}

void MemberTile::mouseMoveEvent(QMouseEvent* event) {
    if (!member_.asCategory()) return QWidget::mouseMoveEvent(event);
    if (event->position().y() < iconTop + iconSide) setCursor(Qt::PointingHandCursor);
    else unsetCursor();
}

void MemberTile::mouseReleaseEvent(QMouseEvent* event) {
    const auto* category = member_.asCategory();
    if (!category || !iconRect().contains(event->position())) return QWidget::mouseReleaseEvent(event);
    // The sheet may outlive this tile, which a new list can replace.
    strip_.openNames(category->category);
}

void MembersStrip::remove(const Member& member) {
    switch (member.kind()) {
    case Member::Kind::app: actions_.removeApp(member.asApp()->bundleIdentifier); break;
    case Member::Kind::category: actions_.removeCategory(member.asCategory()->category.id); break;
    case Member::Kind::site: actions_.removeSite(member.asSite()->site); break;
    case Member::Kind::service:
        // One command per host, in the preset's order.
        for (const auto& host : member.asService()->hosts) actions_.removeSite(host);
        break;
    }
}

void MembersStrip::setOpenAtOnce(bool open) {
    options_.openAtOnce = open;
    if (open && isVisible()) showEvent(nullptr);
}

void MembersStrip::showEvent(QShowEvent* event) {
    if (event) QWidget::showEvent(event);
    if (!options_.openAtOnce) return;
    // The request is the model's, and is used up by the first showing.
    options_.openAtOnce = false;
    model_.setOpenAddFor(std::nullopt);
    openSheet();
}

QAbstractButton* MembersStrip::badge(QWidget* tile) {
    const auto* shown = dynamic_cast<MemberTile*>(tile);
    return shown ? shown->badge() : nullptr;
}

void MembersStrip::openSheet() {
    if (sheet_) return;
    sheet_ = new AddMembersSheet(model_, lists_, options_.allowCategories, placeholder_,
                                 {actions_.addSites, actions_.addApp, actions_.addCategory}, this);
    connect(sheet_, &QDialog::finished, this, [this] {
        sheet_->deleteLater();
        sheet_ = nullptr;
    });
    sheet_->open();
}

void MembersStrip::openNames(const SiteCategories::Category& category) {
    if (names_) return;
    names_ = new CategoryNamesSheet(model_, category, this, CategoryNamesSheet::through(model_.daemon()));
    connect(names_, &QDialog::finished, this, [this] {
        names_->deleteLater();
        names_ = nullptr;
    });
    names_->open();
}

}  // namespace quindle::ui
