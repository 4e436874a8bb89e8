// Freeze and focus sessions: their words, their ends (the morning rule across daylight-saving
// nights included), what starting and ending them does, and the step that ends them.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

constexpr const char* kFreezeUsage = "quindle freeze [until morning | 3h | 2d]  (10 minutes to 14 days)";
constexpr const char* kFocusUsage = "quindle focus <90m>  (5 minutes to 8 hours), or: quindle focus end";

// The set's one site is its name with .example, which is what the hosts check looks for.
SiteSet namedSet(const std::string& name) {
    SiteSet s;
    s.name = name;
    s.sites = {name + ".example"};
    return s;
}

// Commands go straight to the engine through these helpers, each given its own moment, so a test
// moves time by passing a later one. Steps run only through tick(): without it a passed freeze or
// session stays in the state.
struct OnDemand : test::EngineFixture {
    OnDemand() {
        settings.me = "alice";
        settings.sets = {namedSet("news")};
    }
    // Wednesday 4 March 2026, 12:00.
    Date noon = at(2026, 3, 4, 12, 0);

    Reply freeze(const Words& words, Date when, bool byGuardian = false) {
        // The engine's clock is set along with the moment passed in, because calls without a time,
        // such as onDemandBlock(), go by that clock.
        engine().now = when;
        return engine().freeze(words, when, byGuardian);
    }
    Reply focus(const Words& words, Date when) {
        engine().now = when;
        return engine().focus(words, when);
    }
    void tick(Date when) {
        engine().now = when;
        engine().onDemandTick(when);
    }
    /// The log's texts without their stamps.
    std::vector<std::string> logged() const {
        std::vector<std::string> out;
        for (const auto& line : fake.logLines) out.push_back(line.substr(line.find("  ") + 2));
        return out;
    }
    std::vector<Event::Kind> kinds() const {
        std::vector<Event::Kind> out;
        for (const auto& e : fake.eventLog) out.push_back(e.kind);
        return out;
    }
    // Writes the opening into the state directly, so no event comes before the ones a test counts.
    void openNews(Date since) {
        engine().state.openSet = "news";
        engine().state.openStart = since;
        engine().state.openEnd = since + 3600.0;
    }
    // Tests call this before they first take the engine, or remake it afterwards. mac-1 is this
    // Mac's own identity, against which a session's focusDevice is compared.
    void accountMode() {
        state.account = AccountOpenings{};
        settings.guardianService.installID = "mac-1";
    }
};

// ---- Freeze.

TEST_F(OnDemand, FreezeUntilMorningIsTheFirstSevenOClockAtLeastAnHourAhead) {
    struct Case {
        Date now;
        Date end;
    };
    // At 06:00:00 seven o'clock is 3600 s ahead and is taken; a second later it is 3599 s ahead
    // and the next day's is used. On 25 October 01:30 comes twice, and WallTime::later picks the
    // second.
    const std::vector<Case> cases = {
        {at(2026, 3, 4, 5, 30), at(2026, 3, 4, 7, 0)},
        {at(2026, 3, 4, 6, 0, 0), at(2026, 3, 4, 7, 0)},  // exactly an hour ahead is enough
        {at(2026, 3, 4, 6, 0, 1), at(2026, 3, 5, 7, 0)},
        {at(2026, 3, 4, 23, 0), at(2026, 3, 5, 7, 0)},
        {at(2026, 3, 31, 22, 0), at(2026, 4, 1, 7, 0)},  // into the next month
        // The clocks go forward at 01:00 on 29 March: the night is an hour shorter.
        {at(2026, 3, 28, 23, 0), at(2026, 3, 29, 7, 0)},
        {at(2026, 3, 29, 0, 30), at(2026, 3, 29, 7, 0)},
        {at(2026, 3, 29, 6, 30), at(2026, 3, 30, 7, 0)},
        // The clocks go back at 02:00 on 25 October: the night is an hour longer.
        {at(2026, 10, 24, 23, 0), at(2026, 10, 25, 7, 0)},
        {at(2026, 10, 25, 1, 30, 0, WallTime::later), at(2026, 10, 25, 7, 0)},
        {at(2026, 10, 25, 6, 15), at(2026, 10, 26, 7, 0)},
    };
    for (const Case& c : cases) {
        // A freeze left from the case before could refuse this one as not later.
        remake();
        Reply reply = freeze({}, c.now);
        ASSERT_TRUE(reply.ok) << local(c.now) << ": " << reply.text;
        EXPECT_EQ(local(engine().state.freezeUntil), local(c.end)) << "from " << local(c.now);
        EXPECT_EQ(engine().state.freezeUntil, c.end) << "from " << local(c.now);
    }
    // The real length of the two nights differs by the hour the clocks moved.
    EXPECT_EQ(at(2026, 3, 29, 7, 0) - at(2026, 3, 28, 23, 0), 7 * 3600.0);
    // By the clock both nights last eight hours, so an end found by adding a fixed number of
    // seconds would miss seven o'clock on each of them.
    EXPECT_EQ(at(2026, 10, 25, 7, 0) - at(2026, 10, 24, 23, 0), 9 * 3600.0);
}

