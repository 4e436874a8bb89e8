/*
 * Builds a card with a badge, a title, one sentence and a button, and paints its background. The
 * sentence is the only part that changes: `sentenceFor` picks its long or short form from the
 * snapshot, both in the constructor and on each `setSnapshot`. The button does nothing but call
 * the function passed to the constructor.
 */
#include "panel/NotSetUpView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "ground/BlocksNothing.h"
#include "ground/Brand.h"
#include "ui/Look.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

// Uses the view's length, since a `string_view` need not end in a zero byte.
QString text(std::string_view s) { return QString::fromUtf8(s.data(), int(s.size())); }

/// The orange badge: the symbol at 20 on a 44-point square of radius 11.
class Badge : public QWidget {
public:
    explicit Badge(QWidget* parent) : QWidget(parent) {
        setFixedSize(44, 44);
        setProperty("symbol", text(NotSetUpView::symbol));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Look::paintBox(p, rect(), 11, ui::Look::withOpacity(ui::Look::orange, 0.16));
        // The orange deepened until the symbol stands out from its badge (3 to 1).
        const QColor face = ui::Look::over(ui::Look::withOpacity(ui::Look::orange, 0.16), ui::Look::cardSurface(palette()));
        // The symbol's box is centred: 12 + 20 + 12 makes the badge's 44. Its colour is measured
        // against `face`, the translucent orange laid over the card, because that is the backdrop
        // it is seen on.
        ui::Symbols::paint(p, std::string(NotSetUpView::symbol), QRectF(12, 12, 20, 20),
                           ui::Look::readable(ui::Look::orange, face, ui::Look::largeContrast));
    }
};

}  // namespace

// The `quindle::` is needed: inside the class the bare name finds this member, which would then
// call itself without end.
bool NotSetUpView::blocksNothing(const Snapshot& s) { return quindle::blocksNothing(s); }

std::string NotSetUpView::sentenceFor(const std::optional<Snapshot>& snapshot) {
    const std::string whole(sentence);
    // No snapshot counts as nothing blocked.
    if (!snapshot || blocksNothing(*snapshot)) return whole;
    // Cuts by length alone, so `sentence` must begin with exactly the text of `nothingBlocked`,
    // trailing space included. Those 20 characters gone, the rest starts at "Set up Quindle".
    // Reword one constant and the other has to follow.
    return whole.substr(nothingBlocked.size());
}

void NotSetUpView::setSnapshot(const std::optional<Snapshot>& snapshot) {
    const QString shown = QString::fromStdString(sentenceFor(snapshot));
    // Setting the text only when it differs spares the label a needless new layout.
    if (sentence_->text() != shown) sentence_->setText(shown);
}

NotSetUpView::NotSetUpView(std::function<void()> openSetup, const std::optional<Snapshot>& snapshot, QWidget* parent)
    : QWidget(parent) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(14);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(new Badge(this), 0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(4);
    title_ = new QLabel(text(title), this);
    title_->setTextFormat(Qt::PlainText);
    title_->setFont(ui::Look::font(Brand::TextStyle::title3, QFont::DemiBold));
    title_->setWordWrap(true);
    lines->addWidget(title_);
    sentence_ = new QLabel(QString::fromStdString(sentenceFor(snapshot)), this);
    sentence_->setTextFormat(Qt::PlainText);
    sentence_->setFont(ui::Look::font(Brand::TextStyle::callout));
    sentence_->setWordWrap(true);
    // Starts from the label's own palette so that only the text colour changes.
    QPalette p = sentence_->palette();
    p.setColor(QPalette::WindowText, ui::Look::secondary(palette()));
    sentence_->setPalette(p);
    lines->addWidget(sentence_);
    row->addLayout(lines, 1);
    stack->addLayout(row);

    open_ = new QPushButton(text(button), this);
    open_->setObjectName("openSetup");
    open_->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
    open_->setMinimumHeight(32);
    open_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    ui::Look::makeAccent(open_, Brand::cobalt);
    // An empty function would throw when called, so in that case the button is left unconnected.
    if (openSetup) connect(open_, &QPushButton::clicked, this, [openSetup = std::move(openSetup)] { openSetup(); });
    stack->addWidget(open_);
    // As high as its wrapped lines need at the width it is given, not at a width of its own guess.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NotSetUpView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::Look::paintBox(p, rect(), 12, ui::Look::primary(palette(), 0.045), ui::Look::primary(palette(), 0.08));
}

}  // namespace quindle
