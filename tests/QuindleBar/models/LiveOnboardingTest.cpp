// The account client and the live sign-in operations against a loopback stand-in service.

#include "models/LiveOnboarding.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QTest>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "Patience.h"
#include "Sandbox.h"
#include "ShellTesting.h"
#include "StandInService.h"
#include "base/Text.h"
#include "link/ServiceTransport.h"
#include "models/OnboardingModel.h"
#include "rules/ServiceBase.h"
#include "services/SocketProtocol.h"

namespace quindle {
namespace {

using test::StandInService;
using Answer = StandInService::Answer;

/// Runs the event loop until the task is done, then answers its result (or throws its failure).
template <class T>
T finish(Task<T> task) {
    // An ASSERT cannot be used in a function that returns a value, so a timeout is recorded as a
    // failure and the result is still asked for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return task.done(); }, test::patienceMs));
    return task.result();
}

/// What a failed task threw: its sentence and, for a refused reply, its status.
struct Failed {
    // One of "refused", "transport", "other", or "none" when the task succeeded.
    std::string kind;
    std::string text;
    // Stays -1 unless the client threw a Failure. That keeps it apart from 0, which the client's
    // own refusals carry when no HTTP status explains them.
    long status = -1;
};

// Turns an exception into a value that tests can compare; a successful result is thrown away.
// Handlers are tried in order, so the broad std::exception one stands last and the specific kinds
// are told apart first.
template <class T>
Failed failure(Task<T> task) {
    try {
        finish(std::move(task));
    } catch (const AccountAPI::Failure& f) {
        return {"refused", f.description, f.status};
    } catch (const AccountAPI::TransportError& e) {
        return {"transport", e.what()};
    } catch (const std::exception& e) {
        return {"other", e.what()};
    }
    return {"none", ""};
}

// Members are built in the order declared, and live reads the address of service, so service must
// come first. Each test gets a fresh fixture, hence an empty request list.
class LiveOnboardingTest : public ::testing::Test {
protected:
    StandInService service;
    LiveOnboarding live{AccountAPI{service.baseURL()}};

