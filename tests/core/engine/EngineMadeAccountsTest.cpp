// What an administrator window made, however much: each step does a bounded part of undoing it,
// the end's state holds the window's own accounts instead of the made ones' names, and no account
// of the Mac's own, nor one made after the window by another, is ever deleted.

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Text.h"

using namespace quindle;
using quindle::test::EngineFixture;

namespace {

using Words = std::vector<std::string>;
using Names = std::set<std::string>;

// Wednesday 14 January 2026; default admin rules. The Mac: root, the Zorivode, the user alice
// and another user, bob.
struct MadeAccounts : EngineFixture {
    MadeAccounts() {
        settings = Settings::defaults("alice");
        fake.adminSet = {"root", "guardian"};
        fake.accountSet = {"root", "alice", "guardian", "bob"};
        state.adminReason = "update the printer driver";
    }
    /// The Mac as it was, nothing made and nothing recorded, and the state of a Mac never in a
    /// window.
    void fresh() {
        state = State();
        state.adminReason = "update the printer driver";
        fake.adminSet = {"root", "guardian"};
        fake.accountSet = {"root", "alice", "guardian", "bob"};
        fake.calls.clear();
        fake.posts.clear();
        fake.restoresFail = false;
        fake.deletionsFail = false;
        fake.tempAdminStays = false;
        fake.undeletable.clear();
        fake.deleteSeconds = 0;
        fake.uptimeNow.reset();
    }
    const Names own = {"root", "alice", "guardian", "bob"};
    Date ten() const { return at(2026, 1, 14, 10, 0); }
    Date evening() const { return at(2026, 1, 14, 21, 0); }
    Engine& granted() {
        Engine& e = remake();
        e.now = ten();
        e.grantAdmin(evening(), ten());
        EXPECT_TRUE(e.state.adminOpen);
        return e;
    }
    /// `count` accounts made in the window, each an administrator, named "made<i>" padded to
    /// `length` bytes; sorted.
    Words make(int count, size_t length = 0) {
        Words names;
        for (int i = 1; i <= count; ++i) {
            std::string name = "made" + std::to_string(i);
            if (name.size() < length) name.resize(length, 'x');
            names.push_back(name);
            fake.accountSet.insert(name);
            fake.adminSet.insert(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    /// The made accounts still on the fake Mac.
    Names madeLeft() const {
        Names left;
        for (const std::string& name : fake.accountSet)
            if (own.count(name) == 0 && name != "quindle-admin") left.insert(name);
        return left;
    }
    size_t deletions() const { return fake.callsStartingWith("deleteAccount ").size(); }
    /// What the violations said of the made accounts: name -> the words in brackets.
    std::map<std::string, std::string> toldOfAccounts(const Engine& e) const {
        std::map<std::string, std::string> told;
        for (const std::string& text : e.violations) {
            if (text.rfind("the account ", 0) != 0) continue;
            const size_t created = text.find(" was created (");
            told[text.substr(12, created - 12)] = text.substr(created + 14, text.size() - created - 15);
        }
        return told;
    }
};

}  // namespace

// However many accounts the window made, the step that ends it and every step after it delete at
// most `madeWorkPerStep` and read the account list a bounded number of times; each made account is
// told once, as it stood: "(deleted)" only of one gone, and every one goes in the end.
TEST_F(MadeAccounts, EachStepDoesABoundedPartWhateverWasMadeAndEveryOneGoesInTheEnd) {
    struct Case {
        int made;
        bool atStep;  ///< the step's checks end the window; else `admin done`
    };
    const Case cases[] = {{1, false}, {64, false}, {65, false}, {1000, false}, {3000, false}, {1000, true}};
    const size_t perStep = Engine::madeWorkPerStep;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.made) + (c.atStep ? " made, ended at a step" : " made, ended by admin done"));
        fresh();
        Engine& e = granted();
        const Words made = make(c.made);
        fake.calls.clear();
        fake.accountsRead = 0;
        if (c.atStep) {
            e.tick(at(2026, 1, 14, 10, 5));
        } else {
            e.now = at(2026, 1, 14, 10, 5);
            e.violations.clear();
            e.endAdmin(e.now);
        }
        ASSERT_FALSE(e.state.adminOpen);
        // The step's checks and the end's own: two runs of the checks at most, each bounded.
        const size_t runs = c.atStep ? 2 : 1;
        EXPECT_LE(deletions(), runs * perStep);
        EXPECT_LE(fake.accountsRead, 12);
        const auto told = toldOfAccounts(e);
        EXPECT_EQ(told.size(), made.size()) << "each made account told once";
        for (const auto& [name, words] : told) {
            const bool tried = std::count(fake.calls.begin(), fake.calls.end(), "deleteAccount " + name) > 0;
            if (words == "deleted") {
                EXPECT_EQ(fake.accountSet.count(name), 0u) << name;
            } else {
                EXPECT_EQ(words, "to be deleted") << name;
                if (!c.atStep) {
                    EXPECT_FALSE(tried) << name;
                }
            }
        }
        // No made account stays an administrator, whatever is left of them.
        for (const std::string& name : made) EXPECT_EQ(fake.adminSet.count(name), 0u) << name;
        EXPECT_EQ(e.state.ownAccounts.has_value(), !madeLeft().empty());

