// The daemon's disk at rest: a steady stream of requests on an injected clock rewrites
// state.json only when something in it changed, which on a quiet Mac is the tick's 30-second
// stamp, and none of it is taken for time away from the keyboard.

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "EngineBridge.h"
#include "FakeSystem.h"
#include "Sandbox.h"
#include "Server.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "state/State.h"

namespace quindle::test {
namespace {

constexpr uint32_t meUID = 501;

class QuietDisk : public ::testing::Test {
protected:
    Sandbox box;
    FakeSystem fake;
    RealSystem system;
    // Wednesday 14 January 2026, 10:00 in London, far from a day's or a week's end.
    const Date t0 = Calendar("Europe/London").date(2026, 1, 14, 10, 0);
    ManualClock clock{t0};
    Settings settings = [] {
        Settings s = Settings::defaults("tester");
        s.sets = {SiteSet("Games", {"games.example"}, 1800, 3, 600, 300, 0)};
        s.dnsProxy = false;
        s.blocklist = false;
        return s;
    }();
    std::unique_ptr<EngineBridge> engine;
    std::unique_ptr<Server> server;
    /// The clock's reading at each write of state.json.
    std::vector<double> stateWrites;

    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        box.write("Library/quindle/settings.json", settings.json());
        fake.adminSet = {settings.guardian};
        fake.accountSet = {"tester", settings.guardian};
        fake.hosts = "127.0.0.1\tlocalhost\n";
        fake.uptimeNow = 1000;
        files::replaceFault = [this](const std::string& path) {
            if (path.size() >= 10 && path.compare(path.size() - 10, 10, "state.json") == 0)
                stateWrites.push_back(clock.now() - t0);
            return 0;
        };
    }
    void TearDown() override {
        server.reset();
        files::replaceFault = nullptr;
        RealSystem::root.clear();
    }

    void make(bool breaks) {
        settings.breaks.enabled = breaks;
        engine = std::make_unique<EngineBridge>(settings, std::nullopt, fake, Calendar("Europe/London"));
        Server::Options options;
        options.clock = &clock;
        options.simulated = true;
        options.uidOf = [](const std::string& name) -> std::optional<uint32_t> {
            if (name == "tester") return meUID;
            return std::nullopt;
        };
        server = std::make_unique<Server>(*engine, system, std::move(options));
    }

    /// A minute of one request every half second, with the daemon's own step every 5 s, as the
    /// clock and the Mac's uptime move on together.
    void aMinuteOfRequests(const std::vector<std::string>& words) {
        server->tick();
        for (int half = 1; half <= 120; ++half) {
            clock.advance(0.5);
            *fake.uptimeNow += 0.5;
            EXPECT_TRUE(server->handle(words, meUID, ::getpid(), std::nullopt).ok) << half;
            if (half % 10 == 0) server->tick();
        }
    }
};

TEST_F(QuietDisk, AMinuteOfRequestsWritesTheStateAtItsStampsOnlyAndIsNoTimeAway) {
    for (const char* word : {"version", "status"}) {
        SCOPED_TRACE(word);
        stateWrites.clear();
        std::filesystem::remove(box / "Library/quindle/state/state.json");
        make(false);
        aMinuteOfRequests({word});
        // The first step writes the fresh state; after it, only the 30-second stamps.
        ASSERT_FALSE(stateWrites.empty());
        EXPECT_EQ(stateWrites.front(), 0);
        EXPECT_LE(stateWrites.size(), 3u);
        for (double at : stateWrites) EXPECT_EQ(std::fmod(at, 30.0), 0) << at;
        const State saved = State::parse(box.read("Library/quindle/state/state.json"));
        EXPECT_TRUE(saved.breakIntervals.empty());
        EXPECT_EQ(saved.lastTick, t0 + 60.0);
        clock.set(t0);
        fake.uptimeNow = 1000;
    }
}

TEST_F(QuietDisk, WithBreaksOnTheUserAtTheKeysEarnsNoTimeAway) {
    // Breaks on: the step's time is saved at every step, and a user typing all along is credited
    // nothing beyond the full break granted when the rule came on.
    fake.idle = 0;
    make(true);
    aMinuteOfRequests({"version"});
    const State saved = State::parse(box.read("Library/quindle/state/state.json"));
    ASSERT_EQ(saved.breakIntervals.size(), 1u);
    EXPECT_EQ(saved.breakIntervals.front().end, t0);
    EXPECT_EQ(saved.lastTick, t0 + 60.0);
}

}  // namespace
}  // namespace quindle::test
