// The command table: every word for every role, the commands answered by the dispatch itself,
// and the Zorivode's words held back from root over the socket during an administrator window.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "engine/Report.h"
#include "rules/SiteCategories.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

// Runs commands against an engine with alice as the protected user and zori as the Zorivode.
// Requests go in by two ways, the ordinary handler and the Zorivode's page, and several tests rest
// on the two giving different answers while administrator rights are on.
struct EngineDispatch : test::EngineFixture {
    EngineDispatch() {
        settings.me = "alice";
        settings.guardian = "zori";
    }
    Date t = at(2026, 3, 4, 10, 0);

    // The sender is root unless a test says otherwise, so a refusal seen through this helper does
    // not come from lacking root's role.
    Reply ask(const Words& words, Requester who = Requester::root) { return engine().handle(words, who, t); }
    // Enters by the page's own function, which accepts a shorter list of words and is not stopped
    // by the check that holds root's words back during a window.
    Reply fromPage(const Words& words) { return engine().runGuardianCommand(words, t); }
    // Sets the flag directly, so no wait or other effect of asking for admin gets into the test.
    void openWindow() { engine().state.adminOpen = true; }
    // Makes the service itself the Zorivode: a registered Mac, an accepted link and the reserved
    // address in place of a person's. With these in place a handed-over secret is held on this Mac
    // instead of being queued for a page.
    void escrow() {
        auto& link = engine().changeSettings().guardianService;
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = "accepted";
        link.guardianEmail = std::string(escrowGuardianEmail);
    }
};

struct Case {
    Words words;
    Requester who;
    bool ok;
    std::string text;
};

// Each word gets its own brackets, so an empty word or a space inside a word can be told apart in
// a failure message: why with an empty host prints as [why][].
std::string show(const Words& words) {
    std::string s;
    for (const auto& w : words) s += "[" + w + "]";
    return s;
}

