// The set-up worker's operations that tie the Mac to the web service: the Member, the Zorivode,
// the service as Zorivode, and the starting sets.

#include <gtest/gtest.h>

#include "HostileText.h"
#include "WorkerFixture.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "link/ServiceReply.h"
#include "link/ServiceTransport.h"
#include "rules/StarterSets.h"

namespace quindle::test {
namespace {

using namespace std::chrono_literals;

const std::string registered = R"({"installId":"i-1","installKey":"k-1","memberStatus":"unverified"})";

// Comparisons against this are made on the whole object, so a refusal that carried an extra field
// beside ok and text would not match.
Json failed(const std::string& text) { return Json{{"ok", false}, {"text", text}}; }

// The match runs from the two spaces before "setup:" to the line feed, so the given text must be
// the whole message. A longer message that merely starts with it does not count, and the time
// stamp in front is left out of the comparison.
bool logged(const Sandbox& box, const std::string& line) {
    return box.read("Library/quindle/quindle.log").find("  setup: " + line + "\n") != std::string::npos;
}

// ---- nameMember ------------------------------------------------------------------------------

TEST_F(WorkerTest, NameMemberNeedsAnAddressAndANameBeforeAnythingElse) {
    // Each row has a fault in one parameter while the other is good, so a row that got through
    // would point at the one check that let it pass. The address rows cover the space, the dot and
    // the at sign; the name rows cover empty text and text that is only white space.
    const std::vector<std::pair<std::string, std::string>> refused = {
        {"anna example@example.com", "Anna"},  // a space
        {"anna@example", "Anna"},              // no dot after the at sign
        {"anna@@example.com", "Anna"},
        {"@example.com", "Anna"},
        {"anna@example.", "Anna"},
        {"anna\u00a0x@example.com", "Anna"},  // a no-break space is a space too
        {"anna@example.com", ""},
        {"anna@example.com", "  \n"},
        {"", "Anna"},
    };
    for (const auto& [email, name] : refused) {
        EXPECT_EQ(ask({{"op", "nameMember"}, {"email", email}, {"name", name}}),
                  failed("An email address and a name are needed."))
            << email << " / " << name;
    }
    // Parameters of another type are the empty text.
    EXPECT_EQ(ask({{"op", "nameMember"}, {"email", 5}, {"name", true}}),
              failed("An email address and a name are needed."));
    // Good parameters, but no settings.
    EXPECT_EQ(ask({{"op", "nameMember"}, {"email", "anna@example.com"}, {"name", "Anna"}}),
              failed("Quindle is not installed (no settings)."));
    // This covers the last request too: with good parameters but no settings there is no link to
    // work from, so the worker must stop before it contacts the service.
    EXPECT_TRUE(service.requests().empty());
}

// Address and name are trimmed, but only the address is put in lower case. The computer name also
// loses its final line feed. The cleaned address must be the same in the request, the stored link,
// the reply and the log.
TEST_F(WorkerTest, NameMemberRegistersTheMacInLowerCaseUnderItsComputerName) {
    store(rules());
    service.answer("POST", "/v1/installs", {200, registered});
    box.write("sim/computer-name", "Anna's MacBook Air\n");
    Json reply = ask({{"op", "nameMember"}, {"email", " Anna@Example.COM\n"}, {"name", " Anna "}});
    EXPECT_EQ(reply, (Json{{"ok", true}, {"text", "A code is on its way to anna@example.com."}}));
    EXPECT_EQ(bodyOf("/v1/installs"),
              (Json{{"memberEmail", "anna@example.com"}, {"name", "Anna"}, {"deviceName", "Anna's MacBook Air"}}));
    const GuardianLink link = stored().guardianService;
    EXPECT_EQ(link.installID, "i-1");
    EXPECT_EQ(link.memberEmail, "anna@example.com");
    // The reply supplies the id and key but no service address, so taking over the new link must
    // not wipe the base URL already in the settings.
    EXPECT_EQ(link.baseURL, service.baseURL());
    EXPECT_TRUE(logged(box, "Member anna@example.com named; a code was sent"));
}

TEST_F(WorkerTest, NameMemberWithoutAComputerNameSendsMac) {
    store(rules());
    service.answer("POST", "/v1/installs", {200, registered});
    // The first pass has no computer name at all and the second has one of only white space; both
    // must fall back to "Mac".
    for (bool file : {false, true}) {
        if (file) box.write("sim/computer-name", "  \n");
        ask({{"op", "nameMember"}, {"email", "anna@example.com"}, {"name", "Anna"}});
        ASSERT_FALSE(service.requests().empty());
        EXPECT_EQ(json::parse(service.requests().back().body)["deviceName"], "Mac") << (file ? "blank" : "not set");
        // The first pass leaves the Mac registered, and a registered Mac renames its Member on
        // another route without sending a device name. Putting the plain settings back makes the
        // second pass a registration again.
        store(rules());
    }
}

// A Mac that already has an install id is not registered a second time. The worker proves itself
// with the stored id in a header, and since the service answers with an empty object, the existing
// install key has to survive.
TEST_F(WorkerTest, NameMemberOnARegisteredMacRenamesTheMember) {
    store(verified());
    service.answer("POST", "/v1/installs/member", {200, "{}"});
    Json reply = ask({{"op", "nameMember"}, {"email", "ann@example.org"}, {"name", "Ann"}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(bodyOf("/v1/installs/member"), (Json{{"memberEmail", "ann@example.org"}, {"name", "Ann"}}));
    EXPECT_EQ(service.requests().back().header("x-install-id"), "install-1");
    const GuardianLink link = stored().guardianService;
    EXPECT_EQ(link.memberEmail, "ann@example.org");
    // The stored Member was confirmed under the old address. The new address has not been
    // confirmed by anyone, so the status falls back even though the service's reply says nothing
    // about it.
    EXPECT_EQ(link.memberStatus, "unverified");
    EXPECT_EQ(link.installKey, "key-1");
}

TEST_F(WorkerTest, AFailedServiceCallLeavesTheLinkAsItWas) {
    store(verified());
    service.answer("POST", "/v1/installs/member", {500, R"({"error":"The service is resting."})"});
    EXPECT_EQ(ask({{"op", "nameMember"}, {"email", "ann@example.org"}, {"name", "Ann"}}),
              failed("Could not reach the Zorivode service (The service is resting.)."));
    // The whole settings are compared, not just the address. Storing the new address or resetting
    // the confirmation before the service agreed would show up here.
    EXPECT_EQ(stored(), verified());
    EXPECT_FALSE(logged(box, "Member ann@example.org named; a code was sent"));
}

// ---- joinAccount -----------------------------------------------------------------------------

TEST_F(WorkerTest, JoinAccountTakesTheAccountsLinkAndAnswersARefusalInItsOwnWords) {
    Settings s = rules();
    // Starting from a stopped state lets the test tell the two outcomes apart: a refused join must
    // leave the flag set, and a successful one must clear it.
    s.stopped = true;
    store(s);
    // An empty token and an address of the wrong type get the same answer, because a parameter
    // that is not text is read as empty text.
    EXPECT_EQ(ask({{"op", "joinAccount"}, {"token", ""}, {"email", "anna@example.com"}}), failed("Sign in first."));
    EXPECT_EQ(ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", 7}}), failed("Sign in first."));
    // An address longer than a mail path is none: nothing is asked of the service, nothing kept.
    const std::string settingsBefore = box.read("Library/quindle/settings.json");
    // "@example.com" is 12 bytes, so 243 gives an address of 255 bytes, the first length that is
    // refused. The end of this test uses 242, which makes 254 and is accepted. The 3000 row shows
    // that a far longer address gets the same answer.
    for (const size_t local : {size_t{243}, size_t{3000}}) {
        const std::string address = std::string(local, 'a') + "@example.com";
        EXPECT_EQ(ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", address}}),
                  failed("That does not look like an email address."))
            << address.size() << " bytes";
    }
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(box.read("Library/quindle/settings.json"), settingsBefore);

    // The service's error text is the entire answer here. A failed nameMember, by contrast, puts
    // the service's words in brackets after "Could not reach the Zorivode service".
    service.answer("POST", "/v1/installs/join", {403, R"({"error":"That sign-in has expired."})"});
    EXPECT_EQ(ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", "anna@example.com"}}),
              failed("That sign-in has expired."));
    EXPECT_TRUE(stored().stopped);

    // An empty name goes ahead.
    service.answer("POST", "/v1/installs/join",
                   {200, R"({"installId":"i-2","installKey":"k-2","guardianEmail":"zori@example.com",
                             "guardianStatus":"accepted"})"});
    Json reply = ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", "Anna@Example.com"}});
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["text"], "This Mac is on your account.");
    EXPECT_EQ(reply["guardianEmail"], "zori@example.com");
    // The address is not part of the request: the service is sent the session token, and the
    // address the caller gave is only kept in the settings. The name was left out of the request
    // and still travels, as empty text.
    EXPECT_EQ(json::parse(service.requests().back().body),
              (Json{{"sessionToken", "t-1"}, {"name", ""}, {"deviceName", "Mac"}}));
    const Settings after = stored();
    EXPECT_FALSE(after.stopped);
    EXPECT_EQ(after.guardianService.installID, "i-2");
    EXPECT_EQ(after.guardianService.memberEmail, "anna@example.com");
    EXPECT_TRUE(logged(box, "this Mac joined anna@example.com's account; zori@example.com already looks after them"));

    // The longest address a mail path carries is kept.
    const std::string longest = std::string(242, 'a') + "@example.com";
    service.answer("POST", "/v1/installs/join", {200, R"({"installId":"i-3","installKey":"k-3"})"});
    EXPECT_EQ(ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", longest}})["ok"], true);
    // Compared in full, so an address cut to fit on its way into the settings would fail as surely
    // as one that was refused.
    EXPECT_EQ(stored().guardianService.memberEmail, longest);
}

// Each hostile text is tried in two places: first as the install key, where it must be refused,
// then as the Zorivode's address, where it may be accepted but must be escaped before it is
// logged. The log and the recorded requests are read once at the end, so they cover all the rows
// together.
TEST_F(WorkerTest, AHostileJoinReplyKeepsNoKeyThatCannotTravelAndForgesNoLogLine) {
    for (const auto& hostile : hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        store(rules());
        // Valid UTF-8 goes through dump(), which escapes it properly. Other bytes are spliced into
        // the body by hand so that they reach the worker exactly as they are.
        const bool json = text::isValidUtf8(hostile.value);
        // A key that would carry a header line of the service's choosing is refused and never kept.
        service.answer("POST", "/v1/installs/join",
                       {200, json ? Json{{"installId", "i-2"}, {"installKey", hostile.value}}.dump()
                                  : R"({"installId":"i-2","installKey":")" + hostile.value + R"("})"});
        Json reply = ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", "anna@example.com"}});
        // The service answered, even with bytes that are no text: what it sent is refused.
        const std::string why = json && hostile.value.size() > ServiceTransport::maxHeaderBytes
                                    ? ServiceReply::tooLong("installKey", ServiceTransport::maxHeaderBytes)
                                    : "the service gave no install id";
        // Every row must be refused, and two reasons are possible. A valid text over the header
        // limit is reported as a field that is too long; everything else, including bytes that are
        // no UTF-8, ends as a reply without an install id.
        EXPECT_EQ(reply, failed("The Zorivode service answered, but its reply was refused (" + why + ")."));
        EXPECT_FALSE(stored().guardianService.isSet());
        // The second reply is built with dump() alone, so only rows of valid UTF-8 go on.
        if (!json) continue;
        // An address the service names is quoted on the one line that tells of the join; one
        // longer than an address can be is no address (the 10 KB row: see the test below).
        service.answer("POST", "/v1/installs/join",
                       {200, Json{{"installId", "i-2"}, {"installKey", "k-2"}, {"guardianEmail", hostile.value},
                                  {"guardianStatus", "accepted"}}.dump()});
        reply = ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", "anna@example.com"}});
        // The bound itself is still allowed: an address of exactly emailBytes takes the path
        // below, and one byte more has the whole join refused, although its id and key are good.
        if (hostile.value.size() > ServiceReply::emailBytes) {
            EXPECT_EQ(reply["ok"], false) << reply;
            continue;
        }
        EXPECT_EQ(reply["ok"], true) << reply;
        // The log must hold the escaped form followed directly by the rest of the sentence. A line
        // feed written raw would split the message, and the search would not find it.
        EXPECT_TRUE(logged(box, "this Mac joined anna@example.com's account; " + text::escapedControls(hostile.value) +
                                    " already looks after them"));
    }
    // Every line of the log is one the set-up wrote: the stamp, then "  setup: ".
    const std::string log = box.read("Library/quindle/quindle.log");
    EXPECT_TRUE(nothingRaw(log, Lines::any));
    for (const auto& line : text::split(log, '\n')) {
        if (line.empty()) continue;
        // The stamp takes the first 16 characters and "  setup: " the next 9. substr throws when a
        // line is shorter than 16 characters, so a short stray line fails the test as well.
        EXPECT_EQ(line.substr(16, 9), "  setup: ") << line.substr(0, 80);
        EXPECT_EQ(line.substr(0, 2), "20") << line.substr(0, 80);
    }
    for (const auto& request : service.requests()) EXPECT_FALSE(request.has("x-injected"));
}

// Rows are gathered first as a body and its expected reason, then all run through the same join.
// Each body has one oversized part, and the reason must name that field, or the reply as a whole
// for the last row.
TEST_F(WorkerTest, AJoinReplyWithAFieldLargerThanItsKindIsRefusedAndNothingIsKept) {
    store(rules());
    const std::string before = box.read("Library/quindle/settings.json");
    // The size is chosen to fall between two limits. One copy, 3,000,000 bytes, still fits in a
    // reply, so the field's own bound is what refuses it. Two copies, 6,000,000 bytes, make the
    // reply itself too large.
    const std::string huge(3 * 1000 * 1000, 'z');
    std::vector<std::pair<std::string, std::string>> replies;  // the reply's body, and why it is refused
    for (const auto& [key, bound] : {std::pair{"guardianEmail", ServiceReply::emailBytes},
                                     std::pair{"guardianStatus", ServiceReply::wordBytes},
                                     std::pair{"memberStatus", ServiceReply::wordBytes}}) {
        Json body{{"installId", "i-2"}, {"installKey", "k-2"}, {"guardianEmail", "zori@example.com"}};
        // This replaces the good address in the first row and adds a field in the others. The
        // ending keeps guardianEmail shaped like an address, so its length is the only thing wrong
        // with it.
        body[key] = huge + "@example.com";
        replies.emplace_back(body.dump(), ServiceReply::tooLong(key, bound));
    }
    // An id or key is sent back as a header of every later request: no longer than one may be.
    for (const char* key : {"installId", "installKey"}) {
        Json body{{"installId", "i-2"}, {"installKey", "k-2"}};
        body[key] = huge;
        replies.emplace_back(body.dump(), ServiceReply::tooLong(key, ServiceTransport::maxHeaderBytes));
    }
    replies.emplace_back(R"({"pad":")" + huge + huge + R"("})", std::string(ServiceTransport::replyTooLarge));
    for (const auto& [body, why] : replies) {
        SCOPED_TRACE(why);
        service.answer("POST", "/v1/installs/join", {200, body});
        // The service was there: the person is told what was refused, not to check a connection.
        EXPECT_EQ(ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", "anna@example.com"}}),
                  failed("The Zorivode service answered, but its reply was refused (" + why + ")."));
        // Compared byte for byte after every row, so a refused reply that still saved its good id
        // and key would be caught at the row that did it.
        EXPECT_EQ(box.read("Library/quindle/settings.json"), before);
    }
    // Nor is the field logged, whole or cut.
    EXPECT_EQ(box.read("Library/quindle/quindle.log").find("zzzz"), std::string::npos);
}

TEST_F(WorkerTest, ARegistrationReplyWithNoUsableIdIsRefusedAndNothingIsKept) {
    const std::string refused =
        "The Zorivode service answered, but its reply was refused (the service gave no install id).";
    // Id and key must both be present and not empty, and the whole reply must be UTF-8. In the
    // last row the byte C3 opens a two-byte character but "@" cannot complete it, and that one
    // fault in another field is enough to refuse a good id and key.
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"an empty id", R"({"installId":"","installKey":"k-2","guardianEmail":"zori@example.com"})"},
        {"an empty key", R"({"installId":"i-2","installKey":"","guardianEmail":"zori@example.com"})"},
        {"both empty", R"({"installId":"","installKey":"","memberStatus":"unverified"})"},
        {"bytes that are no UTF-8", "\xff\xfe{\"installId\":\"i-2\"}"},
        {"a good id and key beside a text that is no UTF-8",
         "{\"installId\":\"i-2\",\"installKey\":\"k-2\",\"guardianEmail\":\"zori\xc3@example.com\"}"},
    };
    store(rules());
    const std::string before = box.read("Library/quindle/settings.json");
    for (const auto& [name, body] : replies) {
        SCOPED_TRACE(name);
        service.answer("POST", "/v1/installs", {200, body});
        // Both routes get the same body because both operations can give the Mac its install, and
        // each must apply the same checks to what it receives.
        service.answer("POST", "/v1/installs/join", {200, body});
        // Registering the Member on a Mac without an install, and joining an account.
        EXPECT_EQ(ask({{"op", "nameMember"}, {"email", "anna@example.com"}, {"name", "Anna"}}), failed(refused));
        EXPECT_EQ(ask({{"op", "joinAccount"}, {"token", "t-1"}, {"email", "anna@example.com"}}), failed(refused));
        EXPECT_EQ(box.read("Library/quindle/settings.json"), before);
    }
    EXPECT_EQ(box.read("Library/quindle/quindle.log").find("setup: "), std::string::npos);
}

TEST_F(WorkerTest, JoinAccountWithNoServiceSaysItCouldNotReachIt) {
    Settings s = rules();
    // Port 1 on the loopback address normally has no listener, so the connection is refused at
    // once and nothing leaves the machine. Only the start of the answer is compared, as the reason
    // in brackets depends on how the connection failed.
    s.guardianService.baseURL = "http://127.0.0.1:1";
    store(s);
    Json reply = ask({{"op", "joinAccount"}, {"token", "t"}, {"email", "anna@example.com"}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(text::startsWith(reply["text"].get<std::string>(), "Could not reach the Zorivode service (")) << reply;
}

// ---- applyStarter ----------------------------------------------------------------------------

TEST_F(WorkerTest, ApplyStarterTakesOnlyAWholeChoice) {
    // The delay of 3600 and the disabled safe search give the starting sets something to change.
    // The delay must end at the 7200 of the choice, which tells an applied choice from settings
    // left alone.
    Settings s = rules();
    s.looseningDelay = 3600;
    s.safeSearch = false;
    store(s);
    const std::string before = box.read("Library/quindle/settings.json");
    const ino_t inode = settingsInode();

    StarterSets::Choice choice;
    choice.adult = false;
    choice.waiting = 7200;
    Json whole = json::parse(choice.json());
    Json missing = whole;
    missing.erase("cooldown");
    // The choice travels as text that holds JSON. The four rows are such text without its
    // "cooldown" key, an object in place of text, text that is not JSON, and no choice at all,
    // which null stands for here.
    for (const Json& bad : {Json(missing.dump()), Json(whole), Json("not json"), Json()}) {
        Json request = {{"op", "applyStarter"}};
        if (!bad.is_null()) request["choice"] = bad;
        EXPECT_EQ(ask(request), failed("No choice of sets.")) << bad;
    }
    EXPECT_EQ(box.read("Library/quindle/settings.json"), before);
    // Equal bytes could also come from writing the same settings again. An unchanged inode shows
    // that the file was not replaced either.
    EXPECT_EQ(settingsInode(), inode);

    Json reply = ask({{"op", "applyStarter"}, {"choice", choice.json()}});
    EXPECT_EQ(reply, (Json{{"ok", true}, {"text", choice.sentence()}}));
    // The expected settings are computed from those stored before the request, so a field that the
    // choice does not govern must come through unchanged.
    EXPECT_EQ(stored(), StarterSets::apply(choice, s));
    EXPECT_EQ(stored().looseningDelay, 7200);
    EXPECT_TRUE(logged(box, "starting sets social, streaming; " + choice.sentence()));
}

// ---- resendCode and verify -------------------------------------------------------------------

TEST_F(WorkerTest, ResendCodeWithoutAMemberAsksNobody) {
    EXPECT_EQ(ask({{"op", "resendCode"}}), failed("No Member named yet.")) << "no settings";
    store(rules());
    EXPECT_EQ(ask({{"op", "resendCode"}}), failed("No Member named yet."));
    EXPECT_TRUE(service.requests().empty());

    store(verified());
    service.answer("POST", "/v1/installs/code", {200, "{}"});
    const ino_t inode = settingsInode();
    EXPECT_EQ(ask({{"op", "resendCode"}}), (Json{{"ok", true}, {"text", "Sent."}}));
    EXPECT_EQ(settingsInode(), inode) << "nothing is written";
}

// The worker trims the code but leaves judging it to the service: "1234" is sent and refused
// there, and even "1" is accepted when the service says so. A refusal must leave the Member
// unconfirmed.
TEST_F(WorkerTest, VerifyConfirmsTheMemberOrAnswersTheServicesOwnWords) {
    Settings s = verified();
    s.guardianService.memberStatus = "unverified";
    s.guardianService.status = "invited";
    store(s);
    service.answer("POST", "/v1/installs/verify", {400, R"({"error":"That code is not right."})"});
    EXPECT_EQ(ask({{"op", "verify"}, {"code", "1234"}}), failed("That code is not right."));
    EXPECT_EQ(stored().guardianService.memberStatus, "unverified");

    service.answer("POST", "/v1/installs/verify", {200, R"({})"});
    Json reply = ask({{"op", "verify"}, {"code", " 123456 "}});
    // The reply passes on the empty status as it came, while the settings keep "invited". The two
    // differ on purpose: a service that says nothing about the Zorivode must not erase what is
    // known.
    EXPECT_EQ(reply, (Json{{"ok", true}, {"text", "Confirmed: this Mac is yours."}, {"guardianStatus", ""}}));
    EXPECT_EQ(json::parse(service.requests().back().body), (Json{{"code", "123456"}}));
    EXPECT_EQ(stored().guardianService.memberStatus, "verified");
    EXPECT_EQ(stored().guardianService.status, "invited") << "an empty status keeps the stored one";
    EXPECT_TRUE(logged(box, "Member anna@example.com confirmed"));

    service.answer("POST", "/v1/installs/verify", {200, R"({"guardianStatus":"accepted"})"});
    EXPECT_EQ(ask({{"op", "verify"}, {"code", "1"}})["guardianStatus"], "accepted");
    EXPECT_EQ(stored().guardianService.status, "accepted");
}

// ---- nameGuardian ----------------------------------------------------------------------------

TEST_F(WorkerTest, NameGuardianAsksForTheDelayThatProtectsTheChange) {
    struct Case {
        int64_t loosening;
        bool guardianOnly;
        int64_t sent;
    };
    // With approval in force the delay sent is at least 604800 seconds, seven days: 21600 is
    // raised to it, and 864000, ten days, stays. Without approval the loosening delay is sent as
    // it is, so 21600 remains 21600.
    const std::vector<Case> cases = {
        {21600, true, 604800},
        {864000, true, 864000},
        {21600, false, 21600},
        {864000, false, 864000},
    };
    // One answer serves all four passes, so only the settings vary between them and the body of
    // the latest request belongs to the current case.
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"invited"})"});
    for (const auto& c : cases) {
        Settings s = verified();
        s.guardianService.status = "accepted";
        s.guardianService.guardianEmail = "zori@example.com";
        s.looseningDelay = c.loosening;
        s.guardianOnly = c.guardianOnly;
        store(s);
        EXPECT_EQ(ask({{"op", "nameGuardian"}, {"email", "Bea@Example.com"}})["ok"], true);
        Json body = json::parse(service.requests().back().body);
        EXPECT_EQ(body, (Json{{"guardianEmail", "bea@example.com"}, {"delaySeconds", c.sent}}))
            << c.loosening << (c.guardianOnly ? " with approval" : " without");
    }
}

TEST_F(WorkerTest, NameGuardianChecksTheAddressThenTheMember) {
    // No settings are stored yet, and still the bad address is what gets reported. That fixes the
    // order: address, then settings, then the confirmed Member.
    EXPECT_EQ(ask({{"op", "nameGuardian"}, {"email", "bea"}}), failed("That does not look like an email address."));
    EXPECT_EQ(ask({{"op", "nameGuardian"}, {"email", "bea@example.com"}}),
              failed("Quindle is not installed (no settings)."));
    Settings s = verified();
    s.guardianService.memberStatus = "unverified";
    store(s);
    EXPECT_EQ(ask({{"op", "nameGuardian"}, {"email", "bea@example.com"}}),
              failed("Your own address must be confirmed first."));
    EXPECT_TRUE(service.requests().empty());
}

// The steps share one settings file and their order matters. The invitation stores the address,
// the acceptance makes it binding, and only then does naming somebody else become a change that
// has to wait.
TEST_F(WorkerTest, NameGuardianRecordsAnInvitationAnAcceptanceOrAWaitingChange) {
    store(verified());
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"invited"})"});
    EXPECT_EQ(ask({{"op", "nameGuardian"}, {"email", "bea@example.com"}}),
              (Json{{"ok", true}, {"text", "Sent. You are told when they accept."}, {"guardianStatus", "invited"}}));
    EXPECT_EQ(stored().guardianService.guardianEmail, "bea@example.com");
    EXPECT_TRUE(logged(box, "Zorivode invitation sent to bea@example.com"));

    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"accepted"})"});
    EXPECT_EQ(ask({{"op", "nameGuardian"}, {"email", "bea@example.com"}})["text"],
              "bea@example.com is already your Zorivode, so this Mac is theirs from now.");
    EXPECT_EQ(stored().guardianService.status, "accepted");

    // A change away from an accepted Zorivode waits.
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"accepted",
                             "guardianChange":{"email":"cy@example.com","appliesAt":1772000000}})"});
    Json waiting = ask({{"op", "nameGuardian"}, {"email", "cy@example.com"}});
    // 1772000000 is 06:13:20 UTC on Wednesday 25 February 2026, so the expected text needs the
    // time shown in UTC with the seconds dropped. The same wording of the date appears in the log
    // line.
    EXPECT_EQ(waiting["text"],
              "Changing your Zorivode is a loosening, so it waits: cy@example.com takes over "
              "Wed 25 Feb 06:13 unless bea@example.com objects. They have an email about it.");
    EXPECT_EQ(waiting["guardianStatus"], "accepted");
    const GuardianLink link = stored().guardianService;
    // While the change waits, the accepted Zorivode stays in charge, and the newcomer is held
    // apart with the time of the takeover. Overwriting the address here would skip the delay.
    EXPECT_EQ(link.guardianEmail, "bea@example.com");
    EXPECT_EQ(link.pendingGuardian, "cy@example.com");
    ASSERT_TRUE(link.pendingGuardianAt);
    EXPECT_EQ(link.pendingGuardianAt->secondsSince1970, 1772000000);
    EXPECT_TRUE(
        logged(box, "Zorivode change to cy@example.com waits until Wed 25 Feb 06:13 unless bea@example.com objects"));

    // With the Zorivode's approval in force, and no date from the service.
    Settings approving = stored();
    // Two things change from the previous step: approval makes the text offer an earlier takeover,
    // and a missing date makes it say "after the delay" in place of a day and time.
    approving.guardianOnly = true;
    store(approving);
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianChange":{"email":"cy@example.com"}})"});
    EXPECT_EQ(ask({{"op", "nameGuardian"}, {"email", "cy@example.com"}})["text"],
              "cy@example.com takes over as your Zorivode after the delay. bea@example.com has an email about it and "
              "can approve it sooner.");
}

