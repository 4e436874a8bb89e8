// The daemon's start-up puts the web-service client behind the Mac adapter's own calls: a Mac
// that stops being protected releases device management and tells the service it left.

#include "ServiceCalls.h"

#include <regex>

#include <gtest/gtest.h>

#include "StandInService.h"
#include "mac/RealSystem.h"
#include "mac/ToolRoot.h"
#include "state/Event.h"

namespace quindle {
namespace {

using test::StandInService;

/// Waits with the manual clock instead of sleeping, and for its stopping work to end.
class PatientSystem : public RealSystem {
public:
    explicit PatientSystem(ManualClock& clock) : RealSystem(clock), clock_(clock) {}
    // The wait belongs in this destructor and not in a base class: once this body is done the
    // override of pause no longer applies, and work still running would get RealSystem's own.
    ~PatientSystem() override { waitForBackground(); }

protected:
    void pause(double seconds) override { clock_.advance(seconds); }

private:
    // Held by reference, so the clock has to outlive the system; the tests build each system in an
    // inner block while the fixture owns the clock.
    ManualClock& clock_;
};

class ServiceCallsTest : public test::ToolRoot {
protected:
    void SetUp() override {
        ToolRoot::SetUp();
        connectServiceCalls();
    }
    // The hooks are static members of RealSystem, shared by the whole process. Emptying them keeps
    // a later test in the same program from calling out through this one's connection.
    void TearDown() override {
        RealSystem::service = {};
        RealSystem::serviceNotices = nullptr;
        ToolRoot::TearDown();
    }
    // A link with an address and credentials but no status set; the test that needs an accepted
    // link sets that itself.
    GuardianLink registered() const {
        GuardianLink link;
        link.baseURL = service.baseURL();
        link.installID = "mac-1";
        link.installKey = "key-1";
        return link;
    }
    // The log without its leading time stamps, so that lines compare with fixed text: "2026-01-14
    // 10:00  freeze over" becomes "freeze over". A line without a stamp is kept as it is.
    std::vector<std::string> unstampedLog() const {
        // Anchored at the start, so a stamp in the middle of a line survives; the forged-line case
        // below depends on that.
        static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}  )");
        std::vector<std::string> out;
        for (const auto& line : logLines()) out.push_back(std::regex_replace(line, stamp, ""));
        return out;
    }

