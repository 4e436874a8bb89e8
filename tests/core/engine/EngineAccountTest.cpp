// The engine's side of the member account: the outbox, the ask to open a set, the account's
// answers, merging the account's record of the day, and the requests made of queued reports.

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

// Each set gets a cooldown of an hour and, unless told otherwise, a pause of 5 minutes, so an
// opening asked at 9:55 starts at 10:00.
SiteSet set(const std::string& name, int64_t access, int64_t perDay, int64_t pause = 300) {
    return SiteSet(name, {name + ".example"}, access, perDay, 3600, pause, 0);
}

struct Account : test::EngineFixture {
    // The three sets cover the kinds of limit: Work has a daily budget of 60 minutes, Games has
    // openings per day alone, and Weekly has 120 minutes a week. An empty record in state.account
    // is enough to be in account mode.
    Account() {
        settings.guardianService.installID = "mac-1";
        SiteSet budgeted = set("Work", 1800, 3);
        budgeted.budget = 3600;
        SiteSet weekly = set("Weekly", 1800, 3);
        weekly.budget = 7200;
        weekly.budgetWeekly = true;
        settings.sets = {budgeted, set("Games", 1800, 3), weekly};
        state.day = "2026-01-14";
        state.account = AccountOpenings{};  // account mode
    }
    // Wednesday 14 January 2026, inside the default hours (09:00-12:00, 14:00-17:00 on weekdays).
    Date wed(int h, int mi, int s = 0) const { return at(2026, 1, 14, h, mi, s); }

    // A record for the fixture's own day with nothing in it; each test fills in just the fields it
    // is about.
    AccountOpenings today() const {
        AccountOpenings r;
        r.day = "2026-01-14";
        return r;
    }
    AccountReport report(const std::string& kind, const std::string& id) {
        AccountReport r = engine().accountReport(kind, wed(10, 0));
        // A fixed id replaces the one the engine gave, so tests can name reports and check their
        // order.
        r.id = id;
        return r;
    }
    std::vector<std::string> ids() {
        std::vector<std::string> out;
        for (const auto& r : engine().accountOutbox()) out.push_back(r.id);
        return out;
    }
    /// What the local `open` command leaves: the set pending since `when`.
    void pending(const std::string& name, Date when, std::optional<std::string> reason = std::nullopt) {
        // openFromAccount is not touched here: left unset, the opening counts as asked on this
        // Mac. Tests of an opening that follows the account set it themselves.
        engine().state.pendingSet = name;
        engine().state.pendingAt = when;
        engine().state.openReason = std::move(reason);
    }
};

// ---- the outbox

TEST_F(Account, TheOutboxKeepsTheNewestFiftyAndNothingOutsideAccountMode) {
    auto& e = engine();
    for (int i = 0; i < 50; ++i) e.tellAccount(report("open", "r" + std::to_string(i)));
    ASSERT_EQ(e.accountOutbox().size(), 50u);
    // The fifty are r0 to r49, so the one more pushes out r0 and leaves r1 in front.
    e.tellAccount(report("close", "new"));
    auto kept = ids();
    ASSERT_EQ(kept.size(), 50u);
    EXPECT_EQ(kept.front(), "r1");
    EXPECT_EQ(kept.back(), "new");

    e.leaveAccount();
    EXPECT_FALSE(e.state.accountOutbox);
    // Outside account mode a report is dropped without a word, so nothing piles up that could
    // never be sent.
    e.tellAccount(report("open", "after"));
    EXPECT_FALSE(e.state.accountOutbox);
}

TEST_F(Account, ReportedIdsLeaveTheOutboxAndAnEmptyOneIsAbsent) {
    auto& e = engine();
    for (const char* id : {"a", "b", "c"}) e.tellAccount(report("open", id));

    e.accountReported({});
    // Ids the outbox does not hold are ignored, as is an empty list.
    e.accountReported({"nothing", "like it"});
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "b", "c"}));

    e.accountReported({"b"});
    EXPECT_EQ(ids(), (std::vector<std::string>{"a", "c"}));

    // The ids may come in another order than the reports were queued.
    e.accountReported({"c", "a"});
    EXPECT_FALSE(e.state.accountOutbox.has_value());  // absent, not an empty list
    EXPECT_EQ(e.state.json().find("accountOutbox"), std::string::npos);
}

