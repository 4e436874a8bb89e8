/*
 * Lays the given views out in a row and paints the card's face behind them from one selected flag,
 * repainting only when that flag changes.
 */
#include "onboarding/WizardCard.h"

#include <QHBoxLayout>
#include <QPainter>

#include "ui/Look.h"
#include "ui/ScreenParts.h"

namespace quindle {

namespace Look = ui::Look;

WizardCard::WizardCard(bool selected, const std::vector<QWidget*>& views, QWidget* parent)
    : QWidget(parent), selected_(selected) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    // Only the last view has stretch 1, so spare width goes to it: with {mark, texts}, texts
    // widens.
    for (size_t i = 0; i < views.size(); ++i)
        row->addWidget(views[i], i + 1 == views.size() ? 1 : 0, Qt::AlignTop);
}

void WizardCard::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void WizardCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::ScreenParts::paintChoice(p, QRectF(rect()), Look::cardRadius, selected_, 0.10, palette());
}

}  // namespace quindle
