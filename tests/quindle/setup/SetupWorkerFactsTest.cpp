// What the set-up worker reads of the Mac, the daemon and the service: the fact readers behind
// `status`, `me` and `chrome`, and the operations `status`, `accounts`, `me`, `chrome` and
// `summary`.

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "WorkerFixture.h"
#include "base/Time.h"

namespace quindle::test {
namespace {

// Asks the set-up worker what it knows of the Mac, the daemon and the service, and compares the
// JSON it returns. A test writes files into the box, adds accounts or replaces the daemon's and
// the service's replies, then sends an operation. Many tests change one of these between two
// requests, so an answer has to reflect the state at that moment. Replies and files must be in
// place before the request that depends on them. Where an operation should leave the settings
// alone, the inode of their file is compared before and after.
double nowSeconds() { return SystemClock().now().secondsSince1970; }

// ---- the installed version --------------------------------------------------------------------

TEST_F(WorkerTest, TheInstalledVersionIsTakenOnlyWhenItLooksLikeOne) {
    // One run of the installed tool: what it prints, its exit status, and the version the worker
    // should report, empty when the output is not taken.
    struct Case {
        std::string printed;
        int status;
        std::string version;
    };
    const std::vector<Case> cases = {
        {"0.9.59\n", 0, "0.9.59"},
        {"0.9\n", 0, "0.9"},
        {"\n\n  0.9.60  \nquindle 0.9.60\n", 0, "0.9.60"},  // the first line with anything on it
        {"v0.9.59\n", 0, ""},
        {"0.9.59.1\n", 0, ""},
        {"0.9.59 beta\n", 0, ""},
        {"quindle 0.9.59\n", 0, ""},
        {"9\n", 0, ""},
        {"0.9.59\n", 1, ""},
        {"", 0, ""},
    };
    for (const auto& c : cases) {
        box.write("Library/quindle/quindle", "#!/bin/sh\n[ \"$1 $2\" = \"version --short\" ] || exit 64\nprintf '" +
                                                 c.printed + "'\nexit " + std::to_string(c.status) + "\n");
        // The script can only be run with the execute permission, which this sets for the owner.
        std::filesystem::permissions(box / "Library/quindle/quindle", std::filesystem::perms::owner_all);
        // No settings are stored in this test, so the version has to be reported without them.
        EXPECT_EQ(ask({{"op", "status"}})["version"], c.version) << c.printed << " exit " << c.status;
    }
    std::filesystem::remove(box / "Library/quindle/quindle");
    EXPECT_EQ(ask({{"op", "status"}})["version"], "") << "no tool at all";
}

TEST_F(WorkerTest, StatusWithoutSettingsHoldsOnlyTheFourBasicKeys) {
    // The daemon does answer here, but with a refusal, and that must count as not running.
    daemon.answer([](const auto&) { return Reply{false, "no"}; });
    // Equality on the whole object is what proves that no further keys are present.
    EXPECT_EQ(ask({{"op", "status"}}), (Json{{"ok", true}, {"installed", false}, {"running", false}, {"version", ""}}));
    // An empty file is enough for "installed": its presence counts, not its content.
    box.write("Library/quindle/quindled", "");
    daemon.answer([](const auto&) { return Reply{true, "fine"}; });
    Json status = ask({{"op", "status"}});
    EXPECT_EQ(status["installed"], true);
    EXPECT_EQ(status["running"], true);
    // Two operations led to two questions, so the first refusal was not remembered for the second
    // answer.
    EXPECT_EQ(daemon.requests("status").size(), 2u);
}

// ---- the browsers ----------------------------------------------------------------------------

class WorkerBrowserTest : public WorkerTest {
protected:
    // Puts anna at the screen: the console file holds 501, her user number, and the mark below
    // lies in her home folder. Tests change that number to stand for somebody else.
    void SetUp() override {
        WorkerTest::SetUp();
        // The skip in the base class does not end this function, so it returns before planting
        // anything.
        if (IsSkipped()) return;
        account("anna", 501, "Anna");
        store(rules());
        box.write("dev/console", "501\n");
    }
    const std::string mark =
        "Users/anna/Library/Containers/studio.ostrel.quindle.bar.safari/Data/Library/Caches/safari-seen";
    /// Leaves the mark with this text, last modified `ago` seconds ago.
    void leaveMark(const std::string& text, double ago) {
        // Writing comes first, because it would set a fresh modification time over the one chosen
        // below.
        box.write(mark, text);
        const double at = nowSeconds() - ago;
        timeval times[2];
        // Both the access and the modification time are set. Fractions are cut off, so a mark may
        // be up to a second older than asked, which does not matter as the ages used lie far from
        // the limit.
        times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(at);
        times[0].tv_usec = times[1].tv_usec = 0;
        ASSERT_EQ(::utimes((box / mark).c_str(), times), 0);
    }
    // Tells from the recorded calls whether the directory was asked for a home folder. The length
    // is tested first because shorter calls have no fifth word.
    bool readsHomeFolder() const {
        for (const auto& call : calls())
            if (call.size() >= 5 && call[0] == "dscl" && call[4] == "NFSHomeDirectory") return true;
        return false;
    }
};

TEST_F(WorkerBrowserTest, SafariMarksCountAsSeenForADayAndSayFullAccessWhateverTheirAge) {
    struct Case {
        std::string text;
        double ago;
        bool seen, full;
    };
    // A day is 86400 seconds: 23 hours are 82800 and count as seen, 25 hours are 90000 and do not.
    // Full access depends on the text alone, so the old "full" mark still reports it, while a
    // fresh "partial" or empty one does not.
    const std::vector<Case> cases = {
        {"full", 23 * 3600, true, true},
        {"full", 25 * 3600, false, true},
        {"partial", 23 * 3600, true, false},
        {"partial private", 60, true, false},
        {"", 60, true, false},
        {"full", -3600, true, true},  // from the future
    };
    for (const auto& c : cases) {
        leaveMark(c.text, c.ago);
        Json status = ask({{"op", "status"}});
        EXPECT_EQ(status["safariSeen"], c.seen) << c.text << " " << c.ago;
        EXPECT_EQ(status["safariFull"], c.full) << c.text << " " << c.ago;
    }
    // With no mark at all, both facts must be false and the answer must still come.
    std::filesystem::remove(box / mark);
    Json status = ask({{"op", "status"}});
    EXPECT_EQ(status["safariSeen"], false);
    EXPECT_EQ(status["safariFull"], false);
}

// The mark lies in the person's home folder, which the worker reads as root: whatever they put
// there, a FIFO, a folder, a link to a device or a huge file, the worker answers at once and
// takes it for no word of full access.
TEST_F(WorkerBrowserTest, NothingAtTheSafariMarkHoldsTheWorker) {
    // Each kind plants something at the mark that a plain read could hang on: opening a FIFO for
    // reading waits for a writer, and /dev/zero has no end.
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path&)> plant;
        std::optional<bool> seen;  ///< a sign of life just made still counts; a device's age is its own
    } kinds[] = {
        {"a FIFO", [](const std::filesystem::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0); }, true},
        {"a folder", [](const std::filesystem::path& at) { std::filesystem::create_directories(at / "inside"); }, true},
        {"a link to /dev/zero", [](const std::filesystem::path& at) { std::filesystem::create_symlink("/dev/zero", at); },
         std::nullopt},
        {"a file of 200 MB",
         [](const std::filesystem::path& at) {
             // The file begins with "full" and goes on with zero bytes up to 209715200 in all, so
             // looking only at its first bytes would wrongly report full access.
             std::ofstream(at) << "full";
             std::filesystem::resize_file(at, 200 * 1024 * 1024);  // sparse: no room taken
         },
         true},
    };
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.what);
        // The previous round may have left a folder with something in it, which a plain remove
        // would not delete. A link is removed itself, not what it points to.
        std::filesystem::remove_all(box / mark);
        std::filesystem::create_directories((box / mark).parent_path());
        kind.plant(box / mark);
        // The request is sent and the reply line fetched separately, so that silence from the
        // worker becomes a failed assertion with its own message.
        ASSERT_TRUE(worker().send(R"({"op":"status"})"));
        const auto line = worker().line();
        ASSERT_TRUE(line) << "the worker did not answer";
        const Json status = json::parse(*line);
        EXPECT_EQ(status["safariFull"], false);
        // For the device no expectation is set, because its modification time belongs to the
        // system the test runs on.
        if (kind.seen) {
            EXPECT_EQ(status["safariSeen"], *kind.seen);
        }
    }
}

