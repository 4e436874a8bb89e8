#include <gtest/gtest.h>

#include "state/BreakLedger.h"

using namespace quindle;
using namespace quindle::BreakLedger;

namespace {

const Date t0 = Date::since1970(1767225600);  // 2026-01-01 00:00 UTC

Interval at(double from, double to) { return Interval{t0 + from, t0 + to}; }

}  // namespace

TEST(BreakLedger, AddIgnoresEmptyIntervals) {
    const Ledger ledger = {at(0, 100)};
    EXPECT_EQ(add(at(500, 500), ledger), ledger);
    EXPECT_EQ(add(at(600, 500), ledger), ledger);
    EXPECT_TRUE(add(at(5, 5), {}).empty());
}

TEST(BreakLedger, AddMergesWithinTenSeconds) {
    struct Case {
        const char* what;
        Ledger ledger;
        Interval added;
        Ledger expected;
    } cases[] = {
        {"10 s apart merge", {at(0, 100)}, at(110, 200), {at(0, 200)}},
        {"10.5 s apart stay two", {at(0, 100)}, at(110.5, 200), {at(0, 100), at(110.5, 200)}},
        {"inside another", {at(0, 100)}, at(20, 30), {at(0, 100)}},
        {"overlapping", {at(0, 100)}, at(50, 150), {at(0, 150)}},
        {"earlier, alone", {at(100, 200)}, at(0, 50), {at(0, 50), at(100, 200)}},
        {"out of order bridging both neighbours", {at(0, 100), at(200, 300), at(400, 500)}, at(105, 195),
         {at(0, 300), at(400, 500)}},
        {"touching", {at(0, 100)}, at(100, 120), {at(0, 120)}},
    };
    for (const auto& c : cases) EXPECT_EQ(add(c.added, c.ledger), c.expected) << c.what;
}

TEST(BreakLedger, PruneDropsWhatEndsByTheCutoffAndCutsStraddlers) {
    const Ledger ledger = {at(0, 100), at(200, 300), at(400, 500)};
    EXPECT_EQ(prune(ledger, t0 + 100), (Ledger{at(200, 300), at(400, 500)}));
    EXPECT_EQ(prune(ledger, t0 + 250), (Ledger{at(250, 300), at(400, 500)}));
    EXPECT_TRUE(prune(ledger, t0 + 500).empty());
    EXPECT_EQ(prune(ledger, t0 - 1), ledger);
}

TEST(BreakLedger, CreditCountsInsideTheWindowOnly) {
    // Window 1000 s ending at t0+1000 starts at t0.
    const Ledger ledger = {at(-300, 100), at(900, 2000)};
    EXPECT_EQ(credit(ledger, t0 + 1000, 1000), 100 + 100);
    // Fractions are summed before truncating: 0.6 + 0.6 = 1.2 -> 1.
    EXPECT_EQ(credit({at(10, 10.6), at(50, 50.6)}, t0 + 100, 1000), 1);
    EXPECT_EQ(credit({}, t0, 7200), 0);
}

TEST(BreakLedger, Slack) {
    EXPECT_EQ(slack(900), 60);
    EXPECT_EQ(slack(3000), 60);
    EXPECT_EQ(slack(300), 30);
    EXPECT_EQ(slack(45), 4);
    EXPECT_EQ(slack(5), 0);
    EXPECT_EQ(slack(0), 0);
}

TEST(BreakLedger, DueTime) {
    // Empty or short ledger: due at once.
    EXPECT_EQ(dueTime({}, t0, 7200, 900), t0);
    EXPECT_EQ(dueTime({at(-839, 0)}, t0, 7200, 900), t0);
    // A requirement of 0 still has a threshold of 1 s, and of 5 s a threshold of 5 s.
    EXPECT_EQ(dueTime({}, t0, 7200, 0), t0);
    EXPECT_EQ(dueTime({at(-4, 0)}, t0, 7200, 5), t0);
    EXPECT_EQ(dueTime({at(-5, 0)}, t0, 7200, 5).has_value(), true);

    // 900 s away ending now, window 7200, threshold 840: the credit drops below 840 once the
    // window's start passes 60 s into the stretch, i.e. at now + 7200 - 900 + 61 (first whole
    // second short); the search lands at most 5 s after the exact moment.
    const auto due = dueTime({at(-900, 0)}, t0, 7200, 900);
    ASSERT_TRUE(due.has_value());
    const double exact = 7200 - 900 + 60;
    EXPECT_GE(*due - t0, exact);
    EXPECT_LE(*due - t0, exact + 5 + 1);
    EXPECT_LT(credit({at(-900, 0)}, *due, 7200), 840);
}

TEST(BreakLedger, DueTimeAbsentWhileCreditLastsAWholeWindow) {
    // Enough now, and time away recorded into the future keeps it enough one window from now.
    EXPECT_EQ(dueTime({at(-900, 8000)}, t0, 7200, 900), std::nullopt);
}

TEST(BreakLedger, Needed) {
    EXPECT_EQ(needed({}, t0, 7200, 900), 900);
    EXPECT_EQ(needed({at(-900, 0)}, t0, 7200, 900), 0);
    EXPECT_EQ(needed({at(-600, 0)}, t0, 7200, 900), 300);
    EXPECT_EQ(needed({at(-610, 0)}, t0, 7200, 900), 300);  // 290 rounds up to the next step
    // Nothing within the window reaches the requirement: the requirement itself.
    EXPECT_EQ(needed({}, t0, 120, 900), 900);
    EXPECT_EQ(needed({}, t0, -5, 900), 900);
}

TEST(BreakLedger, IntervalJson) {
    const Interval i = at(0, 360.5);
    const Json j = toJson(i, {});
    EXPECT_EQ(json::write(j, json::Style::compact), R"({"end":1767225960.5,"start":1767225600})");
    Interval back;
    decode(j, back, {});
    EXPECT_EQ(back, i);
    EXPECT_THROW(decode(json::parse(R"({"start":1})"), back, {}), JsonError);
    EXPECT_THROW(decode(json::parse(R"({"start":1,"end":"2"})"), back, {}), JsonError);
}