// One row per command word and role. A command added to the table adds its rows here.
TEST_F(EngineDispatch, EveryCommandForEveryRole) {
    using R = Requester;
    // The report of an empty log over the last 7 days, without a break status.
    const std::string weekReport = Report::text({}, t - 7 * 86400, t, settings, Calendar(zone)) + "\n";
    // The rows also fix the order of the checks and the reading of arguments. A wrong role is
    // refused before the arguments are examined, as with "change set x per-day 9" from another
    // user. Command words are case-sensitive, while the search "TINDER" finds tinder.com. A report
    // length that is no number falls back to 7 days, but 0, 91 and -3 are refused. Times count
    // from 10:00, so freezing for 3h ends at 13:00 and a focus of 25 at 10:25.
    const std::vector<Case> cases = {
        {{"version"}, R::me, true, "0.9.59"},
        {{"version"}, R::root, true, "0.9.59"},
        {{"version"}, R::other, true, "0.9.59"},
        {{"Status"}, R::me, false, "Unknown command: Status"},
        {{"Status"}, R::root, false, "Unknown command: Status"},
        {{"Status"}, R::other, false, "Unknown command: Status"},
        {{"frobnicate", "now"}, R::root, false, "Unknown command: frobnicate"},
        {{"category-names"}, R::me, false, "category-names <category> [query]"},
        {{"category-names", "nosuch"}, R::root, false, "category-names <category> [query]"},
        {{"category-names", "dating", "TINDER"}, R::other, true, "tinder.com\nwww.tinder.com"},
        {{"category-names", "dating", "tinder"}, R::me, true, "tinder.com\nwww.tinder.com"},
        {{"category-names", "dating", "no-such-host"}, R::root, true, ""},
        {{"handover", "password", "s3cret"}, R::me, false, "Only setup, as root, hands a secret over."},
        {{"handover", "password", "s3cret"}, R::other, false, "Only setup, as root, hands a secret over."},
        {{"handover", "password", "s3cret"}, R::root, true,
         "Saved. Your Zorivode sees it on their page once they accept, until they write it down."},
        {{"handover", "password"}, R::root, false, "handover password|recoveryKey <value> [account]"},
        {{"handover", "password", ""}, R::root, false, "handover password|recoveryKey <value> [account]"},
        {{"handover", "pin", "1234"}, R::root, false, "handover password|recoveryKey <value> [account]"},
        {{"heldHandOver", "password"}, R::me, false, "Only setup, as root, reads a waiting hand-over."},
        {{"heldHandOver", "password"}, R::other, false, "Only setup, as root, reads a waiting hand-over."},
        {{"heldHandOver", "password"}, R::root, false, "Nothing of that kind is waiting."},
        {{"heldHandOver"}, R::root, false, "Nothing of that kind is waiting."},
        {{"guardianCreating"}, R::me, false, "Only setup, as root, says this."},
        {{"guardianCreating"}, R::other, false, "Only setup, as root, says this."},
        {{"guardianCreating"}, R::root, true, "Noted."},
        {{"guardianMade"}, R::me, false, "Only setup, as root, says this."},
        {{"guardianMade"}, R::other, false, "Only setup, as root, says this."},
        {{"guardianMade"}, R::root, true, "Noted."},
        {{"handedOver", "recoveryKey"}, R::me, false, "Only setup, as root, says a secret was handed over."},
        {{"handedOver", "recoveryKey"}, R::other, false, "Only setup, as root, says a secret was handed over."},
        {{"handedOver", "recoveryKey"}, R::root, true, "Confirmed."},
        {{"handedOver"}, R::root, false, "handedOver password|recoveryKey"},
        {{"handedOver", "pin"}, R::root, false, "handedOver password|recoveryKey"},
        {{"unlock"}, R::me, false, "Only your Zorivode can lift a lockout."},
        {{"unlock"}, R::other, false, "Only your Zorivode can lift a lockout."},
        {{"unlock"}, R::root, true, "Admin isn't locked."},
        {{"open", "news"}, R::root, false, "Only alice can open a set."},
        {{"open", "news"}, R::other, false, "Only alice can open a set."},
        {{"admin"}, R::root, false, "Only alice can do that."},
        {{"admin", "printer driver"}, R::other, false, "Only alice can do that."},
        {{"why"}, R::me, false, "why <host>"},
        {{"why", ""}, R::other, false, "why <host>"},
        // Statistics and reports.
        {{"report"}, R::me, true, weekReport},
        {{"report", "7"}, R::root, true, weekReport},
        {{"report", "soon"}, R::other, true, weekReport},
        {{"report", "0"}, R::me, false, "quindle report [days]  (1 to 90)"},
        {{"report", "91"}, R::root, false, "quindle report [days]  (1 to 90)"},
        {{"report", "-3"}, R::other, false, "quindle report [days]  (1 to 90)"},
        // Leaving, and closing a set early.
        {{"leave", "cancel"}, R::me, false, "Quindle isn't set to stop protecting your Mac."},
        {{"leave", "cancel"}, R::root, false, "Quindle isn't set to stop protecting your Mac."},
        {{"leave", "cancel"}, R::other, false, "Only alice can do that."},
        {{"close"}, R::me, true, "Nothing to close."},
        {{"close"}, R::root, false, "Only alice can do that."},
        {{"close"}, R::other, false, "Only alice can do that."},
        {{"cancel-open"}, R::me, true, "Nothing to close."},
        {{"cancel-open"}, R::root, false, "Only alice can do that."},
        {{"cancel-open"}, R::other, false, "Only alice can do that."},
        // Freeze and focus sessions.
        {{"freeze", "3h"}, R::me, true, "Frozen until Wed 4 Mar 13:00. Every set stays closed until then, and nobody can undo it."},
        {{"freeze", "3h"}, R::root, true, "Frozen until Wed 4 Mar 13:00. Every set stays closed until then, and nobody can undo it."},
        {{"freeze", "3h"}, R::other, false, "Only alice can do that."},
        {{"freeze", "9"}, R::me, false, "quindle freeze [until morning | 3h | 2d]  (10 minutes to 14 days)"},
        {{"focus", "25"}, R::me, true, "Focus until 10:25. Every set stays closed until then."},
        {{"focus", "25"}, R::root, false, "Only alice can do that."},
        {{"focus", "25"}, R::other, false, "Only alice can do that."},
        {{"focus", "end"}, R::me, true, "No focus session is running."},
        {{"focus", "END"}, R::me, false, "quindle focus <90m>  (5 minutes to 8 hours), or: quindle focus end"},
        // Rule changes, the pending queue and the Zorivode-waiting lines.
        {{"pending"}, R::me, true, "No pending changes."},
        {{"pending"}, R::root, true, "No pending changes."},
        {{"pending"}, R::other, true, "No pending changes."},
        {{"cancel", "1"}, R::me, false, "There's no pending change with that number."},
        {{"cancel", "1"}, R::root, false, "There's no pending change with that number."},
        {{"cancel", "1"}, R::other, false, "Not allowed."},
        {{"change", "set", "x", "per-day", "0"}, R::me, true, "Saved: set x: 0 per day"},
        {{"change", "set", "x", "per-day", "0"}, R::root, true, "Saved by the Zorivode: set x: 0 per day"},
        {{"change", "set", "x", "per-day", "0"}, R::other, false, "Not allowed."},
        {{"change", "set", "x", "per-day", "9"}, R::other, false, "Not allowed."},
        {{"change", "set", "nosuch", "per-day", "0"}, R::me, false, "Couldn't save: there is no set called nosuch."},
        {{"approve", "1"}, R::me, false, "Only your Zorivode can approve a change early."},
        {{"approve", "1"}, R::root, false, "There's no pending change with that number."},
        {{"approve", "1"}, R::other, false, "Only your Zorivode can approve a change early."},
        {{"waiting"}, R::me, true, "Nothing is waiting on your Zorivode."},
        {{"waiting"}, R::root, true, "Nothing is waiting on your Zorivode."},
        {{"waiting"}, R::other, true, "Nothing is waiting on your Zorivode."},
    };
    for (const Case& c : cases) {
        // Many rows change the state: a freeze, a focus session or a saved rule would alter the
        // answers of later rows, so each row gets a new engine.
        remake();
        Reply reply = engine().handle(c.words, c.who, t);
        EXPECT_EQ(reply, (Reply{c.ok, c.text})) << show(c.words) << " from " << toString(c.who);
    }
}

