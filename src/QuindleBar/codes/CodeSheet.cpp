/*
 * Draws the sheet for one revealed code from snapshots of the model. The model's change signal and
 * a one-second countdown both take a fresh snapshot; if it equals the last one drawn, at most the
 * ring and its time move, otherwise the whole body is thrown away and built again. Button presses
 * don't alter the sheet directly: they call the model or close the dialog, and the next snapshot
 * decides what appears. Closing by any route clears the model's screen, and a cleared screen
 * closes the sheet, so the two stay in step. The small widgets above the sheet paint the digit
 * boxes, the ring and the step numbers.
 */
#include "codes/CodeSheet.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include "codes/CodeCard.h"
#include "ground/Brand.h"
#include "ui/Alert.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/ScreenKit.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

const KeptCode* codeOf(const CodesPaneModel& codes, const std::string& id) { return codes.code(id); }

/// A widget that paints a rounded fill behind its children.
class Filled : public QWidget {
public:
    Filled(double radius, QColor fill, QWidget* parent) : QWidget(parent), radius_(radius), fill_(std::move(fill)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Look::paintBox(p, QRectF(rect()), radius_, fill_);
    }

private:
    double radius_;
    QColor fill_;
};

/// A step's number on a cobalt disc.
class StepNumber : public QWidget {
public:
    StepNumber(int n, QWidget* parent) : QWidget(parent), n_(n) {
        setFixedSize(22, 22);
        setFont(ui::Look::font(Brand::TextStyle::caption, QFont::Bold));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Radius 11 is half of the fixed side of 22, which turns the rounded box into a disc.
        ui::Look::paintBox(p, QRectF(rect()), 11, ui::Look::withOpacity(Brand::cobalt, 0.16));
        p.setPen(ui::Look::readable(Brand::cobalt, ui::Look::surface(palette())));
        p.setFont(font());
        p.drawText(rect(), Qt::AlignCenter, QString::number(n_));
    }

private:
    int n_;
};

/// A symbol drawn at a size, in one colour.
class SymbolView : public QWidget {
public:
    SymbolView(std::string name, int side, QColor colour, QWidget* parent)
        : QWidget(parent), name_(std::move(name)), colour_(std::move(colour)) {
        setFixedSize(side, side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Symbols::paint(p, name_, QRectF(rect()), colour_);
    }

private:
    std::string name_;
    QColor colour_;
};

// Natural sizes in pixels; sizeHint and paintEvent must use the same ones. Four characters take 4
// * 54 + 3 * 8 = 240.
constexpr double boxWidth = 54, boxHeight = 66, boxGap = 8;

}  // namespace

// ---- DigitRow -------------------------------------------------------------------------------------

std::vector<QString> DigitRow::characters(const std::string& text) {
    const QString all = qs(text);
    std::vector<QString> out;
    // Splits at grapheme boundaries, not at QChars: an "e" followed by a combining accent is two
    // QChars but gives one entry. Empty text gives an empty list.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, all);
    qsizetype start = 0;
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        if (end > start) out.push_back(all.mid(start, end - start));
        start = end;
    }
    return out;
}

std::string DigitRow::spoken(const std::string& text, const std::string& label) {
    // The label is the first part, so empty text is spoken as the label alone.
    QStringList parts{qs(label)};
    for (const QString& c : characters(text)) parts << c;
    return parts.join(' ').toStdString();
}

DigitRow::DigitRow(const std::string& text, const std::string& label, bool fresh, QWidget* parent)
    : QWidget(parent), characters_(characters(text)), fresh_(fresh) {
    setObjectName("digitRow");
    setAccessibleName(qs(spoken(text, label)));
    setFont(ui::Look::mono(Brand::TextStyle::title, QFont::Bold));
    QFont f = font();
    // A pixel size replaces the text style's own size; paintEvent scales down from the same 36.
    f.setPixelSize(36);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(boxHeight));
}

QSize DigitRow::sizeHint() const {
    const double n = static_cast<double>(characters_.size());
    // Without the max, an empty row would count -1 gaps and ask for a width of -8.
    return {static_cast<int>(std::ceil(n * boxWidth + std::max(0.0, n - 1) * boxGap)), static_cast<int>(boxHeight)};
}

