// The membership, registration and device-management calls: what each sends, and how their
// replies are read whatever shape they take.

#include "link/GuardianClientMembership.h"

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "StandInService.h"
#include "base/Text.h"
#include "link/ServiceReply.h"
#include "link/ServiceTransport.h"

namespace quindle {
namespace {

using test::StandInService;
using namespace std::chrono_literals;
namespace GC = GuardianClient;

// Parses the way the client does, so malformed text such as "<html>" gives a value with nothing to
// read in it rather than an exception.
Json reply(const char* text) { return ServiceReply::parse(text); }

class MembershipTest : public ::testing::Test {
protected:
    StandInService service;

    // Holds what a registered install has to send, namely address, id and key. Member and status
    // fields stay at their defaults, as the calls tested with it don't need them.
    GuardianLink registered() const {
        GuardianLink link;
        link.baseURL = service.baseURL();
        link.installID = "mac-1";
        link.installKey = "key-1";
        return link;
    }
    // An empty request stands for "nothing was sent", so that the comparisons fail cleanly instead
    // of reading from an empty list.
    StandInService::Request last() const {
        auto seen = service.requests();
        return seen.empty() ? StandInService::Request{} : seen.back();
    }
};

// ---- readers

TEST(MeReader, AnyShapeOfReplyTakesTheDefaults) {
    // The list includes a reply broken off in the middle, which reads as no reply at all and not
    // as the part that came.
    for (const char* text : {"{}", "", "null", "[]", "[{}]", "\"me\"", "7", "{\"guardianStatus\":", "<html>"})
        EXPECT_EQ(GC::readMe(reply(text)), GC::Me{}) << text;
    // Each member here is present but of the wrong kind. The result must equal a default Me as a
    // whole, so one bad member can neither throw nor leave a trace.
    const GC::Me wrongKinds = GC::readMe(reply(R"({"guardianStatus":1,"guardianEmail":null,"memberEmail":[],
        "memberStatus":{},"confirmed":"password","offered":{"a":"b"},"otherMacs":{},"guardianChange":"x",
        "mdm":[true],"escrow":"yes","ownPassword":"secret"})"));
    EXPECT_EQ(wrongKinds, GC::Me{});
    // The service counts as enrolled only when escrow is an object; the text "yes" isn't one.
    EXPECT_FALSE(wrongKinds.escrow);

    // Nesting far deeper than any reply is dropped while parsing; the rest is read, and the tree
    // can be copied.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // 100000 open brackets would exhaust the stack of a parser that recurses freely. With the
    // whole reply made of them, nothing is left to read.
    EXPECT_EQ(GC::readMe(ServiceReply::parse(deep)), GC::Me{});
    // The deep part now sits inside one member, and the status beside it must survive.
    const Json parsed = ServiceReply::parse(R"({"guardianStatus":"accepted","mdm":)" + deep + "}");
    // Copying a tree goes down it level by level, so a tree kept at full depth could overflow the
    // stack here even if parsing it had worked.
    const Json copy = parsed;
    EXPECT_EQ(GC::readMe(copy).guardianStatus, "accepted");
    // The member itself stays an array; only what lies too deep inside it is gone.
    EXPECT_TRUE(copy["mdm"].is_array());
}

TEST(ServiceReplyParse, OnlyTheNestingBelowTheLimitIsDropped) {
    auto nested = [](size_t levels) {  // {"a": [[...[1]...]]} with `levels` arrays
        return R"({"a":)" + std::string(levels, '[') + "1" + std::string(levels, ']') + "}";
    };
    // Follows the first element down from "a" and counts arrays until one is empty or the element
    // isn't an array. For two levels, {"a":[[1]]}, it counts 2.
    auto depthOf = [](const Json& reply) {
        size_t depth = 0;
        const Json* at = &reply["a"];
        while (at->is_array() && !at->empty()) {
            ++depth;
            at = &(*at)[0];
        }
        return depth;
    };
    // The outer object takes up one level itself. So maxDepth - 1 arrays still fit whole, and one
    // more array loses its innermost part.
    EXPECT_EQ(depthOf(ServiceReply::parse(nested(ServiceReply::maxDepth - 1))), ServiceReply::maxDepth - 1);
    EXPECT_LT(depthOf(ServiceReply::parse(nested(ServiceReply::maxDepth))), ServiceReply::maxDepth);
}

TEST(MeReader, AFullReplyFillsEveryField) {
    // Three values test more than plain reading: fileVault is 1 and not true, so it isn't
    // confirmed; "password" is offered twice and kept once; and the unknown member is ignored.
    const GC::Me me = GC::readMe(reply(R"({
        "guardianStatus":"accepted","guardianEmail":"zoe@example.com",
        "memberEmail":"anna@example.com","memberStatus":"verified",
        "confirmed":{"password":true,"recoveryKey":false,"fileVault":1},
        "offered":["password","recoveryKey","password"],
        "otherMacs":[{"deviceName":"Studio","guardianEmail":"zoe@example.com","guardianStatus":"accepted"}],
        "guardianChange":{"email":"new@example.com","appliesAt":1800000000},
        "mdm":{"available":true,"enrolled":false,"recoveryLock":"set","why":"enrolled by the service"},
        "escrow":{"contact":"sam@example.com","contactStatus":"named","delays":{"admin":3600}},
        "ownPassword":{"ciphertext":"c","iv":"i","salt":"s"},
        "unknown":{"ignored":true}})"));
    // Starts from the defaults and sets only what the reply should change. mdmEnrolled isn't set,
    // because the reply says false, the default.
    GC::Me expected;
    expected.guardianStatus = "accepted";
    expected.guardianEmail = "zoe@example.com";
    expected.memberEmail = "anna@example.com";
    expected.memberStatus = "verified";
    expected.confirmed = {"password"};
    expected.offered = {"password", "recoveryKey"};
    // One line of text for each Mac. The status is left out of it because it is "accepted".
    expected.otherMacs = {"Studio, Zorivode zoe@example.com"};
    expected.pendingGuardian = "new@example.com";
    expected.pendingGuardianAt = Date::since1970(1800000000);
    expected.mdmAvailable = true;
    expected.recoveryLock = "set";
    expected.recoveryLockWhy = "enrolled by the service";
    expected.escrow = true;
    expected.contact = "sam@example.com";
    expected.contactStatus = "named";
    expected.escrowDelays = {{"admin", 3600}};
    expected.ownPassword = GC::OwnPasswordBlob{"c", "i", "s"};
    EXPECT_EQ(me, expected);
}

TEST(MeReader, OtherMacsAreOneLineEach) {
    // The line is the device name, or "Mac" if that isn't text, followed by the address if there
    // is one. A status other than exactly "accepted" is added in brackets, so "Accepted" with a
    // capital is shown. An empty address counts as none.
    const struct {
        const char* macs;
        std::vector<std::string> lines;
    } rows[] = {
        {R"([{}])", {"Mac"}},
        {R"([{"deviceName":"Studio"}])", {"Studio"}},
        {R"([{"deviceName":"Studio","guardianEmail":""}])", {"Studio"}},
        {R"([{"deviceName":"Studio","guardianEmail":"zoe@example.com","guardianStatus":"accepted"}])",
         {"Studio, Zorivode zoe@example.com"}},
        {R"([{"deviceName":"Studio","guardianEmail":"zoe@example.com","guardianStatus":"invited"}])",
         {"Studio, Zorivode zoe@example.com (invited)"}},
        {R"([{"guardianEmail":"zoe@example.com"}])", {"Mac, Zorivode zoe@example.com ()"}},
        {R"([{"deviceName":7,"guardianEmail":"zoe@example.com","guardianStatus":"Accepted"}])",
         {"Mac, Zorivode zoe@example.com (Accepted)"}},
        {R"([{"deviceName":"A"},{"deviceName":"B"}])", {"A", "B"}},
        {R"([{"deviceName":"A"},"B"])", {}},
        {R"([])", {}},
    };
    // reply() takes a C string. The joined std::string is a temporary that lives until the end of
    // the full expression, so the pointer stays valid while it is parsed and read.
    for (const auto& row : rows)
        EXPECT_EQ(GC::readMe(reply((std::string(R"({"otherMacs":)") + row.macs + "}").c_str())).otherMacs, row.lines)
            << row.macs;
}

TEST(MeReader, SetsMapsAndNestedRecordsTakeOnlyWhatTheyCanUse) {
    // Only a real true confirms a kind: the text "true" and null leave it out, just as false does.
    EXPECT_EQ(GC::readMe(reply(R"({"confirmed":{"a":true,"b":false,"c":"true","d":null}})")).confirmed,
              (std::set<std::string>{"a"}));
    // The kinds must be the keys of an object; a list of names confirms nothing.
    EXPECT_TRUE(GC::readMe(reply(R"({"confirmed":["a"]})")).confirmed.empty());
    // One number in the list empties the whole of it, unlike "confirmed" above, where entries are
    // judged one at a time.
    EXPECT_TRUE(GC::readMe(reply(R"({"offered":["a",1]})")).offered.empty());

    // An object is enough to switch escrow on, even an empty one, and its members then take their
    // defaults. Null leaves it off.
    const GC::Me emptyEscrow = GC::readMe(reply(R"({"escrow":{}})"));
    EXPECT_TRUE(emptyEscrow.escrow);
    EXPECT_EQ(emptyEscrow.contact, "");
    EXPECT_TRUE(emptyEscrow.escrowDelays.empty());
    EXPECT_FALSE(GC::readMe(reply(R"({"escrow":null})")).escrow);

    // Numbers become whole seconds: 3600.7 is cut to 3600, a negative one is kept, and 1e30 is
    // held at the largest int64_t because casting it directly would be undefined. Text, null and
    // lists drop only their own entry.
    const auto delays = GC::readMe(reply(R"({"escrow":{"delays":{"admin":3600.7,"leave":"604800","loosening":-5,
        "guardianChange":1e30,"x":null,"y":[1]}}})")).escrowDelays;
    EXPECT_EQ(delays, (std::map<std::string, int64_t>{
                          {"admin", 3600}, {"loosening", -5}, {"guardianChange", std::numeric_limits<int64_t>::max()}}));
    EXPECT_TRUE(GC::readMe(reply(R"({"escrow":{"delays":[3600]}})")).escrowDelays.empty());

