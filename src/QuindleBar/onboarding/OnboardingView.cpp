#include "onboarding/OnboardingView.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

#include <QCoreApplication>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "ground/SteadyClock.h"
#include "onboarding/DoneScreen.h"
#include "onboarding/GuardianScreen.h"
#include "onboarding/LimitScreen.h"
#include "onboarding/OnboardingFrame.h"
#include "onboarding/OnboardingScreens.h"
#include "onboarding/ProtectScreen.h"
#include "onboarding/RulesScreen.h"
#include "onboarding/ScreenKeys.h"
#include "ui/InnerScroll.h"
#include "ui/Look.h"
#include "ui/ScreenKit.h"
#include "ui/ScreenParts.h"
#include "ui/Symbols.h"

namespace quindle {

namespace {

namespace Look = ui::Look;
using Frame = OnboardingFrame::Layout;

QLabel* symbolLabel(const std::string& symbol, double side, const QColor& colour) {
    auto* label = new QLabel;
    label->setPixmap(ui::Symbols::icon(symbol, side, colour).pixmap(QSize(int(side), int(side))));
    label->setFixedSize(int(side), int(side));
    return label;
}

/// The view of the model's current screen.
QWidget* makeScreen(OnboardingModel& model) {
    using Screen = OnboardingModel::Screen;
    switch (model.screen()) {
    case Screen::welcome: return new WelcomeScreen(model);
    case Screen::email: return new EmailScreen(model);
    case Screen::code: return new CodeScreen(model);
    case Screen::password: return new PasswordScreen(model);
    case Screen::back: return new BackScreen(model);
    case Screen::guardian: return new GuardianScreen(model);
    case Screen::limit: return new LimitScreen(model);
    case Screen::rules: return new RulesScreen(model);
    case Screen::protect: return new ProtectScreen(model);
    case Screen::done: return new DoneScreen(model);
    }
    return new QWidget;
}

}  // namespace

/// The picture of the frame as it stood before a change of screen, laid over the new one and
/// fading out; the clicks pass through to the new screen beneath. Its time starts when it is first
/// drawn, with the new screen built and laid out beneath it: a start when the old screen was
/// pictured would spend the fade on making the new one, which can take most of it.
class OnboardingView::ScreenFade : public QWidget {
public:
    /// Calls `over` once the fade has run its `seconds` on `clock`.
    ScreenFade(QPixmap before, SteadyClock& clock, double seconds, std::function<void()> over, QWidget* parent)
        : QWidget(parent), before_(std::move(before)), clock_(clock), seconds_(seconds), over_(std::move(over)) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }
    ~ScreenFade() override { stop(); }
    ScreenFade(const ScreenFade&) = delete;
    ScreenFade& operator=(const ScreenFade&) = delete;

    double opacity() const { return started_ ? oldScreenOpacity(clock_.now() - *started_, seconds_) : 1; }
    /// No more frames, nor the call at the end.
    void stop() {
        if (wake_) clock_.cancel(*wake_);
        wake_.reset();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!started_) {
            started_ = clock_.now();
            nextFrame();
        }
        QPainter p(this);
        p.setOpacity(opacity());
        p.drawPixmap(0, 0, before_);
    }

private:
    /// Frames are asked for at the display's usual rate; each drawing reads the clock itself.
    static constexpr double frame = 1.0 / 60;

    void nextFrame() {
        wake_ = clock_.wakeAt(clock_.now() + frame, [this] {
            wake_.reset();
            if (clock_.now() - *started_ >= seconds_) {
                over_();
                return;
            }
            update();
            nextFrame();
        });
    }

    QPixmap before_;
    SteadyClock& clock_;
    double seconds_;
    std::function<void()> over_;
    std::optional<double> started_;
    std::optional<uint64_t> wake_;
};

RehearsalBanner::RehearsalBanner(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(10);
    row->addWidget(symbolLabel("theatermasks.fill", 16, Look::orange), 0, Qt::AlignVCenter);
    title_ = new QLabel(OnboardingFrame::bannerTitle);
    title_->setFont(Look::font(Brand::TextStyle::body, QFont::DemiBold));
    row->addWidget(title_, 0, Qt::AlignVCenter);
    hint_ = new QLabel(OnboardingFrame::bannerHint);
    hint_->setFont(Look::font(Brand::TextStyle::caption));
    hint_->setWordWrap(true);
    ui::tint(hint_, Look::secondary(palette()));
    // At most two lines: the wrap takes the width that is left, and no more height than two lines.
    hint_->setMaximumHeight(QFontMetrics(hint_->font()).lineSpacing() * 2 + 2);
    row->addWidget(hint_, 1, Qt::AlignVCenter);
}

void RehearsalBanner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Look::withOpacity(Look::orange, 0.12));
}

StageLine::StageLine(int stage, QWidget* parent) : QWidget(parent), stage_(stage) {
    setAccessibleName(QString::fromStdString(OnboardingFrame::stageLabel(stage)));
    setFont(Look::font(Brand::TextStyle::caption));
}