TEST_F(OnDemand, FreezeWordsAreReadWithoutRegardToCase) {
    const Date fiveThirty = at(2026, 3, 4, 5, 30);
    // The word until may be left out, and as the test before shows, so may both.
    for (const Words& words : std::vector<Words>{{"Until", "Morning"}, {"MORNING"}, {"until", "morning"}}) {
        remake();
        EXPECT_TRUE(freeze(words, fiveThirty).ok);
        EXPECT_EQ(engine().state.freezeUntil, at(2026, 3, 4, 7, 0));
    }
    remake();
    EXPECT_TRUE(freeze({"3H"}, noon).ok);
    EXPECT_EQ(engine().state.freezeUntil, noon + 3 * 3600.0);
}

TEST_F(OnDemand, FreezeLengthsFromTenMinutesToFourteenDays) {
    struct Case {
        Words words;
        double seconds;  ///< 0: refused with the usage
    };
    // A bare number is minutes: 90 gives 5400 s. Both limits are allowed themselves, 600 s and 14
    // days, while 599s is one second short. A word after the length refuses the whole command.
    const std::vector<Case> cases = {
        {{"10"}, 600},        {{"14d"}, 14 * 86400.0}, {{"90"}, 5400}, {{"2d"}, 2 * 86400.0},
        {{"9"}, 0},           {{"15d"}, 0},            {{"599s"}, 0},  {{"0"}, 0},
        {{"-20"}, 0},         {{"soon"}, 0},           {{"until", "noon"}, 0},
        {{"3h", "please"}, 0},
    };
    for (const Case& c : cases) {
        remake();
        fake.eventLog.clear();
        Reply reply = freeze(c.words, noon);
        if (c.seconds == 0) {
            EXPECT_EQ(reply, (Reply{false, kFreezeUsage})) << c.words[0];
            EXPECT_FALSE(engine().state.freezeUntil);
            EXPECT_TRUE(fake.eventLog.empty());
        } else {
            EXPECT_TRUE(reply.ok) << c.words[0];
            EXPECT_EQ(engine().state.freezeUntil, noon + c.seconds) << c.words[0];
        }
    }
}

TEST_F(OnDemand, AFreezeIsOnlyEverMovedLater) {
    ASSERT_TRUE(freeze({"6h"}, noon).ok);  // to 18:00
    // 17:00 lies before the running end, and asking for the same 18:00 is refused as well; only
    // 19:00 is later.
    EXPECT_EQ(freeze({"5h"}, noon), (Reply{false, "Already frozen until Wed 4 Mar 18:00."}));
    EXPECT_EQ(freeze({"6h"}, noon), (Reply{false, "Already frozen until Wed 4 Mar 18:00."}));
    EXPECT_EQ(engine().state.freezeUntil, at(2026, 3, 4, 18, 0));
    EXPECT_EQ(freeze({"7h"}, noon),
              (Reply{true, "Frozen until Wed 4 Mar 19:00. Every set stays closed until then, and nobody can undo it."}));
    EXPECT_EQ(engine().state.freezeUntil, at(2026, 3, 4, 19, 0));
    EXPECT_EQ(fake.eventLog.size(), 2u);
}

