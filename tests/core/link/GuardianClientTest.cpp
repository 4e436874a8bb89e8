// The web-service client's core against a stand-in service on loopback: headers, paths, the
// reading of replies, the four transports' failures, and the addresses it refuses to send to.

#include "link/GuardianClient.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "StandInService.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "link/ServiceTransport.h"

namespace quindle {
namespace {

using test::StandInService;
using namespace std::chrono_literals;

/// What a call threw: the error's kind and description.
struct Thrown {
    std::string kind;  ///< "failure", "refused reply", "refusal", "json", "other", or "none"
    std::string text;
    // Filled for the "refusal" kind alone. In the other kinds status stays 0 and body stays a null
    // Json.
    int64_t status = 0;
    Json body;
};

// Handlers are tried from top to bottom and the first match names the kind, so std::exception has
// to stay last or it would claim the kinds derived from it. A call that throws nothing yields
// "none" with empty text, which lets a test compare text alone to learn that a call succeeded.
// Something thrown that is not a std::exception passes through and ends the test.
Thrown thrown(const std::function<void()>& call) {
    try {
        call();
    } catch (const GuardianClient::Refusal& e) {
        return {"refusal", e.description(), e.status, e.body};
    } catch (const GuardianClient::RefusedReply& e) {
        return {"refused reply", e.description()};
    } catch (const GuardianClient::Failure& e) {
        return {"failure", e.description()};
    } catch (const JsonError& e) {
        return {"json", e.what()};
    } catch (const std::exception& e) {
        return {"other", e.what()};
    }
    return {"none", ""};
}

class GuardianClientTest : public ::testing::Test {
protected:
    StandInService service;

    // Returns a fresh link by value with address, id and key all filled in, so a test can spoil
    // one field without touching another call's link.
    GuardianLink registered() const {
        GuardianLink link;
        link.baseURL = service.baseURL();
        link.installID = "mac-1";
        link.installKey = "key-1";
        return link;
    }

    // The size check is an EXPECT and does not stop the test, so the empty case is handled
    // separately: back() on an empty vector is undefined. With several requests the check fails
    // and the latest is returned.
    StandInService::Request only() const {
        auto seen = service.requests();
        EXPECT_EQ(seen.size(), 1u);
        return seen.empty() ? StandInService::Request{} : seen.back();
    }