// Capped at 200 so that a long code can't force its natural width on the fixed-width sheet;
// paintEvent narrows the boxes instead.
QSize DigitRow::minimumSizeHint() const { return {std::min(sizeHint().width(), 200), static_cast<int>(boxHeight)}; }

void DigitRow::paintEvent(QPaintEvent*) {
    // With no characters the width below would be 0 * 54 + (-1) * 8 = -8, and the scale would come
    // out negative.
    if (characters_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double n = static_cast<double>(characters_.size());
    // Eight boxes are wider than the sheet's column: then every box narrows alike, nothing is cut.
    const double scale = std::min(1.0, width() / (n * boxWidth + (n - 1) * boxGap));
    // Eight characters want 8 * 54 + 7 * 8 = 488, but the sheet's column is 520 - 2 * 28 = 464.
    // The scale is then about 0.95, so a box is about 51.3 wide and a gap about 7.6. The height is
    // not scaled.
    const double w = boxWidth * scale, gap = boxGap * scale;
    const double total = n * w + (n - 1) * gap;
    // Centres the row in whatever width it was given. On the read screen four boxes in a column of
    // 464 start at (464 - 240) / 2 = 112; on the set screen the row is laid out at its hinted
    // width and starts at 0.
    double x = (width() - total) / 2;
    QFont f = font();
    // The digits shrink with their boxes, 36 to 34 for eight characters, but stop at 12 to stay
    // legible.
    f.setPixelSize(std::max(12, static_cast<int>(36 * scale)));
    p.setFont(f);
    const QColor fill = fresh_ ? ui::Look::withOpacity(Brand::cobalt, 0.14) : ui::Look::primary(palette(), 0.06);
    const QColor border = fresh_ ? ui::Look::withOpacity(Brand::cobalt, 0.5) : QColor(Qt::transparent);
    for (const QString& c : characters_) {
        const QRectF box(x, 0, w, boxHeight);
        ui::Look::paintBox(p, box, 12, fill);
        if (fresh_) {
            QPen pen(border, 1.5);
            p.setPen(pen);
            p.setBrush(Qt::NoBrush);
            // The pen is centred on the path, so half its width of 1.5 is taken off each side to
            // keep the stroke inside the box. The radius drops by the same 0.75, from 12 to 11.25,
            // to stay concentric with the fill.
            p.drawRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 11.25, 11.25);
        }
        p.setPen(palette().color(QPalette::WindowText));
        p.drawText(box, Qt::AlignCenter, c);
        x += w + gap;
    }
}

// ---- CountdownRing --------------------------------------------------------------------------------

double CountdownRing::fraction(double left) { return std::clamp(left / CodeSheet::showSeconds, 0.0, 1.0); }

CountdownRing::CountdownRing(QWidget* parent) : QWidget(parent) {
    setObjectName("countdownRing");
    setFixedSize(150, 150);
    auto* inside = new QVBoxLayout(this);
    inside->setSpacing(2);
    inside->addStretch(1);
    auto* caption = ui::Look::text("Hides in", ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(palette()),
                                   this);
    caption->setAlignment(Qt::AlignCenter);
    inside->addWidget(caption);
    QFont digits = ui::Look::mono(Brand::TextStyle::title, QFont::Bold);
    digits.setPixelSize(30);
    time_ = ui::Look::text("", digits, palette().color(QPalette::WindowText), this);
    time_->setObjectName("countdown");
    time_->setAlignment(Qt::AlignCenter);
    inside->addWidget(time_);
    inside->addStretch(1);
}

void CountdownRing::set(double left, const std::string& text) {
    // Clamped to 0..1: 150 seconds left give 0.5, and an end further off than 300 seconds still
    // gives a full ring.
    fraction_ = fraction(left);
    time_->setText(qs(text));
    // The arc is painted by this widget, not by the label, so a new text alone would not redraw
    // it.
    update();
}

void CountdownRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the pen width of 8, so that the stroke isn't cut off at the widget's edge.
    const QRectF ring = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ui::Look::primary(palette(), 0.08), 8));
    p.drawEllipse(ring);
    // With no time left just the faint track remains.
    if (fraction_ <= 0) return;
    // The span below is negative because the ring runs clockwise: half the time left gives 0.5 *
    // 360 * 16 = 2880 sixteenths, drawn as -2880.
    p.setPen(QPen(Brand::emerald, 8, Qt::SolidLine, Qt::RoundCap));
    // From twelve o'clock, clockwise (Qt counts sixteenths of a degree, anticlockwise).
    p.drawArc(ring, 90 * 16, -static_cast<int>(std::lround(fraction_ * 360 * 16)));
}

// ---- CodeSheet: what it shows --------------------------------------------------------------------

CodeSheet::Shows CodeSheet::shows(const KeptCode* code, const CodeShown* shown, CodesPaneModel::Screen::Step step) {
    // Checked first, so the other two results guarantee that both pointers are set; now() relies
    // on this when it copies through them.
    if (!code || !shown) return Shows::closed;
    // The code's state outranks the step: a code still being set gets the set screen even when the
    // model's step is another one.
    if (code->state == "setting" || step == CodesPaneModel::Screen::Step::set) return Shows::set;
    return Shows::read;
}

double CodeSheet::left(const KeptCode& code, Date now) {
    // A code without an end counts as having no time left, so its read screen comes up already
    // ended.
    if (!code.showUntil) return 0;
    return std::max(0.0, *code.showUntil - now);
}

std::string CodeSheet::readingNote(const KeptCode& code, const CodeShown& shown) {
    std::string note = CodesCopy::readingNote(code, shown.newValue.has_value());
    if (CodesCopy::isScreenTime(code.label)) note += screenTimeHint;
    return note;
}

CodeSheet::Setting CodeSheet::setting(const KeptCode& code, const CodeShown& shown, const CodesCopy::At& at) {
    Setting s;
    // A first code and a replacement differ in which value is the one to set. With value 4821 and
    // new value 7350, a replacement shows 7350 and hands 4821 to the steps as the old code; a code
    // in state "setting" shows 4821 itself and has no old one.
    s.fresh = code.state == "setting";
    if (s.fresh) {
        s.code = shown.value;
        s.label = "Code";
        s.note = "Until you confirm, you can show this code again here.";
    } else {
        // Falls back to the current value when no new one was revealed, so the digit row still has
        // something to show.
        s.code = shown.newValue.value_or(shown.value);
        s.old = shown.value;
        s.label = "New code";
        // Without an end there is no time to name, so the note stays empty and settingUp leaves
        // its label out.
        if (code.showUntil) s.note = CodesCopy::bothHide(at(*code.showUntil));
    }
    s.heading = CodesCopy::setHeading(code.label, !s.fresh);
    s.steps = CodesCopy::setSteps(code.label, s.old, false);
    s.confirmTitle = confirmTitle(&code);
    return s;
}

std::string CodeSheet::confirmTitle(const KeptCode* code) {
    // A null code, one that has left the list, gets the wording for a replacement.
    return code && code->state == "setting" ? "Is the code set?" : "Is the new code set?";
}

// ---- CodeSheet: the sheet ------------------------------------------------------------------------

CodeSheet::CodeSheet(CodesPaneModel& codes, QWidget* parent) : QDialog(parent, Qt::Sheet), codes_(codes) {
    setObjectName("codeScreen");
    setWindowTitle("Code");
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // However it closes, the screen is over.
    connect(this, &QDialog::finished, this, [this] {
        // When follow() closes the sheet the screen is already empty; the check avoids setting it
        // a second time.
        if (codes_.screen()) codes_.setScreen(std::nullopt);
    });
    connect(&codes_, &CodesPaneModel::changed, this, &CodeSheet::follow);
    // Builds the first body now rather than at the model's next change. Without a screen in the
    // model nothing is built.
    follow();
}

// The countdown calls tick() on this sheet, so it is cancelled before the members go.
CodeSheet::~CodeSheet() { ticking_.cancel(); }

