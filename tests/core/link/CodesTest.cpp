// The kept-code records read from any reply, and the `codes` command: which request each
// subcommand makes, and what the member is answered whatever the service does.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StandInService.h"
#include "link/CodeShown.h"
#include "link/CodesCommand.h"
#include "link/KeptCodes.h"
#include "link/ServiceReply.h"
#include "link/ServiceTransport.h"

namespace quindle {
namespace {

using test::StandInService;
using Words = std::vector<std::string>;
using Body = std::map<std::string, Json>;

// ---- readers

TEST(KeptCodeReader, TakesDefaultsForMissingAndOddValues) {
    // The first entry has no id and is skipped without spoiling the list, so one code is left of
    // the two sent.
    const auto list = KeptCodes::fromService(Json::parse(R"({"codes":[{"label":"no id"},{"id":"c1"}]})"));
    ASSERT_EQ(list.codes.size(), 1u);
    const KeptCode& code = list.codes[0];
    EXPECT_EQ(code.id, "c1");
    EXPECT_EQ(code.state, "hidden");
    // From here on these are the defaults for a record that carries only its id. The delay of
    // 21600 seconds is 6 hours.
    EXPECT_EQ(code.digits, 4);
    EXPECT_EQ(code.readsBeforeRotate, 1);
    EXPECT_EQ(list.delay, 21600);
    EXPECT_FALSE(list.available);

    // A value of the wrong kind is treated as missing, not converted: "6" does not become 6
    // digits, and neither "yes" nor 1 counts as true.
    auto odd = KeptCode::fromService(Json::parse(R"({"id":"c2","digits":"6","state":3,"reads":null,
        "readsChange":[1],"newCode":"yes","readyAt":"soon","unreadable":1})"));
    ASSERT_TRUE(odd);
    // Comparing with a default record that has only the id set covers the remaining fields too, so
    // a field that took in an odd value shows up here without being named.
    KeptCode expected;
    expected.id = "c2";
    EXPECT_EQ(*odd, expected);

    // An id that is text is the one thing a record can't do without; a number as id gives no
    // record.
    for (const char* text : {"{}", "[]", "\"c1\"", R"({"id":1})", "null"})
        EXPECT_FALSE(KeptCode::fromService(Json::parse(text))) << text;
    // An object where the list of codes should be, and a delay sent as text, leave the whole
    // result equal to a default one, instead of failing.
    for (const char* text : {"[]", "null", "7", R"({"codes":{"id":"c1"},"delay":"1"})"})
        EXPECT_EQ(KeptCodes::fromService(Json::parse(text)), KeptCodes{}) << text;
}

TEST(KeptCodeReader, ReadsEveryField) {
    // The dates are seconds since 1970 and may carry a fraction: 1772000000.5 is kept with its
    // half second. The nested readsChange is flattened into pendingReads and pendingReadsAt.
    auto code = KeptCode::fromService(Json::parse(R"({"id":"c","label":"Screen Time","digits":6,"state":"asked",
        "readyAt":1772000000.5,"askedAt":1771978400,"showUntil":1772000300,"reads":2,"readsBeforeRotate":3,
        "readsChange":{"reads":5,"appliesAt":1772021600},"deleteAt":1772100000,"newCode":true,
        "lastReadAt":1771900000,"unreadable":false})"));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->label, "Screen Time");
    EXPECT_EQ(code->digits, 6);
    EXPECT_EQ(code->readyAt, Date::since1970(1772000000.5));
    EXPECT_EQ(code->askedAt, Date::since1970(1771978400));
    EXPECT_EQ(code->showUntil, Date::since1970(1772000300));
    EXPECT_EQ(code->reads, 2);
    EXPECT_EQ(code->readsBeforeRotate, 3);
    EXPECT_EQ(code->pendingReads, 5);
    EXPECT_EQ(code->pendingReadsAt, Date::since1970(1772021600));
    EXPECT_EQ(code->deleteAt, Date::since1970(1772100000));
    EXPECT_TRUE(code->newCode);
    EXPECT_EQ(code->lastReadAt, Date::since1970(1771900000));
}

TEST(CodeShownReader, NeedsATextValue) {
    // The value must be text. The number 1234 is refused rather than turned into digits, since a
    // number could not keep leading zeros, and a good code record beside a missing value doesn't
    // help.
    for (const char* text : {"{}", R"({"value":1234})", R"({"code":{"id":"c"}})", "[]"})
        EXPECT_FALSE(CodeShown::fromService(Json::parse(text))) << text;
    auto shown = CodeShown::fromService(Json::parse(R"({"value":"1234","code":{"id":"c"},"newValue":"5678"})"));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->value, "1234");
    EXPECT_EQ(shown->newValue, "5678");
    ASSERT_TRUE(shown->code);
    EXPECT_EQ(shown->code->id, "c");
    // Once the value is there, a code without an id and a numeric newValue are dropped one by one
    // and the rest stands.
    shown = CodeShown::fromService(Json::parse(R"({"value":"1234","code":{},"newValue":5})"));
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->code || shown->newValue);
}