TEST_F(Account, LeavingAccountModeDropsEveryAccountField) {
    auto& e = engine();
    e.tellAccount(report("open", "a"));
    // Both marks are set by hand so that their going can be seen; a mark left behind would make a
    // later local opening look like the account's.
    e.state.openFromAccount = true;
    e.state.adminFromAccount = true;
    e.leaveAccount();
    EXPECT_FALSE(e.accountMode());
    EXPECT_FALSE(e.state.accountOutbox || e.state.openFromAccount || e.state.adminFromAccount);
}

// ---- the ask

TEST_F(Account, SetNumbersGiveBudgetOnlyForASetWithOne) {
    auto& e = engine();
    // The set is found whatever the case of its name. The numbers are in seconds, apart from the
    // openings per day.
    EXPECT_EQ(e.setNumbers("work"), (Json{{"access", 1800}, {"perDay", 3}, {"cooldown", 3600}, {"pause", 300},
                                          {"budgetWeekly", false}, {"earned", false}, {"budget", 3600}}));
    // The key is missing, not 0: a budget of 0 would say something else than no budget.
    EXPECT_FALSE(e.setNumbers("Games").contains("budget"));
    // An unknown name gives an empty object rather than an error, so the numbers can be merged
    // into a body without a check.
    EXPECT_EQ(e.setNumbers("Nowhere"), Json::object());
}

TEST_F(Account, TheOpenAskCarriesTheSetsNumbersKeysAndWindow) {
    auto& e = engine();
    const Date now = wed(10, 0, 30);
    pending("Games", now, "the match");
    auto body = e.openAsk(now, 3600);
    ASSERT_TRUE(body);
    // The pause ends at 10:05:30, still within the morning's hours, so the window ends at 12:00.
    // The week's key is its Monday, 12 January, and the offset from UTC goes through as the caller
    // gave it.
    EXPECT_EQ(*body, (Json{{"access", 1800}, {"perDay", 3}, {"cooldown", 3600}, {"pause", 300},
                           {"budgetWeekly", false}, {"earned", false}, {"set", "Games"}, {"reason", "the match"},
                           {"length", 1800}, {"dayKey", "2026-01-14"}, {"weekKey", "2026-01-12"},
                           {"earnedKey", e.earnedPeriodKey(now)}, {"utcOffset", 3600},
                           {"windowEnd", static_cast<int64_t>(wed(12, 0).secondsSince1970)}}));
    EXPECT_FALSE(body->contains("budget"));

    // Without a reason the text is empty.
    pending("Work", now);
    // The reason stays in the body as empty text, while a missing budget or window leaves its key
    // out.
    EXPECT_EQ(e.openAsk(now, 0)->at("reason"), "");
    EXPECT_EQ(e.openAsk(now, 0)->at("budget"), 3600);
}

TEST_F(Account, TheWindowEndIsTakenAfterThePauseElseAtTheAskAndLeftOutWithoutEither) {
    auto& e = engine();
    // 11:57: the pause ends after 12:00, but the ask itself lies in the morning's hours.
    pending("Games", wed(11, 57));
    // 11:57 and 5 minutes make 12:02, when the morning's hours are over, so the time of the ask
    // decides and gives 12:00.
    EXPECT_EQ(e.openAsk(wed(11, 57), 0)->at("windowEnd"), static_cast<int64_t>(wed(12, 0).secondsSince1970));
    // 13:57: the pause ends in the afternoon's hours.
    pending("Games", wed(13, 57));
    // Here the ask itself lies outside the hours; 13:57 and 5 minutes make 14:02, in the window
    // that ends at 17:00.
    EXPECT_EQ(e.openAsk(wed(13, 57), 0)->at("windowEnd"), static_cast<int64_t>(wed(17, 0).secondsSince1970));
    // 12:30: neither.
    pending("Games", wed(12, 30));
    // The pause would end at 12:35, between the two windows, so the key is absent instead of
    // carrying a made-up end.
    EXPECT_FALSE(e.openAsk(wed(12, 30), 0)->contains("windowEnd"));
}

TEST_F(Account, NothingIsAskedWithoutALocalPendingOpeningOfAKnownSet) {
    auto& e = engine();
    EXPECT_FALSE(e.openAsk(wed(10, 0), 0));
    pending("Games", wed(10, 0));
    e.state.openFromAccount = true;
    // An opening that follows the account was settled there already, so asking again would be a
    // second ask for it.
    EXPECT_FALSE(e.openAsk(wed(10, 0), 0));
    // Has to be undone first, so that the next ask fails for the unknown set alone.
    e.state.openFromAccount.reset();
    pending("Gone", wed(10, 0));
    EXPECT_FALSE(e.openAsk(wed(10, 0), 0));
}