    /// A port on loopback where nothing listens.
    static int closedPort() {
        StandInService gone;
        return gone.port();
    }
};

TEST_F(GuardianClientTest, EachTransportSendsTheHeadersOfItsRow) {
    service.answer("GET", "/v1/installs/me", {});
    service.answer("POST", "/v1/apps", {});
    service.answer("POST", "/v1/rules", {});
    service.answer("GET", "/v1/mdm/profile", {200, "profile"});

    // An id without a key is the case that tells the transports apart: request() then leaves out
    // both install headers, while post() and uploadRules() send both, the key being empty.
    GuardianLink idOnly = registered();
    idOnly.installKey = "";
    GuardianLink bare;
    bare.baseURL = service.baseURL();

    // The two install headers travel together or not at all, so there is no value for one of them
    // alone.
    enum Install { none, both };
    // Rows that stop at the install column leave idSent and keySent as empty strings, which is
    // what header() is expected to give for a header that was not sent. The lambdas hold idOnly
    // and bare by reference, so both must outlive the loop.
    const struct {
        std::string name;
        std::function<void()> call;
        std::string method, path;
        bool contentType;
        Install install;
        std::string idSent, keySent;
    } rows[] = {
        {"request, registered", [&] { GuardianClient::request(registered(), "GET", "/v1/installs/me", std::nullopt, 5); },
         "GET", "/v1/installs/me", true, both, "mac-1", "key-1"},
        {"request, id without key", [&] { GuardianClient::request(idOnly, "GET", "/v1/installs/me", std::nullopt, 5); },
         "GET", "/v1/installs/me", true, none},
        {"request, not registered", [&] { GuardianClient::request(bare, "GET", "/v1/installs/me", std::nullopt, 5); },
         "GET", "/v1/installs/me", true, none},
        {"post, id without key", [&] { GuardianClient::post(idOnly, "/v1/apps", "[]"); }, "POST", "/v1/apps", true, both,
         "mac-1", ""},
        {"post, not registered", [&] { GuardianClient::post(bare, "/v1/apps", "[]"); }, "POST", "/v1/apps", true, both,
         "", ""},
        {"uploadRules, id without key", [&] { GuardianClient::uploadRules(idOnly, "{}"); }, "POST", "/v1/rules", true,
         both, "mac-1", ""},
        {"mdmProfile", [&] { GuardianClient::mdmProfile(registered()); }, "GET", "/v1/mdm/profile", false, both, "mac-1",
         "key-1"},
    };
    size_t seen = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(thrown(row.call).kind, "none");
        auto requests = service.requests();
        // Each row must add exactly one request. This has to be an ASSERT, because without a new
        // request back() would show the previous row's headers, or nothing at all.
        ASSERT_EQ(requests.size(), ++seen);
        const auto& r = requests.back();
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.path, row.path);
        EXPECT_EQ(r.headers.count("content-type"), row.contentType ? 1u : 0u);
        if (row.contentType) {
            EXPECT_EQ(r.header("content-type"), "application/json");
        }
        // The counts are needed beside the values, since an absent header and an empty one both
        // read as "". For the id without a key, request() gives a count of 0 for the key and
        // post() gives 1, yet keySent is "" in both rows.
        EXPECT_EQ(r.headers.count("x-install-id"), row.install == both ? 1u : 0u);
        EXPECT_EQ(r.headers.count("x-install-key"), row.install == both ? 1u : 0u);
        EXPECT_EQ(r.header("x-install-id"), row.idSent);
        EXPECT_EQ(r.header("x-install-key"), row.keySent);
        // An Expect header asks the server for a 100 Continue before the body is sent, which would
        // add a wait to each upload.
        EXPECT_FALSE(r.has("expect"));
    }
}

TEST_F(GuardianClientTest, NoHostileTextReachesAHeaderAndNothingIsSentWithIt) {
    // All four paths get an answer, so a call that wrongly went out would succeed and leave a
    // request behind, and both checks below would notice.
    service.answer("GET", "/v1/installs/me", {});
    service.answer("POST", "/v1/apps", {});
    service.answer("POST", "/v1/rules", {});
    service.answer("GET", "/v1/mdm/profile", {200, "profile"});
    const std::string refused(ServiceTransport::unsendableHeader);
    for (const auto& hostile : test::hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        // The hostile text goes into the key on one pass and the id on the other, with the
        // remaining field valid, so a check on just one of the two headers would fail here.
        for (bool inKey : {true, false}) {
            GuardianLink link = registered();
            (inKey ? link.installKey : link.installID) = hostile.value;
            // Every transport refuses before it sends: the request fails with a sentence that says
            // so, and the service hears nothing at all.
            EXPECT_EQ(thrown([&] { GuardianClient::request(link, "GET", "/v1/installs/me", std::nullopt, 5); }).text,
                      refused);
            EXPECT_EQ(thrown([&] { GuardianClient::post(link, "/v1/apps", "[]"); }).text, refused);
            EXPECT_EQ(thrown([&] { GuardianClient::uploadRules(link, "{}"); }).text, refused);
            EXPECT_EQ(thrown([&] { GuardianClient::mdmProfile(link); }).text, refused);
        }
        // The transport itself, for any header name or value a caller might hand it.
        for (const auto& header : {std::pair{std::string("x-note"), hostile.value}, std::pair{hostile.value, std::string("v")}}) {
            // Goes straight to the transport with no link involved, once with the text as the
            // header's value and once as its name. Status 0 beside the error means that no answer
            // was received.
            ServiceTransport::Exchange exchange{"GET", service.baseURL() + "/v1/installs/me", {header}, std::nullopt, 5};
            const auto out = ServiceTransport::send(exchange);
            EXPECT_EQ(out.error, refused);
            EXPECT_EQ(out.status, 0);
        }
        EXPECT_TRUE(service.requests().empty());
    }
    // What can travel still does, the longest value included.
    ServiceTransport::Exchange fits{"GET", service.baseURL() + "/v1/installs/me",
                                    {{"x-note", std::string(ServiceTransport::maxHeaderBytes, 'k')}, {"x-empty", ""}},
                                    std::nullopt, 5};
    EXPECT_EQ(ServiceTransport::send(fits).status, 200);
    ASSERT_EQ(service.requests().size(), 1u);
    // Exactly maxHeaderBytes is still accepted, so the bound is inclusive. The next test covers
    // the refused side with one byte more.
    EXPECT_EQ(service.requests()[0].header("x-note").size(), ServiceTransport::maxHeaderBytes);
    // An empty value must still produce a header line, because post() relies on that when it sends
    // an empty key.
    EXPECT_TRUE(service.requests()[0].has("x-empty"));
}

