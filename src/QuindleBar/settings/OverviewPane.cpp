/*
 * Turns the model's snapshot into the texts and figures of a summary page and draws them.
 * content() works out the changing texts from the snapshot, the time and a calendar without
 * touching a widget; build() draws the stored content_. A changed snapshot goes through follow(),
 * which builds again only if the content differs. Each build deletes the previous body and makes a
 * new one, except for the signed-out card, which sits outside the body and is kept between builds
 * while it applies. Pointers into the body are therefore good only until the next build.
 */
#include "settings/OverviewPane.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

// Qt's "slots" keyword would take the week's own member of that name (rules/Week.h); nothing
// here declares a Qt slot.
#undef slots

#include "engine/EventCounts.h"
#include "ground/BlocksNothing.h"
#include "ground/Model.h"
#include "rules/Week.h"
#include "ui/Flow.h"
#include "ui/Icons.h"
#include "ui/Look.h"
#include "ui/PageKit.h"
#include "ui/Row.h"
#include "ui/SectionKit.h"

namespace quindle {

namespace {

using Stats = Snapshot::Stats;

/// Whole minutes as people read a length of time; a sum too large to count in seconds is held
/// at the largest that can.
std::string minutesText(int64_t minutes) { return durationText(eventCounts::multiplyClamped(minutes, 60)); }

std::string count(int64_t n) { return std::to_string(n); }

/// A count and its noun, which is singular for one: "1 freeze", "3 freezes".
std::string counted(int64_t n, const std::string& one, const std::string& many) {
    return count(n) + " " + (n == 1 ? one : many);
}

/// The sum of two counts, held at the ends of the range rather than wrapping.
int64_t sum(int64_t a, int64_t b) {
    int64_t out = 0;
    // Two numbers overflow only when they share a sign, so the sign of a alone tells which end was
    // passed: INT64_MAX + 1 gives INT64_MAX.
    if (__builtin_add_overflow(a, b, &out)) return a > 0 ? INT64_MAX : INT64_MIN;
    return out;
}

// The result points into s.sets and is good only as long as that vector is unchanged; null means
// no set has the name.
const Snapshot::SetInfo* setNamed(const Snapshot& s, const std::string& name) {
    for (const auto& set : s.sets)
        if (set.name == name) return &set;
    return nullptr;
}

/// A setting chip: a dot (emerald when on) and the caption, on a faint capsule.
class SettingChip : public QWidget {
public:
    SettingChip(const OverviewPane::Chip& chip, QWidget* parent) : QWidget(parent), on_(chip.on) {
        setObjectName("chip");
        setProperty("on", chip.on);
        auto* row = new QHBoxLayout(this);
        // The left margin leaves room for the dot that paintEvent draws: 10 before it, 7 for its
        // width and 6 up to the caption. The same 10 and 7 appear there, so they must change
        // together.
        row->setContentsMargins(10 + 7 + 6, 4, 10, 4);
        label_ = ui::sectionLabel(chip.text, Brand::TextStyle::caption, QFont::Normal, ui::Look::primary(palette()), this);
        label_->setWordWrap(false);
        label_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        row->addWidget(label_);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QLabel* label() const { return label_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Look::paintBox(p, rect(), height() / 2.0, ui::Look::primary(palette(), 0.07));
        const QColor dot = on_ ? Brand::emerald : ui::Look::primary(palette(), 0.3);
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QRectF(10, (height() - 7) / 2.0, 7, 7));
    }

private:
    bool on_;
    QLabel* label_;
};

/// A large statistic: the label, the value in large figures (shrinking to fit) and the detail.
class BigStat : public ui::GroupBox {
public:
    BigStat(const OverviewPane::Stat& stat, QWidget* parent) : ui::GroupBox(nullptr, parent) {
        setObjectName("bigStat");
        const QColor secondary = ui::Look::secondary(palette());
        content()->setContentsMargins(14, 14, 14, 14);
        content()->setSpacing(3);
        auto* label = ui::sectionLabel(stat.label, Brand::TextStyle::caption, QFont::DemiBold, secondary, this);
        label->setObjectName("label");
        content()->addWidget(label);
        value_ = new QLabel(QString::fromStdString(stat.value), this);
        value_->setObjectName("value");
        value_->setTextFormat(Qt::PlainText);
        value_->setFont(ui::Look::sized(28, QFont::Bold));
        // Lets the layout make the tile narrower than the figure. At the label's usual minimum
        // width the text would hold the tile open and resizeEvent would have nothing to shrink.
        value_->setMinimumWidth(1);
        content()->addWidget(value_);
        auto* detail = ui::sectionLabel(stat.detail, Brand::TextStyle::caption, QFont::Normal, secondary, this);
        detail->setObjectName("detail");
        // At most two lines.
        detail->setMaximumHeight(2 * detail->fontMetrics().lineSpacing());
        content()->addWidget(detail);
        content()->addStretch(1);
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        ui::GroupBox::resizeEvent(event);
        // A value wider than the tile shrinks, down to 60 % of its size.
        const int room = std::max(1, width() - 28);
        double points = 28;
        // Every resize starts again from 28, so the figure grows back when the tile widens. It
        // steps down by 1 while above 16.8, so the smallest size tried is 16, and a value still
        // too wide there is left at that size.
        QFont f = ui::Look::sized(points, QFont::Bold);
        while (points > 28 * 0.6 && QFontMetrics(f).horizontalAdvance(value_->text()) > room) {
            points -= 1;
            f = ui::Look::sized(points, QFont::Bold);
        }
        value_->setFont(f);
    }

private:
    QLabel* value_;
};

/// A small statistic: a row with the label, the detail as its hint and the value at its end.
QWidget* smallStat(const OverviewPane::Stat& stat) {
    auto* value = new QLabel(QString::fromStdString(stat.value));
    value->setObjectName("value");
    value->setTextFormat(Qt::PlainText);
    value->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
    auto* row = new ui::Row(stat.label, stat.detail, value);
    row->setObjectName("smallStat");
    return row;
}

/// The 1-wide rule between two small statistics.
class Rule : public QWidget {
public:
    explicit Rule(QWidget* parent = nullptr) : QWidget(parent) {
        setFixedWidth(1);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), ui::Look::primary(palette(), ui::Look::hairline));
    }
};

