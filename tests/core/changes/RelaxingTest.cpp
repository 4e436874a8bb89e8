/*
 * Checks how edits are carried onto a current rule set. Each case has three versions: the current
 * values, the base the edit started from, and the asked values. Relaxing::numbers compares asked
 * with base field by field and takes asked where it is looser, otherwise it keeps current.
 * Relaxing::members does the same for name sets, where a removal is the change that carries.
 */
#include "changes/Relaxing.h"

#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

using namespace quindle;
using Relaxing::Numbers;

namespace {

// Gives all seven days the same hours and leaves the budget fields at their defaults, so a case
// sets those itself.
Numbers numbers(int64_t access, int64_t perDay, int64_t cooldown, int64_t pause) {
    Numbers n;
    n.week = std::vector<std::vector<std::string>>(7, {"09:00-17:00"});
    n.access = access;
    n.perDay = perDay;
    n.cooldown = cooldown;
    n.pause = pause;
    return n;
}

}  // namespace

TEST(Relaxing, UnchangedEditKeepsCurrent) {
    auto current = numbers(600, 1, 3600, 300);
    current.budget = 1200;
    auto base = numbers(900, 2, 900, 60);
    EXPECT_EQ(Relaxing::numbers(current, base, base), current);
    std::set<std::string> members = {"a", "c"};
    EXPECT_EQ(Relaxing::members(members, std::set<std::string>{"a", "b"}, std::set<std::string>{"a", "b"}), members);
}

// Looser means a larger access or perDay but a smaller cooldown or pause. With base access 900,
// asking 1800 carries, while asking 300 leaves current's 600.
TEST(Relaxing, OnlyLooseningNumbersCarry) {
    auto current = numbers(600, 1, 3600, 30);
    auto base = numbers(900, 2, 900, 300);
    auto merged = [&](auto edit) {
        auto asked = base;
        edit(asked);
        return Relaxing::numbers(current, base, asked);
    };
    EXPECT_EQ(merged([](Numbers& n) { n.access = 1800; }).access, 1800);
    EXPECT_EQ(merged([](Numbers& n) { n.access = 300; }).access, 600);
    EXPECT_EQ(merged([](Numbers& n) { n.perDay = 5; }).perDay, 5);
    EXPECT_EQ(merged([](Numbers& n) { n.perDay = 1; }).perDay, 1);
    EXPECT_EQ(merged([](Numbers& n) { n.cooldown = 600; }).cooldown, 600);
    EXPECT_EQ(merged([](Numbers& n) { n.cooldown = 7200; }).cooldown, 3600);
    // Lower than base, though current is lower still: asked wins.
    EXPECT_EQ(merged([](Numbers& n) { n.pause = 60; }).pause, 60);
    EXPECT_EQ(merged([](Numbers& n) { n.pause = 600; }).pause, 30);
}

TEST(Relaxing, WeekDayByDay) {
    auto current = numbers(600, 1, 3600, 30);
    // Current's hours differ from base's, so a day taken from the wrong source would show.
    for (auto& day : current.week) day = {"10:00-11:00"};
    auto base = numbers(900, 2, 900, 300);
    auto asked = base;
    asked.week[1] = {"08:00-20:00"};
    auto merged = Relaxing::numbers(current, base, asked);
    for (size_t day = 0; day < 7; ++day)
        EXPECT_EQ(merged.week[day], day == 1 ? std::vector<std::string>{"08:00-20:00"} : current.week[day]);

    // With six rows the days can't be paired up, and the result is asked's week as a whole.
    asked.week.resize(6);
    EXPECT_EQ(Relaxing::numbers(current, base, asked).week, asked.week);
}

TEST(Relaxing, BudgetTravelsTogether) {
    auto current = numbers(600, 1, 3600, 30);
    current.budget = 1800;
    current.earned = true;
    auto base = numbers(900, 2, 900, 300);
    base.budget = 2700;
    auto asked = base;
    // The weekly flag is the one difference from base, yet the amount and earned come from asked
    // too: 2700 replaces 1800 and earned turns false.
    asked.budgetWeekly = true;
    auto merged = Relaxing::numbers(current, base, asked);
    EXPECT_EQ(merged.budget, 2700);
    EXPECT_TRUE(merged.budgetWeekly);
    EXPECT_FALSE(merged.earned);
}

// The result is current minus what asked dropped from base. Here base {a, b} against asked {b, d}
// drops a, so {a, b, c} becomes {b, c}; the added d is ignored.
TEST(Relaxing, MembersCarryOnlyRemovals) {
    EXPECT_EQ(Relaxing::members(std::set<std::string>{"a", "b", "c"}, std::set<std::string>{"a", "b"},
                                std::set<std::string>{"b", "d"}),
              (std::set<std::string>{"b", "c"}));
    EXPECT_EQ(Relaxing::members(std::unordered_set<int>{1, 2}, std::unordered_set<int>{2}, std::unordered_set<int>{}),
              std::unordered_set<int>{1});
}
