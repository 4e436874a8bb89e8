/*
 * Turns one kept code's record into a card, and a list of records into a grid of cards. The static
 * functions map the record's state to texts, colours, an icon and one main action; the widgets
 * build themselves from those answers once, in their constructors, and afterwards only the pill
 * and the waiting bar refresh on timers. Clicks go back to the pane's model as a screen to open, a
 * question to ask or a command to run. The grid places its cards in one or two columns by its
 * width, and its layout works out heights from the same column rule.
 */
#include "codes/CodeCard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "ground/Brand.h"
#include "rules/Week.h"
#include "ui/Look.h"
#include "ui/OneLineLabel.h"
#include "ui/PageKit.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const QColor systemRed = QColor::fromRgb(255, 59, 48);

/// The icon's square: the symbol on a rounded fill of its colour.
class IconSquare : public QLabel {
public:
    IconSquare(const std::string& symbol, const QColor& colour, QWidget* parent)
        : QLabel(parent), symbol_(symbol), colour_(colour) {
        // A 14-point symbol at offset 9 sits centred in the square: 9 + 14 + 9 = 32.
        setFixedSize(32, 32);
        setAccessibleName(QString());
        setObjectName(qs(symbol));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Look::paintBox(p, QRectF(rect()), 8, ui::Look::withOpacity(colour_, 0.2));
        // Cobalt on a dark card needs lightening to stand out from its own square.
        const QColor square = ui::Look::over(ui::Look::withOpacity(colour_, 0.2), ui::Look::cardSurface(palette()));
        // The square's fill is translucent, so the contrast is measured against what it looks like
        // once laid over the card, not against the fill colour itself.
        ui::Symbols::paint(p, symbol_, QRectF(9, 9, 14, 14), ui::Look::readable(colour_, square, ui::Look::largeContrast));
    }

private:
    std::string symbol_;
    QColor colour_;
};

}  // namespace

// ---- CodePill -------------------------------------------------------------------------------------