// ---- escrow ----------------------------------------------------------------------------------

TEST_F(WorkerTest, EscrowAtOnceRaisesShortWaitsToADayAndKeepsLongerOnes) {
    struct Case {
        int64_t loosening, pause;
        int64_t looseningAfter, pauseAfter;
    };
    // Each wait is raised by itself to at least 86400 seconds, one day. In the second row the
    // loosening delay of 172800 stays while the pause of 300 becomes 86400; the third row is the
    // other way round.
    const std::vector<Case> cases = {
        {21600, 300, 86400, 86400},
        {172800, 300, 172800, 86400},
        {21600, 200000, 86400, 200000},
    };
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"accepted"})"});
    for (const auto& c : cases) {
        Settings s = verified();
        s.looseningDelay = c.loosening;
        s.admin.pause = c.pause;
        store(s);
        Json reply = ask({{"op", "escrow"}, {"contact", ""}});
        EXPECT_EQ(reply, (Json{{"ok", true},
                               {"guardianStatus", "accepted"},
                               {"text",
                                "Quindle holds the keys for this Mac from now. Admin windows and loosenings "
                                "wait a day; nobody can make them sooner."}}));
        const Settings after = stored();
        EXPECT_EQ(after.looseningDelay, c.looseningAfter);
        EXPECT_EQ(after.admin.pause, c.pauseAfter);
        EXPECT_EQ(after.guardianService.guardianEmail, escrowGuardianEmail);
        EXPECT_TRUE(after.guardianService.isEscrow());
        EXPECT_EQ(after.guardianService.contactStatus, "none");
    }
    // An empty contact is left out of the request altogether, not sent as empty text. The period
    // was not asked for either, so "year" is what the worker fills in.
    EXPECT_EQ(json::parse(service.requests().back().body), (Json{{"escrow", true}, {"period", "year"}}));
    EXPECT_TRUE(logged(box, "Quindle is the Zorivode, no contact"));
}