// ---- merging the account's record

TEST_F(Account, TheAccountsCountsReplaceLocalOnesUnlessReportsStillWait) {
    state.used = {{"Work", 5}, {"Games", 1}};
    state.totalUsed = 900;
    state.adminUsed = 2;
    auto& e = engine();
    AccountOpenings r = today();
    // Games is missing here and Weekly is 0. With no report waiting, the record replaces the local
    // map: Games' local 1 goes, and the 0 is not stored.
    r.used = {{"Work", 2}, {"Weekly", 0}};
    r.total = 600;
    r.admin = 1;
    e.takeAccount(r, wed(10, 0));
    EXPECT_EQ(e.state.used, (std::map<std::string, int64_t>{{"Work", 2}}));
    EXPECT_EQ(e.state.totalUsed, 600);
    EXPECT_EQ(e.state.adminUsed, 1);
    EXPECT_EQ(e.state.account, r);

    // A report still on its way: no local count goes down.
    e.state.used = {{"Work", 3}, {"Games", 1}};
    e.state.totalUsed = 300;
    e.tellAccount(report("open", "waiting"));
    // With a report waiting, the larger side wins for each count: Work stays 3 against 2, Games
    // stays 1 against nothing, and the total rises from 300 to 600. Otherwise an opening the
    // account has not heard of yet would be lost.
    e.takeAccount(r, wed(10, 1));
    EXPECT_EQ(e.state.used, (std::map<std::string, int64_t>{{"Work", 3}, {"Games", 1}}));
    EXPECT_EQ(e.state.totalUsed, 600);
    EXPECT_EQ(e.state.adminUsed, 1);
}

TEST_F(Account, TheFirstRecordMergesToo) {
    // Without an earlier record the engine is not in account mode yet, and its own counts have
    // never been reported.
    state.account.reset();
    state.used = {{"Work", 3}};
    auto& e = engine();
    AccountOpenings r = today();
    r.used = {{"Work", 1}, {"Games", 2}};
    e.takeAccount(r, wed(10, 0));
    EXPECT_TRUE(e.accountMode());
    // Merged as the larger of the two sides, Work 3 against 1 and Games 2 against none, so joining
    // the account cannot give back openings already used today.
    EXPECT_EQ(e.state.used, (std::map<std::string, int64_t>{{"Work", 3}, {"Games", 2}}));
}

TEST_F(Account, YesterdaysRecordZeroesTheDayAndTomorrowsLeavesIt) {
    state.used = {{"Work", 2}};
    state.totalUsed = 900;
    state.adminUsed = 1;
    auto& e = engine();
    AccountOpenings tomorrow = today();
    // A record for a day this Mac has not reached says nothing about today, so the local counts
    // stand and its own are not taken.
    tomorrow.day = "2026-01-15";
    tomorrow.used = {{"Games", 3}};
    e.takeAccount(tomorrow, wed(10, 0));
    EXPECT_EQ(e.state.used, (std::map<std::string, int64_t>{{"Work", 2}}));
    EXPECT_EQ(e.state.totalUsed, 900);
    EXPECT_EQ(e.state.adminUsed, 1);

    AccountOpenings yesterday = today();
    // The account has nothing for today in this record, so today's counts become 0. The record's
    // own 3 openings and total of 50 belong to the day before and are not carried over.
    yesterday.day = "2026-01-13";
    yesterday.used = {{"Games", 3}};
    yesterday.total = 50;
    e.takeAccount(yesterday, wed(10, 0));
    EXPECT_TRUE(e.state.used.empty());
    EXPECT_EQ(e.state.totalUsed, 0);
    EXPECT_EQ(e.state.adminUsed, 0);
}