    // The blob takes three texts, and with one missing or of the wrong kind there is no blob at
    // all. A part of it would be of no use, since the three belong together.
    EXPECT_EQ(GC::readMe(reply(R"({"ownPassword":{"ciphertext":"c","iv":"i"}})")).ownPassword, std::nullopt);
    EXPECT_EQ(GC::readMe(reply(R"({"ownPassword":{"ciphertext":"c","iv":"i","salt":5}})")).ownPassword, std::nullopt);
    // Being there and being text is the whole test; empty texts still make a blob.
    EXPECT_EQ(GC::readOwnPassword(reply(R"({"ownPassword":{"ciphertext":"","iv":"","salt":""}})")),
              (GC::OwnPasswordBlob{"", "", ""}));

    // The members of mdm are judged apart from each other: two of the wrong kind fall back to
    // their defaults, and the two good ones beside them are read.
    const GC::Me mdm = GC::readMe(reply(R"({"mdm":{"available":"yes","enrolled":true,"recoveryLock":1,"why":"w"}})"));
    EXPECT_FALSE(mdm.mdmAvailable);
    EXPECT_TRUE(mdm.mdmEnrolled);
    EXPECT_EQ(mdm.recoveryLock, "");
    EXPECT_EQ(mdm.recoveryLockWhy, "w");
}

