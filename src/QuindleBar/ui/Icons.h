#pragma once
// The square icons of known services, site categories and set members, and the folder-like tile
// that shows a set's members as a small grid of them.
//
//   auto* tile = new FolderTile(Member::list(set.sites, set.apps, set.categories), 44,
//                               [&model](const std::string& id) { return model.icon(id); });
//
// The paint functions draw into any painter (the member strip and the renderer use them); the
// widgets are fixed-size squares that call them. `FolderTile::layout` is where the cells go.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QIcon>
#include <QPainter>
#include <QRectF>
#include <QWidget>

#include "rules/SiteCategories.h"
#include "rules/SitePresets.h"
#include "ui/Member.h"

namespace quindle::ui {

/// The icon of an installed application by bundle identifier (the app model's `icon`).
using AppIcons = std::function<QIcon(const std::string& bundleIdentifier)>;

struct ServiceIconLook {
    std::optional<QColor> fill;  ///< the preset's colour; absent: the secondary colour (grey)
    std::string monogram;        ///< the preset's first letter; empty without a preset
    std::string symbol;          ///< "globe" without a preset; empty with one
    bool operator==(const ServiceIconLook&) const = default;
};
ServiceIconLook serviceIconLook(const std::optional<SitePresets::Preset>& preset);

/// Corner radius 0.26 × side; the monogram at 0.5 × side bold, or the globe at 0.5 × side; white.
void paintServiceIcon(QPainter& painter, const QRectF& rect, const std::optional<SitePresets::Preset>& preset,
                      const QPalette& palette);
/// The category's colour, radius 0.26 × side, its symbol at 0.46 × side in white.
void paintCategoryIcon(QPainter& painter, const QRectF& rect, const SiteCategories::Category& category,
                       const QPalette& palette = QPalette());

/// How a coloured icon square is drawn on a palette's window: its colour deepened until a white
/// symbol stands out from it (3 to 1), and an edge in the primary colour at 0.3 when the square
/// itself would melt into the window (a navy or black square in dark).
struct IconSquareLook {
    QColor fill;
    QColor edge;  ///< transparent when the square stands out on its own
    bool operator==(const IconSquareLook&) const = default;
};
IconSquareLook iconSquareLook(const QColor& colour, const QPalette& palette);
/// An application's icon stretched to the square, a category's or service's icon, or the grey
/// globe for a site. Without `apps` an application shows the generic application icon.
void paintMemberIcon(QPainter& painter, const QRectF& rect, const Member& member, const AppIcons& apps,
                     const QPalette& palette);

class ServiceIcon : public QWidget {
public:
    ServiceIcon(std::optional<SitePresets::Preset> preset, double size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::optional<SitePresets::Preset> preset_;
};

class CategoryIcon : public QWidget {
public:
    CategoryIcon(SiteCategories::Category category, double size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SiteCategories::Category category_;
};

class MemberIcon : public QWidget {
public:
    MemberIcon(Member member, double size, AppIcons apps = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Member member_;
    AppIcons apps_;
};

class FolderTile : public QWidget {
public:
    struct Layout {
        enum class Kind { empty, single, grid };
        Kind kind = Kind::empty;
        int columns = 0;               ///< 2 for 2 to 4 members, 3 for 5 or more
        double cell = 0;               ///< side of one icon: size − 10 alone, else ((size − 10) − 2(c − 1)) / c
        std::vector<QRectF> cells;     ///< where the shown members' icons go, in list order (at most c × c)
        bool operator==(const Layout&) const = default;
    };
    static Layout layout(size_t members, double size);

    FolderTile(std::vector<Member> members, double size, AppIcons apps = {}, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::vector<Member> members_;
    double size_;
    AppIcons apps_;
};

}  // namespace quindle::ui