TEST_F(Account, BudgetUseCountsOnlyForThePresentPeriod) {
    struct Case {
        std::string what;
        std::string weeklyKey;
        int64_t weekly;  ///< the weekly set's use taken
    } cases[] = {
        {"last week's Monday", "2026-01-05", 0},
        {"this week's Monday", "2026-01-12", 1200},
        {"a later key", "2026-01-19", 1200},
    };
    for (const auto& c : cases) {
        // Each case needs a fresh engine, or use taken in one case would show up in the next.
        auto& e = remake();
        AccountOpenings r = today();
        // Weekly's period starts on Monday 12 January: a key of the 5th is over and counts 0,
        // while the same key or a later one counts in full. Work's budget is daily, so its key is
        // the day itself.
        r.budget = {{"Weekly", {c.weeklyKey, 1200}}, {"Work", {"2026-01-14", 600}}, {"Nowhere", {"2026-01-14", 9}}};
        e.takeAccount(r, wed(10, 0));
        auto used = e.state.budgetUsed();
        // Reading with brackets gives 0 for a missing entry as well, so this loop cannot tell a
        // stored 0 from none; the last part of the test does that.
        EXPECT_EQ(used["Weekly"], c.weekly) << c.what;
        EXPECT_EQ(used["Work"], 600) << c.what;
        // Use for a set this Mac does not have is left out.
        EXPECT_FALSE(used.count("Nowhere")) << c.what;
    }

    // A daily budget keyed yesterday counts 0, and 0 is stored.
    auto& e = remake();
    AccountOpenings r = today();
    r.budget = {{"Work", {"2026-01-13", 600}}};
    e.takeAccount(r, wed(10, 0));
    // at() fails on a missing entry, so this proves that the 0 was stored.
    EXPECT_EQ(e.state.budgetUsed().at("Work"), 0);
}

TEST_F(Account, TheLaterCooldownWins) {
    state.cooldownUntil = wed(10, 30);
    auto& e = engine();
    AccountOpenings r = today();
    // Earlier than the local end, so it must not shorten the cooldown running here; the 11:00
    // below is later and is taken.
    r.cooldownUntil = wed(10, 10);
    e.takeAccount(r, wed(10, 0));
    EXPECT_EQ(e.state.cooldownUntil, wed(10, 30));
    r.cooldownUntil = wed(11, 0);
    e.takeAccount(r, wed(10, 0));
    EXPECT_EQ(e.state.cooldownUntil, wed(11, 0));
}

TEST_F(Account, ALaterFreezeFromAnotherMacClosesWhatWasOpenedHere) {
    auto& e = engine();
    e.state.freezeUntil = wed(11, 0);
    pending("Games", wed(10, 0));

    // Over already, or not later than the freeze here: nothing happens.
    for (Date freeze : {wed(9, 55), wed(10, 30), wed(11, 0)}) {
        AccountOpenings r = today();
        r.freezeUntil = freeze;
        e.takeAccount(r, wed(10, 0));
        EXPECT_EQ(e.state.freezeUntil, wed(11, 0));
        EXPECT_EQ(e.state.pendingSet, "Games");
    }
    EXPECT_TRUE(fake.notifications.empty());

    e.state.freezeUntil.reset();
    AccountOpenings r = today();
    r.freezeUntil = wed(12, 0);
    e.takeAccount(r, wed(10, 0));
    EXPECT_EQ(e.state.freezeUntil, wed(12, 0));
    // The pending opening goes with all its fields, so nothing is left to open once the pause is
    // over.
    EXPECT_FALSE(e.state.pendingSet || e.state.pendingAt || e.state.openReason);
    ASSERT_EQ(fake.notifications.size(), 1u);
    EXPECT_EQ(fake.notifications.back(), "Every set is frozen until Wed 14 Jan 12:00.");
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  frozen until Wed 14 Jan 12:00 from another device");
}

TEST_F(Account, AFreezeFromAnotherMacEndsALocalAccessEarly) {
    auto& e = engine();
    e.state.openSet = "Games";
    // openFromAccount is unset, which makes this an access opened here; one that follows the
    // account would add nothing to the local counts.
    e.state.openStart = wed(9, 50);
    e.state.openEnd = wed(10, 20);
    AccountOpenings r = today();
    r.freezeUntil = wed(12, 0);
    e.takeAccount(r, wed(10, 0));
    EXPECT_FALSE(e.state.openSet);
    // Opened here, so counted here: ten minutes, and the cooldown starts.
    EXPECT_EQ(e.state.totalUsed, 600);
    // The hour runs from the early close at 10:00, not from the planned end at 10:20, which would
    // have given 11:20.
    EXPECT_EQ(e.state.cooldownUntil, wed(11, 0));
}

// ---- the account's answers

