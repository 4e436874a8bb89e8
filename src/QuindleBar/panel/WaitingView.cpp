/*
 * Shows the daemon's waiting lines in an orange card with a closing footnote. waitingLines drops
 * the lines that belong to the set-up card, and refresh compares the rest with those last drawn,
 * replacing the whole card when they differ. The footnote is added even when no line is left.
 */
#include "panel/WaitingView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "ui/Cards.h"
#include "ui/Look.h"
#include "ui/SectionKit.h"
#include "ui/Symbols.h"

namespace quindle {

std::vector<std::string> waitingLines(const Snapshot& s) {
    std::vector<std::string> out;
    for (const auto& line : s.waiting)
        if (!belongsToSetupCard(line)) out.push_back(line);
    return out;
}

WaitingView::WaitingView(QWidget* parent) : PanelSectionView(parent) {
    setObjectName("waiting");
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(6);
    stack->addWidget(new ui::SectionTitle("Waiting", "clock", this));
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Height follows width, so layouts ask for the height that fits the width they give.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

std::vector<QLabel*> WaitingView::texts() const {
    std::vector<QLabel*> out;
    // There is no card before the first refresh. The name test leaves out the clock labels, which
    // are QLabels too but carry no text.
    if (!card_) return out;
    for (QLabel* label : card_->findChildren<QLabel*>())
        if (label->objectName() == "line" || label->objectName() == "footnote") out.push_back(label);
    return out;
}

void WaitingView::refresh(const Snapshot& s, Date) {
    auto next = waitingLines(s);
    // Without built_, a first snapshot with no lines would equal the empty lines_ and the card
    // would never be made.
    if (built_ && next == lines_) return;
    built_ = true;
    lines_ = std::move(next);
    auto* card = new ui::Card(ui::Look::orange, this);
    // The clock's ink is chosen against the colour it sits on, a tenth of orange over the surface,
    // not against the plain surface.
    const QColor face = ui::Look::over(ui::Look::withOpacity(ui::Look::orange, 0.1), ui::Look::surface(palette()));
    const QColor clockInk = ui::Look::readable(ui::Look::orange, face, ui::Look::largeContrast);
    const QFont caption = ui::Look::font(Brand::TextStyle::caption);
    // Rows of identical text are simply shown twice, in the daemon's order.
    for (const std::string& line : lines_) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* symbol = new QLabel(card);
        const int side = caption.pixelSize();
        symbol->setPixmap(ui::Symbols::icon("clock", side, clockInk).pixmap(side, side));
        symbol->setProperty("symbol", "clock");
        // The label is two pixels taller than the icon: a 12-pixel caption gives 12 by 14.
        symbol->setFixedSize(side, side + 2);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto* text = ui::sectionLabel(line, Brand::TextStyle::caption, QFont::Normal, ui::Look::primary(palette()), card);
        text->setObjectName("line");
        row->addWidget(text, 1);
        card->content()->addLayout(row);
    }
    auto* foot = ui::sectionLabel(std::string(waitingFootnote), Brand::TextStyle::caption2, QFont::Normal,
                              ui::Look::secondary(palette()), card);
    foot->setObjectName("footnote");
    card->content()->addWidget(foot);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    card->setSizePolicy(policy);
    if (card_) {
        // The layout hands back the old widget's item, which is the caller's to delete.
        delete layout()->replaceWidget(card_, card);
        delete card_;
    } else {
        layout()->addWidget(card);
    }
    card_ = card;
}

}  // namespace quindle