TEST_F(OnDemand, AFreezeClosesTheOpenSetFirstThenLogsRecordsAndBeats) {
    openNews(noon - 600.0);
    auto& e = engine();
    Reply reply = freeze({"2h"}, noon);
    EXPECT_TRUE(reply.ok);
    EXPECT_FALSE(e.state.openSet);
    // The closing is recorded before the freeze that caused it, and the log keeps the same order.
    ASSERT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::accessClosed, Event::Kind::freeze}));
    EXPECT_EQ(fake.eventLog[1].note, "Wed 4 Mar 14:00");
    EXPECT_FALSE(fake.eventLog[1].minutes);
    EXPECT_FALSE(fake.eventLog[1].set);
    const auto lines = logged();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("news closed early", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "frozen until Wed 4 Mar 14:00");
    EXPECT_EQ(fake.beats, (Words{"/log?msg=freeze"}));
    // The user froze it: nobody else is told.
    EXPECT_TRUE(fake.callsStartingWith("notify Your Zorivode").empty());
    // The hosts block closes the set's names at once.
    EXPECT_NE(fake.hosts.find("news.example"), std::string::npos);
    EXPECT_EQ(e.onDemandBlock(), (Engine::OnDemandBlock{noon + 7200.0, "frozen"}));
}

TEST_F(OnDemand, TheZorivodesFreezeIsToldToTheUserAndCancelsAWaitingOpening) {
    auto& e = engine();
    e.state.pendingSet = "news";
    e.state.pendingAt = noon - 60.0;
    // The last argument makes it the Zorivode's freeze, which is the difference between this
    // notification and the silence after a freeze of the user's own.
    EXPECT_TRUE(freeze({"1d"}, noon, true).ok);
    EXPECT_FALSE(e.state.pendingSet);
    EXPECT_FALSE(e.state.pendingAt);
    EXPECT_EQ(logged().back(), "frozen until Thu 5 Mar 12:00 by the Zorivode");
    EXPECT_EQ(fake.notifications, (Words{"Your Zorivode froze every set until Thu 5 Mar 12:00."}));
}

TEST_F(OnDemand, RootsFreezeIsTheZorivodesAlsoFromThePageDuringAnAdministratorWindow) {
    auto& e = engine();
    e.state.adminOpen = true;
    // Each freeze here is an hour longer than the last, since an equal or earlier end would be
    // refused. The user's own is silent; the guardian command and root both count as the Zorivode.
    EXPECT_TRUE(e.handle({"freeze", "1h"}, Requester::me, noon).ok);
    EXPECT_TRUE(fake.notifications.empty());
    EXPECT_TRUE(e.runGuardianCommand({"freeze", "2h"}, noon).ok);
    EXPECT_EQ(logged().back(), "frozen until Wed 4 Mar 14:00 by the Zorivode");
    EXPECT_TRUE(e.handle({"freeze", "3h"}, Requester::root, noon).ok);
    EXPECT_EQ(fake.notifications, (Words{"Your Zorivode froze every set until Wed 4 Mar 14:00.",
                                         "Your Zorivode froze every set until Wed 4 Mar 15:00."}));
}

TEST_F(OnDemand, TheAccountIsToldOfAFreezeOnlyInAccountMode) {
    EXPECT_TRUE(freeze({"1h"}, noon).ok);
    EXPECT_FALSE(engine().state.accountOutbox);

    accountMode();
    // The engine is made anew because the same hour again would be refused over the first freeze.
    remake();
    EXPECT_TRUE(freeze({"1h"}, noon).ok);
    const auto outbox = engine().accountOutbox();
    ASSERT_EQ(outbox.size(), 1u);
    const AccountReport& r = outbox[0];
    EXPECT_EQ(r.kind, "freeze");
    EXPECT_EQ(r.id.size(), 12u);
    EXPECT_EQ(r.at, noon);
    EXPECT_EQ(r.until, noon + 3600.0);
    EXPECT_FALSE(r.set || r.startsAt || r.endsAt || r.reason);
    EXPECT_EQ(r.dayKey, "2026-03-04");
    // 4 March is a Wednesday; the week is named by its Monday, 2 March.
    EXPECT_EQ(r.weekKey, "2026-03-02");
    EXPECT_EQ(r.earnedKey, engine().earnedPeriodKey(noon));
}

