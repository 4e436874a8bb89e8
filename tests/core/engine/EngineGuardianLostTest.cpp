// Root over the control socket speaks for the Zorivode only while the protected user is no
// administrator: otherwise root may be that user with sudo. The case that matters most is a
// window whose Zorivode account was deleted: the user is left an administrator for good, and
// neither `sudo quindle leave now` nor `sudo quindle unlock` may be taken as the Zorivode's.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

const Reply kHeldBack{false, std::string(Engine::notWhileAdmin)};

/// A protected Mac: alice is the user, zori the Zorivode's administrator account.
struct GuardianLost : test::EngineFixture {
    GuardianLost() {
        settings.me = "alice";
        settings.guardian = "zori";
        settings.tempAdmin = "quindle-admin";
        SiteSet news;
        news.name = "News";
        news.sites = {"news.example"};
        news.access = 900;
        settings.sets = {news};
        settings.admin.hours = {{0, 1440}};
        fake.accountSet = {"root", "alice", "zori"};
        fake.adminSet = {"root", "zori"};
        fake.offset = 0;
    }
    // Wednesday 4 March 2026, 10:00 in London.
    Date wall = at(2026, 3, 4, 10, 0);

    void link() {
        auto& l = settings.guardianService;
        l.installID = "install-1";
        l.installKey = "key-1";
        l.status = "accepted";
        l.guardianEmail = "zori@example.com";
    }
    void step() { engine().tick(wall); }
    Reply ask(const Words& words, Requester who = Requester::me) {
        Reply reply = engine().handle(words, who, wall);
        step();
        return reply;
    }
    /// A window that ends with the Zorivode's account deleted during it.
    void deleteGuardianDuringAWindow() {
        step();
        ASSERT_TRUE(ask({"admin", "update Docker Desktop"}).ok);
        wall += static_cast<double>(settings.admin.pause);
        step();
        ASSERT_TRUE(engine().state.adminOpen);
        fake.accountSet.erase("zori");
        fake.adminSet.erase("zori");
        wall += 60;
        ASSERT_TRUE(ask({"admin", "done"}).ok);
        ASSERT_FALSE(engine().state.adminOpen);
    }
    size_t lockouts() const {
        return static_cast<size_t>(std::count_if(fake.eventLog.begin(), fake.eventLog.end(),
                                                 [](const Event& e) { return e.kind == Event::Kind::lockout; }));
    }
    bool stopped() const { return !fake.callsStartingWith("stopProtecting").empty(); }
};

