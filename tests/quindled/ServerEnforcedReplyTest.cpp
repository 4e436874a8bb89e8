// The reply to a request whose whole change is one the engine enforces (`admin done`, which ends
// the window): it says what was done once state.json, or the note a restart takes, holds it,
// whatever later write failed; and not otherwise.

#include <any>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "EnforcedNote.h"
#include "PeerIdentity.h"
#include "QuietEngine.h"
#include "Sandbox.h"
#include "Server.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

// Sends `admin done` through a `Server` over a stub engine in a sandbox and checks which reply
// comes back when writes fail. The engine's whole state is the flag `ended`: its state JSON,
// checkpoint and comparisons all read it, and handling a request raises it. Faults come in through
// process-wide hooks, so each case resets those, the flag, the state file and the server, ticks
// once while writes still work, and only then sets its fault and sends the request.
constexpr uint32_t meUID = 501;
constexpr const char* endedText = "Admin is off and locked until Thu 15 Jan 10:00, because something protected was changed.";

/// An engine whose one request ends the window: a change that is all enforcement, kept by any undo.
class EndingEngine final : public QuietEngine {
public:
    Settings rules = [] {
        Settings s;
        s.me = "tester";
        return s;
    }();
    bool ended = false;
    bool settingsStuck = false;  ///< settings.json bytes wait that cannot be written

    const Settings& settings() const override { return rules; }
    std::string stateJSON() const override { return ended ? "{\"ended\":true}" : "{\"ended\":false}"; }
    bool adminOpen() const override { return !ended; }
    void addDNSBlocked(int64_t) override {}
    bool settingsChanged() const override { return false; }
    void clearSettingsChanged() override {}
    bool settingsUnwritten() const override { return settingsStuck; }
    // Fails on every call, so once `settingsStuck` is up the bytes keep waiting however often the
    // write is tried.
    bool writeUnwrittenSettings() override { return false; }
    std::any checkpoint(const std::vector<std::string>&) const override { return ended; }
    bool changedSince(const std::any& saved) const override { return std::any_cast<bool>(saved) != ended; }
    // The checkpoint is ignored: a case starts with the flag down and sends one request, so an
    // ended window can only have ended since.
    bool enforcedSince(const std::any&) const override { return ended; }
    bool onlyEnforcedSince(const std::any&) override { return ended; }
    // Given `{"ended":false}` an ended engine answers true, given `{"ended":true}` false. The text
    // searched for must match the spelling in `stateJSON`, with no space after the colon.
    bool enforcesBeyond(const std::string& written) const override {
        return ended && written.find("\"ended\":true") == std::string::npos;
    }
    Reply handle(const std::vector<std::string>&, Requester, Date) override {
        ended = true;
        return Reply{true, endedText};
    }
};

class ServerEnforcedReply : public ::testing::Test {
protected:
    Sandbox box;
    EndingEngine engine;
    RealSystem system;
    ManualClock clock{Date::since1970(1'800'000'000)};
    // Declared last, so it is destroyed before the clock it holds a pointer to.
    std::unique_ptr<Server> server;

    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        box.write("Library/quindle/settings.json", engine.rules.json());
    }
    void TearDown() override {
        server.reset();
        RealSystem::root.clear();
        files::replaceFault = nullptr;
        DiskReserve::inPlaceFault = nullptr;
    }
    Server& make() {
        Server::Options options;
        options.clock = &clock;
        options.simulated = true;
        options.proxyPort = 0;
        options.uidOf = [](const std::string& name) -> std::optional<uint32_t> {
            if (name == "tester") return meUID;
            return std::nullopt;
        };
        server = std::make_unique<Server>(engine, system, std::move(options));
        return *server;
    }
    std::string notePath() const { return (box / "Library/quindle/state/enforced-note").string(); }
};

}  // namespace

TEST_F(ServerEnforcedReply, StandsOnceTheEndIsHeldWhateverLaterWriteFailed) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        bool held;
    };
    const std::string note = notePath();
    const std::vector<Case> cases = {
        {"settings.json waits and cannot be written", [&] { engine.settingsStuck = true; }, true},
        {"state.json finds no room, the note does",
         [&] {
             // Both hooks stay up through the request, so state.json cannot be written. The note
             // is already on disk at full size, and that is all that sets this case apart from the
             // next.
             files::replaceFault = [](const std::string&) { return ENOSPC; };
             DiskReserve::inPlaceFault = [] { return ENOSPC; };
         },
         true},
        {"neither state.json nor the note takes it",
         [&] {
             files::replaceFault = [](const std::string&) { return ENOSPC; };
             DiskReserve::inPlaceFault = [] { return ENOSPC; };
             // With both faults up the note cannot be made anew, so nothing on disk holds the end.
             std::filesystem::remove(note);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        // An earlier case may have left `"ended":true` here; the next server must not start with
        // it.
        std::filesystem::remove(box / "Library/quindle/state/state.json");
        files::replaceFault = nullptr;
        DiskReserve::inPlaceFault = nullptr;
        engine.ended = false;
        engine.settingsStuck = false;
        Server& s = make();
        s.tick();
        ASSERT_EQ(std::filesystem::file_size(note), EnforcedNote::size);
        c.fail();
        const Reply reply = s.handle({"admin", "done"}, meUID, ::getpid(), ProcessToken::of(::getpid()));
        if (c.held) {
            EXPECT_TRUE(reply.ok) << reply.text;
            EXPECT_EQ(reply.text, endedText);
        } else {
            EXPECT_FALSE(reply.ok);
            // The engine answered ok with `endedText` here too; the server replaces that reply
            // with its own refusal.
            EXPECT_EQ(reply.text, Server::diskFullText);
        }
    }
}

}  // namespace quindle::test