TEST_F(OnDemand, APassedFreezeNoLongerHoldsAndTheStepClearsIt) {
    ASSERT_TRUE(freeze({"1h"}, noon).ok);
    auto& e = engine();
    tick(noon + 3599.0);
    EXPECT_TRUE(e.state.freezeUntil);
    EXPECT_TRUE(fake.notifications.empty());

    // Past its end, before the next step: it no longer holds, and a new one is taken.
    e.now = noon + 3600.0;
    // The end itself no longer belongs to the freeze. freezeUntil is still set here, so the block
    // is decided by comparing times, and not by the field being filled.
    EXPECT_FALSE(e.onDemandBlock());
    EXPECT_TRUE(freeze({"10"}, noon + 3600.0).ok);
    EXPECT_EQ(e.state.freezeUntil, noon + 4200.0);

    tick(noon + 4200.0);
    EXPECT_FALSE(e.state.freezeUntil);
    EXPECT_EQ(logged().back(), "freeze over");
    EXPECT_EQ(fake.notifications, (Words{"The freeze is over."}));
    tick(noon + 4205.0);
    EXPECT_EQ(fake.notifications.size(), 1u);
}

// ---- Focus sessions.

TEST_F(OnDemand, FocusLengthsFromFiveMinutesToEightHours) {
    struct Case {
        Words words;
        int64_t minutes;  ///< of the focus event; -1: refused with the usage
    };
    // The event's minutes are cut, not rounded: 330 s is 5.5 min and gives 5. 481 is a minute over
    // eight hours, 90s well under five minutes. Words after the length are ignored, unlike with
    // freeze, and the ending words count in lower case only, so END and Off are refused with the
    // usage.
    const std::vector<Case> cases = {
        {{"300s"}, 5}, {{"8h"}, 480},  {{"25"}, 25},   {{"330s"}, 5},   {{"90m", "extra"}, 90},
        {{"4m"}, -1},  {{"481"}, -1},  {{"90s"}, -1},  {{"END"}, -1},   {{"Off"}, -1},
        {{""}, -1},    {{}, -1},       {{"9h"}, -1},   {{"later"}, -1},
    };
    for (const Case& c : cases) {
        remake();
        fake.eventLog.clear();
        const std::string name = c.words.empty() ? "(none)" : c.words[0];
        Reply reply = focus(c.words, noon);
        if (c.minutes < 0) {
            EXPECT_EQ(reply, (Reply{false, kFocusUsage})) << name;
            EXPECT_FALSE(engine().state.focusUntil) << name;
            // No pool has been rolled, so a refused start does not touch earned time.
            EXPECT_FALSE(engine().state.earnedPool) << name;
            EXPECT_TRUE(fake.eventLog.empty()) << name;
        } else {
            EXPECT_TRUE(reply.ok) << name;
            ASSERT_EQ(fake.eventLog.size(), 1u) << name;
            EXPECT_EQ(fake.eventLog[0].kind, Event::Kind::focus);
            EXPECT_EQ(fake.eventLog[0].minutes, c.minutes) << name;
            EXPECT_FALSE(fake.eventLog[0].note);
        }
    }
}