// The words answered by another operation pass its reply through unchanged, for every role.
TEST_F(EngineDispatch, OperationsAnswerTheirWordsUnchanged) {
    SiteSet news;
    news.name = "News";
    news.sites = {"news.example"};
    settings.sets.push_back(news);
    // Each reply is compared with a direct call to the operation at the same time, so a change of
    // wording in an operation does not break this test, but a dispatch that alters the answer
    // does.
    for (Requester who : {Requester::me, Requester::root, Requester::other}) {
        remake();
        Engine& e = engine();
        // No words at all means the same as "status".
        EXPECT_EQ(e.handle({}, who, t), (Reply{true, e.status(t)}));
        EXPECT_EQ(e.handle({"status"}, who, t), (Reply{true, e.status(t)}));
        EXPECT_EQ(e.handle({"rules"}, who, t), (Reply{true, e.rulesText()}));
        // The requester is handed on as well, since the snapshot is made for the one who asks.
        EXPECT_EQ(e.handle({"snapshot"}, who, t), e.snapshotReply(t, who));
        EXPECT_EQ(e.handle({"expected-hosts"}, who, t), (Reply{true, text::join(e.blockedNames(), "\n")}));
        // The comparison above would also hold if both sides were empty, so this makes sure that
        // the set's site is really listed.
        EXPECT_NE(e.handle({"expected-hosts"}, who, t).text.find("news.example"), std::string::npos);
        // The host is put in lower case before it is looked up: NEWS.Example gets the answer for
        // news.example.
        EXPECT_EQ(e.handle({"why", "NEWS.Example"}, who, t),
                  (Reply{true, json::write(e.whyClosed("news.example"), json::Style::compact)}));
    }
    remake();
    Engine& e = engine();
    const Reply opened = e.handle({"open", "News"}, Requester::me, t);
    EXPECT_TRUE(opened.ok) << opened.text;
    // Opening only places a request: the set is pending after the reply, not open.
    EXPECT_EQ(e.state.pendingSet, std::optional<std::string>("News"));
    EXPECT_EQ(e.handle({"open", "nosuch"}, Requester::me, t).ok, false);
    // The direct call below runs on the state that this one left, so the test also expects a
    // second request at the same moment to get the same reply.
    const Reply admin = e.handle({"admin"}, Requester::me, t);
    EXPECT_EQ(admin, e.admin({}, t));
}

