#include "onboarding/OnboardingScreens.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "onboarding/OnboardingFrame.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

namespace Look = ui::Look;
using Screen = OnboardingModel::Screen;

QString text(const std::string& s) { return QString::fromStdString(s); }

using ui::ScreenParts::label;
using ui::ScreenParts::linkButton;
using ui::ScreenParts::secondary;
using ui::ScreenParts::stack;

/// A symbol centred on a rounded square of its colour at 18 %.
struct Tile {
    std::string symbol;
    QColor colour;
    int side;
    double radius;
    double symbolSide;
};

class SymbolTile : public QWidget {
public:
    explicit SymbolTile(const Tile& tile)
        : symbol_(tile.symbol), colour_(tile.colour), radius_(tile.radius), symbolSide_(tile.symbolSide) {
        setFixedSize(tile.side, tile.side);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::withOpacity(colour_, 0.18));
        p.drawRoundedRect(QRectF(rect()), radius_, radius_);
        const double inset = (width() - symbolSide_) / 2;
        ui::Symbols::paint(p, symbol_, QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                           Look::readable(colour_, Look::surface(palette()), Look::largeContrast));
    }

private:
    std::string symbol_;
    QColor colour_;
    double radius_;
    double symbolSide_;
};

/// A title over a grey detail, 2 apart, leading.
QWidget* texts(const std::string& title, const QFont& titleFont, const std::string& detail, const QFont& detailFont) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);
    column->addWidget(label(title, titleFont));
    column->addWidget(label(detail, detailFont, secondary()));
    return box;
}

/// A symbol tile beside a title over a detail, 14 apart.
QWidget* tileRow(const Tile& tile, const std::string& title, const QFont& titleFont, const std::string& detail,
                 const QFont& detailFont, const QMargins& margins, Qt::Alignment tileAlignment) {
    auto* row = new QWidget;
    auto* items = new QHBoxLayout(row);
    items->setContentsMargins(margins);
    items->setSpacing(14);
    items->addWidget(new SymbolTile(tile), 0, tileAlignment);
    items->addWidget(texts(title, titleFont, detail, detailFont), 1);
    return row;
}

QLineEdit* bigField(const std::string& placeholder) {
    auto* field = new QLineEdit;
    field->setPlaceholderText(text(placeholder));
    // Its prompt is all that says what it takes, to a screen reader too.
    field->setAccessibleName(field->placeholderText());
    field->setFont(Look::sized(15));
    field->setMinimumHeight(36);
    field->setTextMargins(4, 0, 4, 0);
    return field;
}

/// Gives `control` the keyboard once the event loop is back, after what its window does on showing,
/// unless it is out of sight by then: its screen can be replaced in the meantime, and the
/// keyboard is the new screen's (the frame gives it).
void focusSoon(QWidget* control) {
    QTimer::singleShot(0, control, [control] {
        if (control->isVisible()) control->setFocus(Qt::OtherFocusReason);
    });
}

/// Starts a model operation as a task of its own; the screen does not wait for it.
void start(Task<> (OnboardingModel::*operation)(), OnboardingModel& model) { (void)(model.*operation)(); }

/// One of the model's texts in a field with the screen's Continue under it: typing writes the
/// model, the model's changes come back to the field, and Return and Continue both submit
/// (Return whatever Continue's state).
struct Bound {
    QLineEdit* field;
    ui::BigButton* button;
};
Bound fieldAndContinue(QWidget* screen, QVBoxLayout* column, OnboardingModel& model, const std::string& placeholder,
                       const std::string& (OnboardingModel::*get)() const, void (OnboardingModel::*set)(std::string),
                       void (OnboardingModel::*changed)(), bool (*enabled)(const OnboardingModel&),
                       Task<> (OnboardingModel::*submit)()) {
    QLineEdit* field = bigField(placeholder);
    field->setText(text((model.*get)()));
    column->addWidget(field);
    column->addSpacing(16);
    auto go = [&model, submit] { start(submit, model); };
    auto* button = new ui::BigButton("Continue", true, !enabled(model), go);
    column->addWidget(button);
    column->addSpacing(14);
    QObject::connect(field, &QLineEdit::textEdited, screen,
                     [&model, set](const QString& typed) { (model.*set)(typed.toStdString()); });
    QObject::connect(field, &QLineEdit::returnPressed, screen, go);
    auto refresh = [&model, field, button, get, enabled] {
        if (field->text().toStdString() != (model.*get)()) field->setText(text((model.*get)()));
        button->setEnabled(enabled(model));
    };
    QObject::connect(&model, changed, screen, refresh);
    QObject::connect(&model, &OnboardingModel::busyChanged, screen, refresh);
    return {field, button};
}

}  // namespace

