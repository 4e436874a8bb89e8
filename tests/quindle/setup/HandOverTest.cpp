#include "setup/HandOver.h"

#include <ctime>
#include <filesystem>

#include <gtest/gtest.h>

#include "PtyProgram.h"
#include "SetupRoot.h"
#include "StandInDaemon.h"
#include "StandInService.h"
#include "StdStreams.h"
#include "base/Json.h"
#include "rules/Settings.h"
#include "TestPaths.h"

namespace quindle::Setup {
namespace {

using test::CapturedStream;
using test::ScopedInput;
using test::SetupRoot;
using test::StandInService;

// A helper program run as a child on a pseudo-terminal. Its first argument names the function to
// run and the rest are that function's inputs.
const std::string probe = std::string(quindle::test::binDir()) + "/tests/quindle-setup-probe";

TEST(SetupFdePlist, EscapesAmpersandAndLessThanInNameAndPassword) {
    EXPECT_EQ(fdePlist("a", "x&<y"),
              "<plist version=\"1.0\"><dict><key>Username</key><string>a</string><key>Password</key><string>"
              "x&amp;&lt;y</string></dict></plist>");
    // Only the two characters that XML text needs escaped are changed, so > and both quotes stay
    // as they are. Text that already looks escaped is escaped again: "&lt;" becomes "&amp;lt;", so
    // a reader of the plist gets back the exact characters of the password.
    EXPECT_EQ(fdePlist("a&<b", "p>\"'&lt;"),
              "<plist version=\"1.0\"><dict><key>Username</key><string>a&amp;&lt;b</string><key>Password</key>"
              "<string>p>\"'&amp;lt;</string></dict></plist>");
}

TEST(SetupRecoveryKey, FindsTheFirstUpperCaseKeyAnywhereInTheText) {
    struct Case {
        std::string text;
        std::optional<std::string> key;
    };
    // A key is six groups of four capitals or digits joined by hyphens. With two keys in the text
    // the first is returned. One lower-case group leaves five good ones, which is too few, and a
    // single lower-case letter in the last group also spoils the match.
    for (const Case& c : {
             Case{"Enabling FileVault\nRecovery key = 'ABCD-EF12-3456-GHIJ-KLMN-OP78'\nDone.", "ABCD-EF12-3456-GHIJ-KLMN-OP78"},
             Case{"\"ABCD-EF12-3456-GHIJ-KLMN-OP78\",\"ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ-ZZZZ\"", "ABCD-EF12-3456-GHIJ-KLMN-OP78"},
             Case{"New key: abcd-EF12-3456-GHIJ-KLMN-OP78", std::nullopt},
             Case{"New key: ABCD-EF12-3456-GHIJ-KLMN-OPq8", std::nullopt},
             Case{"ABCD-EF12-3456-GHIJ-KLMN", std::nullopt},
             Case{"", std::nullopt},
         })
        EXPECT_EQ(recoveryKey(c.text), c.key) << c.text;
}

class HandOverFixture : public SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        // Starts the log empty, so that logged() returns just what the calls under test wrote.
        box.write("Library/quindle/quindle.log", "");
        link.baseURL = service.baseURL();
        link.installID = "install";
        link.installKey = "key";
    }
    // Strips the part of a log line that varies, up to and including the marker. The 9 is the
    // marker's own length: two spaces, "setup:" and one space. Change both together.
    std::vector<std::string> logged() {
        std::vector<std::string> out;
        for (auto& line : lines("Library/quindle/quindle.log")) out.push_back(line.substr(line.find("  setup: ") + 9));
        return out;
    }
    // The "no" answer still confirms something, but the other kind of secret, so a wait for the
    // password that accepted any confirmation would fail these tests. Calling this again in
    // mid-test replaces the answer, which is how the sleep hooks below let a wait end.
    void confirmed(bool yes) {
        service.answer("GET", "/v1/installs/me",
                       {200, yes ? R"({"guardianStatus":"accepted","confirmed":{"password":true}})"
                                 : R"({"guardianStatus":"accepted","confirmed":{"recoveryKey":true}})"});
    }
    std::vector<StandInService::Request> requests(const std::string& method, const std::string& path) {
        std::vector<StandInService::Request> out;
        for (auto& r : service.requests())
            if (r.method == method && r.path == path) out.push_back(r);
        return out;
    }

