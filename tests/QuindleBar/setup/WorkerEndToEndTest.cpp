// What the set-up window promises against what the built root set-up worker then does, on a
// simulated Mac: the Zorivode account page's note and the worker's answer to its button, the
// wizard's in-person request on a linked Mac, the in-person card once the worker has linked the
// Mac (with the built daemon), the accounts' admin buttons, a service reply the worker refuses, an
// address too long to keep, and an uninstall without the daemon: what it claims, and nothing
// changed when its script cannot run.

#include <filesystem>
#include <memory>

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "BuiltWorkerFixture.h"
#include "SimulatedMac.h"
#include "StandInService.h"
#include "link/LocalPasswords.h"
#include "setup/GuardianAccountPage.h"
#include "setup/SetupLayout.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

const std::string onItsWay = "Created. The password is on its way to your Zorivode's page.";

class WorkerEndToEndTest : public BuiltWorkerFixture {
protected:
    void SetUp() override {
        BuiltWorkerFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        daemon.answer([](const StandInDaemon::Words&) { return Reply{true, "Saved."}; });
    }

    /// Rules for `anna`, registered with the service or not; each with a Zorivode account of its own
    /// ("zori" linked, "zeno" not), so both can be made on one Mac.
    static Settings rules(bool linked) {
        Settings s = Settings::defaults("anna");
        s.guardian = linked ? "zori" : "zeno";
        s.guardianService.baseURL = "http://127.0.0.1:9";  // nothing listens: the service is not asked
        if (linked) {
            s.guardianService.installID = "install-1";
            s.guardianService.installKey = "key-1";
            s.guardianService.memberEmail = "anna@example.com";
            s.guardianService.memberStatus = "verified";
        }
        return s;
    }

    /// Runs one of the model's operations that take a `done` and waits for it.
    static void finish(const std::function<void(std::function<void()>)>& operation) {
        bool finished = false;
        operation([&] { finished = true; });
        ASSERT_TRUE(waitFor([&] { return finished; }));
    }
};

TEST_F(WorkerEndToEndTest, TheAccountPagesNoteSaysWhereTheWorkerPutsThePassword) {
    // Neither invited nor accepted: only the link decides where the password goes.
    for (bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "linked" : "not linked");
        store(rules(linked));
        daemon.clear();
        forgetModel();
        SetupModel& m = model();
        // The page draws the worker's facts, as it does while the window is unlocked.
        ASSERT_EQ(call("ping")["ok"], true);
        finish([&](auto done) { m.refresh(false, done); });
        auto page = std::make_unique<GuardianAccountPage>(m);
        const std::string note = page->createNoteLabel()->text().toStdString();
        const bool promisesPage = note.find("your Zorivode's page") != std::string::npos;
        const bool promisesShown = note.find("shown once") != std::string::npos;
        EXPECT_EQ(promisesPage, linked) << note;
        EXPECT_EQ(promisesShown, !linked) << note;

        const int refreshes = m.refreshCount();
        page->createButton()->click();
        ASSERT_TRUE(waitFor([&] { return m.refreshCount() > refreshes; }));
        EXPECT_EQ(m.problem(), "");
        // Shown once exactly when the note said so; else it went to the daemon for the page.
        EXPECT_EQ(m.secrets().card.has_value(), promisesShown);
        EXPECT_EQ(m.notice(), linked ? onItsWay : "Created.");
        EXPECT_EQ(daemon.requests("handover").size(), linked ? 1u : 0u);
        EXPECT_TRUE(m.status().value("guardianExists", false));
    }
}

TEST_F(WorkerEndToEndTest, OnALinkedMacTheInPersonRequestStillHandsThePasswordToTheZorivodesPage) {
    store(rules(true));
    // The request as the wizard's in-person step sends it.
    Json reply = call("createGuardian", Json{{"inPerson", true}});
    EXPECT_EQ(reply, (Json{{"ok", true}, {"text", onItsWay}}));
    EXPECT_FALSE(model().secrets().card.has_value()) << "never on this screen";
    EXPECT_EQ(model().notice(), onItsWay);
    const auto handovers = daemon.requests("handover");
    ASSERT_EQ(handovers.size(), 1u);
    ASSERT_EQ(handovers[0].size(), 4u);
    EXPECT_EQ(handovers[0][1], "password");
    EXPECT_EQ(handovers[0][3], "zori");
    EXPECT_TRUE(LocalPasswords::works("zori", handovers[0][2]));
}

