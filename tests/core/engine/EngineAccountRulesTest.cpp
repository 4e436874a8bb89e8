// Rules from the account's other Macs: what applies at once, what waits whole, what is refused,
// and how a newer document takes the place of an older one still waiting.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "changes/Change.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;
using Outcome = Engine::AccountRulesOutcome;

// The delay of 3600 seconds and the starting revision 3 are what the due times and revisions below
// are measured against. Tests that alter `settings` do so before their first call of engine() or
// take.
struct EngineAccountRules : test::EngineFixture {
    EngineAccountRules() {
        settings.me = "alice";
        settings.guardian = "zori";
        settings.looseningDelay = 3600;
        SiteSet news;
        news.name = "News";
        news.sites = {"a.example", "b.example"};
        settings.sets = {news};
        settings.rulesRevision = 3;
    }
    Date t = at(2026, 3, 4, 10, 0);

    // The address decides who approves: the default stands for a person, while the service's own
    // address brings in its minimum delays.
    void linkUp(const std::string& email = "zed@example.com") {
        auto& link = settings.guardianService;
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = "accepted";
        link.guardianEmail = email;
    }
    /// This Mac's document with the set's access set to `seconds` (the Mac's own is 15 min).
    RulesDoc withAccess(int64_t seconds) const {
        // Built from the fixture's `settings`, so documents made one after another differ from
        // each other in the access alone. Above 900 seconds the document relaxes the rules, below
        // it tightens them.
        RulesDoc doc = settings.rulesDoc();
        doc.sets[0].access = seconds;
        return doc;
    }
    Outcome take(const RulesDoc& doc, int64_t revision, const std::string& device = "Study Mac", Date when = {}) {
        // An empty Date stands for t, so a call that names no time happens at 10:00.
        return engine().takeAccountRules(doc, revision, device, when == Date{} ? t : when);
    }
    // Null means either that the queue is shorter or that another kind of change waits there, so
    // tests check the queue's size as well. The pointer leads into the queue and must not be held
    // across a call that changes it.
    const SettingsChange::AccountRules* waiting(size_t i) {
        auto& queue = engine().state.queue;
        if (i >= queue.size()) return nullptr;
        return std::get_if<SettingsChange::AccountRules>(&queue[i].change.value);
    }
};

TEST_F(EngineAccountRules, ADocumentEqualToTheRulesInForceAppliesAndOnlyTheRevisionChanges) {
    Settings before = engine().settings;
    // An empty device name is worded as "another device" in the log.
    EXPECT_EQ(take(settings.rulesDoc(), 7, ""), (Outcome{Outcome::Applied{}}));
    Settings expected = before;
    expected.rulesRevision = 7;
    // Comparing whole Settings catches a change to a field this test does not name; the saved
    // bytes must parse to the same value.
    EXPECT_EQ(engine().settings, expected);
    EXPECT_TRUE(engine().settingsChanged);
    EXPECT_EQ(Settings::parse(fake.settingsBytes), expected);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  rules from another device (revision 7)"}));
    EXPECT_TRUE(engine().state.queue.empty());
    EXPECT_TRUE(fake.beats.empty());
}

TEST_F(EngineAccountRules, ATighterDocumentAppliesAtOnce) {
    EXPECT_EQ(take(withAccess(300), 4), (Outcome{Outcome::Applied{}}));
    EXPECT_EQ(engine().settings.sets[0].access, 300);
    EXPECT_EQ(engine().settings.rulesRevision, 4);
}