// A header value is printable ASCII and spaces, nothing else: each byte that is not, at either
// end of that range or beyond it, makes the value one that cannot travel, and nothing is sent.
TEST_F(GuardianClientTest, EachByteOutsidePrintableTextRefusesAHeaderValue) {
    service.answer("GET", "/v1/installs/me", {});
    const struct {
        const char* name;
        // A std::string rather than a C string, so that the NUL row can hold its three bytes.
        // Without the explicit length 3 it would end at "a" and be sendable.
        std::string value;
        bool sendable;
    } rows[] = {
        {"DEL", "key\x7F", false},
        {"DEL alone", "\x7F", false},
        {"unit separator", "key\x1F", false},
        {"tab", "a\tb", false},
        {"NUL", std::string("a\0b", 3), false},
        {"CR", "a\rb", false},
        {"eight-bit byte", "key\x80", false},
        {"UTF-8 letter", "caf\xC3\xA9", false},
        {"one byte over the bound", std::string(ServiceTransport::maxHeaderBytes + 1, 'k'), false},
        {"space and tilde", " a~b ", true},
        {"every printable byte", [] {
             std::string all;
             // Runs from 0x20, the space, to 0x7E, the tilde, which is 95 characters. Stopping
             // before 0x7F leaves out DEL and keeps c within the range of a signed char.
             for (char c = 0x20; c < 0x7F; ++c) all += c;
             return all;
         }(), true},
        {"empty", "", true},
    };
    size_t sent = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Asks the predicate directly for each row, the empty one included, before the link check
        // below can skip the row.
        EXPECT_EQ(ServiceTransport::headerValue(row.value), row.sendable);
        GuardianLink link = registered();
        link.installKey = row.value;
        // A link without a key makes request() leave out the install headers, so sending it would
        // say nothing about the value under test.
        if (!link.isSet()) continue;
        const auto t = thrown([&] { GuardianClient::request(link, "GET", "/v1/installs/me", std::nullopt, 5); });
        EXPECT_EQ(t.text, row.sendable ? "" : std::string(ServiceTransport::unsendableHeader));
        if (row.sendable) ++sent;
        // The count is cumulative. It stays at 0 through the nine refused rows and then rises by
        // one for each value that is sent, so a refused value that still went out would show at
        // its own row.
        EXPECT_EQ(service.requests().size(), sent);
    }
}

TEST_F(GuardianClientTest, AGetCarriesNoBodyAndAnEmptyObjectIsSentAsOne) {
    service.answer("GET", "/v1/installs/me", {});
    service.answer("POST", "/v1/installs/code", {});
    GuardianClient::request(registered(), "GET", "/v1/installs/me", std::nullopt, 5);
    // No body and an empty object are different things to request(): nullopt sends zero bytes even
    // on a POST, while Json::object() in the next call sends "{}".
    GuardianClient::request(registered(), "POST", "/v1/installs/code", std::nullopt, 5);
    GuardianClient::request(registered(), "POST", "/v1/installs/code", Json::object(), 5);
    GuardianClient::request(registered(), "POST", "/v1/installs/code", Json{{"path", "a/b"}, {"b", 1}, {"a", true}}, 5);
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].body, "");
    EXPECT_FALSE(seen[0].has("content-length"));
    EXPECT_EQ(seen[1].body, "");
    EXPECT_EQ(seen[2].body, "{}");
    // Parsed before comparing, so the order in which the keys were written does not matter.
    EXPECT_EQ(Json::parse(seen[3].body), (Json{{"a", true}, {"b", 1}, {"path", "a/b"}}));
    // None of the keys or values contains a space, so a space found here could come only from
    // formatting.
    EXPECT_EQ(seen[3].body.find(' '), std::string::npos) << "compact";
}