// Each text of a reply has the size its kind allows; one byte more refuses the whole reply
// with a sentence that says which text, so nothing of it is kept.
TEST(ReplyBounds, EachTextIsTakenUpToItsKindsSizeAndALongerOneRefusesTheReply) {
    using ServiceReply::emailBytes;
    using ServiceReply::nameBytes;
    using ServiceReply::sentenceBytes;
    using ServiceReply::wordBytes;
    using Make = std::function<Json(const std::string&)>;
    using Read = std::function<void(const Json&)>;
    // Only the side effect matters here, whether reading throws; the record read is dropped.
    const Read me = [](const Json& r) { GC::readMe(r); };
    // Builds a reply with one text at the top level. The key is captured as a pointer, which is
    // fine because the rows pass string literals, and those last as long as the program.
    const auto field = [](const char* key) { return Make([key](const std::string& v) { return Json{{key, v}}; }); };
    // The same one level down: inside("mdm", "why") turns a text v into {"mdm":{"why":v}}.
    const auto inside = [](const char* outer, const char* key) {
        return Make([outer, key](const std::string& v) { return Json{{outer, {{key, v}}}}; });
    };
    // "what" is the name expected in the error. It is the member's own name, except where the text
    // is itself a key or a list entry: there the name is that of the container, such as
    // "confirmed", "offered" or "delays".
    const struct {
        const char* name;
        Read read;
        Make make;
        size_t bound;
        const char* what;
    } rows[] = {
        {"guardianEmail", me, field("guardianEmail"), emailBytes, "guardianEmail"},
        {"memberEmail", me, field("memberEmail"), emailBytes, "memberEmail"},
        {"guardianStatus", me, field("guardianStatus"), wordBytes, "guardianStatus"},
        {"memberStatus", me, field("memberStatus"), wordBytes, "memberStatus"},
        {"confirmed kind", me, [](const std::string& v) { return Json{{"confirmed", {{v, true}}}}; }, wordBytes, "confirmed"},
        {"offered kind", me, [](const std::string& v) { return Json{{"offered", {"password", v}}}; }, wordBytes, "offered"},
        {"other Mac's name", me, [](const std::string& v) { return Json{{"otherMacs", {{{"deviceName", v}}}}}; },
         nameBytes, "deviceName"},
        {"other Mac's Zorivode", me, [](const std::string& v) { return Json{{"otherMacs", {{{"guardianEmail", v}}}}}; },
         emailBytes, "guardianEmail"},
        {"pending Zorivode", me, inside("guardianChange", "email"), emailBytes, "email"},
        {"Recovery Lock", me, inside("mdm", "recoveryLock"), wordBytes, "recoveryLock"},
        {"why", me, inside("mdm", "why"), sentenceBytes, "why"},
        {"contact", me, inside("escrow", "contact"), emailBytes, "contact"},
        {"contact status", me, inside("escrow", "contactStatus"), wordBytes, "contactStatus"},
        {"delay kind", me, [](const std::string& v) { return Json{{"escrow", {{"delays", {{v, 60}}}}}}; }, wordBytes, "delays"},
        {"named status", [](const Json& r) { GC::readNamed(r); }, field("guardianStatus"), wordBytes, "guardianStatus"},
        {"enrolled contact", [](const Json& r) { GC::readEnrolled(r, ""); }, inside("escrow", "contact"), emailBytes,
         "contact"},
        {"lock clear", [](const Json& r) { GC::readRelease(r); }, field("lockClear"), wordBytes, "lockClear"},
    };
    for (const auto& row : rows) {
        // Adds the row's name to any failure inside the loop body, as the table is checked by one
        // shared piece of code.
        SCOPED_TRACE(row.name);
        // Exactly the bound is still taken, and one byte more below is refused; testing both sides
        // pins the limit to the byte.
        EXPECT_NO_THROW(row.read(row.make(std::string(row.bound, 'a'))));
        // ADD_FAILURE notes a text that was wrongly taken and lets the loop go on, so that one run
        // shows each row that fails.
        try {
            row.read(row.make(std::string(row.bound + 1, 'a')));
            ADD_FAILURE() << "taken";
        } catch (const GC::RefusedReply& e) {
            EXPECT_EQ(e.description(), ServiceReply::tooLong(row.what, row.bound));
        }
    }
    // The article follows the name: "a guardianEmail" but "an installKey".
    EXPECT_EQ(ServiceReply::tooLong("guardianEmail", 254), "the service sent a guardianEmail of more than 254 bytes");
    EXPECT_EQ(ServiceReply::tooLong("installKey", 4096), "the service sent an installKey of more than 4096 bytes");
}