TEST_F(GuardianLost, AfterTheZorivodeAccountWasDeletedDuringAWindowRootIsHeldBack) {
    struct Case {
        const char* what;
        bool linked;
        Reply leave;  ///< the user's own `leave`, which must not stop at once
    };
    const Case cases[] = {
        {"linked to a person on the service", true, Reply{true, ""}},
        {"with the Zorivode at this Mac only", false,
         Reply{false, "Your new Zorivode hasn't accepted yet. Stopping needs your Zorivode's password until they do."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.guardianService = GuardianLink{};
        if (c.linked) link();
        fake.accountSet = {"root", "alice", "zori"};
        fake.adminSet = {"root", "zori"};
        fake.calls.clear();
        fake.eventLog.clear();
        wall = at(2026, 3, 4, 10, 0);
        Engine& e = remake();
        deleteGuardianDuringAWindow();

        // The window ended in a lockout, and alice is left an administrator: the Mac must keep one.
        EXPECT_TRUE(e.locked(wall));
        EXPECT_EQ(e.state.lockReasons.at(0),
                  "the zori account was deleted, so alice is left an administrator (this Mac must keep one)");
        EXPECT_EQ(fake.adminSet.count("alice"), 1u);
        EXPECT_EQ(e.state.guardianLostAt, wall);
        EXPECT_FALSE(e.neverProtected());

        // Root over the socket may be alice with sudo now.
        EXPECT_EQ(ask({"leave", "now"}, Requester::root), kHeldBack);
        EXPECT_EQ(ask({"unlock"}, Requester::root), kHeldBack);
        EXPECT_EQ(ask({"change", "set", "News", "access", "2h"}, Requester::root), kHeldBack);
        EXPECT_TRUE(ask({"change", "set", "News", "access", "5m"}, Requester::root).ok);  // tightening is anyone's
        EXPECT_FALSE(stopped());
        EXPECT_TRUE(e.locked(wall));

        // Nor does alice's own request stop the Mac at once.
        EXPECT_EQ(ask({"leave", "now"}),
                  (Reply{false, "Stopping at once needs your Zorivode's password. Without it, it takes effect after "
                                "the waiting period."}));
        Reply leave = ask({"leave"});
        EXPECT_EQ(leave.ok, c.leave.ok) << leave.text;
        if (!c.leave.text.empty()) {
            EXPECT_EQ(leave.text, c.leave.text);
        }
        EXPECT_FALSE(stopped());

        // The policing passes that follow tell it no second time.
        const size_t told = lockouts();
        wall += 60;
        step();
        EXPECT_EQ(lockouts(), told);

        // The Zorivode's page still speaks for the Zorivode.
        EXPECT_EQ(e.runGuardianCommand({"unlock"}, wall), (Reply{true, "Lockout lifted. You can ask for admin again."}));
    }
}

TEST_F(GuardianLost, OnceTheAccountIsBackRootSpeaksForTheZorivodeAgain) {
    link();
    Engine& e = engine();
    deleteGuardianDuringAWindow();
    EXPECT_EQ(ask({"unlock"}, Requester::root), kHeldBack);

    // The Zorivode makes the account again; the next policing pass takes alice's rights away.
    fake.accountSet.insert("zori");
    fake.adminSet.insert("zori");
    wall += 60;
    step();
    EXPECT_FALSE(e.state.guardianLostAt);
    EXPECT_EQ(fake.adminSet.count("alice"), 0u);
    EXPECT_EQ(ask({"unlock"}, Requester::root), (Reply{true, "Lockout lifted. You can ask for admin again."}));
}

TEST_F(GuardianLost, AnAccountMadeAgainUnderTheZorivodesNameIsNotTheZorivode) {
    struct Case {
        const char* what;
        AccountIdentity remade;
    };
    const Case cases[] = {
        {"another user id", AccountIdentity{502, "6A1B-NEW"}},
        {"the same user id, another record", AccountIdentity{501, "6A1B-NEW"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link();
        fake.accountSet = {"root", "alice", "zori"};
        fake.adminSet = {"root", "zori"};
        fake.calls.clear();
        fake.eventLog.clear();
        fake.identities = {{"zori", AccountIdentity{501, "9F2C-ORIGINAL"}}};
        wall = at(2026, 3, 4, 10, 0);
        state = State{};
        Engine& e = remake();
        // Set up: the set-up made the account and said so.
        ASSERT_TRUE(e.handle({"guardianMade"}, Requester::root, wall).ok);
        EXPECT_EQ(e.state.guardianUID, 501);
        EXPECT_EQ(e.state.guardianGeneratedUID, "9F2C-ORIGINAL");
        deleteGuardianDuringAWindow();
        ASSERT_TRUE(e.state.guardianLostAt);

        // alice, left an administrator, makes an account of the Zorivode's name with her own password.
        fake.accountSet.insert("zori");
        fake.adminSet.insert("zori");
        fake.identities["zori"] = c.remade;
        for (int pass = 0; pass < 3; ++pass) {
            wall += 60;
            step();
        }
        EXPECT_TRUE(e.state.guardianLostAt);
        EXPECT_EQ(fake.adminSet.count("alice"), 1u) << "alice keeps her rights: the Mac has no Zorivode";
        EXPECT_EQ(ask({"unlock"}, Requester::root), kHeldBack);
        EXPECT_EQ(ask({"leave", "now"}, Requester::root), kHeldBack);

        // Even once she gives her own rights up, root through that account is not the Zorivode.
        fake.adminSet.erase("alice");
        EXPECT_EQ(ask({"unlock"}, Requester::root), kHeldBack);
        EXPECT_FALSE(stopped());
    }
}

TEST_F(GuardianLost, AnAccountOfTheZorivodesNameMadeDuringAWindowCountsAsTheDeletedOne) {
    link();
    fake.identities = {{"zori", AccountIdentity{501, "9F2C-ORIGINAL"}}};
    Engine& e = engine();
    step();  // a Mac set up before identities were kept: the policing pass takes it
    EXPECT_EQ(e.state.guardianGeneratedUID, "9F2C-ORIGINAL");
    ASSERT_TRUE(ask({"admin", "update Docker Desktop"}).ok);
    wall += static_cast<double>(settings.admin.pause);
    step();
    ASSERT_TRUE(e.state.adminOpen);
    // Deleted and made again within the window, an administrator as before.
    fake.identities["zori"] = AccountIdentity{503, "77AA-OTHER"};
    fake.prints["zori"] = "another record";
    wall += 60;
    step();
    EXPECT_FALSE(e.state.adminOpen);
    const std::vector<std::string>& reasons = e.state.lockReasons;
    EXPECT_NE(std::find(reasons.begin(), reasons.end(),
                        "the zori account was deleted, so alice is left an administrator (this Mac must keep one)"),
              reasons.end())
        << testing::PrintToString(reasons);
    EXPECT_EQ(fake.adminSet.count("alice"), 1u);
    EXPECT_TRUE(e.state.guardianLostAt);
    wall += 60;
    step();
    EXPECT_EQ(fake.adminSet.count("alice"), 1u);
    EXPECT_EQ(ask({"unlock"}, Requester::root), kHeldBack);
}

TEST_F(GuardianLost, TheSetUpMakingTheAccountAgainKeepsItsNewIdentity) {
    link();
    fake.identities = {{"zori", AccountIdentity{501, "9F2C-ORIGINAL"}}};
    Engine& e = engine();
    ASSERT_TRUE(e.handle({"guardianMade"}, Requester::root, wall).ok);
    deleteGuardianDuringAWindow();
    // The set-up makes it again and says so; from then on that account is the Zorivode's.
    ASSERT_TRUE(ask({"guardianCreating"}, Requester::root).ok);
    fake.accountSet.insert("zori");
    fake.adminSet.insert("zori");
    fake.identities["zori"] = AccountIdentity{502, "1C3D-REMADE"};
    ASSERT_TRUE(ask({"guardianMade"}, Requester::root).ok);
    EXPECT_EQ(e.state.guardianUID, 502);
    wall += 60;
    step();
    EXPECT_FALSE(e.state.guardianLostAt);
    EXPECT_EQ(fake.adminSet.count("alice"), 0u);
}

TEST_F(GuardianLost, ALinkedMacFoundWithoutItsZorivodeAccountIsToldOnce) {
    link();
    fake.accountSet = {"root", "alice"};
    fake.adminSet = {"root", "alice"};
    Engine& e = engine();
    step();
    const std::string found = "the zori account is missing, so alice is left an administrator (this Mac must keep one)";
    ASSERT_EQ(lockouts(), 1u);
    EXPECT_EQ(fake.eventLog.back().note, found);
    EXPECT_EQ(fake.posts.back(), (std::pair<std::string, std::string>{"/tamper", found}));
    EXPECT_TRUE(e.state.guardianLostAt);
    EXPECT_EQ(ask({"leave", "now"}, Requester::root), kHeldBack);
    wall += 60;
    step();
    EXPECT_EQ(lockouts(), 1u);
    EXPECT_FALSE(stopped());
}

TEST_F(GuardianLost, RootSpeaksForTheZorivodeOnlyWhileTheUserIsNoAdministrator) {
    struct Case {
        const char* what;
        bool trial, stopped, linked, guardian, aliceAdmin, window;
        Engine::Origin origin;
        bool speaks;  ///< root's words are taken as the Zorivode's
    };
    const Case cases[] = {
        {"protected, alice a standard user", false, false, true, true, false, false, Engine::Origin::socket, true},
        {"protected, alice an administrator", false, false, true, true, true, false, Engine::Origin::socket, false},
        {"a window is open", false, false, true, true, false, true, Engine::Origin::socket, false},
        {"the page while alice is an administrator", false, false, true, true, true, false,
         Engine::Origin::guardianPage, true},
        {"a rehearsal keeps alice an administrator", true, false, true, true, true, false, Engine::Origin::socket, true},
        {"protection stopped", false, true, false, false, true, false, Engine::Origin::socket, true},
        {"not yet protected: no link, no Zorivode account", false, false, false, false, true, false,
         Engine::Origin::socket, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        settings.trial = c.trial;
        settings.stopped = c.stopped;
        settings.guardianService = GuardianLink{};
        if (c.linked) link();
        fake.accountSet = {"root", "alice"};
        fake.adminSet = {"root"};
        if (c.guardian) {
            fake.accountSet.insert("zori");
            fake.adminSet.insert("zori");
        }
        if (c.aliceAdmin) fake.adminSet.insert("alice");
        state = State{};
        state.adminOpen = c.window;
        if (c.window) state.adminEnd = wall + 600.0;
        Engine& e = remake();
        const Reply reply = e.handle({"unlock"}, Requester::root, wall, c.origin);
        EXPECT_EQ(reply, (c.speaks ? Reply{true, "Admin isn't locked."} : kHeldBack));
    }
}

}  // namespace
}  // namespace quindle
