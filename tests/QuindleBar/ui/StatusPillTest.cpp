// The status pill: which text and colour a snapshot gives, and the drawn pill.

#include <QImage>
#include <functional>

#include <gtest/gtest.h>

#include "ground/Brand.h"
#include "ui/StatusPill.h"

namespace quindle::ui {
namespace {

using Tone = StatusPill::Tone;

// 2025-03-10 12:00 London (GMT): the tests' clock and calendar.
const Calendar london("Europe/London");
// Must stay below `london`, which it calls: objects at namespace scope in one file are initialised
// in the order they are defined.
const Date now = london.date(2025, 3, 10, 12, 0);
// Gives times on the same day as `now`, so at(9, 5) is already past and at(14, 30) is still ahead
// of noon.
Date at(int hour, int minute) { return london.date(2025, 3, 10, hour, minute); }

/// A Mac handed to a Zorivode, with nothing special going on.
Snapshot protectedMac() {
    // A ready guardian is enough to count as signed in, so a case starting from here gets past the
    // "Not protecting this Mac" answer.
    Snapshot s;
    s.guardianEmail = "zori@example.com";
    s.guardianReady = true;
    return s;
}

// Fixes the clock and the calendar, so the expected texts depend on neither the machine's time nor
// its zone.
StatusPill::State stateOf(const Snapshot& s) { return StatusPill::state(s, now, london); }

// Rows that set several competing fields pin the order of precedence; the others pin the wording
// and colour of a single state.
TEST(StatusPill, TheFirstTestThatHoldsDecides) {
    struct Case {
        const char* name;
        std::function<void(Snapshot&)> change;
        StatusPill::State want;
    };
    const std::vector<Case> cases{
        {"signed out beats an open set",
         [](Snapshot& s) {
             // Replaces the whole snapshot to drop the guardian fields from protectedMac(). It has
             // to come before openSet is set, or it would wipe that too.
             s = Snapshot{};
             s.openSet = "news";
         },
         {"Not protecting this Mac", Tone::orange}},
        {"a break beats focus and an open set",
         [](Snapshot& s) {
             s.breaks.enforcing = true;
             s.focusUntil = at(14, 30);
             s.openSet = "news";
         },
         {"On a break", Tone::orange}},
        {"focus beats a freeze",
         [](Snapshot& s) {
             s.focusUntil = at(14, 30);
             // The freeze ends after the focus, 16:00 against 14:30, so the later end does not
             // win.
             s.frozenUntil = at(16, 0);
         },
         {"Focus until 14:30", Tone::cobalt}},
        {"a freeze", [](Snapshot& s) { s.frozenUntil = at(9, 5); }, {"Frozen until 09:05", Tone::cobalt}},
        {"an open set without an end", [](Snapshot& s) { s.openSet = "news"; }, {"news is open", Tone::cobalt}},
        {"an open set with an end",
         [](Snapshot& s) {
             s.openSet = "news";
             s.openEnd = at(15, 0);
             // A waiting set is present as well, which shows that the open one is reported first.
             s.pendingSet = "games";
         },
         {"news open until 15:00", Tone::cobalt}},
        {"a set about to open", [](Snapshot& s) { s.pendingSet = "news"; }, {"news opens soon", Tone::orange}},
        {"a set opening at a time",
         [](Snapshot& s) {
             s.pendingSet = "news";
             s.opensAt = at(15, 0);
             // Still running at noon and ending after opensAt, yet the pending set decides the
             // text.
             s.cooldownUntil = at(16, 0);
         },
         {"news opens at 15:00", Tone::orange}},
        {"a cooldown still running", [](Snapshot& s) { s.cooldownUntil = at(15, 0); },
         {"Closed until 15:00", Tone::orange}},
        {"a cooldown that has ended falls through",
         [](Snapshot& s) {
             // An hour before `now`, so it no longer counts. The headline differs from the default
             // "Every set is closed", which proves the headline was read.
             s.cooldownUntil = at(11, 0);
             s.headline = "All quiet";
         },
         {"All quiet", Tone::emerald}},
        {"a cooldown ending exactly now has ended", [](Snapshot& s) { s.cooldownUntil = now; },
         {"Every set is closed", Tone::emerald}},
        {"the headline without stops and spaces at its ends",
         [](Snapshot& s) { s.headline = "..Evening. "; }, {"Evening", Tone::emerald}},
        {"stops and spaces inside the headline stay", [](Snapshot& s) { s.headline = " a. b . "; },
         {"a. b", Tone::emerald}},
        {"an empty headline", [](Snapshot& s) { s.headline = ""; }, {"Every set is closed", Tone::emerald}},
        {"a headline of stops and spaces only", [](Snapshot& s) { s.headline = ". . ."; },
         {"Every set is closed", Tone::emerald}},
        {"an empty set name", [](Snapshot& s) { s.openSet = ""; }, {" is open", Tone::cobalt}},
    };
    for (const Case& c : cases) {
        // A fresh snapshot for each row keeps one case's changes out of the next.
        Snapshot s = protectedMac();
        c.change(s);
        EXPECT_EQ(stateOf(s), c.want) << c.name << ": got \"" << stateOf(s).text << "\"";
    }
}

TEST(StatusPill, AMemberAddressOrAReadyZorivodeIsSignedIn) {
    // Starts empty rather than from protectedMac(), so the one field set is what signs the Mac in.
    Snapshot s;
    s.memberEmail = "me@example.com";
    EXPECT_EQ(stateOf(s).text, "Every set is closed");
    Snapshot ready;
    ready.guardianReady = true;
    EXPECT_EQ(stateOf(ready).text, "Every set is closed");
}

TEST(StatusPill, TheColoursAreTheBrandsAndTheSystemOrange) {
    EXPECT_EQ(StatusPill::colour(Tone::cobalt), Brand::cobalt);
    EXPECT_EQ(StatusPill::colour(Tone::emerald), Brand::emerald);
    EXPECT_EQ(StatusPill::colour(Tone::orange), QColor(255, 149, 0));
}

TEST(StatusPill, TheWidgetReadsTheSnapshotAgainstTheClockItIsHanded) {
    // Long past by the machine's clock; still running by the one the pill is handed.
    ManualClock wall(now);
    Snapshot s = protectedMac();
    s.cooldownUntil = at(15, 0);
    s.headline = "All quiet";
    StatusPill pill(s, wall);
    // rfind from position 0 can match only at the start, making this a prefix check. The hour is
    // left out because the pill, unlike stateOf(), is handed no calendar here.
    EXPECT_EQ(pill.current().text.rfind("Closed until ", 0), 0u) << pill.current().text;
    wall.set(at(15, 1));
    // The same snapshot again, one minute past the cooldown's end: only the clock has moved, so
    // the pill now falls through to the headline.
    pill.setSnapshot(s);
    EXPECT_EQ(pill.current().text, "All quiet");
}

TEST(StatusPill, TheWidgetDrawsTheDotInTheStateColourAndNamesItselfByTheText) {
    Snapshot s = protectedMac();
    s.headline = "..Evening. ";
    const ManualClock wall(now);
    StatusPill pill(s, wall);
    EXPECT_EQ(pill.current().text, "Evening");
    EXPECT_EQ(pill.accessibleName(), "Evening");
    // The pill is never shown, so it gets its size here, before the image is made to match it.
    pill.resize(pill.sizeHint());
    QImage drawn(pill.size(), QImage::Format_ARGB32);
    // A new QImage has uninitialised pixels; filling it first gives the drawing a known
    // background.
    drawn.fill(Qt::white);
    pill.render(&drawn);
    // The dot's centre: 10 in from the leading edge plus half its 7.
    EXPECT_EQ(drawn.pixelColor(13, pill.height() / 2), Brand::emerald);
}

}  // namespace
}  // namespace quindle::ui