TEST(PendingChangeReader, TheAddressComesFirstAndTheDateOnlyAsANumber) {
    // Without an address in text form there is no change to speak of, and its date is dropped with
    // it. A date that isn't a number leaves the address standing alone. The last row shows that
    // empty and zero are values and not gaps: the change has an empty address and a date at the
    // start of 1970.
    const struct {
        const char* reply;
        GC::PendingChange change;
    } rows[] = {
        {"{}", {}},
        {R"({"guardianChange":null})", {}},
        {R"({"guardianChange":{"appliesAt":1800000000}})", {}},
        {R"({"guardianChange":{"email":5,"appliesAt":1800000000}})", {}},
        {R"({"guardianChange":{"email":"new@example.com"}})", {"new@example.com", std::nullopt}},
        {R"({"guardianChange":{"email":"new@example.com","appliesAt":"tomorrow"}})", {"new@example.com", std::nullopt}},
        {R"({"guardianChange":{"email":"new@example.com","appliesAt":1800000000}})",
         {"new@example.com", Date::since1970(1800000000)}},
        {R"({"guardianChange":{"email":"","appliesAt":0}})", {"", Date::since1970(0)}},
    };
    for (const auto& row : rows) EXPECT_EQ(GC::pendingChange(reply(row.reply)), row.change) << row.reply;
}

// ---- calls

