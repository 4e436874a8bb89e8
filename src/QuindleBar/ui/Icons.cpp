/*
 * Draws the square icons of services, categories and applications, and lays several of them out on
 * a tile. The paint functions reduce the given rectangle to its centred square and scale corners
 * and symbols from its side; paintMemberIcon chooses between them by the member's kind. The
 * widgets keep their data and call these functions with their own palette at each paint.
 * FolderTile gets its cells from layout, then paints member i into cell i.
 */
#include "ui/Icons.h"

#include <cmath>

#include <QPainterPath>

#include "ground/Brand.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {
namespace {

// Rounds to the nearest whole pixel, so 43.6 becomes 44, and turns a negative size into 0.
void fixedSquare(QWidget* w, double size) {
    const int side = std::max(0, static_cast<int>(std::lround(size)));
    w->setFixedSize(side, side);
}

// The largest square that fits, centred: a 40 by 20 rectangle at the origin gives a side of 20
// starting at x = 10.
QRectF square(const QRectF& rect) {
    const double side = std::min(rect.width(), rect.height());
    return QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
}

QRectF centred(const QRectF& box, double side) {
    return QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
}

}  // namespace

IconSquareLook iconSquareLook(const QColor& colour, const QPalette& palette) {
    const QColor fill = Look::readable(colour, Qt::white, Look::largeContrast);
    // Measured on the deepened fill, since that is the colour that meets the window. A ratio of
    // 1.2 gets the edge; exactly 1.6 does not.
    const bool melts = Look::contrast(fill, Look::surface(palette)) < 1.6;
    return {fill, melts ? Look::primary(palette, 0.3) : QColor(Qt::transparent)};
}

ServiceIconLook serviceIconLook(const std::optional<SitePresets::Preset>& preset) {
    if (!preset) return {std::nullopt, "", "globe"};
    // The empty symbol is what sends paintServiceIcon on to the monogram, so it must stay empty
    // for a preset.
    return {Look::fromRGB(preset->color), preset->monogram(), ""};
}

void paintServiceIcon(QPainter& painter, const QRectF& rect, const std::optional<SitePresets::Preset>& preset,
                      const QPalette& palette) {
    const QRectF box = square(rect);
    const double side = box.width();
    if (side <= 0) return;
    const ServiceIconLook look = serviceIconLook(preset);
    // This local hides the helper function of the same name for the rest of the body, so box has
    // to be computed before it.
    const IconSquareLook square = iconSquareLook(look.fill.value_or(Look::secondary(palette)), palette);
    Look::paintBox(painter, box, 0.26 * side, square.fill, square.edge);
    if (!look.symbol.empty()) {
        Symbols::paint(painter, look.symbol, centred(box, 0.5 * side), Qt::white);
        return;
    }
    // Font and pen are changed on the caller's painter, which FolderTile goes on using for the
    // next cells, so they are put back afterwards.
    painter.save();
    QFont f = Look::sized(0.5 * side, QFont::Bold);
    painter.setFont(f);
    painter.setPen(Qt::white);
    painter.drawText(box, Qt::AlignCenter, QString::fromStdString(look.monogram));
    painter.restore();
}

void paintCategoryIcon(QPainter& painter, const QRectF& rect, const SiteCategories::Category& category,
                       const QPalette& palette) {
    const QRectF box = square(rect);
    const double side = box.width();
    if (side <= 0) return;
    const IconSquareLook look = iconSquareLook(Look::fromRGB(category.color), palette);
    Look::paintBox(painter, box, 0.26 * side, look.fill, look.edge);
    Symbols::paint(painter, category.symbol, centred(box, 0.46 * side), Qt::white);
}

void paintMemberIcon(QPainter& painter, const QRectF& rect, const Member& member, const AppIcons& apps,
                     const QPalette& palette) {
    const QRectF box = square(rect);
    switch (member.kind()) {
    case Member::Kind::app: {
        // Calling an empty std::function throws, so a missing lookup becomes a null icon and takes
        // the same generic fallback as an application without one.
        QIcon icon = apps ? apps(member.asApp()->bundleIdentifier) : QIcon();
        if (icon.isNull())
            if (auto generic = Brand::image("generic-app.png")) icon = QIcon(QPixmap::fromImage(*generic));
        if (icon.isNull()) return;
        // The pixmap is requested in device pixels to stay sharp: a box 20 wide at ratio 2 asks
        // for 40. Fractions round up, and the minimum of 1 avoids an empty request.
        const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const int px = std::max(1, static_cast<int>(std::ceil(box.width() * ratio)));
        painter.save();
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // QIcon may return a smaller pixmap than asked for. The null source rectangle means the
        // whole pixmap, which is stretched to fill the box.
        painter.drawPixmap(box, icon.pixmap(QSize(px, px)), QRectF());
        painter.restore();
        return;
    }
    case Member::Kind::category: paintCategoryIcon(painter, box, member.asCategory()->category, palette); return;
    case Member::Kind::service: paintServiceIcon(painter, box, member.asService()->preset, palette); return;
    case Member::Kind::site: paintServiceIcon(painter, box, std::nullopt, palette); return;
    }
}