TEST_F(EngineAccountRules, ARelaxingDocumentAppliesItsStricterPartAndWaitsWhole) {
    // Longer access relaxes; one more always-blocked site tightens.
    RulesDoc doc = withAccess(3600);
    // One document with both directions: the added site can take effect now, while the longer
    // access has to wait for the delay.
    doc.alwaysBlocked.push_back("grok.com");
    Outcome outcome = take(doc, 5);
    Engine& e = engine();
    ASSERT_EQ(e.state.queue.size(), 1u);
    const QueuedChange& queued = e.state.queue[0];
    EXPECT_EQ(outcome, (Outcome{Outcome::Queued{queued.id, t + 3600.0}}));
    EXPECT_EQ(e.settings.sets[0].access, 900);
    EXPECT_EQ(e.settings.alwaysBlocked.front(), "grok.com");
    // The revision is recorded although the looser part is still waiting.
    EXPECT_EQ(e.settings.rulesRevision, 5);
    ASSERT_TRUE(waiting(0));
    // The whole document waits, not just what is looser in it.
    EXPECT_EQ(waiting(0)->doc, doc);
    EXPECT_EQ(waiting(0)->revision, 5);
    EXPECT_EQ(waiting(0)->device, "Study Mac");
    // The base is the rules with the stricter part already in, not those from before the call.
    EXPECT_EQ(waiting(0)->base, e.settings.rulesDoc());
    EXPECT_EQ(queued.requestedAt, t);
    EXPECT_EQ(queued.appliesAt, t + 3600.0);
    EXPECT_FALSE(queued.waitsForGuardian);
    EXPECT_EQ(e.state.nextChangeID, queued.id + 1);

    const std::string desc = "your rules from Study Mac, which relax some of this Mac's";
    // The stricter part is logged before the queued loosening, each with its own line.
    EXPECT_EQ(fake.logLines,
              (Words{"2026-03-04 10:00  the stricter part of the rules from Study Mac (revision 5)",
                     "2026-03-04 10:00  loosening queued (#" + std::to_string(queued.id) + "): " + desc + ", applies " +
                         e.when(t + 3600.0)}));
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0], (Event{t, Event::Kind::looseningQueued, std::nullopt, std::nullopt, desc}));
    EXPECT_EQ(fake.beats, (Words{"/log?msg=loosening-queued"}));
}

TEST_F(EngineAccountRules, TurningOffTheZorivodesApprovalWaitsForTheZorivodeAndTheStricterPartKeepsIt) {
    linkUp();
    settings.guardianOnly = true;
    RulesDoc doc = settings.rulesDoc();
    // An absent value counts as turning the approval off, which is a loosening, so the rule stays
    // in force while the document waits.
    doc.guardianOnly = std::nullopt;
    Outcome outcome = take(doc, 6);
    Engine& e = engine();
    EXPECT_TRUE(e.settings.guardianOnly);
    EXPECT_EQ(e.settings.rulesRevision, 6);
    ASSERT_EQ(e.state.queue.size(), 1u);
    ASSERT_TRUE(waiting(0));
    EXPECT_EQ(waiting(0)->doc, doc);
    EXPECT_EQ(e.state.queue[0].waitsForGuardian, std::optional<bool>(true));
    // Still due after the delay, should the approval rule itself go before then.
    EXPECT_EQ(outcome, (Outcome{Outcome::Queued{e.state.queue[0].id, t + 3600.0}}));
}

TEST_F(EngineAccountRules, WithTheServiceAsZorivodeTheDueTimeTakesTheServicesFloor) {
    linkUp(std::string(escrowGuardianEmail));
    settings.guardianService.escrowDelays["loosening"] = 2 * 86400;
    // Has to come after the link and its delays are set, since the floors are drawn from them. The
    // two days then outweigh the fixture's delay of one hour.
    settings = Engine::withEscrowFloors(settings);
    Outcome outcome = take(withAccess(3600), 5);
    ASSERT_EQ(engine().state.queue.size(), 1u);
    EXPECT_EQ(outcome, (Outcome{Outcome::Queued{engine().state.queue[0].id, t + 2.0 * 86400}}));
    EXPECT_FALSE(engine().state.queue[0].waitsForGuardian);
}

TEST_F(EngineAccountRules, ASecondRelaxingDocumentReplacesTheFirstUnderANewNumber) {
    take(withAccess(1800), 5, "");
    ASSERT_EQ(engine().state.queue.size(), 1u);
    const int64_t first = engine().state.queue[0].id;
    // Cleared so that the first line below is the one about the replacement.
    fake.logLines.clear();

    Outcome outcome = take(withAccess(3600), 6, "Study Mac", t + 60.0);
    Engine& e = engine();
    ASSERT_EQ(e.state.queue.size(), 1u);
    const int64_t second = e.state.queue[0].id;
    EXPECT_NE(second, first);
    // The delay starts afresh with the newer document: taken at t + 60, it is due at t + 60 + 3600
    // = t + 3660.
    EXPECT_EQ(outcome, (Outcome{Outcome::Queued{second, t + 3660.0}}));
    EXPECT_EQ(waiting(0)->revision, 6);
    ASSERT_FALSE(fake.logLines.empty());
    EXPECT_EQ(fake.logLines[0], "2026-03-04 10:01  change #" + std::to_string(first) +
                                    " replaced by newer rules: your rules from another device, which relax some of "
                                    "this Mac's");
}