TEST_F(WorkerBrowserTest, AtTheLoginWindowSafariIsNotSeenAndNoHomeFolderIsLookedUp) {
    leaveMark("full", 60);
    // First shows that the mark is found and the home folder looked up with anna at the screen.
    // Without this, the negative results below would prove nothing.
    ASSERT_EQ(ask({{"op", "status"}})["safariSeen"], true);
    ASSERT_TRUE(readsHomeFolder());
    // Clears the recorded calls, so a lookup found later can only come from the next request.
    box.write("sim/calls", "");

    // Number 0 at the console stands for the login window. The mark is still fresh and in place,
    // so only the console can change the answer.
    box.write("dev/console", "0\n");
    Json status = ask({{"op", "status"}});
    EXPECT_EQ(status["safariSeen"], false);
    EXPECT_EQ(status["safariFull"], false);
    EXPECT_FALSE(readsHomeFolder());
}

TEST_F(WorkerBrowserTest, TheMarkIsLookedForInTheDirectorysHomeFolder) {
    // The directory moved anna's home; the mark in the old place no longer counts.
    leaveMark("full", 60);
    // The user number stays 501 and only the home folder differs, so a path built from the account
    // name would still find the old mark and fail here.
    box.write("private/etc/passwd", "anna:*:501:20:Anna:/Users/elsewhere:/bin/zsh\n");
    EXPECT_EQ(ask({{"op", "status"}})["safariSeen"], false);
    // Someone the directory does not know at the screen.
    box.write("dev/console", "777\n");
    // Number 777 has no entry in the directory, so there is no home folder to look in, and the
    // answer is a plain false.
    EXPECT_EQ(ask({{"op", "status"}})["safariSeen"], false);
}