namespace {
QFont stageFont(const QFont& base, bool current) {
    QFont f = base;
    f.setWeight(current ? QFont::DemiBold : QFont::Normal);
    return f;
}
constexpr int badge = 20, joint = 26, gap = 8, inner = 6;
}  // namespace

QSize StageLine::sizeHint() const {
    int width = 0;
    for (size_t i = 0; i < OnboardingFrame::stages.size(); ++i) {
        if (i) width += gap + joint + gap;
        const QFontMetrics m(stageFont(font(), int(i) == stage_));
        width += badge + inner + m.horizontalAdvance(QString::fromUtf8(OnboardingFrame::stages[i].data(),
                                                                        qsizetype(OnboardingFrame::stages[i].size())));
    }
    return {width + 2, badge + 2};
}

void StageLine::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    double x = std::max(0, (width() - sizeHint().width()) / 2) + 1;
    const double mid = height() / 2.0;
    for (size_t n = 0; n < OnboardingFrame::stages.size(); ++n) {
        const int i = int(n);
        if (i) {
            x += gap;
            p.fillRect(QRectF(x, mid - 0.5, joint, 1), Look::primary(palette(), 0.15));
            x += joint + gap;
        }
        const QRectF disc(x, mid - badge / 2.0, badge, badge);
        if (i == stage_) {
            p.setPen(Qt::NoPen);
            p.setBrush(Brand::cobalt);
            p.drawEllipse(disc);
        }
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(i <= stage_ ? Brand::cobalt : Look::primary(palette(), 0.30), 1.5));
        p.drawEllipse(disc.adjusted(0.75, 0.75, -0.75, -0.75));
        if (i < stage_) {
            ui::Symbols::paint(p, "checkmark", disc.adjusted(5.5, 5.5, -5.5, -5.5), Brand::cobalt);
        } else {
            p.setFont(Look::sized(10.5, QFont::Bold));
            p.setPen(i == stage_ ? QColor(Qt::white) : Look::secondary(palette()));
            p.drawText(disc, Qt::AlignCenter, QString::number(i + 1));
        }
        x += badge + inner;
        const QString name = QString::fromUtf8(OnboardingFrame::stages[n].data(), qsizetype(OnboardingFrame::stages[n].size()));
        const QFont f = stageFont(font(), i == stage_);
        p.setFont(f);
        p.setPen(i == stage_ ? Look::primary(palette()) : Look::secondary(palette()));
        const double w = QFontMetricsF(f).horizontalAdvance(name);
        p.drawText(QRectF(x, 0, w + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, name);
        x += w;
    }
}

OnboardingView::OnboardingView(OnboardingModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    setMinimumSize(960, 760);
    setAutoFillBackground(true);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    if (model.backend().rehearsal()) {
        banner_ = new RehearsalBanner;
        layout_->addWidget(banner_);
    }
    stageHolder_ = new QWidget;
    auto* stageRow = new QHBoxLayout(stageHolder_);
    stageRow->setContentsMargins(0, 18, 0, 0);
    layout_->addWidget(stageHolder_);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ui::keepTabStopsInView(scroll_);
    // The page scrolls to whatever the keyboard reaches; it is no stop of its own, showing nothing.
    scroll_->setFocusPolicy(Qt::NoFocus);
    auto* page = new QWidget;
    page->setAutoFillBackground(false);
    auto* pageColumn = new QVBoxLayout(page);
    pageColumn->setContentsMargins(32, 24, 32, 24);
    pageColumn->setSpacing(0);
    pageColumn->addStretch(1);
    auto* centre = new QHBoxLayout;
    centre->addStretch(1);
    column_ = new QWidget;
    column_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    columnLayout_ = new QVBoxLayout(column_);
    columnLayout_->setContentsMargins(0, 0, 0, 0);
    columnLayout_->setSpacing(0);
    problemLine_ = new QWidget;
    auto* problemRow = new QHBoxLayout(problemLine_);
    problemRow->setContentsMargins(0, 14, 0, 0);
    problemRow->setSpacing(6);
    const QColor warning = Look::readable(Look::orange, Look::surface(palette()));
    problemRow->addWidget(symbolLabel("exclamationmark.triangle.fill", 14, warning), 0, Qt::AlignTop);
    problemText_ = new QLabel;
    problemText_->setWordWrap(true);
    problemText_->setTextFormat(Qt::PlainText);
    problemText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui::tint(problemText_, warning);
    problemRow->addWidget(problemText_, 1);
    columnLayout_->addWidget(problemLine_);
    centre->addWidget(column_, 100);
    centre->addStretch(1);
    pageColumn->addLayout(centre);
    pageColumn->addStretch(1);
    scroll_->setWidget(page);
    scroll_->viewport()->setAutoFillBackground(false);
    layout_->addWidget(scroll_, 1);

    footer_ = new QWidget;
    auto* footerColumn = new QVBoxLayout(footer_);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(0);
    footerColumn->addWidget(new ui::Hairline(0));
    auto* bar = new QWidget;
    bar->setFixedHeight(56);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(24, 0, 24, 0);
    barRow->setSpacing(0);
    back_ = new QPushButton("Back");
    connect(back_, &QPushButton::clicked, this, [this] { OnboardingFrame::goBack(model_); });
    barRow->addWidget(back_);
    barRow->addSpacing(6);
    spinner_ = new ui::BusySpinner;
    barRow->addWidget(spinner_);
    barRow->addStretch(1);
    signedIn_ = new QLabel;
    signedIn_->setFont(Look::font(Brand::TextStyle::caption));
    ui::tint(signedIn_, Look::secondary(palette()));
    barRow->addWidget(signedIn_);
    footerColumn->addWidget(bar);
    layout_->addWidget(footer_);

    connect(&model_, &OnboardingModel::screenChanged, this, &OnboardingView::showScreen);
    connect(&model_, &OnboardingModel::infoChanged, this, [this] {
        if (OnboardingFrame::remadeWithAccount(model_.screen())) showScreen();
    });
    for (auto changed : {&OnboardingModel::busyChanged, &OnboardingModel::problemChanged,
                         &OnboardingModel::sessionChanged})
        connect(&model_, changed, this, &OnboardingView::refresh);
    showScreen();
}

