// Requests to change the rules: what applies at once, what waits, what a waiting change gives
// way to, and the refusals that leave everything as it was.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "changes/CommandParser.h"
#include "changes/RuleEdits.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

// The starting point is one set with no service linked, so a looser change waits on the timer
// until a test calls linkUp or asks for approval. Tests edit the settings member before they first
// use the engine, and go through changeSettings or replaceSettings on the engine afterwards.
struct EngineChanges : test::EngineFixture {
    EngineChanges() {
        settings.me = "alice";
        settings.guardian = "zori";
        SiteSet news;
        news.name = "News";
        news.sites = {"a.example", "b.example", "c.example"};
        settings.sets = {news};  // patient numbers: 15 min, 2 a day, 1 h cooldown, 5 min pause
    }
    Date t = at(2026, 3, 4, 10, 0);  // a Wednesday

    // The engine's clock and the request's time are both taken from t. Tests let time pass by
    // moving t, which by itself runs nothing: the engine sees the new time at the next call.
    Reply change(const Words& words, Requester who = Requester::me) {
        auto& e = engine();
        e.now = t;
        return e.change(words, t, who);
    }
    // Writes an accepted link straight into the settings, with no exchange with the service. The
    // default address is an ordinary person's; passing escrowGuardianEmail instead makes the
    // service itself the Zorivode, and its floors then apply.
    void linkUp(const std::string& email = "zed@example.com") {
        auto& link = engine().changeSettings().guardianService;
        link.installID = "install-1";
        link.installKey = "key-1";
        link.status = "accepted";
        link.guardianEmail = email;
    }
    // Notes come back in the order logged. An event without a note gives an empty string rather
    // than being skipped, so the length of the result is still the number of events of that kind.
    std::vector<std::string> eventNotes(Event::Kind kind) const {
        std::vector<std::string> notes;
        for (const Event& e : fake.eventLog)
            if (e.kind == kind) notes.push_back(e.note.value_or(""));
        return notes;
    }
};

TEST_F(EngineChanges, ATighterChangeAppliesAtOnce) {
    // Five minutes is less than the 15 in force, so the change is tighter and skips the queue.
    EXPECT_EQ(change({"set", "News", "access", "5m"}), (Reply{true, "Saved: set News: access 5 min"}));
    auto& e = engine();
    EXPECT_EQ(e.settings.sets[0].access, 300);
    EXPECT_TRUE(e.settingsChanged);
    // The written bytes are parsed back rather than compared as text, which shows that what is on
    // disk reads as the very rules in force.
    EXPECT_EQ(Settings::parse(fake.settingsBytes), e.settings);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  rule tightened: set News: access 5 min"}));
    ASSERT_EQ(fake.eventLog.size(), 1u);
    EXPECT_EQ(fake.eventLog[0], (Event{t, Event::Kind::ruleTightened, std::nullopt, std::nullopt, "set News: access 5 min"}));
    EXPECT_TRUE(e.state.queue.empty());
    // A tightening sends no beat, unlike a queued loosening.
    EXPECT_TRUE(fake.beats.empty());
}

TEST_F(EngineChanges, ATighterChangeThatCannotBeWrittenIsInForceAndItsBytesWaitForTheNextWrite) {
    fake.settingsWriteFails = true;  // a full disk
    EXPECT_EQ(change({"set", "News", "access", "5m"}), (Reply{true, "Saved: set News: access 5 min"}));
    auto& e = engine();
    EXPECT_EQ(e.settings.sets[0].access, 300);
    EXPECT_TRUE(e.settingsChanged);
    // Nothing reached the disk, but the reply still says saved: the stricter rule must not depend
    // on the write.
    EXPECT_EQ(fake.settingsBytes, "");
    ASSERT_TRUE(e.unwrittenSettings);
    EXPECT_EQ(Settings::parse(*e.unwrittenSettings), e.settings);

    // Tried again (by the daemon, at every persist) until a write works; then nothing waits.
    EXPECT_FALSE(e.writeUnwrittenSettings());
    EXPECT_TRUE(e.unwrittenSettings);
    fake.settingsWriteFails = false;
    EXPECT_TRUE(e.writeUnwrittenSettings());
    EXPECT_FALSE(e.unwrittenSettings);
    EXPECT_EQ(Settings::parse(fake.settingsBytes), e.settings);
    EXPECT_FALSE(e.writeUnwrittenSettings());  // nothing left to write
    // The three attempts are the change's own write, the failed retry and the one that worked. The
    // last call had nothing waiting and so did not try to write.
    EXPECT_EQ(fake.callsStartingWith("writeSettings").size(), 3u);

    // A later change whose write works leaves nothing waiting, whatever failed before.
    fake.settingsWriteFails = true;
    change({"set", "News", "access", "4m"});
    EXPECT_TRUE(e.unwrittenSettings);
    fake.settingsWriteFails = false;
    change({"set", "News", "access", "3m"});
    // If the bytes from the 4 min change were still waiting, a later retry would put them over the
    // newer 3 min on disk.
    EXPECT_FALSE(e.unwrittenSettings);
    EXPECT_EQ(Settings::parse(fake.settingsBytes).sets[0].access, 180);
}