TEST_F(GuardianClientTest, ThePathIsAppendedAsItStands) {
    // The answer is registered under the double slash. The base ends in "/" and the path begins
    // with one, so plain appending gives "//v1/ping", and a client that tidied the slashes would
    // ask for a different path.
    service.answer("GET", "//v1/ping", {200, R"({"ok":true})"});
    GuardianLink link = registered();
    link.baseURL += "/";
    EXPECT_EQ(GuardianClient::request(link, "GET", "/v1/ping", std::nullopt, 5), (Json{{"ok", true}}));
    EXPECT_EQ(only().path, "//v1/ping");
}

TEST_F(GuardianClientTest, RepliesAreReadLenientlyAndRefusalsCarryTheirBody) {
    // The 2xx rows show that an empty, broken or non-object body becomes an empty object instead
    // of an error. In the refusals, text comes from "error" when that is a string and otherwise
    // falls back to "HTTP" and the status.
    const struct {
        int status;
        std::string body;
        std::string contentType;
        std::string kind;  // "none": the call returned `reply`
        Json reply;
        std::string text;
    } rows[] = {
        {204, "", "application/json", "none", Json::object()},
        {200, "[]", "application/json", "none", Json::object()},
        {200, "null", "application/json", "none", Json::object()},
        {200, "\"text\"", "application/json", "none", Json::object()},
        {200, "{\"a\":", "application/json", "none", Json::object()},
        {200, "<html>ok</html>", "text/html", "none", Json::object()},
        {201, R"({"a":[1,{"b":null}]})", "application/json", "none", Json{{"a", {1, {{"b", nullptr}}}}}},
        {409, R"({"error":"taken"})", "application/json", "refusal", Json{{"error", "taken"}}, "taken"},
        {409, R"({"error":7})", "application/json", "refusal", Json{{"error", 7}}, "HTTP 409"},
        {409, "", "application/json", "refusal", Json::object(), "HTTP 409"},
        {500, "<html><body>Internal error</body></html>", "text/html", "refusal", Json::object(), "HTTP 500"},
        {302, "", "text/plain", "refusal", Json::object(), "HTTP 302"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.status) + " " + row.body);
        StandInService::Answer answer{row.status, row.body, 0ms, row.contentType};
        if (row.status == 302) answer.headers["Location"] = service.baseURL() + "/elsewhere";
        service.answer("POST", "/v1/x", answer);
        // Stays empty if the call throws, so a missing reply cannot be mistaken for an empty
        // object in the comparison below.
        std::optional<Json> got;
        auto t = thrown([&] { got = GuardianClient::request(registered(), "POST", "/v1/x", Json::object(), 5); });
        EXPECT_EQ(t.kind, row.kind);
        if (row.kind == "none") {
            EXPECT_EQ(got, row.reply);
        } else {
            EXPECT_EQ(t.status, row.status);
            EXPECT_EQ(t.body, row.reply);
            EXPECT_EQ(t.text, row.text);
        }
    }
    for (const auto& r : service.requests()) EXPECT_EQ(r.path, "/v1/x") << "a redirect is not followed";

    // A refusal's body is bounded however deep the service nests it, so callers may copy it.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    service.answer("POST", "/v1/x", {409, R"({"error":"deep","x":)" + deep + "}"});
    auto t = thrown([&] { GuardianClient::request(registered(), "POST", "/v1/x", Json::object(), 5); });
    EXPECT_EQ(t.text, "deep");
    // Checks just that the outer level survives as an array. How deep the kept part goes is left
    // open.
    EXPECT_TRUE(t.body["x"].is_array());
}