TEST_F(WorkerBrowserTest, ChromeCountsAsSeenWhenTheDaemonHeardFromItWithinADay) {
    // The daemon's answer is worked out when it is asked, so the worker's "now" is at most a
    // moment later; the time is rounded down, never up, to whole milliseconds.
    auto secondsAgo = [](double ago) {
        // Rounding up could make the reported time a little later and the age a little less than
        // 86400 seconds, which would turn the "not seen" case into "seen".
        return [ago] { return text::format("%.3f", std::floor((nowSeconds() - ago) * 1000) / 1000); };
    };
    // Gives the current time without a fraction, followed by the chosen text, to try both a valid
    // whole number and one with something after it.
    auto wholeSecondsNow = [](std::string after) {
        return [after] { return std::to_string(static_cast<int64_t>(nowSeconds())) + after; };
    };
    auto fixed = [](std::string text) { return [text] { return text; }; };
    struct Case {
        std::string name;
        bool ok;
        // A function and not a string, since the time in it has to be taken when the daemon is
        // asked.
        std::function<std::string()> text;
        bool seen;
    };
    // The limit itself is outside: an age of 86400 seconds is no longer seen. The case just inside
    // it leaves one second for the worker to ask and compare. Text after the number or a refusal
    // makes even a current time count for nothing.
    const std::vector<Case> cases = {
        {"empty", true, fixed(""), false},
        {"86399 s ago", true, secondsAgo(86399), true},
        {"86400 s ago", true, secondsAgo(86400), false},
        {"just now, whole seconds", true, wholeSecondsNow(""), true},
        {"not a number", true, fixed("yesterday"), false},
        {"a number and more", true, wholeSecondsNow(" s"), false},
        {"refused", false, wholeSecondsNow(""), false},
    };
    for (const auto& c : cases) {
        daemon.answer([&](const StandInDaemon::Words& words) {
            // Only the question about chrome gets the case's text. Other questions, such as the
            // one about the daemon's own state, get a plain yes, so they cannot influence the
            // result.
            if (words == StandInDaemon::Words{"seen", "chrome"}) return Reply{c.ok, c.text()};
            return Reply{true, ""};
        });
        EXPECT_EQ(ask({{"op", "chrome"}})["extensionSeen"], c.seen) << c.name;
        // Both operations report this fact and must agree in every case.
        EXPECT_EQ(ask({{"op", "status"}})["extensionSeen"], c.seen) << c.name;
    }
}