TEST_F(EngineChanges, ALooserChangeWaitsOutTheDelay) {
    EXPECT_EQ(change({"set", "News", "access", "30m"}),
              (Reply{true, "Pending: set News: access 30 min. It takes effect in 6 hours, at Wed 4 Mar 16:00.\n"
                           "To cancel it: quindle cancel 1"}));
    auto& e = engine();
    // The old 900 s stay in force, and settingsChanged stays false, for as long as the change is
    // in the queue.
    EXPECT_EQ(e.settings.sets[0].access, 900);
    EXPECT_FALSE(e.settingsChanged);
    ASSERT_EQ(e.state.queue.size(), 1u);
    const QueuedChange& q = e.state.queue[0];
    EXPECT_EQ(q.id, 1);
    EXPECT_EQ(q.change, SettingsChange(SettingsChange::SetAccess{"News", 1800}));
    EXPECT_EQ(q.requestedAt, t);
    // The delay is the default six hours: 10:00 plus 21,600 s is the 16:00 in the reply. The
    // moment is fixed at the request and stored with the change.
    EXPECT_EQ(q.appliesAt, t + 21600);
    EXPECT_FALSE(q.waitsForGuardian);  // absent, never false
    EXPECT_EQ(e.state.nextChangeID, 2);
    EXPECT_EQ(fake.logLines,
              (Words{"2026-03-04 10:00  loosening queued (#1): set News: access 30 min, applies Wed 4 Mar 16:00"}));
    EXPECT_EQ(eventNotes(Event::Kind::looseningQueued), (Words{"set News: access 30 min"}));
    // The beat says just that a loosening was queued; the rule's text is not part of it.
    EXPECT_EQ(fake.beats, (Words{"/log?msg=loosening-queued"}));

    // With the Mac registered, the user hears that the Zorivode may let it through sooner.
    linkUp();
    // The cooldown is a different rule from the access, so change 1 keeps waiting and this one
    // becomes number 2.
    EXPECT_EQ(change({"set", "News", "cooldown", "10m"}).text,
              "Pending: set News: cooldown 10 min. It takes effect in 6 hours, at Wed 4 Mar 16:00.\n"
              "Your Zorivode is notified and can approve it sooner. To cancel it: quindle cancel 2");
}

TEST_F(EngineChanges, TheSameRequestTwiceKeepsTheFirstTimer) {
    change({"set", "News", "access", "30m"});
    t += 3600;
    // An hour later the answer is still 16:00, not 17:00: repeating a request neither restarts its
    // timer nor takes a new number, and no second beat goes out.
    EXPECT_EQ(change({"set", "News", "access", "30m"}),
              (Reply{true, "Already pending: set News: access 30 min. It takes effect at Wed 4 Mar 16:00."}));
    auto& e = engine();
    ASSERT_EQ(e.state.queue.size(), 1u);
    EXPECT_EQ(e.state.queue[0].appliesAt, at(2026, 3, 4, 16, 0));
    EXPECT_EQ(e.state.nextChangeID, 2);
    EXPECT_EQ(fake.beats.size(), 1u);
}

