#pragma once
// A `Server` over the real engine (on the fake Mac), on an injected clock, on a Mac registered
// with the loopback stand-in service whose Zorivode has accepted. The runs are real (not
// simulated), so the DNS proxy and the block list are off: the server would otherwise reach for
// the Mac's network tools and fetch the list from the internet.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineBridge.h"
#include "FakeSystem.h"
#include "Sandbox.h"
#include "Server.h"
#include "StandInService.h"
#include "mac/RealSystem.h"

namespace quindle::test {

class LinkedServerTest : public ::testing::Test {
public:
    static constexpr uint32_t meUID = 501;
    using Words = std::vector<std::string>;

    Sandbox box;
    StandInService service;
    FakeSystem fake;
    RealSystem system;
    // Wednesday 14 January 2026, 10:00 in London: inside the set's and the admin rules' hours.
    ManualClock clock{Calendar("Europe/London").date(2026, 1, 14, 10, 0)};
    Settings settings = [] {
        Settings s = Settings::defaults("tester");
        s.sets = {SiteSet("Games", {"games.example"}, 1800, 3, 600, 300, 0)};
        return s;
    }();
    State state;
    /// The Mac's name the server gives the account's other devices; empty: its own default.
    std::string macName;
    std::unique_ptr<EngineBridge> engine;
    std::unique_ptr<Server> server;

    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        GuardianLink& link = settings.guardianService;
        link.baseURL = service.baseURL();
        link.installID = "mac-1";
        link.installKey = "key-1";
        link.status = "accepted";
        link.memberStatus = "verified";
        settings.dnsProxy = false;
        settings.blocklist = false;
        fake.adminSet = {settings.guardian};
        fake.accountSet = {"tester", settings.guardian};
    }
    void TearDown() override {
        server.reset();
        RealSystem::root.clear();
    }

    /// The server over the settings as they are now, written to the Mac first.
    Server& make(bool simulated = false) {
        box.write("Library/quindle/settings.json", settings.json());
        engine = std::make_unique<EngineBridge>(settings, state, fake, Calendar("Europe/London"));
        Server::Options options;
        options.clock = &clock;
        options.simulated = simulated;
        options.uidOf = [](const std::string& name) -> std::optional<uint32_t> {
            if (name == "tester") return meUID;
            return std::nullopt;
        };
        options.macName = macName;
        server = std::make_unique<Server>(*engine, system, std::move(options));
        return *server;
    }
    Engine& e() { return engine->engine; }
};

}  // namespace quindle::test