TEST_F(WorkerTest, EscrowWithAContactNamesThem) {
    // This runs before any settings are stored, so a contact that is no address is turned down
    // ahead of the check for an installation.
    EXPECT_EQ(ask({{"op", "escrow"}, {"contact", "carol at home"}}),
              failed("That does not look like an email address."));
    store(verified());
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"accepted"})"});
    Json reply = ask({{"op", "escrow"}, {"contact", " Carol@Example.com "}});
    EXPECT_EQ(reply["text"],
              "Quindle holds the keys for this Mac from now. Admin windows and loosenings wait a day; "
              "nobody can make them sooner. carol@example.com has an email about being your contact.");
    EXPECT_EQ(json::parse(service.requests().back().body),
              (Json{{"escrow", true}, {"contact", "carol@example.com"}, {"period", "year"}}));
    EXPECT_EQ(stored().guardianService.contact, "carol@example.com");
    EXPECT_TRUE(logged(box, "Quindle is the Zorivode; contact carol@example.com"));
}

// With an accepted Zorivode in place, handing over to the service is a loosening like any other
// change. The longer waits belong to the takeover itself, so both must keep their values until it
// happens.
TEST_F(WorkerTest, EscrowThatMustWaitKeepsTheZorivodeAndTheWaits) {
    Settings s = verified();
    s.guardianService.guardianEmail = "bea@example.com";
    s.guardianService.status = "accepted";
    store(s);
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"accepted",
                             "guardianChange":{"email":"keys@quindle.ostrel.studio","appliesAt":1772000000}})"});
    Json reply = ask({{"op", "escrow"}});
    EXPECT_EQ(reply, (Json{{"ok", true},
                           {"guardianStatus", "accepted"},
                           {"text",
                            "Changing your Zorivode is a loosening, so it waits: Quindle takes over Wed 25 "
                            "Feb 06:13 unless bea@example.com objects. They have an email about it."}}));
    const Settings after = stored();
    EXPECT_EQ(after.guardianService.guardianEmail, "bea@example.com");
    // The service reports the coming Zorivode by address. The settings keep that address, while
    // the reply and the log recognise it and use the product's name.
    EXPECT_EQ(after.guardianService.pendingGuardian, escrowGuardianEmail);
    EXPECT_EQ(after.looseningDelay, s.looseningDelay);
    EXPECT_EQ(after.admin.pause, s.admin.pause);
    EXPECT_TRUE(logged(box, "Quindle takes over as Zorivode at Wed 25 Feb 06:13 unless bea@example.com objects"));

    service.answer("POST", "/v1/installs/guardian", {409, R"({"error":"Not now."})"});
    EXPECT_EQ(ask({{"op", "escrow"}}), failed("Could not reach the Zorivode service (Not now.)."));
}

TEST_F(WorkerTest, EscrowNeedsAConfirmedMember) {
    Settings s = rules();
    store(s);
    // Settings exist here but hold no confirmed Member, so the refusal comes from that check and
    // must fall before any request is sent.
    EXPECT_EQ(ask({{"op", "escrow"}}), failed("Your own address must be confirmed first."));
    EXPECT_TRUE(service.requests().empty());
}

}  // namespace
}  // namespace quindle::test