TEST_F(EngineChanges, ANewerLooserValueReplacesTheWaitingOne) {
    change({"set", "News", "access", "30m"});
    fake.logLines.clear();
    t += 600;
    // Another value for the same rule does restart the wait: 10:10 plus six hours is 16:10, and
    // the 16:00 already partly waited out is lost.
    EXPECT_EQ(change({"set", "News", "access", "45m"}).text,
              "Pending: set News: access 45 min. This replaces your earlier request. It takes effect in 6 hours, at "
              "Wed 4 Mar 16:10.\nTo cancel it: quindle cancel 2");
    auto& e = engine();
    ASSERT_EQ(e.state.queue.size(), 1u);
    // Numbers are not reused, so "cancel 1" cannot hit the newer change by mistake.
    EXPECT_EQ(e.state.queue[0].id, 2);
    EXPECT_EQ(e.state.queue[0].appliesAt, t + 21600);
    EXPECT_EQ(fake.logLines[0], "2026-03-04 10:10  change #1 replaced by a newer change: set News: access 30 min");
    // To the event log, being replaced counts as a cancellation of the older change.
    EXPECT_EQ(eventNotes(Event::Kind::looseningCancelled), (Words{"set News: access 30 min"}));
}

TEST_F(EngineChanges, AskingBackForTheRuleInForceCancelsTheWaitingLoosening) {
    change({"set", "News", "access", "30m"});
    // A second waiting change on another rule shows that the cancellation below takes out the
    // access change alone.
    change({"set", "News", "per-day", "5"});
    // 15 min is the value in force, so the request is neither tighter nor looser. It is read as
    // giving up the waiting 30 min.
    EXPECT_EQ(change({"set", "News", "access", "15m"}),
              (Reply{true, "Cancelled: set News: access 30 min. Your rules stay as they are."}));
    auto& e = engine();
    ASSERT_EQ(e.state.queue.size(), 1u);
    EXPECT_EQ(e.state.queue[0].id, 2);
    EXPECT_EQ(fake.logLines.back(),
              "2026-03-04 10:00  change #1 cancelled, back to the rule in force: set News: access 30 min");
    // The same words again find no waiting access change, so there is nothing to do; change 2, on
    // the count, does not matter here.
    EXPECT_EQ(change({"set", "News", "access", "15m"}), (Reply{true, "No change. Your rules already say that."}));
    EXPECT_FALSE(e.settingsChanged);
}

TEST_F(EngineChanges, ATighterRequestDropsTheWaitingLooseningOfItsRule) {
    change({"set", "News", "access", "30m"});
    EXPECT_EQ(change({"set", "News", "access", "10m"}), (Reply{true, "Saved: set News: access 10 min"}));
    auto& e = engine();
    // Had the 30 min stayed in the queue, it would have come due at 16:00 and undone the stricter
    // 10 min.
    EXPECT_TRUE(e.state.queue.empty());
    EXPECT_EQ(e.settings.sets[0].access, 600);
    EXPECT_EQ(fake.logLines[1], "2026-03-04 10:00  change #1 replaced by a stricter change: set News: access 30 min");
}

TEST_F(EngineChanges, ClosingASetWithItsOwnNumbersAppliesAtOnce) {
    // 10 min at a time, twice a day: shorter than any level's access.
    settings.sets[0].access = 600;
    // Kept because the check below moves t a day on, and the second half has to start from the
    // same moment as the first.
    const Date start = t;
    // Closing must set the count to 0 and leave the other numbers alone. If it brought in a
    // level's longer access as well, that part would be a loosening and would land in the queue,
    // so the queue, the numbers and the events are all looked at.
    auto closedAtOnce = [&](const char* how) {
        auto& e = engine();
        EXPECT_TRUE(e.state.queue.empty()) << how;
        const SiteSet& news = e.settings.sets[0];
        EXPECT_EQ(std::make_tuple(news.access, news.perDay, news.cooldown, news.pause),
                  std::make_tuple(600, 0, 3600, 300))
            << how;
        EXPECT_EQ(eventNotes(Event::Kind::looseningQueued), Words{}) << how;
        // Nothing is left to raise the access later either.
        t = start + 86400;
        // A day is well past the six-hour delay, so a loosening left over from the closing would
        // be due now and would show as a higher access.
        e.applyDueChanges(t);
        EXPECT_EQ(e.settings.sets[0].access, 600) << how;
    };

    EXPECT_EQ(change({"set", "News", "level", "closed"}),
              (Reply{true, "Saved: set News: closed (stays closed until your Zorivode changes it)"}));
    closedAtOnce("the command");

    // The settings pane: the count set to 0 in a draft made from the snapshot.
    remake();
    t = start;
    auto& e = engine();
    const RuleEdits::SetDraft base(e.snapshot(t, Requester::me).sets.at(0));
    // The edited draft differs from its base in one field, so the commands made from the pair
    // stand for that single edit.
    RuleEdits::SetDraft edited = base;
    edited.perDay = 0;
    const std::vector<Words> words = commands(base, edited);
    // A count of 0 comes out as the level command and not as a count, so the pane takes the same
    // path as the typed command above.
    ASSERT_EQ(words, (std::vector<Words>{{"set", "News", "level", "closed"}}));
    for (const Words& w : words) EXPECT_TRUE(change(w).ok) << w.back();
    closedAtOnce("the pane");
}

