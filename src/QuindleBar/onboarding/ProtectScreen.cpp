#include "onboarding/ProtectScreen.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <vector>

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QVBoxLayout>

#include "onboarding/InPersonPassword.h"
#include "onboarding/ScreenKeys.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"
#include "ui/Symbols.h"

namespace quindle {

namespace Look = ui::Look;
using Kind = ProtectState::Kind;
using Ink = ProtectScreen::Row::Ink;

/// The linear progress bar: a capsule track and its cobalt share.
class ProgressLine : public QWidget {
public:
    ProgressLine() {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void set(int value, int total) {
        value_ = value;
        total_ = total;
        update();
    }
    double fraction() const { return total_ <= 0 ? 0 : std::clamp(double(value_) / total_, 0.0, 1.0); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF track(0, 0, width(), height());
        Look::paintBox(p, track, height() / 2.0, Look::primary(palette(), 0.1));
        if (fraction() > 0) {
            QRectF share = track;
            share.setWidth(std::max(double(height()), track.width() * fraction()));
            Look::paintBox(p, share, height() / 2.0, Brand::cobalt);
        }
    }

private:
    int value_ = 0, total_ = 0;
};

namespace {

QColor colourOf(Ink ink, const QPalette& palette) {
    const QColor surface = Look::surface(palette);
    switch (ink) {
    case Ink::emerald: return Look::readable(Brand::emerald, surface, Look::largeContrast);
    case Ink::cobalt: return Look::readable(Brand::cobalt, surface, Look::largeContrast);
    case Ink::orange: return Look::readable(Look::orange, surface, Look::largeContrast);
    case Ink::secondary: break;
    }
    return Look::secondary(palette);
}

/// The state's symbol, 17 points in a frame 24 wide, or the spinner of a step at work.
class RowIcon : public QWidget {
public:
    RowIcon() { setFixedSize(24, 24); }
    void set(const std::string& symbol, Ink ink) {
        if (symbol == symbol_ && ink == ink_ && (spinner_ != nullptr) == symbol.empty()) return;
        symbol_ = symbol;
        ink_ = ink;
        if (symbol_.empty() && !spinner_) {
            spinner_ = new ui::BusySpinner(this);
            spinner_->setGeometry(4, 4, 16, 16);
            spinner_->show();
        } else if (!symbol_.empty() && spinner_) {
            delete spinner_;
            spinner_ = nullptr;
        }
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (symbol_.empty()) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Symbols::paint(p, symbol_, QRectF(3.5, 3.5, 17, 17), colourOf(ink_, palette()));
    }

private:
    std::string symbol_;
    Ink ink_ = Ink::secondary;
    ui::BusySpinner* spinner_ = nullptr;
};

}  // namespace

/// One row of the checklist, on its state's background. A row follows its step's states in place:
/// its widgets, its button included, stay while they are wanted, so that the keyboard, and a screen
/// reader with it, stays on the button while the other steps move on.
class RowView : public QWidget {
public:
    explicit RowView(std::function<void()> action) : action_(std::move(action)) {
        items_ = new QHBoxLayout(this);
        items_->setContentsMargins(14, 10, 14, 10);
        items_->setSpacing(12);
        icon_ = new RowIcon;
        items_->addWidget(icon_, 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        title_ = new QLabel;
        title_->setTextFormat(Qt::PlainText);
        texts->addWidget(title_);
        detail_ = new QLabel;
        detail_->setTextFormat(Qt::PlainText);
        detail_->setWordWrap(true);
        detail_->setFont(Look::font(Brand::TextStyle::caption));
        ui::tint(detail_, Look::secondary(QApplication::palette()));
        texts->addWidget(detail_);
        items_->addLayout(texts, 1);
        items_->addSpacing(8);
    }
    /// Shows `row`. A button that goes is taken out at once and deleted once the event loop is
    /// back (its own click may be what changed the row); whoever has the keyboard on it moves it
    /// first. Returns whether a button was made.
    bool set(const ProtectScreen::Row& row) {
        icon_->set(row.symbol, row.ink);
        title_->setText(QString::fromStdString(row.title));
        if (!strong_ || *strong_ != row.strong) {
            title_->setFont(Look::font(Brand::TextStyle::body, row.strong ? QFont::DemiBold : QFont::Normal));
            if (row.strong) title_->setPalette(QPalette());
            else ui::tint(title_, Look::secondary(QApplication::palette()));
            strong_ = row.strong;
        }
        detail_->setText(QString::fromStdString(row.detail));
        detail_->setVisible(!row.detail.empty());
        if (tinted_ != row.tinted) {
            tinted_ = row.tinted;
            update();
        }
        bool made = false;
        if (row.button.empty() && button_) {
            QPushButton* going = button_;
            button_ = nullptr;
            going->hide();
            going->setParent(nullptr);
            going->deleteLater();
        } else if (!row.button.empty() && !button_) {
            button_ = new QPushButton(QString::fromStdString(row.button));
            Look::makeAccent(button_, Brand::cobalt);
            button_->setAutoDefault(false);
            QObject::connect(button_, &QPushButton::clicked, this, [this] { action_(); });
            items_->addWidget(button_, 0, Qt::AlignVCenter);
            // Shown at once rather than when the layout gets to it: it can take the keyboard now.
            button_->show();
            made = true;
        } else if (button_) {
            button_->setText(QString::fromStdString(row.button));
        }
        return made;
    }
    QPushButton* button() const { return button_; }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!tinted_) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Clipped to the checklist's corners, which the first and last rows touch.
        QPainterPath card;
        card.addRoundedRect(QRectF(parentWidget()->rect().translated(-pos())), Look::cardRadius, Look::cardRadius);
        p.setClipPath(card);
        p.fillRect(rect(), Look::withOpacity(Brand::cobalt, 0.07));
    }

private:
    std::function<void()> action_;
    QHBoxLayout* items_;
    RowIcon* icon_;
    QLabel* title_;
    QLabel* detail_;
    std::optional<bool> strong_;
    bool tinted_ = false;
    QPushButton* button_ = nullptr;
};

namespace {

/// The checklist's rounded face.
class ChecklistCard : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        Look::paintBox(p, QRectF(rect()), Look::cardRadius, Look::primary(palette(), 0.05));
    }
};

