// The Overview pane: the age of the protection, the hero and its chips, the statistics, the
// "By set" lines and bars, and the signed-out card.

#include <cmath>
#include <functional>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "Patience.h"
#include "SettingsTesting.h"
#include "settings/OverviewPane.h"
#include "ui/PageKit.h"

namespace quindle {
namespace {

// Checks the pane on two levels. The text tests call content() and its helpers as plain functions
// of a snapshot, a time and a calendar, mostly starting from protectedMac() and changing a few
// fields. The widget tests build a real pane through open(), read back its labels, bars and
// shown() content, and use serve() followed by poll() to bring in a later snapshot.
constexpr double hour = 3600, day = 86400;
const Date now = Date::since1970(1'780'000'000);

/// A Mac handed to an accepted Zorivode, with every blocking setting on.
Snapshot protectedMac() {
    Snapshot s;
    s.now = now;
    s.memberEmail = "alex@example.com";
    s.guardianEmail = "robin@example.net";
    s.guardianStatus = "accepted";
    s.guardianReady = true;
    s.dns = s.safeSearch = s.blocklist = true;
    s.breaks.enabled = true;
    // The statistics have a length but no protectedSince, so this Mac reads "Protected from now"
    // until a test gives it a date.
    s.stats.days = 7;
    return s;
}

// Time and zone are fixed here, so the expected texts do not depend on the clock or the time zone
// of the machine running the tests.
OverviewPane::Content contentOf(const Snapshot& s) { return OverviewPane::content(s, now, Calendar("Europe/London")); }

TEST(OverviewTexts, TheAgeOfTheProtection) {
    // The rows sit on both sides of each change of unit: days up to 13, weeks from 14, months from
    // 60, years from 365. The rest is dropped: 59 days are 8 whole weeks, 729 days are 1 whole
    // year, and 364 days read as 12 months, which fits months of 30 days. A start 5 days in the
    // future counts as today.
    const struct {
        double ago;
        const char* title;
    } cases[] = {
        {23 * hour, "Protected since today"},   {24 * hour, "Protected for 1 day"},
        {13 * day, "Protected for 13 days"},    {14 * day, "Protected for 2 weeks"},
        {59 * day, "Protected for 8 weeks"},    {60 * day, "Protected for 2 months"},
        {364 * day, "Protected for 12 months"}, {365 * day, "Protected for 1 year"},
        {729 * day, "Protected for 1 year"},    {730 * day, "Protected for 2 years"},
        {-5 * day, "Protected since today"},
    };
    for (const auto& c : cases) {
        Snapshot s = protectedMac();
        s.stats.protectedSince = now - c.ago;
        EXPECT_EQ(OverviewPane::protectedTitle(s, now), c.title) << c.ago / day << " days";
        // rfind with position 0 can match only at the very start, so this is a test for the
        // prefix.
        EXPECT_EQ(contentOf(s).subtitle.rfind("Since ", 0), 0u) << "the date leads the subtitle";
    }
    // Neither an instant start nor a date that is not a number has a span. The second needs care
    // because every ordered comparison with NaN is false, so a plain "less than" check lets it
    // through.
    EXPECT_FALSE(OverviewPane::span(now, now));
    EXPECT_FALSE(OverviewPane::span(Date::since1970(std::nan("")), now));
    // The span here is about 1e295 days, while int64_t ends near 9.2e18. Converting such a double
    // to an integer is undefined in C++, so the value has to be limited first.
    const auto absurd = OverviewPane::span(Date::since1970(-1e300), now);
    ASSERT_TRUE(absurd) << "an absurd date is held, not overflowed";
    EXPECT_TRUE(absurd->ends_with(" years"));

    Snapshot s = protectedMac();
    EXPECT_EQ(OverviewPane::protectedTitle(s, now), "Protected from now");
    EXPECT_EQ(contentOf(s).subtitle, "Your Zorivode, robin@example.net, has accepted.");
    s.guardianStatus = "invited";
    EXPECT_EQ(OverviewPane::guardianLine(s), "Waiting for robin@example.net to accept.");
    // The status still says "invited" here, so an empty address takes precedence over the status.
    s.guardianEmail.clear();
    EXPECT_EQ(OverviewPane::guardianLine(s), "You have no Zorivode yet. Name one in Setup.");
}

TEST(OverviewTexts, ChipsAndTilesFollowTheSettings) {
    Snapshot s = protectedMac();
    using Chip = OverviewPane::Chip;
    EXPECT_EQ(contentOf(s).chips, (std::vector<Chip>{{"Sites blocked in every app", true},
                                                     {"Safe search", true},
                                                     {"Adult block list", true},
                                                     {"Breaks", true}}));
    EXPECT_EQ(contentOf(s).big[1].detail, "lookups, in every app");
    // Without the DNS filter, Safe Search and the adult list are off whatever they say.
    s.dns = false;
    s.breaks.enabled = false;
    const auto c = contentOf(s);
    // A setting that is off keeps its chip and its place in the row; the text gains " off" and the
    // flag turns false. Safe search and the block list are still true in the snapshot, and only
    // the missing DNS filter turns their chips off.
    EXPECT_EQ(c.chips, (std::vector<Chip>{{"Sites blocked in every app off", false},
                                          {"Safe search off", false},
                                          {"Adult block list off", false},
                                          {"Breaks off", false}}));
    EXPECT_EQ(c.big[1].detail, "Block sites in every app is off");
}

TEST(OverviewTexts, StatisticsAsPlainCountsEvenWhenOdd) {
    Snapshot s = protectedMac();
    // A reference into s, so each later write through st is seen by the next contentOf(s).
    auto& st = s.stats;
    st.accesses = 3;
    st.accessMinutes = 95;
    st.refusals = 2;
    st.dnsBlocked = 1234567;
    st.breaksForced = 4;
    st.breakMinutes = 20;
    st.tightened = 5;
    st.loosened = 1;
    st.adminWindows = 2;
    st.adminMinutes = 60;
    st.freezes = 2;
    st.focuses = 7;
    using Stat = OverviewPane::Stat;
    auto c = contentOf(s);
    EXPECT_EQ(c.heading, "The last 7 days");
    EXPECT_EQ(c.big, (std::vector<Stat>{{"Sets opened", "3", "95 min open, 2 refused"},
                                        {"Sites blocked", "1234567", "lookups, in every app"},
                                        {"Forced breaks", "4", "20 min with the screen locked"}}));
    // Minutes turn into hours when they make whole ones: 60 reads "1 hour", while the 95 above
    // stays "95 min". The last tile adds two counts, 2 freezes and 7 focus sessions, to get 9.
    EXPECT_EQ(c.small, (std::vector<Stat>{{"Made stricter", "5", "took effect at once"},
                                          {"Relaxed", "1", "after the wait, or approved"},
                                          {"Admin windows", "2", "1 hour as administrator"},
                                          {"Freezes and focus", "9", "2 freezes, 7 focus sessions"}}));
    // One of each takes the singular in both halves of the detail, while the value is still the
    // sum, 2.
    st.freezes = 1;
    st.focuses = 1;
    EXPECT_EQ(contentOf(s).small.back(), (Stat{"Freezes and focus", "2", "1 freeze, 1 focus session"}));
    st.freezes = 2;
    st.focuses = 7;

    // Zero days, negative counts and sums past the range: shown as they come, never wrapped.
    st.days = 0;
    st.accesses = -3;
    // Adding the one focus session to this would overflow a signed integer, which is undefined in
    // C++. The sum has to stop at the maximum, as the check on small[3] expects.
    st.freezes = INT64_MAX;
    st.focuses = 1;
    st.accessMinutes = INT64_MAX;
    c = contentOf(s);
    EXPECT_EQ(c.heading, "The last 0 days");
    EXPECT_EQ(c.big[0].value, "-3");
    EXPECT_EQ(c.small[3].value, std::to_string(INT64_MAX));
    // Only the presence of a text is required for so many minutes; its wording is left open.
    EXPECT_FALSE(c.big[0].detail.empty());
}

TEST(OverviewTexts, SetLinesAndTheirBars) {
    Snapshot s = protectedMac();
    Snapshot::SetInfo news;
    news.name = "news";
    news.sites = {"bbc.co.uk"};
    s.sets = {news};
    // The numbers are times opened, minutes open and refusals: {"long", 3, 600, 1} becomes "10
    // hours, opened 3 times, 1 refused". Only news is also among the snapshot's sets, so only its
    // line can have members.
    s.stats.sets = {{"news", 1, 1, 0}, {"gone", 0, 0, 2}, {"long", 3, 600, 1}, {"idle", 0, 0, 0}};
    s.stats.appsQuit = {{"Chess", 12345}};
    const auto c = contentOf(s);
    ASSERT_EQ(c.sets.size(), 4u);
    // The scale is the longest time of all the lines, the 600 minutes of "long", so that bar fills
    // its track.
    EXPECT_EQ(c.scale, 600);
    EXPECT_EQ(c.sets[0].time + c.sets[0].counts, "1 min, opened 1 time, 0 refused");
    EXPECT_EQ(c.sets[0].members.size(), 1u);
    EXPECT_EQ(c.sets[1].time + c.sets[1].counts, "0 min, opened 0 times, 2 refused");
    EXPECT_TRUE(c.sets[1].members.empty()) << "a set no longer in the snapshot has an empty tile";
    EXPECT_EQ(c.sets[2].time + c.sets[2].counts, "10 hours, opened 3 times, 1 refused");
    // All three numbers of "idle" are zero. "gone" was not opened either, but its 2 refusals are
    // still spelled out in its line.
    EXPECT_FALSE(c.sets[3].opened) << "Not opened";
    EXPECT_EQ(c.appsQuit, std::vector<std::string>{"Chess  12345"});

    // In proportion this would be 1 / 600 * 300 = 0.5, too thin to see, so it is raised to 8.
    EXPECT_EQ(OverviewPane::barWidth(1, 600, 300), 8) << "the least a filled bar is";
    EXPECT_EQ(OverviewPane::barWidth(600, 600, 300), 300);
    EXPECT_EQ(OverviewPane::barWidth(300, 600, 300), 150);
    // Zero and negative values get no bar at all; the least width applies only to something above
    // zero.
    EXPECT_EQ(OverviewPane::barWidth(0, 1, 300), 0);
    EXPECT_EQ(OverviewPane::barWidth(-5, 1, 300), 0);
    // A scale of 0 must not become a divisor. A positive value then simply fills the track.
    EXPECT_EQ(OverviewPane::barWidth(5, 0, 300), 300) << "never past the track";
    // On a track of 4 the track's own width wins over the least width of 8.
    EXPECT_EQ(OverviewPane::barWidth(5, 1, 4), 4);
}

TEST(OverviewTexts, TheSignedOutCardSaysNothingIsBlockedOnlyWhenSo) {
    // A snapshot with nothing filled in counts as signed out. The cases below start from one too,
    // and add only the trial flag and what may be blocked.
    Snapshot s;
    ASSERT_TRUE(s.signedOut());
    EXPECT_EQ(contentOf(s).signedOutDetail, OverviewPane::signedOutDetail);

    Snapshot::SetInfo news;
    news.name = "news";
    struct Case {
        const char* what;
        std::function<void(Snapshot&)> make;
        bool nothingBlocked;
    };
    // The first two cases differ only in openSet: a closed set means something is blocked, and
    // opening the only set leaves nothing blocked. Their lambdas hold news by reference, so it has
    // to outlive this table.
    const std::vector<Case> cases{
        {"a trial Mac whose daemon blocks the closed set", [&](Snapshot& m) { m.sets = {news}; }, false},
        {"the only set open", [&](Snapshot& m) { m.sets = {news}; m.openSet = "news"; }, true},
        {"a site always blocked", [](Snapshot& m) { m.alwaysBlocked = {"example.com"}; }, false},
        {"an application always closed", [](Snapshot& m) { m.alwaysApps = {"com.example.game"}; }, false},
        {"a category always blocked", [](Snapshot& m) { m.alwaysCategories = {"gambling"}; }, false},
    };
    for (const Case& c : cases) {
        Snapshot m;
        m.trial = true;
        c.make(m);
        const OverviewPane::Content content = contentOf(m);
        EXPECT_TRUE(content.signedOut) << c.what;
        EXPECT_EQ(content.signedOutDetail,
                  c.nothingBlocked ? OverviewPane::signedOutDetail : OverviewPane::signedOutBlockingDetail)
            << c.what;
        // Looks at the words themselves, because the comparison above would still pass if both
        // constants carried the same sentence.
        EXPECT_EQ(content.signedOutDetail.find("Nothing is blocked") != std::string::npos, c.nothingBlocked) << c.what;
    }
    // A protected Mac has no such card at all.
    EXPECT_EQ(contentOf(protectedMac()).signedOutDetail, "");
}

// Shows a real pane over a served snapshot and counts in setups how often the pane calls its setup
// callback.
class OverviewWidget : public test::SettingsFixture {
protected:
    OverviewPane& open(const Snapshot& s) {
        serve(s);
        make();
        pane = std::make_unique<OverviewPane>(*model, s, [this] { ++setups; });
        pane->resize(820, 900);
        pane->show();
        // An ASSERT macro returns without a value and so cannot be used in a function that returns
        // a reference; a failure here is recorded and the test goes on.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get(), test::patienceMs));
        return *pane;
    }
    // The pane was handed the model and a callback that writes to setups, so it is destroyed while
    // the rest of the fixture is still whole.
    ~OverviewWidget() override { pane.reset(); }

    std::unique_ptr<OverviewPane> pane;
    int setups = 0;
};

// Collects labels at every depth, hidden ones included, so finding a text here shows that it
// exists in the pane and not that it is visible.
QStringList texts(const QWidget* root) {
    QStringList out;
    for (auto* label : root->findChildren<QLabel*>())
        if (!label->text().isEmpty()) out << label->text();
    return out;
}

TEST_F(OverviewWidget, SignedOutShowsTheOrangeCardButKeepsTheStatistics) {
    Snapshot s;
    s.stats.days = 7;
    s.stats.sets = {{"news", 1, 5, 0}};
    auto& p = open(s);
    ASSERT_TRUE(p.setupButton());
    EXPECT_EQ(p.hero()->objectName(), "signedOut");
    EXPECT_TRUE(texts(&p).contains(OverviewPane::signedOutTitle));
    EXPECT_TRUE(texts(&p).contains(OverviewPane::signedOutDetail));
    EXPECT_FALSE(texts(&p).contains("Protected from now"));
    EXPECT_TRUE(texts(&p).contains("The last 7 days"));
    EXPECT_TRUE(texts(&p).contains(OverviewPane::footNote));
    QTest::mouseClick(p.setupButton(), Qt::LeftButton);
    EXPECT_EQ(setups, 1);
}

TEST_F(OverviewWidget, TheHeroTellsTheTimeByTheModelsWallClock) {
    // By the machine's clock this Mac has been protected for years; by the model's, 13 days.
    const ManualClock stopped(Date::since1970(1.7e9));
    // The clock is put in place before open() makes the model.
    wall = &stopped;
    Snapshot s = protectedMac();
    s.stats.protectedSince = stopped.now() - 13 * 86400.0;
    auto& p = open(s);
    EXPECT_EQ(p.shown().title, "Protected for 13 days");
    serve(s);
    poll();
    EXPECT_EQ(p.shown().title, "Protected for 13 days") << "and again at the next snapshot";
}

TEST_F(OverviewWidget, ProtectedHeroBarsAndFollowingTheSnapshot) {
    Snapshot s = protectedMac();
    s.stats.sets = {{"short", 1, 1, 0}, {"long", 2, 600, 0}, {"none", 0, 0, 0}};
    auto& p = open(s);
    EXPECT_EQ(p.hero()->objectName(), "hero");
    EXPECT_FALSE(p.setupButton());
    EXPECT_EQ(p.hero()->findChildren<QWidget*>("chip").size(), 4);
    ASSERT_TRUE(p.bySet());
    // The bars are scaled to 600 minutes: 1 minute gets the least width of 8 and an unopened set
    // gets 0. The longest bar depends on the layout, so it is only required to be wider than 100.
    const auto bars = p.barWidths();
    ASSERT_EQ(bars.size(), 3u);
    EXPECT_EQ(bars[0], 8);
    EXPECT_GT(bars[1], 100);
    EXPECT_EQ(bars[2], 0);
    EXPECT_TRUE(texts(p.bySet()).contains("Not opened"));
    EXPECT_FALSE(p.findChild<QWidget*>("appsQuit")) << "no blocked apps, no chips";

    // The next snapshot counts no set: the group goes, and with it the blocked apps.
    s.stats.sets.clear();
    s.stats.appsQuit = {{"Chess", 2}};
    serve(s);
    poll();
    EXPECT_FALSE(p.bySet());
    EXPECT_FALSE(p.findChild<QWidget*>("appsQuit"));
    EXPECT_TRUE(p.shown().sets.empty());
}

}  // namespace
}  // namespace quindle