TEST_F(EngineChanges, ChangesWithoutRuleKeysWaitSideBySide) {
    // Taking away sites and adding to the allowed list loosen the rules but set no single value,
    // so a later one does not replace an earlier one. All three stay queued, each with its own
    // sites.
    change({"set", "News", "sites", "remove", "a.example"});
    change({"set", "News", "sites", "remove", "b.example"});
    change({"allow", "add", "wiki.example"});
    auto& e = engine();
    ASSERT_EQ(e.state.queue.size(), 3u);
    EXPECT_EQ(e.state.queue[1].change, SettingsChange(SettingsChange::RemoveSites{"News", {"b.example"}}));
}

TEST_F(EngineChanges, ShorteningTheDelayWaitsOutTheOldDelay) {
    // The delay in force is one day, and asking for one hour is itself a loosening. It is timed by
    // the old day, since otherwise a shorter delay could be requested first to hurry everything
    // after it.
    settings.looseningDelay = 86400;
    EXPECT_EQ(change({"delay", "1h"}).text,
              "Pending: waiting period 1 hour. It takes effect in 1 day, at Thu 5 Mar 10:00.\n"
              "To cancel it: quindle cancel 1");
    EXPECT_EQ(engine().state.queue[0].appliesAt, t + 86400);
}

TEST_F(EngineChanges, WithApprovalOnALooserChangeIsSentToTheZorivode) {
    settings.guardianOnly = true;
    linkUp();
    EXPECT_EQ(change({"set", "News", "per-day", "4"}),
              (Reply{true, "Sent to your Zorivode: set News: 4 per day. It takes effect when they approve it.\n"
                           "To cancel it: quindle cancel 1"}));
    auto& e = engine();
    ASSERT_EQ(e.state.queue.size(), 1u);
    EXPECT_EQ(e.state.queue[0].waitsForGuardian, true);
    EXPECT_EQ(e.state.queue[0].appliesAt, t + 21600);  // still set: it counts once approval is off
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  loosening queued (#1): set News: 4 per day, waiting for the Zorivode");
    // The repeated request is recognised as before, but the answer names no time, because approval
    // and not the timer decides.
    EXPECT_EQ(change({"set", "News", "per-day", "4"}),
              (Reply{true, "Already sent to your Zorivode: set News: 4 per day."}));
    // Once approval is no longer asked for, it is an ordinary timed change.
    e.changeSettings().guardianOnly = false;
    // The time stored at the request now counts: 10:00 plus six hours. Turning approval off does
    // not start the wait afresh.
    EXPECT_EQ(change({"set", "News", "per-day", "4"}).text,
              "Already pending: set News: 4 per day. It takes effect at Wed 4 Mar 16:00.");
}

TEST_F(EngineChanges, ANewSetMayBeLoosenedFreelyForFifteenMinutes) {
    EXPECT_EQ(change({"set", "add", "Games", "game.example"}),
              (Reply{true, "Saved: add set Games with game.example\nFor the next 15 min you can change its rules "
                           "freely. After that, a change that relaxes them takes effect in 6 hours."}));
    auto& e = engine();
    // Names are matched without regard to case: "games" finds the set called Games, here and in
    // the commands below.
    auto games = e.settings.set("games");
    ASSERT_TRUE(games);
    // This is the moment the 15 minutes are counted from.
    EXPECT_EQ(games->createdAt, t);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  set Games added: add set Games with game.example");
    EXPECT_TRUE(fake.eventLog.empty());

    // 899 s is the last whole second inside the grace, so the new count applies at once. It leaves
    // a log line, but no event.
    t += 899;
    EXPECT_EQ(change({"set", "games", "per-day", "5"}), (Reply{true, "Saved: set games: 5 per day"}));
    EXPECT_EQ(e.settings.set("Games")->perDay, 5);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:14  new set games configured: set games: 5 per day");
    EXPECT_TRUE(fake.eventLog.empty());
    // Removing it is still the Zorivode's.
    EXPECT_EQ(change({"set", "remove", "Games"}),
              (Reply{false, "Only your Zorivode can remove a set. You can empty Games, or set it to stay closed."}));

    t += 1;  // 15 minutes after it was made: the grace is over
    // At exactly 900 s the ordinary rules are back: a higher count waits and the 5 stays in force.
    EXPECT_TRUE(change({"set", "Games", "per-day", "6"}).text.starts_with("Pending: set Games: 6 per day."));
    EXPECT_EQ(e.settings.set("Games")->perDay, 5);
}

TEST_F(EngineChanges, TheZorivodesChangesApplyAtOnce) {
    change({"set", "News", "per-day", "5"});
    change({"set", "News", "access", "30m"});
    // Clears what queueing the two changes left behind, so the comparisons below cover the
    // Zorivode's requests alone.
    fake.eventLog.clear();
    fake.logLines.clear();
    auto& e = engine();

    // A budget limits the same openings as the count: the waiting count gives way, the access stays.
    EXPECT_EQ(change({"set", "News", "budget", "1h", "day"}, Requester::root),
              (Reply{true, "Saved by the Zorivode: set News: budget 1 hour a day"}));
    EXPECT_TRUE(e.guardianChangedSinceShare);
    // Change 1, the count, is gone and change 2, the access, still waits: the budget displaces
    // just the waiting changes that share a field with it.
    ASSERT_EQ(e.state.queue.size(), 1u);
    EXPECT_EQ(e.state.queue[0].id, 2);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  change #1 replaced by the Zorivode's change: set News: 5 per day",
                                    "2026-03-04 10:00  changed by the Zorivode: set News: budget 1 hour a day"}));

    EXPECT_EQ(change({"set", "remove", "News"}, Requester::root), (Reply{true, "Saved by the Zorivode: remove set News"}));
    EXPECT_TRUE(e.settings.sets.empty());
    EXPECT_EQ(change({"always", "add", "x.example"}, Requester::root).text, "Saved by the Zorivode: always block x.example");

    // Cancellations are filtered out, leaving what the Zorivode's own three requests recorded.
    std::vector<std::pair<Event::Kind, std::string>> seen;
    for (const Event& ev : fake.eventLog)
        if (ev.kind != Event::Kind::looseningCancelled) seen.emplace_back(ev.kind, ev.note.value_or(""));
    // The kind follows what the change does, even when the Zorivode makes it: removing a set is an
    // applied loosening, while always blocking a site is a tightening.
    EXPECT_EQ(seen, (std::vector<std::pair<Event::Kind, std::string>>{
                        {Event::Kind::looseningApplied, "by the Zorivode: set News: budget 1 hour a day"},
                        {Event::Kind::looseningApplied, "by the Zorivode: remove set News"},
                        {Event::Kind::ruleTightened, "by the Zorivode: always block x.example"}}));
}