    // Counts every request the test has made so far, so call it before sending a second one. With
    // none seen it answers an empty Request, as back() on an empty list would be undefined.
    StandInService::Request only() const {
        auto seen = service.requests();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? StandInService::Request{} : seen.back();
    }
};

TEST_F(LiveOnboardingTest, LookupPostsTheAddressAsJsonWithoutAuthorization) {
    service.answer("POST", "/app/v1/signin/lookup", {200, R"({"way":"code"})"});
    EXPECT_EQ(finish(live.lookup("ann@example.com")), SignInWay::code);
    const auto request = only();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/app/v1/signin/lookup");
    // Bodies are compared as parsed JSON, so key order and spacing do not matter.
    EXPECT_EQ(Json::parse(request.body), Json({{"email", "ann@example.com"}}));
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_FALSE(request.has("authorization"));
}

TEST_F(LiveOnboardingTest, ABaseEndingInASlashGivesOneSlash) {
    // Joining without care would ask for "//app/v1/signin/lookup", which the path check below
    // would catch.
    LiveOnboarding slashed{AccountAPI{service.baseURL() + "/"}};
    service.answer("POST", "/app/v1/signin/lookup", {200, R"({"way":"password"})"});
    EXPECT_EQ(finish(slashed.lookup("ann@example.com")), SignInWay::password);
    EXPECT_EQ(only().path, "/app/v1/signin/lookup");
}

TEST_F(LiveOnboardingTest, TheWayIsReadExactlyAndAnythingElseMeansSignup) {
    // The match is case-sensitive. A number, a missing key, an empty body, an array or a page of
    // HTML does not fail the lookup: with a success status, whatever is not "password" or "code"
    // becomes signup.
    const std::vector<std::pair<std::string, SignInWay>> cases = {
        {R"({"way":"password"})", SignInWay::password},
        {R"({"way":"code"})", SignInWay::code},
        {R"({"way":"signup"})", SignInWay::signup},
        {R"({"way":"Password"})", SignInWay::signup},
        {R"({"way":7})", SignInWay::signup},
        {R"({})", SignInWay::signup},
        {"", SignInWay::signup},
        {"[1,2]", SignInWay::signup},
        {"<html>hello</html>", SignInWay::signup},
    };
    for (const auto& [body, way] : cases) {
        // Setting an answer for the same method and path again replaces the former one; the loop
        // depends on that.
        service.answer("POST", "/app/v1/signin/lookup", {200, body});
        EXPECT_EQ(finish(live.lookup("ann@example.com")), way) << body;
    }
}

TEST_F(LiveOnboardingTest, ARefusedReplyFailsWithTheServicesSentenceOrItsStatus) {
    struct Case {
        int status;
        std::string body;
        std::string contentType;
        std::string text;
    };
    // The service's sentence is used when "error" is a JSON string. HTML, the number 5 and an
    // empty body all fall back to the sentence built from the status.
    const std::vector<Case> cases = {
        {401, R"({"error":"Nope"})", "application/json", "Nope"},
        {401, "<html><body>Unauthorized</body></html>", "text/html", "The service answered 401."},
        {500, R"({"error":5})", "application/json", "The service answered 500."},
        {404, "", "application/json", "The service answered 404."},
    };
    for (const auto& c : cases) {
        // The empty third field is the answer's delay, left at its default to reach the content
        // type.
        service.answer("POST", "/app/v1/signin/lookup", {c.status, c.body, {}, c.contentType});
        const Failed got = failure(live.lookup("ann@example.com"));
        EXPECT_EQ(got.kind, "refused") << c.body;
        EXPECT_EQ(got.text, c.text);
        EXPECT_EQ(got.status, c.status);
    }
}

TEST_F(LiveOnboardingTest, OnlyATwoHundredStatusIsSuccessAndARedirectIsNotFollowed) {
    // This target would answer a valid way, so a client that followed the redirect would succeed
    // and the refusal checked below would be missing.
    service.answer("POST", "/elsewhere", {200, R"({"way":"password"})"});
    struct Case {
        int status;
        bool ok;
    };
    // 299 and 300 sit on either side of the limit between success and refusal.
    for (const Case c : {Case{200, true}, Case{299, true}, Case{300, false}, Case{302, false}, Case{307, false},
                         Case{399, false}, Case{400, false}}) {
        service.answer("POST", "/app/v1/signin/lookup",
                       {c.status, R"({"way":"password"})", {}, "application/json", {{"Location", "/elsewhere"}}});
        const Failed got = failure(live.lookup("ann@example.com"));
        EXPECT_EQ(got.kind, c.ok ? "none" : "refused") << c.status;
        if (!c.ok) {
            // The body holds a way but no "error", so a refused reply gets the sentence built from
            // its status.
            EXPECT_EQ(got.text, "The service answered " + std::to_string(c.status) + ".");
            EXPECT_EQ(got.status, c.status);
        }
    }
    // Checks the requests themselves: a followed redirect would show the path "/elsewhere",
    // whatever method it used.
    for (const auto& request : service.requests()) EXPECT_EQ(request.path, "/app/v1/signin/lookup");
}

TEST_F(LiveOnboardingTest, TheServicesSentenceIsShownAsOneParagraphOfSaneLength) {
    const std::string paragraph(AccountAPI::sentenceLimit, 'a');
    struct Case {
        std::string error;
        std::string shown;
    };
    // A text of exactly sentenceLimit passes whole; one letter more is cut back to the limit and
    // given an ellipsis, which comes on top of it. A text that starts with a line break has
    // nothing before it, so the status sentence stands in. Removing an escape character leaves its
    // printable remainder, as in "[2J". The case with a zero byte gives its length, 12, because a
    // plain literal would end at that byte.
    const std::vector<Case> cases = {
        {"Wrong code.", "Wrong code."},
        {paragraph, paragraph},
        {paragraph + "b", paragraph + "\u2026"},
        {std::string(100'000, 'x'), std::string(AccountAPI::sentenceLimit, 'x') + "\u2026"},
        {"Wrong code.\nTrace: line 12\r\nline 13", "Wrong code."},
        {"\nonly after a break", "The service answered 401."},
        {"", "The service answered 401."},
        {std::string(AccountAPI::sentenceLimit + 5, 'e') + "\u0301",
         std::string(AccountAPI::sentenceLimit, 'e') + "\u2026"},
        // A terminal's or a reader's commands never reach the screen: every line end ends the
        // sentence, other controls go.
        {"Wrong \x1b[2Jcode.\x1b]0;owned\x07", "Wrong [2Jcode.]0;owned"},
        {"Wrong\u0080 \u009Bcode.", "Wrong code."},
        {"Wrong code.\u0085Trace: line 12", "Wrong code."},
        {"Wrong code.\u2028Trace: line 12", "Wrong code."},
        {"Wrong code.\u2029Trace: line 12", "Wrong code."},
        {"Wrong code.\vTrace\fline 12", "Wrong code."},
        {std::string("Wrong\0 code.", 12), "Wrong code."},
        // Nor do the invisible controls that would make the sentence read in another order;
        // the joiners that shape letters and emoji stay.
        {"Wrong \u202Eedoc\u202C.", "Wrong edoc."},
        {"\u2067Wrong\u2069 \u200Fcode\u200B.\uFEFF", "Wrong code."},
        {"Wrong code \U0001F469\u200D\U0001F4BB.", "Wrong code \U0001F469\u200D\U0001F4BB."},
    };
    for (const auto& c : cases) {
        // Writing the body through Json escapes quotes and line breaks, so the client's parser
        // gets back exactly the text of the case.
        service.answer("POST", "/app/v1/signin/lookup", {401, Json{{"error", c.error}}.dump()});
        const Failed got = failure(live.lookup("ann@example.com"));
        // The message is cut to 40 bytes so that the 100,000-letter case does not flood the
        // output.
        EXPECT_EQ(got.text, c.shown) << c.error.substr(0, 40);
        EXPECT_EQ(got.status, 401);
    }
    // Called directly, because a lone \xff is not valid UTF-8 and could not be written into a JSON
    // reply. The bad byte becomes one replacement character and the rest stays.
    EXPECT_EQ(AccountAPI::sentence("bad \xff byte"), "bad \uFFFD byte");
}

TEST_F(LiveOnboardingTest, ATokenWithAControlCharacterIsRefusedUnsent) {
    // With a good answer waiting, a token that did get sent would make the call succeed, and the
    // checks for a refusal would fail.
    service.answer("GET", "/app/v1/me", {200, "{}"});
    const AccountAPI api{service.baseURL()};
    // A carriage return and line feed end an HTTP header, so the first token would add a header of
    // its own. The token with a zero byte needs its length of 3, or it would be just "a".
    for (const std::string& token : std::vector<std::string>{"abc\r\nx-install: 1", "abc\n", "a\tb",
                                                             std::string("a\0b", 3), "a\x7f"}) {
        const Failed got = failure(api.call("GET", "app/v1/me", std::nullopt, token));
        EXPECT_EQ(got.kind, "refused") << text::escapedControls(token);
        EXPECT_EQ(got.text, AccountAPI::unsendableToken);
        // Nothing was sent, so there is no HTTP status to report.
        EXPECT_EQ(got.status, 0);
    }
    // No text that could not travel as a header is sent, whichever check finds it.
    for (const auto& hostile : test::hostileTexts()) {
        EXPECT_NE(failure(api.call("GET", "app/v1/me", std::nullopt, hostile.value)).kind, "none") << hostile.name;
    }
    // Must come before the good token below, which does reach the service; only() then finds
    // exactly that one request.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(failure(api.call("GET", "app/v1/me", std::nullopt, "abc.DEF-123_=")).kind, "none");
    EXPECT_EQ(only().header("authorization"), "Bearer abc.DEF-123_=");
}

TEST_F(LiveOnboardingTest, AReplyTooLargeIsTheClientsOwnRefusalNotTheDaemons) {
    // 17 MiB of spaces with status 200. An unreadable body normally means signup, so without a
    // size limit this lookup would succeed instead of failing.
    service.answer("POST", "/app/v1/signin/lookup", {200, std::string(17 * 1024 * 1024, ' ')});
    const Failed got = failure(live.lookup("ann@example.com"));
    // Despite the 200 this is a transport failure, so it carries no status.
    EXPECT_EQ(got.kind, "transport");
    EXPECT_EQ(got.text, std::string(ServiceTransport::replyTooLarge));
    EXPECT_NE(got.text, SocketProtocol::tooLongText) << "the service's reply, not a request to the daemon";
}

TEST_F(LiveOnboardingTest, SendCodeSendsTheAddressAndWhetherItMakesAnAccount) {
    // An empty body is enough: sendCode needs the success status and no content. This one answer
    // serves both calls.
    service.answer("POST", "/app/v1/member/code", {200, ""});
    finish(live.sendCode("ann@example.com", true));
    finish(live.sendCode("ann@example.com", false));
    const auto seen = service.requests();
    // Stops the test here, since reading seen[1] from a shorter list would be undefined.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(Json::parse(seen[0].body), Json({{"email", "ann@example.com"}, {"signup", true}}));
    EXPECT_EQ(Json::parse(seen[1].body), Json({{"email", "ann@example.com"}, {"signup", false}}));
}

TEST_F(LiveOnboardingTest, VerifyNeedsATextToken) {
    // Replies are handed out in this order, one per call, so the checks below must keep the same
    // sequence.
    service.answerInTurn("POST", "/app/v1/member/code/verify",
                         {{200, R"({"token":"t","new":true})"},
                          {200, R"({"token":"u","new":"yes"})"},
                          {200, R"({"token":"v"})"},
                          {200, R"({"new":true})"},
                          {200, R"({"token":5})"},
                          {200, "not json"}});
    EXPECT_EQ(finish(live.verify("ann@example.com", "123456")), (AccountSession{"t", "ann@example.com", true}));
    // "new" counts when it is a JSON true; the text "yes" and a missing key both give false. The
    // address in the session is the one passed in, as no reply holds one.
    EXPECT_EQ(finish(live.verify("ann@example.com", "123456")), (AccountSession{"u", "ann@example.com", false}));
    EXPECT_EQ(finish(live.verify("ann@example.com", "123456")), (AccountSession{"v", "ann@example.com", false}));
    // The last three replies have no token, a numeric token and no JSON at all; none may produce a
    // session.
    for (int i = 0; i < 3; ++i) {
        const Failed got = failure(live.verify("ann@example.com", "123456"));
        EXPECT_EQ(got.kind, "refused");
        EXPECT_EQ(got.text, "The service gave no session.");
        // The service answered 200, but the refusal is the client's own, so the status is 0 and
        // not 200.
        EXPECT_EQ(got.status, 0);
    }
    EXPECT_EQ(Json::parse(service.requests().front().body), Json({{"email", "ann@example.com"}, {"code", "123456"}}));
}

TEST_F(LiveOnboardingTest, SignInGivesASessionOrAHalfAndNeitherIsAFailure) {
    // A text token wins over a half sent with it. In the third reply the token is a number, so it
    // is ignored and the half is used.
    service.answerInTurn("POST", "/app/v1/signin",
                         {{200, R"({"token":"t","half":"h"})"},
                          {200, R"({"half":"h"})"},
                          {200, R"({"token":1,"half":"h"})"},
                          {200, R"({})"},
                          {200, R"({"half":3})"}});
    EXPECT_EQ(finish(live.signIn("ann@example.com", "pw")),
              (SignInResult{AccountSession{"t", "ann@example.com", false}, ""}));
    EXPECT_EQ(finish(live.signIn("ann@example.com", "pw")), (SignInResult{std::nullopt, "h"}));
    EXPECT_EQ(finish(live.signIn("ann@example.com", "pw")), (SignInResult{std::nullopt, "h"}));
    // Without a session or a half no second code was asked for, so there is nothing to type.
    for (int i = 0; i < 2; ++i) {
        const Failed got = failure(live.signIn("ann@example.com", "pw"));
        EXPECT_EQ(got.text, "The service gave no session.");
        EXPECT_EQ(got.status, 0);
    }
    EXPECT_EQ(Json::parse(service.requests().front().body), Json({{"email", "ann@example.com"}, {"password", "pw"}}));
}

TEST_F(LiveOnboardingTest, SignInCodeSendsOnlyTheCodeAndTheHalf) {
    // The reply says "new" is true, yet the session below has false: signInCode does not pass that
    // flag on.
    service.answerInTurn("POST", "/app/v1/signin/code", {{200, R"({"token":"t","new":true})"}, {200, R"({})"}});
    EXPECT_EQ(finish(live.signInCode("h", "654321", "ann@example.com")),
              (AccountSession{"t", "ann@example.com", false}));
    // The address is not sent; it just fills in the session. This check stands before the second
    // call because only() expects a single request.
    EXPECT_EQ(Json::parse(only().body), Json({{"code", "654321"}, {"half", "h"}}));
    EXPECT_EQ(failure(live.signInCode("h", "654321", "ann@example.com")).text, "The service gave no session.");
}

TEST_F(LiveOnboardingTest, AccountAsksMeMemberAndRulesInTurnWithTheToken) {
    service.answer("GET", "/app/v1/me", {200, R"({"email":"ann@example.com"})"});
    service.answer("GET", "/app/v1/member",
                   {200, R"({"guardians":[{"email":"x@example.com","status":"invited"},
                                          {"email":"y@example.com","status":"accepted"}]})"});
    // The rules document is JSON text held inside a JSON string, so it is parsed twice: first the
    // reply, then its "json" value.
    service.answer("GET", "/app/v1/rules-doc", {200, Json{{"json", R"({"sets":[{"name":"a"},{"name":"b"}]})"}}.dump()});
    const AccountInfo info = finish(live.account(AccountSession{"t", "ann@example.com", false}));
    // The accepted y is chosen although the invited x is listed first.
    EXPECT_EQ(info, (AccountInfo{"y@example.com", {"a", "b"}}));
    const auto seen = service.requests();
    // The loop below indexes paths by the position in seen, so a longer list must stop the test
    // here.
    ASSERT_EQ(seen.size(), 3u);
    const std::vector<std::string> paths = {"/app/v1/me", "/app/v1/member", "/app/v1/rules-doc"};
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].method, "GET");
        EXPECT_EQ(seen[i].path, paths[i]);
        EXPECT_EQ(seen[i].header("authorization"), "Bearer t");
        // The content type is sent on a GET as well, even though the body is empty.
        EXPECT_EQ(seen[i].header("content-type"), "application/json");
        EXPECT_TRUE(seen[i].body.empty());
    }
}