TEST_F(GuardianClientTest, RawBodiesGoUnchangedAndOnlyTheStatusIsRead) {
    // The "\/" is deliberate: it is valid JSON for "/", and a client that parsed the text and
    // wrote it again could lose the backslash. Equality with the received body therefore shows
    // that the bytes were passed on as given.
    const std::string inventory = R"([{"id":"com.example.a","name":"A\/B"}])";
    service.answer("POST", "/v1/apps", {200, "this is not read"});
    GuardianClient::post(registered(), "/v1/apps", inventory);
    // This has to come before the later posts, since only() expects a single request so far.
    EXPECT_EQ(only().body, inventory);

    service.answer("POST", "/v1/apps", {500, R"({"error":"down"})"});
    EXPECT_EQ(thrown([&] { GuardianClient::post(registered(), "/v1/apps", inventory); }).text,
              "the service answered 500");
    service.answer("POST", "/v1/apps", {409, R"({"error":"taken"})"});
    auto t = thrown([&] { GuardianClient::post(registered(), "/v1/apps", inventory); });
    EXPECT_EQ(t.kind, "failure") << "post never refuses with a body";
    EXPECT_EQ(t.text, "the service answered 409");

    service.answer("POST", "/v1/rules", {204, ""});
    GuardianClient::uploadRules(registered(), "{\"snapshot\":1}");
    EXPECT_EQ(service.requests().back().body, "{\"snapshot\":1}");
    // uploadRules() gives the same sentence for each of these statuses, unlike post(), which puts
    // the number in its text. A redirect counts as not taken, like the error statuses.
    for (int status : {301, 400, 500}) {
        service.answer("POST", "/v1/rules", {status, R"({"error":"no"})"});
        t = thrown([&] { GuardianClient::uploadRules(registered(), "{}"); });
        EXPECT_EQ(t.kind, "failure");
        EXPECT_EQ(t.text, "rules not taken") << status;
    }
}

TEST_F(GuardianClientTest, APostThatIsHeldGivesUpAsNoAnswer) {
    // The call's own wait ends it, or the request's limit does: either way nothing answered. The
    // other of the two lies far past the suite's patience, so only the short one can end the call
    // while the test waits for it.
    const double beyond = 10 * test::patienceSeconds;
    // Each pair is the request's timeout followed by the call's wait. The first pass can end by
    // the 0.3 second wait and the second by the 0.3 second timeout.
    for (auto [timeout, wait] : {std::pair{beyond, 0.3}, std::pair{0.3, beyond}}) {
        SCOPED_TRACE(timeout < wait ? "the request's limit" : "the call's wait");
        auto held = std::make_unique<StandInService>();
        held->hold("POST", "/v1/apps");
        GuardianLink link = registered();
        link.baseURL = held->baseURL();
        Thrown t;
        // Atomic because the test thread polls it while the call runs. The plain Thrown is safe to
        // read without that, as it is read after join().
        std::atomic<bool> ended{false};
        // The two numbers are copied by init-capture because C++17 does not let a lambda capture a
        // structured binding directly.
        std::thread call([&, timeout = timeout, wait = wait] {
            t = thrown([&] { GuardianClient::post(link, "/v1/apps", "[]", timeout, wait); });
            ended = true;
        });
        const bool gaveUp = test::within([&] { return ended.load(); });
        // Must come before join(). If neither short limit worked, joining first would block until
        // the long one ran out, ten times the suite's patience.
        held.reset();  // lets a call that still waits go, with the stand-in
        call.join();
        // Checked after join() on purpose: leaving the scope with a joinable thread would call
        // std::terminate.
        EXPECT_TRUE(gaveUp) << "the short limit did not end the call";
        EXPECT_EQ(t.kind, "failure");
        // Zero stands where the status would be: post() uses its usual sentence when no answer
        // came at all.
        EXPECT_EQ(t.text, "the service answered 0");
    }
}