TEST_F(WorkerBrowserTest, TheChromeProfileFileVaultAndGuestAreReadFromTheirTools) {
    // Everything starts off, so the true values further down can only come from the three files
    // written in between.
    Json status = ask({{"op", "status"}});
    EXPECT_EQ(status["chrome"], false);
    EXPECT_EQ(status["fileVault"], false);
    EXPECT_EQ(status["guest"], false);
    // The profile and the extension are separate facts. This is the whole answer of the operation
    // when neither is there.
    EXPECT_EQ(ask({{"op", "chrome"}}), (Json{{"ok", true}, {"installed", false}, {"extensionSeen", false}}));

    // The profile's identifier in the list of profiles is what makes "chrome" in the status, and
    // "installed" in the other operation, true.
    box.write("sim/profiles", "studio.ostrel.quindle.chrome\n");
    box.write("sim/filevault", "on\n");
    box.write("sim/guest", "1");
    status = ask({{"op", "status"}});
    EXPECT_EQ(status["chrome"], true);
    EXPECT_EQ(status["fileVault"], true);
    EXPECT_EQ(status["guest"], true);
    EXPECT_EQ(ask({{"op", "chrome"}})["installed"], true);
}

// ---- accounts and administrators ---------------------------------------------------------------

TEST_F(WorkerTest, OtherAdminsNeverHoldTheZorivode) {
    account("anna", 501, "Anna");
    account("guardian", 502, "Zorivode");
    account("bob", 503, "Bob");
    account("carol", 504, "Carol");
    // Listed in another order than the accounts were made, to show which order the answer keeps.
    for (auto name : {"guardian", "anna", "carol"}) list("admins", name);
    store(rules());
    Json status = ask({{"op", "status"}});
    // The configured account is left out although it is an administrator, and bob because he is
    // not one.
    EXPECT_EQ(status["otherAdmins"], (Json{"anna", "carol"}));
    EXPECT_EQ(status["guardianExists"], true);
    EXPECT_EQ(status["guardianAdmin"], true);
    EXPECT_EQ(status["me"], "anna");
    EXPECT_EQ(status["guardian"], "guardian");
    EXPECT_EQ(status["memberEmail"], "");

    Settings other = rules();
    // No account has this name, so the account called "guardian" is now an administrator like the
    // others.
    other.guardian = "keeper";
    store(other);
    status = ask({{"op", "status"}});
    // The order is that of the accounts, 501, 502 and 504. The administrator list would put
    // guardian first, and the alphabet would put it last.
    EXPECT_EQ(status["otherAdmins"], (Json{"anna", "guardian", "carol"}));
    EXPECT_EQ(status["guardianExists"], false);
    EXPECT_EQ(status["guardianAdmin"], false);
}

TEST_F(WorkerTest, AccountsNameTheZorivodesAccountWithOrWithoutSettings) {
    account("anna", 501, "Anna");
    Json listed = ask({{"op", "accounts"}});
    // Without settings the name falls back to "guardian", even though the list holds only anna and
    // no such account exists.
    EXPECT_EQ(listed["guardian"], "guardian");
    EXPECT_EQ(listed["accounts"].size(), 1u);
    Settings s = rules();
    s.guardian = "keeper";
    store(s);
    // Once settings are stored their name is used, again without an account to match it.
    EXPECT_EQ(ask({{"op", "accounts"}})["guardian"], "keeper");
}

// ---- summary ---------------------------------------------------------------------------------