TEST_F(MembershipTest, EveryCallSendsItsMethodPathAndBody) {
    // The lambdas in the table capture by reference, so this link has to outlive the rows.
    const auto link = registered();
    // A row without a body expects an empty one, which differs from the {} that releaseManagement
    // sends. enrolEscrow with an empty contact sends neither a contact nor a period. Bodies are
    // compared as parsed JSON, so the order of keys plays no part in this table.
    const struct {
        std::string name;
        std::function<void()> call;
        std::string method, path;
        std::optional<Json> body;  // none: no body at all
    } rows[] = {
        {"nameMember", [&] { GC::nameMember(link, "anna@example.com", "Anna"); }, "POST", "/v1/installs/member",
         Json{{"memberEmail", "anna@example.com"}, {"name", "Anna"}}},
        {"resendCode", [&] { GC::resendCode(link); }, "POST", "/v1/installs/code", std::nullopt},
        {"verify", [&] { GC::verify(link, "123456"); }, "POST", "/v1/installs/verify", Json{{"code", "123456"}}},
        {"nameGuardian", [&] { GC::nameGuardian(link, "zoe@example.com", 86400); }, "POST", "/v1/installs/guardian",
         Json{{"guardianEmail", "zoe@example.com"}, {"delaySeconds", 86400}}},
        {"enrolEscrow", [&] { GC::enrolEscrow(link, ""); }, "POST", "/v1/installs/guardian", Json{{"escrow", true}}},
        {"enrolEscrow with contact and period", [&] { GC::enrolEscrow(link, "sam@example.com", "year"); }, "POST",
         "/v1/installs/guardian", Json{{"escrow", true}, {"contact", "sam@example.com"}, {"period", "year"}}},
        {"me", [&] { GC::me(link); }, "GET", "/v1/installs/me", std::nullopt},
        {"statusAndConfirmed", [&] { GC::statusAndConfirmed(link); }, "GET", "/v1/installs/me", std::nullopt},
        {"status", [&] { GC::status(link); }, "GET", "/v1/installs/me", std::nullopt},
        {"offer", [&] { GC::offer(link, "password", "tall-oak/river"); }, "POST", "/v1/secrets",
         Json{{"kind", "password"}, {"value", "tall-oak/river"}}},
        {"withdraw", [&] { GC::withdraw(link, "password"); }, "DELETE", "/v1/secrets", Json{{"kind", "password"}}},
        {"confirmed", [&] { GC::confirmed(link, "recoveryKey"); }, "POST", "/v1/secrets/confirmed",
         Json{{"kind", "recoveryKey"}}},
        {"summary", [&] { GC::summary(link, "All done.\nTwo lines."); }, "POST", "/v1/summary",
         Json{{"text", "All done.\nTwo lines."}}},
        {"ownPasswordResult", [&] { GC::ownPasswordResult(link, false, "refused"); }, "POST", "/v1/own-password/result",
         Json{{"ok", false}, {"text", "refused"}}},
        {"releaseManagement", [&] { GC::releaseManagement(link); }, "POST", "/v1/mdm/release", Json::object()},
        {"releaseStatus", [&] { GC::releaseStatus(link); }, "GET", "/v1/mdm/release", std::nullopt},
        {"left", [&] { GC::left(link); }, "POST", "/v1/leave", Json{{"done", true}}},
    };
    // The answers are set up ahead of the calls. Several rows share a method and path, and the
    // same {} serves them, since these calls can do with their defaults.
    for (const auto& row : rows) service.answer(row.method, row.path, {200, "{}"});
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // ASSERT rather than EXPECT: if the call threw, last() might still hold the request of the
        // row before and the checks below would judge the wrong one.
        ASSERT_NO_THROW(row.call());
        const auto r = last();
        EXPECT_EQ(r.method, row.method);
        EXPECT_EQ(r.path, row.path);
        EXPECT_EQ(r.header("content-type"), "application/json");
        // The id and key travel as headers on each call, also on those without a body.
        EXPECT_EQ(r.header("x-install-id"), "mac-1");
        EXPECT_EQ(r.header("x-install-key"), "key-1");
        if (row.body)
            EXPECT_EQ(Json::parse(r.body), *row.body);
        else
            EXPECT_EQ(r.body, "");
    }
    // One request for each row. A call that asked twice would pass the checks above, which look
    // only at the last request, but not this one.
    EXPECT_EQ(service.requests().size(), std::size(rows));
}

TEST_F(MembershipTest, RegistrationsMakeANewLinkFromTheReply) {
    // The least a registration can be answered with. What the reply leaves out has to come from
    // the arguments or from defaults.
    service.answer("POST", "/v1/installs", {200, R"({"installId":"i-1","installKey":"k-1"})"});
    GuardianLink member = GC::registerMember(service.baseURL(), "anna@example.com", "Anna", "Anna's Mac");
    // The whole link is compared, so a field filled by mistake, such as a guardianEmail, would
    // show. With no status in the reply, the member is "unverified" and the guardian status is
    // "none".
    GuardianLink expected;
    expected.baseURL = service.baseURL();
    expected.installID = "i-1";
    expected.installKey = "k-1";
    expected.memberEmail = "anna@example.com";
    expected.memberStatus = "unverified";
    expected.status = "none";
    EXPECT_EQ(member, expected);
    auto sent = last();
    EXPECT_EQ(Json::parse(sent.body),
              (Json{{"memberEmail", "anna@example.com"}, {"name", "Anna"}, {"deviceName", "Anna's Mac"}}));
    // There is no id or key before the reply comes, so the headers must be absent and not merely
    // empty.
    EXPECT_FALSE(sent.has("x-install-id"));
    EXPECT_FALSE(sent.has("x-install-key"));

    // The same path as for a member, told apart by the body. Here the guardian has been asked, so
    // the status starts at "invited", and the member status stays empty because no member was
    // named.
    GuardianLink guardian = GC::registerGuardian(service.baseURL(), "zoe@example.com", "anna", "Anna's Mac");
    EXPECT_EQ(guardian.guardianEmail, "zoe@example.com");
    EXPECT_EQ(guardian.status, "invited");
    EXPECT_EQ(guardian.memberStatus, "");
    EXPECT_EQ(Json::parse(last().body),
              (Json{{"guardianEmail", "zoe@example.com"}, {"userName", "anna"}, {"deviceName", "Anna's Mac"}}));

    // The member status in the reply replaces the default, while a guardian status is ignored for
    // this kind of registration.
    service.answer("POST", "/v1/installs",
                   {200, R"({"installId":"i-2","installKey":"k-2","memberStatus":"verified","guardianStatus":"x"})"});
    member = GC::registerMember(service.baseURL(), "anna@example.com", "Anna", "Mac");
    EXPECT_EQ(member.memberStatus, "verified");
    EXPECT_EQ(member.status, "none") << "a member's registration asks nobody yet";

    service.answer("POST", "/v1/installs/join", {200, R"({"installId":"i-3","installKey":"k-3"})"});
    // Joining hands over a session token instead of an address. The member counts as "verified"
    // when the reply doesn't say otherwise, and both addresses stay empty because none was passed
    // in.
    GuardianLink joined = GC::join(service.baseURL(), "session-9", "Anna", "Mac");
    EXPECT_EQ(joined.memberStatus, "verified");
    EXPECT_EQ(joined.memberEmail, "");
    EXPECT_EQ(joined.guardianEmail, "");
    EXPECT_EQ(joined.status, "none");
    EXPECT_EQ(Json::parse(last().body), (Json{{"sessionToken", "session-9"}, {"name", "Anna"}, {"deviceName", "Mac"}}));
    service.answer("POST", "/v1/installs/join",
                   {200, R"({"installId":"i-3","installKey":"k-3","guardianEmail":"zoe@example.com",
                             "guardianStatus":"accepted","memberStatus":"unverified"})"});
    // In contrast to registerMember, a join takes the guardian's address and status from the
    // reply, and "unverified" there overrides the default.
    joined = GC::join(service.baseURL(), "session-9", "Anna", "Mac");
    EXPECT_EQ(joined.guardianEmail, "zoe@example.com");
    EXPECT_EQ(joined.status, "accepted");
    EXPECT_EQ(joined.memberStatus, "unverified");
}