TEST_F(GuardianClientTest, TransportFailuresCarryTheTransportsOwnSentence) {
    service.hold("GET", "/v1/installs/me");
    auto t = thrown([&] { GuardianClient::request(registered(), "GET", "/v1/installs/me", std::nullopt, 0.3); });
    EXPECT_EQ(t.kind, "failure");
    EXPECT_NE(t.text.find("timed out"), std::string::npos) << t.text;

    GuardianLink gone = registered();
    gone.baseURL = "http://127.0.0.1:" + std::to_string(closedPort());
    // The address passes the client's checks but the connection fails, so each of the four calls
    // gets as far as the transport.
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { GuardianClient::request(gone, "GET", "/v1/installs/me", std::nullopt, 5); },
             [&] { GuardianClient::post(gone, "/v1/apps", "[]"); },
             [&] { GuardianClient::uploadRules(gone, "{}"); },
             [&] { GuardianClient::mdmProfile(gone); },
         }) {
        t = thrown(call);
        EXPECT_EQ(t.kind, "failure");
        EXPECT_FALSE(t.text.empty());
        // These are the client's own fixed sentences. Finding one would mean that the transport's
        // explanation had been replaced; uploadRules(), for example, must not turn a failed
        // connection into "rules not taken".
        for (const char* fixed : {"bad url", "no response", "not linked", "rules not taken", "the service answered"})
            EXPECT_EQ(t.text.find(fixed), std::string::npos) << t.text;
    }
}

TEST_F(GuardianClientTest, AReplyOneByteOverTheCapFailsWithASentenceOfItsOwn) {
    const size_t cap = ServiceTransport::maxReplyBytes;
    // The wrapping keeps the padded reply valid JSON at an exact size. It takes 8 bytes in front
    // and 2 behind, so the filler is the wanted size less 10.
    const std::string opening = R"({"pad":")", closing = R"("})";
    // The cap itself is still accepted and one byte more is refused, which pins the bound from
    // both sides.
    for (size_t bytes : {cap, cap + 1}) {
        SCOPED_TRACE(bytes);
        const bool fits = bytes == cap;
        service.answer("GET", "/v1/installs/me",
                       {200, opening + std::string(bytes - opening.size() - closing.size(), 'x') + closing});
        auto t = thrown([&] { GuardianClient::request(registered(), "GET", "/v1/installs/me", std::nullopt, 30); });
        // An oversized reply has its own kind, so callers can tell it from an ordinary transport
        // failure. The same holds for the raw profile below, which is not JSON.
        EXPECT_EQ(t.kind, fits ? "none" : "refused reply");
        EXPECT_EQ(t.text, fits ? "" : std::string(ServiceTransport::replyTooLarge));
        service.answer("GET", "/v1/mdm/profile", {200, std::string(bytes, 'p')});
        t = thrown([&] { GuardianClient::mdmProfile(registered()); });
        EXPECT_EQ(t.kind, fits ? "none" : "refused reply");
        EXPECT_EQ(t.text, fits ? "" : std::string(ServiceTransport::replyTooLarge));
    }
}