QColor systemPurple(const QPalette& palette) {
    return Look::surface(palette).lightness() < 128 ? QColor::fromRgb(191, 90, 242) : QColor::fromRgb(175, 82, 222);
}

// The welcome screen.

WelcomeScreen::WelcomeScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = stack(this);
    column->setSpacing(18);
    if (auto image = Brand::image("quindle-icon-256.png")) {
        icon_ = new QLabel;
        QPixmap pixmap = QPixmap::fromImage(*image).scaled(128, 128, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(2);
        icon_->setPixmap(pixmap);
        icon_->setFixedSize(64, 64);
        column->addWidget(icon_);
    }
    column->addWidget(label("Parental controls, but for adults", Look::sized(28, QFont::Bold)));
    column->addWidget(label("You choose what to block and when. Someone you trust, your Zorivode, holds the only "
                            "administrator password, so the rules hold when it counts.",
                            Look::sized(15), secondary()));
    auto* points = new QVBoxLayout;
    points->setContentsMargins(0, 6, 0, 6);
    points->setSpacing(14);
    points->addWidget(point("square.grid.2x2.fill", Brand::cobalt, "Sites and apps blocked outside your hours",
                            "Open a set a few times a day, when you choose to."));
    points->addWidget(point("shield.fill", Brand::emerald, "Your Zorivode holds the keys",
                            "More time takes effect later, and they can approve it sooner."));
    points->addWidget(point("laptopcomputer.and.iphone", systemPurple(palette()), "Your Mac and your iPhone",
                            "The same rules on every device on your account."));
    column->addLayout(points);
    auto* action = new QHBoxLayout;
    action->setSpacing(14);
    start_ = new QPushButton("Get started");
    start_->setFont(Look::sized(15, QFont::DemiBold));
    start_->setFixedSize(170, 30);
    start_->setDefault(true);
    Look::makeAccent(start_, Brand::cobalt);
    connect(start_, &QPushButton::clicked, this, [this] { model_.setScreen(Screen::email); });
    action->addWidget(start_);
    action->addWidget(label("Already use Quindle? Get started and sign in with your email.",
                            Look::font(Brand::TextStyle::caption), secondary()),
                      1);
    column->addLayout(action);
}

QWidget* WelcomeScreen::point(const std::string& symbol, const QColor& colour, const std::string& title,
                              const std::string& text) {
    return tileRow({symbol, colour, 36, 9, 17}, title, Look::font(Brand::TextStyle::body, QFont::DemiBold), text,
                   Look::font(Brand::TextStyle::callout), QMargins(), Qt::AlignTop);
}

void WelcomeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Return reaches "Get started" from the moment the screen shows, and a screen reader names
    // where the keyboard is: the screen itself would be read with no name.
    focusSoon(start_);
}

void WelcomeScreen::keyPressEvent(QKeyEvent* event) {
    // "Get started" is the window's default action, wherever on the screen the keyboard is.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        start_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The e-mail screen.

EmailScreen::EmailScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = stack(this);
    column->addWidget(new ui::ScreenTitle("What's your email address?",
                                      "We'll send you a code to confirm it. If you already use Quindle, this signs "
                                      "you in."));
    const Bound bound = fieldAndContinue(this, column, model, "name@example.com", &OnboardingModel::email,
                                         &OnboardingModel::setEmail, &OnboardingModel::emailChanged,
                                         OnboardingFrame::emailContinueEnabled, &OnboardingModel::submitEmail);
    field_ = bound.field;
    continue_ = bound.button;
    column->addWidget(label(OnboardingFrame::emailCaption(), Look::font(Brand::TextStyle::caption), secondary()));
}

void EmailScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusSoon(field_);
}

