// Following the member account's opening: this Mac opens, keeps pending, shortens or closes the
// set the account's record shows, as far as its own rules allow.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/TextEscape.h"

namespace quindle {
namespace {

struct Follow : test::EngineFixture {
    Follow() {
        settings.guardianService.installID = "mac-1";
        // Work: 09:00-12:00 on weekdays, 30 minutes an access, a pause of 5 minutes.
        SiteSet work("Work", {"work.example"}, 1800, 3, 0, 300, 0, SiteSet::defaultDays(), {{540, 720}});
        SiteSet games("Games", {"games.example"}, 3600, 3, 600, 120, 0);
        settings.sets = {work, games};
        state.day = "2026-01-14";
        state.account = AccountOpenings{};
    }
    Date wed(int h, int mi, int s = 0) const { return at(2026, 1, 14, h, mi, s); }

    static AccountOpenings::Open opening(const std::string& set, Date start, Date end,
                                         const std::string& installId = "mac-2", const std::string& device = "Bea's Mac") {
        return AccountOpenings::Open{set, start, end, device, installId, ""};
    }
    /// Takes a record for today that shows `open` (or nothing).
    void take(std::optional<AccountOpenings::Open> open, Date now) {
        AccountOpenings r;
        r.day = "2026-01-14";
        r.open = std::move(open);
        engine().takeAccount(r, now);
    }
    int linesWith(const std::string& piece) const {
        int n = 0;
        for (const auto& line : fake.logLines) n += line.find(piece) != std::string::npos;
        return n;
    }
    /// Work open here, following the account, until `end`.
    void followingOpen(const std::string& set, Date start, Date end) {
        auto& e = engine();
        e.state.openSet = set;
        e.state.openStart = start;
        e.state.openEnd = end;
        e.state.openFromAccount = true;
    }
};

TEST_F(Follow, AnOpeningTheRulesRefuseIsNotFollowedAndSaidOnce) {
    auto& e = engine();
    // 13:00 and its ask at 12:55 both lie outside Work's hours.
    auto open = opening("Work", wed(13, 0), wed(13, 30));
    take(open, wed(12, 58));
    take(open, wed(12, 59));
    EXPECT_EQ(linesWith("Work: the opening from Bea's Mac isn't followed here; this Mac's rules don't let it open then"),
              1);
    EXPECT_FALSE(e.state.pendingSet || e.state.openSet || e.state.openFromAccount);

    // A set that stays closed here, and an opening that ends before it starts, are not followed either.
    e.changeSettings().sets[1].perDay = 0;
    take(opening("Games", wed(10, 0), wed(10, 30), "mac-2", ""), wed(10, 0));
    EXPECT_EQ(linesWith("Games: the opening from another device isn't followed here"), 1);
    take(opening("Work", wed(10, 30), wed(10, 0)), wed(10, 10));
    EXPECT_EQ(linesWith("isn't followed here"), 3);
    EXPECT_FALSE(e.state.openSet);

    // A set this Mac does not have is ignored without a word.
    take(opening("Elsewhere", wed(10, 0), wed(10, 30)), wed(10, 10));
    EXPECT_EQ(linesWith("Elsewhere"), 0);
}

TEST_F(Follow, AnOpeningLongerThanTheRulesAllowEndsEarlierHereAndSaysSoOnce) {
    auto& e = engine();
    auto open = opening("work", wed(10, 0), wed(11, 0));
    take(open, wed(10, 0, 30));
    take(open, wed(10, 1));
    EXPECT_EQ(e.state.openSet, "Work");
    EXPECT_EQ(e.state.openStart, wed(10, 0));
    EXPECT_EQ(e.state.openEnd, wed(10, 30));
    EXPECT_EQ(e.state.openFromAccount, true);
    EXPECT_EQ(linesWith("work: the opening from Bea's Mac ends at 10:30, as this Mac's rules allow, not 11:00"), 1);
    EXPECT_EQ(linesWith("Work open until 10:30, opened on Bea's Mac"), 1);
    EXPECT_EQ(fake.notifications, (std::vector<std::string>{"Work is open until 10:30. You opened it on Bea's Mac."}));
    // Another Mac's opening: that Mac records it.
    EXPECT_TRUE(fake.eventLog.empty());

    // The hours end first: an opening at 11:50 ends at 12:00 here.
    e.state.openSet.reset();
    e.state.openFromAccount.reset();
    take(opening("Work", wed(11, 50), wed(12, 20)), wed(11, 50));
    EXPECT_EQ(e.state.openEnd, wed(12, 0));
}

TEST_F(Follow, AnExpiredOpeningClosesTheSetAndTellsTheCooldown) {
    auto& e = engine();
    followingOpen("Work", wed(10, 0), wed(10, 30));
    AccountOpenings r;
    r.day = "2026-01-14";
    r.open = opening("Work", wed(10, 0), wed(10, 30));
    r.cooldownUntil = wed(11, 29, 20);
    e.takeAccount(r, wed(10, 31));
    EXPECT_FALSE(e.state.openSet || e.state.openEnd || e.state.openStart || e.state.openFromAccount);
    EXPECT_EQ(e.state.cooldownUntil, wed(11, 29, 20));
    EXPECT_EQ(fake.notifications.back(), "Work is closed. You can open a set again at 11:30.");
    EXPECT_EQ(fake.logLines.back().substr(18), "Work closed");  // it reached its end
    EXPECT_FALSE(fake.callsStartingWith("cutConnections").empty());
    // Nothing is counted here: the account counted it.
    EXPECT_EQ(e.state.totalUsed, 0);
    EXPECT_TRUE(e.state.used.empty());

    // No cooldown runs past now (Work's own is 0): the name alone.
    auto& again = remake();
    followingOpen("Work", wed(10, 0), wed(10, 30));
    take(std::nullopt, wed(10, 30));
    EXPECT_EQ(again.state.cooldownUntil, wed(10, 30));
    EXPECT_EQ(fake.notifications.back(), "Work is closed.");
}

TEST_F(Follow, AnOpeningEndedEarlyElsewhereIsLoggedSo) {
    auto& e = engine();
    followingOpen("Games", wed(10, 0), wed(11, 0));
    take(std::nullopt, wed(10, 10));
    EXPECT_FALSE(e.state.openSet);
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:10  Games closed on another device");
    // Games' own cooldown, as neither side had one.
    EXPECT_EQ(e.state.cooldownUntil, wed(10, 20));
    EXPECT_EQ(fake.notifications.back(), "Games is closed. You can open a set again at 10:20.");
}

TEST_F(Follow, APendingOpeningFromAnotherMacOpensWhenItsStartComes) {
    auto& e = engine();
    // The other Mac spells the set in its own case.
    take(opening("GAMES", wed(10, 2), wed(10, 32)), wed(10, 0));
    EXPECT_EQ(e.state.pendingSet, "Games");
    EXPECT_EQ(e.state.pendingAt, wed(10, 0));  // the start less Games' pause of 2 minutes
    EXPECT_EQ(e.state.openFromAccount, true);
    EXPECT_FALSE(e.state.openReason);
    EXPECT_EQ(linesWith("Games opens at 10:02, asked on Bea's Mac"), 1);
    // Taken again: nothing new.
    take(opening("GAMES", wed(10, 2), wed(10, 32)), wed(10, 1));
    EXPECT_EQ(linesWith(" opens at "), 1);

    e.tick(wed(10, 1, 30));
    EXPECT_FALSE(e.state.openSet);
    e.tick(wed(10, 2));
    EXPECT_EQ(e.state.openSet, "Games");
    EXPECT_EQ(e.state.openEnd, wed(10, 32));
    EXPECT_FALSE(e.state.pendingSet);
    EXPECT_EQ(fake.notifications.back(), "Games is open until 10:32. You opened it on Bea's Mac.");
}

TEST_F(Follow, AnOwnGrantOpensWithoutTheAskedOnLineAndIsRecordedHere) {
    auto& e = engine();
    e.state.pendingSet = "Games";
    e.state.pendingAt = wed(10, 0);
    e.state.openReason = "the match";
    AccountOpenings::Open own{"Games", wed(10, 2), wed(10, 32), "This Mac", "mac-1", "the match"};
    take(own, wed(10, 0));
    EXPECT_EQ(linesWith(" opens at "), 0);
    EXPECT_EQ(e.state.openFromAccount, true);
    e.tick(wed(10, 2));
    EXPECT_EQ(e.state.openSet, "Games");
    EXPECT_EQ(fake.notifications.back(), "Games is open until 10:32.");
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0].kind, Event::Kind::accessOpened);
    EXPECT_EQ(fake.eventLog[0].note, "the match");
    EXPECT_EQ(linesWith("Games open until 10:32: the match"), 1);
}