    StandInService service;
    GuardianLink link;
};

// ---- through the daemon

using QueueHandOver = HandOverFixture;

TEST_F(QueueHandOver, TheDaemonTakesTheSecretQuietlyOrWithTwoSentences) {
    test::StandInDaemon daemon((box / "no-daemon.sock").string());
    {
        CapturedStream out;
        // The last argument asks for quiet: success then prints nothing. The label before it is
        // for the screen and is not among the words the daemon receives, as the comparison at the
        // end shows.
        EXPECT_TRUE(queueHandOver("password", "s3cret", "zori", "administrator password", true));
        EXPECT_EQ(out.text(), "");
    }
    CapturedStream out;
    EXPECT_TRUE(queueHandOver("recoveryKey", "KEY", "anna", "recovery key", false));
    EXPECT_EQ(out.text(), "  The recovery key is on its way to your Zorivode's page, never to this screen.\n"
                          "  You get a notification and an email when they have written it down.\n");
    EXPECT_EQ(daemon.requests(), (std::vector<test::StandInDaemon::Words>{{"handover", "password", "s3cret", "zori"},
                                                                          {"handover", "recoveryKey", "KEY", "anna"}}));
}

TEST_F(QueueHandOver, ARefusalOrNoDaemonIsSaidEvenWhenQuiet) {
    {
        CapturedStream out;
        EXPECT_FALSE(queueHandOver("password", "s3cret", "zori", "administrator password", true));
        EXPECT_EQ(out.text(), "  Quindle did not take the administrator password.\n");
    }
    // Started after the first block, so that call found nobody listening. The refusals below share
    // its opening words and differ in the reason that follows the colon.
    test::StandInDaemon daemon((box / "no-daemon.sock").string());
    for (const auto& [said, line] : std::vector<std::pair<std::string, std::string>>{
             {"not now", "  Quindle did not take the administrator password: not now.\n"},
             {"", "  Quindle did not take the administrator password.\n"},  // no reason: no colon
         }) {
        // The handler stays with the daemon beyond this statement, so it holds its own copy of the
        // reason. The init-capture is also needed because C++17 does not let a lambda capture a
        // structured binding by name.
        daemon.answer([said = said](const auto&) { return Reply{false, said}; });
        CapturedStream out;
        EXPECT_FALSE(queueHandOver("password", "s3cret", "zori", "administrator password", true));
        EXPECT_EQ(out.text(), line);
    }
}

// ---- through the Zorivode's page

using ViaGuardian = HandOverFixture;

// Ends without a newline, because the waiting line stays open for typing. In captured output the
// next sentence therefore follows directly after the bracket, and the expected texts below are
// joined that way.
constexpr std::string_view offered =
    "  The administrator password is now on your Zorivode's page, not on this screen.\n"
    "  They have an email with the link to their Zorivode page. On the page they\n"
    "  write it down and type it back; setup goes on once they have.\n"
    "  Waiting for your Zorivode to write it down and type it back... (press q then Enter to do this later)";

TEST_F(ViaGuardian, AConfirmationBeforeTheWaitIsFoundWithoutLookingAtTheTerminal) {
    service.answer("POST", "/v1/secrets", {200, "{}"});
    // Set before the call, so the first look at the service, made right after the offer, already
    // finds the confirmation and the wait has nothing to do.
    confirmed(true);
    ScopedInput input("q\n", false);  // a poll would find this and give up
    CapturedStream out;
    EXPECT_TRUE(handOverViaGuardian(link, "password", "s3cret", "administrator password"));
    EXPECT_EQ(out.text(), std::string(offered) + "  Your Zorivode has confirmed the administrator password.\n");
    auto offers = requests("POST", "/v1/secrets");
    ASSERT_EQ(offers.size(), 1u);
    EXPECT_EQ(Json::parse(offers[0].body), (Json{{"kind", "password"}, {"value", "s3cret"}}));
    EXPECT_TRUE(requests("DELETE", "/v1/secrets").empty());
    input.end();
    // The typed line is still there afterwards, which proves that the input was not read on this
    // path.
    EXPECT_EQ(input.unread(), "q\n");
}