// ---- the calls

TEST(CodesCall, EachSubcommandMakesItsRequest) {
    using CodesCommand::Call;
    struct Row {
        Words words;
        Call call;
    };
    // No words at all means the same as "list", and words beyond those a subcommand needs are
    // ignored. Label words are joined with one space and trimmed at the ends only: " Bike " and
    // "lock  box " give "Bike  lock  box", inner spaces kept. Ids travel in the body, not in the
    // path, so "../x?y" goes as it is. "never" and "0" both send 0 reads, and 10 is still taken
    // where 11 is refused in the next test.
    const Row rows[] = {
        {{}, {"GET", "/v1/codes", std::nullopt}},
        {{"list", "extra"}, {"GET", "/v1/codes", std::nullopt}},
        {{"add", "6", "Screen", "Time"}, {"POST", "/v1/codes", Body{{"digits", 6}, {"label", "Screen Time"}}}},
        {{"add", "4", " Bike ", "lock  box "}, {"POST", "/v1/codes", Body{{"digits", 4}, {"label", "Bike  lock  box"}}}},
        {{"add", "8", "Router"}, {"POST", "/v1/codes", Body{{"digits", 8}, {"label", "Router"}}}},
        {{"confirm", "c1"}, {"POST", "/v1/codes/confirm", Body{{"id", "c1"}}}},
        {{"ask", "c1", "more"}, {"POST", "/v1/codes/ask", Body{{"id", "c1"}}}},
        {{"cancel", "c1"}, {"POST", "/v1/codes/cancel", Body{{"id", "c1"}}}},
        {{"reveal", "c1"}, {"POST", "/v1/codes/reveal", Body{{"id", "c1"}}}},
        {{"hide", "c1"}, {"POST", "/v1/codes/hide", Body{{"id", "c1"}}}},
        {{"delete", "../x?y"}, {"POST", "/v1/codes/delete", Body{{"id", "../x?y"}}}},
        {{"undelete", "X"}, {"POST", "/v1/codes/delete/cancel", Body{{"id", "X"}}}},
        {{"reads", "c1", "never"}, {"POST", "/v1/codes/reads", Body{{"id", "c1"}, {"reads", 0}}}},
        {{"reads", "c1", "0"}, {"POST", "/v1/codes/reads", Body{{"id", "c1"}, {"reads", 0}}}},
        {{"reads", "c1", "10"}, {"POST", "/v1/codes/reads", Body{{"id", "c1"}, {"reads", 10}}}},
        {{"reads", "", "3"}, {"POST", "/v1/codes/reads", Body{{"id", ""}, {"reads", 3}}}},
    };
    // Printing the words tells which row failed, as the comparison alone would show only the two
    // calls.
    for (const Row& row : rows) EXPECT_EQ(CodesCommand::call(row.words), row.call) << ::testing::PrintToString(row.words);
}

TEST(CodesCall, WordsOfAnyOtherShapeGiveNoCall) {
    // Digits 3 and 9 lie just outside the accepted range, and the long run of nines doesn't fit in
    // 64 bits. A label of blanks is empty once trimmed and counts as missing. Matching is by exact
    // case, so "LIST" and "Never" give no call, though "list" and "never" do.
    const Words bad[] = {
        {"add", "3", "x"}, {"add", "9", "x"}, {"add", "6"}, {"add", "6", " ", ""}, {"add", "six", "x"},
        {"add", "6.0", "x"}, {"add", "", "x"}, {"add", "99999999999999999999", "x"}, {"ask"}, {"ask", ""},
        {"confirm"}, {"undelete"}, {"reads", "X", "11"}, {"reads", "X"}, {"reads", "X", "-1"},
        {"reads", "X", "Never"}, {"LIST"}, {"show", "c1"}, {""}, {"\xff\xfe"},
    };
    for (const Words& words : bad)
        EXPECT_FALSE(CodesCommand::call(words)) << ::testing::PrintToString(words);
}

// GoogleTest builds a new fixture for each test, so each has its own service and a request list
// that starts empty. The checks that nothing was sent depend on that.
class CodesRunTest : public ::testing::Test {
protected:
    StandInService service;

    // A link that passes both checks made by run(): it is set up, and its member is verified.
    // Tests copy it and spoil one field, so that a refusal can have only that cause.
    GuardianLink verified() const {
        GuardianLink l;
        l.baseURL = service.baseURL();
        l.installID = "mac-1";
        l.installKey = "key-1";
        l.memberStatus = "verified";
        return l;
    }
};