TEST_F(WorkerTest, SummaryLinesMarkHiddenAccountsAndTheOnlyAdministrator) {
    account("anna", 501, "Anna");
    account("guardian", 502, "Zorivode");
    // Without a full name the summary line must leave out the brackets altogether, as in the third
    // expected line.
    account("bob", 503);  // no full name
    list("admins", "guardian");
    list("hidden", "guardian");
    list("hidden", "bob");
    list("tokens", "anna");
    store(rules());
    Json summary = ask({{"op", "summary"}});
    EXPECT_EQ(summary["ok"], true);
    // Being hidden is expected of the configured account and marked so, while for bob it stands
    // out in capitals. FileVault being off is in capitals too, a guest account being off is not.
    EXPECT_EQ(summary["lines"], (Json{
                                    "anna (Anna): admin no, hidden no, secure token yes",
                                    "guardian (Zorivode): admin yes, hidden yes (by design), secure token no",
                                    "bob: admin no, hidden YES, secure token no",
                                    "guest account: off; FileVault: OFF",
                                    "administrators: guardian",
                                }));
    // Guardian is the single entry in the administrator list, so the flag is true. Whether
    // accounts are hidden has no part in it.
    EXPECT_EQ(summary["onlyGuardianAdmin"], true);
    EXPECT_NE(box.read("Library/quindle/quindle.log").find("  setup: setup finished; administrators: guardian\n"),
              std::string::npos);
    EXPECT_TRUE(service.requests().empty()) << "the Zorivode has not accepted, so nothing is sent";
}

TEST_F(WorkerTest, OnlyGuardianAdminNeedsExactlyTheZorivodeAsAdministrator) {
    account("anna", 501, "Anna");
    account("guardian", 502, "Zorivode");
    store(rules());
    struct Case {
        std::vector<std::string> admins;
        bool only;
    };
    // An empty list is not enough, and neither is the right account beside another one: the list
    // must hold that account and nothing else.
    for (const auto& c :
         std::vector<Case>{{{}, false}, {{"guardian"}, true}, {{"anna", "guardian"}, false}, {{"anna"}, false}}) {
        std::string names;
        for (const auto& n : c.admins) names += n + "\n";
        // Replaces the whole list in each round, so administrators from the case before do not
        // linger.
        box.write("sim/admins", names);
        EXPECT_EQ(ask({{"op", "summary"}})["onlyGuardianAdmin"], c.only) << names;
    }
}

TEST_F(WorkerTest, SummaryTakesTheDaemonsWaitingLinesAndTellsAnAcceptedZorivode) {
    account("anna", 501, "Anna");
    Settings s = verified();
    // The link has to be accepted for the summary to be sent at all. The earlier summary test
    // covers the other side, where no request is made.
    s.guardianService.status = "accepted";
    store(s);
    service.answer("POST", "/v1/summary", {200, "{}"});
    std::string waiting = "Nothing is waiting.\nreally";
    // The reply reads the waiting text by reference, so assigning to it later changes the next
    // answer without setting up the daemon again.
    daemon.answer([&](const StandInDaemon::Words& words) {
        return words.front() == "waiting" ? Reply{true, waiting} : Reply{true, ""};
    });
    // A reply that opens with "Nothing" means an empty list, and the second line must not slip
    // through as an entry.
    EXPECT_EQ(ask({{"op", "summary"}})["waiting"], Json::array());
    waiting = "change · delay 1h, in 5 h\n\nopen news, in 2 min\n";
    // One entry comes from each line. The empty line in the middle and the final line break add
    // none.
    EXPECT_EQ(ask({{"op", "summary"}})["waiting"], (Json{"change · delay 1h, in 5 h", "open news, in 2 min"}));
    auto sent = service.requests();
    // Each of the two summaries was sent, so an earlier success does not stop the next one.
    ASSERT_EQ(sent.size(), 2u);
    // The service gets the summary lines joined by line breaks, without the waiting entries.
    // Nobody was made administrator here, so the last line ends after the colon and a space.
    EXPECT_EQ(
        json::parse(sent[0].body)["text"],
        "anna (Anna): admin no, hidden no, secure token no\nguest account: off; FileVault: OFF\nadministrators: ");

    // A service that fails and a daemon that is gone change nothing of the answer's shape.
    service.answer("POST", "/v1/summary", {500, "{}"});
    daemon.answer([](const auto&) { return Reply{false, "Nothing today"}; });
    Json summary = ask({{"op", "summary"}});
    // Neither failure may fail the operation: the lines describe the Mac itself, and sending them
    // on is an extra.
    EXPECT_EQ(summary["ok"], true);
    EXPECT_EQ(summary["waiting"], Json::array());
}

