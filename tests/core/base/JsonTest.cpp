/*
 * Pins the text json::write produces and what the reading side accepts. The writer cases compare
 * whole strings in both styles, so a changed space, key order or number form fails them. The
 * reader cases parse literal JSON and take values out through JsonReader or decode, where a wrong
 * type, a fraction or a number outside the target's range must throw JsonError. The last two tests
 * feed broken text to json::parse and examine the message it throws.
 */
#include <gtest/gtest.h>

#include "base/Json.h"

using namespace quindle;

TEST(JsonWriter, NestedDocumentIsSortedEscapedAndExact) {
    // Keys go in out of order, zeta before alpha and url before b before a, so the sorted result
    // can't come from insertion order.
    Json doc = Json::object();
    doc["zeta"] = 1700000000;
    doc["alpha"] = Json::object({{"url", "https://a.example/x"}, {"b", true}, {"a", Json::array({725846400.5, 2.0})}});
    doc["empty"] = Json::array();
    doc["none"] = Json::object();
    EXPECT_EQ(json::write(doc),
              "{\n"
              "  \"alpha\" : {\n"
              "    \"a\" : [\n"
              "      725846400.5,\n"
              "      2\n"
              "    ],\n"
              "    \"b\" : true,\n"
              "    \"url\" : \"https:\\/\\/a.example\\/x\"\n"
              "  },\n"
              "  \"empty\" : [],\n"
              "  \"none\" : {},\n"
              "  \"zeta\" : 1700000000\n"
              "}");
    EXPECT_EQ(json::write(doc, json::Style::compact),
              "{\"alpha\":{\"a\":[725846400.5,2],\"b\":true,\"url\":\"https:\\/\\/a.example\\/x\"},\"empty\":[],\"none\":{},\"zeta\":1700000000}");
}

