// The daemon's start-up puts the web-service client behind the Mac adapter's own calls: a Mac
// that stops being protected releases device management and tells the service it left.

#include "ServiceCalls.h"

#include <regex>

#include <gtest/gtest.h>

#include "StandInService.h"
#include "mac/RealSystem.h"
#include "mac/ToolRoot.h"

namespace quindle {
namespace {

using test::StandInService;

/// Waits with the manual clock instead of sleeping, and for its stopping work to end.
class PatientSystem : public RealSystem {
public:
    explicit PatientSystem(ManualClock& clock) : RealSystem(clock), clock_(clock) {}
    ~PatientSystem() override { waitForBackground(); }

protected:
    void pause(double seconds) override { clock_.advance(seconds); }

private:
    ManualClock& clock_;
};

class ServiceCallsTest : public test::ToolRoot {
protected:
    void SetUp() override {
        ToolRoot::SetUp();
        connectServiceCalls();
    }
    void TearDown() override {
        RealSystem::service = {};
        ToolRoot::TearDown();
    }
    GuardianLink registered() const {
        GuardianLink link;
        link.baseURL = service.baseURL();
        link.installID = "mac-1";
        link.installKey = "key-1";
        return link;
    }
    std::vector<std::string> unstampedLog() const {
        static const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}  )");
        std::vector<std::string> out;
        for (const auto& line : logLines()) out.push_back(std::regex_replace(line, stamp, ""));
        return out;
    }

    StandInService service;
    ManualClock clock{Date::since1970(1'800'000'000)};
};

TEST_F(ServiceCallsTest, ARegisteredMacSaysItLeftWhenProtectionStops) {
    service.answer("POST", "/v1/leave", {204, ""});
    {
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
    EXPECT_EQ(service.requests().size(), 2u);
    for (const auto& line : unstampedLog()) EXPECT_EQ(line.find("key-1"), std::string::npos) << line;
}

TEST_F(ServiceCallsTest, ManagementIsReleasedThroughTheServiceAndItsRecoveryLockReported) {
    // Management is listed until the first listing after the release: the service took it away.
    script("profiles", R"(if [ "$1" = list ] && [ ! -f "$root/standin/released" ]; then
    echo 'attribute: profileIdentifier: studio.ostrel.quindle.mdm'
    [ -f "$root/standin/listed" ] && : > "$root/standin/released"
    : > "$root/standin/listed"
fi)");
    service.answer("POST", "/v1/mdm/release", {200, R"({"enrolled":true,"lockClear":"pending"})"});
    service.answer("GET", "/v1/mdm/release", {200, R"({"lockClear":"cleared"})"});
    service.answer("POST", "/v1/leave", {200, "{}"});
    {
        PatientSystem system(clock);
        system.stopProtecting("anna", "", registered(), false);
    }
    std::vector<std::string> asked;
    for (const auto& r : service.requests()) asked.push_back(r.method + " " + r.path);
    EXPECT_EQ(asked, (std::vector<std::string>{"POST /v1/mdm/release", "GET /v1/mdm/release", "POST /v1/leave"}));
    ASSERT_FALSE(unstampedLog().empty());
    EXPECT_EQ(unstampedLog()[0], "device management removed; Recovery Lock: cleared");

    // A service that cannot be reached leaves the state unknown.
    std::filesystem::remove(box / "standin/listed");
    std::filesystem::remove(box / "standin/released");
    forgetCalls();
    GuardianLink unreachable = registered();
    unreachable.baseURL = "http://example.com";
    std::filesystem::remove(box / "Library/quindle/quindle.log");
    {
        PatientSystem system(clock);
        system.stopProtecting("anna", "", unreachable, false);
    }
    EXPECT_EQ(unstampedLog()[0], "device management removed; Recovery Lock: unknown");
    EXPECT_EQ(service.requests().size(), 3u);
}

}  // namespace
}  // namespace quindle
