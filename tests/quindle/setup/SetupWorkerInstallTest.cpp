// The payload installation and the worker's browser, app and stop operations, called in-process
// on a simulated Mac: the file tools, launchctl and codesign of tests/standins/mac-tools, the
// visudo, and a stand-in daemon.

#include "setup/SetupWorkerInstall.h"

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>

#include <fnmatch.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "CodeSigning.h"
#include "HostsBlockCases.h"
#include "SetupRoot.h"
#include "StandInDaemon.h"
#include "WorkerFixture.h"
#include "base/Text.h"
#include "base/Version.h"
#include "base/Plist.h"
#include "setup/SetupRun.h"
#include "setup/ChromeHostManifest.h"
#include "services/ReleaseCheck.h"
#include "services/StopCheck.h"
#include "rules/Settings.h"
#include "TestPaths.h"

namespace quindle {
namespace {

namespace fs = std::filesystem;
using test::StandInDaemon;

// Builds an Info.plist whose only varying part is the version. The same text serves the bundle
// being installed and the one already in Applications, so a test makes an installed app newer
// simply by writing info("0.9.60") there.
std::string info(const std::string& version) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "  <key>CFBundleIdentifier</key>\n  <string>studio.ostrel.quindle.bar</string>\n"
           "  <key>CFBundleExecutable</key>\n  <string>QuindleBar</string>\n"
           "  <key>CFBundleShortVersionString</key>\n  <string>" + version + "</string>\n</dict>\n</plist>\n";
}

/// The maker key the tests seal their bundles with.
const std::string testKey(64, '3');

class InstallTest : public test::SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        box.write("Library/quindle/quindle.log", "");
        // Folders every Mac has.
        fs::create_directories(box / "Library/LaunchDaemons");
        fs::create_directories(box / "private/etc/sudoers.d");
        // The daemon hands every request to respond(), which reads silentFor when it is called. A
        // test can therefore set silentFor after SetUp and still change the answers.
        daemon.answer([this](const auto& words) { return respond(words); });
        // The worker's release key is static and shared by the whole test program. It is swapped
        // for the public half of testKey so that bundles sealed by makeApp pass the seal check;
        // without the swap they would be refused as unsigned.
        SetupWorker::releaseKey = *platform::publicKeyOf(testKey);
        makeApp("src/quindle.app", std::string(Version::current));
    }
    void TearDown() override {
        // Puts the maker's real key back, because the static would otherwise carry the test key
        // into whatever test runs next in this process.
        SetupWorker::releaseKey = std::string(ReleaseCheck::makerKey());
        SetupRoot::TearDown();
    }

    /// An application bundle with a whole payload; the path of its executable.
    fs::path makeApp(const std::string& at, const std::string& version, const std::string& executable = "release bar") {
        box.write(at + "/Contents/MacOS/QuindleBar", executable);
        fs::permissions(box / (at + "/Contents/MacOS/QuindleBar"), fs::perms(0755));
        box.write(at + "/Contents/Info.plist", info(version));
        const std::string p = at + "/Contents/Resources/payload/";
        // Each payload file first gets its own name as content, so quindled holds "quindled
        // bytes\n" and a test can tell which file landed where. The writes after this loop replace
        // the sudo rules and the settings templates, which need content the installation can fill
        // in and read.
        for (const auto& name : SetupWorker::payloadFiles) box.write(p + name, name + " bytes\n");
        box.write(p + "quindle.sudoers", "@ME@ ALL=(ALL) NOPASSWD: /usr/local/bin/quindle\n@TEMP_ADMIN@ ALL=(ALL) ALL\n");
        box.write(p + "settings/default.json", Settings::defaults("@ME@").json());
        box.write(p + "settings/trial.json", Settings::defaults("@ME@").json());
        // Sealing comes last because the seal has to cover everything written above. A test that
        // changes a file afterwards must seal the bundle again, unless a broken seal is what it
        // wants. EXPECT is used since ASSERT can't be used in a function that returns a value.
        EXPECT_TRUE(platform::signBundle(box / at, testKey));
        return box / (at + "/Contents/MacOS/QuindleBar");
    }
    std::string payload(const std::string& app = "src/quindle.app") const {
        return (box / (app + "/Contents/Resources/payload")).string();
    }
    // An empty p stands for the payload of the bundle SetUp made. An empty user is passed on as it
    // is, which is how a test installs with no known person.
    Json install(const std::string& user = "anna", const std::string& p = "") {
        return SetupWorker::install(p.empty() ? payload() : p, user, false);
    }

    Reply respond(const std::vector<std::string>& words) {
        if (!words.empty() && words[0] == "status") {
            ++statusAsked;
            // The count goes up before it is compared, so silentFor is the number of status
            // requests that fail first. With 0 the first request succeeds; with 15 requests 1 to
            // 15 fail and the 16th succeeds.
            return {statusAsked > silentFor, "status"};
        }
        return {true, "Protection stops now."};
    }
    // The simulated launchctl keeps one file per loaded job, named after its label, so a job is
    // loaded exactly when its file exists. load() writes that file directly and leaves no
    // launchctl call in the record.
    bool loaded(const std::string& label) const { return fs::exists(box / ("sim/launchd/" + label)); }
    void load(const std::string& label) { box.write("sim/launchd/" + label, "running\n"); }
    /// Nothing the installation leaves behind may stay in its staging folders.
    void expectNoStaging() const {
        for (const auto& e : fs::directory_iterator(box / "Library/quindle"))
            EXPECT_FALSE(text::startsWith(e.path().filename().string(), ".staging-")) << e.path();
    }

    // The box belongs to the base class and so exists before these initialisers use it. The
    // counters below are not reset by SetUp, which matters to a test that runs SetUp more than
    // once.
    StandInDaemon daemon{(box / "q.sock").string()};
    test::ScopedVariable daemonSocket{"QUINDLE_SOCKET", (box / "q.sock").string()};
    int statusAsked = 0;
    int silentFor = 0;
};