TEST_F(Account, AGrantAnswersWithTheOpeningAndWhatIsLeft) {
    auto& e = engine();
    pending("Work", wed(9, 55));
    AccountOpenings r = today();
    r.used = {{"Work", 1}};
    // Work's daily budget is 3600 seconds and 1800 are used, which leaves the 30 minutes in the
    // reply.
    r.budget = {{"Work", {"2026-01-14", 1800}}};
    // The install id is this Mac's own, which marks the opening as the answer to the ask made
    // here.
    r.open = AccountOpenings::Open{"Work", wed(10, 0), wed(10, 30), "This Mac", "mac-1", ""};
    EXPECT_EQ(e.grantedByAccount(r, wed(9, 55)),
              (Reply{true, "Work opens at 10:00, for up to 30 min. You have 30 min left today."}));
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 09:55  Work granted by the account: 10:00 to 10:30");
    // The own grant makes the pending opening follow the account; no "opens at" line for it.
    EXPECT_EQ(e.state.pendingSet, "Work");
    // The ask keeps its time: the start at 10:00 less the pause of 5 minutes.
    EXPECT_EQ(e.state.pendingAt, wed(9, 55));
    EXPECT_EQ(e.state.openFromAccount, true);
    for (const auto& line : fake.logLines) EXPECT_EQ(line.find(" opens at "), std::string::npos) << line;
}

TEST_F(Account, AGrantsTailFollowsTheSetsKind) {
    SiteSet earned = set("Earned", 1800, 3);
    earned.earned = true;
    settings.sets.push_back(earned);
    state.earnedPool = State::EarnedPool{};
    state.earnedPool->periodKey = "2026-01-14";
    state.earnedPool->earned = 1200;
    // The tail names the limit that matters for the set: the earned pool, else the budget for its
    // period, else the number of openings today.
    struct Case {
        std::string set;
        std::string tail;
    } cases[] = {
        {"Games", "That's 1 of 3 today."},
        {"Earned", "You have 20 min of earned time left."},
        {"Weekly", "You have 100 min left this week."},
    };
    for (const auto& c : cases) {
        auto& e = remake();
        e.rollDay(wed(10, 0));
        // Set again after rollDay, so that whatever rolling the day does to the pool cannot change
        // the 20 minutes expected.
        e.state.earnedPool->earned = 1200;
        AccountOpenings r = today();
        r.used = {{c.set, 1}};
        // Weekly has 7200 seconds and 1200 are used: 6000 are left, which is 100 minutes.
        r.budget = {{"Weekly", {"2026-01-12", 1200}}};
        r.open = AccountOpenings::Open{c.set, wed(10, 5), wed(10, 35), "", "mac-1", ""};
        Reply reply = e.grantedByAccount(r, wed(10, 0));
        EXPECT_TRUE(reply.ok) << c.set;
        EXPECT_EQ(reply.text, c.set + " opens at 10:05, for up to 30 min. " + c.tail);
    }
}

TEST_F(Account, AGrantWithoutAnOpeningOfAKnownSetIsJustAsked) {
    auto& e = engine();
    AccountOpenings r = today();
    r.used = {{"Games", 2}};
    EXPECT_EQ(e.grantedByAccount(r, wed(10, 0)), (Reply{true, "Asked."}));
    // The record is merged even though it shows no opening to describe.
    EXPECT_EQ(e.state.used.at("Games"), 2);
    // A set this Mac does not have gets the same short reply, as there are no numbers here to word
    // it with.
    r.open = AccountOpenings::Open{"Nowhere", wed(10, 5), wed(10, 35), "", "mac-1", ""};
    EXPECT_EQ(e.grantedByAccount(r, wed(10, 0)), (Reply{true, "Asked."}));
}

TEST_F(Account, ARefusalDropsThePendingOpeningAndRecordsItsFirstWords) {
    auto& e = engine();
    e.now = wed(10, 0);
    pending("Work", wed(10, 0), "reports");
    // The two spaces are deliberate: they show that the event's note is put together from words,
    // while the reply and the log keep the text as it came.
    const std::string why = "Work  was opened 3 times today already";
    EXPECT_EQ(e.refusedByAccount(std::nullopt, why, wed(10, 0)), (Reply{false, "Not now. " + why}));
    EXPECT_FALSE(e.state.pendingSet || e.state.pendingAt || e.state.openReason);
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0].kind, Event::Kind::accessRefused);
    EXPECT_EQ(fake.eventLog[0].set, "Work");
    // Just the first three words go into the event, joined by single spaces.
    EXPECT_EQ(fake.eventLog[0].note, "Work was opened");
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:00  Work refused by the account: " + why);

    // With a record, the record is taken; a pending opening that follows the account stays.
    pending("Games", wed(10, 0));
    e.state.openFromAccount = true;
    AccountOpenings r = today();
    r.used = {{"Games", 3}};
    r.rev = 4;
    e.refusedByAccount(r, "No.", wed(10, 1));
    EXPECT_EQ(e.state.account->rev, 4);
    // Still the one event from the first refusal: an opening that follows the account is not this
    // Mac's ask, so no refusal is recorded for it.
    EXPECT_EQ(fake.eventLog.size(), 1u);
}