TEST_F(WorkerTest, SummaryAndMeNeedTheSettings) {
    EXPECT_EQ(ask({{"op", "summary"}}), (Json{{"ok", false}, {"text", "not installed"}}));
    EXPECT_EQ(ask({{"op", "me"}}), (Json{{"ok", false}, {"text", "not installed"}}));
    // The file exists and is valid JSON, but a number stands where a name belongs. The answer must
    // be the same as with no file.
    box.write("Library/quindle/settings.json", "{\"me\": 5}");
    EXPECT_EQ(ask({{"op", "me"}}), (Json{{"ok", false}, {"text", "not installed"}})) << "a document that does not read";
}

// ---- me --------------------------------------------------------------------------------------

TEST_F(WorkerTest, MeOnAnUnregisteredMacAsksNobodyAndWritesNothing) {
    account("anna", 501, "Anna Example");
    store(rules());
    // The inode shows whether the settings file was replaced by a new one, even if its content
    // stayed the same.
    const ino_t before = settingsInode();
    Json me = ask({{"op", "me"}});
    // The whole object is compared, so a key added to or dropped from this answer has to be
    // changed here too. The delays are in seconds: 86400 is one day and 604800 is seven. The full
    // name comes from the account, the other personal facts are empty because nothing is
    // registered.
    EXPECT_EQ(me, (Json{
                      {"ok", true},
                      {"memberEmail", ""},
                      {"memberStatus", ""},
                      {"guardianEmail", ""},
                      {"guardianStatus", ""},
                      {"me", "anna"},
                      {"guardian", "guardian"},
                      {"linked", false},
                      {"escrow", false},
                      {"contact", ""},
                      {"contactStatus", ""},
                      {"held", Json::array()},
                      {"escrowDelays", {{"admin", 86400}, {"loosening", 86400}, {"guardianChange", 604800}}},
                      {"pendingGuardian", ""},
                      {"pendingGuardianAt", ""},
                      {"fullName", "Anna Example"},
                      {"otherMacs", Json::array()},
                      {"confirmed", Json::array()},
                      {"offered", Json::array()},
                      {"mdm", {{"available", false}, {"enrolled", false}, {"recoveryLock", ""}, {"why", ""}}},
                  }));
    // Without a registration there is nothing to ask about, so not even a failed attempt may reach
    // the service.
    EXPECT_TRUE(service.requests().empty());
    EXPECT_EQ(settingsInode(), before);
}