// The daemon takes no copy to undo before these: they must leave the rules and the state alone.
TEST_F(EngineDispatch, TheWordsThatOnlyReadChangeNeitherRulesNorState) {
    // The rules are filled with a site, a category, an always-blocked name and a freeze with ten
    // minutes left, so the reading commands have something to work through and a stray write would
    // have something to alter.
    SiteSet news;
    news.name = "News";
    news.sites = {"news.example"};
    news.categories = {"games"};
    settings.sets.push_back(news);
    settings.alwaysBlocked = {"always.example"};
    state.freezeUntil = t + 600;
    for (Requester who : {Requester::me, Requester::root, Requester::other}) {
        remake();
        Engine& e = engine();
        // Queued and waiting: something for pending and waiting to show.
        ASSERT_TRUE(e.handle({"change", "delay", "1m"}, Requester::me, t).ok);
        for (const Words& words : std::vector<Words>{{},
                                                     {"version"},
                                                     {"status"},
                                                     {"rules"},
                                                     {"snapshot"},
                                                     {"expected-hosts"},
                                                     {"why", "news.example"},
                                                     {"category-names", "games", "a"},
                                                     {"pending"},
                                                     {"waiting"}}) {
            // This list and onlyReads must agree. A command that starts to write has to leave
            // both, because the daemon relies on the answer to skip its copy.
            ASSERT_TRUE(Engine::onlyReads(words)) << show(words);
            // Both are copies, not references; a reference would be compared with itself and never
            // differ. The change handled above used the same time, so the day has already rolled
            // and the roll cannot show up as a difference here.
            const Settings rules = e.settings;
            const State before = e.state;
            const Reply reply = e.handle(words, who, t);
            // Matches only at position 0. Without this check a misspelt or removed command would
            // pass, since an unknown word changes nothing either.
            EXPECT_EQ(reply.text.rfind("Unknown command", 0), std::string::npos) << show(words);
            EXPECT_EQ(e.settings, rules) << show(words);
            EXPECT_EQ(e.state, before) << show(words);
        }
    }
    // Some of these change little or nothing when run, such as "report" or "heldHandOver", yet
    // they are not in the reading group. An unknown word isn't either, so a new command gets the
    // undo copy until it is listed.
    for (const Words& words : std::vector<Words>{{"open", "News"}, {"change", "delay", "1m"}, {"freeze", "1h"},
                                                 {"report"}, {"unlock"}, {"heldHandOver", "password"}, {"nosuch"}})
        EXPECT_FALSE(Engine::onlyReads(words)) << show(words);
}

TEST_F(EngineDispatch, EveryRequestStoresItsTimeAndRollsTheDayFirst) {
    // The state is prepared before the engine is first asked for, with yesterday's key and three
    // openings counted under it.
    state.day = "2026-03-03";
    state.used["News"] = 3;
    auto& e = engine();
    // The plainest command from the least privileged sender is enough: the time is stored and the
    // day rolled whatever the word or the role. A handler can therefore rely on counters that
    // belong to the present day.
    e.handle({"version"}, Requester::other, t);
    EXPECT_EQ(e.now, t);
    EXPECT_EQ(e.state.day, "2026-03-04");
    EXPECT_TRUE(e.state.used.empty());
}