    StandInService service;
    // One clock for all systems of a test: what pause adds in one block is still there in the
    // next.
    ManualClock clock{Date::since1970(1'800'000'000)};
};

TEST_F(ServiceCallsTest, ARegisteredMacSaysItLeftWhenProtectionStops) {
    service.answer("POST", "/v1/leave", {204, ""});
    {
        // The block ends the system's life before the requests are read. Its destructor waits for
        // the background work, so the count below cannot run ahead of it.
        PatientSystem system(clock);
        system.stopProtecting("anna", "", registered(), false);
    }
    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/v1/leave");
    EXPECT_EQ(Json::parse(seen[0].body), (Json{{"done", true}}));
    EXPECT_EQ(seen[0].header("x-install-id"), "mac-1");
    EXPECT_EQ(seen[0].header("x-install-key"), "key-1");

    // Without a registration nothing goes out; a refusal changes nothing for the stop.
    {
        PatientSystem system(clock);
        system.stopProtecting("anna", "", GuardianLink{}, false);
    }
    service.answer("POST", "/v1/leave", {500, R"({"error":"down"})"});
    {
        PatientSystem system(clock);
        system.stopProtecting("anna", "", registered(), false);
    }
    // Counted from the start of the test: the first leave and the refused one. The stop without a
    // registration added none.
    EXPECT_EQ(service.requests().size(), 2u);
    for (const auto& line : unstampedLog()) EXPECT_EQ(line.find("key-1"), std::string::npos) << line;
}

// The scripted command keeps its place in two marker files. The first list names the profile and
// creates "listed", the second names it again and creates "released", and from the third on
// nothing is printed.
TEST_F(ServiceCallsTest, ManagementIsReleasedThroughTheServiceAndItsRecoveryLockReported) {
    // Management is listed until the first listing after the release: the service took it away.
    script("profiles", R"(if [ "$1" = list ] && [ ! -f "$root/standin/released" ]; then
    echo 'attribute: profileIdentifier: studio.ostrel.quindle.mdm'
    [ -f "$root/standin/listed" ] && : > "$root/standin/released"
    : > "$root/standin/listed"
fi)");
    // The release says "pending" and the later query "cleared", so the log line shows which of the
    // two answers it was built from.
    service.answer("POST", "/v1/mdm/release", {200, R"({"enrolled":true,"lockClear":"pending"})"});
    service.answer("GET", "/v1/mdm/release", {200, R"({"lockClear":"cleared"})"});
    service.answer("POST", "/v1/leave", {200, "{}"});
    {
        PatientSystem system(clock);
        system.stopProtecting("anna", "", registered(), false);
    }
    std::vector<std::string> asked;
    for (const auto& r : service.requests()) asked.push_back(r.method + " " + r.path);
    // The order matters here: leaving is told last, after the release was asked for and the state
    // of the lock was read.
    EXPECT_EQ(asked, (std::vector<std::string>{"POST /v1/mdm/release", "GET /v1/mdm/release", "POST /v1/leave"}));
    ASSERT_FALSE(unstampedLog().empty());
    EXPECT_EQ(unstampedLog()[0], "device management removed; Recovery Lock: cleared");

    // A service that cannot be reached leaves the state unknown.
    std::filesystem::remove(box / "standin/listed");
    // With both markers gone the scripted command names the profile again, as at the start.
    std::filesystem::remove(box / "standin/released");
    forgetCalls();
    GuardianLink unreachable = registered();
    unreachable.baseURL = "http://example.com";
    // The old log goes too, so that index 0 below is the first line of this run.
    std::filesystem::remove(box / "Library/quindle/quindle.log");
    {
        PatientSystem system(clock);
        system.stopProtecting("anna", "", unreachable, false);
    }
    // The removal is still logged as done, since the listing stops naming the profile by itself;
    // only the word for the lock is lost.
    EXPECT_EQ(unstampedLog()[0], "device management removed; Recovery Lock: unknown");
    EXPECT_EQ(service.requests().size(), 3u);

    // The service's word for the lock stays on the log line it belongs to.
    std::filesystem::remove(box / "standin/listed");
    std::filesystem::remove(box / "standin/released");
    std::filesystem::remove(box / "Library/quindle/quindle.log");
    // In the raw string \n is a JSON escape, so the parsed value holds a real line break followed
    // by text shaped like a log stamp.
    service.answer("GET", "/v1/mdm/release", {200, R"({"lockClear":"cleared\n2026-01-14 10:00  forged"})"});
    {
        PatientSystem system(clock);
        system.stopProtecting("anna", "", registered(), false);
    }
    ASSERT_FALSE(unstampedLog().empty());
    // The expected text has a backslash and an n where the line break was, which keeps the whole
    // value on one log line.
    EXPECT_EQ(unstampedLog()[0], "device management removed; Recovery Lock: cleared\\n2026-01-14 10:00  forged");
}

TEST_F(ServiceCallsTest, AnAcceptedLinkSendsEventNoticesToTheService) {
    service.answer("POST", "/v1/events", {204, ""});
    GuardianLink link = registered();
    link.status = "accepted";
    RealSystem::setGuardianLink(link);
    {
        PatientSystem system(clock);
        Event opened;
        opened.time = clock.now();
        opened.kind = Event::Kind::accessOpened;
        opened.set = "News";
        system.record(opened);
    }
    // The first request is indexed below, so the test stops here if none arrives.
    ASSERT_TRUE(service.waitForRequests(1));
    // The link is set without any system object and so outlives the one above; this fixture's own
    // tear-down steps reset the hooks but not the link.
    RealSystem::setGuardianLink({});
    const auto seen = service.requests();
    EXPECT_EQ(seen[0].method + " " + seen[0].path, "POST /v1/events");
    // The notice is built from the event: accessOpened becomes the kind "access", and the set's
    // name "News" gives the note "News opened".
    EXPECT_EQ(Json::parse(seen[0].body), (Json{{"kind", "access"}, {"note", "News opened"}}));
    EXPECT_EQ(seen[0].header("x-install-key"), "key-1");
}

TEST_F(ServiceCallsTest, TheAdaptersOwnCallsReachTheService) {
    service.answer("POST", "/v1/ping", {500, "down"});  // a failed call is swallowed
    service.answer("POST", "/v1/stats", {204, ""});
    service.answer("POST", "/v1/reports", {204, ""});
    service.answer("POST", "/v1/events", {204, ""});
    RealSystem::service.ping(registered());
    RealSystem::service.stats(registered(), R"({"day":"2026-03-02"})");
    RealSystem::service.stats(registered(), "not json");  // nothing sent, nothing thrown
    RealSystem::service.report(registered(), "Week of 2 March");
    RealSystem::service.event(registered(), "tamper", "tampering reported");
    GuardianLink gone = registered();
    // Loopback port 1, where no listener is expected: a failed connection has to be swallowed like
    // the 500 above.
    gone.baseURL = "http://127.0.0.1:1";
    RealSystem::service.ping(gone);

    const auto seen = service.requests();
    // Four of the six calls arrive; the text that is not JSON and the ping to the dead address
    // leave no trace. The list is read without waiting, so a call has to have sent its request
    // before it returns.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].path, "/v1/ping");
    EXPECT_EQ(seen[1].path, "/v1/stats");
    // The text is parsed and nested as an object under "stats", not sent as a quoted string.
    EXPECT_EQ(Json::parse(seen[1].body), Json::parse(R"({"stats":{"day":"2026-03-02"}})"));
    EXPECT_EQ(seen[2].path, "/v1/reports");
    EXPECT_EQ(Json::parse(seen[2].body), (Json{{"text", "Week of 2 March"}}));
    EXPECT_EQ(seen[3].path, "/v1/events");
    EXPECT_EQ(Json::parse(seen[3].body), (Json{{"kind", "tamper"}, {"note", "tampering reported"}}));
}

}  // namespace
}  // namespace quindle