TEST_F(LiveOnboardingTest, AFailingMemberOrRulesRequestLeavesItsFieldEmpty) {
    // A default answer is enough, because nothing from the reply to "me" ends up in AccountInfo;
    // its success is what counts.
    service.answer("GET", "/app/v1/me", {});
    service.answer("GET", "/app/v1/member", {500, R"({"error":"down"})"});
    service.answer("GET", "/app/v1/rules-doc", {200, Json{{"json", R"({"sets":[{"name":"a"}]})"}}.dump()});
    // The member request failed with 500, so the e-mail is empty, but the rules are still asked
    // for and give "a".
    EXPECT_EQ(finish(live.account(AccountSession{"t", "a@b.c", false})), (AccountInfo{"", {"a"}}));

    service.answer("GET", "/app/v1/member", {200, R"({"guardians":[{"email":"x@example.com","status":"invited"}]})"});
    service.answer("GET", "/app/v1/rules-doc", {403, ""});
    // The opposite case: the rules are refused with 403 and the member's e-mail is kept. It is x
    // although merely invited, since nobody has accepted.
    EXPECT_EQ(finish(live.account(AccountSession{"t", "a@b.c", false})), (AccountInfo{"x@example.com", {}}));

    // The first request is the one that decides: when "me" is refused, the whole call fails with
    // its sentence and status, and no partly filled result comes back.
    service.answer("GET", "/app/v1/me", {401, R"({"error":"Signed out"})"});
    const Failed got = failure(live.account(AccountSession{"t", "a@b.c", false}));
    EXPECT_EQ(got.text, "Signed out");
    EXPECT_EQ(got.status, 401);
}

