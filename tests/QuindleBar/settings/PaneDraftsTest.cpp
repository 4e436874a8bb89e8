// The two ways a rule pane keeps its unsaved edits.

#include <gtest/gtest.h>

#include "settings/PaneDrafts.h"

namespace quindle {
namespace {

using RuleEdits::AdminDraft;
using RuleEdits::BlockingDraft;
using RuleEdits::BreaksDraft;
using Commands = std::vector<RuleEdits::Words>;

// 900 is a 15-minute window and 300 a 5-minute pause. The tests below edit away from these numbers
// and back, so a changed value here also changes which edits count as a change.
Snapshot::Admin savedAdmin() {
    Snapshot::Admin a;
    a.minutes = 900;
    a.pause = 300;
    a.perDay = 2;
    a.days = "Mon-Fri";
    a.hours = "09:00-17:00";
    return a;
}

TEST(DraftHolder, EditingBackToTheSavedValuesLeavesNothingToSave) {
    Snapshot::Admin saved = savedAdmin();
    DraftHolder<AdminDraft> holder([&] { return AdminDraft(saved); });
    // Before seed() there is no draft, yet value() still answers from the source function. A pane
    // can show the saved values early without offering anything to save.
    EXPECT_TRUE(holder.commands().empty()) << "nothing before the first seed";
    EXPECT_FALSE(holder.draft());
    EXPECT_EQ(holder.value(), AdminDraft(saved));

    holder.seed();
    EXPECT_EQ(holder.draft(), holder.seededFrom());
    AdminDraft edited = holder.value();
    edited.minutes = 1800;
    holder.edit(edited);
    // Only the field that differs is sent: 1800 against 900 gives "30m", and the untouched pause,
    // count, days and hours stay out of the command.
    EXPECT_EQ(holder.commands(), (Commands{{"admin-rule", "window", "30m"}}));
    // The commands come from comparing values, not from edit() having been called: 900 is the
    // seeded number again, so the list is empty.
    edited.minutes = 900;
    holder.edit(edited);
    EXPECT_TRUE(holder.commands().empty());
    EXPECT_FALSE(holder.problem());

    // 30 seconds is under the one-minute floor. The draft reports this through problem(), and the
    // report goes away once revert() brings the 900 back.
    edited.minutes = 30;
    holder.edit(edited);
    EXPECT_EQ(holder.problem(), "An admin window needs at least a minute.");
    holder.revert();
    EXPECT_EQ(holder.draft(), AdminDraft(saved));
    EXPECT_FALSE(holder.problem());
}

TEST(DraftHolder, ARefreshKeepsTheEditedFieldAndMovesTheOthers) {
    Snapshot::Admin saved = savedAdmin();
    // The source captures `saved` by reference, so the next seed() reads whatever the test writes
    // there later. With a copy the refresh would find the old values again.
    DraftHolder<AdminDraft> holder([&] { return AdminDraft(saved); });
    holder.seed();
    AdminDraft edited = holder.value();
    edited.perDay = 5;
    holder.edit(edited);

    // A waiting change of the pause took effect, and one of the window length was cancelled
    // and so never came: only the count is still asked for.
    saved.pause = 600;
    // Seeding again merges field by field. The count was edited from 2 to 5 and stays; the pause
    // still had its old seed of 300, so it follows the saved value to 600.
    holder.seed();
    EXPECT_EQ(holder.value().perDay, 5);
    EXPECT_EQ(holder.value().pause, 600);
    EXPECT_EQ(holder.commands(), (Commands{{"admin-rule", "per-day", "5"}}));
    // The base moves to the new saved values although the draft keeps an edit, so the next refresh
    // is compared with 600 and not with 300.
    EXPECT_EQ(holder.seededFrom(), AdminDraft(saved));

    // Without an edit the draft takes the saved values whole.
    holder.revert();
    saved.minutes = 3600;
    holder.seed();
    EXPECT_EQ(holder.value(), AdminDraft(saved));
    EXPECT_TRUE(holder.commands().empty());
}

TEST(DraftHolder, EveryDraftKindRebasesAndOnlySomeHaveProblems) {
    Snapshot s;
    s.dns = true;
    DraftHolder<BlockingDraft> blocking([&] { return BlockingDraft(s); });
    blocking.seed();
    // The edit turns only dns off. After the refresh safe search comes in as true beside it, and
    // the one command left is the one for dns.
    blocking.edit(BlockingDraft(false, false, false));
    s.safeSearch = true;
    blocking.seed();
    EXPECT_EQ(blocking.value(), BlockingDraft(false, true, false));
    EXPECT_EQ(blocking.commands(), (Commands{{"dns", "off"}}));
    EXPECT_FALSE(blocking.problem());

    Snapshot::Breaks breaks;
    breaks.enabled = true;
    breaks.window = 3600;
    breaks.required = 300;
    DraftHolder<BreaksDraft> holder([&] { return BreaksDraft(breaks); });
    holder.seed();
    BreaksDraft edited = holder.value();
    // This rule spans two fields: a break of 7200 seconds can't fit in a window of 3600, though
    // neither number is refused alone here.
    edited.required = 7200;
    holder.edit(edited);
    EXPECT_EQ(holder.problem(), "The break can't be longer than the time it's measured in.");
}

TEST(OverrideHolder, DroppedWhenItsSavedValueChanges) {
    OverrideHolder<std::string> start("Deep work");
    EXPECT_EQ(start.value(), "Deep work");
    EXPECT_FALSE(start.edited());
    start.set("Writing");
    EXPECT_TRUE(start.edited());
    EXPECT_EQ(start.value(), "Writing");

    // An override has no fields to merge. It survives as long as watch() brings the same saved
    // value and is dropped whole when that value differs.
    start.watch("Deep work");
    EXPECT_EQ(start.value(), "Writing") << "the same saved value keeps the edit";
    start.watch("Reading");
    EXPECT_FALSE(start.override());
    EXPECT_EQ(start.value(), "Reading");

    start.set("Reading");
    EXPECT_FALSE(start.edited()) << "an override equal to the saved value is no change";
    // watch() has made "Reading" the saved value, so the revert lands there and not on the "Deep
    // work" the holder was built with.
    start.set("Writing");
    start.revert();
    EXPECT_EQ(start.value(), "Reading");
}

}  // namespace
}  // namespace quindle
