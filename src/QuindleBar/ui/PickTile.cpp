#include "ui/PickTile.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {

namespace {

/// The green check of an added item, drawn in full colour though its tile is disabled.
class CheckMark : public QWidget {
public:
    explicit CheckMark(QWidget* parent) : QWidget(parent) { setFixedSize(16, 16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QColor green = Look::readable(Brand::emerald, Look::cardSurface(palette()), Look::largeContrast);
        Symbols::paint(p, "checkmark.circle.fill", QRectF(rect()), green);
    }
};

}  // namespace

int PickTile::columns(int width) { return std::max(1, (width + spacing) / (minimumWidth + spacing)); }

PickTile::PickTile(QWidget* icon, const std::string& name, const std::string& line, bool added, QWidget* parent)
    : QPushButton(parent) {
    setAutoDefault(false);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QString::fromStdString(name));
    // A tile grows to its row's height, where a neighbour's line took two.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    icon->setParent(this);
    icon->setFixedSize(30, 30);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* text = new QVBoxLayout;
    text->setSpacing(1);
    text->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(this);
    title->setObjectName("name");
    title->setTextFormat(Qt::PlainText);
    title->setFont(Look::font(Brand::TextStyle::callout, QFont::Medium));
    title->setMinimumWidth(0);
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    title->setText(QString::fromStdString(name));
    auto* second = new QLabel(QString::fromStdString(line), this);
    second->setObjectName("line");
    second->setTextFormat(Qt::PlainText);
    second->setFont(Look::font(Brand::TextStyle::caption2));
    second->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QPalette pal = second->palette();
    pal.setColor(QPalette::WindowText, Look::secondary(palette()));
    pal.setColor(QPalette::Disabled, QPalette::WindowText, Look::secondary(palette()));
    second->setPalette(pal);
    // An added item stays readable: it is done, not unavailable.
    QPalette namePal = title->palette();
    namePal.setColor(QPalette::Disabled, QPalette::WindowText, namePal.color(QPalette::Active, QPalette::WindowText));
    title->setPalette(namePal);
    // The lines stay together, centred, in a tile its row made taller.
    text->addStretch(1);
    text->addWidget(title);
    text->addWidget(second);
    text->addStretch(1);
    texts_ = {{title, title->text()}, {second, second->text()}};
    row->addLayout(text, 1);
    if (added) {
        auto* check = new CheckMark(this);
        check->setObjectName("check");
        check->setProperty("symbol", "checkmark.circle.fill");
        row->addWidget(check, 0, Qt::AlignVCenter);
    }
    setEnabled(!added);
    added_ = added;
    for (auto* child : findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PickTile::fitTo(int width) {
    // The room beside the icon (and the check of an added item), as the layout gives it.
    const int room = width - 16 - 30 - 8 - (added_ ? 16 + 8 : 0);
    for (size_t i = 0; i < texts_.size(); ++i) {
        auto& [label, whole] = texts_[i];
        label->setText(fitted(whole, QFontMetrics(label->font()), room, i == 0 ? 1 : 2));
    }
    updateGeometry();
}

QSize PickTile::sizeHint() const { return QSize(minimumWidth, layout()->sizeHint().height()); }
QSize PickTile::minimumSizeHint() const { return QSize(minimumWidth, layout()->sizeHint().height()); }

QString PickTile::fitted(const QString& whole, const QFontMetrics& metrics, int room, int lines) {
    if (metrics.horizontalAdvance(whole) <= room) return whole;
    if (lines <= 1) return metrics.elidedText(whole, Qt::ElideRight, room);
    // The most whole words that fit on the first line; the rest goes on the next ones.
    const QStringList words = whole.split(' ');
    QString first;
    int taken = 0;
    for (; taken < words.size(); ++taken) {
        const QString longer = first.isEmpty() ? words[taken] : first + ' ' + words[taken];
        if (metrics.horizontalAdvance(longer) > room) break;
        first = longer;
    }
    if (taken == 0) return metrics.elidedText(whole, Qt::ElideRight, room);
    return first + '\n' + fitted(words.mid(taken).join(' '), metrics, room, lines - 1);
}

void PickTile::resizeEvent(QResizeEvent* event) {
    QPushButton::resizeEvent(event);
    bool taller = false;
    for (size_t i = 0; i < texts_.size(); ++i) {
        auto& [label, whole] = texts_[i];
        const int room = label->width();
        if (room <= 0) continue;
        // The name stays on one line; the line under it may take two rather than lose its words.
        const QString shown = fitted(whole, QFontMetrics(label->font()), room, i == 0 ? 1 : 2);
        taller = taller || shown.count('\n') != label->text().count('\n');
        label->setText(shown);
    }
    if (taller) updateGeometry();
}

void PickTile::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double fill = underMouse() && isEnabled() ? 0.1 : 0.06;
    Look::paintBox(p, QRectF(rect()), Look::tileRadius, Look::primary(palette(), fill));
    if (hasFocus()) Look::paintFocusRingWithin(p, QRectF(rect()), Look::tileRadius, palette());
}

QScrollArea* pickGrid(const std::vector<PickTile*>& tiles, int room, int least, int most, QWidget* parent) {
    constexpr int padding = 2;
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    // Tab goes from tile to tile, each scrolled into view; the grid is no stop of its own.
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* grid = new QWidget;
    grid->setAutoFillBackground(false);
    auto* cells = new QGridLayout(grid);
    cells->setContentsMargins(padding, padding, padding, padding);
    cells->setHorizontalSpacing(PickTile::spacing);
    cells->setVerticalSpacing(PickTile::spacing);
    cells->setAlignment(Qt::AlignTop);
    // The sheets are of fixed width: the columns that fit, less the scroll bar's room.
    const int across = PickTile::columns(room - 2 * padding - 12);
    // The tiles' texts are laid out for their column's width now, so the grid's height counts
    // a line that takes two.
    const int width = (room - 2 * padding - 12 - (across - 1) * PickTile::spacing) / across;
    for (size_t i = 0; i < tiles.size(); ++i) {
        tiles[i]->fitTo(width);
        cells->addWidget(tiles[i], static_cast<int>(i) / across, static_cast<int>(i) % across);
    }
    for (int c = 0; c < across; ++c) cells->setColumnStretch(c, 1);
    scroll->setWidget(grid);
    grid->setAutoFillBackground(false);
    scroll->setFixedHeight(std::clamp(grid->sizeHint().height(), least, most));
    return scroll;
}

}  // namespace quindle::ui