TEST_F(GuardianClientTest, TheProfileIsTakenOnlyFromA200) {
    // Holds a NUL, a control byte and 0xFF, which cannot occur in UTF-8. The NUL is appended as a
    // char, since inside a C string it would cut the text short. The profile must come back as
    // bytes, not as decoded text.
    const std::string profile = std::string("<?xml?>") + '\0' + "\x01\xff plist";
    service.answer("GET", "/v1/mdm/profile", {200, profile, 0ms, "application/x-apple-aspen-config"});
    EXPECT_EQ(GuardianClient::mdmProfile(registered()), profile);

    // Even other 2xx statuses fail here. The text is the body's "error" when there is one, and the
    // status sentence otherwise, so 201 appears with both outcomes.
    const struct {
        int status;
        std::string body;
        std::string text;
    } rows[] = {
        {201, R"({"error":"not enrolled yet"})", "not enrolled yet"},
        {201, "{}", "the service answered 201"},
        {204, "", "the service answered 204"},
        {404, "<html>no</html>", "the service answered 404"},
        {403, R"({"error":"wrong key"})", "wrong key"},
    };
    for (const auto& row : rows) {
        service.answer("GET", "/v1/mdm/profile", {row.status, row.body});
        auto t = thrown([&] { GuardianClient::mdmProfile(registered()); });
        // Although the error text is read from the body, the kind is a plain failure and not a
        // refusal, so callers get no status or body from it.
        EXPECT_EQ(t.kind, "failure") << row.status;
        EXPECT_EQ(t.text, row.text);
    }

    // The count is taken just before the call to show that a link without a key is turned away
    // before anything is sent.
    const size_t before = service.requests().size();
    GuardianLink idOnly = registered();
    idOnly.installKey = "";
    EXPECT_EQ(thrown([&] { GuardianClient::mdmProfile(idOnly); }).text, "not linked");
    EXPECT_EQ(service.requests().size(), before);
}

TEST_F(GuardianClientTest, OnlyHttpsOrLoopbackHttpIsSentTo) {
    const std::string port = std::to_string(service.port());
    const std::vector<std::string> refused = {
        "http://example.com", "HTTP://example.com", "http://localhost.example.com", "http://127.0.0.1.example.com",
        "http://127.0.0.1@example.com", "http://10.0.0.1:" + port, "http://[::2]:" + port, "ftp://127.0.0.1:" + port,
        "file://", "gopher://localhost", "", "127.0.0.1:" + port, "not a url", "https://bad host", "https://",
        "//example.com", std::string("https://exa\0mple.com", 20)};
    for (const std::string& base : refused) {
        SCOPED_TRACE(base);
        GuardianLink link = registered();
        link.baseURL = base;
        EXPECT_EQ(thrown([&] { GuardianClient::request(link, "POST", "/v1/x", Json::object(), 5); }).text, "bad url");
        EXPECT_EQ(thrown([&] { GuardianClient::post(link, "/v1/x", "{}"); }).text, "bad url");
        EXPECT_EQ(thrown([&] { GuardianClient::uploadRules(link, "{}"); }).text, "bad url");
        // mdmProfile() reports an unusable address as "not linked", where the other three say "bad
        // url".
        EXPECT_EQ(thrown([&] { GuardianClient::mdmProfile(link); }).text, "not linked");
    }
    // Nor may a path move the request to another host or port.
    for (const auto& [base, path] : std::vector<std::pair<std::string, std::string>>{
             {"https://example.com", "@127.0.0.1:" + port + "/x"},
             {"https://example.com", ":" + port + "/x"},
             {"http://localhost", ":" + port + "/x"},
             {"http://localhost:" + port, ".example.com/x"},
             {"https:", "//127.0.0.1:" + port + "/x"},
         }) {
        GuardianLink link = registered();
        link.baseURL = base;
        EXPECT_EQ(thrown([&] { GuardianClient::request(link, "GET", path, std::nullopt, 5); }).text, "bad url")
            << base << path;
    }
    EXPECT_TRUE(service.requests().empty());

    // A body that cannot be written fails before anything is sent too.
    EXPECT_EQ(thrown([&] {
                  GuardianClient::request(registered(), "POST", "/v1/x", Json{{"n", std::nan("")}}, 5);
              }).kind,
              "json");
    EXPECT_TRUE(service.requests().empty());

    // Loopback by any of its names is taken; https is taken and fails at the handshake with the
    // plain stand-in.
    service.answer("GET", "/v1/ping", {});
    // Scheme and host are compared without regard to case, so the upper-case spellings must reach
    // the service as well.
    for (const std::string& base : std::vector<std::string>{"http://localhost:" + port, "HTTP://127.0.0.1:" + port, "http://LOCALHOST:" + port}) {
        GuardianLink link = registered();
        link.baseURL = base;
        EXPECT_EQ(thrown([&] { GuardianClient::request(link, "GET", "/v1/ping", std::nullopt, 5); }).kind, "none")
            << base;
    }
    // Here a failure other than "bad url" is the proof that the address was accepted: the call
    // went on to the connection and failed there. The IPv6 loopback uses a closed port, so it
    // needs no listener.
    for (const std::string& base : std::vector<std::string>{"https://127.0.0.1:" + port, "http://[::1]:" + std::to_string(closedPort())}) {
        GuardianLink link = registered();
        link.baseURL = base;
        auto t = thrown([&] { GuardianClient::request(link, "GET", "/v1/ping", std::nullopt, 5); });
        EXPECT_EQ(t.kind, "failure") << base;
        EXPECT_NE(t.text, "bad url") << base;
    }
}