// The account's reason is outside text: kept as a reason typed here is, however long, whether the
// opening waits for its start or opens at once.
TEST_F(Follow, TheAccountsReasonIsKeptNoLongerThanOneTypedHere) {
    const std::string marked = "a" + [] {
        std::string marks;
        for (int i = 0; i < 20000; ++i) marks += "\u0301";
        return marks;
    }();
    const struct {
        const char* what;
        std::string reason;
        std::string kept;
    } reasons[] = {
        {"many characters", std::string(600, 'r'), std::string(Engine::reasonKept, 'r')},
        // "a" and two bytes a mark: the last mark that fits whole ends a byte short of the bound.
        {"one character of many marks", marked, marked.substr(0, text::cutBytes(Engine::reasonKept) - 1)},
    };
    for (const auto& r : reasons) {
        for (const Date now : {wed(10, 0), wed(10, 5)}) {
            SCOPED_TRACE(std::string(r.what) + (now == wed(10, 0) ? ", waiting" : ", at once"));
            auto& e = engine();
            e.state.openSet.reset();
            e.state.pendingSet.reset();
            e.state.openReason.reset();
            take(AccountOpenings::Open{"Games", wed(10, 2), wed(10, 32), "Bea's Mac", "mac-2", r.reason}, now);
            e.tick(now);
            ASSERT_TRUE(e.state.openReason);
            EXPECT_EQ(e.state.openReason->size(), r.kept.size());
            EXPECT_TRUE(*e.state.openReason == r.kept);
            EXPECT_EQ(e.state.openSet.has_value(), now == wed(10, 5));
        }
    }
}