// The code screen.

CodeEntry::CodeEntry(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setFixedSize(400, 66);
    setCursor(Qt::IBeamCursor);
    field_ = new QLineEdit(this);
    field_->setGeometry(0, 0, 400, 66);
    field_->setFrame(false);
    field_->setAccessibleName(OnboardingFrame::codeFieldName);
    // Seen by no one but able to hold the focus; the boxes drawn over it show the code.
    QPalette p = field_->palette();
    for (auto role : {QPalette::Text, QPalette::Base, QPalette::Highlight, QPalette::HighlightedText})
        p.setColor(role, Qt::transparent);
    field_->setPalette(p);
    // Its caret too: the field stands over the painted boxes, all but transparent.
    auto* faint = new QGraphicsOpacityEffect(field_);
    faint->setOpacity(0.02);
    field_->setGraphicsEffect(faint);
    field_->setText(text(model.code()));
    field_->installEventFilter(this);
    field_->lower();
}

std::optional<int> CodeEntry::active() const { return OnboardingFrame::activeBox(model_.code(), field_->hasFocus()); }

void CodeEntry::mousePressEvent(QMouseEvent* event) {
    field_->setFocus(Qt::MouseFocusReason);
    event->accept();
}

bool CodeEntry::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) update();
        // Clicks on the field land on the entry: the field only holds the focus and the text.
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
            field_->setFocus(Qt::MouseFocusReason);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CodeEntry::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto highlighted = active();
    p.setFont(Look::mono(Brand::TextStyle::body, QFont::Bold));
    QFont digits = Look::mono(Brand::TextStyle::body, QFont::Bold);
    digits.setPixelSize(30);
    p.setFont(digits);
    for (int i = 0; i < OnboardingFrame::codeLength; ++i) {
        const QRectF box(i * (58 + 10), 0, 58, 66);
        const bool on = highlighted == i;
        if (on) {
            // The glow: cobalt at 35 %, fading out over 4 points.
            for (int r = 4; r >= 1; --r) {
                p.setPen(QPen(Look::withOpacity(Brand::cobalt, 0.35 * (5 - r) / 5.0), 1));
                p.setBrush(Qt::NoBrush);
                p.drawRoundedRect(box.adjusted(-r + 0.5, -r + 0.5, r - 0.5, r - 0.5), 12 + r, 12 + r);
            }
        }
        const double line = on ? 2 : 1;
        p.setBrush(Look::primary(palette(), 0.06));
        p.setPen(QPen(on ? Brand::cobalt : Look::primary(palette(), 0.15), line));
        p.drawRoundedRect(box.adjusted(line / 2, line / 2, -line / 2, -line / 2), 12, 12);
        p.setPen(Look::primary(palette()));
        p.drawText(box, Qt::AlignCenter, text(OnboardingFrame::codeBox(model_.code(), i)));
    }
}

CodeScreen::CodeScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    const OnboardingFrame::CodeTexts words = OnboardingFrame::codeTexts(model);
    auto* column = stack(this);
    title_ = new ui::ScreenTitle(words.title, words.lead);
    column->addWidget(title_);
    entry_ = new CodeEntry(model);
    column->addWidget(entry_);
    column->addSpacing(16);
    if (words.note) {
        note_ = label(*words.note, Look::font(Brand::TextStyle::callout), secondary());
        column->addWidget(note_);
        column->addSpacing(12);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(18);
    if (words.resend) {
        resend_ = linkButton("Send a new code", [this] { start(&OnboardingModel::resendCode, model_); });
        buttons->addWidget(resend_);
    }
    other_ = linkButton("Use a different email", [this] { model_.useDifferentEmail(); });
    buttons->addWidget(other_);
    buttons->addStretch(1);
    confirm_ = new QPushButton("Confirm");
    Look::makeAccent(confirm_, Brand::cobalt);
    confirm_->setEnabled(OnboardingFrame::confirmEnabled(model));
    connect(confirm_, &QPushButton::clicked, this, [this] { start(&OnboardingModel::submitCode, model_); });
    buttons->addWidget(confirm_);
    column->addLayout(buttons);

    QLineEdit* field = entry_->field();
    connect(field, &QLineEdit::textEdited, this, [this](const QString& typed) { model_.setCode(typed.toStdString()); });
    connect(field, &QLineEdit::returnPressed, this, [this] { start(&OnboardingModel::submitCode, model_); });
    connect(&model_, &OnboardingModel::codeChanged, this, &CodeScreen::codeChanged);
    connect(&model_, &OnboardingModel::busyChanged, this,
            [this] { confirm_->setEnabled(OnboardingFrame::confirmEnabled(model_)); });
}