TEST_F(LiveOnboardingTest, TheZorivodeIsTheFirstAcceptedElseTheFirst) {
    // The choice is made before the e-mail is read. In the fourth case the accepted entry wins,
    // its e-mail is a number, and the result is empty instead of falling back to y. A list that is
    // missing, empty or not an array gives empty text too.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"guardians":[{"email":"x","status":"invited"},{"email":"y","status":"accepted"}]})", "y"},
        {R"({"guardians":[{"email":"x","status":"invited"}]})", "x"},
        {R"({"guardians":[{"email":"x"},{"email":"y","status":"accepted"},{"email":"z","status":"accepted"}]})", "y"},
        {R"({"guardians":[{"email":5,"status":"accepted"},{"email":"y"}]})", ""},
        {R"({"guardians":[]})", ""},
        {R"({"guardians":{"email":"x"}})", ""},
        {R"({})", ""},
        {R"([])", ""},
    };
    for (const auto& [body, email] : cases) EXPECT_EQ(LiveOnboarding::guardianIn(Json::parse(body)), email) << body;
}

TEST_F(LiveOnboardingTest, SetNamesComeOnlyFromATextRulesDocumentWithAListOfSets) {
    // Objects without a text name are skipped, so the first case keeps a and b. An entry that is
    // no object, such as the 3, empties the whole list, and the valid "a" goes with it. The "json"
    // value must be text: the same document given as a nested object yields nothing.
    const std::vector<std::pair<Json, std::vector<std::string>>> cases = {
        {Json{{"json", R"({"sets":[{"name":"a"},{"x":1},{"name":2},{"name":"b"}]})"}}, {"a", "b"}},
        {Json{{"json", R"({"sets":[]})"}}, {}},
        {Json{{"json", R"({"sets":[{"name":"a"},3]})"}}, {}},
        {Json{{"json", R"({"sets":{"name":"a"}})"}}, {}},
        {Json{{"json", R"(["a"])"}}, {}},
        {Json{{"json", "{not json"}}, {}},
        {Json{{"json", ""}}, {}},
        {Json{{"json", Json{{"sets", Json::array({Json{{"name", "a"}}})}}}}, {}},
        {Json::object(), {}},
    };
    for (const auto& [reply, names] : cases) EXPECT_EQ(LiveOnboarding::setsIn(reply), names) << reply.dump();
}