TEST_F(WorkerTest, MeWritesTheSettingsOnlyWhenTheServiceChangedTheLink) {
    Settings s = verified();
    // These stored values match the first reply below field by field. A difference in any of them
    // would be a change and cause a write.
    s.guardianService.guardianEmail = "zori@example.com";
    s.guardianService.status = "invited";
    store(s);
    // The service says what this Mac already knows: nothing is written.
    service.answer("GET", "/v1/installs/me", {200, R"({"guardianStatus":"invited","guardianEmail":"zori@example.com",
                             "memberEmail":"anna@example.com","memberStatus":"verified"})"});
    // Taken after the settings were stored, so that only the worker's own writing can alter it.
    const ino_t before = settingsInode();
    EXPECT_EQ(ask({{"op", "me"}})["guardianStatus"], "invited");
    EXPECT_EQ(settingsInode(), before);

    // The Zorivode accepted; the service knows neither address: the stored ones stay.
    service.answer(
        "GET", "/v1/installs/me",
        {200, R"({"guardianStatus":"accepted","memberStatus":"verified","otherMacs":[{"deviceName":"Anna's iMac"}],
                             "confirmed":{"recoveryKey":true,"password":true,"other":false},
                             "offered":["password"],
                             "mdm":{"available":true,"enrolled":false,"recoveryLock":"set","why":"w"},
                             "guardianChange":{"email":"new@example.com","appliesAt":1772000000}})"});
    // One reply now brings a new status and a pending change, and leaves out both addresses.
    Json me = ask({{"op", "me"}});
    EXPECT_NE(settingsInode(), before);
    // Read back from the file, to show that the change was merged into the stored link: the status
    // is new, while the addresses missing from the reply and the install key are unchanged.
    const GuardianLink link = stored().guardianService;
    EXPECT_EQ(link.status, "accepted");
    EXPECT_EQ(link.guardianEmail, "zori@example.com");
    EXPECT_EQ(link.memberEmail, "anna@example.com");
    EXPECT_EQ(link.installKey, "key-1");
    EXPECT_EQ(link.pendingGuardian, "new@example.com");
    EXPECT_EQ(me["guardianStatus"], "accepted");
    EXPECT_EQ(me["guardianEmail"], "zori@example.com");
    EXPECT_EQ(me["memberEmail"], "anna@example.com");
    EXPECT_EQ(me["otherMacs"], (Json{"Anna's iMac"}));
    // The service sends an object of flags and the answer is a list of the names set to true.
    // Password comes first although the reply names recoveryKey first, and the false entry is
    // dropped.
    EXPECT_EQ(me["confirmed"], (Json{"password", "recoveryKey"}));
    EXPECT_EQ(me["offered"], (Json{"password"}));
    EXPECT_EQ(me["mdm"], (Json{{"available", true}, {"enrolled", false}, {"recoveryLock", "set"}, {"why", "w"}}));
    EXPECT_EQ(me["pendingGuardian"], "new@example.com");
    EXPECT_EQ(me["pendingGuardianAt"], "Wed 25 Feb 06:13");  // 2026-02-25 06:13:20 UTC, winter in London
    // The stored address is an ordinary one. The next test uses the special escrow address and
    // expects true.
    EXPECT_EQ(me["escrow"], false);
}

TEST_F(WorkerTest, MeWithAnUnreachableServiceAnswersFromWhatIsStored) {
    Settings s = verified();
    // This address alone is what turns "escrow" true in the answer. The stored link has no
    // separate flag set for it here.
    s.guardianService.guardianEmail = std::string(escrowGuardianEmail);
    s.guardianService.status = "accepted";
    s.guardianService.contact = "carol@example.com";
    store(s);
    // The service answers with an error status, which must be treated as no news and not as a
    // reason to fail or to clear the link.
    service.answer("GET", "/v1/installs/me", {503, R"({"error":"down"})"});
    const ino_t before = settingsInode();
    Json me = ask({{"op", "me"}});
    EXPECT_EQ(me["ok"], true);
    EXPECT_EQ(me["escrow"], true);
    EXPECT_EQ(me["contact"], "carol@example.com");
    // The other Macs are known from the service's reply alone, so without one the list is empty,
    // while the contact above comes from the stored settings.
    EXPECT_EQ(me["otherMacs"], Json::array());
    EXPECT_EQ(settingsInode(), before);
}

TEST_F(WorkerTest, MeListsTheHeldSecretsInTheirOrder) {
    store(rules());
    // A held secret is recognised by the name of its file, and the answer lists that name, not the
    // content.
    box.write("Library/quindle/held/recoveryKey", "secret");
    EXPECT_EQ(ask({{"op", "me"}})["held"], (Json{"recoveryKey"}));
    box.write("Library/quindle/held/password", "secret");
    box.write("Library/quindle/held/other", "secret");
    // Password comes first although its file was written second. The file called "other" is no
    // known kind of secret and is left out.
    EXPECT_EQ(ask({{"op", "me"}})["held"], (Json{"password", "recoveryKey"}));
}

}  // namespace
}  // namespace quindle::test