void CodeScreen::codeChanged() {
    const OnboardingFrame::CodeChange change = OnboardingFrame::onCodeChange(model_.code(), model_.busy());
    if (change.write) {
        // The write comes back here with the clean value, and that pass alone may submit.
        model_.setCode(*change.write);
        return;
    }
    QLineEdit* field = entry_->field();
    if (field->text().toStdString() != model_.code()) field->setText(text(model_.code()));
    confirm_->setEnabled(OnboardingFrame::confirmEnabled(model_));
    entry_->update();
    if (change.submit) start(&OnboardingModel::submitCode, model_);
}

QString CodeScreen::titleText() const { return title_->titleLabel()->text(); }
QString CodeScreen::leadText() const { return title_->leadLabel()->text(); }

void CodeScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusSoon(entry_->field());
}

// The password screen.

PasswordScreen::PasswordScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = stack(this);
    title_ = new ui::ScreenTitle("Enter your password", OnboardingFrame::passwordLead(model.email()));
    column->addWidget(title_);
    const Bound bound = fieldAndContinue(this, column, model, "Password", &OnboardingModel::password,
                                         &OnboardingModel::setPassword, &OnboardingModel::passwordChanged,
                                         OnboardingFrame::passwordContinueEnabled, &OnboardingModel::submitPassword);
    field_ = bound.field;
    field_->setEchoMode(QLineEdit::Password);
    continue_ = bound.button;
    auto* other = new QHBoxLayout;
    other->addWidget(linkButton("Use a different email", [this] { model_.useDifferentEmail(); }));
    other->addStretch(1);
    column->addLayout(other);
}

QString PasswordScreen::leadText() const { return title_->leadLabel()->text(); }

void PasswordScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    focusSoon(field_);
}

// The returning member's screen.

namespace {
/// The summary card: rounded, the primary colour at 5 %, its divider inset under the texts.
class SummaryCard : public QWidget {
public:
    SummaryCard() {
        auto* column = stack(this);
        (void)column;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Look::primary(palette(), 0.05));
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

}  // namespace

BackScreen::BackScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent) {
    auto* column = stack(this);
    column->addWidget(new ui::ScreenTitle("Welcome back", "This Mac joins your account and brings everything with it. "
                                                      "Nothing to choose again."));
    auto* summary = new SummaryCard;
    auto* rows = static_cast<QVBoxLayout*>(summary->layout());
    const OnboardingFrame::BackRow guardian = OnboardingFrame::guardianRow(model.info());
    const OnboardingFrame::BackRow rules = OnboardingFrame::rulesRow(model.info());
    rows->addWidget(row(guardian.symbol, Brand::emerald, guardian.title, guardian.detail));
    rows->addWidget(new ui::Hairline(60));
    rows->addWidget(row(rules.symbol, systemPurple(palette()), rules.title, rules.detail));
    column->addWidget(summary);
    column->addSpacing(18);
    protect_ = new ui::BigButton("Protect this Mac", true, false, [&model] { start(&OnboardingModel::startProtect, model); });
    column->addWidget(protect_);
    column->addSpacing(10);
    QLabel* next = label("Next, macOS asks for your administrator password once.", Look::font(Brand::TextStyle::caption),
                         secondary());
    next->setAlignment(Qt::AlignHCenter);
    column->addWidget(next);
}

QWidget* BackScreen::row(const std::string& symbol, const QColor& colour, const std::string& title,
                         const std::string& detail) {
    return tileRow({symbol, colour, 32, 8, 16}, title, Look::font(Brand::TextStyle::body), detail,
                   Look::font(Brand::TextStyle::caption), QMargins(14, 11, 14, 11), Qt::AlignVCenter);
}

}  // namespace quindle