        // The steps that follow: a bounded part each, until every one is gone.
        int steps = 0;
        for (Date when = at(2026, 1, 14, 10, 6); !madeLeft().empty() && steps < c.made; when = when + 5.0, ++steps) {
            fake.calls.clear();
            fake.accountsRead = 0;
            e.tick(when);
            EXPECT_LE(deletions(), perStep);
            EXPECT_LE(fake.accountsRead, 12);
        }
        EXPECT_EQ(madeLeft(), Names{});
        EXPECT_LE(steps, static_cast<int>((made.size() + perStep - 1) / perStep));
        for (const std::string& name : own) EXPECT_EQ(fake.accountSet.count(name), 1u) << name;
        EXPECT_FALSE(e.state.ownAccounts);
    }
}

// What a step does with what a window made is counted, never timed: however long each deletion
// takes (a busy machine), the end deletes as many, and its words (the log, the lock's reasons, the
// Zorivode's report) are the same.
TEST_F(MadeAccounts, AStepsWorkAndTheEndsWordsAreTheSameHoweverLongEachDeletionTakes) {
    const int made = Engine::madeWorkPerStep + 3;
    std::optional<std::map<std::string, std::string>> firstTold;
    std::optional<std::vector<std::string>> firstReasons;
    std::optional<std::vector<std::pair<std::string, std::string>>> firstPosts;
    for (const double each : {0.0, 0.1, 5.0}) {
        SCOPED_TRACE(each);
        fresh();
        fake.uptimeNow = 1000;
        fake.deleteSeconds = each;
        Engine& e = granted();
        make(made);
        fake.calls.clear();
        e.now = at(2026, 1, 14, 10, 5);
        e.endAdmin(e.now);
        EXPECT_EQ(deletions(), static_cast<size_t>(Engine::madeWorkPerStep)) << "at the end";
        const auto told = toldOfAccounts(e);
        EXPECT_EQ(std::count_if(told.begin(), told.end(), [](const auto& one) { return one.second == "deleted"; }),
                  Engine::madeWorkPerStep);
        if (!firstTold) firstTold = told;
        EXPECT_EQ(told, *firstTold);
        if (!firstReasons) firstReasons = e.state.lockReasons;
        EXPECT_EQ(e.state.lockReasons, *firstReasons);
        if (!firstPosts) firstPosts = fake.posts;
        EXPECT_EQ(fake.posts, *firstPosts) << "what the Zorivode is told";
        fake.calls.clear();
        e.tick(at(2026, 1, 14, 10, 6));
        EXPECT_EQ(deletions(), 3u) << "the rest at the next step";
        EXPECT_EQ(madeLeft(), Names{});
    }
}

// On a volume with no room, each step tries one deletion and stops there; the next goes on with
// the next account, so one that can never go keeps none of the others waiting.
TEST_F(MadeAccounts, AFailedDeletionEndsTheStepsWorkAndTheNextStepGoesOnWithAnother) {
    Engine& e = granted();
    const Words made = make(5);
    fake.deletionsFail = true;
    e.now = at(2026, 1, 14, 10, 5);
    e.endAdmin(e.now);
    EXPECT_EQ(fake.callsStartingWith("deleteAccount"), Words{"deleteAccount made1"});
    const auto told = toldOfAccounts(e);
    EXPECT_EQ(told.at("made1"), "could not be deleted");
    for (const char* name : {"made2", "made3", "made4", "made5"}) EXPECT_EQ(told.at(name), "to be deleted");

    Words tried;
    for (int step = 0; step < 5; ++step) {
        fake.calls.clear();
        e.tick(at(2026, 1, 14, 10, 6) + 5.0 * step);
        const Words calls = fake.callsStartingWith("deleteAccount");
        ASSERT_EQ(calls.size(), 1u);
        tried.push_back(calls[0].substr(14));
    }
    EXPECT_EQ(tried, (Words{"made2", "made3", "made4", "made5", "made1"}));

    // Room returns, but one account the directory never lets go: the others still go.
    fake.deletionsFail = false;
    fake.undeletable = {"made3"};
    for (int step = 0; step < 6; ++step) e.tick(at(2026, 1, 14, 10, 8) + 5.0 * step);
    EXPECT_EQ(madeLeft(), Names{"made3"});
    EXPECT_TRUE(e.state.ownAccounts);
    fake.undeletable.clear();
    e.tick(at(2026, 1, 14, 10, 9));
    EXPECT_EQ(madeLeft(), Names{});
    EXPECT_FALSE(e.state.ownAccounts);
}

