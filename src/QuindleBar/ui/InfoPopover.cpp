#include "ui/InfoPopover.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/Look.h"

namespace quindle::ui {

InfoPopover::InfoPopover(QAbstractButton* anchor, const std::string& text, int width, int margin)
    : QFrame(anchor, Qt::Popup), anchor_(anchor) {
    setAttribute(Qt::WA_DeleteOnClose);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(margin, margin, margin, margin);
    text_ = new QLabel(QString::fromStdString(text), this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(Look::font(Brand::TextStyle::callout));
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    column->addWidget(text_);
    // As high as the text's lines at that width: its preferred shape would cut the last ones.
    setFixedSize(width, column->totalHeightForWidth(width));
}

void InfoPopover::mousePressEvent(QMouseEvent* event) {
    // The press that closes the popover on its own button would otherwise reach the button and
    // open it again.
    const QPoint at = event->globalPosition().toPoint();
    if (anchor_ && !rect().contains(mapFromGlobal(at)) &&
        anchor_->rect().contains(anchor_->mapFromGlobal(at)))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

}  // namespace quindle::ui