TEST_F(CodesRunTest, BadWordsAnswerWithTheUsageBeforeTheLinkIsJudged) {
    // Each wording is tried with an empty link and with a good one. The same usage text for both
    // shows that the words are judged first.
    for (const Words& words : {Words{"add", "3", "x"}, Words{"add", "6"}, Words{"reads", "X", "11"}, Words{"ask"}}) {
        for (const GuardianLink& link : {GuardianLink{}, verified()}) {
            const Reply reply = CodesCommand::run(link, words);
            EXPECT_FALSE(reply.ok);
            EXPECT_EQ(reply.text, CodesCommand::usage) << ::testing::PrintToString(words);
        }
    }
    // None of the eight runs reached the service.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CodesRunTest, TheLinkMustBeSetAndTheMemberVerified) {
    GuardianLink unset = verified();
    // An empty key is enough to make the link count as not set up. The member status is still
    // "verified" here, so the sentence can't come from the second check.
    unset.installKey.clear();
    EXPECT_EQ(CodesCommand::run(unset, {}), (Reply{false, "Codes need your Mac set up with Quindle first."}));
    GuardianLink unverified = verified();
    unverified.memberStatus = "unverified";
    EXPECT_EQ(CodesCommand::run(unverified, {}), (Reply{false, "Confirm your email in Setup first."}));
    // Both refusals are made locally, before a request goes out.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CodesRunTest, TheReplyGoesBackCompactWithSortedKeys) {
    // The blanks and the key order differ from the expected text on purpose: the reply is parsed
    // and written anew, not passed through.
    service.answer("GET", "/v1/codes", {200, R"({ "name" : "Ana", "codes" : [ {"id":"c1","digits":6} ], "delay":60 })"});
    EXPECT_EQ(CodesCommand::run(verified(), {}),
              (Reply{true, R"({"codes":[{"digits":6,"id":"c1"}],"delay":60,"name":"Ana"})"}));
    EXPECT_EQ(service.requests().back().method, "GET");
    EXPECT_EQ(service.requests().back().path, "/v1/codes");
    EXPECT_EQ(service.requests().back().header("x-install-key"), "key-1");

    // A successful status with a body that isn't an object still counts as success and is answered
    // as an empty object, so whoever reads the text can rely on getting one.
    service.answer("POST", "/v1/codes", {200, "[1,2]"});
    EXPECT_EQ(CodesCommand::run(verified(), {"add", "6", "Screen", "Time"}), (Reply{true, "{}"}));
    // Compared as JSON rather than as text, which also shows that digits went as the number 6 and
    // not as the word typed.
    EXPECT_EQ(ServiceReply::parse(service.requests().back().body), Json::parse(R"({"digits":6,"label":"Screen Time"})"));

    service.answer("POST", "/v1/codes/delete/cancel", {200, "{}"});
    EXPECT_TRUE(CodesCommand::run(verified(), {"undelete", "X"}).ok);
    EXPECT_EQ(service.requests().back().path, "/v1/codes/delete/cancel");
    EXPECT_EQ(service.requests().back().body, R"({"id":"X"})");
}

TEST_F(CodesRunTest, RefusalsAndFailuresHaveTheirSentences) {
    // With no error text in the body the status is all there is to tell; the 409 below has a
    // sentence of its own, which is passed on unchanged.
    service.answer("POST", "/v1/codes/ask", {404, ""});
    EXPECT_EQ(CodesCommand::run(verified(), {"ask", "c1"}), (Reply{false, "HTTP 404"}));
    service.answer("POST", "/v1/codes/ask", {409, R"({"error":"Already asked."})"});
    EXPECT_EQ(CodesCommand::run(verified(), {"ask", "c1"}), (Reply{false, "Already asked."}));

    GuardianLink gone = verified();
    // A loopback port where no service is listening, so the connection itself fails and no status
    // comes back.
    gone.baseURL = "http://127.0.0.1:1";
    EXPECT_EQ(CodesCommand::run(gone, {"ask", "c1"}),
              (Reply{false, "Quindle couldn't reach the service. Check your connection and try again."}));
    // A reply refused for its size came from a service that was there: no "check your connection".
    service.answer("POST", "/v1/codes/ask", {200, std::string(ServiceTransport::maxReplyBytes + 1, ' ')});
    // One byte over the limit is enough. Blanks are used as filler because the reply is refused
    // for its size before its content matters.
    EXPECT_EQ(CodesCommand::run(verified(), {"ask", "c1"}),
              (Reply{false, "The service answered, but Quindle refused its reply (the service's reply is larger than 4 MB)."}));
    // An id that is not UTF-8 still makes one well-formed request.
    service.answer("POST", "/v1/codes/ask", {200, "{}"});
    // The byte 0xFF can't occur in UTF-8. The call must still succeed, and the body that was sent
    // must parse.
    EXPECT_EQ(CodesCommand::run(verified(), {"ask", "\xff"}), (Reply{true, "{}"}));
    EXPECT_NO_THROW(Json::parse(service.requests().back().body));
}

}  // namespace
}  // namespace quindle
