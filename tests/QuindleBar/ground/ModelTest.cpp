// The app model against a recording stand-in daemon on a socket of the test's own.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <tuple>

#include <QSignalSpy>
#include <gtest/gtest.h>

#include "AuthorizationFixture.h"
#include "Patience.h"
#include "ShellTesting.h"
#include "StandInDaemon.h"
#include "Workspace.h"
#include "ground/Bundle.h"
#include "ground/Model.h"
#include "ground/SettingsPanes.h"
#include "services/AdminRight.h"

namespace quindle::test {
namespace {

using Words = std::vector<std::string>;
using Found = AppInventoryScanner::Found;

// Drives the app model through its public calls and checks what it publishes and what reaches the
// daemon's socket. A test sets the daemon's answers with answering(), builds the model with
// make(), then steps it with poll() for snapshots or finish() for commands. Replies arrive through
// the event loop, so state is checked only after one of these waits. Four named followers write
// each snapshot they hear of into a shared list, which shows both order and repetition. The plain
// tests between them check the model's static functions for comparing, batching and splitting text
// without any socket.
class ModelTest : public AuthorizationFixture {
protected:
    // The daemon has to listen before make() runs, because the model sends its first snapshot
    // request as it starts.
    ModelTest() { daemon.emplace(socketPath); }
    ~ModelTest() override {
        // The follower callbacks write to told, which is declared after model and would be
        // destroyed before it. Resetting the model here ends it while told still exists.
        model.reset();
        // Undoes the bundle chosen by the icon test, so the choice does not carry over into later
        // tests.
        Bundle::useAsMain(std::nullopt);
    }

    /// A model on the test's socket and root that polls only when asked, scans nothing and
    /// records what its followers are told.
    void make(const std::function<void(Model::Options&)>& tweak = {}) {
        Model::Options options;
        options.daemon = DaemonConnection(socketPath);
        options.rootPrefix = root.path().string();
        options.pollInterval = std::chrono::hours(1);
        options.scan = [] { return std::vector<Found>{}; };
        options.followers.clear();
        for (const char* name : {"focus", "updater", "closed apps", "dock"}) {
            options.followers.push_back([this, name](Model& m, const Snapshot& s, const std::optional<Snapshot>& before) {
                // model is assigned only once the constructor has returned, so this also shows
                // that no follower is called during construction.
                EXPECT_EQ(&m, model.get());
                EXPECT_EQ(m.snap(), s) << "followers are told once the snapshot is published";
                told.emplace_back(name, s, before);
            });
        }
        // Applied after the defaults, so a test can replace any single option and keep the others.
        if (tweak) tweak(options);
        // The new model is built before the one it replaces is destroyed, so for a moment both
        // exist when a test calls make() in a loop.
        model = std::make_unique<Model>(options);
        // The first inventory goes out at start; it is taken to its end so that the requests a
        // test looks at are its own.
        QSignalSpy inventory(model.get(), &Model::appsChanged);
        ASSERT_TRUE(waitFor([&] { return inventory.count() > 0; }, test::patienceMs));
    }

    /// Waits until no snapshot request is under way.
    void settle() { ASSERT_TRUE(waitFor([&] { return !model->refreshing(); })); }
    /// One more snapshot request, taken to its end.
    void poll() {
        // Only one snapshot request runs at a time. Waiting for an earlier one first means the
        // refresh below really sends a request, and that it gets the answer the test has just set.
        settle();
        model->refresh();
        settle();
    }
    /// Waits until no command is under way, and the snapshot request after it ended.
    void finish() {
        // The snapshot request that follows a command has to be under way by the time busy falls;
        // otherwise settle() would return at once and a test would miss that request.
        ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
        settle();
    }

    /// The daemon answers snapshot requests with `snapshot` and everything else with `other`.
    void answering(Reply snapshot, std::function<Reply(const Words&)> other = {}) {
        // Both answers are captured by value, because the daemon calls this long after answering()
        // has returned.
        daemon->answer([snapshot, other](const Words& words) {
            if (!words.empty() && words[0] == "snapshot") return snapshot;
            return other ? other(words) : Reply{true, ""};
        });
    }

