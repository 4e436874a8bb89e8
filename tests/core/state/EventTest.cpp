/*
 * Checks that an event is written as one line of JSON and that parse gives back an equal event or
 * nothing. Absent optional members are left out of the line, yet 0 and an empty text count as
 * present.
 */
#include <gtest/gtest.h>

#include "state/Event.h"

using namespace quindle;

TEST(Event, WritesOnlyPresentMembers) {
    Event bare{Date::since1970(1767225600.5), Event::Kind::accessOpened};
    EXPECT_EQ(bare.line(), R"({"kind":"accessOpened","time":1767225600.5})");
    Event full{Date::since1970(10), Event::Kind::accessClosed, "news/feeds", 0, ""};
    EXPECT_EQ(full.line(), R"({"kind":"accessClosed","minutes":0,"note":"","set":"news\/feeds","time":10})");
    Event multiline{Date::since1970(1), Event::Kind::lockout, std::nullopt, std::nullopt, "a\nVIOLATION: b"};
    // A raw newline would split the event, and the rest of the note would stand as a line of its
    // own.
    EXPECT_EQ(multiline.line().find('\n'), std::string::npos);
}

TEST(Event, RoundTripsEveryKind) {
    // The cast relies on kinds numbered from 0 to 19 without gaps.
    for (int k = 0; k < 20; ++k) {
        Event e{Date::since1970(1700000000.25), static_cast<Event::Kind>(k), "x", 5, "why"};
        auto back = Event::parse(e.line());
        ASSERT_TRUE(back) << e.line();
        EXPECT_EQ(*back, e);
        EXPECT_EQ(eventKind(toString(e.kind)), e.kind);
    }
}

TEST(Event, SkipsLinesThatAreNotWholeEvents) {
    const char* bad[] = {
        "", "not json", "[]", R"({"kind":"accessOpened"})", R"({"time":1})",
        R"({"time":1,"kind":"sunrise"})", R"({"time":1,"kind":"focus","minutes":2.5})",
        R"({"time":"1","kind":"focus"})", R"({"time":1,"kind":"focus","set":3})",
    };
    for (const char* line : bad) EXPECT_FALSE(Event::parse(line)) << line;
    // Null reads as absent, an unknown key is passed over, and 3.0 passes as a whole number where
    // 2.5 is refused.
    auto tolerant = Event::parse(R"({"time":1,"kind":"focus","set":null,"extra":[1],"minutes":3.0})");
    ASSERT_TRUE(tolerant);
    EXPECT_FALSE(tolerant->set);
    EXPECT_EQ(tolerant->minutes, 3);
}

TEST(Event, AbsentAndEmptyNotesDiffer) {
    Event a{Date::since1970(1), Event::Kind::freeze};
    Event b = a;
    b.note = "";
    EXPECT_NE(a, b);
}