TEST_F(ViaGuardian, AnyLowerCaseQInALineWithdrawsTheSecret) {
    service.answer("POST", "/v1/secrets", {200, "{}"});
    service.answer("DELETE", "/v1/secrets", {500, R"({"error":"down"})"});  // the copy is void all the same
    confirmed(false);
    // The q need not be the first letter or stand alone: "nq" withdraws as well. The false keeps
    // the input open after this line, so the result comes from the letter and not from the end of
    // input.
    ScopedInput input("nq\n", false);
    CapturedStream out;
    EXPECT_FALSE(handOverViaGuardian(link, "password", "s3cret", "administrator password"));
    EXPECT_EQ(out.text(), std::string(offered) +
                              "  The administrator password has been taken off the Zorivode's page; any copy of it is "
                              "void.\n");
    auto withdrawn = requests("DELETE", "/v1/secrets");
    ASSERT_EQ(withdrawn.size(), 1u);
    // The withdrawal names just the kind; the secret itself is not sent a second time. The log
    // line below leaves the value out too.
    EXPECT_EQ(Json::parse(withdrawn[0].body), (Json{{"kind", "password"}}));
    EXPECT_EQ(logged(), std::vector<std::string>{"hand-over of password abandoned; withdrawn from the Zorivode page"});
}

TEST_F(ViaGuardian, ACapitalQIsNoWithdrawalAndTheServiceIsAskedAtOnce) {
    service.answer("POST", "/v1/secrets", {200, "{}"});
    confirmed(false);
    ScopedInput input("Q\n");
    // Stands in for real waiting: it records the length asked for and switches the service's
    // answer. The confirmation so arrives during the pause, and the look after it succeeds.
    sleep = [&](double seconds) {
        pauses.push_back(seconds);
        confirmed(true);
    };
    CapturedStream out;
    EXPECT_TRUE(handOverViaGuardian(link, "password", "s3cret", "administrator password"));
    EXPECT_TRUE(requests("DELETE", "/v1/secrets").empty());
    // Asked before the wait, after the line, then after one pause at the end of input.
    EXPECT_EQ(requests("GET", "/v1/installs/me").size(), 3u);
    EXPECT_EQ(pauses, std::vector<double>{5.0});
}

TEST_F(ViaGuardian, AfterTheEndOfInputTheServiceIsAskedEveryFiveSeconds) {
    service.answer("POST", "/v1/secrets", {200, "{}"});
    service.answer("GET", "/v1/installs/me", {503, R"({"error":"busy"})"});  // failures only keep it waiting
    ScopedInput input("");
    sleep = [&](double seconds) {
        pauses.push_back(seconds);
        // The answer changes during the third pause. The look before any pause and those after
        // pauses one and two get the 503, and the one after pause three is confirmed: three
        // pauses, four requests.
        if (pauses.size() == 3) confirmed(true);
    };
    CapturedStream out;
    EXPECT_TRUE(handOverViaGuardian(link, "password", "s3cret", "administrator password"));
    EXPECT_EQ(pauses, (std::vector<double>{5.0, 5.0, 5.0}));
    EXPECT_EQ(requests("GET", "/v1/installs/me").size(), 4u);
}