// Made administrators the admin group does not let go: their sessions are ended a bounded number
// at each step, going on where the last step stopped, so each one's in turn.
TEST_F(MadeAccounts, SessionsOfAdministratorsThatStayAreEndedABoundedNumberAtEachStep) {
    Engine& e = granted();
    const Words made = make(3 * Engine::madeWorkPerStep + 10);
    fake.restoresFail = true;
    fake.tempAdminStays = true;
    std::map<std::string, int> ended;
    for (int step = 0; step < 3; ++step) {
        fake.calls.clear();
        e.tick(at(2026, 1, 14, 10, 5) + 5.0 * step);
        const Words calls = fake.callsStartingWith("endSessions ");
        EXPECT_LE(calls.size(), 3u * Engine::madeWorkPerStep);
        for (const std::string& call : calls) ++ended[call.substr(12)];
    }
    for (const std::string& name : made) EXPECT_GE(ended[name], 1) << name;
}

// The end's state keeps the window's own accounts in place of the made ones' names: however many
// were made and however long their names, it is no larger than the window's own state and the
// bounded reasons.
TEST_F(MadeAccounts, TheEndsStateIsBoundedWhateverWasMade) {
    for (const int count : {1, 300, 3000}) {
        for (const bool full : {false, true}) {
            SCOPED_TRACE(std::to_string(count) + (full ? " made, none deleted" : " made"));
            fresh();
            Engine& e = granted();
            const State window = e.state;
            const Words made = make(count, 255);
            fake.deletionsFail = full;
            e.now = at(2026, 1, 14, 10, 5);
            e.endAdmin(e.now);
            ASSERT_FALSE(e.state.adminOpen);
            if (madeLeft().empty())
                EXPECT_FALSE(e.state.ownAccounts);
            else
                EXPECT_EQ(e.state.ownAccounts, (Words{"alice", "bob", "guardian", "root"}));
            EXPECT_LE(e.state.json().size(), window.json().size() + 2 * (Engine::keptReasonBytes + 64) + 512);
        }
    }
}

