#include "ui/Chip.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {

namespace {

/// The small flat remove button, with the keyboard's ring inside its own edge while it has focus.
class RemoveButton : public QToolButton {
public:
    using QToolButton::QToolButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        QToolButton::paintEvent(event);
        if (!hasFocus()) return;
        QPainter p(this);
        const QRectF shape = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        ui::Look::paintFocusRing(p, shape, std::min(shape.width(), shape.height()) / 2, palette());
    }
};

}  // namespace

Chip::Look Chip::look(const std::string& text, bool removable) {
    Look l;
    l.padding = QMargins(8, 3, removable ? 6 : 8, 3);
    l.button = removable;
    if (removable) l.tooltip = "Remove " + text;
    return l;
}

Chip::Chip(std::string text, std::function<void()> remove, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    const Look l = look(text_, static_cast<bool>(remove));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(l.padding);
    row->setSpacing(l.spacing);
    label_ = new QLabel(QString::fromStdString(text_), this);
    label_->setFont(ui::Look::mono(Brand::TextStyle::caption));
    label_->setTextFormat(Qt::PlainText);
    row->addWidget(label_, 0, Qt::AlignVCenter);
    if (l.button) {
        auto* button = new RemoveButton(this);
        button->setObjectName("remove");
        button->setAutoRaise(true);
        button->setStyleSheet("QToolButton { border: none; padding: 0; }");
        button->setIcon(Symbols::icon("xmark", 8, ui::Look::secondary(palette())));
        button->setIconSize(QSize(8, 8));
        button->setProperty("symbol", "xmark");
        button->setToolTip(QString::fromStdString(l.tooltip));
        button->setAccessibleName(QString::fromStdString(l.tooltip));
        connect(button, &QToolButton::clicked, this, [remove = std::move(remove)] { remove(); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        button_ = button;
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void Chip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRectF box = rect();
    ui::Look::paintBox(p, box, box.height() / 2, ui::Look::primary(palette(), ui::Look::chipFill),
                       ui::Look::primary(palette(), ui::Look::chipBorder));
}

}  // namespace quindle::ui