QEasingCurve OnboardingView::transitionCurve() {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
    return curve;
}

double OnboardingView::oldScreenOpacity(double elapsed, double seconds) {
    if (elapsed <= 0) return 1;
    if (elapsed >= seconds) return 0;
    static const QEasingCurve curve = transitionCurve();
    return 1 - curve.valueForProgress(elapsed / seconds);
}

bool OnboardingView::transitioning() const { return fade_ != nullptr; }

std::optional<double> OnboardingView::transitionOpacity() const {
    return fade_ ? std::optional(fade_->opacity()) : std::nullopt;
}

void OnboardingView::finishTransition() {
    if (!fade_) return;
    // The fade may be what calls (its end): it goes once that is over.
    fade_->stop();
    fade_->hide();
    fade_->deleteLater();
    fade_ = nullptr;
}

void OnboardingView::startTransition() {
    if (transitionSeconds_ <= 0 || !isVisible() || width() <= 0 || height() <= 0) {
        finishTransition();
        return;
    }
    // What shows now, a fade under way included: a quick second change fades from there.
    QPixmap before = grab();
    finishTransition();
    fade_ = new ScreenFade(std::move(before), model_.steadyClock(), transitionSeconds_, [this] { finishTransition(); },
                           this);
    fade_->setGeometry(rect());
    fade_->raise();
    fade_->show();
}

void OnboardingView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (fade_) fade_->setGeometry(rect());
}

void OnboardingView::showScreen() {
    // A new screen fades in; the same one drawn anew (its facts changed) is swapped as it is.
    if (shownScreen_ && *shownScreen_ != model_.screen()) startTransition();
    shownScreen_ = model_.screen();
    const Frame frame = OnboardingFrame::layoutOf(model_.screen(), model_.returning());
    delete stageLine_;
    stageLine_ = nullptr;
    if (frame.stage) {
        stageLine_ = new StageLine(*frame.stage);
        stageHolder_->layout()->addWidget(stageLine_);
        stageHolder_->layout()->setAlignment(stageLine_, Qt::AlignHCenter);
    }
    stageHolder_->setVisible(frame.stage.has_value());
    // The keyboard, where it was in the frame (or nowhere), goes to the new screen before anything
    // it may be on is hidden: a hidden control with the keyboard hands it down the chain (to Back,
    // say, itself about to go), or keeps it, unseen, where nothing else takes it.
    QWidget* keys = window()->focusWidget();
    const bool handOver = isVisible() && (!keys || keys == this || isAncestorOf(keys));
    QWidget* old = screen_;
    screen_ = makeScreen(model_);
    columnLayout_->insertWidget(0, screen_);
    column_->setMaximumWidth(frame.column);
    if (handOver) {
        // Shown now, not when the layout gets to it, so that it can take the keyboard at once.
        screen_->show();
        ScreenKeys::giveTo(screen_);
    }
    footer_->setVisible(frame.footer);
    back_->setVisible(frame.back.has_value());
    if (old) {
        // The old screen may be the sender of what brought this change; it goes once that is over.
        columnLayout_->removeWidget(old);
        old->hide();
        old->deleteLater();
    }
    scroll_->verticalScrollBar()->setValue(0);
    refresh();
    // The fade starts at its first drawing: the new screen is laid out by then, not a turn later.
    if (fade_) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

void OnboardingView::refresh() {
    back_->setEnabled(!model_.busy());
    spinner_->setVisible(model_.busy());
    problemLine_->setVisible(!model_.problem().empty());
    problemText_->setText(QString::fromStdString(model_.problem()));
    const auto account = OnboardingFrame::signedInText(model_.screen(), model_.session());
    signedIn_->setVisible(account.has_value());
    signedIn_->setText(QString::fromStdString(account.value_or("")));
}

}  // namespace quindle