TEST_F(MembershipTest, ARegistrationWithoutIdAndKeyFails) {
    // Either half alone is no registration, and a number is not an id. Names are matched by exact
    // case, so "installID" counts as missing.
    for (const char* body : {R"({"installId":"i-1"})", R"({"installKey":"k-1"})", R"({"installId":1,"installKey":"k"})",
                             R"({"installID":"i","installKey":"k"})", "{}", "[]", ""}) {
        // The two ways of registering and the joining use two paths between them, so both get the
        // same reply.
        service.answer("POST", "/v1/installs", {200, body});
        service.answer("POST", "/v1/installs/join", {200, body});
        // The three calls go through one table because the rule for an id and key has to hold
        // however the link is made.
        for (const auto& call : std::vector<std::function<void()>>{
                 [&] { GC::registerMember(service.baseURL(), "a@example.com", "A", "Mac"); },
                 [&] { GC::join(service.baseURL(), "t", "A", "Mac"); },
                 [&] { GC::registerGuardian(service.baseURL(), "z@example.com", "a", "Mac"); },
             }) {
            try {
                call();
                ADD_FAILURE() << body;
            } catch (const GC::Failure& e) {
                EXPECT_EQ(e.description(), "the service gave no install id") << body;
                // Nothing to refuse: the reply had no id.
                EXPECT_EQ(dynamic_cast<const GC::RefusedReply*>(&e), nullptr) << body;
            }
        }
    }
    // A refusal stays a refusal.
    service.answer("POST", "/v1/installs", {409, R"({"error":"This address is taken."})"});
    // The service answered with a reason, and that sentence must reach the member instead of the
    // one about a missing id.
    try {
        GC::registerMember(service.baseURL(), "a@example.com", "A", "Mac");
        ADD_FAILURE();
    } catch (const GC::Refusal& e) {
        EXPECT_EQ(e.description(), "This address is taken.");
    }
    GuardianLink nowhere;
    nowhere.baseURL = "http://example.com";
    EXPECT_THROW(GC::registerMember(nowhere.baseURL, "a@example.com", "A", "Mac"), GC::Failure);
}

