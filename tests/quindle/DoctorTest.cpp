// The doctor against a simulated Mac: the account tools of the set-up's stand-in, recorded answers
// for the other tools, and a stand-in daemon that answers `status`, `rules` and `expected-hosts`
// with the rule engine's own rules text.
#include "Doctor.h"

#include <sys/stat.h>

#include <chrono>
#include <map>
#include <sstream>

#include <gtest/gtest.h>

#include "Commands.h"
#include "FakeSystem.h"
#include "Patience.h"
#include "RecordedTools.h"
#include "StandInDaemon.h"
#include "engine/Engine.h"
#include "engine/Hosts.h"
#include "setup/SetupRoot.h"

namespace quindle::cli {
namespace {

using test::record;

// networksetup prints this notice before its list, so recorded lists start with it. The doctor
// drops the first line of that answer whatever it says: a list recorded without this header loses
// its first service.
constexpr const char* servicesHeader = "An asterisk (*) denotes that a network service is disabled.\n";

// One finished run of the doctor, cut into the parts that tests compare. DoctorTest::doctor()
// fills it; if the report is too short to cut up, `lines` and `summary` stay empty.
struct DoctorRun {
    int status = -1;
    std::string out;
    std::vector<std::string> lines;  ///< the result lines, without the heading and the summary
    std::string summary;             ///< the last line

    // Matches the whole line, tag and padding included, so a changed tag or one extra space counts
    // as a different line.
    bool has(const std::string& line) const { return std::find(lines.begin(), lines.end(), line) != lines.end(); }
    /// Result lines that hold `part`.
    std::vector<std::string> with(const std::string& part) const {
        // This local hides the member `out`; the search below runs over `lines`, so the heading
        // and the summary are never matched.
        std::vector<std::string> out;
        for (const auto& l : lines)
            if (l.find(part) != std::string::npos) out.push_back(l);
        return out;
    }
};

// Fixture with a simulated root under `box`. A test calls healthy() first, then changes the one or
// two things it is about, then calls doctor() and reads the result lines. What the doctor learns
// comes by three routes that are set apart from each other: `answers` for the daemon, files under
// `box`, and recorded tool output.
class DoctorTest : public test::SetupRoot {
protected:
    void SetUp() override {
        SetupRoot::SetUp();
        for (const char* path : {"/bin/launchctl", "/usr/sbin/visudo", "/usr/bin/dig", "/usr/sbin/networksetup",
                                 "/usr/bin/fdesetup", "/usr/bin/profiles", "/usr/sbin/systemsetup", "/usr/bin/sntp"})
            test::placeRecordedTool(box.path(), path);
        // Looks the reply up at the time of each request, so a test may change `answers` between
        // two runs without starting the daemon again. Only the first word counts, and a word with
        // no entry gets a not-ok reply, which is how a daemon that does not know a question is
        // played.
        daemon.answer([this](const std::vector<std::string>& words) {
            auto it = words.empty() ? answers.end() : answers.find(words[0]);
            return it == answers.end() ? Reply{false, "unknown"} : it->second;
        });
    }

    /// The rules text the engine gives for these settings.
    static std::string rulesText(const Settings& s, const std::string& blocklistInfo = "") {
        // Builds a real engine just to print its rules, so a change in the engine's wording
        // reaches the doctor's parsing here instead of being hidden by a copied text. The block
        // list's state is no part of Settings and has to be set on the engine.
        test::FakeSystem fake;
        State state;
        Engine engine(s, state, fake, Calendar("Europe/London"));
        engine.blocklistInfo = blocklistInfo;
        return engine.rulesText();
    }

    /// The rules of a well set-up Mac: real rules, the proxy, Safe Search and the block list on,
    /// breaks on, a heartbeat.
    Settings healthyRules() const {
        Settings s = Settings::defaults("ann");
        s.heartbeatURL = "https://beat.example.com/ann";
        s.breaks.enabled = true;
        return s;
    }
    // Changes only what the daemon says; settings.json stays as it is. A non-empty `blocklistInfo`
    // means the list is loaded and is quoted in the report, an empty one means it is not loaded
    // yet.
    void rules(const Settings& s, const std::string& blocklistInfo = "1234 names") {
        answers["rules"] = Reply{true, rulesText(s, blocklistInfo)};
    }
    // The order of the names matters: the doctor reports missing names in this order, and the
    // proxy probes recorded in healthy() are for the first name given there.
    void expect(const std::vector<std::string>& names) {
        answers["expected-hosts"] = Reply{true, text::join(names, "\n")};
    }
    // Writes the block with Hosts::rewrite, so the file has the product's own format. `head`
    // stands before the broadcasthost line and lets a test vary or leave out the localhost line
    // while the block stays whole.
    void hosts(const std::vector<std::string>& names, const std::string& head = "127.0.0.1\tlocalhost\n") {
        box.write("private/etc/hosts", Hosts::rewrite(head + "255.255.255.255\tbroadcasthost\n", names));
    }
    // The doctor takes the Zorivode's account name from this file, not from the daemon's rules
    // text, so a renamed account has to be written here.
    void writeSettings(const std::string& guardian) {
        Settings s = healthyRules();
        s.guardian = guardian;
        box.write("Library/quindle/settings.json", s.json());
    }