    std::string socketPath = (root / "q.sock").string();
    std::optional<StandInDaemon> daemon;
    std::unique_ptr<Model> model;
    // One entry per follower and snapshot: name, new snapshot, the one before. With four followers
    // the size grows by 4 for each published document, which is why the tests expect 4, 8 or 12.
    std::vector<std::tuple<std::string, Snapshot, std::optional<Snapshot>>> told;
};

// --- the snapshot ------------------------------------------------------------------------------

TEST_F(ModelTest, StartsWithThePublishedDefaultsAndAsksForASnapshotAtOnce) {
    answering(Reply{true, snapshotText()});
    // Without the hold the first answer could arrive while make() waits for the inventory, and the
    // state before any snapshot could not be seen.
    daemon->hold("snapshot");
    make();
    EXPECT_TRUE(model->refreshing());
    EXPECT_FALSE(model->snap());
    EXPECT_FALSE(model->wantedPane());
    EXPECT_FALSE(model->error());
    EXPECT_EQ(model->lastReply(), "");
    EXPECT_TRUE(model->lastReplyOK());
    EXPECT_FALSE(model->busy());
    EXPECT_EQ(model->adminPassword(), "");
    EXPECT_TRUE(model->apps().empty());
    EXPECT_FALSE(model->openAddFor());
    EXPECT_FALSE(model->wantsNewCode());
    EXPECT_TRUE(model->appPaths().empty());

    ASSERT_TRUE(waitFor([&] { return daemon->held() == 1; }));
    daemon->releaseAll();
    settle();
    ASSERT_TRUE(model->snap());
    EXPECT_EQ(model->snap()->me, "tester");
    EXPECT_FALSE(model->error());
    EXPECT_EQ(daemon->requests("snapshot"), (std::vector<Words>{{"snapshot"}}));
}

TEST_F(ModelTest, WithTheDaemonGoneTheErrorSaysWhetherItIsInstalled) {
    for (bool installed : {true, false}) {
        SCOPED_TRACE(installed ? "installed" : "not installed");
        // The pass before ended by destroying the daemon, so each pass starts a new one on the
        // same path.
        daemon.emplace(socketPath);
        answering(Reply{true, snapshotText()});
        // The presence of this file below the root prefix is all that differs between the passes,
        // so it alone picks the error text.
        if (installed) root.write("Library/quindle/quindled", "");
        else std::filesystem::remove(root / "Library/quindle/quindled");
        make();
        settle();
        ASSERT_TRUE(model->snap());

        QSignalSpy snapChanges(model.get(), &Model::snapChanged);
        daemon.reset();
        poll();
        EXPECT_FALSE(model->snap());
        EXPECT_EQ(snapChanges.count(), 1);
        EXPECT_EQ(model->error(), installed ? "Quindle isn't running. Open Setup to check it."
                                            : "Quindle isn't installed on your Mac. Open Setup to install it.");
        EXPECT_EQ(told.size(), 4u) << "the followers heard of the first snapshot only";
        told.clear();
        model.reset();
    }
}

TEST_F(ModelTest, ARefusalDropsTheSnapshotAndShowsTheDaemonsText) {
    answering(Reply{true, snapshotText()});
    make();
    settle();
    ASSERT_TRUE(model->snap());

    answering(Reply{false, "Only tester can see the status."});
    poll();
    EXPECT_FALSE(model->snap());
    EXPECT_EQ(model->error(), "Only tester can see the status.");

    // A refusal without text is a state like any other.
    answering(Reply{false, ""});
    poll();
    EXPECT_FALSE(model->snap());
    // The error is set but empty. Code that shows errors must ask whether there is one, not
    // whether it has text; an absent error would fail this comparison.
    EXPECT_EQ(model->error(), "");

    answering(Reply{true, snapshotText()});
    poll();
    EXPECT_TRUE(model->snap());
    EXPECT_FALSE(model->error());
}

TEST_F(ModelTest, ADocumentOfAnotherVersionKeepsTheOldSnapshotAndCallsNoFollower) {
    answering(Reply{true, snapshotText("off", false, "first")});
    make();
    settle();
    ASSERT_EQ(told.size(), 4u);
    const Snapshot first = *model->snap();

    // An older daemon's document: other keys, and a required one missing.
    for (const char* other : {R"({"version":"0.8.1","status":{"sets":[]}})", "", "not json", "[]"}) {
        SCOPED_TRACE(other);
        answering(Reply{true, other});
        poll();
        EXPECT_EQ(model->snap(), first);
        EXPECT_EQ(model->error(), "Quindle needs updating. Open Setup, then Overview, and press Update Quindle.");
        EXPECT_EQ(told.size(), 4u);
    }

    answering(Reply{true, snapshotText("off", false, "second")});
    poll();
    EXPECT_EQ(model->snap()->me, "second");
    EXPECT_FALSE(model->error());
}

TEST_F(ModelTest, FollowersAreToldOfEachDecodedSnapshotInOrderWithTheOneBefore) {
    answering(Reply{true, snapshotText("off", false, "first")});
    make();
    settle();
    // The name has to differ from the first answer. A document that is equal apart from its clock
    // would not be told to the followers at all.
    answering(Reply{true, snapshotText("off", false, "second")});
    poll();

    ASSERT_EQ(told.size(), 8u);
    const char* order[] = {"focus", "updater", "closed apps", "dock"};
    // Entries 0 to 3 belong to the first snapshot and 4 to 7 to the second. Entry 5, for example,
    // is "updater" (5 % 4 is 1), told of "second" with "first" as the one before.
    for (size_t i = 0; i < 8; ++i) {
        const auto& [name, snapshot, before] = told[i];
        EXPECT_EQ(name, order[i % 4]) << i;
        EXPECT_EQ(snapshot.me, i < 4 ? "first" : "second") << i;
        if (i < 4) EXPECT_FALSE(before) << i;
        else EXPECT_EQ(before ? before->me : "", "first") << i;
    }
}

TEST_F(ModelTest, AnAnswerThatSaysTheSameApartFromItsClockIsNeitherReadNorSignalledNorToldAgain) {
    Snapshot s;
    s.me = "tester";
    s.now = Date::since1970(1000);
    answering(Reply{true, s.json()});
    make();
    settle();
    QSignalSpy changes(model.get(), &Model::snapChanged);
    s.now = Date::since1970(1002.5);
    answering(Reply{true, s.json()});
    poll();
    poll();
    EXPECT_EQ(changes.count(), 0);
    // The daemon has moved on to 1002.5, but the model still holds 1000. The clock in a published
    // snapshot can therefore lag behind by as long as nothing else changes.
    EXPECT_EQ(model->snap()->now, Date::since1970(1000)) << "the same document is not read again";
    EXPECT_EQ(told.size(), 4u) << "the followers were told of this document once";

    s.me = "someone";
    answering(Reply{true, s.json()});
    poll();
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(model->snap()->me, "someone");
    EXPECT_EQ(told.size(), 8u) << "a document that changed is told";
    // A refusal in between: the same document again is news.
    answering(Reply{false, "no"});
    poll();
    answering(Reply{true, s.json()});
    poll();
    // The count goes from 1 to 2 when the refusal drops the snapshot and to 3 when the same
    // document returns. A refusal must make the model forget what it compared against, or the
    // screen would stay empty until something changed.
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(model->snap()->me, "someone");
    EXPECT_EQ(told.size(), 12u);
    EXPECT_FALSE(model->error());
}

// The top-level clock's value is skipped and everything else is compared as text. A clock inside
// an object, an array or a string still counts, as does a clock present on one side only. In the
// third row "now" is also a value, which must not be mistaken for the key.
TEST(ModelSnapshot, TwoDocumentsAreTheSameWhenOnlyTheirTopLevelClockDiffers) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {R"({"me":"x","now":1,"trial":true})", R"({"me":"x","now":1234.5,"trial":true})", true},
        {"{\n  \"me\" : \"x\",\n  \"now\" : 1\n}", "{\n  \"me\" : \"x\",\n  \"now\" : 2\n}", true},
        {R"({"me":"now","now":1})", R"({"me":"now","now":2})", true},
        {R"({"me":"x","now":1})", R"({"me":"y","now":1})", false},
        {R"({"a":{"now":1},"now":1})", R"({"a":{"now":2},"now":1})", false},
        {R"({"a":[{"now":1}],"now":1})", R"({"a":[{"now":2}],"now":1})", false},
        {R"({"a":"\",\"now\":1","now":1})", R"({"a":"\",\"now\":2","now":1})", false},
        {R"({"me":"x"})", R"({"me":"x"})", true},
        {R"({"me":"x"})", R"({"me":"x","now":1})", false},
        {R"({"now":1})", R"({"now":1,"x":2})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Model::sameSnapshot(c.a, c.b), c.same) << c.a << " / " << c.b;
}

// The reply line carries the document as a string inside JSON, so its quotes arrive with a
// backslash and quotes within its strings with three. The comparison works on this raw form and
// says yes only for a complete ok line in the daemon's exact layout. A needless no costs one more
// decode, while a wrong yes would leave the model showing old state.
TEST(ModelSnapshot, TwoReplyLinesAreComparedAsTheyCameBeforeEitherIsRead) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {R"({"ok":"1","text":"{\"me\":\"x\",\"now\":1}"})", R"({"ok":"1","text":"{\"me\":\"x\",\"now\":17.25}"})", true},
        {R"({"ok":"1","text":"{\"me\":\"x\",\"now\":1}"})", R"({"ok":"1","text":"{\"me\":\"y\",\"now\":1}"})", false},
        // A clock one level down, or inside a string, is not the document's.
        {R"({"ok":"1","text":"{\"a\":{\"now\":1},\"now\":1}"})", R"({"ok":"1","text":"{\"a\":{\"now\":2},\"now\":1}"})", false},
        {R"({"ok":"1","text":"{\"a\":\"\\\",\\\"now\\\":1\",\"now\":1}"})",
         R"({"ok":"1","text":"{\"a\":\"\\\",\\\"now\\\":2\",\"now\":1}"})", false},
        {R"({"ok":"1","text":"{\"a\":\"\\\",\\\"now\\\":1\",\"now\":1}"})",
         R"({"ok":"1","text":"{\"a\":\"\\\",\\\"now\\\":1\",\"now\":2}"})", true},
        // Refusals, and lines in any other form, are read every time.
        {R"({"ok":"0","text":"no"})", R"({"ok":"0","text":"no"})", false},
        {R"({"ok": "1", "text": "{}"})", R"({"ok": "1", "text": "{}"})", false},
        {R"({"ok":"1","text":"{\"now\":1}"})", R"({"ok":"1","text":"{\"now\":2}")", false},
        // A line cut off at the clock, or one whose clock is no longer a number.
        {R"({"ok":"1","text":"{\"me\":\"x\",\"now\":1}"})", R"({"ok":"1","text":"{\"me\":\"x\",\"now\":)", false},
        {R"({"ok":"1","text":"{\"me\":\"x\",\"now\":1}"})", R"({"ok":"1","text":"{\"me\":\"x\",\"now\":1")", false},
        {R"({"ok":"1","text":"{\"me\":\"x\",\"now\":1}"})", R"({"ok":"1","text":"{\"me\":\"x\",\"now\":\"1\"}"})", false},
    };
    for (const auto& c : cases) EXPECT_EQ(Model::sameReply(c.a, c.b), c.same) << c.a << " / " << c.b;

    // As the daemon writes them: a later clock is the same document, any other change is not.
    Snapshot s;
    s.me = "someone";
    s.alwaysBlocked = {"a.com", "b.com/path"};
    // Double spaces, a line feed and quotes give the encoded line the escapes and blanks that a
    // scan of the raw text has to step over correctly.
    s.rules = "protects  someone\n\"quoted\"";
    s.now = Date::since1970(1'765'000'000);
    Snapshot later = s;
    // The added half second also makes the number longer, so the two lines differ in length and
    // cannot be matched position by position after the clock.
    later.now = Date::since1970(1'765'000'002.5);
    Snapshot other = later;
    other.alwaysBlocked.push_back("c.com");
    auto line = [](const Snapshot& x) { return SocketProtocol::encodeReply(Reply{true, x.json()}); };
    EXPECT_TRUE(Model::sameReply(line(s), line(later)));
    EXPECT_FALSE(Model::sameReply(line(s), line(other)));

    // A poll whose line is the last one's is not read, and keeps the last line as its source.
    const auto last = std::make_shared<const std::string>(line(s));
    const Model::Poll again = Model::readPoll(line(later), {}, last);
    EXPECT_EQ(again.kind, Model::Poll::Kind::unchanged);
    // This compares the pointers, not the texts: an unchanged poll hands back the very line it was
    // compared with. Its older clock does no harm, since clocks are left out of the comparison.
    EXPECT_EQ(again.source, last);
    const Model::Poll news = Model::readPoll(line(other), {}, last);
    ASSERT_EQ(news.kind, Model::Poll::Kind::decoded);
    EXPECT_EQ(news.snapshot->alwaysBlocked.size(), 3u);
    // A line that does not read is no reply; only then is the daemon's program looked for.
    EXPECT_EQ(Model::readPoll(std::string("garbage"), [] { return true; }, last).daemonInstalled, true);
    // No line at all and no earlier line to compare with, as when the first poll finds nobody
    // listening.
    EXPECT_EQ(Model::readPoll(std::nullopt, [] { return false; }).kind, Model::Poll::Kind::noReply);
}

TEST_F(ModelTest, PollsEveryIntervalButNeverTwoRequestsAtOnce) {
    answering(Reply{true, snapshotText()});
    daemon->hold("snapshot");
    make([](Model::Options& o) { o.pollInterval = std::chrono::milliseconds(20); });
    ASSERT_TRUE(waitFor([&] { return daemon->held() == 1; }));
    // At 20 ms per tick about seven ticks pass in this time, and each must be dropped while the
    // first request is unanswered.
    QTest::qWait(150);  // several ticks while the first request waits
    EXPECT_EQ(daemon->requests("snapshot").size(), 1u);
    daemon->release();
    ASSERT_TRUE(waitFor([&] { return daemon->requests("snapshot").size() >= 2; }));
    // This also ends the hold for requests still to come. Otherwise the next one would wait
    // unanswered and the count could not reach 4.
    daemon->releaseAll();
    ASSERT_TRUE(waitFor([&] { return daemon->requests("snapshot").size() >= 4; }));
}

// --- the revealed password ---------------------------------------------------------------------

TEST_F(ModelTest, RevealingAsksTheDialogSendsTheGrantsTokenAndKeepsThePassword) {
    // Atomic because the daemon's answer function may run on another thread than the test that
    // reads the flag.
    std::atomic<bool> verified{false};
    answering(Reply{true, snapshotText("on")}, [&](const Words& words) {
        // The token is checked while the daemon is answering, which is the only time it has to be
        // valid. The test checks the same token again after the reply.
        if (words.size() == 3 && words[0] == "admin" && words[1] == "show") verified = AdminRight::verify(words[2]);
        return Reply{true, "Account: quindle-admin\n\nPassword:   s3cret \t\nValid until 14:05"};
    });
    make();
    settle();
    QSignalSpy busy(model.get(), &Model::busyChanged);

    model->revealAdminPassword();
    ASSERT_TRUE(waitFor([&] { return model->adminPassword() == "s3cret"; }));
    EXPECT_FALSE(model->busy());
    // One signal for the flag going up and one for it coming down.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_EQ(dialogs(), "Quindle wants to show the admin password.\n");
    auto asked = daemon->requests("admin");
    ASSERT_EQ(asked.size(), 1u);
    ASSERT_EQ(asked[0].size(), 3u);
    EXPECT_EQ(asked[0][1], "show");
    EXPECT_TRUE(verified) << "the grant is held while the request runs";
    EXPECT_FALSE(AdminRight::verify(asked[0][2])) << "and released when it ends";
    // The password goes to its own property only. The last reply stays empty, so the secret is not
    // shown where ordinary replies are.
    EXPECT_EQ(model->lastReply(), "");
    EXPECT_TRUE(daemon->requests("snapshot").size() == 1u) << "no snapshot request follows";
}

TEST_F(ModelTest, ARevealReplyWithoutAPasswordLineBecomesTheLastReply) {
    // Only an ok reply with a line that starts with the label at its first character yields a
    // password. An indented label, or any label in a refusal, leaves the text an ordinary reply
    // that is shown whole.
    const std::pair<Reply, std::string> cases[] = {
        {Reply{true, "The admin window isn't open."}, "The admin window isn't open."},
        {Reply{true, ""}, ""},
        {Reply{true, "Account: x\n  Password: indented"}, "Account: x\n  Password: indented"},
        {Reply{false, "Password: not on a refusal"}, "Password: not on a refusal"},
    };
    for (const auto& [reply, shown] : cases) {
        SCOPED_TRACE(reply.text);
        answering(Reply{true, snapshotText("on")}, [reply = reply](const Words&) { return reply; });
        make();
        settle();
        // A marker that no case returns. The second case answers with empty text, which could not
        // be told from a fresh model's empty reply without it.
        model->setLastReply("before");
        model->revealAdminPassword();
        ASSERT_TRUE(waitFor([&] { return model->lastReply() != "before"; }));
        EXPECT_EQ(model->lastReply(), shown);
        EXPECT_EQ(model->lastReplyOK(), reply.ok);
        EXPECT_EQ(model->adminPassword(), "");
        EXPECT_FALSE(model->busy());
    }
}

TEST_F(ModelTest, ACancelledDialogChangesNothingAndARefusedOneIsReported) {
    answering(Reply{true, snapshotText("on")});
    make();
    settle();
    QSignalSpy busy(model.get(), &Model::busyChanged);

    setEnv("QUINDLE_AUTH_DIALOG", "cancel");
    model->revealAdminPassword();
    QTest::qWait(50);
    // A cancelled dialog is the user's own choice, so the reply and its flag keep their starting
    // values and no error appears.
    EXPECT_EQ(model->lastReply(), "");
    EXPECT_TRUE(model->lastReplyOK());
    EXPECT_EQ(busy.count(), 0);
    EXPECT_TRUE(daemon->requests("admin").empty());

    setEnv("QUINDLE_AUTH_DIALOG", "deny");
    model->revealAdminPassword();
    // Checked without waiting, so a refused dialog has to be reported before the call returns.
    // Nothing was sent, hence no busy signal either.
    EXPECT_EQ(model->lastReply(), "The dialog didn't give permission (-60005).");
    EXPECT_FALSE(model->lastReplyOK());
    EXPECT_EQ(busy.count(), 0);
    EXPECT_TRUE(daemon->requests("admin").empty());
    EXPECT_EQ(dialogs(), "Quindle wants to show the admin password.\n"
                         "Quindle wants to show the admin password.\n");
}

// Every poll that does not positively show the administrator window on empties the password,
// judged from the decoded snapshot and not from the characters of the reply.
TEST_F(ModelTest, ThePasswordIsEmptiedByEveryPollThatDoesNotShowTheWindowOn) {
    struct Case {
        const char* what;
        std::optional<Reply> next;  // absent: the daemon is gone
        bool kept;
    };
    // The undecodable row matters most: the model keeps its old snapshot there, and that one still
    // says the window is on, so the password must be judged by the new poll and not by what the
    // model holds. The last row repeats the document already held, so a poll that brings nothing
    // new must keep the password.
    const Case cases[] = {
        {"no reply", std::nullopt, false},
        {"a refusal", Reply{false, "No."}, false},
        {"an ok reply without text", Reply{true, ""}, false},
        {"an undecodable text that says on", Reply{true, R"({"admin":{"state":"on"}})"}, false},
        {"the window off", Reply{true, snapshotText("off")}, false},
        {"the window pending", Reply{true, snapshotText("pending")}, false},
        {"the window on", Reply{true, snapshotText("on")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        daemon.emplace(socketPath);
        answering(Reply{true, snapshotText("on")}, [](const Words&) { return Reply{true, "Password: s3cret"}; });
        make();
        settle();
        model->revealAdminPassword();
        ASSERT_TRUE(waitFor([&] { return model->adminPassword() == "s3cret"; }));

        if (c.next) answering(*c.next);
        else daemon.reset();
        poll();
        EXPECT_EQ(model->adminPassword(), c.kept ? "s3cret" : "");
        // The model goes first, so that the next pass does not replace the daemon beneath a live
        // one.
        model.reset();
    }
}

// Only the ends are trimmed, so the blank within "s3 cret" stays, and a later password line is
// ignored. A bare label gives an empty password, which is not the same as finding none.
TEST(ModelPassword, TheFirstLineThatBeginsWithPasswordTrimmedOfSpacesAndTabs) {
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"Password:   s3cret ", "s3cret"},
        {"Account: a\n\nPassword:\ts3 cret\t\nPassword: later", "s3 cret"},
        {"Password:", ""},
        {"password: lower", std::nullopt},
        {" Password: indented", std::nullopt},
        {"", std::nullopt},
        {"\n\n", std::nullopt},
    };
    for (const auto& [text, password] : cases) EXPECT_EQ(Model::passwordIn(text), password) << text;
}

// --- commands ----------------------------------------------------------------------------------

TEST_F(ModelTest, ACommandGoesAsItIsAndItsReplyLandsBeforeAFreshSnapshot) {
    answering(Reply{true, snapshotText()}, [](const Words& words) {
        // Only "open" succeeds, so the two commands below show both values of the success flag.
        return Reply{words[0] == "open", "reply to " + words[0]};
    });
    make();
    settle();
    // Drops the requests made at start, so the lists below hold only the command and the snapshot
    // request it causes.
    daemon->clear();

    model->send({"open", "news", "reading", "the paper"});
    // Checked before the event loop runs again, so the flag has to go up inside send() itself.
    EXPECT_TRUE(model->busy());
    finish();
    EXPECT_EQ(model->lastReply(), "reply to open");
    EXPECT_TRUE(model->lastReplyOK());
    EXPECT_EQ(daemon->requests(), (std::vector<Words>{{"open", "news", "reading", "the paper"}, {"snapshot"}}));

    daemon->clear();
    model->change({"sets", "news", "perDay", "2"});
    finish();
    EXPECT_EQ(model->lastReply(), "reply to change");
    EXPECT_FALSE(model->lastReplyOK());
    // change() puts the word "change" in front of the caller's words; send() passes them on
    // untouched. A refused command is followed by a fresh snapshot too.
    EXPECT_EQ(daemon->requests(), (std::vector<Words>{{"change", "sets", "news", "perDay", "2"}, {"snapshot"}}));
}

TEST_F(ModelTest, ACommandToNoDaemonSaysItIsNotRunning) {
    daemon.reset();
    // make() waits for the inventory signal, so this also relies on the model publishing its list
    // when no daemon takes it.
    make();
    settle();
    model->send({"freeze", "30m"});
    finish();
    EXPECT_EQ(model->lastReply(), "Quindle isn't running.");
    EXPECT_FALSE(model->lastReplyOK());

    std::vector<bool> outcome;
    model->sendAll({{"a"}, {"b"}}, [&](const std::vector<bool>& ok) { outcome = ok; });
    finish();
    // Each command gets its own false and its own line in the reply, even though all failed for
    // the same reason.
    EXPECT_EQ(outcome, (std::vector<bool>{false, false}));
    EXPECT_EQ(model->lastReply(), "Quindle isn't running.\nQuindle isn't running.");
    EXPECT_FALSE(model->lastReplyOK());
}

TEST_F(ModelTest, SendAllSendsEveryChangeInOrderAndReportsTheFirstLineOfEach) {
    answering(Reply{true, snapshotText()}, [](const Words& words) {
        // sendAll() puts "change" first, so the caller's first word is at index 1.
        if (words[1] == "a") return Reply{true, "Added a.\nIt applies at once."};
        if (words[1] == "b") return Reply{false, "\n\nNo set is called b.\nTry again."};
        return Reply{true, "Done."};
    });
    make();
    settle();
    daemon->clear();

    std::vector<bool> outcome;
    // Starts as true so that the check at the end also fails if the callback is never called.
    bool replyOnAnswer = true;
    model->sendAll({{"a", "x"}, {"b"}, {"c", "y", "z"}}, [&](const std::vector<bool>& ok) {
        outcome = ok;
        replyOnAnswer = !model->lastReply().empty();
    });
    finish();
    // The batch is followed by a single snapshot request, not one per command.
    EXPECT_EQ(daemon->requests(), (std::vector<Words>{{"change", "a", "x"}, {"change", "b"}, {"change", "c", "y", "z"}, {"snapshot"}}));
    // Leading empty lines are skipped, so the second reply contributes "No set is called b." and
    // not an empty line. One failure among the three is enough to clear the success flag.
    EXPECT_EQ(model->lastReply(), "Added a.\nNo set is called b.\nDone.");
    EXPECT_FALSE(model->lastReplyOK());
    EXPECT_EQ(outcome, (std::vector<bool>{true, false, true})) << "each command's own outcome, in order";
    EXPECT_FALSE(replyOnAnswer) << "the caller learns the outcomes before the joined reply is published";
}

TEST_F(ModelTest, SendAllOfNothingSendsNothingAndStaysIdle) {
    make();
    settle();
    daemon->clear();
    QSignalSpy busy(model.get(), &Model::busyChanged);
    model->sendAll({});
    // Leaves time for a request or a signal that should not come; without the pause the checks
    // would pass too early.
    QTest::qWait(50);
    EXPECT_EQ(busy.count(), 0);
    EXPECT_FALSE(model->busy());
    EXPECT_TRUE(daemon->requests().empty());
}

TEST(ModelBatch, OneLinePerReplyAndSuccessOnlyWhenAllSucceeded) {
    // The first reply gives "a" and the second, after its leading line feed, "c". An empty reply
    // still takes its place, so "" and "x" join to a line feed followed by "x", and the lines stay
    // in step with the commands.
    EXPECT_EQ(Model::batchReply({Reply{true, "a\nb"}, Reply{true, "\nc"}}), (Reply{true, "a\nc"}));
    EXPECT_EQ(Model::batchReply({Reply{true, ""}, Reply{false, "x"}}), (Reply{false, "\nx"}));
    // A text of nothing but line feeds is kept whole.
    EXPECT_EQ(Model::batchReply({Reply{true, "\n\n"}, Reply{true, "y"}}), (Reply{true, "\n\n\ny"}));
    EXPECT_EQ(Model::batchReply({Reply{false, "only"}}), (Reply{false, "only"}));
}

// Overlapping commands share the flag: it stays up until the last one has its reply.
TEST_F(ModelTest, BusyStaysUpWhileAnyCommandIsUnderWay) {
    answering(Reply{true, snapshotText()}, [](const Words& words) { return Reply{true, "did " + words.back()}; });
    daemon->hold("open");
    daemon->hold("change");
    make();
    settle();
    QSignalSpy busy(model.get(), &Model::busyChanged);

    model->send({"open", "a"});
    // Waiting until the first command is held before sending the batch fixes their order, so the
    // first release answers "open" and the second the batch.
    ASSERT_TRUE(waitFor([&] { return daemon->held() == 1; }));
    model->sendAll({{"b"}});
    ASSERT_TRUE(waitFor([&] { return daemon->held() == 2; }));
    EXPECT_TRUE(model->busy());

    daemon->release();
    ASSERT_TRUE(waitFor([&] { return model->lastReply() == "did a"; }));
    EXPECT_TRUE(model->busy()) << "the batch is still under way";
    // The batch began while the flag was already up, so only the first command signalled. The
    // second signal comes when the last one ends.
    EXPECT_EQ(busy.count(), 1);

    daemon->release();
    ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
    EXPECT_EQ(model->lastReply(), "did b");
    EXPECT_EQ(busy.count(), 2);
}

// --- requests between windows ------------------------------------------------------------------

TEST_F(ModelTest, RequestValuesSignalOnlyWhenTheyChange) {
    make();
    QSignalSpy panes(model.get(), &Model::wantedPaneChanged);
    QSignalSpy adds(model.get(), &Model::openAddForChanged);
    QSignalSpy codes(model.get(), &Model::wantsNewCodeChanged);
    model->setWantedPane(SettingsPanes::Pane::about);
    model->setWantedPane(SettingsPanes::Pane::about);
    model->setWantedPane(std::nullopt);
    model->setOpenAddFor("news");
    model->setWantsNewCode(true);
    model->setWantsNewCode(true);
    // The first value and the return to none each signal; the repeated value in between does not.
    EXPECT_EQ(panes.count(), 2);
    EXPECT_EQ(adds.count(), 1);
    EXPECT_EQ(codes.count(), 1);
    EXPECT_EQ(model->openAddFor(), "news");
    // Lets the snapshot request made at start end before the fixture is taken down.
    settle();
}

// --- the application inventory -----------------------------------------------------------------

TEST_F(ModelTest, TheInventoryOf350ApplicationsSendsAndPublishesAll) {
    // The scan also looks in the user's own Applications folder, so HOME has to point below the
    // test's root to keep it off the real one.
    setEnv("HOME", (root / "Users/tester").string());
    for (int i = 0; i < 350; ++i) {
        char entry[32], id[40], name[32];
        std::snprintf(entry, sizeof entry, "App%03d.app", i);
        // Three digits with leading zeros make the order by name the same as the order by number,
        // so the first and last entries can be checked by name.
        std::snprintf(id, sizeof id, "com.example.App%03d", i);
        std::snprintf(name, sizeof name, "App %03d", i);
        writeApp(root, "Applications", entry, {{"CFBundleIdentifier", id}, {"CFBundleName", name}});
    }
    // None of these adds an entry.
    writeApp(root, "Users/tester/Applications", "Copy.app", {{"CFBundleIdentifier", "COM.EXAMPLE.APP007"}});
    // Finder is left out by its identifier, the next one because its ending is in capitals, and
    // the last because it lies one folder down.
    writeApp(root, "Applications", "Finder.app", {{"CFBundleIdentifier", "com.apple.finder"}});
    writeApp(root, "Applications", "Loud.APP", {{"CFBundleIdentifier", "com.example.loud"}});
    writeApp(root, "Applications", "Suite/Inner.app", {{"CFBundleIdentifier", "com.example.inner"}});

    make([](Model::Options& o) { o.scan = [] { return AppInventoryScanner::scan(); }; });

    ASSERT_EQ(model->apps().size(), 350u);
    EXPECT_EQ(model->apps().front().name, "App 000");
    EXPECT_EQ(model->apps().back().name, "App 349");
    EXPECT_EQ(model->appPaths().size(), 350u);
    // The identifier was written as "com.example.App007" but is stored in lower case, which is how
    // the copy in the user's folder is recognised as the same application. The path stays that of
    // the first one found.
    EXPECT_EQ(model->appPaths().at("com.example.app007"), root.path().string() + "/Applications/App007.app");

    auto sent = daemon->requests("apps");
    ASSERT_FALSE(sent.empty());
    std::vector<AppInfo> listed;
    for (const auto& words : sent) {
        ASSERT_GE(words.size(), 2u);
        EXPECT_TRUE(SocketProtocol::fitsOnLine(words));
        auto part = AppInventory::decode(words[1]);
        listed.insert(listed.end(), part.begin(), part.end());
    }
    // The parts joined in the order they were sent have to equal the published list, so nothing is
    // lost, repeated or reordered at a boundary.
    EXPECT_EQ(listed, model->apps());
    settle();
}

TEST(ModelInventory, AListTooLongForOneLineGoesInPartsThatEachFit) {
    auto app = [](int i, size_t iconBytes) {
        return AppInfo{"com.example.app" + std::to_string(i), "App/" + std::to_string(i), "Games",
                       std::string(iconBytes, 'A')};
    };
    struct Case {
        std::string name;
        size_t count;
        size_t iconBytes;
        size_t withIcons;  ///< entries that keep their icon
    };
    const std::vector<Case> cases = {
        {"a few", 3, 100, 3},
        {"2,000 with small icons", 2000, 600, 2000},
        // 2,000 icons of 2 KB would pass the daemon's byte limit: the later ones go without.
        {"2,000 with large icons", 2000, 2000, 0},
        {"one icon longer than a line", 1, SocketProtocol::lineLimit, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<AppInfo> apps;
        // The index makes each identifier and name different, so a swapped or repeated entry shows
        // up in the comparison below.
        for (size_t i = 0; i < c.count; ++i) apps.push_back(app(static_cast<int>(i), c.iconBytes));
        auto requests = Model::inventoryRequests(apps);
        std::vector<AppInfo> listed;
        size_t bytes = 0;
        for (size_t i = 0; i < requests.size(); ++i) {
            const auto& words = requests[i];
            EXPECT_TRUE(SocketProtocol::fitsOnLine(words));
            if (requests.size() > 1) {
                // The third word is the part number, counted from 1, as in "2/5". A list that fits
                // in one request has no such word.
                EXPECT_EQ(words.at(2), std::to_string(i + 1) + "/" + std::to_string(requests.size()));
            }
            bytes += words.at(1).size();
            auto part = AppInventory::read(words[1]);
            ASSERT_TRUE(part);
            listed.insert(listed.end(), part->begin(), part->end());
        }
        // The limit holds for all parts together, so keeping each line short is not enough; icons
        // have to be given up to stay below it.
        EXPECT_LE(bytes, AppInventory::byteLimit);
        ASSERT_EQ(listed.size(), apps.size()) << "every application is listed";
        size_t iconed = 0;
        for (size_t i = 0; i < apps.size(); ++i) {
            EXPECT_EQ(listed[i].id, apps[i].id);
            EXPECT_EQ(listed[i].name, apps[i].name);
            if (!listed[i].icon.empty()) {
                // An icon is kept whole or dropped, never cut short, since part of an image would
                // be useless.
                EXPECT_EQ(listed[i].icon, apps[i].icon);
                ++iconed;
            }
        }
        // The expected number is compared only where every icon should survive. For the large
        // icons the check below asks for a minimum instead.
        if (c.withIcons == c.count) {
            EXPECT_EQ(iconed, c.count);
        }
        if (c.name == "2,000 with large icons") {
            // More than 900 icons of 2,000 bytes are over 1.8 million bytes, so going past the
            // limit must cost only the later icons and not all of them.
            EXPECT_GT(iconed, 900u);
        }
    }
    // An empty list still makes one request, so the daemon is told that there is nothing rather
    // than not told at all.
    EXPECT_EQ(Model::inventoryRequests({}), (std::vector<std::vector<std::string>>{{"apps", "[]"}}));
}

TEST_F(ModelTest, AScanListingAnIdentifierTwiceKeepsTheFirstPathAndName) {
    const std::vector<Found> found{
        {AppInfo{"com.x.twin", "First", "", ""}, "/Applications/First.app"},
        {AppInfo{"com.x.other", "Other", "", ""}, "/Applications/Other.app"},
        {AppInfo{"com.x.twin", "Second", "", ""}, "/Users/tester/Applications/Second.app"},
    };
    // Every request but the inventory succeeds, so only the inventory's refusal is being tested.
    daemon->answer([](const Words& words) { return Reply{words[0] != "apps", "refused"}; });
    make([&](Model::Options& o) { o.scan = [found] { return found; }; });
    EXPECT_EQ(model->apps().size(), 3u) << "a refused inventory still updates the model";
    // The published list keeps all three entries, while the map has one path per identifier and
    // ignores the second "twin".
    EXPECT_EQ(model->appPaths(), (std::map<std::string, std::string>{{"com.x.twin", "/Applications/First.app"},
                                                                     {"com.x.other", "/Applications/Other.app"}}));
    EXPECT_EQ(model->appName("com.x.twin"), "First");
    EXPECT_EQ(model->appName("com.x.other"), "Other");
    EXPECT_EQ(model->appName("COM.X.OTHER"), "COM.X.OTHER") << "identifiers compare exactly";
    // An identifier without an entry is returned as it is, so callers always have something to
    // show.
    EXPECT_EQ(model->appName("com.x.unknown"), "com.x.unknown");
    settle();
}

TEST_F(ModelTest, AnApplicationsIconIsItsOwnElseTheGenericOne) {
    std::filesystem::create_directories(root / "quindle.app/Contents/Resources");
    root.write("quindle.app/Contents/Resources/generic-app.png", pngOf(Qt::green, 16));
    // The generic icon is read from the main bundle, so a made-up bundle with a green image takes
    // its place.
    Bundle::useAsMain(root / "quindle.app");
    auto red = writeApp(root, "Applications", "Red.app", {{"CFBundleIdentifier", "com.x.red"}, {"CFBundleIconFile", "Red"}});
    root.write("Applications/Red.app/Contents/Resources/Red.png", pngOf(Qt::red, 16));
    writeApp(root, "Applications", "Plain.app", {{"CFBundleIdentifier", "com.x.plain"}});
    const std::vector<Found> found{
        {AppInfo{"com.x.red", "Red", "", ""}, red.string()},
        {AppInfo{"com.x.plain", "Plain", "", ""}, (root / "Applications/Plain.app").string()},
    };
    make([&](Model::Options& o) { o.scan = [found] { return found; }; });

    // The pixel at the centre of a 16 by 16 image, away from the edges where scaling could blend
    // colours. Red means the application's own icon and green the generic one.
    auto colour = [&](const std::string& id) { return model->icon(id).pixmap(16, 16).toImage().pixelColor(8, 8); };
    EXPECT_EQ(colour("com.x.red"), QColor(Qt::red));
    EXPECT_EQ(colour("com.x.plain"), QColor(Qt::green));
    // This identifier was never scanned, so there is no path to look for an icon in.
    EXPECT_EQ(colour("com.x.unscanned"), QColor(Qt::green));
    settle();
}

TEST_F(ModelTest, TheInventoryIsTakenAgainOnItsTimer) {
    // A scan already handed to the thread pool may start after the model and this test are gone.
    auto scans = std::make_shared<std::atomic<int>>(0);
    make([&](Model::Options& o) {
        o.inventoryInterval = std::chrono::milliseconds(30);
        o.scan = [scans] {
            ++*scans;
            return std::vector<Found>{};
        };
    });
    // The scan at start accounts for one, so reaching three takes at least two turns of the timer.
    ASSERT_TRUE(waitFor([&] { return *scans >= 3; }));
    model.reset();
    // Longer than one interval, so a timer or scan that outlived the model would run now and fail
    // within this test.
    QTest::qWait(50);
}

// --- the web page and the shell ----------------------------------------------------------------

TEST_F(ModelTest, AWebPageOpensOnTheServiceAndIsRecorded) {
    make();
    // The list may already hold pages opened by other tests in the same process, so the checks
    // start from its present size.
    const size_t before = platform::Workspace::openedURLs().size();
    model->openWebsite("/member");
    model->openWebsite("/guardian?tab=rules");
    // Nothing that would leave the service's own host opens.
    for (const char* elsewhere : {"@elsewhere.example/member", ".elsewhere.example/", ":8443/member", "member", "/a b"})
        model->openWebsite(elsewhere);
    auto opened = platform::Workspace::openedURLs();
    // Joined to the service's host, a path starting with "@" would turn that host into a user
    // name, a leading dot or a bare word would lengthen its name, and ":8443" would change the
    // port. A path with a blank is turned down as well, so only the first two calls add anything.
    ASSERT_EQ(opened.size(), before + 2);
    EXPECT_EQ(opened[before], "https://quindle.ostrel.studio/member");
    EXPECT_EQ(opened[before + 1], "https://quindle.ostrel.studio/guardian?tab=rules");
    EXPECT_EQ(root.read("sim/opened"),
              "https://quindle.ostrel.studio/member\nhttps://quindle.ostrel.studio/guardian?tab=rules\n");
    settle();
}

TEST_F(ModelTest, TheShellOpensInTerminalThroughOsascriptBelowTheRoot) {
    std::filesystem::create_directories(root / "standin");
    std::filesystem::create_directories(root / "usr/bin");
    std::filesystem::copy_file(standin("tool"), root / "usr/bin/osascript");
    make();
    model->openShell();
    // The call is whole once its line ends.
    ASSERT_TRUE(waitFor([&] { return root.read("standin/calls").ends_with('\n'); }));
    // The tool ends each argument with a tab, so the line shows where one stops and the next
    // begins: each script statement has to arrive as a single argument after its own "-e".
    EXPECT_EQ(root.read("standin/calls"),
              "/usr/bin/osascript\t-e\ttell application \"Terminal\" to activate\t-e\t"
              "tell application \"Terminal\" to do script \"quindle shell\"\t\n");
    settle();
}

TEST_F(ModelTest, AShellThatCannotStartIsIgnored) {
    make();
    // No osascript was placed below the root, so the start fails. Nothing is reported, and the
    // test passes if the model carries on and can still be settled.
    model->openShell();
    QTest::qWait(50);
    settle();
}

}  // namespace
}  // namespace quindle::test