/// A set's bar: the faint track and, from 1 minute, the cobalt share of the scale.
class Bar : public QWidget {
public:
    Bar(int64_t minutes, int64_t scale, QWidget* parent) : QWidget(parent), minutes_(minutes), scale_(scale) {
        // barWidths() finds bars by this object name and casts what it finds to Bar, so nothing
        // else inside the By set group may carry it.
        setObjectName("bar");
        setFixedHeight(8);
        setMinimumWidth(40);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    double filled() const { return OverviewPane::barWidth(minutes_, scale_, width()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        ui::Look::paintBox(p, QRectF(0, 0, width(), 8), 4, ui::Look::primary(palette(), ui::Look::hairline));
        const double fill = filled();
        if (fill > 0) ui::Look::paintBox(p, QRectF(0, 0, fill, 8), 4, Brand::cobalt);
    }

private:
    int64_t minutes_, scale_;
};

}  // namespace

// Chooses the unit by whole days and rounds down: 13 days stay "13 days", 14 give "2 weeks", 60
// give "2 months", 364 give "12 months" and 729 still "1 year". Months count as 30 days and years
// as 365. Less than a day gives nothing.
std::optional<std::string> OverviewPane::span(Date since, Date now) {
    const double seconds = now - since;
    if (!(seconds >= 86400)) return std::nullopt;  // also a date in the future, or not a number
    // Converting a double beyond the range of int64_t is undefined, so very large spans, infinity
    // included, are held at 1e15 seconds before the cast.
    const int64_t d = seconds >= 1e15 ? static_cast<int64_t>(1e15 / 86400) : static_cast<int64_t>(seconds / 86400);
    if (d <= 13) return d == 1 ? "1 day" : std::to_string(d) + " days";
    if (d <= 59) return std::to_string(d / 7) + " weeks";
    if (d <= 364) return std::to_string(d / 30) + " months";
    return std::to_string(d / 365) + (d < 730 ? " year" : " years");
}

// No start date reads "from now"; a start less than a day old, or one in the future, gives no span
// and reads "since today".
std::string OverviewPane::protectedTitle(const Snapshot& s, Date now) {
    if (!s.stats.protectedSince) return "Protected from now";
    auto words = span(*s.stats.protectedSince, now);
    return words ? "Protected for " + *words : "Protected since today";
}

std::string OverviewPane::guardianLine(const Snapshot& s) {
    if (s.guardianEmail.empty()) return "You have no Zorivode yet. Name one in Setup.";
    // Only the exact status "accepted" counts; whatever else is stored reads as still waiting.
    if (s.guardianStatus == "accepted") return "Your Zorivode, " + s.guardianEmail + ", has accepted.";
    return "Waiting for " + s.guardianEmail + " to accept.";
}

// With a track of 200 and a scale of 60, 30 minutes fill 100, while 1 minute would fill 3.3 and is
// raised to 8, the width at which both round ends of radius 4 fit. The limit to the track comes
// last, so a track narrower than 8 is filled but not overrun. A scale below 1 counts as 1, which
// avoids dividing by zero.
double OverviewPane::barWidth(int64_t minutes, int64_t scale, double track) {
    if (minutes < 1 || track <= 0) return 0;
    const double share = track * static_cast<double>(minutes) / static_cast<double>(std::max<int64_t>(scale, 1));
    return std::min(track, std::max(8.0, share));
}

std::string OverviewPane::signedOutDetailFor(const Snapshot& s) {
    return blocksNothing(s) ? signedOutDetail : signedOutBlockingDetail;
}

OverviewPane::Content OverviewPane::content(const Snapshot& s, Date now, const Calendar& calendar) {
    Content c;
    const Stats& st = s.stats;
    c.signedOut = s.signedOut();
    if (c.signedOut) c.signedOutDetail = signedOutDetailFor(s);
    c.title = protectedTitle(s, now);
    if (st.protectedSince) c.subtitle = "Since " + whenText(*st.protectedSince, calendar, now) + ". ";
    // The subtitle may already hold the date sentence, hence the append; without a start date it
    // is this line alone.
    c.subtitle += guardianLine(s);
    auto chip = [](const std::string& text, bool on) { return Chip{on ? text : text + " off", on}; };
    // Safe search and the block list show as on only while s.dns is on too: with safeSearch set
    // and dns off the chip reads "Safe search off".
    c.chips = {chip("Sites blocked in every app", s.dns), chip("Safe search", s.safeSearch && s.dns),
               chip("Adult block list", s.blocklist && s.dns), chip("Breaks", s.breaks.enabled)};

    c.heading = "The last " + count(st.days) + " days";
    c.big = {
        {"Sets opened", count(st.accesses),
         minutesText(st.accessMinutes) + " open, " + count(st.refusals) + " refused"},
        {"Sites blocked", count(st.dnsBlocked), s.dns ? "lookups, in every app" : "Block sites in every app is off"},
        {"Forced breaks", count(st.breaksForced), minutesText(st.breakMinutes) + " with the screen locked"},
    };
    // build() reads these by index in two pairs, so there must be four, and their order decides
    // which stand side by side. Two freezes and one focus session show as 3, with "2 freezes, 1
    // focus session" as the detail.
    c.small = {
        {"Made stricter", count(st.tightened), "took effect at once"},
        {"Relaxed", count(st.loosened), "after the wait, or approved"},
        {"Admin windows", count(st.adminWindows), minutesText(st.adminMinutes) + " as administrator"},
        {"Freezes and focus", count(sum(st.freezes, st.focuses)),
         counted(st.freezes, "freeze", "freezes") + ", " + counted(st.focuses, "focus session", "focus sessions")},
    };

    // The longest time sets one scale for all bars: with sets of 30 and 120 minutes and a scale of
    // 120, the first fills a quarter of its track.
    for (const auto& set : st.sets) c.scale = std::max(c.scale, set.minutes);
    for (const auto& set : st.sets) {
        SetLine line;
        line.name = set.name;
        // The statistics can name a set that the snapshot does not list; its line is kept, with no
        // members for the tile.
        if (const auto* info = setNamed(s, set.name)) line.members = ui::Member::list(info->sites, info->apps, info->categories);
        line.minutes = set.minutes;
        // Refusals alone count as use: 0 openings and 3 refusals read "opened 0 times, 3 refused"
        // rather than "Not opened".
        line.opened = set.accesses != 0 || set.refusals != 0;
        if (line.opened) {
            line.time = minutesText(set.minutes);
            line.counts = ", opened " + count(set.accesses) + (set.accesses == 1 ? " time" : " times") + ", " +
                          count(set.refusals) + " refused";
        }
        c.sets.push_back(std::move(line));
    }
    for (const auto& app : st.appsQuit) c.appsQuit.push_back(app.name + "  " + count(app.count));
    return c;
}

OverviewPane::OverviewPane(Model& model, const Snapshot& s, std::function<void()> openSetup, QWidget* parent)
    : QWidget(parent), model_(model), openSetup_(std::move(openSetup)) {
    setObjectName("overviewPane");
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(18);
    content_ = content(s, model_.wallClock().now(), Calendar());
    build();
    connect(&model_, &Model::snapChanged, this, [this] {
        // If the model holds no snapshot when the signal comes, the pane keeps what it last
        // showed.
        if (model_.snap()) follow(*model_.snap());
    });
}

void OverviewPane::follow(const Snapshot& s) {
    // The clock is read afresh here, so an unchanged snapshot can still give new text, such as "1
    // day" turning to "2 days".
    Content next = content(s, model_.wallClock().now(), Calendar());
    // Building deletes the widgets, so equal content returns early and leaves the drawn body
    // undisturbed.
    if (next == content_) return;
    content_ = std::move(next);
    build();
}

std::vector<double> OverviewPane::barWidths() const {
    std::vector<double> out;
    if (!bySet_) return out;
    for (auto* bar : bySet_->findChildren<QWidget*>("bar")) out.push_back(static_cast<const Bar*>(bar)->filled());
    return out;
}

void OverviewPane::build() {
    // Deletes the last drawing at once, with the hero, statistics and set lines inside it. hero_
    // and bySet_ may point into it, so each is assigned again below before use; the signed-out
    // card is a child of the pane and survives.
    delete body_;
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    const Content& c = content_;
    const QColor secondary = ui::Look::secondary(palette());
    const QColor primary = ui::Look::primary(palette());

    // 1. The protection, or the card of a Mac nobody protects. The card stands above the body and
    // stays while the Mac stays signed out, so that its button keeps the keyboard as the figures
    // below move.
    if (c.signedOut) {
        if (signedOut_) {
            signedOut_->setContent("shield.slash", ui::Look::orange, signedOutTitle, c.signedOutDetail);
        } else {
            setupButton_ = new QPushButton("Open Setup");
            ui::Look::makeAccent(setupButton_, Brand::cobalt);
            connect(setupButton_, &QPushButton::clicked, this, [this] {
                if (openSetup_) openSetup_();
            });
            signedOut_ = new ui::HeroCard("shield.slash", ui::Look::orange, signedOutTitle, c.signedOutDetail, 44,
                                          setupButton_, this);
            signedOut_->setObjectName("signedOut");
            // Index 0 keeps the card above the body, which is added at the end of this method.
            stack_->insertWidget(0, signedOut_);
        }
        hero_ = signedOut_;
    } else {
        if (signedOut_) {
            // Its own click may be what led here.
            signedOut_->hide();
            signedOut_->deleteLater();
        }
        // Clearing the pointer now, ahead of the delayed deletion, makes the next signed-out
        // content build a new card instead of reusing one about to go.
        signedOut_ = nullptr;
        setupButton_ = nullptr;
        auto* hero = new ui::GroupBox(nullptr, body);
        hero->setObjectName("hero");
        auto* row = new QHBoxLayout;
        row->setContentsMargins(18, 18, 18, 18);
        row->setSpacing(16);
        row->addWidget(new ui::HeroIcon("checkmark.shield.fill", Brand::emerald, 48, hero), 0, Qt::AlignTop);
        auto* lines = new QVBoxLayout;
        lines->setSpacing(6);
        auto* title = ui::sectionLabel(c.title, Brand::TextStyle::body, QFont::Bold, primary, hero);
        title->setObjectName("title");
        title->setFont(ui::Look::sized(20, QFont::Bold));
        lines->addWidget(title);
        auto* subtitle = ui::sectionLabel(c.subtitle, Brand::TextStyle::body, QFont::Normal, secondary, hero);
        subtitle->setObjectName("subtitle");
        lines->addWidget(subtitle);
        auto* chips = new QWidget(hero);
        chips->setObjectName("chips");
        auto* flow = new ui::Flow(8, chips);
        for (const Chip& chip : c.chips) flow->addWidget(new SettingChip(chip, chips));
        lines->addSpacing(4);
        lines->addWidget(chips);
        row->addLayout(lines, 1);
        hero->content()->addLayout(row);
        hero_ = hero;
        column->addWidget(hero_);
    }

    // 2. The statistics.
    auto* stats = new QWidget(body);
    stats->setObjectName("statistics");
    auto* statsColumn = new QVBoxLayout(stats);
    statsColumn->setContentsMargins(0, 0, 0, 0);
    statsColumn->setSpacing(10);
    auto* heading = new QLabel(QString::fromStdString(c.heading), stats);
    heading->setObjectName("heading");
    heading->setTextFormat(Qt::PlainText);
    heading->setFont(ui::Look::sized(13, QFont::DemiBold));
    heading->setContentsMargins(2, 0, 0, 0);
    statsColumn->addWidget(heading);
    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(12);
    for (const Stat& stat : c.big) tiles->addWidget(new BigStat(stat, stats), 1);
    statsColumn->addLayout(tiles);
    auto* small = new ui::RowGroup(std::nullopt, stats);
    small->setObjectName("smallStats");
    for (size_t line = 0; line < 2; ++line) {
        if (line > 0) small->add(new ui::RowDivider);
        auto* pair = new QWidget;
        auto* pairRow = new QHBoxLayout(pair);
        pairRow->setContentsMargins(0, 0, 0, 0);
        pairRow->setSpacing(0);
        pairRow->addWidget(smallStat(c.small[2 * line]), 1);
        pairRow->addWidget(new Rule);
        pairRow->addWidget(smallStat(c.small[2 * line + 1]), 1);
        small->add(pair);
    }
    statsColumn->addWidget(small);
    column->addWidget(stats);

    // 3. By set.
    bySet_ = nullptr;
    // With no sets bySet_ stays null, the old group having gone with the old body, and barWidths()
    // returns an empty list.
    if (!c.sets.empty()) {
        auto* group = new ui::RowGroup("By set", body);
        group->setObjectName("bySet");
        const ui::AppIcons icons = [this](const std::string& id) { return model_.icon(id); };
        const QFont caption = ui::Look::font(Brand::TextStyle::caption);
        for (size_t i = 0; i < c.sets.size(); ++i) {
            const SetLine& set = c.sets[i];
            if (i > 0) group->add(new ui::RowDivider);
            auto* line = new QWidget;
            line->setObjectName("setLine");
            auto* lineRow = new QHBoxLayout(line);
            lineRow->setContentsMargins(14, 10, 14, 10);
            lineRow->setSpacing(12);
            auto* named = new QWidget(line);
            named->setFixedWidth(150);
            auto* namedRow = new QHBoxLayout(named);
            namedRow->setContentsMargins(0, 0, 0, 0);
            namedRow->setSpacing(10);
            namedRow->addWidget(new ui::FolderTile(set.members, 28, icons, named));
            auto* name = new QLabel(named);
            name->setObjectName("name");
            name->setTextFormat(Qt::PlainText);
            name->setFont(ui::Look::font(Brand::TextStyle::body, QFont::DemiBold));
            // The room is the fixed column of 150, less the tile of 28 and the spacing of 10.
            // Eliding measures with the label's font, so the font must be set first; the tooltip
            // keeps the full name.
            name->setText(name->fontMetrics().elidedText(QString::fromStdString(set.name), Qt::ElideRight, 150 - 28 - 10));
            name->setToolTip(QString::fromStdString(set.name));
            namedRow->addWidget(name, 1);
            lineRow->addWidget(named, 0, Qt::AlignVCenter);
            lineRow->addWidget(new Bar(set.minutes, c.scale, line), 1, Qt::AlignVCenter);
            auto* usage = new QWidget(line);
            usage->setObjectName("usage");
            usage->setFixedWidth(210);
            auto* usageRow = new QHBoxLayout(usage);
            usageRow->setContentsMargins(0, 0, 0, 0);
            usageRow->setSpacing(0);
            usageRow->addStretch(1);
            // One label for the figure and its counts, so the two runs sit as one sentence; two
            // labels left a gap between them whenever the column had room to spare.
            auto* label = new QLabel(usage);
            label->setFont(caption);
            QPalette p = label->palette();
            p.setColor(QPalette::WindowText, secondary);
            label->setPalette(p);
            if (!set.opened) {
                label->setObjectName("notOpened");
                label->setTextFormat(Qt::PlainText);
                label->setText("Not opened");
            } else {
                label->setObjectName("usageText");
                label->setTextFormat(Qt::RichText);
                // Rich text is needed for the bold figure, so both runs are escaped first. The
                // three values go in with one arg call, which fills the places in a single pass,
                // so a percent sign in one value is not taken for a place marker.
                label->setText(QString("<span style=\"font-weight:600; color:%1\">%2</span>%3")
                                   .arg(primary.name(), QString::fromStdString(set.time).toHtmlEscaped(),
                                        QString::fromStdString(set.counts).toHtmlEscaped()));
            }
            usageRow->addWidget(label);
            lineRow->addWidget(usage, 0, Qt::AlignVCenter);
            group->add(line);
        }
        // These chips belong to the By set group, so they are drawn only when there is at least
        // one set line above them.
        if (!c.appsQuit.empty()) {
            group->add(new ui::RowDivider);
            auto* block = new ui::GroupBlock(8);
            block->setObjectName("appsQuit");
            block->content()->addWidget(
                ui::sectionLabel("Apps blocked outside their hours", Brand::TextStyle::caption, QFont::DemiBold, primary, block));
            auto* chips = new QWidget(block);
            auto* flow = new ui::Flow(8, chips);
            for (const std::string& app : c.appsQuit) {
                auto* chip = new QLabel(QString::fromStdString(app), chips);
                chip->setObjectName("appChip");
                chip->setTextFormat(Qt::PlainText);
                chip->setFont(caption);
                // A rounded rectangle (8) of the primary colour at 7 %, set in 8 and 3.
                const QColor fill = ui::Look::primary(palette(), 0.07);
                // alpha() gives 0 to 255, and HexArgb writes the alpha into the text colour, where
                // name() alone would drop it.
                chip->setStyleSheet(QString("QLabel { background: rgba(%1, %2, %3, %4); border-radius: 8px; "
                                            "padding: 3px 8px; color: %5; }")
                                        .arg(fill.red())
                                        .arg(fill.green())
                                        .arg(fill.blue())
                                        .arg(fill.alpha())
                                        .arg(primary.name(QColor::HexArgb)));
                flow->addWidget(chip);
            }
            block->content()->addWidget(chips);
            group->add(block);
        }
        column->addWidget(group);
        bySet_ = group;
    }

    // 4. Where the numbers come from.
    column->addWidget(new ui::FootNote("lock", footNote, body));

    // The body joins the layout only once it is complete, and body_ remembers it for the next
    // build to delete.
    stack_->addWidget(body);
    body_ = body;
}

}  // namespace quindle
