// The real Mac's signs of life and notes, configuration profiles, browser marks and the
// release of device management.

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <regex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "ToolRoot.h"
#include "mac/RealSystem.h"

namespace quindle {
namespace {

namespace fs = std::filesystem;
using Call = std::vector<std::string>;

/// What reached the service and the heartbeat address, in arrival order.
struct Sent {
    std::mutex m;
    std::condition_variable changed;
    std::vector<std::string> items;

    // Called from the service's own threads and from the heartbeat sender, so the push happens
    // under the lock, and a wait() in progress wakes to count again.
    void add(std::string item) {
        std::lock_guard<std::mutex> hold(m);
        items.push_back(std::move(item));
        changed.notify_all();
    }
    /// Waits for `n` items and answers them sorted (the service calls run on their own threads).
    std::vector<std::string> wait(size_t n) {
        std::unique_lock<std::mutex> hold(m);
        // Gives up after test::patience even with fewer than `n` items, so a lost call shows as a
        // mismatch in the caller's comparison instead of a hang. The whole list is copied, so
        // items beyond `n` are answered too.
        changed.wait_for(hold, test::patience, [&] { return items.size() >= n; });
        auto out = items;
        std::sort(out.begin(), out.end());
        return out;
    }
};

class ReachTest : public test::ToolRoot {
protected:
    // The hooks are static members of RealSystem, shared by the whole process, so TearDown() has
    // to put them back. Each lambda holds its own copy of the `sent` pointer: a call still running
    // on another thread when the fixture goes away writes into a live Sent.
    void SetUp() override {
        ToolRoot::SetUp();
        RealSystem::service.ping = [s = sent](const GuardianLink& l) { s->add("ping " + l.installID); };
        RealSystem::service.event = [s = sent](const GuardianLink&, const std::string& kind, const std::string& note) {
            s->add("event " + kind + ": " + note);
        };
        RealSystem::service.stats = [s = sent](const GuardianLink&, const std::string& json) { s->add("stats " + json); };
        RealSystem::service.report = [s = sent](const GuardianLink&, const std::string& text) { s->add("report " + text); };
        RealSystem::heartbeatSender = [s = sent](const std::string& method, const std::string& url,
                                                 const std::string& body, double timeout) {
            s->add(method + " " + url + (body.empty() ? "" : " " + body) + " (" + std::to_string(int(timeout)) + "s)");
        };
    }
    // Clears the static state set by SetUp() and by the tests themselves, such as the link, the
    // heartbeat address and the Chrome mark. Anything left here would leak into the next test.
    void TearDown() override {
        RealSystem::service = {};
        RealSystem::heartbeatSender = {};
        RealSystem::setHeartbeatURL("");
        RealSystem::setGuardianLink({});
        RealSystem::setChromeSeenAt(std::nullopt);
        ToolRoot::TearDown();
    }
    static GuardianLink registered() {
        GuardianLink link;
        link.installID = "mac-1";
        link.installKey = "key-1";
        return link;
    }
    void profiles(std::string_view listing) {
        box.write("standin/profiles.out", listing);
        script("profiles", R"(case "$1" in
list) cat "$root/standin/profiles.out" ;;
remove) grep -v "profileIdentifier: $3\$" "$root/standin/profiles.out" > "$root/standin/p.new"
        mv "$root/standin/p.new" "$root/standin/profiles.out" ;;
esac)");
    }

