#include "ui/Symbols.h"

#include <cmath>
#include <map>
#include <memory>

#include <QPixmap>
#include <QSvgRenderer>

namespace quindle::ui::Symbols {
namespace {

// Drawn on a 24 × 24 grid in black; the colour is laid over the drawn pixels afterwards, so one
// drawing serves every tint. Holes are cut with the even-odd rule.
const std::map<std::string, std::string>& drawings() {
    static const std::map<std::string, std::string> all{
        {"xmark", R"(<path d="M5 5L19 19M19 5L5 19" stroke="#000" stroke-width="3" stroke-linecap="round" fill="none"/>)"},
        {"info.circle",
         R"(<circle cx="12" cy="12" r="9.5" stroke="#000" stroke-width="2" fill="none"/>)"
         R"(<rect x="10.8" y="10.5" width="2.4" height="7" rx="1"/><circle cx="12" cy="7.4" r="1.5"/>)"},
        {"globe",
         R"(<g stroke="#000" stroke-width="1.8" fill="none"><circle cx="12" cy="12" r="9.5"/>)"
         R"(<ellipse cx="12" cy="12" rx="4.2" ry="9.5"/><path d="M2.5 12H21.5M4 7H20M4 17H20"/></g>)"},
        {"square.dashed",
         R"(<rect x="3" y="3" width="18" height="18" rx="4" stroke="#000" stroke-width="2" stroke-dasharray="3.5 2.6" fill="none"/>)"},
        {"checkmark.circle.fill",
         R"(<path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0.01 0ZM6.6 12.4l1.7-1.7 2.6 2.6 5-5 1.7 1.7-6.7 6.7Z"/>)"},
        {"exclamationmark.circle.fill",
         R"(<path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0.01 0ZM10.8 6.5h2.4l-0.3 7.5h-1.8ZM12 15.6a1.5 1.5 0 1 0 0.01 0Z"/>)"},
        {"shield", R"(<path d="M12 2.5l8 3v6c0 5-3.5 8.6-8 10-4.5-1.4-8-5-8-10v-6Z" stroke="#000" stroke-width="2" fill="none" stroke-linejoin="round"/>)"},
        {"square.grid.3x3.fill",
         R"(<rect x="3" y="3" width="5" height="5" rx="1"/><rect x="9.5" y="3" width="5" height="5" rx="1"/>)"
         R"(<rect x="16" y="3" width="5" height="5" rx="1"/><rect x="3" y="9.5" width="5" height="5" rx="1"/>)"
         R"(<rect x="9.5" y="9.5" width="5" height="5" rx="1"/><rect x="16" y="9.5" width="5" height="5" rx="1"/>)"
         R"(<rect x="3" y="16" width="5" height="5" rx="1"/><rect x="9.5" y="16" width="5" height="5" rx="1"/>)"
         R"(<rect x="16" y="16" width="5" height="5" rx="1"/>)"},
        {"person.2.fill",
         R"(<circle cx="8.5" cy="8" r="3.5"/><path d="M2 20c0-4 3-6.5 6.5-6.5S15 16 15 20Z"/>)"
         R"(<circle cx="16.5" cy="7.5" r="3"/><path d="M16 12.5c3.5 0 6 2.2 6 6.5h-5.5c0-2.6-0.9-4.8-2.6-6.2 0.6-0.2 1.3-0.3 2.1-0.3Z"/>)"},
        {"play.rectangle.fill",
         R"(<path fill-rule="evenodd" d="M2 7a3 3 0 0 1 3-3h14a3 3 0 0 1 3 3v10a3 3 0 0 1-3 3H5a3 3 0 0 1-3-3ZM10 8.5v7l6-3.5Z"/>)"},
        {"newspaper.fill",
         R"(<path fill-rule="evenodd" d="M3 5h15v13a2 2 0 0 0 2 2H5a2 2 0 0 1-2-2ZM5.5 8h10v3h-10ZM5.5 13h10v1.4h-10ZM5.5 16h10v1.4h-10Z"/>)"
         R"(<path d="M19 9h2v9a1 1 0 0 1-2 0Z"/>)"},
        {"cart.fill",
         R"(<path d="M2 3h3l2.6 11.5h11L21 6.5H7" stroke="#000" stroke-width="2" fill="none" stroke-linejoin="round"/>)"
         R"(<path d="M7 6.5h14l-2.4 8H8.7Z"/><circle cx="9" cy="19" r="1.8"/><circle cx="17.5" cy="19" r="1.8"/>)"},
        {"heart.fill", R"(<path d="M12 21C5 16 2 12.5 2 8.5A5 5 0 0 1 12 6a5 5 0 0 1 10 2.5C22 12.5 19 16 12 21Z"/>)"},
        {"gamecontroller.fill",
         R"(<path fill-rule="evenodd" d="M7 6h10c3 0 4.5 3 5 7 0.4 3.5-0.5 5-2 5-1.8 0-2.7-2.5-4-2.5H8c-1.3 0-2.2 2.5-4 2.5-1.5 0-2.4-1.5-2-5 0.5-4 2-7 5-7ZM6 10h1.2v-1.4h1.6v1.4H10v1.6H8.8V13H7.2v-1.4H6ZM16 9.2a1.2 1.2 0 1 0 0.01 0ZM18.5 11.6a1.2 1.2 0 1 0 0.01 0Z"/>)"},
        {"dice.fill",
         R"(<path fill-rule="evenodd" d="M6 3h12a3 3 0 0 1 3 3v12a3 3 0 0 1-3 3H6a3 3 0 0 1-3-3V6a3 3 0 0 1 3-3ZM8 6.5a1.5 1.5 0 1 0 0.01 0ZM16 6.5a1.5 1.5 0 1 0 0.01 0ZM12 10.5a1.5 1.5 0 1 0 0.01 0ZM8 14.5a1.5 1.5 0 1 0 0.01 0ZM16 14.5a1.5 1.5 0 1 0 0.01 0Z"/>)"},
        {"sportscourt.fill",
         R"(<path fill-rule="evenodd" d="M4 5h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H4a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2ZM11.3 7v3.3a1.8 1.8 0 0 0 0 3.4V17h1.4v-3.3a1.8 1.8 0 0 0 0-3.4V7Z"/>)"},
        // The panel's frame and footer.
        {"bolt.slash",
         R"(<path d="M13.5 2.5L5 13.5h6l-1.5 8 8.5-11h-6Z" stroke="#000" stroke-width="1.8" fill="none" stroke-linejoin="round"/>)"
         R"(<path d="M3.5 3.5L20.5 20.5" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {"arrow.down.circle.fill",
         R"(<path fill-rule="evenodd" d="M12 2a10 10 0 1 0 0.01 0ZM10.8 6.5h2.4v6.6l2.6-2.6 1.7 1.7-5.5 5.5-5.5-5.5 1.7-1.7 2.6 2.6Z"/>)"},
        {"shield.slash.fill",
         R"(<path d="M12 2.5l8 3v6c0 2-0.6 3.8-1.6 5.3L6.2 4.6ZM4.3 6.8L16.8 19.3c-1.4 1.1-3 1.8-4.8 2.2-4.5-1.4-8-5-8-10v-4.3Z"/>)"
         R"(<path d="M3 3L21 21" stroke="#000" stroke-width="2" stroke-linecap="round"/>)"},
        {"slider.horizontal.3",
         R"(<g stroke="#000" stroke-width="1.8" stroke-linecap="round" fill="none"><path d="M3 6h18M3 12h18M3 18h18"/></g>)"
         R"(<circle cx="8" cy="6" r="2.6"/><circle cx="16" cy="12" r="2.6"/><circle cx="10" cy="18" r="2.6"/>)"},
        {"safari",
         R"(<circle cx="12" cy="12" r="9.5" stroke="#000" stroke-width="1.8" fill="none"/>)"
         R"(<path fill-rule="evenodd" d="M16.5 7.5l-2.6 6.4-6.4 2.6 2.6-6.4ZM12 10.8a1.2 1.2 0 1 0 0.01 0Z"/>)"},
        {"wrench.and.screwdriver",
         R"(<path d="M14.5 3.5a4.5 4.5 0 0 0-4.2 6.1L3.5 16.4a1.8 1.8 0 0 0 2.6 2.6l6.8-6.8a4.5 4.5 0 0 0 6.1-4.2l-2.6 2.6-2.6-0.7-0.7-2.6Z"/>)"
         R"(<path d="M15 15l5.5 5.5M4 4l2.5 1 4 4" stroke="#000" stroke-width="2" stroke-linecap="round" fill="none"/>)"},
        {"bubble.left.and.bubble.right.fill",
         R"(<path d="M3 4h10a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2H8l-3.5 3v-3H3a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2Z"/>)"
         R"(<path d="M17 8h4a2 2 0 0 1 2 2v5a2 2 0 0 1-2 2h-1v3l-3.5-3H12a2 2 0 0 1-2-2v-0.5h3a4 4 0 0 0 4-4Z"/>)"},
        {"lock.fill",
         R"(<path d="M8 10V7.5a4 4 0 0 1 8 0V10" stroke="#000" stroke-width="2.2" fill="none"/>)"
         R"(<rect x="4.5" y="10" width="15" height="11.5" rx="2.5"/>)"},
    };
    return all;
}

// One renderer per drawing, made on first use (main thread only, like every widget).
QSvgRenderer* renderer(const std::string& name) {
    static std::map<std::string, std::unique_ptr<QSvgRenderer>> made;
    if (auto it = made.find(name); it != made.end()) return it->second.get();
    const auto& all = drawings();
    auto found = all.find(name);
    if (found == all.end()) return nullptr;
    const std::string svg =
        R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 24 24" width="24" height="24">)" + found->second + "</svg>";
    auto r = std::make_unique<QSvgRenderer>(QByteArray::fromStdString(svg));
    if (!r->isValid()) return nullptr;
    return made.emplace(name, std::move(r)).first->second.get();
}

}  // namespace

bool has(const std::string& name) { return drawings().count(name) > 0; }

std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& [name, svg] : drawings()) out.push_back(name);
    return out;
}

QImage image(const std::string& name, double side, const QColor& colour, double ratio) {
    const int px = std::max(1, static_cast<int>(std::ceil(side * ratio)));
    QImage out(px, px, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    out.setDevicePixelRatio(ratio);
    QSvgRenderer* r = renderer(name);
    if (!r) return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    r->render(&p, QRectF(0, 0, side, side));
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(QRectF(0, 0, side, side), colour);
    return out;
}

void paint(QPainter& painter, const std::string& name, const QRectF& rect, const QColor& colour) {
    if (!has(name) || rect.isEmpty()) return;
    const double ratio = std::max(1.0, painter.device() ? painter.device()->devicePixelRatioF() : 1.0);
    // Whole device pixels, so the drawing is placed without resampling (which would blur it).
    const double side = std::max(1.0, std::round(std::min(rect.width(), rect.height()) * ratio)) / ratio;
    const QImage drawn = image(name, side, colour, ratio);
    const QPointF corner(std::round((rect.center().x() - side / 2) * ratio) / ratio,
                         std::round((rect.center().y() - side / 2) * ratio) / ratio);
    const QRectF target(corner, QSizeF(side, side));
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, drawn);
    painter.restore();
}

QIcon icon(const std::string& name, double side, const QColor& colour) {
    return QIcon(QPixmap::fromImage(image(name, side, colour)));
}

}  // namespace quindle::ui::Symbols