TEST_F(MembershipTest, AnIdOrKeyThatCouldNotTravelAsAHeaderIsNoIdAtAll) {
    // The shared awkward texts, with two added for length. The one of 3 MB is 3145728 bytes, which
    // stays under the 4 MB limit for a whole reply, so it is turned down for the header's bound
    // and not for the size of the reply.
    std::vector<test::HostileText> texts = test::hostileTexts();
    texts.push_back({"one byte over a header", std::string(ServiceTransport::maxHeaderBytes + 1, 'i')});
    texts.push_back({"3 MB", std::string(3u << 20, 'i')});
    for (const auto& hostile : texts) {
        SCOPED_TRACE(hostile.name);
        // Where the text can go into JSON, only one of the two fields is spoiled and the other
        // stays good, so the refusal must come from the field under test.
        for (const char* field : {"installId", "installKey"}) {
            Json body = {{"installId", "i-1"}, {"installKey", "k-1"}, {"guardianStatus", "accepted"}};
            std::string bytes;
            // Decides how the reply is built and which sentence is expected further down.
            const bool json = text::isValidUtf8(hostile.value);
            if (json) {
                body[field] = hostile.value;
                bytes = body.dump();
            } else {
                // Bytes that are no UTF-8 make no JSON text either: the reply says nothing.
                bytes = R"({"installId":")" + hostile.value + R"(","installKey":")" + hostile.value + R"("})";
            }
            service.answer("POST", "/v1/installs/join", {200, bytes});
            // The link is dropped; what counts is that no link is made from such a reply.
            try {
                GC::join(service.baseURL(), "t", "A", "Mac");
                ADD_FAILURE() << field;
            } catch (const GC::Failure& e) {
                // An id that came but cannot be sent, or a reply that is no text, is a reply
                // refused, not a service out of reach.
                EXPECT_NE(dynamic_cast<const GC::RefusedReply*>(&e), nullptr) << field;
                // Only readable text can be judged for its length. Text within the bound that
                // can't be a header, and bytes that are no UTF-8, share the sentence about a
                // missing id.
                const bool tooLong = json && hostile.value.size() > ServiceTransport::maxHeaderBytes;
                EXPECT_EQ(e.description(), tooLong ? ServiceReply::tooLong(field, ServiceTransport::maxHeaderBytes)
                                                   : "the service gave no install id")
                    << field;
            }
        }
    }
    // A key of printable text up to the header's bound is kept as it came.
    const std::string longest(ServiceTransport::maxHeaderBytes, 'k');
    // The opening "a key/with+marks= " is 18 characters long, so cutting 18 from the filler makes
    // the key exactly maxHeaderBytes long. That tests the inner edge of the bound together with
    // blanks and signs inside a key.
    service.answer("POST", "/v1/installs/join",
                   {200, Json{{"installId", "i-1"}, {"installKey", "a key/with+marks= " + longest.substr(18)}}.dump()});
    EXPECT_EQ(GC::join(service.baseURL(), "t", "A", "Mac").installKey, "a key/with+marks= " + longest.substr(18));
}

TEST_F(MembershipTest, AnEmptyIdOrKeyOrAReplyThatIsNoTextIsARefusedReplyOfNoId) {
    // The last entry matters most: its id and key are good, yet one cut-off character in another
    // member turns down the reply as a whole. Whether the bytes are text is judged before any
    // member is read.
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"an empty id", R"({"installId":"","installKey":"k-1","guardianStatus":"accepted"})"},
        {"an empty key", R"({"installId":"i-1","installKey":"","guardianStatus":"accepted"})"},
        {"both empty", R"({"installId":"","installKey":""})"},
        {"a whole reply of bytes that are no UTF-8", "\xff\xfe\x9b\xc3"},
        {"an id that is no UTF-8", "{\"installId\":\"i-\xff\",\"installKey\":\"k-1\"}"},
        {"another text that is no UTF-8 beside a good id and key",
         "{\"installId\":\"i-1\",\"installKey\":\"k-1\",\"guardianEmail\":\"z\xc3\"}"},
    };
    for (const auto& [name, body] : replies) {
        SCOPED_TRACE(name);
        service.answer("POST", "/v1/installs", {200, body});
        service.answer("POST", "/v1/installs/join", {200, body});
        // Unlike the table in the earlier test, these functions return the link, so that a failure
        // can say whether it would have counted as set.
        for (const auto& call : std::vector<std::function<GuardianLink()>>{
                 [&] { return GC::registerMember(service.baseURL(), "a@example.com", "A", "Mac"); },
                 [&] { return GC::join(service.baseURL(), "t", "A", "Mac"); },
                 [&] { return GC::registerGuardian(service.baseURL(), "z@example.com", "a", "Mac"); },
             }) {
            try {
                const GuardianLink link = call();
                // Reached only when no exception came, in other words when a link was made out of
                // a bad reply.
                ADD_FAILURE() << "kept a link that is not set: " << link.isSet();
            } catch (const GC::RefusedReply& e) {
                EXPECT_EQ(e.description(), "the service gave no install id");
            } catch (const std::exception& e) {
                ADD_FAILURE() << "not a refused reply: " << e.what();
            }
        }
    }
    // A reply of text still reads as it did: the same reply in good UTF-8 registers.
    service.answer("POST", "/v1/installs/join",
                   {200, "{\"installId\":\"i-1\",\"installKey\":\"k-1\",\"guardianEmail\":\"z\xc3\xa9@example.com\"}"});
    // The bytes C3 A9 make one complete character, where the lone C3 above was the start of a
    // character that didn't follow.
    EXPECT_TRUE(GC::join(service.baseURL(), "t", "A", "Mac").isSet());
}