void startTask(Task<> task) { (void)task; }

}  // namespace

std::string ProtectScreen::title(ProtectStep step) {
    switch (step) {
    case ProtectStep::install: return "Install Quindle";
    case ProtectStep::account: return "This Mac joins your account";
    case ProtectStep::rules: return "Managed time";
    case ProtectStep::guardian: return "Your Zorivode";
    case ProtectStep::keyboard: return "Keyboard access";
    case ProtectStep::guardianAccount: return "The Zorivode account";
    case ProtectStep::guardianConfirms: return "Your Zorivode confirms the password";
    case ProtectStep::management: return "Device management";
    case ProtectStep::fileVault: return "FileVault recovery key";
    case ProtectStep::browsers: return "Safari and Chrome";
    }
    return "";
}

ProtectScreen::Row ProtectScreen::row(ProtectStep step, const ProtectState& state) {
    Row out;
    out.title = title(step);
    switch (state.kind) {
    case Kind::done:
        out.symbol = "checkmark.circle.fill";
        out.ink = Ink::emerald;
        out.detail = state.text;
        break;
    case Kind::needsYou:
        out.symbol = "hand.point.right.fill";
        out.ink = Ink::cobalt;
        out.detail = state.text;
        out.button = state.action;
        out.tinted = true;
        break;
    case Kind::failed:
        out.symbol = "exclamationmark.triangle.fill";
        out.ink = Ink::orange;
        out.detail = state.text;
        break;
    case Kind::working:
        out.detail = "Working...";
        break;
    case Kind::waiting:
        out.symbol = "circle";
        out.strong = false;
        break;
    }
    return out;
}

std::string ProtectScreen::count(const OnboardingModel& model) {
    return std::to_string(model.doneCount()) + " of " + std::to_string(model.protectSteps().size());
}

bool ProtectScreen::showsTryAgain(const OnboardingModel& model) {
    for (ProtectStep step : model.protectSteps())
        if (model.stateOf(step).kind == Kind::failed) return true;
    return false;
}