TEST_F(OnDemand, StartingFocusClosesEverythingAndStartsTheTally) {
    accountMode();
    auto& e = engine();
    openNews(noon - 300.0);
    e.state.lastFocus = "Focus, 25 min";
    EXPECT_EQ(focus({"90"}, noon), (Reply{true, "Focus until 13:30. Every set stays closed until then."}));
    EXPECT_EQ(e.state.focusUntil, noon + 5400.0);
    ASSERT_TRUE(e.state.earnedPool);
    EXPECT_EQ(e.state.earnedPool->focusStart, noon);
    // Present but empty, which differs from no tally: counting begins at focusTickAt with nothing
    // credited.
    EXPECT_EQ(e.state.focusApps, (std::map<std::string, int64_t>{}));
    EXPECT_EQ(e.state.focusTickAt, noon);
    EXPECT_FALSE(e.state.openSet);
    EXPECT_EQ(logged().back(), "focus session until 13:30");
    EXPECT_EQ(e.onDemandBlock(), (Engine::OnDemandBlock{noon + 5400.0, "in a focus session"}));
    const auto outbox = e.accountOutbox();
    ASSERT_FALSE(outbox.empty());
    EXPECT_EQ(outbox.back().kind, "focus");
    EXPECT_EQ(outbox.back().until, noon + 5400.0);
    // A focus session sends no beat, where a freeze does.
    EXPECT_TRUE(fake.beats.empty());
}

TEST_F(OnDemand, ASecondSessionReplacesTheFirstWithoutEndingIt) {
    auto& e = engine();
    ASSERT_TRUE(focus({"1h"}, noon).ok);
    e.state.focusApps = std::map<std::string, int64_t>{{"Xcode", 600}};
    const Date later = noon + 600.0;
    ASSERT_TRUE(focus({"20m"}, later).ok);
    // 12:10 + 20 min = 12:30, earlier than the first session's 13:00. A freeze would refuse that;
    // a focus session takes it.
    EXPECT_EQ(e.state.focusUntil, later + 1200.0);
    EXPECT_EQ(e.state.focusApps, (std::map<std::string, int64_t>{}));
    EXPECT_EQ(e.state.focusTickAt, later);
    EXPECT_EQ(e.state.earnedPool->focusStart, later);
    // No focusEnded and no earned: the first ten minutes and their Xcode tally are dropped without
    // a summary or credit.
    EXPECT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::focus, Event::Kind::focus}));
}

TEST_F(OnDemand, FocusEndWithNoSessionIsOkAndChangesNothing) {
    EXPECT_EQ(focus({"end"}, noon), (Reply{true, "No focus session is running."}));
    ASSERT_TRUE(focus({"5m"}, noon).ok);
    // Run out but not yet cleared by the step: it is not running any more.
    EXPECT_EQ(focus({"off"}, noon + 300.0), (Reply{true, "No focus session is running."}));
    // Left for the step, which closes and settles the session that ran out.
    EXPECT_TRUE(engine().state.focusUntil);
    EXPECT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::focus}));
}

TEST_F(OnDemand, EndingFocusEarlyClosesTheTallyTellsTheAccountAndSettles) {
    accountMode();
    // 1500 s lets the half hour count, so that the earned event below does not hang on the default
    // minimum.
    settings.earned.sessionMin = 1500;
    auto& e = engine();
    fake.apps = {{7, "com.apple.safari", "Safari", true}};
    ASSERT_TRUE(focus({"1h"}, noon).ok);
    e.state.focusApps = std::map<std::string, int64_t>{{"Xcode", 1200}, {"Safari", 290}};
    // Counted up to the end already, so closing adds nothing: 1200 s is 20 min, 290 s rounds to 5.
    e.state.focusTickAt = noon + 1800.0;
    const Date end = noon + 1800.0;
    Reply reply = focus({"end"}, end);
    EXPECT_EQ(reply, (Reply{true, "Focus session ended. Focus, 30 min: Xcode 20, Safari 5."}));
    EXPECT_FALSE(e.state.focusUntil);
    EXPECT_FALSE(e.state.focusApps);
    EXPECT_FALSE(e.state.focusTickAt);
    EXPECT_EQ(e.state.lastFocus, "Focus, 30 min: Xcode 20, Safari 5");
    EXPECT_FALSE(e.onDemandBlock());
    // The summary is recorded before the settling, so focusEnded comes ahead of earned.
    ASSERT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::focus, Event::Kind::focusEnded, Event::Kind::earned}));
    EXPECT_EQ(fake.eventLog[1].minutes, 30);
    EXPECT_EQ(fake.eventLog[1].note, "Xcode 20, Safari 5");
    EXPECT_EQ(fake.eventLog[1].time, end);
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "focus session ended early"), lines.end());
    EXPECT_FALSE(e.state.earnedPool->focusStart);
    EXPECT_EQ(e.state.earnedPool->sessionsToday, 1);
    const auto outbox = e.accountOutbox();
    ASSERT_EQ(outbox.size(), 2u);
    EXPECT_EQ(outbox[1].kind, "focus");
    // The account hears of an end as a focus report whose until is the start of 1970, a time long
    // past, rather than as a kind of its own.
    EXPECT_EQ(outbox[1].until, Date::since1970(0));
    EXPECT_EQ(outbox[1].at, end);
}

