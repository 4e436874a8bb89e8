#include "ui/PageKit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle::ui {
namespace {

// The flag a row group's box carries; everything below it inherits it.
constexpr const char* inRowGroupProperty = "inRowGroup";

QLabel* uncolouredWrapping(const std::string& text, const QFont& font, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(font);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapping text is as high as its width needs: keep the height-for-width the label asked for.
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Minimum);
    wraps.setHeightForWidth(true);
    label->setSizePolicy(wraps);
    return label;
}

}  // namespace

QLabel* wrappingLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    QLabel* label = uncolouredWrapping(text, font, parent);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, colour);
    label->setPalette(p);
    return label;
}

QLabel* wrappingLabel(const std::string& text, const QFont& font, Look::Tone tone, QWidget* parent) {
    QLabel* label = uncolouredWrapping(text, font, parent);
    Look::follow(label, tone);
    return label;
}

void tabInPlace(QWidget* place, QWidget* fresh) { tabInPlace(place, std::vector<QWidget*>{fresh}); }

void tabInPlace(QWidget* place, const std::vector<QWidget*>& fresh) {
    if (!place) return;
    QWidget* window = place->window();
    // Each fresh widget with everything inside it, in the window's order, which inside one widget
    // is the order it was made in. Not only the stops move: a widget inside may be the place of
    // one made later still, and must stand where it shows for that.
    std::vector<QWidget*> moved;
    for (QWidget* one : fresh) {
        if (!one || one == place || one->isAncestorOf(place) || one->window() != window) continue;
        for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain())
            if ((w == one || one->isAncestorOf(w)) && !w->focusProxy()) moved.push_back(w);
    }
    // Only widgets that take the focus are linked in the Tab order: the others take it while they are.
    std::vector<QWidget*> lent;
    for (QWidget* w : moved) {
        if (w->focusPolicy() == Qt::NoFocus) lent.push_back(w);
    }
    const bool lendPlace = place->focusPolicy() == Qt::NoFocus && !place->focusProxy();
    if (lendPlace) lent.push_back(place);
    for (QWidget* w : lent) w->setFocusPolicy(Qt::TabFocus);
    QWidget* after = place;
    for (QWidget* w : moved) {
        QWidget::setTabOrder(after, w);
        after = w;
    }
    for (QWidget* w : lent) w->setFocusPolicy(Qt::NoFocus);
}

bool PlacedBlocks::changed(const std::vector<QWidget*>& blocks) {
    // A block that was deleted reads as null here, so one made at its address counts as new; a
    // block that is not there (null) stays the same while it is not.
    bool same = last_.size() == blocks.size();
    for (size_t i = 0; same && i < blocks.size(); ++i) same = last_[i].data() == blocks[i];
    if (same) return false;
    last_.assign(blocks.begin(), blocks.end());
    return true;
}

bool inRowGroup(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w->property(inRowGroupProperty).toBool()) return true;
    return false;
}

QMargins rowPadding(bool inGroup) { return inGroup ? QMargins(14, 10, 14, 10) : QMargins(0, 0, 0, 0); }

GroupBox::GroupBox(QWidget* content, QWidget* parent) : QWidget(parent) {
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(0);
    content_->setAlignment(Qt::AlignTop);
    if (content) content_->addWidget(content, 0, Qt::AlignLeft);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void GroupBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Look::paintBox(p, rect(), Look::groupRadius, Look::primary(palette(), Look::groupFill),
                   Look::primary(palette(), Look::groupBorder));
}

RowGroup::RowGroup(std::optional<std::string> title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(7);
    if (title) {
        title_ = new QLabel(QString::fromStdString(*title), this);
        title_->setTextFormat(Qt::PlainText);
        title_->setFont(Look::sized(13, QFont::DemiBold));
        title_->setContentsMargins(2, 0, 0, 0);
        column->addWidget(title_);
    }
    box_ = new GroupBox(nullptr, this);
    box_->setProperty(inRowGroupProperty, true);
    column->addWidget(box_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void RowGroup::add(QWidget* child) {
    box_->content()->addWidget(child);
    // Rows read the flag when they change parent; tell this one now that it is in place.
    QEvent changed(QEvent::ParentChange);
    QCoreApplication::sendEvent(child, &changed);
}

RowDivider::RowDivider(QWidget* parent) : QWidget(parent) {
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void RowDivider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(inset, 0, std::max(0, width() - inset), 1), Look::primary(palette(), Look::hairline));
}

GroupBlock::GroupBlock(int spacing, QWidget* parent) : QWidget(parent) {
    content_ = new QVBoxLayout(this);
    content_->setContentsMargins(14, 12, 14, 12);
    content_->setSpacing(spacing);
    // Top only: a child given its preferred width instead of the block's would wrap text at a guess
    // and be measured at that width, so a block could come out shorter than what it holds. Children
    // that should keep their own width say so with their own alignment.
    content_->setAlignment(Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

SecondaryGlyph::SecondaryGlyph(std::string symbol, int side, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)) {
    setFixedSize(side, side);
    setAccessibleName({});
    setProperty("symbol", QString::fromStdString(symbol_));
}

void SecondaryGlyph::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Symbols::paint(p, symbol_, QRectF(rect()), Look::secondary(palette()));
}

PaneIntro::PaneIntro(const std::string& text, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    label_ = wrappingLabel(text, font(), Look::secondary, this);
    column->addWidget(label_);
}

HeroCard::IconLook HeroCard::iconLook(QColor tint, double size) {
    return {size, 0.45 * size, 0.25 * size, Look::withOpacity(tint, 0.16)};
}

HeroIcon::HeroIcon(std::string symbol, QColor tint, double size, QWidget* parent)
    : QWidget(parent), symbol_(std::move(symbol)), tint_(tint), look_(HeroCard::iconLook(tint, size)) {
    const int side = static_cast<int>(size + 0.5);
    setFixedSize(side, side);
    setAccessibleName({});
    setProperty("symbol", QString::fromStdString(symbol_));
}

void HeroIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Look::paintBox(p, QRectF(0, 0, look_.side, look_.side), look_.radius, look_.fill);
    const double s = look_.symbol;
    // The tint, deepened or lightened until the symbol stands out from its square (3 to 1).
    const QColor face = Look::over(look_.fill, Look::cardSurface(palette()));
    Symbols::paint(p, symbol_, QRectF((look_.side - s) / 2, (look_.side - s) / 2, s, s),
                   Look::readable(tint_, face, Look::largeContrast));
}