TEST_F(EngineAccountRules, OtherWaitingChangesStayAndTheQueueKeepsItsOrder) {
    Engine& e = engine();
    e.now = t;
    // A change made on this Mac, to show that newer account rules replace only older account
    // rules.
    ASSERT_TRUE(e.change({"set", "News", "cooldown", "10m"}, t, Requester::me).ok);  // looser: waits
    ASSERT_EQ(e.state.queue.size(), 1u);
    take(withAccess(1800), 5);
    ASSERT_EQ(e.state.queue.size(), 2u);
    // The size is known to be 2, so null here means that the cooldown change still comes first.
    EXPECT_FALSE(waiting(0));
    EXPECT_TRUE(waiting(1));
}

TEST_F(EngineAccountRules, ARefusedDocumentStillDropsOlderRevisionsAndRecordsItsRevision) {
    take(withAccess(1800), 5);
    // This takes the place of revision 5, which leaves one entry in the queue.
    take(withAccess(2400), 8);  // stays: a higher revision than the refused one
    ASSERT_EQ(engine().state.queue.size(), 1u);
    fake.logLines.clear();

    RulesDoc bad = settings.rulesDoc();
    bad.alwaysBlocked = {"not a site!"};
    bad.blocklistURL = "http://lists.example/adult.txt";
    Settings before = engine().settings;
    // Both problems are reported in one answer, rather than just the first.
    const Words problems{"'not a site!' is not a valid site name", "blocklistURL must be https:// or file://"};
    EXPECT_EQ(take(bad, 7), (Outcome{Outcome::Refused{problems}}));
    Settings expected = before;
    // The refused document's revision is taken as given, even with a higher one waiting; no other
    // setting may move.
    expected.rulesRevision = 7;
    EXPECT_EQ(engine().settings, expected);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  rules from Study Mac (revision 7) refused: " +
                                        problems[0] + "; " + problems[1]);
    ASSERT_EQ(engine().state.queue.size(), 1u);
    EXPECT_EQ(waiting(0)->revision, 8);

    // A refused document of a higher revision drops the one waiting.
    take(bad, 9);
    // Revision 8 is older than 9, so it goes although the newer document itself was refused.
    EXPECT_TRUE(engine().state.queue.empty());
    EXPECT_EQ(engine().settings.rulesRevision, 9);
}

TEST_F(EngineAccountRules, ADeviceNameCannotBreakALogLine) {
    take(withAccess(1800), 5, "Mac\n2026-03-04 10:00  forged");
    for (const auto& line : fake.logLines) EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    ASSERT_TRUE(waiting(0));
    // The line break is stored as a backslash and an n. The name is escaped before it is queued,
    // so later lines that quote the waiting change stay whole too.
    EXPECT_EQ(waiting(0)->device, "Mac\\n2026-03-04 10:00  forged");
}

TEST_F(EngineAccountRules, DropAccountRulesTakesOnlyAccountRulesThatPassTheTest) {
    Engine& e = engine();
    e.now = t;
    take(withAccess(1800), 5);
    ASSERT_TRUE(e.change({"set", "News", "cooldown", "10m"}, t, Requester::me).ok);
    ASSERT_EQ(e.state.queue.size(), 2u);
    // No waiting document has revision 4, so both entries stay.
    e.dropAccountRules([](int64_t revision) { return revision == 4; });
    EXPECT_EQ(e.state.queue.size(), 2u);
    e.dropAccountRules([](int64_t revision) { return revision == 5; });
    ASSERT_EQ(e.state.queue.size(), 1u);
    // The cooldown change has moved to the front: the test on revisions is not applied to other
    // kinds of change.
    EXPECT_FALSE(waiting(0));
}

}  // namespace
}  // namespace quindle
