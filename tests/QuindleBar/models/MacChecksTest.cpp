// The checks of a simulated Mac: the keyboard grant, Chrome below the root, the Safari extension's
// seen mark, what a stand-in daemon says of Chrome and device management, the directory tools'
// stand-ins for the person, the Chrome profile, and the openers.

#include <filesystem>

#include <sys/time.h>

#include <QTest>

#include <gtest/gtest.h>

#include "InputMonitoring.h"
#include "MacTools.h"
#include "Patience.h"
#include "Sandbox.h"
#include "StandInDaemon.h"
#include "base/Plist.h"
#include "base/Time.h"
#include "models/MacChecks.h"
#include "services/MacFacts.h"
#include "TestPaths.h"

namespace quindle::test {
namespace {

using Words = StandInDaemon::Words;

// The same object answers false before the files exist and true after, so both checks look at the
// disk on every call and keep nothing from construction.
TEST(MacChecks, KeyboardAndChromeAreReadBelowTheRoot) {
    Sandbox root;
    // No socket is ever made at none.sock, so the two answers must come from files alone.
    MacChecks checks(root.path().string(), DaemonConnection((root / "none.sock").string()), "");
    EXPECT_FALSE(checks.keyboardGranted());
    EXPECT_FALSE(checks.chromeInstalled());
    // substr(1) drops the constant's first character to make it relative to the sandbox. In
    // std::filesystem, joining an absolute path replaces the left side, which would lead out of
    // the temporary directory.
    root.write(std::string(platform::InputMonitoring::simulatedGrantFile).substr(1), "granted\n");
    std::filesystem::create_directories(root / "Applications/Google Chrome.app");
    EXPECT_TRUE(checks.keyboardGranted());
    EXPECT_TRUE(checks.chromeInstalled());
}

// Here the root is empty and the home is the sandbox, because the mark lies below the person's
// home. No clock is passed in, so ages are measured against real time, and a mark written a moment
// ago counts as fresh.
TEST(MacChecks, TheSafariMarkSaysHowMuchTheExtensionMay) {
    Sandbox home;
    MacChecks checks("", DaemonConnection((home / "none.sock").string()), home.path().string());
    EXPECT_EQ(checks.safari(), (LocalChecks::Safari{false, false, std::nullopt})) << "no mark: not seen";
    const std::string mark = std::string(MacFacts::safariMarkPath).substr(1);
    // The expected fields go by position: seen, full access, then private browsing. The last is
    // optional because a mark may say nothing about it, which must stay apart from a plain no.
    struct Case {
        std::string text;
        LocalChecks::Safari expected;
    };
    // A fresh mark counts as seen even when it is empty. "partial private" gives {true, false,
    // true}: the second field needs the word full, and the third is read independently of it.
    const Case cases[] = {
        {"full private", {true, true, true}},
        {"full noprivate", {true, true, false}},
        {"full", {true, true, std::nullopt}},
        {"partial private", {true, false, true}},
        {"", {true, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        // Each write replaces the text and also renews the modification time, so each case starts
        // with a fresh mark.
        home.write(mark, c.text);
        EXPECT_EQ(checks.safari(), c.expected) << c.text;
    }
    // Two days old: not seen, whatever it says.
    home.write(mark, "full private");
    // The age comes from the file's modification time, not from its text. The new time is taken
    // from the file clock itself because its epoch need not be that of the system clock.
    std::filesystem::last_write_time(home / mark, std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
    EXPECT_FALSE(checks.safari().seen);
}

// With nobody listening at the socket, both questions come back as false instead of throwing or
// hanging, so a caller can't tell a missing daemon from a no.
TEST(MacChecks, TheDaemonsAnswersAreReadAndNoAnswerMeansNo) {
    Sandbox root;
    MacChecks silent("", DaemonConnection((root / "none.sock").string()), "");
    EXPECT_FALSE(silent.chromeSeen());
    EXPECT_FALSE(silent.managementAvailable());

    StandInDaemon daemon((root / "q.sock").string());
    MacChecks checks("", DaemonConnection(daemon.path()), "");
    std::string seen, status;
    // The callback holds seen and status by reference, so the loops below change the daemon's
    // reply just by assigning to them. Any other request is refused, so the true cases also prove
    // the exact words that the checks send.
    daemon.answer([&](const Words& w) {
        if (w == Words{"seen", "chrome"}) return Reply{true, seen};
        if (w == Words{"setup-status"}) return Reply{true, status};
        return Reply{false, "unknown"};
    });
    // These checks run on the real clock, so the replies are built around the current time. A
    // reply is seconds since 1970 as text: 60 seconds ago counts as seen, while 2 * 86400 = 172800
    // seconds ago does not.
    const auto now = static_cast<int64_t>(SystemClock().now().secondsSince1970);
    struct SeenCase {
        std::string reply;
        bool expected;
    };
    for (const auto& c : {SeenCase{std::to_string(now - 60), true}, SeenCase{std::to_string(now - 2 * 86400), false},
                          SeenCase{"", false}, SeenCase{"soon", false}}) {
        seen = c.reply;
        EXPECT_EQ(checks.chromeSeen(), c.expected) << c.reply;
    }
    struct StatusCase {
        std::string reply;
        bool expected;
    };
    // Only a JSON true at me.mdm.available counts. A missing "me", the string "yes" and text that
    // isn't JSON all read as false.
    for (const auto& c : {StatusCase{R"({"ok":true,"me":{"mdm":{"available":true}}})", true},
                          StatusCase{R"({"ok":true,"me":{"mdm":{"available":false}}})", false},
                          StatusCase{R"({"ok":true,"pending":true})", false},
                          StatusCase{R"({"ok":true,"me":{"mdm":{"available":"yes"}}})", false},
                          StatusCase{"not json", false}}) {
        status = c.reply;
        EXPECT_EQ(checks.managementAvailable(), c.expected) << c.reply;
    }
}


/// Sets the file's modification time to `at` (seconds since 1970).
void touchAt(const std::filesystem::path& file, double at) {
    // utimes takes the access time first and the modification time second. Both are set alike, and
    // the cast drops any fraction of a second.
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(at);
    times[0].tv_usec = times[1].tv_usec = 0;
    // A fatal assertion returns from this helper only, so the calling test records the failure but
    // goes on with its next line.
    ASSERT_EQ(::utimes(file.c_str(), times), 0);
}

// A clock that stands still makes the limit testable to the second: an age of 86399 seconds is
// seen, 86400 is not.
TEST(MacChecks, ASafariMarkCountsForADayLessASecond) {
    Sandbox home;
    auto clock = std::make_shared<ManualClock>(Date::since1970(1'800'000'000));
    MacChecks checks("", DaemonConnection((home / "none.sock").string()), home.path().string(), "anna", clock);
    const std::string mark = std::string(MacFacts::safariMarkPath).substr(1);
    struct Case {
        std::string text;
        double ago;
        LocalChecks::Safari expected;
    };
    // The mark is read as words between blanks, in either order: "  noprivate   full " equals
    // "full noprivate", but "fullprivate" is neither full nor private, and the stray bytes after
    // it do no harm. An age of -3600 puts the file an hour ahead of the clock, which still counts
    // as less than a day old.
    const Case cases[] = {
        {"full private", 86399, {true, true, true}},
        {"full private", 86400, {false, false, std::nullopt}},
        {"partial", 60, {true, false, std::nullopt}},
        {"full noprivate", 60, {true, true, false}},
        {"  noprivate   full ", 60, {true, true, false}},
        {"fullprivate\n\xff\xfe", 60, {true, false, std::nullopt}},
        {"full", -3600, {true, true, std::nullopt}},  // from the future
    };
    for (const auto& c : cases) {
        home.write(mark, c.text);
        // The touch must follow the write, because writing stamps the file with the machine's own
        // time rather than the manual clock's.
        touchAt(home / mark, clock->now().secondsSince1970 - c.ago);
        EXPECT_EQ(checks.safari(), c.expected) << c.text << " " << c.ago;
    }
}

// With the clock at 1800000000, the reply 1799913601 is 86399 seconds old and counts, while
// 1799913600 is exactly a day old and does not. A fraction is accepted. An empty reply, "nan", a
// number beyond the range of a double and digits followed by a letter all mean not seen.
TEST(MacChecks, ChromeNeverSeenIsNotSeen) {
    Sandbox root;
    StandInDaemon daemon((root / "q.sock").string());
    auto clock = std::make_shared<ManualClock>(Date::since1970(1'800'000'000));
    MacChecks checks("", DaemonConnection(daemon.path()), "", "anna", clock);
    std::string seen;
    daemon.answer([&](const Words&) { return Reply{true, seen}; });
    for (const auto& [reply, expected] : std::vector<std::pair<std::string, bool>>{
             {"", false}, {"1799913601", true}, {"1799913600", false}, {"1799999999.5", true}, {"nan", false},
             {"1e400", false}, {"17999x", false}}) {
        seen = reply;
        EXPECT_EQ(checks.chromeSeen(), expected) << reply;
    }
}

// Gives each test a sandbox with a user database of two people and a list of admins. The
// environment variable belongs to the whole process, so the destructor removes it before another
// test can pick it up.
class PersonChecks : public ::testing::Test {
protected:
    PersonChecks() {
        ::setenv("QUINDLE_SIM_ROOT", root.path().c_str(), 1);
        // The fifth field of a passwd line holds the full name, which is what fullName() falls
        // back on.
        root.write("private/etc/passwd", "anna:*:501:20:Anna Adams:/Users/anna:/bin/zsh\n"
                                         "bob:*:502:20:Bob Brown:/Users/bob:/bin/zsh\n");
        // This list takes effect only once the directory tools are installed; without them anna is
        // no admin either.
        root.write("sim/admins", "anna\n");
    }
    ~PersonChecks() override { ::unsetenv("QUINDLE_SIM_ROOT"); }
    // Builds a new object for each question, with no daemon and no home, so an answer depends only
    // on the sandbox and the user name.
    MacChecks checks(const std::string& user) { return MacChecks(root.path().string(), DaemonConnection(""), "", user); }
    /// The calls the tools have had, each its name and arguments.
    std::vector<std::vector<std::string>> calls() const { return macToolCalls(root.path()); }
    // As a member, the sandbox is ready before the constructor's body uses its path.
    Sandbox root;
};

// anna is on the admin list, yet without a tool to ask the answer is no. The name still comes
// through, from the passwd line, and an empty user name gives an empty full name.
TEST_F(PersonChecks, WithoutTheToolsNobodyIsAdminAndTheNameComesFromTheUserDatabase) {
    EXPECT_FALSE(checks("anna").isAdmin());
    EXPECT_EQ(checks("anna").fullName(), "Anna Adams");
    EXPECT_EQ(checks("").fullName(), "");
}

TEST_F(PersonChecks, TheDirectoryToolsTellAdminAndName) {
    // Asserted rather than expected, since every line after it relies on the tools being there.
    ASSERT_TRUE(installMacTools(root.path()));
    EXPECT_TRUE(checks("anna").isAdmin()) << "dseditgroup exits 0";
    EXPECT_FALSE(checks("bob").isAdmin());
    EXPECT_FALSE(checks("nobody").isAdmin());
    // Three admin checks have run by now and anna's was the first, hence front(). Further down,
    // back() picks the latest call.
    EXPECT_EQ(calls().front(), (std::vector<std::string>{"dseditgroup", "-o", "checkmember", "-m", "anna", "admin"}));

    EXPECT_EQ(checks("bob").fullName(), "Bob Brown");
    // The tool and the passwd file both say "Bob Brown", so the recorded call is what shows that
    // the tool was asked.
    EXPECT_EQ(calls().back(), (std::vector<std::string>{"dscl", ".", "-read", "/Users/bob", "RealName"}));
    // A record without "RealName": the user database's name.
    root.write("sim/fail", "exit 0: dscl . -read /Users/anna RealName\n");
    // The name in the database is changed as well. Otherwise "Anna Adams" could have come from
    // either source and the fallback would not show.
    root.write("private/etc/passwd", "anna:*:501:20:Anna From The Database:/Users/anna:/bin/zsh\n");
    EXPECT_EQ(checks("anna").fullName(), "Anna From The Database");
}

// The first opener's call is already on record when it returns, so it can be checked at once. The
// second returns without waiting for its tool and has to be polled for.
TEST_F(PersonChecks, TheOpenersHandTheProfileAndChromeToOpen) {
    ASSERT_TRUE(installMacTools(root.path()));
    const std::string prefix = root.path().string();
    checks("anna").openChromeProfile();
    EXPECT_EQ(calls().back(),
              (std::vector<std::string>{"open", prefix + "/Library/quindle/quindle-chrome.mobileconfig"}));
    checks("anna").openChromeExtensions();
    // Two calls are expected because the profile's call is on record already. The MacChecks that
    // started this one was a temporary and is gone by now, so the tool has to run on without it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 2; }, test::patienceMs)) << "it does not wait, but it runs";
    EXPECT_EQ(calls().back(), (std::vector<std::string>{"open", "-a", "Google Chrome", "chrome://extensions/"}));
}

/// A property list document around `body`.
std::string plist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" + body + "\n</plist>\n";
}

TEST(MacChecks, TheChromeProfileIsReadFromTheManagedPreferences) {
    using P = LocalChecks::Profile;
    const std::string id(MacFacts::chromeExtensionID);
    // A forced entry is the extension's identifier, a semicolon and the address of its updates.
    const std::string forced = "<key>ExtensionInstallForcelist</key><array><string>" + id +
                               ";https://clients2.google.com/service/update2/crx</string></array>";
    // The identifier compared is the one inside the first payload, not one at the top of the
    // document. Here it is AAAA.
    const std::string ours = plist("<dict><key>PayloadContent</key><array><dict><key>PayloadUUID</key>"
                                   "<string>AAAA</string></dict></array></dict>");
    // An empty optional means that the file is not written at all, which differs from a file that
    // can't be read.
    struct Case {
        const char* what;
        std::optional<std::string> managed, profile;
        P expected;
    };
    // First the force list must be an array with an entry that begins with our identifier;
    // otherwise the profile is not installed. Without the _manualProfile key it is then current,
    // whatever its PayloadUUID. The key's presence alone marks an installation by hand, since even
    // a false there leads to the comparison: BBBB against our AAAA, or no identifier at all, is
    // out of date. When our own file is missing or has no payloads there is nothing to compare
    // with, and the answer is current.
    const Case cases[] = {
        {"no managed preferences", std::nullopt, ours, P::notInstalled},
        {"garbled", std::string("<plist><dict><key>x</key>"), ours, P::notInstalled},
        {"a binary list", std::string("bplist00\xd1\x01\x02"), ours, P::notInstalled},
        {"another extension", plist("<dict><key>ExtensionInstallForcelist</key><array><string>abc</string></array></dict>"),
         ours, P::notInstalled},
        {"the identifier later in the entry",
         plist("<dict><key>ExtensionInstallForcelist</key><array><string>x" + id + "</string></array></dict>"), ours,
         P::notInstalled},
        {"the list of another kind", plist("<dict><key>ExtensionInstallForcelist</key><string>" + id + "</string></dict>"),
         ours, P::notInstalled},
        {"forced, not by hand", plist("<dict>" + forced + "<key>PayloadUUID</key><string>BBBB</string></dict>"), ours,
         P::current},
        {"by hand, another profile",
         plist("<dict>" + forced + "<key>_manualProfile</key><false/><key>PayloadUUID</key><string>BBBB</string></dict>"),
         ours, P::outOfDate},
        {"by hand, ours", plist("<dict>" + forced + "<key>_manualProfile</key><true/><key>PayloadUUID</key><string>AAAA</string></dict>"),
         ours, P::current},
        {"by hand, without its own id", plist("<dict>" + forced + "<key>_manualProfile</key><true/></dict>"), ours,
         P::outOfDate},
        {"by hand, our file missing",
         plist("<dict>" + forced + "<key>_manualProfile</key><true/><key>PayloadUUID</key><string>BBBB</string></dict>"),
         std::nullopt, P::current},
        {"by hand, our file without payloads",
         plist("<dict>" + forced + "<key>_manualProfile</key><true/><key>PayloadUUID</key><string>BBBB</string></dict>"),
         plist("<dict><key>PayloadContent</key><array/></dict>"), P::current},
    };
    for (const auto& c : cases) {
        // A new sandbox for each case keeps the files of one case from answering for the next.
        Sandbox root;
        if (c.managed) root.write("Library/Managed Preferences/com.google.Chrome.plist", *c.managed);
        if (c.profile) root.write("Library/quindle/quindle-chrome.mobileconfig", *c.profile);
        MacChecks checks(root.path().string(), DaemonConnection(""), "");
        EXPECT_EQ(checks.chromeProfile(), c.expected) << c.what;
    }
}

// Ties the profile in the source tree to the code that reads it: changing the extension's
// identifier in just one of the two fails here.
TEST(MacChecks, ThePayloadsProfileForcesTheOneExtensionAndReadsAsCurrent) {
    const auto payload = std::filesystem::path(quindle::test::standinsDir()) / "../../src/payload/quindle-chrome.mobileconfig";
    auto profile = Plist::load(payload);
    ASSERT_TRUE(profile);
    const Plist* content = profile->find("PayloadContent");
    // Each lookup is asserted before it is used, because the lines below dereference the results.
    ASSERT_TRUE(content && content->array() && !content->array()->empty());
    const Plist& chrome = content->array()->front();
    const Plist* forced = chrome.find("ExtensionInstallForcelist");
    ASSERT_TRUE(forced && forced->array() && !forced->array()->empty() && forced->array()->front().string());
    const std::string entry = *forced->array()->front().string();
    // rfind with position 0 can match only at the start, so this tests a prefix; the update
    // address may follow the identifier.
    EXPECT_EQ(entry.rfind(MacFacts::chromeExtensionID, 0), 0u) << "the payload forces the program's extension";

    // Installed by hand, as Chrome then shows it.
    Sandbox root;
    // copy_file does not create missing parent directories.
    std::filesystem::create_directories(root / "Library/quindle");
    std::filesystem::copy_file(payload, root / "Library/quindle/quindle-chrome.mobileconfig");
    // The managed list repeats the payload's own entry and PayloadUUID, so the comparison made for
    // an installation by hand finds the two equal.
    root.write("Library/Managed Preferences/com.google.Chrome.plist",
               plist("<dict><key>ExtensionInstallForcelist</key><array><string>" + entry +
                     "</string></array><key>_manualProfile</key><true/><key>PayloadUUID</key><string>" +
                     chrome.stringAt("PayloadUUID").value_or("") + "</string></dict>"));
    EXPECT_EQ(MacChecks(root.path().string(), DaemonConnection(""), "").chromeProfile(), LocalChecks::Profile::current);
}

}  // namespace
}  // namespace quindle::test
