/*
 * Builds a clickable row out of child labels on an otherwise empty button. The constructor lays
 * out the title, the optional detail and the symbol once, and the four size methods pass their
 * questions to that layout, so the row grows when its text wraps. Painting adds only the wash and
 * the focus ring, and the labels draw themselves.
 */
#include "settings/LinkRow.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/Look.h"
#include "ui/SectionKit.h"
#include "ui/Symbols.h"

namespace quindle {

LinkRow::LinkRow(const std::string& title, const std::string& detail, std::function<void()> action,
                 Options options, QWidget* parent)
    : QAbstractButton(parent), symbol_(options.symbol) {
    setCursor(Qt::PointingHandCursor);
    // Hover tracking makes Qt repaint the row when the pointer enters or leaves; the wash in
    // paintEvent depends on it.
    setAttribute(Qt::WA_Hover);
    setText(QString::fromStdString(title));
    setAccessibleName(QString::fromStdString(title));
    const QColor secondary = ui::Look::secondary(palette());
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    title_ = ui::sectionLabel(title, Brand::TextStyle::body, QFont::Normal, ui::Look::primary(palette()), this);
    title_->setObjectName("title");
    column->addWidget(title_);
    if (!detail.empty()) {
        detail_ = ui::sectionLabel(detail, Brand::TextStyle::caption, QFont::Normal, secondary, this);
        detail_->setObjectName("detail");
    }
    if (detail_ && !options.detailTrailing) column->addWidget(detail_);
    row->addLayout(column, 1);
    if (detail_ && options.detailTrailing) {
        // A trailing detail stays on one line at its own width, while the text column, with
        // stretch 1, gets what is left.
        detail_->setWordWrap(false);
        detail_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        detail_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(detail_, 0, Qt::AlignVCenter);
    }
    const int side = ui::Look::font(Brand::TextStyle::caption).pixelSize();
    auto* mark = new QLabel(this);
    mark->setObjectName("symbol");
    mark->setProperty("symbol", QString::fromStdString(symbol_));
    mark->setPixmap(ui::Symbols::icon(symbol_, side, secondary).pixmap(side, side));
    mark->setFixedSize(side, side);
    row->addWidget(mark, 0, Qt::AlignVCenter);
    // Inside a button a label would take the button's text colour; these keep their own.
    for (QLabel* label : {title_, detail_})
        if (label) label->setForegroundRole(QPalette::WindowText);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The layout around the row must ask for a height at a given width, since a wrapped title or
    // detail needs more lines when the row is narrow.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without an action the row still looks and presses like a link, but a click does nothing.
    if (action) connect(this, &QAbstractButton::clicked, this, std::move(action));
}

QSize LinkRow::sizeHint() const { return layout()->sizeHint(); }
QSize LinkRow::minimumSizeHint() const { return layout()->minimumSize(); }
bool LinkRow::hasHeightForWidth() const { return layout()->hasHeightForWidth(); }
int LinkRow::heightForWidth(int width) const { return layout()->totalHeightForWidth(width); }

void LinkRow::paintEvent(QPaintEvent*) {
    // A plain button: only a faint wash while it is pressed or under the pointer.
    QPainter p(this);
    if (isDown() || underMouse()) p.fillRect(rect(), ui::Look::primary(palette(), isDown() ? 0.08 : 0.04));
    if (hasFocus()) ui::Look::paintFocusRingWithin(p, QRectF(rect()), 6, palette());
}

}  // namespace quindle