bool ProtectScreen::anyControlActs(const OnboardingModel& model) {
    for (ProtectStep step : model.protectSteps())
        if (model.stateOf(step).kind == Kind::needsYou) return true;
    return (showsTryAgain(model) && !model.protecting()) || model.canFinish();
}

ProtectScreen::ProtectScreen(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // While the steps run, no control is there to press: the keyboard is on the screen itself, and
    // a screen reader says which.
    setAccessibleName(heading);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    column->addWidget(new ui::ScreenTitle(heading, lead));

    auto* progressRow = new QHBoxLayout;
    progressRow->setSpacing(12);
    progress_ = new ProgressLine;
    progressRow->addWidget(progress_, 1, Qt::AlignVCenter);
    count_ = new QLabel;
    count_->setFont(Look::font(Brand::TextStyle::caption));
    // Room for the widest count, so the bar keeps its length as the count grows.
    count_->setMinimumWidth(count_->fontMetrics().horizontalAdvance("10 of 10"));
    count_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    ui::tint(count_, Look::secondary(QApplication::palette()));
    progressRow->addWidget(count_);
    column->addLayout(progressRow);

    auto* checklist = new ChecklistCard;
    rows_ = new QVBoxLayout(checklist);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    column->addWidget(checklist);

    auto* footer = new QHBoxLayout;
    auto* note = new QLabel(laterNote);
    note->setFont(Look::font(Brand::TextStyle::caption));
    ui::tint(note, Look::secondary(QApplication::palette()));
    footer->addWidget(note);
    footer->addStretch(1);
    tryAgain_ = new QPushButton("Try again");
    tryAgain_->setAutoDefault(false);
    connect(tryAgain_, &QPushButton::clicked, this, [this] {
        // The run does all it does before its first wait within this press, a step that answers
        // at once included: the keyboard Try again gave away moves no more until the press is
        // over, or a screen reader would name two controls for one key, and a second Space would
        // press a button that came meanwhile.
        const QScopedValueRollback<bool> pressing(pressingTryAgain_, true);
        startTask(model_.startProtect());
    });
    footer->addWidget(tryAgain_);
    finish_ = ui::ScreenParts::largeButton("Finish", [this] { model_.setScreen(OnboardingModel::Screen::done); });
    footer->addWidget(finish_);
    column->addLayout(footer);
    column->addStretch(1);

    rebuildRows();
    refresh();
    for (auto changed : {&OnboardingModel::statesChanged, &OnboardingModel::infoChanged,
                         &OnboardingModel::standaloneChanged}) {
        connect(&model_, changed, this, [this] {
            rebuildRows();
            refresh();
        });
    }
    connect(&model_, &OnboardingModel::protectingChanged, this, &ProtectScreen::refresh);
    connect(&model_, &OnboardingModel::showingSecretChanged, this, &ProtectScreen::presentSheet);
    // A flag already set when the screen comes up is presented once the screen is in its window.
    QMetaObject::invokeMethod(this, &ProtectScreen::presentSheet, Qt::QueuedConnection);
}

ProtectScreen::~ProtectScreen() {
    if (sheet_) delete sheet_.data();
}