TEST_F(EngineDispatch, WordsThatAreNotPlainTextAreRefusedAndChangeNothing) {
    // The lists cover control characters (a newline, a control byte inside a value, a delete at
    // the end) and broken UTF-8 (bytes that can't start a character, and sequences that stop too
    // early). The bad word is sometimes the command and sometimes an argument, so every word has
    // to be checked before the command is looked up.
    for (const Words& words : std::vector<Words>{{"unlock\n"},
                                                 {"handover", "password", "a\x01b"},
                                                 {"version", "\xff\xfe"},
                                                 {"\xc3"},
                                                 {"handedOver", "password\x7f"},
                                                 {"category-names", "dating", "\xe2\x80"}}) {
        remake();
        Reply reply = ask(words);
        // Root asks, and several of these would be valid without the odd bytes, so the refusal can
        // only come from the text check. The answer is one fixed sentence and does not echo the
        // words.
        EXPECT_EQ(reply, (Reply{false, std::string(Engine::unreadableWords)})) << show(words);
        EXPECT_TRUE(engine().state.handOvers().empty());
        EXPECT_TRUE(fake.logLines.empty());
    }
}

TEST_F(EngineDispatch, HandOverReplacesOnlyTheWaitingSecretOfItsKind) {
    auto& e = engine();
    ASSERT_TRUE(ask({"handover", "password", "first", "zori"}).ok);
    ASSERT_TRUE(ask({"handover", "recoveryKey", "ABCD-EFGH"}).ok);
    // A minute passes so that the second password can be told from the first by its creation time
    // and by 10:01 in the log.
    t += 60;
    ASSERT_TRUE(ask({"handover", "password", "second", "zori"}).ok);

    auto list = e.state.handOvers();
    // Three hand-overs leave two entries. The old password is removed and the new one added at the
    // end, which is why the recovery key, queued before it, is now first.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].kind, "recoveryKey");
    EXPECT_EQ(list[0].account, "");
    EXPECT_EQ(list[1].kind, "password");
    EXPECT_EQ(list[1].value, "second");
    EXPECT_EQ(list[1].account, "zori");
    EXPECT_EQ(list[1].createdAt, t);
    // The new entry starts as not yet offered, so an earlier offer of the replaced secret can't be
    // taken for an offer of this one.
    EXPECT_FALSE(list[1].offeredAt);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:01  hand-over of the administrator password queued for the Zorivode's page");
    EXPECT_EQ(fake.logLines[1], "2026-03-04 10:00  hand-over of the recovery key queued for the Zorivode's page");
    // The log names the kind of secret, never its value.
    for (const auto& line : fake.logLines) EXPECT_EQ(line.find("second"), std::string::npos) << line;
    // With a person as the Zorivode the secret waits in the state only; nothing is written to the
    // store that holds secrets on this Mac.
    EXPECT_TRUE(fake.held.empty());

    // The set-up reads it back before the Mac is registered, and not after.
    EXPECT_EQ(ask({"heldHandOver", "password"}), (Reply{true, "second"}));
    // Reading a waiting secret does not use it up: both entries are still queued.
    EXPECT_EQ(e.state.handOvers().size(), 2u);
    // An install ID and key mark the Mac as registered. From then on even root gets the refusal
    // that other roles get, although the password is still waiting.
    e.changeSettings().guardianService.installID = "install-1";
    e.changeSettings().guardianService.installKey = "key-1";
    EXPECT_EQ(ask({"heldHandOver", "password"}),
              (Reply{false, "Only setup, as root, reads a waiting hand-over."}));

    // The Zorivode confirms one kind; the other stays.
    EXPECT_EQ(ask({"handedOver", "password"}), (Reply{true, "Confirmed."}));
    ASSERT_EQ(e.state.handOvers().size(), 1u);
    EXPECT_EQ(e.state.handOvers()[0].kind, "recoveryKey");
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:01  the administrator password was confirmed by the Zorivode at this Mac");
    // Confirming again when nothing of that kind waits gives the same answer, so set-up can repeat
    // the step without an error.
    EXPECT_EQ(ask({"handedOver", "password"}), (Reply{true, "Confirmed."}));
}