TEST_F(MembershipTest, EnrollingTheServiceReadsContactAndTakeOver) {
    const auto link = registered();
    // A std::string copy, so that the constant can be joined into the JSON text of a row below.
    const std::string escrow(escrowGuardianEmail);
    // Without a contact in the reply the one passed in is kept, and its status is "named", or
    // "none" if it was empty. A contact in the reply wins over both, and wrong kinds count as
    // missing. The date of a guardian change is taken only when the change is to
    // escrowGuardianEmail; a change to another address tells nothing about this enrolment.
    const struct {
        std::string contact;
        std::string reply;
        GC::Enrolled enrolled;
    } rows[] = {
        {"", "{}", {"", "", "none", std::nullopt}},
        {"sam@example.com", "{}", {"", "sam@example.com", "named", std::nullopt}},
        {"sam@example.com", R"({"guardianStatus":"accepted","escrow":{"contact":"kim@example.com","contactStatus":"declined"}})",
         {"accepted", "kim@example.com", "declined", std::nullopt}},
        {"", R"({"escrow":{"contact":7,"contactStatus":null}})", {"", "", "none", std::nullopt}},
        {"", R"({"guardianChange":{"email":")" + escrow + R"(","appliesAt":1800000000}})",
         {"", "", "none", Date::since1970(1800000000)}},
        {"", R"({"guardianChange":{"email":"zoe@example.com","appliesAt":1800000000}})", {"", "", "none", std::nullopt}},
    };
    for (const auto& row : rows) {
        service.answer("POST", "/v1/installs/guardian", {200, row.reply});
        EXPECT_EQ(GC::enrolEscrow(link, row.contact), row.enrolled) << row.reply;
        // The key itself must be absent for an empty contact; an empty text in the body would fail
        // here.
        EXPECT_EQ(Json::parse(last().body).contains("contact"), !row.contact.empty());
        EXPECT_FALSE(Json::parse(last().body).contains("period"));
    }
}

TEST_F(MembershipTest, RepliesOfOtherCallsTakeTheirDefaults) {
    const auto link = registered();
    // Even a list instead of an object doesn't fail the call. Having just been named, the guardian
    // is taken to be "invited".
    service.answer("POST", "/v1/installs/guardian", {200, "[]"});
    EXPECT_EQ(GC::nameGuardian(link, "zoe@example.com", 3600), (GC::Named{"invited", "", std::nullopt}));
    // A guardian change in the reply fills the other two fields, so the caller can tell a change
    // that is still to come from one already made.
    service.answer("POST", "/v1/installs/guardian",
                   {200, R"({"guardianStatus":"accepted","guardianChange":{"email":"new@example.com","appliesAt":1800000000}})"});
    EXPECT_EQ(GC::nameGuardian(link, "new@example.com", 3600),
              (GC::Named{"accepted", "new@example.com", Date::since1970(1800000000)}));

    // Here a status of the wrong kind reads as empty, not as "invited": verifying a code names
    // nobody, so there is nothing to assume.
    service.answer("POST", "/v1/installs/verify", {200, R"({"guardianStatus":3})"});
    EXPECT_EQ(GC::verify(link, "1"), "");
    service.answer("POST", "/v1/installs/verify", {200, R"({"guardianStatus":"invited"})"});
    EXPECT_EQ(GC::verify(link, "1"), "invited");

    // Both calls read the same reply and differ only in how much of it they hand back.
    service.answer("GET", "/v1/installs/me", {200, R"({"guardianStatus":"accepted","confirmed":{"password":true}})"});
    EXPECT_EQ(GC::status(link), "accepted");
    EXPECT_EQ(GC::statusAndConfirmed(link), (GC::StatusAndConfirmed{"accepted", {"password"}}));
    // A reply with no body is a success with nothing in it, and the three readers of this path
    // each give their defaults.
    service.answer("GET", "/v1/installs/me", {204, ""});
    EXPECT_EQ(GC::status(link), "");
    EXPECT_EQ(GC::statusAndConfirmed(link), GC::StatusAndConfirmed{});
    EXPECT_EQ(GC::me(link), GC::Me{});

    // With nothing said, the Mac counts as not enrolled and the lock as "none". The last case of
    // the three shows that "true" as text and false as a status lead back to the same defaults.
    service.answer("POST", "/v1/mdm/release", {200, "{}"});
    EXPECT_EQ(GC::releaseManagement(link), (GC::Release{false, "none"}));
    service.answer("POST", "/v1/mdm/release", {200, R"({"enrolled":true,"lockClear":"pending"})"});
    EXPECT_EQ(GC::releaseManagement(link), (GC::Release{true, "pending"}));
    service.answer("POST", "/v1/mdm/release", {200, R"({"enrolled":"true","lockClear":false})"});
    EXPECT_EQ(GC::releaseManagement(link), (GC::Release{false, "none"}));

    // Only lockClear is looked at; the word "cleared" under another name doesn't count.
    service.answer("GET", "/v1/mdm/release", {200, R"({"other":"cleared"})"});
    EXPECT_EQ(GC::releaseStatus(link), "none");
    service.answer("GET", "/v1/mdm/release", {200, R"({"lockClear":"cleared"})"});
    EXPECT_EQ(GC::releaseStatus(link), "cleared");
}

}  // namespace
}  // namespace quindle
