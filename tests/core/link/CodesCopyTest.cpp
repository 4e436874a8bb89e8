// The codes pane's words: durations, pills, the line under each code and the waiting bar.

#include "link/CodesCopy.h"

#include <gtest/gtest.h>

namespace quindle {
namespace {

// A fixed instant instead of the clock, so the expected strings and ratios below come out the same
// on each run.
const Date kNow = Date::since1970(1772000000);
// Formats a date as its distance from kNow in whole seconds, so kNow + 120 gives "@120". The cast
// cuts toward zero, which is why 5400.9 seconds later reads "@5400". Passing this as the date
// formatter keeps time zone and locale out of the expected texts.
std::string at(Date d) { return "@" + std::to_string(static_cast<int64_t>(d - kNow)); }

// Sets the id and the state and leaves the other fields at KeptCode's defaults. Tests rely on
// those defaults: a "hidden" code made here rotates after one read, so its line says "new code
// after every read" with no count given.
KeptCode code(std::string state) {
    KeptCode c;
    c.id = "c";
    c.state = std::move(state);
    return c;
}

TEST(CodesCopySpan, WritesDurationsInWords) {
    // Seconds are cut down to whole minutes with a floor of 1 min, so 119 gives "1 min" and -5
    // does too. No more than two units are written, and minutes go once there are days: 172799 s
    // is 1 day 23 h 59 min 59 s and reads "1 day 23 h". A unit of zero is left out, so 3659 reads
    // "1 h".
    const std::pair<int64_t, const char*> rows[] = {
        {-5, "1 min"},     {0, "1 min"},        {30, "1 min"},          {59, "1 min"},    {119, "1 min"},
        {3599, "59 min"},  {3600, "1 h"},       {3659, "1 h"},          {3660, "1 h 1 min"}, {5400, "1 h 30 min"},
        {21600, "6 h"},    {86399, "23 h 59 min"}, {86400, "1 day"},    {90000, "1 day 1 h"}, {172799, "1 day 23 h"},
        {172800, "2 days"}, {176400, "2 days 1 h"},
    };
    for (auto [seconds, text] : rows) EXPECT_EQ(CodesCopy::span(seconds), text) << seconds;
}

TEST(CodesCopyTexts, WaitsAndReadCounts) {
    // Before the word "wait" the day stays singular, "2 day wait", where span alone writes "2
    // days" for the same 172800 seconds.
    EXPECT_EQ(CodesCopy::listIntro(172800), "Read a code after a 2 day wait. Your Zorivode is notified.");
    EXPECT_EQ(CodesCopy::listIntro(86400), "Read a code after a 1 day wait. Your Zorivode is notified.");
    EXPECT_EQ(CodesCopy::listIntro(21600), "Read a code after a 6 h wait. Your Zorivode is notified.");
    // A wait of zero takes the same floor of one minute as span.
    EXPECT_EQ(CodesCopy::listIntro(0), "Read a code after a 1 min wait. Your Zorivode is notified.");
    EXPECT_EQ(CodesCopy::listIntro(90000), "Read a code after a 1 day 1 h wait. Your Zorivode is notified.");
    EXPECT_EQ(CodesCopy::showPrompt, "It shows for 5 min and counts as a read.");
    // readsChoice words an option to pick, where 0 means the code isn't replaced by reads and 1
    // means at each read. readsLabel words the count in force and switches between "read" and
    // "reads".
    EXPECT_EQ(CodesCopy::readsChoice(0), "Never");
    EXPECT_EQ(CodesCopy::readsChoice(1), "Every read");
    EXPECT_EQ(CodesCopy::readsChoice(3), "3 reads");
    EXPECT_EQ(CodesCopy::readsLabel(1), "After 1 read");
    EXPECT_EQ(CodesCopy::readsLabel(4), "After 4 reads");

    KeptCode pending = code("hidden");
    pending.pendingReads = 1;
    // A pending count alone gives no text; the date on which it applies must be there too.
    EXPECT_FALSE(CodesCopy::pendingReads(pending, at));
    pending.pendingReadsAt = kNow + 60;
    EXPECT_EQ(CodesCopy::pendingReads(pending, at), "Changes to after 1 read at @60.");
    // A code still in "setting" goes at once, so the "6 h" passed in does not show up in its
    // prompt.
    EXPECT_EQ(CodesCopy::removePrompt(code("setting"), "6 h"), "It isn't in use yet, so it goes at once.");
    EXPECT_EQ(CodesCopy::removePrompt(code("hidden"), "6 h"),
              "Removing a code takes effect in 6 h. Your Zorivode is notified.");
    // With no readyAt the middle sentence is left out; the one about the notice stays in both
    // cases.
    KeptCode asked = code("asked");
    EXPECT_EQ(CodesCopy::asked(asked, at), "Asked. Your Zorivode is notified.");
    asked.readyAt = kNow + 120;
    EXPECT_EQ(CodesCopy::asked(asked, at), "Asked. Readable at @120. Your Zorivode is notified.");
}

TEST(CodesCopyPill, TheFirstFittingRowDecides) {
    // The state alone would give "Waiting" here. The unreadable flag is judged first and wins.
    KeptCode broken = code("asked");
    broken.unreadable = true;
    EXPECT_EQ(CodesCopy::pill(broken), std::make_pair(std::string("Can't read"), CodeTone::broken));
    // The last row has an empty state, which falls through to "Hidden" rather than to an empty
    // pill.
    const std::tuple<const char*, const char*, CodeTone> rows[] = {
        {"setting", "To set", CodeTone::toSet}, {"asked", "Waiting", CodeTone::waiting},
        {"ready", "Ready", CodeTone::open},     {"showing", "Showing", CodeTone::open},
        {"hidden", "Hidden", CodeTone::hidden}, {"", "Hidden", CodeTone::hidden},
    };
    for (auto [state, text, tone] : rows) EXPECT_EQ(CodesCopy::pill(code(state)), std::make_pair(std::string(text), tone));
}

TEST(CodesCopyLine, SummarisesEachState) {
    KeptCode asked = code("asked");
    asked.readyAt = kNow - 30;  // ready time passed
    // The date is written as it is, in the past, while the remaining time of -30 seconds is raised
    // to span's floor of 1 min.
    EXPECT_EQ(CodesCopy::line(asked, kNow, at), "Readable at @-30, in 1 min");
    // The fraction is dropped in both halves of the text: "@5400" from the formatter, and 5400 s =
    // 1 h 30 min from the span.
    asked.readyAt = kNow + 5400.9;
    EXPECT_EQ(CodesCopy::line(asked, kNow, at), "Readable at @5400, in 1 h 30 min");
    asked.readyAt = Date::since1970(1e300);  // whatever the service sends
    // The wait is capped at 36500 days before it is worded. The formatter is replaced because `at`
    // casts the difference to int64_t, and a value near 1e300 doesn't fit in that type, which is
    // undefined behaviour in C++.
    EXPECT_EQ(CodesCopy::line(asked, kNow, [](Date) { return std::string("then"); }), "Readable at then, in 36500 days");

    KeptCode hidden = code("hidden");
    hidden.digits = 6;
    EXPECT_EQ(CodesCopy::line(hidden, kNow, at), "6 digits \u00B7 new code after every read");
    hidden.readsBeforeRotate = 0;
    EXPECT_EQ(CodesCopy::line(hidden, kNow, at), "6 digits \u00B7 the same code every read");
    hidden.readsBeforeRotate = 3;
    EXPECT_EQ(CodesCopy::line(hidden, kNow, at), "6 digits \u00B7 new code after 3 reads");
    // A new code waiting to be set takes the place of the count of reads, though readsBeforeRotate
    // is still 3.
    hidden.newCode = true;
    EXPECT_EQ(CodesCopy::line(hidden, kNow, at), "6 digits \u00B7 a new code to set when you next read it");
    // With a reader's name passed, the sentence addressed to "you" would be wrong, so the line
    // goes back to the count of reads.
    EXPECT_EQ(CodesCopy::line(hidden, kNow, at, "Ana"), "6 digits \u00B7 new code after 3 reads");

    EXPECT_EQ(CodesCopy::line(code("ready"), kNow, at, "Ana"), "Ready for Ana to read.");
    EXPECT_EQ(CodesCopy::line(code("setting"), kNow, at), "New. Set it, then confirm.");
    // A removal date outranks the state: this code is "ready", yet its line tells only when it
    // goes. The unreadable flag set below outranks the removal date in turn.
    KeptCode removed = code("ready");
    removed.deleteAt = kNow + 10;
    EXPECT_EQ(CodesCopy::line(removed, kNow, at), "Removed at @10.");
    removed.unreadable = true;
    EXPECT_EQ(CodesCopy::line(removed, kNow, at), "This code can't be read. Remove it and add a new one.");
}

TEST(CodesCopyProgress, RunsFromAskingToReady) {
    // A ready code has a full bar without any dates; an asked code with no readyAt has an empty
    // one, as there is no end to measure against.
    EXPECT_EQ(CodesCopy::progress(code("ready"), kNow, 21600), 1.0);
    EXPECT_EQ(CodesCopy::progress(code("asked"), kNow, 21600), 0.0);
    KeptCode asked = code("asked");
    // Asked 100 s ago and ready in 100 s, so 100 of 200 seconds are over: 0.5. The delay of 21600
    // isn't used while askedAt is known.
    asked.readyAt = kNow + 100;
    asked.askedAt = kNow - 100;
    EXPECT_DOUBLE_EQ(CodesCopy::progress(asked, kNow, 21600), 0.5);
    asked.askedAt.reset();  // the start is then readyAt less the delay
    // The start is 400 s before kNow + 100, that is kNow - 300, so 300 of 400 seconds are over:
    // 0.75.
    EXPECT_DOUBLE_EQ(CodesCopy::progress(asked, kNow, 400), 0.75);
    // The ratio is clamped at both ends. 1000 s later it would be 1300/400, and 1000 s earlier
    // -700/400.
    EXPECT_EQ(CodesCopy::progress(asked, kNow + 1000, 400), 1.0);
    EXPECT_EQ(CodesCopy::progress(asked, kNow - 1000, 400), 0.0);
    asked.askedAt = asked.readyAt;  // no span at all: no division by zero
    EXPECT_EQ(CodesCopy::progress(asked, kNow, 400), 0.0);
}

TEST(CodesCopyScreenTime, LabelsAndSteps) {
    // The match ignores case and the number of spaces, and finds the words anywhere in the label.
    for (const char* label : {"Screen Time", "ScreenTime", "screen time", "SCREEN  TIME", "my Screen Time code"})
        EXPECT_TRUE(CodesCopy::isScreenTime(label)) << label;
    // Only the space character may be missing or repeated. A hyphen or a tab between the words
    // breaks the match, and so does an empty label.
    for (const char* label : {"screen-time", "Screen\tTime", "Router", ""})
        EXPECT_FALSE(CodesCopy::isScreenTime(label)) << label;
    EXPECT_EQ(CodesCopy::setHeading("ScreenTime", true), "Change your Screen Time passcode to this");
    EXPECT_EQ(CodesCopy::setHeading("Router", false), "Set Router to this code");

    // The old code, when there is one, is quoted in the second step, where the member has to type
    // it before the new one.
    auto steps = CodesCopy::setSteps("Screen Time", "1234", false);
    EXPECT_EQ(steps[0], "On your iPhone, open Settings, then Screen Time.");
    EXPECT_EQ(steps[1], "Tap Change Screen Time Passcode. Enter the old code, 1234.");
    EXPECT_EQ(steps[2], "Enter the new code above twice.");
    // A label other than Screen Time, with no old code, gets general steps that name no menu and
    // quote nothing.
    steps = CodesCopy::setSteps("Router", std::nullopt, true);
    EXPECT_EQ(steps[1], "Choose to set a new code.");
    EXPECT_EQ(steps[2], "Enter the code above.");
}

TEST(CodesCopyReadingNote, DependsOnTheNewCodeAndTheReads) {
    KeptCode shown = code("showing");
    // The second argument picks the sentence: with true the new code is set straight after this
    // read, with false the note counts on to read 3.
    shown.reads = 2;
    shown.readsBeforeRotate = 3;
    EXPECT_EQ(CodesCopy::readingNote(shown, true),
              "That was read 2 of 3. Use it now; you'll set a new code straight after.");
    EXPECT_EQ(CodesCopy::readingNote(shown, false), "Read 2 of 3. You'll set a new code after read 3.");
    // Zero means that reads don't replace the code, so there is no total to count against and
    // neither note may say "2 of 0".
    shown.readsBeforeRotate = 0;
    EXPECT_EQ(CodesCopy::readingNote(shown, false), "You keep this code. It hides when the time is up.");
    EXPECT_EQ(CodesCopy::readingNote(shown, true),
              "This is your one read. Use it now; you'll set a new code straight after.");
}

}  // namespace
}  // namespace quindle
