/*
 * Tests how the parameters of a confirmation request are sorted into three routes: a password
 * given in person, a typed secret handed over with its kind, or nothing usable. Each case parses a
 * JSON text and compares the complete routed value, so the trimmed strings are checked along with
 * the route.
 */
#include <gtest/gtest.h>

#include "services/ConfirmHere.h"

namespace quindle {
namespace {

TEST(ConfirmHere, RoutesEachRequest) {
    using In = ConfirmHere::InPerson;
    using Over = ConfirmHere::HandOver;
    using None = ConfirmHere::Missing;
    struct Case {
        const char* params;
        ConfirmHere expected;
    };
    // Text is trimmed before it is judged, so blank input counts as missing. The kind must then be
    // exactly "password" or "recoveryKey", case included. Wrong JSON types, such as a number, a
    // list or an array at the top level, also end as missing rather than raising an error.
    const Case cases[] = {
        {R"({"password":"  Tall-Horse-42 \n"})", {In{"Tall-Horse-42"}}},
        // A present password decides alone, even when the hand-over keys would do.
        {R"({"password":" \n","kind":"password","typed":"abc"})", {None{}}},
        {R"({"password":17,"kind":"recoveryKey","typed":"abc"})", {None{}}},
        {R"({"password":null})", {None{}}},
        {R"({"kind":"recoveryKey","typed":"  ABCD-EFGH \t"})", {Over{"recoveryKey", "ABCD-EFGH"}}},
        {R"({"kind":" password\n","typed":"secret"})", {Over{"password", "secret"}}},
        {R"({"kind":"Password","typed":"secret"})", {None{}}},
        {R"({"kind":"filevault","typed":"secret"})", {None{}}},
        {R"({"kind":"recoveryKey","typed":"   "})", {None{}}},
        {R"({"kind":"recoveryKey","typed":["x"]})", {None{}}},
        {R"({"kind":"recoveryKey"})", {None{}}},
        {R"({})", {None{}}},
        {R"([])", {None{}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ConfirmHere::route(Json::parse(c.params)), c.expected) << c.params;
    }
}

}  // namespace
}  // namespace quindle