TEST_F(ViaGuardian, ARefusedOfferSaysWhyAndWaitsForNothing) {
    // The service's "error" text is carried to both the screen and the log as the reason. Since
    // the offer failed there is nothing to confirm, so the status is not asked for at all.
    service.answer("POST", "/v1/secrets", {403, R"({"error":"no Zorivode yet"})"});
    CapturedStream out;
    EXPECT_FALSE(handOverViaGuardian(link, "password", "s3cret", "administrator password"));
    EXPECT_EQ(out.text(), "  The Zorivode service did not take the administrator password: no Zorivode yet.\n"
                          "  Nothing was changed. Try again later with: quindle setup\n");
    EXPECT_EQ(logged(), std::vector<std::string>{"hand-over of password failed: no Zorivode yet"});
    EXPECT_TRUE(requests("GET", "/v1/installs/me").empty());
}

TEST_F(ViaGuardian, OnATerminalTheLetterCountsOnlyOnceEnterIsPressed) {
    service.answer("POST", "/v1/secrets", {200, "{}"});
    service.answer("DELETE", "/v1/secrets", {200, "{}"});
    confirmed(false);
    test::PtyProgram program({probe, "handOverViaGuardian", link.baseURL, link.installID, link.installKey, "password",
                              "s3cret", "administrator password"});
    ASSERT_TRUE(program.expect("press q then Enter to do this later)")) << program.output();
    // Typing starts after the first look has come in, so the program is past the offer and waiting
    // for input when the letters arrive.
    ASSERT_TRUE(service.waitForRequests(2));  // the offer and the first look
    program.type("nq");
    // Typed but not entered: the line is not the program's yet.
    EXPECT_FALSE(program.expect("taken off", std::chrono::milliseconds(300)));
    // Enter hands over the whole line, "nq", and the withdrawal follows.
    program.type("\n");
    ASSERT_TRUE(program.expect("The administrator password has been taken off the Zorivode's page")) << program.output();
    // The probe prints the returned value and exits with 0 for false as well as true, so the
    // outcome has to be read from its text and not from the exit status.
    ASSERT_TRUE(program.expect("result: false")) << program.output();
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(requests("DELETE", "/v1/secrets").size(), 1u);
}

// ---- in person

class InPerson : public ::testing::Test {
protected:
    // Starts with the fixture, so the first showing is already under way when a test body begins.
    test::PtyProgram program{{probe, "handOver", "correct horse", "zori"}};

    /// Gets through one showing and types the copy back.
    void typeBack(const std::string& copy) {
        // A failed ASSERT here leaves this helper but not the calling test, which goes on to its
        // own checks. Line ends are \r\n because the terminal adds the carriage return to each
        // newline.
        ASSERT_TRUE(program.expect("Zorivode password for 'zori' (write it down exactly, spaces included):\r\n\r\n"
                                   "    correct horse\r\n\r\n"))
            << program.output();
        ASSERT_TRUE(program.expect("to prove the copy is right.")) << program.output();
        program.typeLine("");
        // These sequences clear the screen, clear the scrollback and move the cursor home, so the
        // password is gone from view before the copy is asked for.
        ASSERT_TRUE(program.expect("\x1b[2J\x1b[3J\x1b[H")) << program.output();
        ASSERT_TRUE(program.expect("type the Zorivode password from the paper (not shown): ")) << program.output();
        // Waits until the program has turned echo off. Typing sooner would let the terminal print
        // the copy.
        ASSERT_TRUE(program.waitForEcho(false));
        program.typeLine(copy);
    }
};

TEST_F(InPerson, ACopyWithATrailingSpaceMatches) {
    // Blanks at the end of the typed line, here a space and a tab, are ignored, as they cannot be
    // seen on paper.
    typeBack("correct horse \t");
    ASSERT_TRUE(program.expect("Confirmed: the written copy works. Press Cmd+K now to clear this window's scrollback."))
        << program.output();
    ASSERT_TRUE(program.expect("onConfirmed ran")) << program.output();
    ASSERT_TRUE(program.expect("result: true")) << program.output();
    EXPECT_EQ(program.finish(), 0);
}