TEST_F(EngineDispatch, WithTheServiceAsZorivodeTheSecretIsHeldOnThisMac) {
    escrow();
    ASSERT_TRUE(ask({"handover", "password", "old"}).ok);  // escrow: held at once
    // Puts a password and a recovery key in the queue by hand, as if both had been handed over
    // before the service became the Zorivode.
    engine().state.setHandOvers({HandOver{"password", "queued-before", "zori", t, std::nullopt, std::nullopt},
                                 HandOver{"recoveryKey", "KEY", "", t, std::nullopt, std::nullopt}});
    EXPECT_EQ(ask({"handover", "password", "s3cret"}),
              (Reply{true, "Saved on your Mac where only the system can read it. Nobody at Quindle can see it."}));
    // The new value replaces "old", which was held a moment ago; there is one held secret for each
    // kind.
    EXPECT_EQ(fake.held.at("password"), "s3cret");
    // The queued password has to go too, or a superseded one would still be waiting. The recovery
    // key is of another kind and stays.
    ASSERT_EQ(engine().state.handOvers().size(), 1u);
    EXPECT_EQ(engine().state.handOvers()[0].kind, "recoveryKey");
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  the administrator password is held on this Mac, root only; Quindle is the Zorivode");
}

TEST_F(EngineDispatch, GuardianAccountMarks) {
    // The account already exists while the made flag has not been set. That is what the "again"
    // line reports; it takes both an existing account and a flag that isn't false.
    fake.accountSet = {"alice", "zori"};
    auto& e = engine();
    EXPECT_EQ(ask({"guardianCreating"}), (Reply{true, "Noted."}));
    // Starting sets the flag to false, which means that the making has begun and has not finished.
    // Only guardianMade turns it to true.
    EXPECT_EQ(e.state.guardianMade, false);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  setup is making the Zorivode account zori again; it already exists",
                                    "2026-03-04 10:00  setup is making the Zorivode account zori"}));
    fake.logLines.clear();
    ask({"guardianCreating"});  // the flag is false now: no "again"
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  setup is making the Zorivode account zori"}));
    fake.logLines.clear();
    ask({"guardianMade"});
    EXPECT_EQ(e.state.guardianMade, true);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  the Zorivode account zori is made and its password works"}));

    fake.accountSet = {"alice"};  // made flag true, but no account: nothing to repeat
    fake.logLines.clear();
    ask({"guardianCreating"});
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  setup is making the Zorivode account zori"}));
}

TEST_F(EngineDispatch, UnlockLiftsOnlyALockoutStillInForce) {
    auto& e = engine();
    // The end is exclusive: a lockout that ends at t is over at t, while one that ends at t + 1 is
    // still in force and can be lifted.
    e.state.lockedUntil = t;  // ends right now: not in force
    e.state.lockReasons = {"sudo during a window"};
    EXPECT_EQ(ask({"unlock"}), (Reply{true, "Admin isn't locked."}));
    // With no lockout in force the command leaves the old time and its reasons alone; it does not
    // tidy them up.
    EXPECT_EQ(e.state.lockedUntil, t);
    EXPECT_EQ(e.state.lockReasons.size(), 1u);

    e.state.lockedUntil = t + 1;
    EXPECT_EQ(ask({"unlock"}), (Reply{true, "Lockout lifted. You can ask for admin again."}));
    // Lifting clears the time and the reasons together, so old reasons can't turn up beside a
    // later lockout.
    EXPECT_FALSE(e.state.lockedUntil);
    EXPECT_TRUE(e.state.lockReasons.empty());
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  lockout lifted by the Zorivode");
}