TEST(JsonWriter, NumbersAndStrings) {
    struct Case { Json value; std::string bytes; };
    const Case cases[] = {
        {0.1, "0.1"}, {-0.0, "0"}, {1e300, "1e+300"}, {-12.25, "-12.25"}, {int64_t(-5), "-5"},
        {"tab\tquote\"back\\slash/", "\"tab\\tquote\\\"back\\\\slash\\/\""},
        {std::string("\x01"), "\"\\u0001\""}, {"é", "\"é\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json::write(c.value, json::Style::compact), c.bytes);
    // JSON has no notation for NaN, so the writer has to throw instead of putting out text that no
    // parser could read.
    EXPECT_THROW(json::write(Json(std::nan(""))), JsonError);
}

TEST(JsonWriter, RoundTripsThroughReader) {
    Json doc = Json::parse(R"({"b":[1,2.5,"x\/y"],"a":{"c":null}})");
    // The default style is the indented one, so this also shows that the added white space and the
    // escaped slashes read back to the same values.
    EXPECT_EQ(json::parse(json::write(doc)), doc);
    EXPECT_EQ(json::parse(R"("a\/b")").get<std::string>(), "a/b");
}

TEST(JsonReader, StrictTypesAndWholeNumbers) {
    Json doc = json::parse(R"({"s":"x","n":3,"f":1.5,"w":4.0,"big":9223372036854775808,"neg":-1,"nil":null,"b":true,"arr":[1,2]})");
    JsonReader r(doc, {"top", DateEpoch::since1970});
    int64_t n = 0;
    EXPECT_TRUE(r.get("n", n));
    EXPECT_EQ(n, 3);
    // 4.0 is parsed as a floating-point number but has no fraction, so it is taken as 4. The 1.5
    // below would lose its half and throws.
    EXPECT_TRUE(r.get("w", n));
    EXPECT_EQ(n, 4);
    EXPECT_THROW(r.get("f", n), JsonError);
    // The value is 2^63, one more than an int64_t can hold.
    EXPECT_THROW(r.get("big", n), JsonError);
    EXPECT_THROW(r.get("s", n), JsonError);
    int32_t small = 7;
    // A null and a missing key are treated alike: get returns false and leaves the target
    // untouched, so small keeps its 7 and callers can preset a default.
    EXPECT_FALSE(r.get("nil", small));
    EXPECT_FALSE(r.get("missing", small));
    EXPECT_EQ(small, 7);
    uint64_t u = 0;
    // A plain cast would wrap -1 round to the largest uint64_t, so a negative number must throw
    // for an unsigned target.
    EXPECT_THROW(r.get("neg", u), JsonError);
    std::string s;
    EXPECT_THROW(r.get("b", s), JsonError);
    std::vector<int64_t> arr;
    EXPECT_TRUE(r.get("arr", arr));
    EXPECT_EQ(arr, (std::vector<int64_t>{1, 2}));
    std::vector<std::string> strings;
    try {
        r.get("arr", strings);
        FAIL();
    } catch (const JsonError& e) {
        // The path starts with the context's name, then adds the key and the index of the element
        // that failed. Here the first number is already no string, which gives top.arr[0].
        EXPECT_NE(std::string(e.what()).find("top.arr[0]"), std::string::npos) << e.what();
    }
    // For require a null counts as no value, so it throws where get would just return false.
    EXPECT_THROW(r.require<std::string>("nil"), JsonError);
    EXPECT_EQ(r.require<std::string>("s"), "x");
    EXPECT_THROW(JsonReader(json::parse("[]")), JsonError);
}

TEST(JsonReader, WholeNumbersAtTheEdgesOfTheirRange) {
    // Written as JSON text; nothing means the reader refuses it.
    struct Case {
        const char* text;
        std::optional<int64_t> value;
    };
    // Doubles just below -2^63 lie 2048 apart. The text ending in 5809 is 1 below and rounds up to
    // -2^63. The one ending in 6832 is 1024 below, exactly halfway, and ties-to-even gives -2^63
    // too. A range check on the double alone would let both through as the lowest integer.
    const Case wide[] = {
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775809", std::nullopt},  // arrives as a double equal to the lowest integer
        {"-9223372036854776832", std::nullopt},
        {"9223372036854775808", std::nullopt},
        {"-1e19", std::nullopt},
        {"1e3", 1000},
    };
    for (const Case& c : wide) {
        int64_t out = 0;
        if (c.value) {
            decode(json::parse(c.text), out, {});
            EXPECT_EQ(out, *c.value) << c.text;
        } else {
            EXPECT_THROW(decode(json::parse(c.text), out, {}), JsonError) << c.text;
        }
    }
    // A double holds every 32-bit integer exactly, so the forms with .0 can be judged by value:
    // -2147483648.0 is the lowest int32_t and is accepted, -2147483649.0 is one too low and
    // refused.
    const Case narrow[] = {
        {"-2147483648", std::numeric_limits<int32_t>::min()},
        {"-2147483648.0", std::numeric_limits<int32_t>::min()},
        {"2147483647", std::numeric_limits<int32_t>::max()},
        {"-2147483649", std::nullopt},
        {"-2147483649.0", std::nullopt},
        {"2147483648", std::nullopt},
    };
    for (const Case& c : narrow) {
        int32_t out = 0;
        if (c.value) {
            decode(json::parse(c.text), out, {});
            EXPECT_EQ(out, *c.value) << c.text;
        } else {
            EXPECT_THROW(decode(json::parse(c.text), out, {}), JsonError) << c.text;
        }
    }
}

TEST(JsonReader, DatesFollowTheContextEpoch) {
    Json doc = json::parse(R"({"d":0})");
    Date d;
    // The stored number is the same 0 in both reads; the context alone decides whether it counts
    // from 2001 or from 1970.
    JsonReader(doc, {"", DateEpoch::since2001}).get("d", d);
    EXPECT_EQ(d.secondsSince1970, Date::referenceOffset);
    JsonReader(doc, {"", DateEpoch::since1970}).get("d", d);
    EXPECT_EQ(d.secondsSince1970, 0);
    EXPECT_EQ(json::date(Date::sinceReference(1.5), DateEpoch::since2001), Json(1.5));
}

TEST(JsonReader, TruncatedOrInvalidInputFailsWithText) {
    // The inputs are cut at different depths, and then come a byte that is no UTF-8, an unfinished
    // keyword and two documents in one text. Trailing content is an error, not ignored.
    for (std::string bad : {"", "{", R"({"a":)", R"({"a":"b)", "[1,", "\xff", "nul", "{} {}"}) {
        try {
            json::parse(bad);
            ADD_FAILURE() << "parsed: " << bad;
        } catch (const JsonError& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
}

TEST(JsonReader, AnErrorNamesThePlaceButNeverQuotesTheDocument) {
    // Cut inside a secret, broken inside one, or a bad word right after one: the error says
    // where, and none of the document's text.
    for (std::string bad : {std::string(R"({"installKey" : "sk-live-4f9a)"), std::string("{\"password\" : \"sk-live-4f9a\n\"}"),
                            std::string(R"({"key" : "sk-live-4f9a" sk-live-4f9a})"), std::string(R"([sk-live-4f9a])")}) {
        try {
            json::parse(bad);
            ADD_FAILURE() << "parsed: " << bad;
        } catch (const JsonError& e) {
            const std::string what = e.what();
            // All the inputs share this tail in their planted text, so finding it would mean that
            // the parser's message had copied part of the token it stopped at.
            EXPECT_EQ(what.find("4f9a"), std::string::npos) << what;
            EXPECT_NE(what.find("at line "), std::string::npos) << what;
        }
    }
}