// The account's opening is a loosening like one asked here: without the room that closes the set
// again it does not open, whether its start has come when the record is taken or comes later; it
// waits and opens once there is room.
TEST_F(Follow, AnOpeningWaitsForTheRoomThatClosesItAgain) {
    for (const Date taken : {wed(10, 0), wed(10, 3)}) {
        SCOPED_TRACE(taken == wed(10, 0) ? "its start comes later" : "its start has come");
        auto& e = engine();
        e.state.openSet.reset();
        e.state.pendingSet.reset();
        fake.enforcingRoom = false;
        take(opening("Games", wed(10, 2), wed(10, 32)), taken);
        e.tick(wed(10, 4));
        EXPECT_FALSE(e.state.openSet);
        EXPECT_EQ(e.state.pendingSet, "Games");
        fake.enforcingRoom = true;
        e.tick(wed(10, 5));
        EXPECT_EQ(e.state.openSet, "Games");
        EXPECT_EQ(e.state.openEnd, wed(10, 32));
    }
}

TEST_F(Follow, APendingOpeningCancelledElsewhereGoesWithAWord) {
    auto& e = engine();
    take(opening("Games", wed(10, 2), wed(10, 32)), wed(10, 0));
    take(std::nullopt, wed(10, 1));
    EXPECT_FALSE(e.state.pendingSet || e.state.pendingAt || e.state.openFromAccount);
    EXPECT_EQ(fake.notifications.back(), "Games won't open. It was cancelled on another device.");
    EXPECT_EQ(fake.logLines.back(), "2026-01-14 10:01  Games was cancelled on another device");
}

TEST_F(Follow, AnotherSetOpenHereClosesSilentlyForTheAccountsOpening) {
    auto& e = engine();
    e.state.openSet = "Games";
    e.state.openStart = wed(9, 50);
    e.state.openEnd = wed(10, 30);
    take(opening("Work", wed(10, 0), wed(10, 20)), wed(10, 1));
    EXPECT_EQ(e.state.openSet, "Work");
    EXPECT_EQ(e.state.openEnd, wed(10, 20));
    EXPECT_EQ(fake.notifications, (std::vector<std::string>{"Work is open until 10:20. You opened it on Bea's Mac."}));
    EXPECT_EQ(linesWith("Games closed on another device"), 1);

    // The same set already open here takes the account's end, without a word.
    fake.logLines.clear();
    e.state.warned = true;
    take(opening("Work", wed(10, 0), wed(10, 15)), wed(10, 2));
    EXPECT_EQ(e.state.openEnd, wed(10, 15));
    EXPECT_FALSE(e.state.warned);
    EXPECT_TRUE(fake.logLines.empty());
}