TEST_F(LiveOnboardingTest, AnAddressNotSetOrNotSecureIsRefusedUnsentSayingWhich) {
    // Blank counts as not set, even when it is just a space and a tab. Other text that is not an
    // acceptable address counts as insecure, including a lone slash, and a loopback host does not
    // excuse the ftp scheme.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", AccountAPI::noBase},
        {" \t", AccountAPI::noBase},
        {"http://example.com", AccountAPI::insecureBase},
        {"ftp://127.0.0.1", AccountAPI::insecureBase},
        {"not a url", AccountAPI::insecureBase},
        {"/", AccountAPI::insecureBase},
    };
    for (const auto& [base, said] : cases) {
        LiveOnboarding refused{AccountAPI{base}};
        const Failed got = failure(refused.lookup("ann@example.com"));
        // No reply was involved, so the failure is of the transport kind and has no status.
        EXPECT_EQ(got.kind, "transport") << "'" << base << "'";
        EXPECT_EQ(got.text, said) << "'" << base << "'";
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(LiveOnboardingTest, TheFirstRunOnASimulatedMacSaysNoServiceAddressIsSet) {
    // A simulated Mac names no service: the e-mail screen says so, not that an address is unsafe.
    test::Sandbox root;
    test::ScopedEnvironment env;
    // Must be set before defaultServiceBase is called on the next line, or the base would not be
    // the simulated one.
    env.set("QUINDLE_SIM_ROOT", root.path().string());
    LiveOnboarding simulated{AccountAPI{defaultServiceBase()}};
    OnboardingModel model{simulated};
    model.setScreen(OnboardingModel::Screen::email);
    model.setEmail("ann@example.com");
    // submitEmail does not throw when the lookup fails; the failure shows up in problem(), and the
    // screen stays where it was so the address can be sent again.
    finish(model.submitEmail());
    EXPECT_EQ(model.problem(), AccountAPI::noBase);
    EXPECT_EQ(model.screen(), OnboardingModel::Screen::email);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(LiveOnboardingTest, AnAnswerAfterTheTimeLimitFailsWithTheTransportsText) {
    service.answer("POST", "/app/v1/signin/lookup", {200, R"({"way":"code"})", std::chrono::milliseconds(3000)});
    // The limit of 0.2 runs out long before the service's answer, which is held back for 3000 ms.
    LiveOnboarding hasty{AccountAPI{service.baseURL(), 0.2}};
    const Failed got = failure(hasty.lookup("ann@example.com"));
    EXPECT_EQ(got.kind, "transport");
    // The wording belongs to the transport, so the test asks just for some text, and that the
    // typed address does not appear in it.
    EXPECT_FALSE(got.text.empty());
    EXPECT_EQ(got.text.find("ann@example.com"), std::string::npos);
}

TEST_F(LiveOnboardingTest, ABodyThatCannotBeWrittenFailsUnsent) {
    AccountAPI api{service.baseURL()};
    // The two bytes are not valid UTF-8, so writing the body as JSON throws. That exception is
    // neither a refusal nor a transport error, hence "other", and it comes before anything is
    // sent.
    const Failed got = failure(api.call("POST", "app/v1/signin/lookup", Json{{"email", std::string("\xff\xfe")}}));
    EXPECT_EQ(got.kind, "other");
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace quindle