// During a window the protected user may be root through sudo; the set-up's words and the
// Zorivode's words wait for the window to end. The Zorivode's page is still heard.
TEST_F(EngineDispatch, RootWordsDuringAnAdministratorWindow) {
    const Reply notWhile{false, std::string(Engine::notWhileAdmin)};
    // Incomplete forms such as "approve" or "leave" alone get the same refusal, because the window
    // is checked before a command reads its arguments. The rule change is held back for its
    // direction: 9 per day allows more, whereas 0 per day gets through to the command further
    // down.
    for (const Words& words : std::vector<Words>{{"handover", "password", "s3cret"},
                                                 {"handover", "password"},  // before the words are looked at
                                                 {"heldHandOver", "password"},
                                                 {"guardianCreating"},
                                                 {"guardianMade"},
                                                 {"handedOver", "password"},
                                                 {"unlock"},
                                                 {"leave", "now"},
                                                 {"leave", "cancel"},
                                                 {"leave"},
                                                 {"approve", "1"},
                                                 {"approve"},
                                                 {"change", "set", "x", "per-day", "9"}}) {
        remake();
        // A waiting secret and a running lockout give the words something to act on. If
        // "handedOver" or "unlock" slipped past the check, the entry or the lockout would be gone.
        engine().state.setHandOvers({HandOver{"password", "pw", "zori", t, std::nullopt, std::nullopt}});
        engine().state.lockedUntil = t + 3600;
        openWindow();
        EXPECT_EQ(ask(words), notWhile) << show(words);
        EXPECT_EQ(engine().state.handOvers().size(), 1u);
        EXPECT_EQ(engine().state.lockedUntil, t + 3600);
        EXPECT_FALSE(engine().state.guardianMade);
        // Refused words leave no log line either.
        EXPECT_TRUE(fake.logLines.empty());
    }

    // The Zorivode's page runs none of the set-up's words; unlock, approve and a loosening
    // change reach their commands, which give their own answers.
    remake();
    engine().state.lockedUntil = t + 3600;
    openWindow();
    EXPECT_EQ(fromPage({"handover", "password", "s3cret"}),
              (Reply{false, "The Zorivode's page can't run 'handover'. It runs rule changes, approve, cancel, unlock and freeze."}));
    // Unlock is allowed to the page, so this refusal comes from the command itself and not from
    // the list of words the page can run.
    EXPECT_EQ(fromPage({"unlock"}), (Reply{false, "Not while admin is on."}));
    EXPECT_EQ(fromPage({"version"}),
              (Reply{false, "The Zorivode's page can't run 'version'. It runs rule changes, approve, cancel, unlock and freeze."}));
    EXPECT_EQ(fromPage({"approve", "1"}), (Reply{false, "Not while admin is on."}));
    // The page sends a rule change without the leading "change" that the socket needs.
    EXPECT_EQ(engine().runGuardianCommand({"set", "x", "per-day", "9"}, t),
              (Reply{false, "Rules can't change while admin is on. Turn admin off first."}));
    // Over the socket a change that tightens is not held back; the command itself refuses it.
    EXPECT_EQ(ask({"change", "set", "x", "per-day", "0"}),
              (Reply{false, "Rules can't change while admin is on. Turn admin off first."}));
    // Nor are the words anyone may send, or the ones that deny rather than allow.
    EXPECT_EQ(ask({"pending"}), (Reply{true, "No pending changes."}));
    EXPECT_EQ(ask({"cancel", "1"}), (Reply{false, "There's no pending change with that number."}));
    // The others are refused for their role first.
    EXPECT_EQ(ask({"unlock"}, Requester::me), (Reply{false, "Only your Zorivode can lift a lockout."}));

    // The window ends and nothing else is reset. That unlock now succeeds shows that the lockout
    // set above outlived all the refusals.
    engine().state.adminOpen = false;
    EXPECT_EQ(fromPage({"unlock"}), (Reply{true, "Lockout lifted. You can ask for admin again."}));
}

// Leaving is held back from root over the socket only; the user may ask for it during a window.
TEST_F(EngineDispatch, LeavingDuringAnAdministratorWindow) {
    // Here a person's address is linked, not the service's own, and the link is accepted.
    auto& link = engine().changeSettings().guardianService;
    link.installID = "install-1";
    link.installKey = "key-1";
    link.status = "accepted";
    link.guardianEmail = "zori@example.com";
    openWindow();
    // The request is only scheduled: the reply is positive and leaveAt holds the time, which gives
    // the cancel below something to undo.
    EXPECT_TRUE(ask({"leave"}, Requester::me).ok);
    EXPECT_TRUE(engine().state.leaveAt);
    // The sender is root here as well, and only the origin differs. The same words from root over
    // the socket are refused during a window.
    EXPECT_EQ(engine().handle({"leave", "cancel"}, Requester::root, t, Engine::Origin::guardianPage),
              (Reply{true, "Cancelled. Quindle keeps protecting your Mac."}));
    EXPECT_FALSE(engine().state.leaveAt);
}