TEST_F(InPerson, ThreeMissesAndTheCopyIsNotConfirmed) {
    typeBack("Correct horse");  // a capital where the password has none
    ASSERT_TRUE(program.expect("That does not match; showing it again.")) << program.output();
    // Spaces inside the password do count: two where it has one is a miss.
    typeBack("correct  horse");
    ASSERT_TRUE(program.expect("That does not match; showing it again.")) << program.output();
    // An empty line uses up a try like a wrong one. After this third miss the password is not
    // shown again, and the callback has not run.
    typeBack("");
    ASSERT_TRUE(program.expect("That does not match.\r\nThe password could not be confirmed.")) << program.output();
    ASSERT_TRUE(program.expect("result: false")) << program.output();
    EXPECT_EQ(program.finish(), 0);
    EXPECT_EQ(program.output().find("onConfirmed"), std::string::npos);
}

TEST(InPersonWithoutInput, AtTheEndOfInputEveryTryMisses) {
    // With no input at all, each read fails at once and counts as a miss, so the call ends after
    // three showings instead of hanging or looping.
    ScopedInput input("");
    CapturedStream out;
    bool ran = false;
    EXPECT_FALSE(handOver("correct horse", "zori", [&] { ran = true; }));
    EXPECT_FALSE(ran);
    const std::string text = out.text();
    EXPECT_TRUE(text::endsWith(text, "That does not match.\nThe password could not be confirmed.\n")) << text;
    size_t shown = 0;
    // Counts the showings by the indented password line. Moving on by one after a hit keeps find
    // from returning the same place again.
    for (size_t at = 0; (at = text.find("    correct horse\n", at)) != std::string::npos; ++at) ++shown;
    EXPECT_EQ(shown, 3u);
}

// ---- the service as the Zorivode

class EnrolEscrow : public HandOverFixture {
protected:
    void SetUp() override {
        // The base has to run first: it fills in link, which is copied into the settings next.
        HandOverFixture::SetUp();
        settings.guardianService = link;
        // An accepted guardian is already in place, so enrolment here replaces someone, and the
        // tests can tell whether that person was kept.
        settings.guardianService.guardianEmail = "anna@example.org";
        settings.guardianService.status = "accepted";
    }
    // Reads the file back, so that a test can check what was stored as well as the object in
    // memory.
    Settings saved() { return Settings::parse(box.read("Library/quindle/settings.json")); }

    Settings settings;
    // The takeover time is printed as local time, so the zone is fixed to make the expected text
    // the same on any machine.
    test::ScopedVariable zone{"TZ", "Europe/London"};
};

TEST_F(EnrolEscrow, RaisesShortWaitsToADayAndKeepsLongerOnes) {
    struct Case {
        int64_t delay, pause;
        int64_t wantDelay, wantPause;
    };
    service.answer("POST", "/v1/installs/guardian", {200, R"({"guardianStatus":"accepted"})"});
    // Each wait is raised to at least 86400 seconds on its own. In the first case two days stay
    // and 600 seconds become a day; in the second six hours become a day and three days stay.
    for (const Case& c : {Case{2 * 86400, 600, 2 * 86400, 86400}, Case{6 * 3600, 3 * 86400, 86400, 3 * 86400}}) {
        Settings s = settings;
        s.looseningDelay = c.delay;
        s.admin.pause = c.pause;
        box.write("Library/quindle/settings.json", s.json());  // the times are raised on the file
        CapturedStream out;
        ASSERT_TRUE(enrolEscrow(s, ""));
        EXPECT_EQ(s.looseningDelay, c.wantDelay);
        EXPECT_EQ(s.admin.pause, c.wantPause);
        EXPECT_EQ(saved().looseningDelay, c.wantDelay);
        EXPECT_EQ(saved().guardianService.guardianEmail, escrowGuardianEmail);
        EXPECT_EQ(out.text(), "  Quindle holds the keys for this Mac from now. Admin windows and loosenings wait a day; "
                              "nobody can make them sooner.\n");
    }
    // The comparison is exact, so with an empty contact the request must leave that field out
    // rather than send it blank.
    EXPECT_EQ(Json::parse(requests("POST", "/v1/installs/guardian")[0].body), (Json{{"escrow", true}, {"period", "year"}}));
    EXPECT_EQ(logged(), (std::vector<std::string>{"Quindle is the Zorivode, no contact", "Quindle is the Zorivode, no contact"}));
}

