/*
 * Draws a row of titled segments in one track and turns clicks and the left and right keys into a
 * tag. `reset` stores the segments and works out `widths_`, from which `segmentRect` derives the
 * rectangles that painting and hit testing share. User input goes through `choose`, which calls
 * back only on a change; `select` and `pull` just change what is shown. The selection is kept as a
 * tag, not an index, so every use of it searches the segments.
 */
#include "ui/Segmented.h"

#include <algorithm>

#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ground/Brand.h"
#include "ui/Look.h"

namespace quindle::ui {

namespace {
constexpr int trackHeight = 24;
constexpr double trackRadius = 6;

/// The room each segment's title takes with its padding.
std::vector<int> needs(const std::vector<Segmented::Segment>& segments, const QFont& font) {
    const QFontMetrics metrics(font);
    std::vector<int> out;
    for (const auto& s : segments)
        out.push_back(metrics.horizontalAdvance(QString::fromStdString(s.title)) + 2 * Segmented::titlePadding);
    return out;
}
}  // namespace

Segmented::Segmented(std::vector<Segment> segments, int width, int selected, std::function<void(int)> chosen,
                     QWidget* parent)
    : QWidget(parent), chosen_(std::move(chosen)) {
    setObjectName("segmented");
    // Tab reaches the picker but a click does not, so clicking a segment leaves the focus where it
    // was.
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    reset(std::move(segments), width, selected);
}

int Segmented::widthFor(const std::vector<Segment>& segments, int width, const QFont& font) {
    int all = 0;
    for (int need : needs(segments, font)) all += need;
    // The 2 is the track's edge, 1 at each side; `segmentWidths` takes it off again and
    // `segmentRect` starts at 1, so the three must change together.
    return std::max(width, all + 2);
}

// Titles that need 150, 60 and 40 in a width of 302 have 300 to share, 100 each. The first exceeds
// that and keeps 150, the other two share the remaining 150, and the result is 150, 75, 75.
std::vector<double> Segmented::segmentWidths(const std::vector<Segment>& segments, int width, const QFont& font) {
    const std::vector<int> need = needs(segments, font);
    std::vector<bool> own(need.size(), false);
    double room = width - 2.0;
    size_t sharing = need.size();
    // A title wider than an equal share keeps what it needs; the others share what is left, so a
    // picker whose titles all fit has segments of one width.
    for (bool again = true; again && sharing > 0;) {
        again = false;
        const double share = room / static_cast<double>(sharing);
        for (size_t i = 0; i < need.size(); ++i)
            if (!own[i] && need[i] > share) {
                own[i] = true;
                room -= need[i];
                --sharing;
                // The smaller room may have lowered the share below another title's need, so all
                // are checked again. Each repeat has fixed at least one more segment, so the loop
                // ends.
                again = true;
            }
    }
    const double share = sharing > 0 ? room / static_cast<double>(sharing) : 0;
    std::vector<double> out;
    for (size_t i = 0; i < need.size(); ++i) out.push_back(own[i] ? need[i] : share);
    return out;
}

void Segmented::reset(std::vector<Segment> segments, int width, int selected) {
    segments_ = std::move(segments);
    // Not checked against the segments: with a tag none of them carries, no segment is raised and
    // the arrow keys do nothing.
    selected_ = selected;
    // Every picker has the one font and height; a narrow one grows until its titles fit.
    const QFont f = Look::font(Brand::TextStyle::body);
    setFont(f);
    setFixedSize(widthFor(segments_, width, f), trackHeight);
    // Uses the width just set on the widget, not the parameter of the same name, which may be too
    // small for the titles; the size must therefore be fixed first.
    widths_ = segmentWidths(segments_, this->width(), f);
    QStringList names;
    for (const auto& s : segments_) names << QString::fromStdString(s.title);
    setAccessibleName(names.join(", "));
    update();
}

Segmented::Segmented(std::vector<Segment> segments, int width, Binding<int> selected, QWidget* parent)
    : Segmented(std::move(segments), width, selected.get(), selected.set, parent) {
    // Moved only now, after the other constructor has used the getter for the first selection.
    // Pickers made without a binding leave `read_` empty, and `pull` then does nothing.
    read_ = std::move(selected.get);
}

void Segmented::pull() {
    if (read_) select(read_());
}

void Segmented::select(int tag) {
    if (tag == selected_) return;
    selected_ = tag;
    update();
}

void Segmented::choose(int tag) {
    bool known = false;
    for (const auto& s : segments_) known = known || s.tag == tag;
    if (!known) return;
    // Must be taken before `select`, which overwrites `selected_`. The callback runs last, so it
    // already finds the new tag in `selected()`.
    const bool changed = tag != selected_;
    select(tag);
    if (changed && chosen_) chosen_(tag);
}

std::vector<std::string> Segmented::titles() const {
    std::vector<std::string> out;
    for (const auto& s : segments_) out.push_back(s.title);
    return out;
}

QSize Segmented::sizeHint() const { return size(); }

// With widths 150, 75, 75 the second segment starts at 151. An index past the end gives an empty
// width instead of reading outside `widths_`.
QRectF Segmented::segmentRect(size_t i) const {
    double left = 1;
    for (size_t j = 0; j < i && j < widths_.size(); ++j) left += widths_[j];
    return QRectF(left, 1, i < widths_.size() ? widths_[i] : 0, height() - 2.0);
}

void Segmented::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPalette pal = palette();
    const bool dark = pal.color(QPalette::Window).lightness() < 128;
    Look::paintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), trackRadius, Look::primary(pal, 0.06),
                   Look::primary(pal, 0.1));
    p.setFont(font());
    const QFontMetrics metrics(font());
    for (size_t i = 0; i < segments_.size(); ++i) {
        const QRectF r = segmentRect(i);
        const bool on = segments_[i].tag == selected_;
        if (on) {
            // The chosen segment stands raised: white in light, a lighter grey in dark.
            const QColor raised = dark ? QColor(0x63, 0x63, 0x66) : QColor(Qt::white);
            // The shadow reaches lower than the raised box and is painted first, so only a strip
            // of it shows beneath.
            Look::paintBox(p, r.adjusted(0.5, 1.5, -0.5, 1.5), trackRadius - 1, Look::withOpacity(Qt::black, 0.12));
            Look::paintBox(p, r.adjusted(0.5, 0.5, -0.5, -0.5), trackRadius - 1, raised);
        } else if (i + 1 < segments_.size() && segments_[i + 1].tag != selected_) {
            // A divider stands only between two unselected segments, so none touches the raised
            // one and none follows the last.
            p.setPen(QPen(Look::primary(pal, 0.14), 1));
            p.drawLine(QPointF(r.right(), r.top() + 5), QPointF(r.right(), r.bottom() - 5));
        }
        p.setPen(pal.color(QPalette::WindowText));
        // Each width holds its title plus 16 of padding, so with 6 taken off a title measured by
        // `reset` still has room to spare.
        const QString title = metrics.elidedText(QString::fromStdString(segments_[i].title), Qt::ElideRight,
                                                 static_cast<int>(r.width()) - 6);
        p.drawText(r, Qt::AlignCenter, title);
    }
    // Within the picker's own edge, which it fills.
    if (hasFocus()) Look::paintFocusRing(p, QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5), trackRadius - 1.5, pal);
}

void Segmented::mousePressEvent(QMouseEvent* event) {
    for (size_t i = 0; i < segments_.size(); ++i)
        if (segmentRect(i).contains(event->position())) {
            choose(segments_[i].tag);
            return;
        }
}

void Segmented::keyPressEvent(QKeyEvent* event) {
    const int step = event->key() == Qt::Key_Left ? -1 : event->key() == Qt::Key_Right ? 1 : 0;
    if (!step) return QWidget::keyPressEvent(event);
    for (size_t i = 0; i < segments_.size(); ++i)
        if (segments_[i].tag == selected_) {
            // Signed, so that stepping left from the first segment gives -1 and is refused; at
            // either end the selection stays put.
            const auto next = static_cast<long>(i) + step;
            if (next >= 0 && next < static_cast<long>(segments_.size())) choose(segments_[static_cast<size_t>(next)].tag);
            // Without leaving here, a step right would be matched again at the next segment and
            // run on to the last.
            return;
        }
}

}  // namespace quindle::ui