TEST_F(WorkerEndToEndTest, OnceTheWorkerHasLinkedTheMacTheInPersonCardIsNoLongerOffered) {
    // The built daemon on a Mac of its own, and the worker on the same Mac.
    SimulatedMac mac;
    StandInService service;
    ASSERT_TRUE(installMacTools(mac.rootPath()));
    Settings s = Settings::parse(mac.root().read("Library/quindle/settings.json"));
    s.guardian = "zori";
    s.guardianService.baseURL = service.baseURL();
    mac.root().write("Library/quindle/settings.json", s.json());
    ASSERT_TRUE(mac.start()) << mac.diagnostics();
    setEnv("QUINDLE_SIM_ROOT", mac.rootPath());
    setEnv("QUINDLE_SOCKET", mac.socketPath());
    socketPath = mac.socketPath();
    SetupModel& m = model();
    // Whether the window offers the card.
    auto offered = [&] {
        finish([&](auto done) { m.loadLocal(done); });
        return SetupLayout::cards(m).inPerson;
    };

    // Not linked: the account is made with its password shown in person, so the card is offered
    // (what the worker then gives for it, its own tests show).
    ASSERT_EQ(call("createGuardian", Json{{"inPerson", true}})["ok"], true) << m.problem();
    EXPECT_TRUE(offered());

    // The worker links the Mac (the account has no Zorivode yet). The daemon's very next answers
    // follow the file the worker wrote, without waiting for its next look.
    service.answer("POST", "/v1/installs/join", {200, R"({"installId":"i-1","installKey":"k-1"})"});
    ASSERT_EQ(call("joinAccount", Json{{"token", "t-1"}, {"email", "anna@example.com"}, {"name", "Anna"}})["ok"], true)
        << m.problem();
    EXPECT_FALSE(offered());
    EXPECT_FALSE(m.local().passwordPending);
    // And the worker would indeed refuse the card's request.
    finish([&](auto done) { m.showNewPasswordToGuardian(done); });
    EXPECT_FALSE(m.inPersonShowing());
    EXPECT_EQ(m.problem(), "Your Zorivode gets the password on their page.");
}

TEST_F(WorkerEndToEndTest, TheAccountButtonsChangeTheAdminGroupAndSaySoOnlyWhenItHoldsTheChange) {
    store(rules(false));
    root.write("private/etc/passwd", "anna:*:501:20::/Users/anna:/bin/zsh\n");
    root.write("private/var/db/dslocal/nodes/Default/users/anna", "");
    root.write("sim/users", "anna\n");
    struct Case {
        const char* op;
        std::string user;
        std::string refused;  ///< a tool call the simulated Mac refuses
        std::string problem;  ///< empty: it succeeds
        std::string notice;
        bool admin;           ///< anna in the group afterwards
    };
    const Case cases[] = {
        {"makeAdmin", "anna", "", "", "'anna' is an administrator.", true},
        {"makeStandard", "anna", "", "", "'anna' is now standard.", false},
        {"makeAdmin", "anna", "exit 0: dseditgroup -o edit -a", "macOS did not make that change.", "", false},
        {"makeAdmin", "root", "", "No such account.", "", false},
        {"makeAdmin", "nobody-here", "", "No such account.", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.user + " " + c.refused);
        root.write("sim/fail", c.refused + "\n");
        EXPECT_EQ(call(c.op, Json{{"user", c.user}})["ok"], c.problem.empty());
        EXPECT_EQ(model().problem(), c.problem);
        if (c.problem.empty()) {
            EXPECT_EQ(model().notice(), c.notice);
        }
        EXPECT_EQ(root.read("sim/admins").find("anna") != std::string::npos, c.admin);
    }
}

