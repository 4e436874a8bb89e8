/*
 * Puts a setting's label, hint and controls on one horizontal line and decides where the hint is
 * shown. The static `look` works from the strings and the group flag alone, so its decision needs
 * no widget; the constructor then builds what it asks for. The padding depends on where the row
 * sits, so it is worked out from the live parent and again on later events. A long hint stays in
 * `hint_` until its button opens a popover, and `popover_` tells whether a press opens or closes
 * it.
 */
#include "ui/Row.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QToolButton>
#include <QVBoxLayout>

#include "ui/InfoPopover.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/SymbolButton.h"
#include "ui/Symbols.h"

namespace quindle::ui {
namespace {

/// Characters as a reader counts them (grapheme clusters), not bytes.
int characters(const QString& text) {
    // The finder gives -1 once it is past the end, so empty text counts 0, and a letter followed
    // by a combining accent counts 1.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1) ++n;
    return n;
}

}  // namespace

bool Row::isLong(const std::string& hint) {
    if (hint.find('\n') != std::string::npos) return true;
    // The limit itself is still short: 170 characters go under the label, 171 go behind the
    // button.
    return characters(QString::fromStdString(hint)) > longHint;
}

Row::Look Row::look(const std::string& label, const std::string& hint, bool inGroup) {
    Look l;
    const bool isLongHint = isLong(hint);
    // An empty hint leaves both flags false, and no hint sets both.
    l.hintUnder = !hint.empty() && !isLongHint;
    l.infoButton = isLongHint;
    if (isLongHint) {
        l.tooltip = hint;
        l.accessibleName = "About " + label;
    }
    l.padding = rowPadding(inGroup);
    return l;
}

Row::Row(std::string label, std::string hint, QWidget* content, QWidget* parent)
    : QWidget(parent), label_text_(std::move(label)), hint_(std::move(hint)) {
    // The group flag can be false here, since only the hint's part of the answer is used;
    // `applyPadding` sets the margins at the end.
    const Look l = look(label_text_, hint_, false);
    row_ = new QHBoxLayout(this);
    row_->setSpacing(14);

    auto* column = new QVBoxLayout;
    column->setSpacing(2);
    label_ = new QLabel(QString::fromStdString(label_text_), this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(ui::Look::font(Brand::TextStyle::body));
    column->addWidget(label_);
    if (l.hintUnder) {
        hintLabel_ = new QLabel(QString::fromStdString(hint_), this);
        hintLabel_->setTextFormat(Qt::PlainText);
        hintLabel_->setWordWrap(true);
        hintLabel_->setFont(ui::Look::font(Brand::TextStyle::caption));
        ui::Look::follow(hintLabel_, ui::Look::secondary);
        column->addWidget(hintLabel_);
    }
    auto* labelColumn = new QWidget(this);
    labelColumn->setLayout(column);
    column->setContentsMargins(0, 0, 0, 0);
    labelColumn->setMinimumWidth(150);
    labelColumn->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The label column takes the spare width, which pushes the controls to the trailing side.
    row_->addWidget(labelColumn, 1, Qt::AlignVCenter);

    controls_ = new QHBoxLayout;
    controls_->setContentsMargins(0, 0, 0, 0);
    controls_->setSpacing(8);
    row_->addLayout(controls_);
    if (content) addContent(content);

    if (l.infoButton) {
        // The shared ring circles the symbol, in room kept around it.
        constexpr int symbol = 14, room = 3;
        auto* button = new SymbolButton("info.circle", symbol, ui::Look::secondary(palette()), room, this);
        button->setFixedSize(symbol + 2 * room, symbol + 2 * room);
        button->setObjectName("info");
        button->setToolTip(QString::fromStdString(l.tooltip));
        button->setAccessibleName(QString::fromStdString(l.accessibleName));
        connect(button, &QToolButton::clicked, this, [this] { toggleHint(); });
        // The button goes into `row_` and not `controls_`, so a control added later still lands
        // before it.
        row_->addWidget(button, 0, Qt::AlignVCenter);
        info_ = button;
    }
    applyPadding();
}

void Row::addContent(QWidget* control) { controls_->addWidget(control, 0, Qt::AlignVCenter); }

bool Row::event(QEvent* event) {
    // Qt sends ParentChange only when the direct parent changes, so the check on Show catches a
    // row whose container was moved into a group afterwards.
    if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) applyPadding();
    return QWidget::event(event);
}

void Row::applyPadding() { row_->setContentsMargins(rowPadding(inRowGroup(this))); }

void Row::toggleHint() {
    if (popover_) {
        popover_->close();
        return;
    }
    // The whole hint in a 300-wide box beside the button; a click outside closes it.
    auto* pop = new InfoPopover(info_, hint_, 300, 12);
    pop->setObjectName("hintPopover");
    // The pointer is cleared when the box is destroyed, not in the closing branch above.
    connect(pop, &QObject::destroyed, this, [this] { popover_ = nullptr; });
    popover_ = pop;
    const QPoint anchor = info_->mapToGlobal(QPoint(info_->width(), 0));
    // Lines up the middles: a box 100 high beside the 20 high button starts 40 above the button's
    // top.
    pop->move(anchor.x() + 4, anchor.y() + (info_->height() - pop->height()) / 2);
    pop->show();
}

}  // namespace quindle::ui