// Copies the code and its revealed value instead of pointing into the model, so a later snapshot
// can be compared with what was really drawn. Anything a screen's look depends on must be in here,
// or a change of it won't cause a rebuild.
CodeSheet::Drawn CodeSheet::now() const {
    Drawn d;
    const auto& screen = codes_.screen();
    if (!screen) return d;
    const KeptCode* code = codeOf(codes_, screen->id);
    auto it = codes_.shown().find(screen->id);
    const CodeShown* shown = it == codes_.shown().end() ? nullptr : &it->second;
    d.shows = shows(code, shown, screen->step);
    // Code, value and busy stay at their defaults here, so all closed snapshots compare equal and
    // the notice isn't rebuilt when the model turns busy.
    if (d.shows == Shows::closed) return d;
    d.code = *code;
    d.shown = *shown;
    d.busy = codes_.busy();
    // Turns true as the time runs out, which makes the snapshot differ from the drawn one and so
    // replaces the digits. The set screen never ends this way.
    d.ended = d.shows == Shows::read && left(*code, codes_.wall().now()) <= 0;
    return d;
}

void CodeSheet::follow() {
    if (!codes_.screen()) {
        // Emits finished, whose handler finds the screen already empty. A sheet not yet opened has
        // nothing to close.
        if (isVisible()) done(QDialog::Rejected);
        return;
    }
    const Drawn d = now();
    if (!drawn_ || !(*drawn_ == d)) rebuild(d);
    else tick();
    presentConfirm();
}

void CodeSheet::tick() {
    const Drawn d = now();
    // Compared again here because time can change the snapshot without any signal from the model:
    // at 0 seconds "ended" flips.
    if (!drawn_ || !(*drawn_ == d)) {
        rebuild(d);
        return;
    }
    if (ring_ && d.code) {
        const Date at = codes_.wall().now();
        // Without an end the countdown runs from now to now, matching the 0 that left() returns.
        const Date end = d.code->showUntil.value_or(at);
        ring_->set(left(*d.code, at), CodeCard::countdown(end, at));
    }
}

Task<> CodeSheet::countDown() {
    for (;;) {
        // Awaited as a statement of its own: the compiler mishandles a wait inside a loop's condition.
        const bool slept = co_await sleepFor(1, codes_.steady());
        // A wait that reports false ends the loop before the sheet is touched again.
        if (!slept) co_return;
        // May reach rebuild(), which cancels this same task once the time is up.
        tick();
    }
}

void CodeSheet::rebuild(const Drawn& drawn) {
    // Stored before anything is built, so later snapshots are measured against this one.
    drawn_ = drawn;
    shows_ = drawn.shows;
    if (body_) {
        // Later: a button of the old screen may be the one whose press led here.
        body_->hide();
        body_->deleteLater();
    }
    // The old widgets live on until the event loop deletes them, so each pointer is reset here.
    // Whatever the new screen doesn't build must read as nullptr: defaultButton(), tick() and
    // keyPressEvent() choose by that.
    heading_ = nullptr;
    digits_ = nullptr;
    ring_ = nullptr;
    note_ = hidden_ = nullptr;
    steps_.clear();
    dividers_ = 0;
    close_ = done_ = hide_ = setNew_ = set_ = nullptr;

    body_ = new QWidget(this);
    column_ = new QVBoxLayout(body_);
    column_->setContentsMargins(28, 24, 28, 24);
    column_->setSpacing(16);
    // Both optionals are filled for the read and set screens, since now() leaves them empty just
    // for the closed one.
    if (drawn.shows == Shows::read) reading(*drawn.code, *drawn.shown, drawn.ended);
    else if (drawn.shows == Shows::set) settingUp(*drawn.code, *drawn.shown);
    else closed();
    layout()->addWidget(body_);
    body_->show();
    // Only the read screen counts down; its digits go at 0 by this tick alone, whether or not the
    // daemon answers a reload.
    if (drawn.shows == Shows::read && !drawn.ended) {
        // A rebuild in mid-count, for instance when busy changes, keeps the running loop; starting
        // another would tick twice a second.
        if (ticking_.done()) ticking_ = countDown();
    } else {
        ticking_.cancel();
    }
    // The width is fixed, so this fits the height to the new body.
    adjustSize();
}

