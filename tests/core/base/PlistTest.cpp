/*
 * Checks how Plist::parse turns XML property lists into typed values and which documents it
 * refuses. One large document exercises the value kinds and the typed accessors, which answer with
 * nothing when the kind differs. The other tests cover a value without its wrapper, a table of
 * malformed inputs that must throw PlistError, the nesting limit and the ends of the integer
 * range.
 */
#include <gtest/gtest.h>

#include "base/Plist.h"

namespace quindle {
namespace {

TEST(Plist, ReadsEveryKindOfValue) {
    auto p = Plist::parse(R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<!-- written by hand -->
<plist version="1.0">
<dict>
	<key>Name</key>
	<string>Fish &amp; Chips &lt;&#65;&#x42;&gt; <![CDATA[<raw & kept>]]></string>
	<key>Count</key>
	<integer> -42 </integer>
	<key>Big</key>
	<integer>0x10</integer>
	<key>Ratio</key>
	<real>2.5e1</real>
	<key>On</key>
	<true/>
	<key>Off</key>
	<false></false>
	<key>When</key>
	<date>2001-01-01T00:00:10Z</date>
	<key>Blob</key>
	<data>
	aGVs
	bG8=
	</data>
	<key>Empty</key>
	<string/>
	<key>List</key>
	<array>
		<string>a</string>
		<dict/>
		<array/>
	</array>
</dict>
</plist>
)");
    // Stops the test here if the root is no dictionary, since the lookups below dereference what
    // find returns, and find gives a null pointer for a key it doesn't have.
    ASSERT_NE(p.dict(), nullptr);
    // One string mixes named entities, a decimal reference (65 is A), a hexadecimal one (42 is B)
    // and a CDATA section, whose ampersand and brackets are kept as they stand.
    EXPECT_EQ(p.stringAt("Name"), "Fish & Chips <AB> <raw & kept>");
    EXPECT_EQ(p.find("Count")->integer(), -42);
    EXPECT_EQ(p.find("Big")->integer(), 16);
    EXPECT_EQ(p.find("Ratio")->real(), 25.0);
    EXPECT_EQ(p.find("On")->boolean(), true);
    EXPECT_EQ(p.find("Off")->boolean(), false);
    EXPECT_EQ(p.find("When")->date(), Date::sinceReference(10));
    ASSERT_NE(p.find("Blob")->data(), nullptr);
    // The Base64 text is broken in the middle of a group of four, so the decoder must skip white
    // space before it groups the characters.
    EXPECT_EQ(*p.find("Blob")->data(), "hello");
    EXPECT_EQ(p.stringAt("Empty"), "");
    const auto* list = p.find("List")->array();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ(*(*list)[0].string(), "a");
    EXPECT_TRUE((*list)[1].dict() && (*list)[1].dict()->empty());
    EXPECT_TRUE((*list)[2].array() && (*list)[2].array()->empty());
    // Kinds do not convert into one another.
    EXPECT_EQ(p.stringAt("Count"), std::nullopt);
    EXPECT_EQ(p.find("Name")->integer(), std::nullopt);
    EXPECT_EQ(p.find("Missing"), nullptr);
}

TEST(Plist, AcceptsABareValueWithoutThePlistElement) {
    EXPECT_EQ(Plist::parse("  <string>x</string>\n"), Plist::makeString("x"));
}

TEST(Plist, RefusesMalformedDocuments) {
    // Some entries are well-formed XML with an impossible value: an integer one past the 64-bit
    // maximum, 30 February, or a reference to a surrogate, which is no character. Others break the
    // structure, such as a key without its value, two root values or text after the end. The last
    // entry starts like a binary property list, which this parser refuses too.
    const char* bad[] = {
        "",
        "<plist></plist>",
        "<plist/>",
        "<plist><string>a</string><string>b</string></plist>",
        "<plist><string>a</strin></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><string>a</string><string>b</string></dict></plist>",
        "<plist><integer>12a</integer></plist>",
        "<plist><integer>9223372036854775808</integer></plist>",
        "<plist><real>one</real></plist>",
        "<plist><date>2001-02-30T00:00:00Z</date></plist>",
        "<plist><date>2001-01-01 00:00:00</date></plist>",
        "<plist><data>a=b=</data></plist>",
        "<plist><string>&bogus;</string></plist>",
        "<plist><string>&#xD800;</string></plist>",
        "<plist><string>a<b/></string></plist>",
        "<plist><true>yes</true></plist>",
        "<plist><whatever/></plist>",
        "<plist><string>a</string></plist> trailing",
        "<plist><string>\xff</string></plist>",
        "<plist><array><string>a</string>",
        "<!-- never closed",
        "bplist00\x01\x02",
    };
    for (const char* doc : bad) {
        EXPECT_THROW(Plist::parse(doc), PlistError) << doc;
    }
}

TEST(Plist, LimitsNesting) {
    std::string deep;
    // None of these arrays is closed. A parser that recursed once for each without a limit could
    // exhaust the stack before it reached the missing ends.
    for (int i = 0; i < 100000; ++i) deep += "<array>";
    EXPECT_THROW(Plist::parse(deep), PlistError);

    std::string fine = "<plist>";
    // Exactly maxDepth arrays must still parse, so the limit is inclusive and the plist element
    // around them uses up no level.
    for (int i = 0; i < Plist::maxDepth; ++i) fine += "<array>";
    for (int i = 0; i < Plist::maxDepth; ++i) fine += "</array>";
    fine += "</plist>";
    EXPECT_NO_THROW(Plist::parse(fine));
}

TEST(Plist, IntegerLimits) {
    // The magnitude of the lowest integer is one more than the maximum, so reading the digits as a
    // positive int64_t and then negating them would overflow.
    EXPECT_EQ(Plist::parse("<integer>-9223372036854775808</integer>").integer(), INT64_MIN);
    EXPECT_EQ(Plist::parse("<integer>9223372036854775807</integer>").integer(), INT64_MAX);
}

}  // namespace
}  // namespace quindle