CodePill::CodePill(const KeptCode& code, const Clock& wall, QWidget* parent) : QWidget(parent), code_(code), wall_(wall) {
    setFont(ui::Look::font(Brand::TextStyle::caption, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The pill keeps its own copy of the record and never replaces it, so whether it counts is
    // settled here. A pill that does not count gets no timer, and its text stays as first set.
    if (counting()) {
        timer_ = new QTimer(this);
        timer_->setInterval(1000);
        connect(timer_, &QTimer::timeout, this, &CodePill::refresh);
        timer_->start();
    }
    refresh();
}

// This is the same test that pillText makes before it adds the time. Keep the two in step:
// otherwise the timer would run for a text that never changes, or a countdown would stand still.
bool CodePill::counting() const { return !code_.unreadable && code_.state == "showing" && code_.showUntil; }

void CodePill::refresh() {
    std::string text = CodeCard::pillText(code_, wall_.now());
    // An unchanged text costs no layout or repaint, for instance at each tick after the countdown
    // has reached 0:00.
    if (text == text_) return;
    text_ = std::move(text);
    setAccessibleName(qs(text_));
    // The width can depend on the text, so the layout has to ask for the size hint again before
    // the repaint matters.
    updateGeometry();
    update();
}

QSize CodePill::sizeHint() const {
    const QFontMetrics metrics(font());
    // Wide enough for any minute of the countdown, so the pill does not shift every second.
    QString widest = qs(text_);
    // The template has two minute digits. With 6000 seconds left the text ends in "100:00", which
    // is wider, so the maximum below lets the real text set the width.
    if (counting()) widest = qs(CodesCopy::pill(code_).first + " \u00b7 00:00");
    const int width = std::max(metrics.horizontalAdvance(qs(text_)), metrics.horizontalAdvance(widest));
    return {width + 16, metrics.height() + 6};
}

void CodePill::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor colour = CodeCard::pillColour(CodesCopy::pill(code_).second, palette());
    const QRectF box(rect());
    // A corner radius of half the height makes the ends full half circles at whatever font size
    // the pill has.
    ui::Look::paintBox(p, box, box.height() / 2, ui::Look::withOpacity(colour, 0.16));
    // Amber and emerald are light; the words take a shade that reads on the card.
    p.setPen(ui::Look::readable(colour, ui::Look::cardSurface(palette())));
    p.setFont(font());
    p.drawText(box, Qt::AlignCenter, qs(text_));
}

// ---- CodeCard: what it shows ----------------------------------------------------------------------

const QColor CodeCard::amber = QColor::fromRgb(245, 181, 68);

// The switch has no default, so a compiler can warn when a tone is added without a colour. The
// return after it covers a value outside the enumeration.
QColor CodeCard::pillColour(CodeTone tone, const QPalette& palette) {
    switch (tone) {
        case CodeTone::hidden: return ui::Look::secondary(palette);
        case CodeTone::waiting: return amber;
        case CodeTone::toSet: return Brand::cobalt;
        case CodeTone::open: return Brand::emerald;
        case CodeTone::broken: return systemRed;
    }
    return ui::Look::secondary(palette);
}

QColor CodeCard::iconColour(CodeTone tone) {
    if (tone == CodeTone::hidden) return Brand::cobalt;
    // A default palette will do here: of the tones in the switch only the hidden one reads the
    // palette, and that one has already returned.
    return pillColour(tone, QPalette());
}

// Unreadable is tested before the state, so such a code gets the warning whatever its state says.
// States not named here, "ready" and "showing" among them, take the lock.
std::string CodeCard::icon(const KeptCode& code) {
    if (code.unreadable) return "exclamationmark.triangle";
    if (code.state == "setting") return "plus";
    if (code.state == "asked") return "clock";
    return "lock";
}

std::string CodeCard::countdown(Date end, Date now) {
    // The service's dates may be anything; a century is more than any countdown says.
    const double left = std::clamp(std::trunc(end - now), 0.0, 100 * 365 * 86400.0);
    // Fractions are dropped and a passed end is held at zero before this cast: 299.7 seconds left
    // become 299, shown as "4:59", and -3 becomes "0:00". The upper bound also keeps the text well
    // inside the buffer, at 52560000 minutes.
    const auto seconds = static_cast<int64_t>(left);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string CodeCard::pillText(const KeptCode& code, Date now) {
    std::string text = CodesCopy::pill(code).first;
    if (!code.unreadable && code.state == "showing" && code.showUntil)
        text += " \u00b7 " + countdown(*code.showUntil, now);
    return text;
}

// The order matters: an unreadable code offers no action even if its state is a known one. The
// title and the action are chosen together, so the button's words and what press does cannot drift
// apart.
CodeCard::Main CodeCard::main(const KeptCode& code) {
    if (code.unreadable) return {Action::none, "Remove it and add a new one.", false};
    if (code.state == "setting") return {Action::setUp, "Set it up", true};
    if (code.state == "asked") return {Action::cancelRequest, "Cancel request", false};
    if (code.state == "ready") return {Action::askToShow, "Show it", true};
    if (code.state == "showing") return {Action::show, "Show it", true};
    return {Action::askToRead, "Ask to read", true};
}

// Nothing is sent from here. The braces at the end hold the command's words, in the same form that
// press hands to run, and travel with the question.
CodesPaneModel::Ask CodeCard::showAsk(const KeptCode& code) {
    return {"Show " + code.label + " now?", CodesCopy::showPrompt, "Show it", false, {"reveal", code.id}};
}

// The caller passes the delay so that the prompt can state it in words; the command itself carries
// only the code's id.
CodesPaneModel::Ask CodeCard::readAsk(const KeptCode& code, int64_t delay) {
    return {"Ask to read " + code.label + "?", CodesCopy::askPrompt(durationText(delay)), "Ask to read", false,
            {"ask", code.id}};
}

void CodeCard::press(CodesPaneModel& codes, const KeptCode& code) {
    using Step = CodesPaneModel::Screen::Step;
    // Going through main again means a click does what the title promised for this record.
    // Cancelling a request runs at once; asking to read, and showing a ready code, go through a
    // question first. A code already showing opens its read screen directly.
    switch (main(code).action) {
        case Action::none: return;
        case Action::setUp: codes.open(code, Step::set); return;
        case Action::cancelRequest: codes.run({"cancel", code.id}); return;
        case Action::askToShow: codes.setAsking(showAsk(code)); return;
        case Action::show: codes.open(code, Step::read); return;
        case Action::askToRead: codes.setAsking(readAsk(code, codes.delay())); return;
    }
}

QPushButton* CodeCard::wide(const std::string& title, bool prominent, QWidget* parent) {
    auto* button = new QPushButton(qs(title), parent);
    button->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setMinimumHeight(30);  // the large control size
    // Inside a dialog Qt would otherwise let Return press this button when it has the focus or
    // comes first.
    button->setAutoDefault(false);
    if (prominent) ui::Look::makeAccent(button, Brand::cobalt);
    return button;
}

// ---- CodeCard: the widget -------------------------------------------------------------------------

CodeCard::CodeCard(CodesPaneModel& codes, const KeptCode& code, QWidget* parent)
    : QWidget(parent), codes_(codes), code_(code) {
    setObjectName("codeCard");
    // The grid's columns share its width evenly, whatever each card holds.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The tone comes from the same lookup as the pill's text, so the icon and the pill agree on
    // the state.
    const CodeTone tone = CodesCopy::pill(code_).second;
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(16, 16, 16, 16);
    stack->setSpacing(12);

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    icon_ = new IconSquare(icon(code_), iconColour(tone), this);
    header->addWidget(icon_, 0, Qt::AlignVCenter);
    // One line: in a narrow window a long label ends in an ellipsis, not mid-letter.
    label_ = new ui::OneLineLabel(qs(code_.label), this);
    label_->setFont(ui::Look::sized(15, QFont::DemiBold));
    // Ignoring the label's own width hint lets it take just what the icon and the fixed-size pill
    // leave over, so a long name cannot widen the card. The minimum below keeps at least 40 of it.
    label_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    label_->setMinimumWidth(40);
    header->addWidget(label_, 1, Qt::AlignVCenter);
    header->addSpacing(4);
    pill_ = new CodePill(code_, codes_.wall(), this);
    header->addWidget(pill_, 0, Qt::AlignVCenter);
    stack->addLayout(header);

    auto at = [this](Date d) { return codes_.when(d); };
    // The status line is worded once, for the time at which the card is built; no timer here
    // renews it.
    status_ = ui::wrappingLabel(CodesCopy::line(code_, codes_.wall().now(), at), ui::Look::font(Brand::TextStyle::body),
                                ui::Look::secondary(palette()), this);
    stack->addWidget(status_);

    if (waits(code_)) {
        bar_ = new QProgressBar(this);
        // A thousand steps let a fraction move the bar finely: a progress of 0.25 is set as 250.
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(6);
        bar_->setAccessibleName("Waiting");
        QPalette pal = bar_->palette();
        pal.setColor(QPalette::Highlight, amber);
        bar_->setPalette(pal);
        // The track's colour is partly transparent, so it is written with its alpha; the plain
        // name() used for amber would drop that. The radius of 3 is half the bar's fixed height,
        // which rounds the ends fully.
        bar_->setStyleSheet(QString("QProgressBar { border: none; border-radius: 3px; background: %1; }"
                                    "QProgressBar::chunk { border-radius: 3px; background: %2; }")
                                .arg(ui::Look::primary(palette(), 0.1).name(QColor::HexArgb), amber.name()));
        stack->addWidget(bar_);
        auto* timer = new QTimer(this);
        timer->setInterval(30 * 1000);
        connect(timer, &QTimer::timeout, this, &CodeCard::refreshBar);
        timer->start();
        // The first timeout comes only after 30 seconds, so the bar is filled once by hand.
        refreshBar();
    }
    stack->addStretch(1);

    auto* actions = new QWidget(this);
    auto* row = new QHBoxLayout(actions);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    const Main m = main(code_);
    // Exactly one of the note and the main button is made; the other pointer stays null, and
    // callers must allow for that.
    if (m.action == Action::none) {
        mainNote_ = ui::wrappingLabel(m.title, ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(palette()),
                                      actions);
        row->addWidget(mainNote_, 1);
    } else {
        main_ = wide(m.title, m.prominent, actions);
        // The click acts on the card's own copy of the record, the one its title was chosen from.
        connect(main_, &QPushButton::clicked, this, [this] { press(codes_, code_); });
        row->addWidget(main_, 1);
    }
    settings_ = new QPushButton(QString::fromUtf8("\u00b7\u00b7\u00b7"), actions);
    settings_->setObjectName("codeSettingsButton");
    settings_->setFont(ui::Look::font(Brand::TextStyle::body, QFont::Bold));
    settings_->setMinimumHeight(30);
    settings_->setFixedWidth(18 + 20);
    settings_->setAutoDefault(false);
    settings_->setToolTip(qs(code_.label + " settings"));
    settings_->setAccessibleName(qs(code_.label + " settings"));
    connect(settings_, &QPushButton::clicked, this, [this] { codes_.setSettingsFor(code_.id); });
    row->addWidget(settings_, 0, Qt::AlignVCenter);
    // Disabling the row's container disables the main button and the settings button together. The
    // busy flag is read once, so a later change shows only on a newly built card.
    actions->setEnabled(!codes_.busy());
    stack->addWidget(actions);
}

void CodeCard::refreshBar() {
    // A card whose code is not waiting has no bar, and a call from outside then does nothing.
    if (!bar_) return;
    const double value = CodesCopy::progress(code_, codes_.wall().now(), codes_.delay());
    // The clamp keeps the value within the bar's range whatever progress returns, since
    // QProgressBar ignores a value outside its range.
    bar_->setValue(static_cast<int>(std::lround(std::clamp(value, 0.0, 1.0) * 1000)));
}

void CodeCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    ui::Look::paintBox(p, QRectF(rect()), ui::Look::cardRadius, ui::Look::primary(palette(), ui::Look::cardFill),
                       ui::Look::primary(palette(), ui::Look::cardBorder));
}

// ---- CodeGrid -------------------------------------------------------------------------------------

int CodeGrid::columnsFor(int width) { return width >= 2 * narrowest + spacing ? 2 : 1; }

namespace {

/// The grid's layout, which tells the height it will have at a width with the cards as they will
/// stand there: a page may ask before the grid is given that width (a picture sized once, a
/// window made narrower), when the cards still stand as they did.
class CardRows : public QGridLayout {
public:
    // The layout refers to the grid's own vector, so it sees cards that are added after it was
    // made.
    CardRows(QWidget* grid, const std::vector<CodeCard*>& cards) : QGridLayout(grid), cards_(cards) {}
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const auto columns = static_cast<size_t>(CodeGrid::columnsFor(width));
        // At a width of 614 each of two cards gets (614 - 14) / 2 = 300; in one column a card gets
        // the full width.
        const int cell = columns == 2 ? (width - CodeGrid::spacing) / 2 : width;
        int height = 0;
        for (size_t first = 0; first < cards_.size(); first += columns) {
            int tallest = 0;
            for (size_t i = first; i < std::min(cards_.size(), first + columns); ++i) {
                const CodeCard* card = cards_[i];
                tallest = std::max(tallest, card->hasHeightForWidth() ? card->heightForWidth(cell) : card->sizeHint().height());
            }
            // Each row is as high as its tallest card, with a gap before every row but the first.
            // Cards of 120, 150 and 130 in two columns give 150 + 14 + 130 = 294. Margins are left
            // out because the grid sets them to zero.
            height += (first ? CodeGrid::spacing : 0) + tallest;
        }
        return height;
    }

private:
    const std::vector<CodeCard*>& cards_;
};

}  // namespace