TEST_F(WorkerEndToEndTest, AServiceReplyRefusedForItsSizeIsToldAsRefusedNotAsUnreachable) {
    StandInService service;
    struct Case {
        const char* op;
        bool linked;
        Json params;
        std::string path;
        Json reply;
        std::string why;
    };
    const Case cases[] = {
        {"joinAccount", false, Json{{"token", "t-1"}, {"email", "anna@example.com"}}, "/v1/installs/join",
         Json{{"installId", "i-1"}, {"installKey", "k-1"}, {"guardianEmail", std::string(255, 'z')}},
         "the service sent a guardianEmail of more than 254 bytes"},
        {"nameGuardian", true, Json{{"email", "zoe@example.com"}}, "/v1/installs/guardian",
         Json{{"guardianStatus", std::string(65, 'a')}}, "the service sent a guardianStatus of more than 64 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.op);
        Settings s = rules(c.linked);
        s.guardianService.baseURL = service.baseURL();
        store(s);
        const std::string before = root.read("Library/quindle/settings.json");
        service.answer("POST", c.path, {200, c.reply.dump()});
        EXPECT_EQ(call(c.op, c.params)["ok"], false);
        EXPECT_EQ(model().problem(), "The Zorivode service answered, but its reply was refused (" + c.why + ").");
        EXPECT_EQ(root.read("Library/quindle/settings.json"), before);
    }
}

// The address the Member signs in with is kept in the rules and said back: one longer than any mail
// path carries is refused by the worker before the service is asked, and the window says why.
TEST_F(WorkerEndToEndTest, AnAddressTooLongToKeepIsRefusedBeforeTheServiceIsAsked) {
    StandInService service;
    Settings s = rules(false);
    s.guardianService.baseURL = service.baseURL();
    store(s);
    const std::string before = root.read("Library/quindle/settings.json");
    const std::string address = std::string(3000, 'a') + "@example.com";
    EXPECT_EQ(call("joinAccount", Json{{"token", "t-1"}, {"email", address}, {"name", "Anna"}})["ok"], false);
    EXPECT_EQ(model().problem(), "That does not look like an email address.");
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(root.read("Library/quindle/settings.json"), before);
}

TEST_F(WorkerEndToEndTest, AnUninstallWithoutTheDaemonSaysWhatItDidAndChangesNothingWhenItCannotRun) {
    // Nothing answers on the socket, so the worker runs the installed uninstall script itself,
    // and gives back the administrator rights the daemon took from anna, a standard account.
    setEnv("QUINDLE_SOCKET", (root / "nobody.sock").string());
    socketPath = (root / "nobody.sock").string();
    store(rules(false));
    root.write("private/etc/passwd", "anna:*:501:20::/Users/anna:/bin/zsh\n");
    root.write("private/var/db/dslocal/nodes/Default/users/anna", "");
    root.write("sim/users", "anna\n");
    const fs::path script = root / "Library/quindle/uninstall.sh";
    struct Case {
        const char* what;
        bool bash;
        std::string script;
        std::string problem;  ///< empty: it succeeds
        bool adminAgain;
    };
    const Case cases[] = {
        {"no shell to run it", false, "exit 4\n",
         "The uninstall script at " + script.string() + " could not be started: there is no shell at " +
             (root / "bin/bash").string() + ". Nothing was changed.",
         false},
        {"it fails without a word", true, "exit 4\n",
         "The uninstall script at " + script.string() + " failed (exit status 4) without saying why.", true},
        {"it runs", true, "exit 0\n", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        root.write("sim/admins", "");
        root.write("Library/quindle/uninstall.sh", c.script);
        fs::permissions(script, fs::perms(0755));
        if (c.bash && !fs::exists(root / "bin/bash")) {
            fs::create_directories(root / "bin");
            fs::create_symlink("/bin/bash", root / "bin/bash");
        }
        finish([&](auto done) { model().uninstall(done); });
        EXPECT_EQ(model().problem(), c.problem);
        if (c.problem.empty()) {
            EXPECT_EQ(model().notice(), "Quindle is removed from this Mac, and you're an administrator again. Move "
                                        "the Quindle app to the Bin to finish.");
        }
        EXPECT_EQ(root.read("sim/admins").find("anna") != std::string::npos, c.adminAgain);
    }
}

}  // namespace
}  // namespace quindle::test
