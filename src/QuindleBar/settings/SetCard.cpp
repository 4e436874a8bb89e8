#include "settings/SetCard.h"

#include "settings/SetEditor.h"

#include <QAbstractButton>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "changes/WeekEdit.h"
#include "ground/Brand.h"
#include "ground/Model.h"
#include "rules/SetLevel.h"
#include "rules/Week.h"
#include "ui/Cards.h"
#include "ui/Flow.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/Member.h"
#include "ui/OneLineLabel.h"
#include "ui/PageEdits.h"
#include "ui/PageKit.h"
#include "ui/Symbols.h"
#include "ui/WeekStrip.h"

namespace quindle {

/// Everything the header shows; it is drawn anew only when this changes.
struct SetCard::HeaderFacts {
    Snapshot::SetInfo set;
    State state;
    std::vector<std::string> asked;
    bool operator==(const HeaderFacts&) const = default;
};

namespace {

std::string plural(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

QLabel* plainLabel(const std::string& text, const QFont& font, const QColor& colour, QWidget* parent) {
    auto* label = new QLabel(QString::fromStdString(text), parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

/// A text on a filled shape: the state pill (a capsule) or a summary chip (radius 5).
class Badge : public QLabel {
public:
    Badge(const std::string& text, QColor fill, double radius, QWidget* parent)
        : QLabel(QString::fromStdString(text), parent), fill_(std::move(fill)), radius_(radius) {
        setTextFormat(Qt::PlainText);
        setContentsMargins(7, 2, 7, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override {
        {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            ui::Look::paintBox(p, QRectF(rect()), radius_ < 0 ? height() / 2.0 : radius_, fill_);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor fill_;
    double radius_;  ///< negative: a capsule
};

/// The header: a flat button whose whole padded area takes the click.
class HeaderButton : public QAbstractButton {
public:
    explicit HeaderButton(QWidget* parent) : QAbstractButton(parent) {
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!hasFocus()) return;
        QPainter p(this);
        ui::Look::paintFocusRingWithin(p, QRectF(rect()), ui::Look::groupRadius, palette());
    }
};

/// "chevron.down", turned by the card's angle.
class TurningChevron : public QWidget {
public:
    TurningChevron(const double& degrees, QWidget* parent) : QWidget(parent), degrees_(degrees) {
        setFixedSize(14, 14);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre = QRectF(rect()).center();
        p.translate(centre);
        p.rotate(degrees_);
        p.translate(-centre);
        ui::Symbols::paint(p, "chevron.down", QRectF(rect()).adjusted(2, 2, -2, -2), ui::Look::secondary(palette()));
    }

private:
    const double& degrees_;
};

}  // namespace

SetCard::State SetCard::state(const Snapshot* s, const std::string& name) {
    if (s && s->openSet == name) return {"Open", State::Colour::cobalt};
    if (s && s->pendingSet == name) return {"Opening", State::Colour::orange};
    return {"Closed", State::Colour::secondary};
}

std::optional<Snapshot::SetInfo> SetCard::asked(const Snapshot* s, const std::string& name) {
    return savedDraft::asked(s, name);
}

RuleEdits::SetDraft SetCard::baseDraft(const Snapshot* s, const Snapshot::SetInfo& set) { return savedDraft::set(s, set); }

std::vector<std::string> SetCard::chips(const Snapshot::SetInfo& set) {
    std::vector<std::string> out;
    if (auto level = setLevel::fromRawValue(set.level)) out.push_back(setLevel::title(*level));
    out.push_back(set.perDay != 0 ? durationText(set.access) + " at a time" : "Always closed");
    out.push_back(durationText(set.cooldown) + " cooldown");
    if (set.reasonMin >= 1) out.push_back("Asks for a reason");
    out.push_back(plural(set.sites.size(), "site", "sites"));
    if (!set.apps.empty()) out.push_back(plural(set.apps.size(), "app", "apps"));
    if (!set.categories.empty()) out.push_back(plural(set.categories.size(), "category", "categories"));
    return out;
}

std::string SetCard::hoursLine(const Snapshot::SetInfo& set) {
    std::string out;
    for (const auto& line : WeekWords::lines(RuleEdits::SetDraft(set).week)) {
        if (!out.empty()) out += ". ";
        out += line;
    }
    return out;
}

bool SetCard::showsBudget(const Snapshot::SetInfo& set) { return set.budget && set.budgetLeft; }

std::string SetCard::countText(const Snapshot::SetInfo& set) {
    return std::to_string(set.used) + " of " + std::to_string(set.perDay) + " today";
}

std::vector<Snapshot::Pending> SetCard::pendingHere(const Snapshot* s, const std::string& name) {
    std::vector<Snapshot::Pending> out;
    if (!s) return out;
    for (const auto& p : s->pending) {
        if (p.set != name) continue;
        if (!p.removingSites.empty() || !p.removingApps.empty() || !p.removingCategories.empty()) continue;
        out.push_back(p);
    }
    return out;
}

std::string SetCard::askedLine(const Snapshot::Pending& pending, const std::string& name, Date now,
                               const Calendar& calendar) {
    const std::string lead = "set " + name + ": ";
    std::string text = pending.text;
    for (size_t at = text.find(lead); at != std::string::npos; at = text.find(lead, at)) text.erase(at, lead.size());
    std::string line = "Asked for: " + text;
    if (pending.waitsForGuardian) return line + ". Waiting for your Zorivode.";
    return line + ". Takes effect at " + whenText(pending.appliesAt, calendar, now) + ".";
}

SetCard::SetCard(Model& model, Snapshot::SetInfo set, ui::PageEdits& edits, Expanded expanded, QWidget* parent)
    : QWidget(parent),
      model_(model),
      set_(std::move(set)),
      expanded_(std::move(expanded)),
      drafts_([this] { return baseDraft(model_.snap() ? &*model_.snap() : nullptr, set_); }) {
    setObjectName("setCard");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    group_ = new ui::RowGroup(std::nullopt, this);
    column->addWidget(group_);

    header_ = new HeaderButton(group_);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    group_->add(header_);
    connect(header_, &QAbstractButton::clicked, this, &SetCard::toggle);

    // The editor's place: empty until the editor joins it, hidden while collapsed.
    slot_ = new QWidget(group_);
    slot_->setObjectName("setEditor");
    auto* slotLayout = new QVBoxLayout(slot_);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    slotLayout->setSpacing(0);
    slot_->hide();
    group_->add(slot_);

    turning_ = new QVariantAnimation(this);
    turning_->setDuration(animationMs);
    turning_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(turning_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        turn_ = v.toDouble();
        if (chevron_) chevron_->update();
    });

    registration_ = new ui::PageEditsRegistration(this, &edits, "set." + set_.name, [this] {
        drafts_.revert();
        publish();
        if (editor_) editor_->showDraft();
    });
    buildHeader();
    seed();
    editor_ = new SetEditor(model_, *this, slot_);
    slot_->layout()->addWidget(editor_);
    syncExpanded();
}

SetCard::~SetCard() = default;

void SetCard::setSet(Snapshot::SetInfo set) {
    const Snapshot* s = model_.snap() ? &*model_.snap() : nullptr;
    const bool reseed = set != set_ || asked(s, set.name) != lastAsked_;
    set_ = std::move(set);
    buildHeader();
    if (reseed) seed();
    if (editor_) editor_->follow();
}

void SetCard::seed() {
    lastAsked_ = asked(model_.snap() ? &*model_.snap() : nullptr, set_.name);
    drafts_.seed();
    publish();
    if (editor_) editor_->showDraft();
}

DraftBinding<RuleEdits::SetDraft> SetCard::binding(std::function<void()> after) {
    return DraftBinding<RuleEdits::SetDraft>(drafts_, [this, after = std::move(after)] {
        publish();
        if (after) after();
    });
}

void SetCard::editDraft(RuleEdits::SetDraft draft) { binding().set(std::move(draft)); }

void SetCard::publish() { registration_->update(drafts_.commands(), drafts_.problem()); }

void SetCard::toggle() {
    expanded_.set(!expanded_.get());
    syncExpanded();
}

void SetCard::syncExpanded() {
    const bool want = expanded_.get();
    if (want == shownExpanded_) return;
    shownExpanded_ = want;
    const double end = want ? 180.0 : 0.0;
    turning_->stop();
    if (!isVisible()) {
        turn_ = end;
        slot_->setVisible(want);
        if (chevron_) chevron_->update();
        return;
    }
    turning_->setStartValue(turn_);
    turning_->setEndValue(end);
    turning_->start();
    if (!want) {
        slot_->hide();
        return;
    }
    // The editor fades in with the chevron's turn; the effect goes once it stands, as an effect
    // would draw the editor through a pixmap.
    auto* fade = new QGraphicsOpacityEffect(slot_);
    fade->setOpacity(0);
    slot_->setGraphicsEffect(fade);
    slot_->show();
    auto* in = new QPropertyAnimation(fade, "opacity", slot_);
    in->setDuration(animationMs);
    in->setEasingCurve(QEasingCurve::InOutQuad);
    in->setEndValue(1.0);
    connect(in, &QPropertyAnimation::finished, slot_, [slot = slot_] { slot->setGraphicsEffect(nullptr); });
    in->start(QAbstractAnimation::DeleteWhenStopped);
}

void SetCard::buildHeader() {
    const Snapshot* s = model_.snap() ? &*model_.snap() : nullptr;
    const Date now = model_.wallClock().now();
    HeaderFacts facts{set_, state(s, set_.name), {}};
    for (const auto& p : pendingHere(s, set_.name)) facts.asked.push_back(askedLine(p, set_.name, now));
    if (headerContent_ && shownFacts_ && *shownFacts_ == facts) return;
    // The header is one button to assistive technology: it reads the set and its state.
    header_->setAccessibleName(QString::fromStdString(set_.name));
    header_->setAccessibleDescription(QString::fromStdString(facts.state.text));

    delete headerContent_;
    asked_.clear();
    headerContent_ = new QWidget(header_);
    // Inside a button the texts would take the button's text colour; the header reads as the card.
    headerContent_->setBackgroundRole(QPalette::Window);
    headerContent_->setForegroundRole(QPalette::WindowText);
    header_->layout()->addWidget(headerContent_);
    const QPalette pal = palette();
    const QColor surface = ui::Look::cardSurface(pal);
    auto* line = new QHBoxLayout(headerContent_);
    line->setContentsMargins(14, 14, 14, 14);
    line->setSpacing(12);

    auto* tile = new ui::FolderTile(ui::Member::list(set_.sites, set_.apps, set_.categories), 40,
                                    [this](const std::string& id) { return model_.icon(id); }, headerContent_);
    line->addWidget(tile, 0, Qt::AlignVCenter);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    auto* top = new QHBoxLayout;
    top->setSpacing(8);
    // A name can be 32 letters long: cut short, it leaves the card the window's width.
    name_ = new ui::OneLineLabel(QString::fromStdString(set_.name), headerContent_);
    name_->setFont(ui::Look::sized(15, QFont::Bold));
    top->addWidget(name_, 0, Qt::AlignVCenter);

    QColor ink, fill;
    switch (facts.state.colour) {
    case State::Colour::cobalt:
        ink = ui::Look::readable(Brand::cobalt, surface);
        fill = ui::Look::withOpacity(Brand::cobalt, 0.12);
        break;
    case State::Colour::orange:
        ink = ui::Look::readable(ui::Look::orange, surface);
        fill = ui::Look::withOpacity(ui::Look::orange, 0.12);
        break;
    case State::Colour::secondary:
        ink = ui::Look::primary(pal, 0.75);
        fill = ui::Look::primary(pal, 0.12);
        break;
    }
    auto* pill = new Badge(facts.state.text, fill, -1, headerContent_);
    pill->setFont(ui::Look::font(Brand::TextStyle::caption2, QFont::DemiBold));
    QPalette pillPal = pill->palette();
    pillPal.setColor(QPalette::WindowText, ink);
    pill->setPalette(pillPal);
    pill_ = pill;
    top->addWidget(pill_, 0, Qt::AlignVCenter);

    count_ = nullptr;
    if (showsBudget(set_)) {
        usage_ = new ui::BudgetBar(*set_.budgetLeft, *set_.budget, set_.budgetWeekly, Brand::cobalt, headerContent_);
        top->addWidget(usage_, 0, Qt::AlignVCenter);
    } else {
        usage_ = new ui::Meter(set_.used, set_.perDay, Brand::cobalt, headerContent_);
        top->addWidget(usage_, 0, Qt::AlignVCenter);
        count_ = plainLabel(countText(set_), ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(pal),
                            headerContent_);
        top->addWidget(count_, 0, Qt::AlignVCenter);
    }
    top->addStretch(1);
    texts->addLayout(top);

    hours_ = plainLabel(hoursLine(set_), ui::Look::font(Brand::TextStyle::caption), ui::Look::secondary(pal),
                        headerContent_);
    hours_->setWordWrap(true);
    texts->addWidget(hours_);

    chips_ = chips(set_);
    auto* chipBox = new QWidget(headerContent_);
    auto* flow = new ui::Flow(5, chipBox);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& text : chips_) {
        auto* chip = new Badge(text, ui::Look::primary(pal, 0.08), 5, chipBox);
        chip->setFont(ui::Look::font(Brand::TextStyle::caption));
        flow->addWidget(chip);
    }
    texts->addWidget(chipBox);

    const QColor orange = ui::Look::readable(ui::Look::orange, surface);
    for (const auto& text : facts.asked) {
        auto* row = new QHBoxLayout;
        row->setSpacing(5);
        auto* glass = new QLabel(headerContent_);
        glass->setPixmap(ui::Symbols::icon("hourglass", 12, orange).pixmap(12, 12));
        row->addWidget(glass, 0, Qt::AlignTop);
        auto* label = plainLabel(text, ui::Look::font(Brand::TextStyle::caption, QFont::DemiBold), orange,
                                 headerContent_);
        label->setWordWrap(true);
        row->addWidget(label, 1);
        texts->addLayout(row);
        asked_.push_back(label);
    }
    line->addLayout(texts, 1);
    line->addSpacing(8);

    auto* strip = new ui::WeekStrip(RuleEdits::SetDraft(set_).week, 9, 34, true, headerContent_);
    line->addWidget(strip, 0, Qt::AlignVCenter);
    chevron_ = new TurningChevron(turn_, headerContent_);
    line->addWidget(chevron_, 0, Qt::AlignVCenter);

    // Clicks anywhere in the header are the header's.
    for (auto* child : headerContent_->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
    headerContent_->setAttribute(Qt::WA_TransparentForMouseEvents);
    shownFacts_ = std::make_unique<HeaderFacts>(std::move(facts));
    headerContent_->show();
}

}  // namespace quindle