// Words a person typed are quoted back in an error cut short, however long they were: the
// answer's first line stays within a few hundred characters (a usage may follow it).
TEST_F(EngineDispatch, LongWordsAreEchoedCutShort) {
    const std::string n(10 * 1024, 'n');
    SiteSet news;
    news.name = "News";
    news.sites = {"news.example"};
    settings.sets.push_back(news);
    // Each list makes a different error message quote what was typed: an unknown command, a set
    // name, an option, a site, an app, hours, a category or an admin rule. A new message that
    // quotes input needs a row here.
    for (const Words& words : std::vector<Words>{{n},
                                                 {"change", "set", n, "per-day", "2"},
                                                 {"change", "set", "add", "News", "a"},
                                                 {"change", "set", "remove", n},
                                                 {"change", "set", "News", n, "2"},
                                                 {"change", "set", "News", "sites", "add", n + ".example!"},
                                                 {"change", "set", "News", "apps", "add", n + " x"},
                                                 {"change", "set", "News", "hours", n},
                                                 {"change", "set", "News", "categories", "add", n},
                                                 {"change", "always", "categories", "add", n},
                                                 {"change", "admin-rule", n, "1"},
                                                 {"open", n}}) {
        remake();
        const Reply reply = ask(words, Requester::me);
        EXPECT_FALSE(reply.ok) << show(words).substr(0, 80);
        // When the reply has no line break, find returns npos and substr takes the whole text, so
        // one-line answers are measured in full.
        const std::string first = reply.text.substr(0, reply.text.find('\n'));
        EXPECT_LE(text::characterCount(first), 300u) << first.substr(0, 200);
        // Searches the whole reply, usage lines included, for a run of n one longer than the echo
        // limit. A cut quote can hold at most the limit itself.
        EXPECT_EQ(reply.text.find(std::string(text::echoLimit + 1, 'n')), std::string::npos) << first.substr(0, 200);
    }
    // A name in the rules that is not allowed is quoted as short in the list of problems.
    Settings invalid = settings;
    // Writes the name straight into a copy of the rules, since the commands above refuse such a
    // name and it would never get that far.
    invalid.sets[0].name = n;
    for (const auto& problem : invalid.problems()) EXPECT_LE(text::characterCount(problem), 300u);
}

TEST_F(EngineDispatch, CategoryNamesListSeedsThenLoadedNamesUpToTwoHundred) {
    auto seeds = SiteCategories::named("dating")->seeds;
    // The callback below repeats seeds[1], so the list needs more than one entry.
    ASSERT_GT(seeds.size(), 2u);
    auto& e = engine();
    std::vector<std::pair<std::string, std::string>> asked;
    // Stands in for the loaded names and records what it was asked. It returns 302 names, one of
    // them a repeat of a seed, so both the dropping of repeats and the limit come into play.
    e.categoryNames = [&](const std::string& category, const std::string& query) {
        asked.emplace_back(category, query);
        Words names = {seeds[1], "aaa-dating.example"};
        for (int i = 0; i < 300; ++i) names.push_back("site" + std::to_string(i) + ".example");
        return names;
    };
    Reply all = ask({"category-names", "dating"}, Requester::other);
    ASSERT_TRUE(all.ok);
    Words lines = text::split(all.text, '\n');
    // The limit counts the whole answer, seeds included: the loaded names only fill the room that
    // the seeds leave.
    ASSERT_EQ(lines.size(), 200u);
    EXPECT_EQ(Words(lines.begin(), lines.begin() + seeds.size()), seeds);
    EXPECT_EQ(lines[seeds.size()], "aaa-dating.example");  // the repeated seed is dropped
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"dating", ""}));

    ask({"category-names", "dating", "Site1", "X"}, Requester::other);
    // Words after the category form one query, joined by a space and put in lower case: "Site1"
    // and "X" arrive as "site1 x".
    EXPECT_EQ(asked.back(), (std::pair<std::string, std::string>{"dating", "site1 x"}));
    // The id is looked up as typed.
    EXPECT_FALSE(ask({"category-names", "Dating"}).ok);
}

}  // namespace
}  // namespace quindle