// ---- the requests of queued reports

TEST_F(Account, EachReportKindBecomesItsRequest) {
    auto& e = engine();
    AccountReport open = e.accountReport("open", Date::since1970(1000.75));
    open.id = "R1";
    // Written in lower case to show that the numbers are found all the same, while the body keeps
    // the report's own spelling.
    open.set = "work";
    AccountReport::Request request = open.request(e, -18000);
    EXPECT_EQ(request.path, "/v1/openings/open");
    // Without dates or reason: 0, 0 and the empty text; the set's numbers come first.
    EXPECT_EQ(request.body, (Json{{"access", 1800}, {"perDay", 3}, {"cooldown", 3600}, {"pause", 300},
                                  {"budgetWeekly", false}, {"earned", false}, {"budget", 3600}, {"offline", true},
                                  {"id", "R1"}, {"set", "work"}, {"startsAt", 0}, {"endsAt", 0}, {"reason", ""},
                                  {"dayKey", open.dayKey}, {"weekKey", open.weekKey},
                                  {"earnedKey", open.earnedKey}, {"utcOffset", -18000}}));

    // Dates are cut to the second before; a key in both keeps the report's value.
    open.startsAt = Date::since1970(2000.9);
    open.endsAt = Date::since1970(3000.2);
    open.reason = "the paper";
    // Stands in for the engine as the source of numbers. Its set and id clash with the report's on
    // purpose and must lose, while its pause has no rival and goes through.
    auto numbers = [](const std::string&) { return Json{{"set", "numbers"}, {"id", "x"}, {"pause", 60}}; };
    request = open.request(numbers, 4, 0);
    // 2000.9 becomes 2000 and 3000.2 becomes 3000: the fraction is cut off, not rounded.
    EXPECT_EQ(request.body.at("startsAt"), 2000);
    EXPECT_EQ(request.body.at("endsAt"), 3000);
    EXPECT_EQ(request.body.at("reason"), "the paper");
    EXPECT_EQ(request.body.at("set"), "work");
    EXPECT_EQ(request.body.at("id"), "R1");
    EXPECT_EQ(request.body.at("pause"), 60);

    AccountReport other = e.accountReport("close", Date::since1970(5000.5));
    other.id = "R2";
    other.set = "Work";
    // Overwritten for each case below, so no body may show it.
    other.until = Date::since1970(9);
    // An admin report carries its id and the daily limit, while an undo has just the day and the
    // mark. Kinds are matched exactly: "Open" with a capital and the empty kind get the same
    // request as "admin-undo".
    struct Case {
        std::string kind;
        std::optional<Date> until;
        std::string path;
        Json body;
    } cases[] = {
        {"close", std::nullopt, "/v1/openings/close", Json{{"set", "Work"}, {"at", 5000}}},
        {"freeze", std::nullopt, "/v1/openings/freeze", Json{{"until", 0}}},
        {"freeze", Date::since1970(7000.5), "/v1/openings/freeze", Json{{"until", 7000}}},
        {"focus", Date::since1970(8000), "/v1/openings/focus", Json{{"until", 8000}}},
        {"admin", std::nullopt, "/v1/openings/admin",
         Json{{"dayKey", other.dayKey}, {"offline", true}, {"id", "R2"}, {"perDay", 4}}},
        {"admin-undo", std::nullopt, "/v1/openings/admin", Json{{"dayKey", other.dayKey}, {"undo", true}}},
        {"Open", std::nullopt, "/v1/openings/admin", Json{{"dayKey", other.dayKey}, {"undo", true}}},
        {"", std::nullopt, "/v1/openings/admin", Json{{"dayKey", other.dayKey}, {"undo", true}}},
    };
    for (const auto& c : cases) {
        // The same report is used again with a new kind and end, so any difference between the
        // bodies comes from those two.
        other.kind = c.kind;
        other.until = c.until;
        AccountReport::Request r = other.request(e, 0);
        EXPECT_EQ(r.path, c.path) << c.kind;
        EXPECT_EQ(r.body, c.body) << c.kind;
    }
}

}  // namespace
}  // namespace quindle