// One refusal: arrange spoils the freshly made box, suffix is appended to the payload path, and
// text is the whole answer expected.
struct Refused {
    const char* name;
    std::function<void(const test::Sandbox&)> arrange;
    std::string suffix;
    std::string text;
};

TEST_F(InstallTest, RefusalsChangeNothing) {
    const std::string older = "Quindle 0.9.60 is on this Mac, which is newer than 0.9.59. An older version isn't installed over it.";
    const std::vector<Refused> cases{
        {"missing files name the first missing",
         [](const test::Sandbox& box) {
             // Both files are gone but only one is named, so the check stops at the first missing
             // file. The removal also breaks the bundle's seal, yet the answer is about the file,
             // so the payload's completeness is looked at before its signature.
             fs::remove(box / "src/quindle.app/Contents/Resources/payload/uninstall.sh");
             fs::remove(box / "src/quindle.app/Contents/Resources/payload/quindle.sudoers");
         },
         "", "The app's payload is missing quindle.sudoers."},
        {"trailing slash", [](const test::Sandbox&) {}, "/",
         "That payload isn't inside a Quindle app."},
        {"unsigned", [](const test::Sandbox& box) { box.write("src/quindle.app/Contents/MacOS/QuindleBar", "tampered"); },
         "", std::string(SetupWorker::unsignedCopy)},
        {"older than installed", [](const test::Sandbox& box) { box.write("Applications/quindle.app/Contents/Info.plist", info("0.9.60")); },
         "", older},
        {"visudo refuses",
         [](const test::Sandbox& box) {
             // The bundle is sealed again after the change. Otherwise the broken seal would be
             // reported and visudo would never see the bad rules.
             box.write("src/quindle.app/Contents/Resources/payload/quindle.sudoers", "BAD SYNTAX\n");
             platform::signBundle(box / "src/quindle.app", testKey);
         },
         "", "The sudo rules did not check out."},
        {"a hostile protected user",
         [](const test::Sandbox& box) {
             // The protected user in settings already on the Mac goes before the user passed to
             // install, here "anna". Such a name would reach the sudo rules through @ME@, and its
             // line break would add a line of its own, so the whole installation is refused.
             Settings s = Settings::defaults("anna");
             s.me = "anna ALL=(ALL) NOPASSWD: ALL\nx";
             box.write("Library/quindle/settings.json", s.json());
         },
         "", "The sudo rules did not check out."},
    };
    // The test framework has already run SetUp once and will run TearDown once more at the end, so
    // each round starts with TearDown and then SetUp to keep the two paired. The box itself
    // outlives TearDown, which is why the bundles, settings and call record of the last case are
    // removed by hand in between.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        fs::remove_all(box / "src");
        fs::remove_all(box / "Applications");
        fs::remove(box / "Library/quindle/settings.json");
        // calls() reads this record. Clearing it makes the launchctl check below speak for this
        // case alone.
        fs::remove(box / "sim/calls");
        SetUp();
        // The two jobs are loaded beforehand so that the checks can show a refused installation
        // leaves a running daemon running. The test for launchctl calls goes further: the jobs
        // weren't even stopped and started again.
        load("studio.ostrel.quindle");
        load("studio.ostrel.quindle.watch");
        c.arrange(box);
        Json reply = SetupWorker::install(payload() + c.suffix, "anna", false);
        EXPECT_EQ(reply, Json({{"ok", false}, {"text", c.text}}));
        EXPECT_TRUE(loaded("studio.ostrel.quindle"));
        EXPECT_TRUE(loaded("studio.ostrel.quindle.watch"));
        EXPECT_FALSE(fs::exists(box / "Library/quindle/quindled"));
        EXPECT_FALSE(fs::exists(box / "private/etc/sudoers.d/quindle"));
        // No request at all means the daemon wasn't asked for its status either; every refusal
        // comes before the worker talks to it.
        EXPECT_TRUE(daemon.requests().empty());
        for (const auto& call : calls()) EXPECT_NE(call[0], "launchctl");
        expectNoStaging();
    }
}

TEST_F(InstallTest, InstallingFromTheInstalledAppSkipsTheVersionCheck) {
    makeApp("Applications/quindle.app", "0.9.1");
    box.write("Applications/quindle.app/Contents/MacOS/QuindleBar", "release bar");
    // The bundle says 0.9.1 but the answer says 0.9.59, so the version reported is the one built
    // into the worker and not the one in the bundle's Info.plist.
    Json reply = install("anna", payload("Applications/quindle.app"));
    EXPECT_EQ(reply["text"], "Quindle 0.9.59 is installed and running.");
}