void ProtectScreen::rebuildRows() {
    const std::vector<ProtectStep> steps = model_.protectSteps();
    // The keyboard leaves a row or a button that goes before it goes, for the screen itself: were
    // it hidden with the keyboard, the keyboard would go down the window's chain by itself, and a
    // screen reader would announce a control that may be gone a moment later.
    auto keysIn = [](const QWidget* w) {
        const QWidget* keys = QApplication::focusWidget();
        return w && keys && (w == keys || w->isAncestorOf(keys));
    };
    std::vector<QWidget*> going;
    for (auto it = rowViews_.begin(); it != rowViews_.end();) {
        if (std::find(steps.begin(), steps.end(), it->first) != steps.end()) {
            ++it;
            continue;
        }
        if (keysIn(it->second)) setFocus(Qt::OtherFocusReason);
        // Not found as its step's row while it waits to be deleted.
        it->second->setObjectName("");
        going.push_back(it->second);
        it = rowViews_.erase(it);
    }

    bool made = false;
    std::vector<QWidget*> blocks;
    size_t hairlines = 0;
    for (ProtectStep step : steps) {
        if (!blocks.empty()) {
            if (hairlines == hairlines_.size()) {
                hairlines_.push_back(new ui::Hairline(48));
                made = true;
            }
            blocks.push_back(hairlines_[hairlines++]);
        }
        auto& view = rowViews_[step];
        if (!view) {
            view = new RowView([this, step] { startTask(model_.act(step)); });
            view->setObjectName(QString::fromStdString(std::string(rawValue(step))));
            made = true;
        }
        const Row shown = row(step, model_.stateOf(step));
        if (shown.button.empty() && keysIn(view->button())) setFocus(Qt::OtherFocusReason);
        made = view->set(shown) || made;
        blocks.push_back(view);
    }
    while (hairlines_.size() > hairlines) {
        going.push_back(hairlines_.back());
        hairlines_.pop_back();
    }

    // The rows stand in the steps' order; a widget kept is only moved, never hidden or made anew.
    while (QLayoutItem* item = rows_->takeAt(0)) delete item;
    for (QWidget* w : blocks) {
        rows_->addWidget(w);
        // Shown at once rather than when the layout gets to it: a row's button can take the
        // keyboard now.
        w->show();
    }
    // A made widget joins the window's Tab chain at its end, after Finish; the rows go where they
    // show, right after the checklist, so that Tab meets them before Try again and Finish from
    // wherever it starts, the screen itself included. (Tab order set stop by stop is left as it is
    // where it is already right going round the window, as in a screen not yet in its window.)
    if (placed_.changed(blocks) || made) ui::tabInPlace(rows_->parentWidget(), blocks);
    // What went goes once the event loop is back: a row's own button may be what changed them.
    for (QWidget* w : going) {
        w->hide();
        w->deleteLater();
    }
}

InPersonPassword* ProtectScreen::sheet() const { return sheet_.data(); }

QWidget* ProtectScreen::rowOf(ProtectStep step) const {
    return findChild<QWidget*>(QString::fromStdString(std::string(rawValue(step))));
}

void ProtectScreen::refresh() {
    progress_->set(model_.doneCount(), static_cast<int>(model_.protectSteps().size()));
    count_->setText(QString::fromStdString(count(model_)));
    const bool retry = showsTryAgain(model_), finishes = model_.canFinish(), acts = anyControlActs(model_);
    auto setRetry = [&] {
        tryAgain_->setVisible(retry);
        tryAgain_->setEnabled(!model_.protecting());
    };
    auto setFinish = [&] { finish_->setEnabled(finishes); };
    // A footer button about to wait while it has the keyboard (Try again, pressed, waits for its
    // run) gives it up first, once the other button stands as it will: to the first control that
    // can act, or to the screen itself. The keyboard waiting on the screen while every control
    // waited goes to the first that can act, once one can, though not within the press of Try
    // again that put it there.
    QWidget* keys = QApplication::focusWidget();
    if (keys == tryAgain_ && !(retry && !model_.protecting())) {
        setFinish();
        // A run that has just started sets every step not done to work in turn, for as far as it
        // goes, whatever the steps answer, and each one's button goes as the run comes to it: the
        // keyboard passes them all, or a screen reader would be told of a control that is gone a
        // moment or a minute later.
        std::vector<const QWidget*> passing{tryAgain_};
        if (model_.protecting())
            for (ProtectStep step : model_.notDone())
                if (auto row = rowViews_.find(step); row != rowViews_.end() && row->second->button())
                    passing.push_back(row->second->button());
        ScreenKeys::giveTo(this, passing);
        setRetry();
    } else if (keys == finish_ && !finishes) {
        setRetry();
        ScreenKeys::giveTo(this, {finish_});
        setFinish();
    } else {
        setRetry();
        setFinish();
        if (keys == this && acts && !controlActed_ && !pressingTryAgain_) ScreenKeys::giveTo(this);
    }
    controlActed_ = acts;
}

void ProtectScreen::presentSheet() {
    if (model_.showingSecret() && !sheet_) {
        sheet_ = new InPersonPassword(model_, window());
        sheet_->open();
    } else if (!model_.showingSecret() && sheet_) {
        InPersonPassword* closing = sheet_;
        sheet_ = nullptr;
        closing->close();
        closing->deleteLater();
    }
}

}  // namespace quindle