void CodeSheet::closed() {
    column_->setAlignment(Qt::AlignHCenter);
    column_->addWidget(new SymbolView("lock.fill", 34, ui::Look::secondary(palette()), body_), 0, Qt::AlignHCenter);
    hiddenAgainRow();
}

void CodeSheet::hiddenAgainRow() {
    hidden_ = ui::Look::text(hiddenAgain, ui::Look::font(Brand::TextStyle::title3, QFont::DemiBold),
                             palette().color(QPalette::WindowText), body_);
    column_->addWidget(hidden_, 0, Qt::AlignHCenter);
    done_ = new QPushButton("Done", body_);
    // Buttons in a QDialog are auto-default unless told otherwise; Return is handled in
    // keyPressEvent instead.
    done_->setAutoDefault(false);
    connect(done_, &QPushButton::clicked, this, &QDialog::reject);
    column_->addWidget(done_, 0, Qt::AlignHCenter);
}

void CodeSheet::reading(const KeptCode& code, const CodeShown& shown, bool ended) {
    column_->setAlignment(Qt::AlignHCenter);
    heading_ = ui::Look::text(code.label, ui::Look::sized(16, QFont::Bold), palette().color(QPalette::WindowText), body_);
    column_->addWidget(heading_, 0, Qt::AlignHCenter);
    ring_ = new CountdownRing(body_);
    const Date at = codes_.wall().now();
    // Set at once, otherwise the ring would stand empty until the first tick a second later.
    ring_->set(left(code, at), CodeCard::countdown(code.showUntil.value_or(at), at));
    column_->addWidget(ring_, 0, Qt::AlignHCenter);
    // Once ended, neither digits, note nor "Hide now" is built. The ring stays at 0, and "Done"
    // becomes the button for Return.
    if (ended) {
        hiddenAgainRow();
        return;
    }
    digits_ = new DigitRow(shown.value, "Code", false, body_);
    column_->addWidget(digits_);
    note_ = ui::wrappingLabel(readingNote(code, shown), ui::Look::font(Brand::TextStyle::callout),
                              ui::Look::secondary(palette()), body_);
    note_->setAlignment(Qt::AlignHCenter);
    column_->addWidget(note_);
    // Copied for the lambda below, because the reference belongs to a snapshot that is gone by the
    // time the button is pressed.
    const std::string id = code.id;
    // With a new value waiting, moving on to set it is the accented button on the right and "Hide
    // now" steps back to the middle; otherwise "Hide now" takes the accent.
    if (shown.newValue) {
        hide_ = new QPushButton("Hide now", body_);
        setNew_ = new QPushButton("I've used it. Set a new code", body_);
        ui::Look::makeAccent(setNew_, Brand::cobalt);
        connect(setNew_, &QPushButton::clicked, this, [this] { codes_.toSetStep(); });
        closeRow(setNew_, hide_);
    } else {
        hide_ = new QPushButton("Hide now", body_);
        ui::Look::makeAccent(hide_, Brand::cobalt);
        closeRow(hide_);
    }
    connect(hide_, &QPushButton::clicked, this, [this, id] { codes_.hideNow(id); });
}