TEST_F(EnrolEscrow, AContactIsRecordedLoggedAndTold) {
    // A change still pending from before; a takeover that applies at once has to clear it.
    settings.guardianService.pendingGuardian = "someone@example.org";
    service.answer("POST", "/v1/installs/guardian",
                   {200, R"({"guardianStatus":"accepted","escrow":{"contact":"c@example.org","contactStatus":"named"}})"});
    CapturedStream out;
    ASSERT_TRUE(enrolEscrow(settings, "c@example.org"));
    const GuardianLink& g = settings.guardianService;
    EXPECT_EQ(g.guardianEmail, escrowGuardianEmail);
    EXPECT_EQ(g.status, "accepted");
    EXPECT_EQ(g.contact, "c@example.org");
    EXPECT_EQ(g.contactStatus, "named");
    EXPECT_EQ(g.pendingGuardian, "");
    EXPECT_EQ(logged(), std::vector<std::string>{"Quindle is the Zorivode; contact c@example.org"});
    EXPECT_TRUE(text::endsWith(out.text(), "  c@example.org has an email about being your contact. They hold no key.\n"));
}

TEST_F(EnrolEscrow, ATakeoverThatWaitsKeepsTheZorivodeAndSaysWhen) {
    const Date at = Calendar("Europe/London").date(2026, 3, 2, 9, 5, 0);
    // The status is "accepted" here too. What makes this a waiting takeover is the guardianChange
    // object, with its address and time in seconds since 1970.
    service.answer("POST", "/v1/installs/guardian",
                   {200, R"({"guardianStatus":"accepted","guardianChange":{"email":")" + std::string(escrowGuardianEmail) +
                             R"(","appliesAt":)" + std::to_string(static_cast<int64_t>(at.secondsSince1970)) + "}}"});
    CapturedStream out;
    ASSERT_TRUE(enrolEscrow(settings, ""));
    EXPECT_EQ(settings.guardianService.guardianEmail, "anna@example.org");
    EXPECT_EQ(settings.guardianService.pendingGuardian, escrowGuardianEmail);
    EXPECT_EQ(settings.guardianService.pendingGuardianAt, at);
    // The waits are not raised yet, because the present guardian stays in charge until the change
    // applies. Only the pending fields are set and saved.
    EXPECT_EQ(settings.looseningDelay, Settings().looseningDelay);
    EXPECT_EQ(saved().guardianService.pendingGuardian, escrowGuardianEmail);
    EXPECT_EQ(logged(), std::vector<std::string>{"Quindle takes over as Zorivode at Mon 2 Mar 09:05 unless "
                                                 "anna@example.org objects"});
    EXPECT_EQ(out.text(), "  Changing your Zorivode is a loosening, so it waits: Quindle takes over Mon 2 Mar 09:05 "
                          "unless anna@example.org objects. They have an email about it.\n");
}

TEST_F(EnrolEscrow, AServiceThatRefusesChangesNothing) {
    service.answer("POST", "/v1/installs/guardian", {500, R"({"error":"try later"})"});
    const Settings before = settings;
    CapturedStream out;
    EXPECT_FALSE(enrolEscrow(settings, "c@example.org"));
    EXPECT_EQ(settings, before);
    // Neither the object nor the disk may change on a refusal, so saving has to come after the
    // service has agreed.
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/settings.json"));
    EXPECT_EQ(out.text(), "  Could not reach the Zorivode service (try later).\n");
}

}  // namespace
}  // namespace quindle::Setup
