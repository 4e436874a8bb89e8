/*
 * Draws a short text in a capsule, with a small remove button when a callback is given. `look`
 * decides paddings, button and tooltip without needing a widget, the constructor builds the row
 * from that, and `paintEvent` draws the capsule behind it. The chip doesn't remove itself: a click
 * only runs the callback.
 */
#include "ui/Chip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

#include "ui/Look.h"
#include "ui/SymbolButton.h"

namespace quindle::ui {

Chip::Look Chip::look(const std::string& text, bool removable) {
    Look l;
    l.padding = QMargins(8, 3, removable ? 6 : 8, 3);
    l.button = removable;
    if (removable) l.tooltip = "Remove " + text;
    return l;
}

Chip::Chip(std::string text, std::function<void()> remove, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    // Has to come before the callback is moved into the connection below; a moved-from function
    // could no longer tell whether there is a button.
    const Look l = look(text_, static_cast<bool>(remove));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(l.padding);
    row->setSpacing(l.spacing);
    label_ = new QLabel(QString::fromStdString(text_), this);
    // Written `ui::Look` because inside the class plain `Look` means the nested `Chip::Look`.
    label_->setFont(ui::Look::mono(Brand::TextStyle::caption));
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    if (l.button) {
        auto* button = new SymbolButton("xmark", 8, ui::Look::secondary(palette()), 1.5, this);
        button->setObjectName("remove");
        button->setToolTip(QString::fromStdString(l.tooltip));
        button->setAccessibleName(QString::fromStdString(l.tooltip));
        connect(button, &QAbstractButton::clicked, this, [remove = std::move(remove)] { remove(); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        button_ = button;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Half the height as radius makes the ends full half circles, whatever height the font gives.
    const QRectF box = rect();
    ui::Look::paintBox(p, box, box.height() / 2, ui::Look::primary(palette(), ui::Look::chipFill),
                       ui::Look::primary(palette(), ui::Look::chipBorder));
}

}  // namespace quindle::ui