// Outside the window, no account of the Mac's own is deleted, nor one another made after the
// window's end: one that appears then is the Mac's, also over a restart once a step has seen it.
// Only while an administrator the window made still holds its rights is a new account taken for
// one of the window's.
TEST_F(MadeAccounts, NoAccountOfTheMacsOwnNorOneMadeAfterTheWindowIsDeleted) {
    struct Case {
        const char* what;
        bool restartBetween;  ///< the daemon starts again after the new account was seen
        bool rightsLeft;      ///< the made administrators' rights could not be taken back yet
        bool kept;            ///< the new account stays
    };
    const Case cases[] = {
        {"made after the end", false, false, true},
        {"made after the end, seen before a restart", true, false, true},
        {"made while a made administrator still holds its rights", false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        Engine* e = &granted();
        make(3);
        // Rights not taken back keep the window ending, its checks on; else only the deletions fail.
        if (c.rightsLeft)
            fake.restoresFail = true;
        else
            fake.deletionsFail = true;
        e->now = at(2026, 1, 14, 10, 5);
        e->endAdmin(e->now);
        ASSERT_EQ(e->state.adminOpen, c.rightsLeft);
        ASSERT_EQ(e->state.ownAccounts.has_value(), !c.rightsLeft);
        fake.accountSet.insert("zora");
        e->tick(at(2026, 1, 14, 10, 6));
        if (c.restartBetween) {
            state = State::parse(e->state.json());
            e = &remake();
        }
        fake.restoresFail = false;
        fake.deletionsFail = false;
        fake.calls.clear();
        for (int step = 0; step < 3; ++step) e->tick(at(2026, 1, 14, 10, 7) + 5.0 * step);
        EXPECT_EQ(fake.accountSet.count("zora"), c.kept ? 1u : 0u);
        for (const std::string& name : own) {
            EXPECT_EQ(fake.accountSet.count(name), 1u) << name;
            EXPECT_TRUE(fake.callsStartingWith("deleteAccount " + name).empty()) << name;
        }
        EXPECT_EQ(fake.accountSet.count("made1") + fake.accountSet.count("made2") + fake.accountSet.count("made3"), 0u);
        EXPECT_FALSE(e->state.ownAccounts);
    }
}

// A state an earlier version wrote names the accounts its window could not delete: read, taken
// into the window's own accounts at the first step, never written again, and the named account
// goes with its violation once it can.
TEST_F(MadeAccounts, AStateThatNamesTheUndeletedAccountsStillLoadsAndIsTakenIn) {
    state.undeletedAccounts = Words{"evil"};
    state = State::parse(state.json());
    ASSERT_EQ(state.undeletedAccounts, Words{"evil"});
    fake.accountSet.insert("evil");
    fake.restoresFail = true;
    Engine& e = remake();
    e.tick(ten());
    EXPECT_FALSE(e.state.undeletedAccounts);
    EXPECT_EQ(e.state.ownAccounts, (Words{"alice", "bob", "guardian", "root"}));
    EXPECT_EQ(e.state.json().find("undeletedAccounts"), std::string::npos);
    EXPECT_EQ(e.state.json().find("evil"), std::string::npos);

    fake.restoresFail = false;
    e.tick(ten() + 5.0);
    EXPECT_EQ(fake.accountSet.count("evil"), 0u);
    EXPECT_FALSE(e.state.ownAccounts);
    ASSERT_FALSE(fake.posts.empty());
    EXPECT_EQ(fake.posts.back().second, "the account evil was created (deleted)");
    for (const std::string& name : own) EXPECT_EQ(fake.accountSet.count(name), 1u) << name;
}

// A later window's facts leave out what an earlier one made: its own checks delete those
// accounts, but never tell them again as its own doing, nor end for them.
TEST_F(MadeAccounts, ALaterWindowDeletesWhatAnEarlierOneLeftWithoutTakingItForItsOwn) {
    Engine& e = granted();
    make(3);
    fake.deletionsFail = true;
    e.now = at(2026, 1, 14, 10, 5);
    e.endAdmin(e.now);
    ASSERT_TRUE(e.state.lockedUntil);
    e.state.lockedUntil.reset();  // the Zorivode unlocked
    e.state.lockedUntilCount.reset();
    fake.calls.clear();
    e.now = at(2026, 1, 14, 10, 10);
    e.grantAdmin(evening(), e.now);
    ASSERT_TRUE(e.state.adminOpen);
    ASSERT_TRUE(e.state.baseline);
    EXPECT_EQ(e.state.baseline->accounts, own);
    EXPECT_EQ(e.state.baseline->admins, (Names{"root", "guardian"}));

    fake.deletionsFail = false;
    fake.posts.clear();
    e.tick(at(2026, 1, 14, 10, 11));
    EXPECT_TRUE(e.state.adminOpen) << "nothing of this window's doing";
    EXPECT_FALSE(e.state.lockedUntil);
    EXPECT_EQ(madeLeft(), Names{});
    // What the earlier window told could not be undone is told again, on its own.
    ASSERT_FALSE(fake.posts.empty());
    EXPECT_NE(fake.posts.back().second.find("the account made1 was created (deleted)"), std::string::npos);
}

// What an earlier window left and a step deletes is told then; a window the same step grants is
// not ended for it.
TEST_F(MadeAccounts, WhatAStepOutsideAWindowFindsEndsNoWindowItGrants) {
    settings.admin.pause = 0;
    Engine& e = granted();
    make(1);
    fake.deletionsFail = true;
    e.now = at(2026, 1, 14, 10, 5);
    e.endAdmin(e.now);
    e.state.lockedUntil.reset();
    e.state.lockedUntilCount.reset();
    e.state.adminPendingAt = at(2026, 1, 14, 10, 6);
    fake.deletionsFail = false;
    e.tick(at(2026, 1, 14, 10, 6));
    EXPECT_EQ(madeLeft(), Names{});
    EXPECT_EQ(fake.posts.back().second, "the account made1 was created (deleted)");
    EXPECT_TRUE(e.state.adminOpen);
    EXPECT_FALSE(e.state.lockedUntil);
}