TEST_F(OnDemand, ASessionThatRunsOutIsReckonedToItsScheduledEnd) {
    auto& e = engine();
    fake.apps = {{7, "com.apple.dt.xcode", "Xcode", true}};
    ASSERT_TRUE(focus({"30"}, noon).ok);
    const Date end = noon + 1800.0;
    // The user worked in Xcode up to the end; the report keeps coming.
    e.state.frontmost = "com.apple.dt.xcode";
    e.state.humanIdle = 3;
    // 359 steps of 5 s bring Xcode to 1795 s. The report is renewed each time, as one 120 s old
    // would mean an absent user.
    for (Date t = noon + 5.0; t < end; t = t + 5.0) {
        e.state.frontmostAt = t;
        tick(t);
    }
    EXPECT_TRUE(e.state.focusUntil);
    EXPECT_TRUE(fake.notifications.empty());
    // The step comes 40 s late.
    e.state.frontmostAt = end + 35.0;
    // The late step counts only to the scheduled end: 1795 + 5 = 1800 s, so the summary says 30
    // min and not 31.
    tick(end + 40.0);
    EXPECT_FALSE(e.state.focusUntil);
    ASSERT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::focus, Event::Kind::focusEnded, Event::Kind::earned}));
    EXPECT_EQ(fake.eventLog[1].minutes, 30);
    EXPECT_EQ(fake.eventLog[1].note, "Xcode 30");
    EXPECT_EQ(fake.eventLog[1].time, end + 40.0);  // recorded when the step ran
    // The gap to the next session runs from the scheduled end, though the event carries the step's
    // time.
    EXPECT_EQ(e.state.earnedPool->lastSessionEnd, end);
    ASSERT_GE(fake.notifications.size(), 1u);
    EXPECT_EQ(fake.notifications[0], "Focus session over. Focus, 30 min: Xcode 30.");
    const auto lines = logged();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "focus session over"), lines.end());
    EXPECT_TRUE(e.accountOutbox().empty());
}

TEST_F(OnDemand, AnAccountSessionFromAnotherMacHoldsHereButNotOneOfThisMac) {
    accountMode();
    auto& e = engine();
    e.now = noon;
    e.state.account->focusUntil = noon + 1200.0;
    // Another Mac's session, told by the account, closes the sets here though this state has no
    // focusUntil.
    e.state.account->focusDevice = "mac-2";
    EXPECT_EQ(e.onDemandBlock(), (Engine::OnDemandBlock{noon + 1200.0, "in a focus session"}));

    // Started here and ended here: the account's copy has not heard yet, and does not count.
    ASSERT_TRUE(focus({"20"}, noon).ok);
    // The account still says noon + 1200 s, and at noon + 60 s that lies ahead. Because the
    // session is this Mac's own, its local state decides; otherwise ending early would have no
    // effect until the account caught up.
    e.state.account->focusDevice = "mac-1";
    ASSERT_TRUE(focus({"end"}, noon + 60.0).ok);
    EXPECT_FALSE(e.onDemandBlock());
}

}  // namespace
}  // namespace quindle
