// The password check on the simulated Mac's account tools, with a ps that reads this machine's
// real argument lists, so the watch sees real processes.
#include "PasswordCheck.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "Commands.h"
#include "RecordedTools.h"
#include "setup/SetupRoot.h"

// POSIX leaves this declaration to the program. Holder passes it to posix_spawn so that the child
// gets the test's own environment.
extern char** environ;

namespace quindle::cli::PasswordCheck {
namespace {

// What one check() produced. `lines` leaves out blank lines, so the indexes used in the tests
// count printed lines only, while `out` keeps the full text for searches and failure messages.
// `prompts` holds each password question in the order asked.
struct CheckRun {
    int status = -1;
    std::string out;
    std::vector<std::string> lines;
    std::vector<std::string> prompts;
};

/// A process of this machine that holds a text among its arguments until it is let go.
class Holder {
public:
    // Starts the program with a pipe as its standard input, so a reader such as cat blocks until
    // the destructor closes the other end. args[0] must be a full path, since posix_spawn doesn't
    // search PATH.
    explicit Holder(const std::vector<std::string>& args) {
        int ends[2];
        // Close-on-exec keeps the write end out of the child. If the child held a copy, it would
        // never see the end of its own input and the destructor would wait forever. The copy made
        // onto descriptor 0 doesn't inherit the flag.
        EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
        // Once its input ends, cat goes on to its next argument, the password taken as a file
        // name, and would print an error naming it.
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        // posix_spawn wants char* but doesn't write through it. The pointers are borrowed from
        // `args`, which outlives the call.
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        EXPECT_EQ(::posix_spawn(&pid_, args[0].c_str(), &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[0]);
        // Keeping the write end open is what keeps the child alive.
        input_ = ends[1];
    }
    /// Ends its input, so it ends itself, and waits for it.
    ~Holder() {
        ::close(input_);
        // The input has to be closed before waiting, or the child would never finish. waitpid with
        // -1 would take any child of this process, so the initial value of pid_ must not reach it.
        int raw = 0;
        if (pid_ > 0) ::waitpid(pid_, &raw, 0);
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// Runs the check against the simulated Mac in `box`. A test prepares accounts, sets `invoker` and
// `typed` where an administrator is wanted, calls check(), and then judges the printed lines, the
// recorded tool calls and what is left of the test account.
class PasswordCheckTest : public test::SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        test::placeRecordedTool(box.path(), "/usr/bin/fdesetup");
        // This recorded answer is where "FileVault on" in the expected first line comes from.
        test::record(box.path(), "fdesetup", "status", "FileVault is On.\n");
        test::placePs(box.path());
    }

    /// An administrator who ran sudo, with a password.
    void admin(const std::string& name, const std::string& password) {
        account(name, 501, "Anna", password);
        list("admins", name);
    }

    // Runs the check as root unless told otherwise; the user id is only a value in the
    // surroundings, so the test process needs no such rights for it. Every prompt is recorded and
    // answered with `typed`.
    CheckRun check(unsigned uid = 0) {
        std::ostringstream out;
        Surroundings env;
        env.out = &out;
        env.realUid = uid;
        env.invoker = invoker;
        CheckRun r;
        env.readSecret = [&](const std::string& prompt) {
            r.prompts.push_back(prompt);
            return typed;
        };
        // A fixed version keeps the first output line the same on every machine.
        env.osVersion = [] { return std::string("Version 14.5 (Build 23F79)"); };
        r.status = run(env);
        r.out = out.str();
        for (auto& l : text::split(r.out, '\n'))
            if (!l.empty()) r.lines.push_back(l);
        return r;
    }

    // True if either the account entry or the home folder remains, so a test that expects false
    // demands that both are gone. The colon ends the name field in passwd, which keeps longer
    // names from matching.
    bool listed() const {
        return box.read("private/etc/passwd").find("quindlecheck:") != std::string::npos ||
               std::filesystem::exists(box / "Users/quindlecheck");
    }

    /// The calls of one tool, each as its arguments joined by spaces.
    std::vector<std::string> callsOf(const std::string& tool) const {
        // The tool's name is the first element of a call and is dropped, so a call reads like
        // "-deleteUser quindlecheck". Joining with spaces loses word boundaries.
        std::vector<std::string> out;
        for (const auto& call : calls())
            if (!call.empty() && call[0] == tool) out.push_back(text::join({call.begin() + 1, call.end()}, " "));
        return out;
    }

    // The account that ran sudo; empty means root came without sudo, and then no password is asked
    // for.
    std::string invoker;
    std::string typed;
};

// The count must begin with 1 to 9, so "0 looks" doesn't match: a watch that never read the
// process list can't pass.
const std::regex watchLine(R"(OK    no password was ever in a process's arguments \([1-9][0-9]* looks\))");

TEST_F(PasswordCheckTest, OnlyRootMayRunIt) {
    // The refusal has to come before any tool is started, hence the check for an empty call list.
    auto r = check(501);
    EXPECT_EQ(r.out, "Run it with sudo: sudo quindle password-check\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(calls().empty());

    // Through the command table, as a person runs it.
    std::ostringstream out;
    // This relay throws when asked, so the command can't get its answer from a daemon.
    Relay relay([](const auto&, const auto&) -> Reply { throw std::runtime_error("no daemon"); }, out);
    cli::Surroundings env;
    env.out = &out;
    env.realUid = 501;
    CommandLine line({"password-check"}, "/usr/local/bin/quindle", relay, env);
    EXPECT_EQ(line.run(), 1);
    EXPECT_EQ(out.str(), "Run it with sudo: sudo quindle password-check\n");
}

TEST_F(PasswordCheckTest, AsRootWithoutSudoTheAdministratorTestsAreLeftOut) {
    auto r = check();
    // Seven lines are the version line, four tests, the watch result and the verdict. ASSERT stops
    // here if the count differs, since the indexes below would otherwise read past the end.
    ASSERT_EQ(r.lines.size(), 7u) << r.out;
    EXPECT_EQ(r.lines[0], "macOS Version 14.5 (Build 23F79), FileVault on");
    EXPECT_EQ(r.lines[1], "OK    sysadminctl -addUser takes its password on standard input");
    EXPECT_EQ(r.lines[2], "OK    a reset by root, inside the process");
    EXPECT_EQ(r.lines[3], "OK    a change from the old password, inside the process");
    EXPECT_EQ(r.lines[4], "OK    a wrong password is refused");
    EXPECT_TRUE(std::regex_match(r.lines[5], watchLine)) << r.lines[5];
    EXPECT_EQ(r.lines[6], "All good.");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.prompts.empty());
    EXPECT_FALSE(listed());
    // Root's own way out: no administrator was asked.
    EXPECT_EQ(callsOf("sysadminctl").back(), "-deleteUser quindlecheck");

    // A password left empty at the prompt is the same as no administrator.
    invoker = "anna";
    typed = "";
    r = check();
    // One prompt shows that the administrator was asked, and that an empty answer isn't asked
    // again. The output stays at seven lines.
    EXPECT_EQ(r.prompts.size(), 1u);
    EXPECT_EQ(r.lines.size(), 7u) << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(listed());
}

TEST_F(PasswordCheckTest, AFullRunWithTheAdministratorsPasswordPassesEveryTest) {
    // The spaces in the password make sure it is handled as one text and not split into words.
    admin("anna", "anna pass word");
    invoker = "anna";
    typed = "anna pass word";
    auto r = check();
    const std::vector<std::string> want{
        "macOS Version 14.5 (Build 23F79), FileVault on",
        "OK    sysadminctl -addUser takes its password on standard input",
        "OK    a reset by root, inside the process",
        "OK    a change from the old password, inside the process",
        "OK    a wrong password is refused",
        "OK    sysadminctl -secureTokenOn, both passwords on standard input, in the order Setup uses",
        "OK    a change on an account with a secure token",
        "OK    sysadminctl -resetPasswordFor in the order Setup uses",
        "OK    sysadminctl -deleteUser takes the administrator password on standard input",
    };
    // The nine fixed lines are followed by the watch result, whose number of looks varies and so
    // needs the pattern, and by the verdict: eleven in all.
    ASSERT_EQ(r.lines.size(), want.size() + 2) << r.out;
    EXPECT_EQ(std::vector<std::string>(r.lines.begin(), r.lines.begin() + want.size()), want);
    EXPECT_TRUE(std::regex_match(r.lines[want.size()], watchLine)) << r.out;
    EXPECT_EQ(r.lines.back(), "All good.");
    EXPECT_EQ(r.status, 0);
    // One question serves all the administrator tests of the run.
    EXPECT_EQ(r.prompts, std::vector<std::string>{
                             "Password for anna, for the secure token and removal checks (not shown): "});
    EXPECT_FALSE(listed());
    EXPECT_EQ(r.out.find("anna pass word"), std::string::npos);
    // No password was ever an argument of a tool.
    EXPECT_EQ(box.read("sim/calls").find("anna pass"), std::string::npos);
}

TEST_F(PasswordCheckTest, ALeftoverAccountIsRemovedBeforeTheFirstTest) {
    // Both halves of a leftover are set up, the account and a home folder with contents.
    account("quindlecheck", 777, "Quindle check", "old");
    std::filesystem::create_directories(box / "Users/quindlecheck/Library");
    auto r = check();
    EXPECT_EQ(r.lines[1], "OK    sysadminctl -addUser takes its password on standard input") << r.out;
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> made;
    // Token status queries change nothing and may come anywhere, so they are dropped. What remains
    // is the order of the changes, where the removal must precede the creation.
    for (auto& call : callsOf("sysadminctl"))
        if (call.rfind("-secureTokenStatus", 0) != 0) made.push_back(call);
    ASSERT_GE(made.size(), 2u);
    EXPECT_EQ(made[0], "-deleteUser quindlecheck");
    // The final dash stands where a password would otherwise be an argument.
    EXPECT_EQ(made[1], "-addUser quindlecheck -fullName Quindle check -password -");
}

TEST_F(PasswordCheckTest, ASecureTokenRefusedInBothOrdersSkipsTheTokenTests) {
    admin("anna", "anna pass word");
    invoker = "anna";
    typed = "anna pass word";
    refuse("sysadminctl -secureTokenOn");
    auto r = check();
    // A full run prints eleven lines. The refused token takes away the two tests that need one,
    // the change on a token account and -resetPasswordFor, which leaves nine. Removal with the
    // administrator's password is still tested.
    ASSERT_GE(r.lines.size(), 9u) << r.out;
    EXPECT_EQ(r.lines[5], "FAIL  sysadminctl -secureTokenOn in the order Setup uses");
    EXPECT_EQ(r.lines[6], "OK    sysadminctl -deleteUser takes the administrator password on standard input");
    EXPECT_TRUE(std::regex_match(r.lines[7], watchLine)) << r.out;
    EXPECT_EQ(r.lines[8], "Something failed. Nothing above is a password, so it's safe to share.");
    EXPECT_EQ(r.lines.size(), 9u);
    EXPECT_EQ(r.status, 1);
    // One attempt for each order of the two passwords; more would mean a pointless retry, fewer
    // that the second order was never tried.
    size_t tries = 0;
    for (const auto& call : callsOf("sysadminctl"))
        if (call.rfind("-secureTokenOn", 0) == 0) ++tries;
    EXPECT_EQ(tries, 2u);
}

TEST_F(PasswordCheckTest, ADirectoryThatTakesAnyPasswordFailsTheWrongPasswordTest) {
    box.write("sim/any-password", "");
    auto r = check();
    ASSERT_EQ(r.lines.size(), 7u) << r.out;
    // A change from the correct old password passes here as usual, so only the test with a wrong
    // password can reveal such a directory.
    EXPECT_EQ(r.lines[3], "OK    a change from the old password, inside the process");
    EXPECT_EQ(r.lines[4], "FAIL  a wrong password is refused");
    EXPECT_EQ(r.lines[6], "Something failed. Nothing above is a password, so it's safe to share.");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(listed());
}

TEST_F(PasswordCheckTest, ToolsThatCannotStartFailTheirTests) {
    // With the program gone there is no output to quote, so the "said:" line below ends after its
    // space.
    std::filesystem::remove(box / "usr/sbin/sysadminctl");
    auto r = check();
    ASSERT_GE(r.lines.size(), 3u) << r.out;
    EXPECT_EQ(r.lines[1], "FAIL  sysadminctl -addUser takes its password on standard input");
    EXPECT_EQ(r.lines[2], "      sysadminctl said: ");
    EXPECT_EQ(r.lines.back(), "Something failed. Nothing above is a password, so it's safe to share.");
    EXPECT_EQ(r.status, 1);
}

TEST_F(PasswordCheckTest, APasswordInAProcesssArgumentsIsFoundOnceAndNeverShown) {
    const std::string password = "Adm1n-quindle-check-sesame";
    admin("anna", password);
    invoker = "anna";
    typed = password;
    // The dash makes cat read the held pipe first, so the process stays in the list with the
    // password as its third word. It must be created before check() and outlive it.
    Holder holder({"/bin/cat", "-", password});
    auto r = check();
    ASSERT_GE(r.lines.size(), 3u) << r.out;
    // The last three lines are the watch result, one finding and the verdict. Although many looks
    // may see the same process, a repeated finding would shift these positions and fail the test.
    const size_t watch = r.lines.size() - 3;
    EXPECT_TRUE(std::regex_match(r.lines[watch],
                                 std::regex(R"(FAIL  no password was ever in a process's arguments \([1-9][0-9]* looks\))")))
        << r.out;
    EXPECT_EQ(r.lines[watch + 1], "      seen in: /bin/cat - ...");
    EXPECT_EQ(r.lines[watch + 2], "Something failed. Nothing above is a password, so it's safe to share.");
    EXPECT_EQ(r.status, 1);
    // A fragment is searched for, so that a partly blanked password would be noticed too.
    EXPECT_EQ(r.out.find("sesame"), std::string::npos);
}

TEST(PasswordCheckFinding, KeepsThreeWordsWithEverySecretBlanked) {
    struct Case {
        std::string arguments;
        std::vector<std::string> secrets;
        // No value means that no secret occurs anywhere in the arguments. A secret beyond the
        // third word is still a finding, though its text then shows no dots, as in the second
        // case.
        std::optional<std::string> want;
    };
    // In "a  b c a b" with the secret "a b", only the end matches at first, because the start has
    // two spaces. Keeping three words and joining them gives "a b c", which now holds the secret,
    // so blanking must happen again to give "... c". In "xabcdefx", blanking "abc" before "abcdef"
    // would leave "def" readable.
    const std::vector<Case> cases{
        {"/usr/bin/tool -p hunter2 --verbose", {"hunter2"}, "/usr/bin/tool -p ..."},
        {"/usr/bin/tool --verbose -x -p hunter2", {"hunter2"}, "/usr/bin/tool --verbose -x"},
        {"/usr/bin/tool", {"hunter2"}, std::nullopt},
        {"/usr/bin/tool -p hunter", {"hunter2"}, std::nullopt},
        // A secret of several words that runs past the third word shows none of its words.
        {"tool correct horse battery staple", {"correct horse battery staple"}, "tool ..."},
        {"tool   a   correct horse battery", {"correct horse battery"}, "tool a ..."},
        // One secret holding another: the longer goes whole.
        {"tool abc abcdef", {"abc", "abcdef"}, "tool ... ..."},
        {"tool xabcdefx", {"abc", "abcdef"}, "tool x...x"},
        // Two spaces between two words of a secret: joining the kept words with one space must not
        // bring it back.
        {"a  b c a b", {"a b"}, "... c"},
        // Empty secrets are never looked for.
        {"tool --flag", {""}, std::nullopt},
        {"", {"x"}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(finding(c.arguments, c.secrets), c.want) << c.arguments;
}

TEST(PasswordCheckWatch, EachFindingIsKeptOnceInTheOrderFound) {
    Watch watch({"s3cret", "other"});
    // The text has one process a line. /bin/a appears twice here and again in the next listing,
    // yet is kept once, so repeats are recognised both within a listing and across them.
    watch.look("/bin/a s3cret\n/bin/b x\n/bin/a s3cret\n");
    watch.look("\n/bin/c other y z\n/bin/a s3cret\n");
    // "/bin/c other y z" becomes "/bin/c ... y": the secret is blanked and the fourth word
    // dropped. The empty line adds nothing.
    EXPECT_EQ(watch.seen, (std::vector<std::string>{"/bin/a ...", "/bin/c ... y"}));
    EXPECT_EQ(watch.looks, 0);  // looks count readings of the process list, made by the thread
}

}  // namespace
}  // namespace quindle::cli::PasswordCheck