    /// A Mac on which every check holds.
    void healthy() {
        // The replies, files and tool answers below belong together: the names in expect() and
        // hosts() must agree, and the probes must ask for one of them. A change to one of these
        // alone makes a check fail in the tests that start from here.
        answers["status"] = Reply{true, "all fine"};
        answers["enforcing-room"] = Reply{true, "set aside"};
        rules(healthyRules());
        expect({"news.example.com", "video.example.com"});
        hosts({"news.example.com", "video.example.com"});

        // The job has to be both known to launchd and in state running; the text "state = running"
        // is what tells it from a job that is loaded but waiting.
        record(box.path(), "launchctl", "print system/studio.ostrel.quindle", "system/studio.ostrel.quindle = {\n\tstate = running\n}\n");
        record(box.path(), "launchctl", "print system/studio.ostrel.quindle.watch", "\tstate = running\n");
        auto daemonFile = box.write("Library/quindle/quindled", "#!/bin/sh\n");
        ::chmod(daemonFile.c_str(), 0755);
        // The recorded arguments for visudo hold the full path under `box`, because that is the
        // path the doctor passes on when its root is simulated.
        auto sudoers = box.write("private/etc/sudoers.d/quindle", "ann ALL=(root) NOPASSWD: /bin/true\n");
        record(box.path(), "visudo", "-cf " + sudoers.string(), sudoers.string() + ": parsed OK\n");

        // Answers are found by their arguments, so these strings must match the doctor's queries
        // to the letter, time-outs included. The zzz name is in no list: it can only be blocked by
        // a proxy that covers subdomains.
        record(box.path(), "dig", "+short +time=2 @127.0.0.1 news.example.com", "0.0.0.0\n");
        record(box.path(), "dig", "+short +time=2 @127.0.0.1 zzz.news.example.com", "0.0.0.0\n");
        record(box.path(), "dig", "+short +time=3 forcesafesearch.google.com A", "216.239.38.120\n");
        record(box.path(), "dig", "+short +time=3 @127.0.0.1 www.google.com A", "216.239.38.120\n");
        record(box.path(), "networksetup", "-listallnetworkservices", std::string(servicesHeader) + "Wi-Fi\n");
        record(box.path(), "networksetup", "-getdnsservers Wi-Fi", "127.0.0.1\n");

        account("ann", 501, "Ann", "ann pw");
        // Hidden on purpose, and with an id above the low range: the hidden-accounts check must
        // leave it out because it is the Zorivode's own, not because of its id.
        account("guardian", 502, "Zorivode", "g pw");
        list("admins", "guardian");
        list("hidden", "guardian");
        writeSettings("guardian");

        record(box.path(), "fdesetup", "status", "FileVault is On.\n");
        record(box.path(), "profiles", "list -all", "There are 1 configuration profiles installed\n"
                                                     "attribute: profileIdentifier: studio.ostrel.quindle.chrome\n");
        record(box.path(), "systemsetup", "-getusingnetworktime", "Network Time: On\n");
        sntp("+0.013367 +/- 0.019592 time.apple.com 17.253.4.125\n");
    }
    void sntp(const std::string& output) {
        // The first answer recorded wins: a new one replaces the file.
        std::filesystem::remove(box / "sim/answers/sntp");
        record(box.path(), "sntp", "-t 2 time.apple.com", output);
    }
    // Puts a new answer before the old ones and keeps those behind it, so the tool still answers
    // its other arguments. For example, after replacing one dig query the other three still give
    // what healthy() recorded. `status` is the exit status the tool ends with.
    void replaceAnswer(const std::string& tool, const std::string& args, const std::string& output, int status = 0) {
        // Answers are looked up first to last, so the replacement goes in front.
        const std::string old = box.read("sim/answers/" + tool);
        std::filesystem::remove(box / ("sim/answers/" + tool));
        record(box.path(), tool, args, output, status);
        box.write("sim/answers/" + tool, box.read("sim/answers/" + tool) + old);
    }

    // Runs the doctor over a real socket to the daemon and cuts up its report. The relay gets a
    // stream of its own, so that anything it prints cannot mix with the report. `root` says
    // whether the run counts as one with sudo.
    DoctorRun doctor(bool root = true) {
        std::ostringstream out, relayOut;
        Relay relay(Relay::socketClient(test::patience), relayOut, [this] { return daemon.path(); });
        Doctor d({&out, root, [&](const std::vector<std::string>& words) { return relay.ask(words); }});
        DoctorRun r;
        r.status = d.run();
        r.out = out.str();
        // The report is heading, blank, result lines, blank, summary, and a closing newline that
        // splits off one more empty string. With three result lines that makes 8 parts: 2 to 4 are
        // the results, 5 is blank, 6 the summary, 7 empty. With none it makes 5, hence the lower
        // bound.
        auto all = text::split(r.out, '\n');
        EXPECT_GE(all.size(), 5u);
        // EXPECT_GE does not end the function, so without this return a short report would be
        // indexed out of range below.
        if (all.size() < 5) return r;
        EXPECT_EQ(all[0], "quindle doctor");
        EXPECT_EQ(all[1], "");
        EXPECT_EQ(all.back(), "");
        EXPECT_EQ(all[all.size() - 3], "");
        r.summary = all[all.size() - 2];
        r.lines.assign(all.begin() + 2, all.end() - 3);
        return r;
    }