void CodeSheet::settingUp(const KeptCode& code, const CodeShown& shown) {
    // Tighter than the 16 that rebuild() gave the column.
    column_->setSpacing(14);
    const Setting s = setting(code, shown, [this](Date d) { return codes_.when(d); });
    heading_ = ui::wrappingLabel(s.heading, ui::Look::font(Brand::TextStyle::title3, QFont::Bold),
                                 palette().color(QPalette::WindowText), body_);
    column_->addWidget(heading_);
    digits_ = new DigitRow(s.code, s.label, true, body_);
    column_->addWidget(digits_, 0, Qt::AlignLeft);

    auto* box = new Filled(12, ui::Look::primary(palette(), 0.045), body_);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(12, 4, 12, 4);
    rows->setSpacing(0);
    for (size_t i = 0; i < s.steps.size(); ++i) {
        // Lines go between steps, not around them: three steps get two.
        if (i > 0) {
            rows->addWidget(new ui::Hairline(0, box));
            ++dividers_;
        }
        auto* row = new QHBoxLayout;
        row->setContentsMargins(0, 9, 0, 9);
        row->setSpacing(10);
        row->addWidget(new StepNumber(static_cast<int>(i) + 1, box), 0, Qt::AlignTop);
        auto* text = ui::wrappingLabel(s.steps[i], ui::Look::font(Brand::TextStyle::callout),
                                       palette().color(QPalette::WindowText), box);
        // The old code in the second step can be copied from here.
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        row->addWidget(text, 1, Qt::AlignTop);
        steps_.push_back(text);
        rows->addLayout(row);
    }
    column_->addWidget(box);
    if (s.note) {
        note_ = ui::wrappingLabel(*s.note, ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(palette()), body_);
        column_->addWidget(note_);
    }
    set_ = new QPushButton("It's set. Hide it", body_);
    ui::Look::makeAccent(set_, Brand::emerald);
    const std::string id = code.id;
    // Doesn't hide anything yet: it marks the code as awaiting confirmation, which
    // presentConfirm() picks up and asks about.
    connect(set_, &QPushButton::clicked, this, [this, id] { codes_.setConfirmSet(id); });
    closeRow(set_);
}

// Lays out "Close" at the left, then a stretch, then the optional middle button and the right one.
QPushButton* CodeSheet::closeRow(QPushButton* right, QPushButton* middle) {
    auto* row = new QHBoxLayout;
    close_ = new QPushButton("Close", body_);
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(close_);
    row->addStretch(1);
    for (QPushButton* button : {middle, right}) {
        if (!button) continue;
        button->setAutoDefault(false);
        // Fixed for the life of this body. Busy is part of the snapshot, so when it changes the
        // row is rebuilt with the new state.
        button->setEnabled(!codes_.busy());
        row->addWidget(button);
    }
    close_->setAutoDefault(false);
    close_->setEnabled(!codes_.busy());
    column_->addLayout(row);
    return right;
}

// The first three tests separate screens that never share a body, apart from "Set a new code" and
// "Hide now": when both exist, the new code wins.
QPushButton* CodeSheet::defaultButton() const {
    if (done_) return done_;
    if (set_) return set_;
    if (setNew_) return setNew_;
    return hide_;
}

void CodeSheet::presentConfirm() {
    // follow() comes here on each change of the model, so the flag keeps a second alert from
    // opening over the first.
    if (confirming_ || !codes_.confirmSet()) return;
    confirming_ = true;
    const auto& screen = codes_.screen();
    ui::Alert alert;
    alert.title = confirmTitle(screen ? codeOf(codes_, screen->id) : nullptr);
    alert.detail = std::string(CodesCopy::confirmPrompt);
    alert.actions = {{"It's set. Hide it", false}};
    // The answer comes later, when the model may be gone; the guarded pointer then reads as null.
    QPointer<CodesPaneModel> codes(&codes_);
    ui::showAlert(alert, this, [this, codes, action = alert.actions.front().title](const std::optional<std::string>& chosen) {
        confirming_ = false;
        if (!codes) return;
        // An alert dismissed without a choice gives an empty optional, which equals no title and
        // so withdraws the request.
        if (chosen == action) codes->confirmSetting();
        else codes->setConfirmSet(std::nullopt);
    });
}

void CodeSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (QPushButton* button = defaultButton(); button && button->isEnabled()) button->click();
        // Accepted even when no button could be pressed, so that QDialog doesn't look for a
        // default button of its own.
        event->accept();
        return;
    }
    // While the model is busy "Close" is disabled, and Escape must not get round that. The closed
    // notice has no "Close", so there Escape goes on to QDialog and closes the sheet.
    if (event->key() == Qt::Key_Escape && close_ && !close_->isEnabled()) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

}  // namespace quindle
