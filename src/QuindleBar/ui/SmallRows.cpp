/*
 * Builds three small widgets for settings-like panels: a titled switch, a coloured message with a
 * close button, and a labelled value with a copy button. Each lays out its children once in its
 * constructor and reports back through callbacks or timers. A switch turned by the user goes out
 * through the change callback, while a value pulled in from the binding is set silently, so the
 * two directions do not feed each other. Copying a value starts two independent waits, one that
 * restores the button's title and one that clears the pasteboard.
 */
#include "ui/SmallRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>

#include "Pasteboard.h"
#include "ground/SteadyClock.h"
#include "ui/Look.h"
#include "ui/Switch.h"
#include "ui/SymbolButton.h"
#include "ui/Symbols.h"

namespace quindle::ui {

// The switch gets its starting state before the signal is connected, so building a row does not
// call `changed`.
SwitchRow::SwitchRow(const std::string& title, const std::string& detail, bool on, std::function<void(bool)> changed,
                     QWidget* parent)
    : Row(title, detail, nullptr, parent) {
    switch_ = new Switch(this);
    switch_->setObjectName("switch");
    switch_->setChecked(on);
    switch_->setAccessibleName(QString::fromStdString(title));
    // An empty callback is left unconnected, because calling an empty std::function throws.
    if (changed) connect(switch_, &Switch::toggled, this, [changed = std::move(changed)](bool v) { changed(v); });
    addContent(switch_);
}

// The getter is called once here for the starting state, so it must not be empty. It is moved into
// `read_` only after the delegated constructor has used it.
SwitchRow::SwitchRow(const std::string& title, const std::string& detail, Binding<bool> on, QWidget* parent)
    : SwitchRow(title, detail, on.get(), on.set, parent) {
    read_ = std::move(on.get);
}

// Does nothing for a row built from a plain bool, whose `read_` stays empty.
void SwitchRow::pull() {
    if (read_) setOn(read_());
}

// The blocker holds back `toggled` until the function returns. Without it, showing a value just
// read would call `changed` and write that value back.
void SwitchRow::setOn(bool on) {
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(on);
}

// The fill is the symbol's own colour at a tenth of its opacity, so both follow from the one
// choice of `good`.
ReplyBanner::Look ReplyBanner::look(bool good) {
    const QColor colour = good ? Brand::emerald : ui::Look::orange;
    return {good ? "checkmark.circle.fill" : "exclamationmark.circle.fill", colour, ui::Look::withOpacity(colour, 0.1)};
}

ReplyBanner::ReplyBanner(const std::string& text, bool good, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), look_(look(good)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(8);
    const QFont callout = ui::Look::font(Brand::TextStyle::callout);
    // Follows the text size: a 13 pixel font gives a 15 pixel symbol. The font must be sized in
    // pixels, as QFont gives -1 for one sized in points.
    const int side = callout.pixelSize() + 2;
    auto* symbol = new QLabel(this);
    symbol->setObjectName("symbol");
    symbol->setProperty("symbol", QString::fromStdString(look_.symbol));
    // The symbol in its colour, deepened or lightened until it stands out from the banner (3 to 1).
    const QColor face = ui::Look::over(look_.fill, ui::Look::surface(palette()));
    const QColor ink = ui::Look::readable(look_.colour, face, ui::Look::largeContrast);
    symbol->setPixmap(Symbols::icon(look_.symbol, side, ink).pixmap(side, side));
    row->addWidget(symbol, 0, Qt::AlignTop);
    text_ = new QLabel(QString::fromStdString(text), this);
    // Keeps Qt from guessing that a message with tags in it is rich text and rendering it as such.
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    text_->setFont(callout);
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Wrapping text is as high as its width needs: keep the height-for-width the label asked for.
    QSizePolicy wraps(QSizePolicy::Expanding, QSizePolicy::Minimum);
    wraps.setHeightForWidth(true);
    text_->setSizePolicy(wraps);
    row->addWidget(text_, 1, Qt::AlignTop);
    auto* close = new ui::SymbolButton("xmark", 10, ui::Look::secondary(palette()), ui::Look::focusRingReach, this);
    close->setObjectName("close");
    // Room around the cross for the keyboard's ring.
    close->setFixedSize(18, 18);
    close->setAccessibleName("Close");
    // A click only calls `dismiss`; the banner does not hide or delete itself, so that is up to
    // the owner.
    if (dismiss) connect(close, &QToolButton::clicked, this, [dismiss = std::move(dismiss)] { dismiss(); });
    row->addWidget(close, 0, Qt::AlignTop);
    close_ = close;
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ReplyBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    ui::Look::paintBox(p, rect(), 10, look_.fill);
}

CredentialRow::CredentialRow(std::string label, std::string value, SteadyClock& clock, QWidget* parent)
    : CredentialRow(std::move(label), std::move(value), clock, Timing{}, parent) {}

CredentialRow::CredentialRow(std::string label, std::string value, SteadyClock& clock, Timing timing, QWidget* parent)
    : QWidget(parent), value_(std::move(value)), clock_(clock), timing_(timing) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* caption = new QLabel(QString::fromStdString(label), this);
    caption->setTextFormat(Qt::PlainText);
    caption->setFont(ui::Look::font(Brand::TextStyle::caption));
    caption->setFixedWidth(70);
    QPalette p = caption->palette();
    p.setColor(QPalette::WindowText, ui::Look::secondary(palette()));
    caption->setPalette(p);
    row->addWidget(caption);
    // Reads `value_` because the parameter `value` was already moved from in the initialiser list.
    auto* shown = new QLabel(QString::fromStdString(value_), this);
    shown->setObjectName("value");
    shown->setTextFormat(Qt::PlainText);
    shown->setFont(ui::Look::mono(Brand::TextStyle::body));
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(shown);
    row->addStretch(1);
    button_ = new QPushButton(QString::fromStdString(buttonTitle(false)), this);
    button_->setObjectName("copy");
    button_->setFont(ui::Look::font(Brand::TextStyle::caption));
    connect(button_, &QPushButton::clicked, this, [this] { copy(); });
    row->addWidget(button_);
}

void CredentialRow::copy() {
    // Marked concealed, so that clipboard histories do not keep a password for ever.
    platform::Pasteboard::setString(value_, platform::Pasteboard::Kind::concealed);
    setCopied(true);
    // Each press schedules its own reset: a second press is reset by the first press's timer.
    QTimer::singleShot(timing_.copiedFor, this, [this] { setCopied(false); });
    // Outlives the row (the card may be gone by then). Something the user copied since is left
    // alone. The time asleep counts: the copy must not outlast its minute when the lid closes.
    const double after = std::chrono::duration<double>(timing_.clearAfter).count();
    // `after` is in seconds, so 1500 ms becomes 1.5. The lambda takes its own copy of the value
    // and not `this`, so it can run once the row is destroyed; `clearIfStill` has to stay static
    // for that.
    clock_.wakeAtContinuous(clock_.continuousNow() + after, [value = value_] { clearIfStill(value); });
}

// Compares text, not who copied it. With a 60 second wait and presses at 0 and 30, the wake at 60
// finds the same value and clears it, and the one at 90 then finds nothing to match.
void CredentialRow::clearIfStill(const std::string& value) {
    if (platform::Pasteboard::string() == value) platform::Pasteboard::clear();
}

// The flag and the title change together here, so neither should be set elsewhere on its own.
void CredentialRow::setCopied(bool copied) {
    copied_ = copied;
    button_->setText(QString::fromStdString(buttonTitle(copied)));
}

}  // namespace quindle::ui