    std::shared_ptr<Sent> sent = std::make_shared<Sent>();
    // Declared before `system`, which is built from it: members are constructed in this order and
    // destroyed in reverse.
    ManualClock clock{Date::since1970(1'800'000'000)};
    RealSystem system{clock};
};

TEST_F(ReachTest, BeatsGoToTheServiceByKindAndToTheHeartbeatAddress) {
    RealSystem::setGuardianLink(registered());
    RealSystem::setHeartbeatURL("https://beat.example/u/7");
    system.beat("");
    system.beat("/fail");
    system.beat("/unguarded safari");
    system.beat("/log?msg=freeze");
    // Seven items from four beats: four service calls and three GETs, since the unguarded beat
    // goes to the service alone. The suffix is appended to the address as it stands. The list is
    // written in sorted order, capitals first, because wait() sorts.
    EXPECT_EQ(sent->wait(7), (std::vector<std::string>{
                                 "GET https://beat.example/u/7 (10s)",
                                 "GET https://beat.example/u/7/fail (10s)",
                                 "GET https://beat.example/u/7/log?msg=freeze (10s)",
                                 "event note: /log?msg=freeze",
                                 "event tamper: tampering reported",
                                 "event unguarded: safari",
                                 "ping mac-1",
                             }));
}

TEST_F(ReachTest, NothingGoesWhereNoLinkOrNoHttpsAddressIs) {
    // No link is set yet, so the service gets nothing either. The addresses fail in different
    // ways: empty, plain http, a space in the host, and another scheme.
    for (const std::string url : {"", "http://beat.example/u", "https://bad host/", "ftp://x"}) {
        RealSystem::setHeartbeatURL(url);
        system.beat("/fail");
        system.post("/log", "text");
    }
    RealSystem::setGuardianLink(registered());
    system.beat("");
    sent->wait(1);
    // The first wait returns as soon as the ping is there. The pause gives a stray call from the
    // loop above time to arrive, and the second wait then reads the full list.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(sent->wait(1), (std::vector<std::string>{"ping mac-1"}));
}

TEST_F(ReachTest, StatisticsGoOnlyToTheServiceAndReportsToBoth) {
    RealSystem::setGuardianLink(registered());
    RealSystem::setHeartbeatURL("https://beat.example/u");
    system.post("/stats", "{\"days\":7}");
    system.post("/log", "week report");
    // The statistics appear once, without a POST, while the week's report appears both as a
    // service call and as a POST with its own limit of 15 seconds.
    EXPECT_EQ(sent->wait(3), (std::vector<std::string>{"POST https://beat.example/u/log week report (15s)",
                                                       "report week report", "stats {\"days\":7}"}));
}

TEST_F(ReachTest, TheProfileListingIsKeptTwentySeconds) {
    profiles("attribute: profileIdentifier: studio.ostrel.quindle.mdm\n");
    EXPECT_FALSE(system.chromeProfileInstalled());
    EXPECT_TRUE(system.managementInstalled());
    clock.advance(19.9);
    profiles("attribute: profileIdentifier: studio.ostrel.quindle.chrome\n");
    // The tool would already list the Chrome profile, so a false here can only come from the kept
    // listing, which is 19.9 seconds old.
    EXPECT_FALSE(system.chromeProfileInstalled());
    EXPECT_EQ(callsOf("/usr/bin/profiles").size(), 1u);
    // 19.9 + 0.1 makes twenty seconds, the first moment at which the listing counts as stale. One
    // new listing then answers both questions, hence two calls in all.
    clock.advance(0.1);
    EXPECT_TRUE(system.chromeProfileInstalled());
    EXPECT_FALSE(system.managementInstalled());
    EXPECT_EQ(callsOf("/usr/bin/profiles"), (std::vector<Call>{{"list", "-all"}, {"list", "-all"}}));
}

TEST_F(ReachTest, AHandInstalledCopyOfTheManagedChromeProfileIsRemovedOnce) {
    profiles("attribute: profileIdentifier: studio.ostrel.quindle.chrome.managed\n");
    EXPECT_TRUE(system.chromeProfileInstalled());
    EXPECT_EQ(callsOf("/usr/bin/profiles").size(), 1u) << "only the managed copy: nothing removed";

    clock.advance(20);
    // Now both copies are listed. The query has to answer true and also remove the plain one,
    // whose identifier is a prefix of the managed one.
    profiles("attribute: profileIdentifier: studio.ostrel.quindle.chrome\n"
             "attribute: profileIdentifier: studio.ostrel.quindle.chrome.managed\n");
    EXPECT_TRUE(system.chromeProfileInstalled());
    clock.advance(20);
    EXPECT_TRUE(system.chromeProfileInstalled());
    EXPECT_EQ(callsOf("/usr/bin/profiles"), (std::vector<Call>{{"list", "-all"},
                                                               {"list", "-all"},
                                                               {"remove", "-identifier", "studio.ostrel.quindle.chrome"},
                                                               {"list", "-all"},
                                                               {"list", "-all"}}));
    ASSERT_EQ(logLines().size(), 1u);
    EXPECT_NE(logLines()[0].find("  management installed the Chrome profile; the copy installed by hand was removed"),
              std::string::npos);
}

TEST_F(ReachTest, AProfilesToolThatCannotRunListsNothing) {
    // Without its file the tool can't be launched at all, and both queries must take that as an
    // empty listing.
    fs::remove(at("/usr/bin/profiles"));
    EXPECT_FALSE(system.managementInstalled());
    EXPECT_FALSE(system.chromeProfileInstalled());
}

TEST_F(ReachTest, ExtensionsAreSeenByTheirMarks) {
    EXPECT_EQ(system.extensionSeen("chrome"), std::nullopt);
    // Chrome's mark is a value held by RealSystem, while Safari's is the modification time of a
    // file in the home folder of the user at the console.
    RealSystem::setChromeSeenAt(Date::since1970(1'700'000'000));
    EXPECT_EQ(system.extensionSeen("chrome"), Date::since1970(1'700'000'000));

    // Two accounts on either side of the line between system and personal users: svc with 499 and
    // anna with 501. The console file holds the number of the current one.
    put("/private/etc/passwd", "anna:*:501:20:Anna:/Users/anna:/bin/zsh\nsvc:*:499:20:S:/var/svc:/bin/sh\n");
    put("/dev/console", "501\n");
    EXPECT_EQ(system.extensionSeen("safari"), std::nullopt) << "no mark yet";
    const std::string mark =
        put("/Users/anna/Library/Containers/studio.ostrel.quindle.bar.safari/Data/Library/Caches/safari-seen", "");
    // The first entry is the access time, the second the modification time. They differ by half a
    // second, so the expected 1'750'000'000.5 shows that the second is read and that its fraction
    // survives.
    const timespec times[2] = {{1'750'000'000, 0}, {1'750'000'000, 500'000'000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, mark.c_str(), times, 0), 0);
    EXPECT_EQ(system.extensionSeen("safari"), Date::since1970(1'750'000'000.5));
    // The mark itself is untouched; only the user at the console changes.
    put("/dev/console", "499\n");
    EXPECT_EQ(system.extensionSeen("safari"), std::nullopt) << "a system account at the console";
}

/// Waits with the manual clock instead of sleeping.
class PatientSystem : public RealSystem {
public:
    explicit PatientSystem(ManualClock& clock) : RealSystem(clock), clock_(clock) {}
    // Background work may still call pause(), so it must end here: once this destructor is done,
    // the override and clock_ are gone and the call would reach the base class.
    ~PatientSystem() override { waitForBackground(); }

protected:
    // Moving the clock also ages the kept profile listing, so a loop that waits for a profile to
    // go gets past the twenty seconds at once.
    void pause(double seconds) override { clock_.advance(seconds); }

private:
    ManualClock& clock_;
};

TEST_F(ReachTest, ReleasingManagementWaitsForTheProfileToGoAndReportsTheRecoveryLock) {
    profiles("attribute: profileIdentifier: studio.ostrel.quindle.mdm\n");
    const std::string listing = at("/standin/profiles.out");
    RealSystem::service.releaseManagement = [listing](const GuardianLink&) {
        fs::remove(listing);  // management takes its profile away
        return std::optional<RealSystem::ManagementRelease>({true, "pending"});
    };
    RealSystem::service.releaseStatus = [](const GuardianLink&) { return std::optional<std::string>("cleared"); };
    {
        // The inner scope matters: its end runs the destructor that waits for the background work,
        // so the checks below see finished calls and log lines.
        PatientSystem patient(clock);
        patient.stopProtecting("anna", "", registered(), false);
    }
    EXPECT_EQ(callsOf("/usr/bin/profiles"), (std::vector<Call>{{"list", "-all"}, {"list", "-all"}}))
        << "listed once at first, again when the twenty seconds were up";
    const std::regex stamp(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}  )");
    ASSERT_EQ(logLines().size(), 2u);
    // The release answered "pending" and the later status "cleared"; the log must carry the later
    // one.
    EXPECT_EQ(std::regex_replace(logLines()[0], stamp, ""), "device management removed; Recovery Lock: cleared");
    EXPECT_TRUE(callsOf("/bin/launchctl").empty()) << "nobody is told";
}

TEST_F(ReachTest, ManagementThatIsNotReleasedIsRemovedByHandAndTheUserWarned) {
    put("/private/etc/passwd", "anna:*:501:20:Anna:/Users/anna:/bin/zsh\n");
    put("/dev/console", "501\n");
    profiles("attribute: profileIdentifier: studio.ostrel.quindle.mdm\n");
    {
        RealSystem stopping(clock);
        // An empty link leaves no service to ask for a release, so the profile is removed with the
        // tool and the lock's state stays unknown.
        stopping.stopProtecting("anna", "", GuardianLink{}, false);
    }
    EXPECT_EQ(callsOf("/usr/bin/profiles"),
              (std::vector<Call>{{"list", "-all"}, {"remove", "-identifier", "studio.ostrel.quindle.mdm"}}));
    const auto launchctl = callsOf("/bin/launchctl");
    ASSERT_EQ(launchctl.size(), 1u);
    // The message is the last argument of the single launchctl call.
    EXPECT_EQ(launchctl[0].back(), "Recovery Lock may still be on this Mac. Your Zorivode has its password.");
    EXPECT_NE(logLines()[0].find("  device management removed; Recovery Lock: unknown"), std::string::npos);
}

TEST_F(ReachTest, WithoutManagementNothingIsReleased) {
    bool asked = false;
    // Answers nothing and only notes that it was asked. The flag is captured by reference, which
    // works because it outlives the scope of `stopping` below.
    RealSystem::service.releaseManagement = [&](const GuardianLink&) {
        asked = true;
        return std::optional<RealSystem::ManagementRelease>();
    };
    {
        RealSystem stopping(clock);
        stopping.stopProtecting("anna", "", registered(), false);
    }
    EXPECT_FALSE(asked);
    // profiles() was not called in this test, so the one listing names no management profile and
    // the release is skipped.
    EXPECT_EQ(callsOf("/usr/bin/profiles"), (std::vector<Call>{{"list", "-all"}}));
    EXPECT_EQ(logLines().size(), 1u) << "only the stop itself";
}

}  // namespace
}  // namespace quindle