TEST_F(GuardianClientTest, CallsRunAtOnceWithoutSharingAnswers) {
    constexpr int calls = 8;
    // Each path has its own number as the answer, so a mixed-up reply is visible. The 50 ms delay
    // makes the calls likely to overlap.
    for (int i = 0; i < calls; ++i)
        service.answer("GET", "/v1/n/" + std::to_string(i), {200, "{\"n\":" + std::to_string(i) + "}", 50ms});
    // Sized up front so that each thread writes to its own element and the vector never
    // reallocates while they run.
    std::vector<Json> got(calls);
    std::vector<std::thread> threads;
    for (int i = 0; i < calls; ++i)
        threads.emplace_back([&, i] {
            got[i] = GuardianClient::request(registered(), "GET", "/v1/n/" + std::to_string(i), std::nullopt, 10);
        });
    // All threads are joined before the results are read, which makes the plain writes to got
    // visible here without a lock.
    for (auto& t : threads) t.join();
    for (int i = 0; i < calls; ++i) EXPECT_EQ(got[i], (Json{{"n", i}}));
}

TEST(GuardianClientErrors, ARefusalDescribesItselfByTheServicesErrorText) {
    using GuardianClient::Refusal;
    EXPECT_EQ(Refusal(409, Json{{"error", "taken"}}).description(), "taken");
    EXPECT_EQ(Refusal(409, Json{{"error", 1}}).description(), "HTTP 409");
    // Shown on a terminal and written to logs: no control character of the service's own.
    EXPECT_EQ(Refusal(409, Json{{"error", "taken\x1b]0;x\x07\nforged"}}).description(),
              "taken\\u{001B}]0;x\\u{0007}\\nforged");
    EXPECT_EQ(Refusal(409, Json::object()).description(), "HTTP 409");
    // Nor more than a sentence of it.
    EXPECT_EQ(Refusal(409, Json{{"error", std::string(3'000'000, 'x')}}).description(),
              std::string(Refusal::sentenceLimit, 'x') + "\u2026");
    // Counted in bytes as well: a few letters heaped with accents are few characters, and no
    // sentence.
    std::string heaped;
    // Each round adds one letter and 5,000 two-byte combining accents, so the text is 30,003 bytes
    // but shows as three characters. A limit that counted visible characters alone would let it
    // all through.
    for (int letter = 0; letter < 3; ++letter) {
        heaped += 'a';
        for (int mark = 0; mark < 5000; ++mark) heaped += "\xCC\x81";
    }
    const std::string said = Refusal(409, Json{{"error", heaped}}).description();
    // The ellipsis is added after the cut, so its three UTF-8 bytes come on top of the byte limit.
    EXPECT_LE(said.size(), text::cutBytes(Refusal::sentenceLimit) + std::string("\u2026").size());
    // The cut keeps the start of the text, and the first accent stays whole behind its letter.
    EXPECT_EQ(said.substr(0, 3), "a\xCC\x81");
    EXPECT_TRUE(text::endsWith(said, "\u2026")) << said.size();
    // A body that is not an object is replaced by an empty one, so code that handles a refusal can
    // look up keys without checking the type first.
    EXPECT_EQ(Refusal(503, Json::array({"error"})).body, Json::object());
    EXPECT_EQ(GuardianClient::Failure("bad url").description(), "bad url");
}

}  // namespace
}  // namespace quindle