ServiceIcon::ServiceIcon(std::optional<SitePresets::Preset> preset, double size, QWidget* parent)
    : QWidget(parent), preset_(std::move(preset)) {
    fixedSquare(this, size);
}

void ServiceIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintServiceIcon(p, rect(), preset_, palette());
}

CategoryIcon::CategoryIcon(SiteCategories::Category category, double size, QWidget* parent)
    : QWidget(parent), category_(std::move(category)) {
    fixedSquare(this, size);
}

void CategoryIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintCategoryIcon(p, rect(), category_, palette());
}

// The lookup is kept and called again at each paint, so whatever it captures must live as long as
// the widget.
MemberIcon::MemberIcon(Member member, double size, AppIcons apps, QWidget* parent)
    : QWidget(parent), member_(std::move(member)), apps_(std::move(apps)) {
    fixedSquare(this, size);
}

void MemberIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintMemberIcon(p, rect(), member_, apps_, palette());
}

// For size 44 and 3 members, inner is 34, there are 2 columns and each cell is (34 - 2) / 2 = 16.
// Two rows make a height of 34 and a top of 5, so the cells start at (5, 5), (23, 5) and (5, 23).
FolderTile::Layout FolderTile::layout(size_t members, double size) {
    Layout l;
    if (members == 0) return l;
    const double inner = std::max(0.0, size - 10);
    if (members == 1) {
        l.kind = Layout::Kind::single;
        l.cell = inner;
        l.cells.push_back(QRectF((size - inner) / 2, (size - inner) / 2, inner, inner));
        return l;
    }
    l.kind = Layout::Kind::grid;
    const int c = members <= 4 ? 2 : 3;
    l.columns = c;
    l.cell = std::max(0.0, (inner - 2.0 * (c - 1)) / c);
    // Members beyond a full grid get no cell: 12 members show the first 9.
    const size_t shown = std::min(members, static_cast<size_t>(c * c));
    // Rounds up so that a part-filled last row counts: 5 members in 3 columns give (5 + 2) / 3 = 2
    // rows. At size 44 these are 22 high and start at 11, which keeps them centred.
    const size_t rows = (shown + c - 1) / c;
    // The grid is as wide as the tile less its padding of 5, and centred in the tile.
    const double height = static_cast<double>(rows) * l.cell + 2.0 * static_cast<double>(rows - 1);
    const double top = (size - height) / 2;
    for (size_t i = 0; i < shown; ++i) {
        const double col = static_cast<double>(i % c), row = static_cast<double>(i / c);
        l.cells.push_back(QRectF(5 + col * (l.cell + 2), top + row * (l.cell + 2), l.cell, l.cell));
    }
    return l;
}

FolderTile::FolderTile(std::vector<Member> members, double size, AppIcons apps, QWidget* parent)
    : QWidget(parent), members_(std::move(members)), size_(size), apps_(std::move(apps)) {
    fixedSquare(this, size);
}

void FolderTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Uses size_ and not rect(), which is rounded to whole pixels, so the background matches the
    // cells that layout computes from the same size_.
    const QRectF box(0, 0, size_, size_);
    Look::paintBox(p, box, 0.22 * size_, Look::primary(palette(), 0.08));
    const Layout l = layout(members_.size(), size_);
    if (l.kind == Layout::Kind::empty) {
        Symbols::paint(p, "square.dashed", centred(box, 0.4 * size_), Look::secondary(palette()));
        return;
    }
    // There are never more cells than members, so members_[i] stays in range.
    for (size_t i = 0; i < l.cells.size(); ++i) paintMemberIcon(p, l.cells[i], members_[i], apps_, palette());
}

}  // namespace quindle::ui