void HeroIcon::setSymbol(std::string symbol, QColor tint) {
    if (symbol == symbol_ && tint == tint_) return;
    symbol_ = std::move(symbol);
    tint_ = tint;
    look_ = HeroCard::iconLook(tint, look_.side);
    setProperty("symbol", QString::fromStdString(symbol_));
    update();
}

HeroCard::HeroCard(const std::string& symbol, QColor tint, const std::string& title, const std::string& detail,
                   double size, QWidget* trailing, QWidget* parent)
    : QWidget(parent) {
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(16, 16, 16, 16);
    row_->setSpacing(14);
    icon_ = new HeroIcon(symbol, tint, size, this);
    row_->addWidget(icon_, 0, Qt::AlignVCenter);
    column_ = new QVBoxLayout;
    column_->setSpacing(3);
    title_ = new QLabel(QString::fromStdString(title), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(Look::sized(16, QFont::Bold));
    column_->addWidget(title_);
    if (!detail.empty()) {
        detail_ = wrappingLabel(detail, font(), Look::secondary, this);
        column_->addWidget(detail_);
    }
    row_->addLayout(column_, 1);
    row_->addSpacing(8);
    trailing_ = trailing;
    if (trailing) row_->addWidget(trailing, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void HeroCard::setContent(const std::string& symbol, QColor tint, const std::string& title, const std::string& detail) {
    icon_->setSymbol(symbol, tint);
    // Texts are set again only when they changed: a screen reader reads a label that is set.
    if (title_->text() != QString::fromStdString(title)) title_->setText(QString::fromStdString(title));
    if (detail.empty()) {
        delete detail_;
        detail_ = nullptr;
    } else if (!detail_) {
        detail_ = wrappingLabel(detail, font(), Look::secondary, this);
        column_->addWidget(detail_);
    } else if (detail_->text() != QString::fromStdString(detail)) {
        detail_->setText(QString::fromStdString(detail));
    }
}

void HeroCard::setTrailing(QWidget* trailing) {
    if (trailing == trailing_) return;
    if (trailing_) {
        trailing_->hide();
        row_->removeWidget(trailing_);
        trailing_->deleteLater();
    }
    trailing_ = trailing;
    if (!trailing) return;
    row_->addWidget(trailing, 0, Qt::AlignVCenter);
    tabInPlace(this, trailing);
}

void HeroCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Look::paintBox(p, rect(), Look::groupRadius, Look::primary(palette(), Look::groupFill),
                   Look::primary(palette(), Look::groupBorder));
}

FootNote::FootNote(const std::string& symbol, const std::string& text, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    const QFont caption = Look::font(Brand::TextStyle::caption);
    row->addWidget(new SecondaryGlyph(symbol, caption.pixelSize(), this), 0, Qt::AlignTop);
    label_ = wrappingLabel(text, caption, Look::secondary, this);
    row->addWidget(label_, 1);
}

SidebarSection::SidebarSection(const std::string& title, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(10, 12, 0, 3);
    label_ = new QLabel(QString::fromStdString(title), this);
    label_->setTextFormat(Qt::PlainText);
    label_->setFont(Look::sized(11, QFont::DemiBold));
    Look::follow(label_, Look::secondary);
    column->addWidget(label_);
}

void forgetTyped(QLineEdit* field) {
    // Setting the text starts the undo history afresh.
    if (field) field->setText(QString());
}

namespace {
class ForgetWhenHidden : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && !event->spontaneous()) forgetTyped(static_cast<QLineEdit*>(watched));
        return false;
    }
};
}  // namespace

void forgetTypedWhenHidden(QLineEdit* field) {
    if (field) field->installEventFilter(new ForgetWhenHidden(field));
}

}  // namespace quindle::ui