TEST_F(InstallTest, AFreshInstallation) {
    // With an empty user and no settings on the Mac there is no name to protect, so "unknown" goes
    // into both the settings and the sudo rules. @TEMP_ADMIN@ becomes quindle-admin whoever the
    // user is.
    Json reply = install("");
    EXPECT_EQ(reply, Json({{"ok", true},
                           {"text", "Quindle 0.9.59 is installed and running."},
                           {"version", "0.9.59"},
                           {"answering", true},
                           {"loaded", true}}));
    EXPECT_EQ(Settings::parse(box.read("Library/quindle/settings.json")).me, "unknown");
    EXPECT_EQ(box.read("Library/quindle/quindled"), "quindled bytes\n");
    EXPECT_EQ(box.read("usr/local/bin/quindle"), "quindle bytes\n");
    EXPECT_EQ(box.read("private/etc/sudoers.d/quindle"),
              "unknown ALL=(ALL) NOPASSWD: /usr/local/bin/quindle\nquindle-admin ALL=(ALL) ALL\n");
    struct stat st {};
    ASSERT_EQ(::stat((box / "private/etc/sudoers.d/quindle").c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits together with setuid, setgid and
    // sticky, so a stray special bit would fail the test too. The rules are readable by owner and
    // group and writable by nobody; the settings below are for their owner alone.
    EXPECT_EQ(st.st_mode & 07777, 0440u);
    ASSERT_EQ(::stat((box / "Library/quindle/settings.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(box.read("Library/Google/Chrome/NativeMessagingHosts/studio.ostrel.quindle.json"),
              ChromeHost::manifest("/usr/local/bin/quindle"));
    EXPECT_TRUE(loaded("studio.ostrel.quindle"));
    EXPECT_TRUE(loaded("studio.ostrel.quindle.watch"));
    EXPECT_TRUE(pauses.empty());
    // The copies were made from the staged copy, which is gone again, and owned by root.
    bool fromStage = false;
    for (const auto& call : calls())
        if (call[0] == "install") {
            fromStage = true;
            // The words of the call are install, -o, root, -g, wheel, -m, the mode, and then the
            // source, which makes the source word 7.
            EXPECT_NE(call[7].find("/Library/quindle/.staging-"), std::string::npos) << call[7];
        }
    // Without this the loop above would also pass if no install call had been made at all.
    EXPECT_TRUE(fromStage);
    // The simulated Mac notes ownership as lines of path, tab and owner:group, so the owner is
    // read from that record instead of from the file.
    EXPECT_NE(box.read("sim/owners").find("/private/etc/sudoers.d/quindle\troot:wheel"), std::string::npos);
    expectNoStaging();
    EXPECT_NE(box.read("Library/quindle/quindle.log").find("installed from the app, version 0.9.59"), std::string::npos);
}

TEST_F(InstallTest, ASlowDaemonIsReported) {
    silentFor = 15;  // answers after 15 pauses of 0.5 s
    Json reply = install();
    // The 15 pauses of 0.5 s make 7.5 s, and the answer drops the fraction and says 7.
    EXPECT_EQ(reply["text"], "Quindle 0.9.59 is installed and running. The daemon took 7 seconds to answer.");
    EXPECT_EQ(pauses, std::vector<double>(15, 0.5));
}

TEST_F(InstallTest, ADaemonThatNeverAnswers) {
    // More silence than the wait allows: 45 seconds in steps of 0.5 s is about 90 requests, far
    // below 1000. The installation still counts as ok because the files are in place and the jobs
    // are loaded; only "answering" turns false.
    silentFor = 1000;
    Json reply = install();
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["answering"], false);
    EXPECT_EQ(reply["loaded"], true);
    EXPECT_NE(reply["text"].get<std::string>().find("it had not answered after 45 seconds"), std::string::npos);
}

TEST_F(InstallTest, AFailedCopyLoadsTheJobsAgainAndSaysWhy) {
    load("studio.ostrel.quindle");
    // The refusal matches calls by how they begin, so the first copy with mode 755 fails, which is
    // quindled. The settings are written before it, and the answer lists that step before the
    // failure.
    refuse("install -o root -g wheel -m 755");
    Json reply = install();
    EXPECT_EQ(reply["ok"], false);
    // Only ok and text: a failed installation carries none of the version, answering and loaded
    // fields of a successful one.
    EXPECT_EQ(reply.size(), 2u);
    EXPECT_TRUE(text::startsWith(reply["text"].get<std::string>(), "settings written for anna\ncould not install quindled: "));
    EXPECT_TRUE(loaded("studio.ostrel.quindle"));
    // This job was not loaded beforehand, so it can only be loaded now because the worker loads
    // both jobs after a failure and doesn't merely restore what it found.
    EXPECT_TRUE(loaded("studio.ostrel.quindle.watch"));
    expectNoStaging();
}

TEST_F(InstallTest, AFailedSudoersCopyIsNoted) {
    // Mode 440 belongs to the sudo rules alone, so every other copy succeeds. The daemon is loaded
    // all the same, while the answer as a whole is not ok.
    refuse("install -o root -g wheel -m 440");
    Json reply = install();
    EXPECT_EQ(reply["ok"], false);
    EXPECT_NE(reply["text"].get<std::string>().find("could not install the sudo rules: install: refused (simulated)"),
              std::string::npos)
        << reply;
    EXPECT_TRUE(loaded("studio.ostrel.quindle"));
}

// ---- the operations ---------------------------------------------------------------------------

class OperationsTest : public InstallTest {};

TEST_F(OperationsTest, BrowserOperationsNeedSomeoneAtTheScreen) {
    // There is no dev/console in the box yet, which has to count as nobody. The next step writes
    // owner 0: root holds the console when no person is logged in, so that counts as nobody as
    // well.
    for (auto op : {SetupWorker::openSafariExtensions, SetupWorker::openExtensions, SetupWorker::openProfile})
        EXPECT_EQ(op(Json::object()), Json({{"ok", false}, {"text", "Nobody is at the screen."}}));
    box.write("dev/console", "0");
    EXPECT_EQ(SetupWorker::openSafariExtensions(Json::object())["text"], "Nobody is at the screen.");
    account("anna", 501);
    box.write("dev/console", "501");
    EXPECT_EQ(SetupWorker::openSafariExtensions(Json::object()),
              Json({{"ok", true}, {"text", "Safari is open. In its Settings, Extensions, tick Quindle."}}));
    auto last = calls().back();
    // The call must start by entering the login session of user 501 and end by running open as
    // anna; a worker running as root couldn't otherwise show Safari on her screen. The words in
    // between are left unchecked.
    EXPECT_EQ(std::vector<std::string>(last.begin(), last.begin() + 3), (std::vector<std::string>{"launchctl", "asuser", "501"}));
    EXPECT_EQ(std::vector<std::string>(last.end() - 5, last.end()),
              (std::vector<std::string>{"-u", "anna", (box / "usr/bin/open").string(), "-a", "Safari"}));
}

TEST_F(OperationsTest, InstallAppRefusesWhatIsNotABundle) {
    makeApp("Applications/quindle.app", "0.9.59");
    // The application names places on the Mac: the simulated root is put before them here.
    for (std::string source : {std::string("/Applications/quindle.app"), std::string("/src/other.app"),
                               std::string("/src/quindle.app/"), std::string("/src/../Applications/quindle.app"),
                               std::string("src/quindle.app"), (box / "src/quindle.app").string(), std::string()}) {
        EXPECT_EQ(SetupWorker::installApp({{"source", source}}), Json({{"ok", false}, {"text", "That is not a Quindle app bundle."}}));
    }
    // Every one of these sources is turned down before a single tool runs.
    EXPECT_TRUE(calls().empty());
}

TEST_F(OperationsTest, InstallAppChecksTheStagedCopyAndKeepsTheOldAppWhenTheMoveFails) {
    makeApp("Applications/quindle.app", "0.9.58", "old bar");
    const std::string source = "/src/quindle.app";
    // The staging folder has a different name each time, so the pattern uses a star. It serves
    // twice: to refuse the move below, and to recognise the staged copy among the codesign calls.
    const std::string staged = (box / "Library/quindle/.staging-*/quindle.app").string();
    // Only a move that starts from the staged copy is refused. Any other mv still works, so the
    // old app has to be back in its place at the end.
    refuse("mv " + staged);
    Json reply = SetupWorker::installApp({{"source", source}});
    EXPECT_EQ(reply["ok"], false);
    EXPECT_TRUE(text::startsWith(reply["text"].get<std::string>(), "Could not put the app in place: ")) << reply;
    EXPECT_EQ(box.read("Applications/quindle.app/Contents/MacOS/QuindleBar"), "old bar");
    // Names go into a set because a directory listing has no fixed order. Comparing the whole set
    // also catches leftovers whose names nobody thought of.
    auto entries = [&](const std::string& folder) {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(box / folder)) names.insert(entry.path().filename());
        return names;
    };
    EXPECT_EQ(entries("Applications"), std::set<std::string>{"quindle.app"});

    // Lifts the refusal, so the second attempt runs the same steps to the end.
    fs::remove(box / "sim/fail");
    EXPECT_EQ(SetupWorker::installApp({{"source", source}}), Json({{"ok", true}, {"text", "Quindle is in Applications."}}));
    EXPECT_EQ(box.read("Applications/quindle.app/Contents/MacOS/QuindleBar"), "release bar");
    // The seal was checked on the staged copy, and nothing of either attempt is left beside the
    // app or in the daemon's folder.
    int checked = 0;
    for (const auto& call : calls())
        if (call[0] == "codesign") {
            ++checked;
            // fnmatch returns 0 for a match. The last word of the codesign call is the bundle it
            // checks, and it must be the staged one. Two checks are expected below, one for each
            // attempt.
            EXPECT_EQ(::fnmatch(staged.c_str(), call.back().c_str(), 0), 0) << call.back();
        }
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(entries("Applications"), std::set<std::string>{"quindle.app"});
    EXPECT_EQ(entries("Library/quindle"), (std::set<std::string>{"quindle.log", "state"}));
}

TEST_F(OperationsTest, TheAppIsNeverInApplicationsBeforeItsCheckPasses) {
    // Every copy, change of owner or mode and check acts outside Applications, where an
    // administrator could swap what was checked; only the final move reaches it.
    makeApp("Applications/quindle.app", "0.9.58", "old bar");
    for (const bool signedCopy : {false, true}) {
        // The bundle was sealed with "release bar" in SetUp. Writing "tampered" breaks that seal,
        // and writing the same bytes back makes it hold again without signing anew. The tampered
        // round goes first, while the old app is still in Applications.
        box.write("src/quindle.app/Contents/MacOS/QuindleBar", signedCopy ? "release bar" : "tampered");
        // The call record grows over both rounds, so only the calls from this position on belong
        // to the present one.
        const auto seenBefore = calls().size();
        Json reply = SetupWorker::installApp({{"source", "/src/quindle.app"}});
        EXPECT_EQ(reply["ok"], signedCopy) << reply;
        const auto all = calls();
        for (size_t i = seenBefore; i < all.size(); ++i) {
            const auto& call = all[i];
            // Word 0 is the tool; the paths come after it. mv is left out of the list of tools
            // because the final move has to name Applications.
            for (size_t w = 1; w < call.size(); ++w) {
                if (call[0] == "ditto" || call[0] == "chown" || call[0] == "chmod" || call[0] == "codesign") {
                    EXPECT_FALSE(text::startsWith(call[w], (box / "Applications").string())) << text::join(call, " ");
                }
            }
        }
        std::vector<std::string> applications;
        for (const auto& entry : fs::directory_iterator(box / "Applications")) applications.push_back(entry.path().filename());
        EXPECT_EQ(applications, std::vector<std::string>{"quindle.app"});
        EXPECT_EQ(box.read("Applications/quindle.app/Contents/MacOS/QuindleBar"), signedCopy ? "release bar" : "old bar");
    }
}

TEST_F(OperationsTest, InstallAppRefusesAnUnsignedOrOlderCopy) {
    makeApp("Applications/quindle.app", "0.9.60", "newer bar");
    EXPECT_EQ(SetupWorker::installApp({{"source", "/src/quindle.app"}})["text"],
              "Quindle 0.9.60 is on this Mac, which is newer than 0.9.59. An older version isn't installed over it.");
    // The copy is now both tampered with and older than the installed app, and the answer is about
    // the signature. The seal is therefore checked before the version is believed.
    box.write("src/quindle.app/Contents/MacOS/QuindleBar", "tampered");
    EXPECT_EQ(SetupWorker::installApp({{"source", "/src/quindle.app"}})["text"], SetupWorker::unsignedCopy);
    EXPECT_EQ(box.read("Applications/quindle.app/Contents/MacOS/QuindleBar"), "newer bar");
    EXPECT_FALSE(fs::exists(box / "Applications/.quindle.app.new"));
}

TEST_F(OperationsTest, StopNowRefusesWhileTheTemporaryAdministratorIsAnAdministrator) {
    box.write("Library/quindle/settings.json", Settings::defaults("anna").json());
    account("quindle-admin", 502);
    list("admins", "quindle-admin");
    // The refusal is given before the daemon is contacted, as the empty request list shows. Once
    // sim/admins is gone the group has no members, and the same call reaches the daemon as "leave
    // now".
    EXPECT_EQ(SetupWorker::stopNow(Json::object()), Json({{"ok", false}, {"text", std::string(StopCheck::adminOn)}}));
    EXPECT_TRUE(daemon.requests().empty());
    fs::remove(box / "sim/admins");
    EXPECT_EQ(SetupWorker::stopNow(Json::object()), Json({{"ok", true}, {"text", "Protection stops now."}}));
    EXPECT_EQ(daemon.requests().back(), (std::vector<std::string>{"leave", "now"}));
}

TEST_F(OperationsTest, UninstallWithoutADaemonRunsTheInstalledScript) {
    // Covers the fixture's socket with one nobody listens on, which is how the worker finds no
    // daemon running.
    test::ScopedVariable none{"QUINDLE_SOCKET", (box / "none.sock").string()};
    fs::create_directories(box / "bin");
    // The worker looks for its shell inside the simulated root, so the real bash is linked in
    // there. Without the link uninstall stops and says there is no shell.
    fs::create_symlink("/bin/bash", box / "bin/bash");
    account("anna", 501);
    box.write("Library/quindle/settings.json", Settings::defaults("anna").json());
    EXPECT_EQ(SetupWorker::stopNow(Json::object())["text"],
              "Quindle isn't running, so it can't stop protecting this Mac. Uninstall Quindle instead.");
    EXPECT_EQ(SetupWorker::uninstall(Json::object())["text"],
              "No uninstall script at " + (box / "Library/quindle/uninstall.sh").string() + ".");
    // The script leaves its arguments in a file beside itself, which shows which copy ran and how.
    // Of its output, "removing" is dropped, while the line starting with "Note: " reaches the
    // answer without that prefix.
    box.write("Library/quindle/uninstall.sh",
              "echo \"args: $*\" > \"$(dirname \"$0\")/ran\"\necho removing\necho 'Note: Chrome keeps its profile.'\n");
    fs::permissions(box / "Library/quindle/uninstall.sh", fs::perms(0755));
    // A payload whose application is not signed does not get its script run.
    box.write("src/quindle.app/Contents/MacOS/QuindleBar", "tampered");
    box.write("src/quindle.app/Contents/Resources/payload/uninstall.sh", "touch \"$(dirname \"$0\")/payload-ran\"\n");
    fs::permissions(box / "src/quindle.app/Contents/Resources/payload/uninstall.sh", fs::perms(0755));
    // The payload is given as a place on the Mac and the simulated root is put before it. Its
    // bundle no longer matches its seal, so the worker turns to the installed script, which writes
    // "ran"; the payload's own script would have left payload-ran.
    EXPECT_EQ(SetupWorker::uninstall({{"payload", "/src/quindle.app/Contents/Resources/payload"}}),
              Json({{"ok", true},
                    {"text", "Quindle is removed from this Mac, and you're an administrator again. Move the Quindle app to "
                             "the Bin to finish. Chrome keeps its profile."}}));
    EXPECT_EQ(box.read("Library/quindle/ran"), "args: --keep-app\n");
    EXPECT_FALSE(fs::exists(box / "src/quindle.app/Contents/Resources/payload/payload-ran"));
    expectNoStaging();

    box.write("Library/quindle/uninstall.sh", "for i in 1 2 3 4 5 6 7 8; do echo line $i; done\nexit 3\n");
    EXPECT_EQ(SetupWorker::uninstall(Json::object()), Json({{"ok", false}, {"text", "line 3\nline 4\nline 5\nline 6\nline 7\nline 8"}}));
    // A script that fails without a word still has its failure said.
    box.write("Library/quindle/uninstall.sh", "exit 4\n");
    EXPECT_EQ(SetupWorker::uninstall(Json::object()),
              Json({{"ok", false},
                    {"text", "The uninstall script at " + (box / "Library/quindle/uninstall.sh").string() +
                                 " failed (exit status 4) without saying why."}}));
}

TEST_F(OperationsTest, UninstallWithoutADaemonGivesTheRightsBackFirstAndClaimsOnlyWhatTheGroupHolds) {
    test::ScopedVariable none{"QUINDLE_SOCKET", (box / "none.sock").string()};
    fs::create_directories(box / "bin");
    fs::create_symlink("/bin/bash", box / "bin/bash");
    account("anna", 501);
    account("bob", 502);
    account("zori", 503);
    const std::string again =
        "Quindle is removed from this Mac, and you're an administrator again. Move the Quindle app to the Bin to finish.";
    const std::string kept =
        "Quindle is removed from this Mac, but your administrator rights were not given back: the Zorivode's "
        "administrator account still holds them. Move the Quindle app to the Bin to finish.";
    struct Case {
        const char* name;
        std::optional<std::string> me;  ///< the rules' protected user; none: no rules at all
        std::string console;            ///< the owner of the console
        std::string refused;            ///< a tool call the simulated Mac refuses
        std::string text;
        std::vector<std::string> admins;  ///< the group afterwards, as the simulated Mac sorts it
    };
    // The person comes from the rules if they name one, and otherwise from the console: 502 is
    // bob, 0 is nobody. When nobody gets the rights back the removal still succeeds, but the text
    // has to say so. In the last case the tool exits with 0 without changing the group, so the
    // worker can't go by the exit status and must look at the group itself.
    const std::vector<Case> cases{
        {"the rules' protected user", "anna", "502", "", again, {"anna", "zori"}},
        {"without rules, the person at the screen", std::nullopt, "502", "", again, {"bob", "zori"}},
        {"with nobody in the rules, the person at the screen", "", "502", "", again, {"bob", "zori"}},
        {"nobody known", std::nullopt, "0", "", kept, {"zori"}},
        {"a protected user who is no login account", "root", "502", "", kept, {"zori"}},
        {"the group tool refuses", "anna", "502", "dseditgroup -o edit -a", kept, {"zori"}},
        {"the group tool says it did, but did not", "anna", "502", "exit 0: dseditgroup -o edit -a", kept, {"zori"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // zori is an administrator before every case, so the group is never empty and a lost
        // member would show. The settings are removed below for the same reason: no case may see
        // the rules of the one before.
        box.write("sim/admins", "zori\n");
        box.write("sim/fail", c.refused + "\n");
        box.write("dev/console", c.console);
        fs::remove(box / "Library/quindle/settings.json");
        if (c.me) {
            Settings rules = Settings::defaults("anna");
            // The name is set after the defaults are made, so that an empty name and "root" get
            // into the file exactly as the case gives them.
            rules.me = *c.me;
            box.write("Library/quindle/settings.json", rules.json());
        }
        // The script sees the group as the rights were left before anything of it goes.
        box.write("Library/quindle/uninstall.sh", "cat \"$QUINDLE_SIM_ROOT/sim/admins\" > \"$QUINDLE_SIM_ROOT/seen\"\n");
        fs::permissions(box / "Library/quindle/uninstall.sh", fs::perms(0755));
        EXPECT_EQ(SetupWorker::uninstall(Json::object()), Json({{"ok", true}, {"text", c.text}}));
        EXPECT_EQ(lines("sim/admins"), c.admins);
        // "seen" is the group at the moment the script ran. That it equals the final group proves
        // the rights were given back before the script, and that nothing changed them afterwards.
        EXPECT_EQ(lines("seen"), c.admins);
    }
}

TEST_F(OperationsTest, UninstallRunsASignedPayloadsScriptFromTheStagedCopy) {
    test::ScopedVariable none{"QUINDLE_SOCKET", (box / "none.sock").string()};
    fs::create_directories(box / "bin");
    fs::create_symlink("/bin/bash", box / "bin/bash");
    box.write("src/quindle.app/Contents/Resources/payload/uninstall.sh", "echo \"Note: from $0\"\n");
    fs::permissions(box / "src/quindle.app/Contents/Resources/payload/uninstall.sh", fs::perms(0755));
    // The script is part of what the seal covers, so the bundle is signed again after the script
    // is replaced; otherwise the worker would pass over this payload. ASSERT stops here, since the
    // rest would only test that other path.
    ASSERT_TRUE(platform::signBundle(box / "src/quindle.app", testKey));
    std::string said = SetupWorker::uninstall({{"payload", "/src/quindle.app/Contents/Resources/payload"}})["text"];
    // The script prints its own path, so the answer shows that it ran from the staging folder and
    // not from the bundle the person named.
    EXPECT_NE(said.find("Bin to finish. from " + (box / "Library/quindle/.staging-").string()), std::string::npos) << said;
    expectNoStaging();

    // A failure names the script the person gave, not the staged copy that is gone with the answer.
    const std::string given = payload() + "/uninstall.sh";
    box.write("src/quindle.app/Contents/Resources/payload/uninstall.sh", "exit 4\n");
    ASSERT_TRUE(platform::signBundle(box / "src/quindle.app", testKey));
    EXPECT_EQ(SetupWorker::uninstall({{"payload", "/src/quindle.app/Contents/Resources/payload"}})["text"],
              "The uninstall script at " + given + " failed (exit status 4) without saying why.");
    fs::remove(box / "bin/bash");
    EXPECT_EQ(SetupWorker::uninstall({{"payload", "/src/quindle.app/Contents/Resources/payload"}})["text"],
              "The uninstall script at " + given + " could not be started: there is no shell at " +
                  (box / "bin/bash").string() + ". Nothing was changed.");
    expectNoStaging();
}

TEST_F(OperationsTest, UninstallWithoutADaemonChangesNothingUnlessItCanRunItsScript) {
    test::ScopedVariable none{"QUINDLE_SOCKET", (box / "none.sock").string()};
    account("anna", 501);
    box.write("Library/quindle/settings.json", Settings::defaults("anna").json());
    const std::string script = (box / "Library/quindle/uninstall.sh").string();
    const std::string noShell = "The uninstall script at " + script + " could not be started: there is no shell at " +
                                (box / "bin/bash").string() + ". Nothing was changed.";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string text;
    };
    // Each case takes away one thing the script needs: the shell is missing, isn't executable or
    // is a folder, or the script itself isn't executable. That last one is reported as if there
    // were no script at all.
    const std::vector<Case> cases{
        {"no shell", [] {}, noShell},
        {"a shell that is no program", [&] { box.write("bin/bash", "#!/bin/sh\n"); }, noShell},
        {"a shell that is a folder", [&] { fs::create_directories(box / "bin/bash"); }, noShell},
        {"a script that is no program",
         [&] {
             fs::create_directories(box / "bin");
             fs::create_symlink("/bin/bash", box / "bin/bash");
             fs::permissions(script, fs::perms(0644));
         },
         "No uninstall script at " + script + "."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(box / "bin");
        // This script would leave "ran" in the simulated root, so the absence of that file shows
        // it never started.
        box.write("Library/quindle/uninstall.sh", "touch \"$QUINDLE_SIM_ROOT/ran\"\n");
        fs::permissions(script, fs::perms(0755));
        c.arrange();
        const std::string logBefore = box.read("Library/quindle/quindle.log");
        EXPECT_EQ(SetupWorker::uninstall(Json::object()), Json({{"ok", false}, {"text", c.text}}));
        // The person stays standard and the log has nothing new: no right was given back.
        EXPECT_TRUE(lines("sim/admins").empty());
        EXPECT_EQ(box.read("Library/quindle/quindle.log"), logBefore);
        EXPECT_FALSE(fs::exists(box / "ran"));
        // A change to the group is called as dseditgroup -o edit, which puts "edit" in word 2.
        // Looking for the call also catches an attempt that was made and failed.
        for (const auto& call : calls()) EXPECT_FALSE(call.size() > 2 && call[2] == "edit") << text::join(call, " ");
    }
}

}  // namespace
}  // namespace quindle

namespace quindle {
namespace {

// ---- the payload's own files, as the source tree holds them -----------------------------------

const std::filesystem::path sourcePayload = std::filesystem::path(quindle::test::standinsDir()) / "../../src/payload";

// Reads the bytes unchanged. A file that can't be opened gives an empty string and no error, so
// the tests notice it when the text they look for isn't there.
std::string sourceFile(const std::string& name) {
    std::ifstream in(sourcePayload / name, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST(Payload, SettingsTemplatesAreSettingsOnceFilledIn) {
    for (auto [name, trial] : {std::pair{"settings/default.json", false}, std::pair{"settings/trial.json", true}}) {
        SCOPED_TRACE(name);
        std::string filled = sourceFile(name);
        ASSERT_NE(filled.find("@ME@"), std::string::npos);
        // The 4 is the length of "@ME@". Only the first occurrence is filled in, and the template
        // must parse as settings after that one replacement.
        filled.replace(filled.find("@ME@"), 4, "anna");
        Settings s = Settings::parse(filled);
        EXPECT_EQ(s.me, "anna");
        EXPECT_EQ(s.trial, trial);
    }
}

TEST(Payload, JobListsNameTheirLabelAndProgram) {
    for (auto [label, program] : {std::pair{"studio.ostrel.quindle", "/Library/quindle/quindled"},
                                  std::pair{"studio.ostrel.quindle.watch", "/Library/quindle/quindled"},
                                  std::pair{"studio.ostrel.quindle.bar", "/Applications/quindle.app/Contents/MacOS/QuindleBar"}}) {
        SCOPED_TRACE(label);
        Plist list = Plist::parse(sourceFile(std::string(label) + ".plist"));
        EXPECT_EQ(list.stringAt("Label"), std::optional<std::string>(label));
        const std::string text = sourceFile(std::string(label) + ".plist");
        // The program is looked for as a string element anywhere in the text, not under a
        // particular key. The daemon and the watch job run the same program, so the "watch"
        // argument checked below is what tells them apart.
        EXPECT_NE(text.find("<string>" + std::string(program) + "</string>"), std::string::npos);
    }
    EXPECT_NE(sourceFile("studio.ostrel.quindle.watch.plist").find("<string>watch</string>"), std::string::npos);
    Plist profile = Plist::parse(sourceFile("quindle-chrome.mobileconfig"));
    EXPECT_EQ(profile.stringAt("PayloadIdentifier"), std::optional<std::string>("studio.ostrel.quindle.chrome"));
}

TEST(Payload, SudoRulesRecordBothAccountsOutputButNotKeystrokes) {
    const std::string rules = sourceFile("quindle.sudoers");
    EXPECT_NE(rules.find("@ME@"), std::string::npos);
    EXPECT_NE(rules.find("@TEMP_ADMIN@"), std::string::npos);
    EXPECT_NE(rules.find("log_output"), std::string::npos);
    EXPECT_NE(rules.find("iolog_dir=/private/var/log/quindle-sudo"), std::string::npos);
    // In sudo rules an exclamation mark turns an option off. Output is recorded into iolog_dir,
    // while what is typed, passwords included, must not be.
    EXPECT_NE(rules.find("!log_input"), std::string::npos);
}

TEST(Payload, UninstallScriptReadsAndRefusesUnknownArguments) {
    const std::string script = (sourcePayload / "uninstall.sh").string();
    // With -n bash only parses the script and runs none of it. The --keep-app looked for next is
    // the argument the worker passes when it uninstalls.
    EXPECT_EQ(Setup::run({"/bin/bash", "-n", script}).status, 0);
    EXPECT_NE(sourceFile("uninstall.sh").find("--keep-app)"), std::string::npos);
    // An unknown argument stops the script before it looks at who runs it or touches anything.
    EXPECT_EQ(Setup::run({"/bin/bash", script, "--everything"}, std::string(), true, true).status, 64);
}

class UninstallScript : public test::SetupRoot {};

TEST_F(UninstallScript, TakesTheHostsFilesBlocksOutAsTheDaemonDoes) {
    const std::string script = (sourcePayload / "uninstall.sh").string();
    const auto cases = test::hostsBlockCases();
    // An empty table would let the loop pass without testing anything.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        box.write("private/etc/hosts", c.hosts);
        const auto run = Setup::run({"/bin/bash", script, "--keep-app"}, std::string(), true, true);
        // Besides exit status 0 the output must be empty, so the script neither warns nor reports
        // while it edits the hosts file. After the last case no working copy may remain beside it.
        EXPECT_EQ(run, (Setup::RunResult{0, ""}));
        EXPECT_EQ(box.read("private/etc/hosts"), c.left);
    }
    EXPECT_FALSE(fs::exists(box / "private/etc/hosts.quindle-uninstall"));
}

}  // namespace
}  // namespace quindle

namespace quindle {
namespace {

TEST_F(InstallTest, AConsoleUserThatIsNoAccountNameCountsAsUnknown) {
    silentFor = 1000;  // the notes show only when the daemon does not answer
    // The name has a line break followed by a sudo rule. Unlike a bad name already in the
    // settings, which stops the installation, a bad name for the person at the screen is replaced
    // by "unknown" and the installation goes on.
    Json reply = install("anna\nALL ALL=(ALL) NOPASSWD: ALL");
    EXPECT_EQ(Settings::parse(box.read("Library/quindle/settings.json")).me, "unknown");
    EXPECT_NE(reply["text"].get<std::string>().find("\nsettings written for unknown"), std::string::npos) << reply;
}

}  // namespace
}  // namespace quindle

namespace quindle::test {
namespace {

// The operations through the worker's own protocol: parameters of any type get answers.
TEST_F(WorkerTest, InstallAndAppOperationsAnswerHostileParameters) {
    // A payload that is a number gives the same answer as no payload, and a source that is an
    // object the same as a path that isn't a bundle. A wrong type thus ends in an ordinary refusal
    // and not in an exception.
    const std::vector<std::pair<Json, std::string>> cases{
        {{{"op", "install"}}, "The app's payload is missing quindled."},
        {{{"op", "install"}, {"payload", 7}, {"trial", "yes"}}, "The app's payload is missing quindled."},
        {{{"op", "install"}, {"payload", "/../../"}, {"user", {1}}}, "The app's payload is missing quindled."},
        {{{"op", "installApp"}, {"source", {{"a", 1}}}}, "That is not a Quindle app bundle."},
        {{{"op", "installApp"}, {"source", "/Applications/quindle.app"}}, "That is not a Quindle app bundle."},
        {{{"op", "openSafariExtensions"}}, "Nobody is at the screen."},
        {{{"op", "openExtensions"}}, "Nobody is at the screen."},
        {{{"op", "openProfile"}}, "Nobody is at the screen."},
    };
    for (const auto& [request, text] : cases) {
        SCOPED_TRACE(request.dump());
        EXPECT_EQ(ask(request), Json({{"ok", false}, {"text", text}}));
    }
    // The worker still answers after all of these requests, so none of them ended it or put
    // requests and answers out of step.
    EXPECT_EQ(ask({{"op", "ping"}})["ok"], true);
}

}  // namespace
}  // namespace quindle::test