CodeGrid::CodeGrid(CodesPaneModel& codes, const std::vector<KeptCode>& list, QWidget* parent) : QWidget(parent) {
    setObjectName("codeGrid");
    grid_ = new CardRows(this, cards_);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(spacing);
    grid_->setVerticalSpacing(spacing);
    grid_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    for (const auto& code : list) cards_.push_back(new CodeCard(codes, code, this));
    // The width is not known yet, so two columns are assumed; the first resize corrects that. This
    // call also moves the column count off zero, which rows() divides by.
    place(2);
}

void CodeGrid::place(int columns) {
    // Resizing calls this often, but the cards are laid out again only when the column count
    // changes.
    if (columns == columns_) return;
    columns_ = columns;
    // Removing a card from the layout does not delete it; it stays a child of the grid and is
    // added again below.
    for (CodeCard* card : cards_) grid_->removeWidget(card);
    delete filler_;
    filler_ = nullptr;
    for (size_t i = 0; i < cards_.size(); ++i)
        grid_->addWidget(cards_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    // The columns share the width evenly, whatever each card holds.
    grid_->setColumnStretch(0, 1);
    // A grid layout remembers a column once it has been used, so in single file the second
    // column's stretch must go back to zero or it would keep half the width.
    grid_->setColumnStretch(1, columns == 2 ? 1 : 0);
    if (columns == 2 && cards_.size() % 2 == 1) {
        // A clear cell one point high: the lone card keeps one column's width, the row its height.
        filler_ = new QWidget(this);
        filler_->setObjectName("codeGridFiller");
        filler_->setFixedHeight(1);
        filler_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // With five cards the last stands in row 2, column 0, and 5 / 2 = 2 puts the filler beside
        // it.
        grid_->addWidget(filler_, static_cast<int>(cards_.size() / 2), 1, Qt::AlignTop);
        filler_->show();
    }
}

void CodeGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(columnsFor(width()));
}

int CodeGrid::rows() const {
    const auto n = static_cast<int>(cards_.size());
    // Division rounded up: five cards make (5 + 1) / 2 = 3 rows in two columns, and no cards make
    // none.
    return (n + columns_ - 1) / columns_;
}

}  // namespace quindle