    // Each call starts with the tool's name, followed by its arguments. The log grows over all
    // runs of a test; to count one run alone, remove sim/calls before it.
    std::vector<std::vector<std::string>> callsOf(const std::string& tool) const {
        std::vector<std::vector<std::string>> out;
        for (auto& call : calls())
            if (!call.empty() && call[0] == tool) out.push_back(call);
        return out;
    }

    // Declared before `daemon`, and so destroyed after it: the daemon's answer function reads this
    // map through `this`.
    std::map<std::string, Reply> answers;
    // Its socket lies inside `box`, which belongs to the base class and therefore exists by the
    // time this member is built.
    test::StandInDaemon daemon{(box / "q.sock").string()};
};

// Pins the complete report, so a new, dropped, reworded or moved check has to be entered here. The
// 2 comes from the names in expect(), the 1234 from the default of rules().
TEST_F(DoctorTest, AHealthyMacRunWithSudoHoldsEverywhere) {
    healthy();
    auto r = doctor(true);
    const std::vector<std::string> want{
        "  ok    daemon answers on its socket",
        "  ok    disk room is set aside to end sets and admin on a full disk",
        "  ok    launchd job studio.ostrel.quindle is loaded and running",
        "  ok    watcher job is loaded",
        "  ok    /Library/quindle/quindled present",
        "  ok    sudo rules file present",
        "  ok    sudo rules parse",
        "  ok    hosts file blocks all 2 names it should",
        "  ok    hosts file keeps localhost",
        "  ok    dns proxy answers 0.0.0.0 for news.example.com",
        "  ok    dns proxy blocks subdomains too",
        "  ok    safe search forced for Google (www.google.com answers with forcesafesearch)",
        "  ok    adult block list loaded (1234 names)",
        "  ok    Wi-Fi uses the proxy for DNS",
        "  ok    Zorivode account exists",
        "  ok    Zorivode is an administrator",
        "  ok    the Zorivode is the only administrator",
        "  ok    ann is a standard account",
        "  ok    no hidden login accounts",
        "  ok    guest account off",
        "  ok    FileVault on",
        "  ok    real rules (not trial mode)",
        "  ok    Chrome lockdown profile installed",
        "  ok    clock set from network time",
        "  ok    clock within 5 minutes of network time",
        "  ok    heartbeat configured (someone is told if Quindle stops)",
        "  ok    breaks on",
    };
    EXPECT_EQ(r.lines, want) << r.out;
    EXPECT_EQ(r.summary, "All holding.");
    EXPECT_EQ(r.status, 0);
    // Only questions went to the daemon.
    std::vector<std::vector<std::string>> asked{{"status"}, {"enforcing-room"}, {"rules"}, {"expected-hosts"}};
    // Compares order and number too: each question is sent once, so a second request for the rules
    // would fail here.
    EXPECT_EQ(daemon.requests(), asked);
}

// Being without sudo costs only the checks that need it. The presence of the sudo rules file and
// the clock's offset are still judged, and the note in place of the others is an info line, so the
// summary stays clean.
TEST_F(DoctorTest, WithoutSudoTheRootChecksGiveWayToANote) {
    healthy();
    auto r = doctor(false);
    EXPECT_TRUE(r.with("sudo rules parse").empty()) << r.out;
    EXPECT_TRUE(r.has("  ok    sudo rules file present"));
    EXPECT_TRUE(r.has("  info  Chrome profile and network time settings need sudo to check"));
    EXPECT_TRUE(r.with("Chrome lockdown").empty());
    EXPECT_TRUE(r.with("network time is").empty());
    EXPECT_TRUE(r.has("  ok    clock within 5 minutes of network time"));
    EXPECT_EQ(r.summary, "All holding.");
    EXPECT_EQ(r.status, 0);
    // Looks at the calls and not just the report: without root these tools must not be started at
    // all.
    EXPECT_TRUE(callsOf("visudo").empty());
    EXPECT_TRUE(callsOf("profiles").empty());
    EXPECT_TRUE(callsOf("systemsetup").empty());
}

// Three runs on one changing Mac. Warnings alone leave the status at 0, a single failure makes it
// 1.
TEST_F(DoctorTest, TheSummaryCountsAndOnlyFailuresChangeTheStatus) {
    healthy();
    // Two warnings: the guest may sign in and FileVault is off.
    box.write("sim/guest", "1");
    replaceAnswer("fdesetup", "status", "FileVault is Off.\n");
    auto warned = doctor(true);
    EXPECT_TRUE(warned.has("  WARN  guest account is on"));
    EXPECT_TRUE(warned.has("  WARN  FileVault is OFF: the disk can be unlocked from outside macOS"));
    EXPECT_EQ(warned.summary, "0 failing, 2 warnings.");
    EXPECT_EQ(warned.status, 0);

    box.write("sim/guest", "0");
    // Exactly 300 seconds is already a failure. With the guest off again, FileVault is the one
    // warning left, and the summary says "1 warnings" since it does not adapt the plural.
    sntp("+300.000000 +/- 0.019592 time.apple.com 17.253.4.125\n");
    auto failed = doctor(true);
    EXPECT_EQ(failed.summary, "1 failing, 1 warnings.");
    EXPECT_EQ(failed.status, 1);

    // The advice to use sudo is added only when something is wrong: a run without sudo on a
    // healthy Mac ends in a plain "All holding."
    auto asUser = doctor(false);
    EXPECT_EQ(asUser.summary, "1 failing, 1 warnings. Run with sudo as the Zorivode for the full set of checks.");
    EXPECT_EQ(asUser.status, 1);
}

// Two spaces, the tag padded to five, one space, the text: "ok" is thus followed by four spaces
// and "info" by two. The counters go by the exact upper-case tag, so "fail" is printed but not
// counted.
TEST_F(DoctorTest, LinesPadTheTagToFiveAndCountOnlyWarningsAndFailures) {
    std::ostringstream out;
    // No function to ask the daemon is needed, as line() only prints and counts.
    Doctor d({&out, true, nullptr});
    d.line("ok", "a");
    d.line("info", "b");
    d.line("WARN", "c");
    d.line("FAIL", "d");
    d.line("fail", "e");
    EXPECT_EQ(out.str(), "  ok    a\n  info  b\n  WARN  c\n  FAIL  d\n  fail  e\n");
    EXPECT_EQ(d.warns, 1);
    EXPECT_EQ(d.fails, 1);
}

TEST_F(DoctorTest, ADaemonWithNoRoomSetAsideToEndWhatItOpensFails) {
    healthy();
    // This reply contains the words "set aside", so a check that merely searched for them would
    // take it for a yes.
    answers["enforcing-room"] = Reply{true, "not set aside"};
    auto r = doctor(true);
    // The line has a fixed place, right after the one about the daemon.
    EXPECT_EQ(r.lines[1], "  FAIL  no disk room is set aside to end sets and admin on a full disk: free some space")
        << r.out;
    EXPECT_EQ(r.status, 1);
    // A daemon that does not know the question gives no line either way.
    answers.erase("enforcing-room");
    EXPECT_TRUE(doctor(true).with("disk room").empty());
}

// Whether the daemon answers and whether launchd runs its job are judged apart, so one can hold
// while the other fails.
TEST_F(DoctorTest, ADaemonStartedByHandAnswersWhileItsJobIsNotRunning) {
    healthy();
    // Without this reply there is no line about disk room, which moves the launchd line up to
    // index 1.
    answers.erase("enforcing-room");
    replaceAnswer("launchctl", "print system/studio.ostrel.quindle", "", 113);
    auto r = doctor();
    EXPECT_EQ(r.lines[0], "  ok    daemon answers on its socket");
    EXPECT_EQ(r.lines[1], "  FAIL  launchd job studio.ostrel.quindle is not running");

    // Loaded but not running fails too, and so does a reply that says not ok.
    replaceAnswer("launchctl", "print system/studio.ostrel.quindle", "\tstate = waiting\n");
    // A reply arrived, but one marked not ok is reported just like silence.
    answers["status"] = Reply{false, "busy"};
    r = doctor();
    EXPECT_EQ(r.lines[0], "  FAIL  daemon is not answering (is it installed and running?)");
    EXPECT_EQ(r.lines[1], "  FAIL  launchd job studio.ostrel.quindle is not running");
}

// Missing replies must not cut the report short. The rules text is then empty, and each check
// falls back on what an empty text gives: proxy off, no trial mode, no heartbeat, breaks on.
TEST_F(DoctorTest, WithNoDaemonAtAllEveryCheckStillRuns) {
    healthy();
    std::ostringstream out, relayOut;
    const std::string nowhere = (box / "nothing.sock").string();
    // Built by hand because doctor() is tied to the running daemon; nothing listens on this path.
    Relay relay(Relay::socketClient(std::chrono::seconds(2)), relayOut, [&] { return nowhere; });
    Doctor d({&out, true, [&](const std::vector<std::string>& words) { return relay.ask(words); }});
    EXPECT_EQ(d.run(), 1);
    const std::string text = out.str();
    for (const char* line : {
             "  FAIL  daemon is not answering (is it installed and running?)\n",
             "  FAIL  hosts file is missing 0 of 0 names: \n",
             "  info  dns proxy off: only the exact names in the sets are blocked (Quindle dns on)\n",
             "  ok    real rules (not trial mode)\n",
             "  WARN  no Zorivode by email and no heartbeat: nobody is told if Quindle stops (quindle guardian setup)\n",
             "  ok    breaks on\n",
         })
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    // The name "ann" comes from the daemon's rules. settings.json is still there, yet it is not
    // used for this, so without rules the line is left out.
    EXPECT_EQ(text.find("is a standard account"), std::string::npos);
}

// Of the seven names only c is blocked, so six are missing: a, b, d, e, f and g. The count covers
// all six, the list stops after five, and g is counted but not named.
TEST_F(DoctorTest, TheHostsCheckNamesTheFirstFiveMissingInTheirOrder) {
    healthy();
    expect({"a.example", "b.example", "c.example", "d.example", "e.example", "f.example", "g.example"});
    hosts({"c.example"});
    auto r = doctor();
    EXPECT_TRUE(r.has("  FAIL  hosts file is missing 6 of 7 names: a.example b.example d.example e.example f.example"))
        << r.out;

    // An empty list fails even with a block in place.
    expect({});
    r = doctor();
    EXPECT_TRUE(r.has("  FAIL  hosts file is missing 0 of 0 names: ")) << r.out;
    // The proxy is then probed with the fallback name.
    EXPECT_TRUE(r.has("  FAIL  dns proxy did not block www.reddit.com (got: )")) << r.out;
}

// The block is complete in each case, so only the localhost line decides. A tab or one space is
// accepted, two spaces are not.
TEST_F(DoctorTest, LocalhostNeedsATabOrOneSpace) {
    healthy();
    struct Case {
        std::string head;
        bool keeps;
    };
    for (const Case& c : {Case{"127.0.0.1\tlocalhost\n", true}, Case{"127.0.0.1 localhost\n", true},
                          Case{"127.0.0.1  localhost\n", false}, Case{"", false}}) {
        hosts({"news.example.com", "video.example.com"}, c.head);
        auto r = doctor();
        // "  ok  " and "  FAIL" are both six characters long, which keeps the padding right for
        // either outcome.
        EXPECT_TRUE(r.has(std::string(c.keeps ? "  ok  " : "  FAIL") + "  hosts file keeps localhost")) << c.head;
    }
    // An unreadable hosts file (here: not UTF-8) is an empty one.
    box.write("private/etc/hosts", "127.0.0.1\tlocalhost\n\xff\xfe\n");
    auto r = doctor();
    // The localhost line itself is intact here: bad bytes on a later line make the whole file
    // count as empty, not just their own line.
    EXPECT_TRUE(r.has("  FAIL  hosts file keeps localhost"));
    EXPECT_TRUE(r.has("  FAIL  hosts file is missing 2 of 2 names: news.example.com video.example.com"));
}

// Safe Search and the block list stay on in these settings. They work through the proxy, so with
// it off they get no line of their own and no tool is asked about DNS.
TEST_F(DoctorTest, WithTheProxyOffThereIsOneInfoLineAndNoProbes) {
    healthy();
    Settings s = healthyRules();
    s.dnsProxy = false;
    rules(s);
    auto r = doctor();
    // The search is case-sensitive, so lines that write "DNS" would not be found; the check on
    // networksetup's calls below covers those.
    EXPECT_EQ(r.with("dns").size(), 1u) << r.out;
    EXPECT_TRUE(r.has("  info  dns proxy off: only the exact names in the sets are blocked (Quindle dns on)"));
    EXPECT_TRUE(r.with("safe search").empty());
    EXPECT_TRUE(r.with("block list").empty());
    EXPECT_TRUE(callsOf("dig").empty());
    EXPECT_TRUE(callsOf("networksetup").empty());
    EXPECT_EQ(r.summary, "All holding.");
}

TEST_F(DoctorTest, ProxyProbesAndSafeSearchCompareTheLowestAddress) {
    healthy();
    // Blank lines and indentation around an address are dropped before it is quoted.
    replaceAnswer("dig", "+short +time=2 @127.0.0.1 news.example.com", "\n  93.184.216.34\n\n");
    // The two answers differ in order and content, but the lowest address is .119 in both, so Safe
    // Search counts as forced. Comparing first lines would set .120 against .119 and fail.
    replaceAnswer("dig", "+short +time=3 forcesafesearch.google.com A", "216.239.38.120\n216.239.38.119\n");
    replaceAnswer("dig", "+short +time=3 @127.0.0.1 www.google.com A", "216.239.38.119\n216.239.38.121\n");
    auto r = doctor();
    EXPECT_TRUE(r.has("  FAIL  dns proxy did not block news.example.com (got: 93.184.216.34)")) << r.out;
    EXPECT_TRUE(r.has("  ok    dns proxy blocks subdomains too"));
    EXPECT_TRUE(r.has("  ok    safe search forced for Google (www.google.com answers with forcesafesearch)"));

    replaceAnswer("dig", "+short +time=3 @127.0.0.1 www.google.com A", "142.250.180.4\n142.250.180.3\n");
    // The lowest address is also the one quoted: .3, though .4 came first.
    r = doctor();
    EXPECT_TRUE(r.has("  WARN  safe search not forced for Google (got 142.250.180.3)")) << r.out;

    // Nothing from the system's resolver never counts as forced, even when the proxy says nothing too.
    replaceAnswer("dig", "+short +time=3 forcesafesearch.google.com A", "");
    replaceAnswer("dig", "+short +time=3 @127.0.0.1 www.google.com A", "");
    r = doctor();
    EXPECT_TRUE(r.has("  WARN  safe search not forced for Google (got )")) << r.out;

    // Safe Search off: no line and no query.
    Settings s = healthyRules();
    s.safeSearch = false;
    rules(s);
    // Clears the call log so that the count below covers only the next run.
    std::filesystem::remove(box / "sim/calls");
    r = doctor();
    EXPECT_TRUE(r.with("safe search").empty());
    // The two left are the proxy probes, for the blocked name and for its zzz subdomain.
    EXPECT_EQ(callsOf("dig").size(), 2u);
}

// Text from outside ends up in a terminal, so control characters and direction marks must come out
// as visible escapes, and a long answer must not flood the report.
TEST_F(DoctorTest, WhatToolsAndTheResolverAnswerIsQuotedOnOneLineCutShortAndEscaped) {
    healthy();
    // Whatever listens on the proxy's port answers: a terminal's commands, a reversing mark, a
    // flood of digits, over several lines.
    replaceAnswer("dig", "+short +time=2 @127.0.0.1 news.example.com",
                  "93.184.216.34\n\x1b[2J\xE2\x80\xAE" + std::string(5000, '9') + "\n");
    replaceAnswer("dig", "+short +time=3 @127.0.0.1 www.google.com A", "\x1b]0;owned\x07\n");
    // And a tool's own words, a network service's name, are shown as they are, their controls too.
    replaceAnswer("networksetup", "-listallnetworkservices", std::string(servicesHeader) + "Wi-Fi\x1b[8m\n");
    auto r = doctor();
    // The cut comes at 60 characters, counted before escaping: 13 for the address, 1 for the
    // newline, 4 for the escape sequence, 1 for the reversing mark, which leaves room for 41
    // nines. An ellipsis marks the cut.
    EXPECT_TRUE(r.has("  FAIL  dns proxy did not block news.example.com (got: 93.184.216.34\\n\\u{001B}[2J\\u{202E}" +
                      std::string(41, '9') + "\u2026)"))
        << r.out;
    EXPECT_TRUE(r.has("  WARN  safe search not forced for Google (got \\u{001B}]0;owned\\u{0007})")) << r.out;
    // No DNS answer is recorded for a service of this name, which is why it gets the warning.
    EXPECT_TRUE(r.has("  WARN  Wi-Fi\\u{001B}[8m is not using 127.0.0.1 for DNS")) << r.out;
    // Covers the whole report, so a raw escape in any other line would be caught too.
    EXPECT_EQ(r.out.find('\x1b'), std::string::npos);
}

// An empty info text while the list is on means it is still to be loaded, which is a warning and
// not a failure.
TEST_F(DoctorTest, TheBlockListIsJudgedOnlyWhenOn) {
    healthy();
    rules(healthyRules(), "");
    auto r = doctor();
    EXPECT_TRUE(r.has("  WARN  adult block list on but not loaded yet")) << r.out;

    Settings s = healthyRules();
    s.blocklist = false;
    // The helper still passes "1234 names", so it is the switch and not the info text that
    // silences the line.
    rules(s);
    r = doctor();
    EXPECT_TRUE(r.with("block list").empty()) << r.out;
}

TEST_F(DoctorTest, EveryEnabledNetworkServiceIsAskedForItsDnsServers) {
    healthy();
    // A leading asterisk marks a disabled service, which is passed over. The third name holds
    // spaces and a slash and must reach the tool unbroken.
    replaceAnswer("networksetup", "-listallnetworkservices",
                  std::string(servicesHeader) + "Wi-Fi\n*Bluetooth PAN\nUSB 10/100 LAN\n");
    record(box.path(), "networksetup", "-getdnsservers USB 10/100 LAN",
           "There aren't any DNS Servers set on USB 10/100 LAN.\n");
    auto r = doctor();
    EXPECT_TRUE(r.has("  ok    Wi-Fi uses the proxy for DNS")) << r.out;
    EXPECT_TRUE(r.has("  WARN  USB 10/100 LAN is not using 127.0.0.1 for DNS"));
    EXPECT_TRUE(r.with("Bluetooth").empty());
    // One call for the list and one for each of the two enabled services; Bluetooth PAN is never
    // asked about.
    EXPECT_EQ(callsOf("networksetup").size(), 3u);

    // The header alone lists no service.
    replaceAnswer("networksetup", "-listallnetworkservices", "Wi-Fi\n");
    r = doctor();
    // The single line recorded here stands where the header belongs and is skipped, so Wi-Fi is
    // not seen. Upper-case "DNS" keeps the "dns proxy" lines out of this search.
    EXPECT_TRUE(r.with("DNS").empty()) << r.out;
}

// Id 499 is taken for a system account and left out, 601 is reported, and guardian with 502 is
// left out as the Zorivode's own.
TEST_F(DoctorTest, HiddenAccountsLeaveOutLowIdsAndTheZorivodesOwn) {
    healthy();
    account("svc", 499);
    list("hidden", "svc");
    account("sneaky", 501 + 100);
    list("hidden", "sneaky");
    auto r = doctor();
    EXPECT_TRUE(r.has("  WARN  hidden accounts: sneaky")) << r.out;

    // An id that is no decimal number is skipped, and so is one that does not fit.
    box.write("private/etc/passwd", box.read("private/etc/passwd") + "odd:*:6x0:20::/Users/odd:/bin/zsh\n" +
                                        "huge:*:99999999999999999999:20::/Users/huge:/bin/zsh\n");
    list("hidden", "odd");
    list("hidden", "huge");
    // The odd entries neither stop the check nor join the list: 6x0 is not all digits, and twenty
    // nines exceed 64 bits.
    r = doctor();
    EXPECT_TRUE(r.has("  WARN  hidden accounts: sneaky")) << r.out;
}

// The checks follow the account name in settings.json, while the wording of the lines stays
// "Zorivode" whatever the account is called.
TEST_F(DoctorTest, ARenamedZorivodeAccountPassesItsChecks) {
    healthy();
    account("keeper", 503, "Keeper", "k pw");
    list("admins", "keeper");
    list("hidden", "keeper");
    // The old name is gone from the admin group; "guardian" stays as an ordinary hidden account.
    box.write("sim/admins", "keeper\n");
    writeSettings("keeper");
    auto r = doctor();
    EXPECT_TRUE(r.has("  ok    Zorivode account exists")) << r.out;
    EXPECT_TRUE(r.has("  ok    Zorivode is an administrator"));
    EXPECT_TRUE(r.has("  ok    the Zorivode is the only administrator"));
    // With keeper named in the settings, guardian loses its exemption and is reported like any
    // other hidden account.
    EXPECT_TRUE(r.has("  WARN  hidden accounts: guardian"));

    // Without readable settings the usual name is checked.
    std::filesystem::remove(box / "Library/quindle/settings.json");
    // The check falls back to the name "guardian". That account still exists but is no longer an
    // administrator, so both lines fail and keeper becomes one of the others.
    r = doctor();
    EXPECT_TRUE(r.has("  FAIL  Zorivode is not an administrator")) << r.out;
    EXPECT_TRUE(r.has("  FAIL  other administrators: keeper"));
    box.write("Library/quindle/settings.json", "{ not json");
    // Settings that do not parse are treated like missing ones.
    EXPECT_TRUE(doctor().has("  FAIL  other administrators: keeper"));
}

// Trial mode turns the failure into a warning and drops the line about ann's own account,
// whichever way it would have gone.
TEST_F(DoctorTest, OtherAdministratorsWarnInTrialModeAndFailOutsideIt) {
    healthy();
    account("bob", 504);
    list("admins", "ann");
    list("admins", "bob");
    auto r = doctor();
    EXPECT_TRUE(r.has("  FAIL  other administrators: ann, bob")) << r.out;
    EXPECT_TRUE(r.has("  FAIL  ann is an administrator"));

    Settings s = healthyRules();
    s.trial = true;
    rules(s);
    r = doctor();
    // Only the plural is searched for, so "Zorivode is an administrator" does not count.
    EXPECT_EQ(r.with("administrators").size(), 1u);
    EXPECT_TRUE(r.has("  WARN  other administrators: ann, bob")) << r.out;
    EXPECT_TRUE(r.with("ann is").empty());
    EXPECT_TRUE(r.has("  WARN  trial mode is on"));
}

// The first word must be a complete, finite number of seconds. Its sign is ignored, the limit is
// below 300, and the report cuts off the fraction: 312.7 gives 312 s. Leading newlines and spaces
// are skipped but a tab is not, so "\t12" is no number. The value 9223372036854775808 is 2^63, one
// more than a signed 64-bit integer holds. An unusable answer gives a note, never a failure.
TEST_F(DoctorTest, TheClockIsJudgedBySntpsFirstWord) {
    healthy();
    struct Case {
        std::string output;
        std::string line;
    };
    const std::string within = "  ok    clock within 5 minutes of network time";
    const std::string unreached = "  info  could not reach time.apple.com to check the clock";
    for (const Case& c : {
             Case{"-299.900000 +/- 0.02 time.apple.com 17.253.4.125\n", within},
             Case{"+300.000000 +/- 0.02 time.apple.com 17.253.4.125\n", "  FAIL  clock is 300 s off network time"},
             Case{"+312.700000 +/- 0.02 time.apple.com 17.253.4.125\n", "  FAIL  clock is 312 s off network time"},
             Case{"-312.7 +/- 0.02\n", "  FAIL  clock is 312 s off network time"},
             Case{"\n\n  0.5  x\n", within},
             Case{"", unreached},
             Case{"sntp: Exchange failed: Timeout\n", unreached},
             Case{"nan\n", unreached},
             Case{"-inf\n", unreached},
             Case{"1e300\n", unreached},
             Case{"9223372036854775808\n", unreached},
             Case{"+-3\n", unreached},
             Case{"\t12\n", unreached},
         }) {
        sntp(c.output);
        auto r = doctor();
        EXPECT_TRUE(r.has(c.line)) << "sntp said: " << c.output << "\n" << r.out;
        // One line for the network time setting and one for the offset, so a case can never give
        // two verdicts on the offset.
        EXPECT_EQ(r.with("clock").size(), 2u);
    }
    sntp("");
    EXPECT_EQ(doctor().summary, "All holding.");  // the note counts nowhere
}

TEST_F(DoctorTest, WhoIsToldAndBreaks) {
    healthy();
    Settings s = healthyRules();
    s.guardianService.installID = "i";
    s.guardianService.installKey = "k";
    s.guardianService.guardianEmail = "g@example.com";
    s.guardianService.status = "accepted";
    rules(s);
    auto r = doctor();
    EXPECT_EQ(r.with("Zorivode has").size(), 1u);
    EXPECT_TRUE(r.has("  ok    Zorivode has accepted: they are told if Quindle stops or is tampered with")) << r.out;
    // healthyRules() sets a heartbeat, but a Zorivode who has accepted takes its place in the
    // report, and the two are not listed together.
    EXPECT_TRUE(r.with("heartbeat").empty());

    // An invitation not yet accepted is a warning even though the heartbeat is configured.
    s.guardianService.status = "invited";
    rules(s);
    EXPECT_TRUE(doctor().has(
        "  WARN  Zorivode invited but has not accepted yet (quindle guardian setup to check or re-invite)"));

    // Starts over from healthy settings, so the invitation's warning does not add to the one
    // expected for breaks.
    s = healthyRules();
    s.breaks.enabled = false;
    rules(s);
    r = doctor();
    EXPECT_TRUE(r.has("  WARN  breaks are off")) << r.out;
    EXPECT_EQ(r.summary, "0 failing, 1 warnings.");
}

// The doctor is meant for broken Macs, so a tool that is gone or talks nonsense may cost a check
// its result but must not end the run.
TEST_F(DoctorTest, MissingAndGarbledToolsNeverStopTheRun) {
    healthy();
    // Every tool gone: each reads as status -1 and no output.
    std::filesystem::remove_all(box / "bin");
    std::filesystem::remove_all(box / "usr");
    auto r = doctor();
    EXPECT_TRUE(r.has("  FAIL  launchd job studio.ostrel.quindle is not running")) << r.out;
    EXPECT_TRUE(r.has("  FAIL  watcher job studio.ostrel.quindle.watch is not loaded"));
    EXPECT_TRUE(r.has("  FAIL  sudo rules parse"));
    EXPECT_TRUE(r.has("  FAIL  no Zorivode account yet (quindle setup)"));
    // With no tool to ask, the guest account reads as off, unlike the checks above, which fail
    // without an answer.
    EXPECT_TRUE(r.has("  ok    guest account off"));
    EXPECT_TRUE(r.has("  info  could not reach time.apple.com to check the clock"));
    EXPECT_EQ(r.status, 1);

    // Every tool answering with garbage, whatever it is asked.
    static const char bytes[] = "\xff\x00\x01 12 \t\n\n*\n GroupMembership:\n1 2 3\n\xc3";
    // The length is given explicitly because the bytes include a NUL, at which a plain C string
    // would end. The minus one leaves out the terminator the compiler adds.
    const std::string garbage(bytes, sizeof bytes - 1);
    for (const char* path : {"/bin/launchctl", "/usr/sbin/visudo", "/usr/bin/dig", "/usr/sbin/networksetup",
                             "/usr/bin/fdesetup", "/usr/bin/profiles", "/usr/sbin/systemsetup", "/usr/bin/sntp",
                             "/usr/bin/dscl", "/usr/bin/id", "/usr/bin/defaults"}) {
        test::placeRecordedTool(box.path(), path);
        // The asterisk stands for any arguments, so the tool has something to say to questions
        // that no test recorded.
        record(box.path(), std::filesystem::path(path).filename().string(), "*", garbage);
    }
    r = doctor();
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(r.lines.empty());
}

// Goes through the command line as a user would and checks that the doctor's status becomes the
// command's own.
TEST_F(DoctorTest, TheCommandTableRunsTheDoctor) {
    healthy();
    std::ostringstream out;
    Relay relay(Relay::socketClient(test::patience), out, [this] { return daemon.path(); });
    Surroundings env;
    env.out = &out;
    // An ordinary user's id, the one healthy() gives ann, so the report carries the note about
    // sudo that is looked for below.
    env.realUid = 501;
    CommandLine line({"doctor"}, "/usr/local/bin/quindle", relay, env);
    EXPECT_EQ(line.run(), 0);
    // Searching backwards from position 0 can only match at the very start, so nothing may be
    // printed before the heading.
    EXPECT_EQ(out.str().rfind("quindle doctor\n\n", 0), 0u) << out.str();
    EXPECT_NE(out.str().find("  info  Chrome profile and network time settings need sudo to check\n"), std::string::npos);
}

}  // namespace
}  // namespace quindle::cli