TEST_F(Follow, ReportsNotYetSentHoldTheOpeningBack) {
    auto& e = engine();
    AccountReport close = e.accountReport("close", wed(10, 10));
    close.set = "Work";
    e.state.accountOutbox = std::vector<AccountReport>{close};
    take(opening("Work", wed(10, 0), wed(10, 30)), wed(10, 11));
    EXPECT_FALSE(e.state.openSet);
    // Once the account took the close, the opening is followed again (were it still shown).
    e.accountReported({close.id});
    take(opening("Work", wed(10, 0), wed(10, 30)), wed(10, 12));
    EXPECT_EQ(e.state.openSet, "Work");

    // A freeze started here and not yet told holds every opening while it lasts.
    auto& f = remake();
    AccountReport freeze = f.accountReport("freeze", wed(10, 0));
    freeze.until = wed(11, 0);
    f.state.accountOutbox = std::vector<AccountReport>{freeze};
    take(opening("Games", wed(10, 0), wed(10, 30)), wed(10, 5));
    EXPECT_FALSE(f.state.openSet);
    // A close of another set, or one from before the opening was asked, holds nothing.
    AccountReport old = f.accountReport("close", wed(9, 57));
    old.set = "Games";
    AccountReport other = f.accountReport("close", wed(10, 4));
    other.set = "Work";
    f.state.accountOutbox = std::vector<AccountReport>{old, other};
    take(opening("Games", wed(10, 0), wed(10, 30)), wed(10, 5));
    EXPECT_EQ(f.state.openSet, "Games");
}

TEST_F(Follow, ACloseStampedAtThePauseBoundaryHoldsTheOpening) {
    // Games opens at 10:00 after its pause of 2 minutes: asked at 09:58:00. A close of Games
    // from the second before the ask on holds the opening back; an earlier one does not.
    struct Case {
        Date closedAt;
        bool holds;
    };
    for (const Case& c : {Case{wed(9, 58, 0), true}, Case{wed(9, 57, 59), true}, Case{wed(9, 57, 58), false}}) {
        auto& e = remake();
        SCOPED_TRACE(c.closedAt.secondsSince1970);
        AccountReport close = e.accountReport("close", c.closedAt);
        close.set = "Games";
        e.state.accountOutbox = std::vector<AccountReport>{close};
        take(opening("Games", wed(10, 0), wed(10, 30)), wed(10, 5));
        EXPECT_EQ(e.state.openSet.has_value(), !c.holds);
    }
}

TEST_F(Follow, ALocalOpeningIsLeftAlone) {
    auto& e = engine();
    e.state.openSet = "Games";
    e.state.openStart = wed(10, 0);
    e.state.openEnd = wed(11, 0);
    take(std::nullopt, wed(10, 10));
    EXPECT_EQ(e.state.openSet, "Games");
    EXPECT_TRUE(fake.notifications.empty());

    e.state.openSet.reset();
    e.state.pendingSet = "Games";
    e.state.pendingAt = wed(10, 9);
    take(std::nullopt, wed(10, 10));
    EXPECT_EQ(e.state.pendingSet, "Games");
    EXPECT_TRUE(fake.notifications.empty());
}

TEST_F(Follow, OpeningsAtTheEdgesOfTimeAreWeighedWithoutHarm) {
    auto& e = engine();
    const Date far = Date::since1970(9.2e18);  // the largest whole seconds the service's form reads
    const Date first = Date::since1970(1);
    for (auto [start, end] : {std::pair{far, far}, std::pair{first, far}, std::pair{wed(10, 0), far},
                              std::pair{first, first}}) {
        for (Date now : {wed(10, 1), far}) {
            AccountOpenings r;
            r.day = "2026-01-14";
            r.open = opening("Work", start, end);
            r.cooldownUntil = far;
            e.takeAccount(r, now);
            e.grantedByAccount(r, now);
            e.tick(now);
        }
    }
    SUCCEED();
}

}  // namespace
}  // namespace quindle