TEST_F(EngineChanges, GuardianFieldsWidenACountBudgetOrEarnedFlag) {
    using SC = SettingsChange;
    // Count, budget and earned flag are treated as one group, so touching one of them names all
    // three. This is how a budget from the Zorivode displaces a waiting count.
    const std::set<std::string> three = {"set:News:perDay", "set:News:budget", "set:News:earned"};
    EXPECT_EQ(Engine::guardianFields(SC::SetPerDay{"News", 3}), three);
    EXPECT_EQ(Engine::guardianFields(SC::SetEarnedOn{"News", true}), three);
    EXPECT_EQ(Engine::guardianFields(SC::SetAccess{"News", 60}), (std::set<std::string>{"set:News:access"}));
    // A level sets several numbers at once, so its fields reach beyond the count group to the
    // pause.
    std::set<std::string> level = Engine::guardianFields(SC::SetLevel{"News", SetLevel::gentle});
    EXPECT_TRUE(level.count("set:News:budget"));
    EXPECT_TRUE(level.count("set:News:pause"));
    // Adding to a list has no field of its own, so it displaces nothing that waits.
    EXPECT_TRUE(Engine::guardianFields(SC::AddAlways{{"x.example"}}).empty());
}

TEST_F(EngineChanges, RefusalsLeaveEverythingAsItWas) {
    struct Case {
        Words words;
        Requester who;
        // Holds the exact reply, or one of two markers: "admin" opens admin before the request,
        // and "parse" takes the expected text from the parser itself, so its wording is not
        // repeated here.
        std::string text;
    };
    const std::vector<Case> cases = {
        {{"set", "News", "access", "30m"}, Requester::me, "admin"},
        {{"set", "News"}, Requester::me, "parse"},
        {{"frobnicate"}, Requester::root, "parse"},
        {{}, Requester::me, "parse"},
        {{"set", "remove", "News"}, Requester::me,
         "Only your Zorivode can remove a set. You can empty News, or set it to stay closed."},
        {{"set", "Nope", "access", "5m"}, Requester::me, "Couldn't save: there is no set called Nope."},
        {{"set", "add", "news"}, Requester::root, "Couldn't save: there is already a set called news."},
    };
    for (const Case& c : cases) {
        // A new engine for each case keeps the admin state opened by the first one from reaching
        // the others.
        remake();
        fake.logLines.clear();
        fake.eventLog.clear();
        if (c.text == "admin") engine().state.adminOpen = true;
        Reply reply = change(c.words, c.who);
        EXPECT_FALSE(reply.ok) << reply.text;
        if (c.text == "admin")
            EXPECT_EQ(reply.text, "Rules can't change while admin is on. Turn admin off first.");
        else if (c.text == "parse")
            EXPECT_EQ(reply.text, std::get<Message>(CommandParser::parseChange(c.words)).text);
        else
            EXPECT_EQ(reply.text, c.text);
        EXPECT_EQ(engine().settings, Engine::withEscrowFloors(settings));
        EXPECT_TRUE(engine().state.queue.empty());
        EXPECT_TRUE(fake.logLines.empty()) << reply.text;
        EXPECT_TRUE(fake.eventLog.empty()) << reply.text;
        EXPECT_FALSE(engine().settingsChanged);
    }
}

TEST_F(EngineChanges, WithTheServiceAsZorivodeNothingGoesBelowItsFloors) {
    linkUp(std::string(escrowGuardianEmail));
    // linkUp sets the link and nothing else, so the floors are applied here by hand. They lift the
    // six-hour delay to one day, which the last reply of this test shows.
    engine().replaceSettings(Engine::withEscrowFloors(engine().settings));
    EXPECT_EQ(change({"delay", "2h"}),
              (Reply{false, "With Quindle as your Zorivode, a change that relaxes a rule takes at least 1 day to take effect."}));
    // Even the Zorivode's own request, and the pause is looked at first.
    EXPECT_EQ(change({"admin-rule", "pause", "10m"}, Requester::root),
              (Reply{false, "With Quindle as your Zorivode, the admin pause is at least 1 day."}));
    // A floor given by the service takes the place of the one-day default. The delay in force is
    // still one day, below the new two, so even a change to a set's access is refused.
    engine().changeSettings().guardianService.escrowDelays["loosening"] = 2 * 86400;
    EXPECT_EQ(change({"set", "News", "access", "30m"}),
              (Reply{false, "With Quindle as your Zorivode, a change that relaxes a rule takes at least 2 days to take effect."}));
    // The refusals so far left no trace: none was logged and none was queued.
    EXPECT_TRUE(fake.logLines.empty());
    EXPECT_TRUE(engine().state.queue.empty());
    // Without the entry the floor is one day again, which the delay in force meets, so the next
    // request goes through.
    engine().changeSettings().guardianService.escrowDelays.clear();
    EXPECT_EQ(change({"set", "add", "Games"}).text,
              "Saved: add set Games\nFor the next 15 min you can change its rules freely. After that, a change "
              "that relaxes them takes effect in 1 day.");
}

TEST_F(EngineChanges, EscrowRefusalOnlyForTheService) {
    Settings s = settings;
    s.looseningDelay = 60;
    s.admin.pause = 60;
    // Both values are a mere 60 s, but with no link there is no floor to hold them to.
    EXPECT_FALSE(Engine::escrowRefusal(s));
    s.guardianService.installID = "i";
    s.guardianService.installKey = "k";
    s.guardianService.status = "accepted";
    s.guardianService.guardianEmail = "person@example.com";
    // An accepted link to a person brings no floors either; the service's own address is what
    // makes the difference.
    EXPECT_FALSE(Engine::escrowRefusal(s));
    s.guardianService.guardianEmail = std::string(escrowGuardianEmail);
    // Both values are too low here, and the pause is the one reported.
    EXPECT_EQ(Engine::escrowRefusal(s), "With Quindle as your Zorivode, the admin pause is at least 1 day.");
    s.admin.pause = 86400;
    s.looseningDelay = 86400;
    // Exactly one day is enough for both.
    EXPECT_FALSE(Engine::escrowRefusal(s));
}

}  // namespace
}  // namespace quindle
