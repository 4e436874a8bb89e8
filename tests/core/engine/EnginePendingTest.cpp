// The queue of waiting rule changes: falling due, cancelling, approving (also the administrator
// request and leaving), dropping replaced parts, and the pending list.

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EngineFixture.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;
using SC = SettingsChange;

// Drives the queue of waiting rule changes: they are put in directly or by the change command,
// then fall due, are cancelled, approved, split, listed or previewed. Commands go through ask() at
// the time held in t, while tick() and applyDueChanges() are given their time outright. Steps
// within a test share one engine, so each builds on the rules, numbers and queue the one before
// left. Results are read from the replies, the settings and the queue, and from the fake's log,
// events and notifications.
struct EnginePending : test::EngineFixture {
    EnginePending() {
        settings.me = "alice";
        settings.guardian = "zori";
        SiteSet news;
        news.name = "News";
        news.sites = {"a.example", "b.example", "c.example"};
        settings.sets = {news};  // patient numbers: 15 min, 2 a day, 1 h cooldown, 5 min pause
    }
    Date t = at(2026, 3, 4, 10, 0);  // a Wednesday

    /// Puts a change in the queue as the change command would, due `wait` seconds after `t`.
    QueuedChange& queue(SettingsChange change, double wait = 21600, bool forGuardian = false) {
        auto& e = engine();
        // Nothing is checked or replaced on this path, so a test can queue changes that cannot
        // apply, such as one for a set that does not exist.
        QueuedChange q;
        // Numbers come from the engine's own counter, so a change queued later by a real command
        // cannot get the same one.
        q.id = e.state.nextChangeID++;
        q.change = std::move(change);
        q.requestedAt = t;
        // The default wait of 21600 seconds is six hours: asked for at 10:00, due at 16:00, the
        // same as for a change queued by command.
        q.appliesAt = t + wait;
        // The flag alone does not hold a change back. Approval must be on as well, see
        // approvalOn().
        if (forGuardian) q.waitsForGuardian = true;
        e.state.queue.push_back(q);
        return e.state.queue.back();
    }
    // Root is the default because the guardian's words run as root; pass Requester::me for the
    // protected user. The same words can have another effect for each, as with cancelling an admin
    // request.
    Reply ask(const Words& words, Requester who = Requester::root) { return engine().handle(words, who, t); }
    // Approval needs guardianOnly and an accepted link together: tests below end it by a declined
    // status or by clearing guardianOnly. The address must not be the escrow one, which has its
    // own rule for leaving.
    void approvalOn() {
        auto& s = engine().changeSettings();
        s.guardianOnly = true;
        s.guardianService.installID = "install-1";
        s.guardianService.installKey = "key-1";
        s.guardianService.status = "accepted";
        s.guardianService.guardianEmail = "zed@example.com";
    }
    std::vector<int64_t> ids() {
        std::vector<int64_t> out;
        for (const auto& q : engine().state.queue) out.push_back(q.id);
        return out;
    }
    std::vector<Event::Kind> kinds() const {
        std::vector<Event::Kind> out;
        for (const Event& e : fake.eventLog) out.push_back(e.kind);
        return out;
    }
};

TEST_F(EnginePending, ALooseningFallsDueExactlyAtItsTime) {
    auto& e = engine();
    ASSERT_TRUE(ask({"change", "set", "News", "access", "30m"}, Requester::me).ok);
    // Copied, because the entry is gone from the queue once the change has applied.
    const Date due = e.state.queue.at(0).appliesAt;
    fake.logLines.clear();
    fake.eventLog.clear();

    // A thousandth of a second early is too early, and the exact time is enough.
    e.tick(due - 0.001);
    EXPECT_EQ(e.state.queue.size(), 1u);
    EXPECT_EQ(e.settings.sets[0].access, 900);

    e.tick(due);
    EXPECT_TRUE(e.state.queue.empty());
    EXPECT_EQ(e.settings.sets[0].access, 1800);
    EXPECT_EQ(Settings::parse(fake.settingsBytes).sets[0].access, 1800);
    const std::string applied = "2026-03-04 16:00  change #1 applied after its delay: set News: access 30 min";
    // A tick may log other things too, so the line is counted and the whole log is not compared. A
    // count of one also shows the change was not applied twice. The events below are filtered for
    // the same reason.
    EXPECT_EQ(std::count(fake.logLines.begin(), fake.logLines.end(), applied), 1);
    std::vector<Event> rules;
    for (const Event& ev : fake.eventLog)
        if (ev.kind == Event::Kind::looseningApplied) rules.push_back(ev);
    EXPECT_EQ(rules, (std::vector<Event>{{due, Event::Kind::looseningApplied, std::nullopt, std::nullopt,
                                          "set News: access 30 min"}}));
}

TEST_F(EnginePending, DueChangesApplyInOrderEachOnTheRulesTheLastLeft) {
    auto& e = engine();
    // With #4 this shows that changes build on each other: a, b and c lose a, then b, and c is
    // left. If #4 started from the rules before #1, a.example would come back.
    queue(SC::RemoveSites{"News", {"a.example"}}, 60);
    queue(SC::SetAccess{"Gone", 60}, 60);                     // no such set any more
    // Revision 7 is not the one in force, so this is dropped as replaced and its rules are not
    // applied.
    queue(SC::AccountRules{RulesDoc(), 7, "Mac mini", {}}, 60);  // made against another revision
    queue(SC::RemoveSites{"News", {"b.example"}}, 60);
    queue(SC::RemoveSites{"News", {"c.example"}}, 120);        // not yet
    const std::string stale = SettingsChange(SC::AccountRules{RulesDoc(), 7, "Mac mini", {}}).description();
    // The clock is set by hand because applyDueChanges() is called without a tick; the log lines
    // below are expected at 10:01.
    e.now = t + 60;
    e.applyDueChanges(t + 60);
    EXPECT_EQ(e.settings.sets[0].sites, (Words{"c.example"}));
    // #2 and #3 failed but left the queue as well, so they are not tried again on the next pass.
    EXPECT_EQ(ids(), (std::vector<int64_t>{5}));
    EXPECT_EQ(fake.logLines,
              (Words{"2026-03-04 10:01  change #1 applied after its delay: remove a.example from set News",
                     "2026-03-04 10:01  change #2 could not apply: there is no set called Gone.",
                     "2026-03-04 10:01  change #3 replaced by newer rules: " + stale,
                     "2026-03-04 10:01  change #4 applied after its delay: remove b.example from set News"}));
    // One event for each change that took effect. The two that could not apply appear in the log
    // alone.
    EXPECT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::looseningApplied, Event::Kind::looseningApplied}));
}

TEST_F(EnginePending, NothingAppliesDuringAnAdministratorWindow) {
    auto& e = engine();
    queue(SC::SetAccess{"News", 1800}, 60);
    // The change falls due while the window is open and is held, not lost: the first pass after
    // the window closes applies it without a new wait.
    e.state.adminOpen = true;
    e.applyDueChanges(t + 3600);
    EXPECT_EQ(e.state.queue.size(), 1u);
    e.state.adminOpen = false;
    e.applyDueChanges(t + 3605);
    EXPECT_TRUE(e.state.queue.empty());
    EXPECT_EQ(e.settings.sets[0].access, 1800);
}

TEST_F(EnginePending, AChangeForTheZorivodeWaitsWhileApprovalIsAskedFor) {
    auto& e = engine();
    approvalOn();
    queue(SC::SetAccess{"News", 1800}, 60, true);
    // The change was due after one minute and is still here a day later: while approval is on, a
    // flagged change does not go by its time.
    e.applyDueChanges(t + 86400);
    EXPECT_EQ(e.state.queue.size(), 1u);
    // guardianOnly stays true; the link's status is what ends approval. The change is long past
    // due by then, so the next pass at the same time applies it.
    e.changeSettings().guardianService.status = "declined";  // approval no longer asked for
    e.applyDueChanges(t + 86400);
    EXPECT_TRUE(e.state.queue.empty());
    EXPECT_EQ(e.settings.sets[0].access, 1800);
}

TEST_F(EnginePending, CancelByNumber) {
    auto& e = engine();
    queue(SC::SetAccess{"News", 1800});
    queue(SC::SetPerDay{"News", 5});
    // One answer covers a missing word, an unknown number, text, an empty word, a decimal and
    // twenty digits, which do not fit in 64 bits. In particular, "1.0" must not be read as change
    // #1.
    const Reply none{false, "There's no pending change with that number."};
    for (const Words& words : std::vector<Words>{{"cancel"}, {"cancel", "7"}, {"cancel", "x"}, {"cancel", ""},
                                                 {"cancel", "1.0"}, {"cancel", "99999999999999999999"}})
        EXPECT_EQ(ask(words, Requester::me), none) << words.back();
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(fake.logLines.empty());

    // A leading plus is accepted, so "+2" means change #2. Numbers are not positions in the queue:
    // #1 is still #1 afterwards.
    EXPECT_EQ(ask({"cancel", "+2"}, Requester::me), (Reply{true, "Cancelled: set News: 5 per day"}));
    EXPECT_EQ(ask({"cancel", "1"}, Requester::root), (Reply{true, "Cancelled: set News: access 30 min"}));
    EXPECT_TRUE(e.state.queue.empty());
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  change #2 cancelled: set News: 5 per day",
                                    "2026-03-04 10:00  change #1 cancelled: set News: access 30 min"}));
    EXPECT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::looseningCancelled, Event::Kind::looseningCancelled}));
    EXPECT_EQ(e.settings.sets[0].access, 900);
}

TEST_F(EnginePending, TheZorivodeDeniesTheAdminRequest) {
    auto& e = engine();
    EXPECT_EQ(ask({"cancel", "admin"}), (Reply{false, "There's no admin request pending."}));
    e.state.adminPendingAt = t - 60;
    e.state.adminReason = "update Docker";
    EXPECT_EQ(ask({"cancel", "admin"}), (Reply{true, "Denied: update Docker. alice is notified."}));
    // The time is what marks a request as pending. The reason stays behind in the state, so a
    // reason by itself does not mean that a request is open.
    EXPECT_FALSE(e.state.adminPendingAt);
    EXPECT_EQ(e.state.adminReason, "update Docker");
    // A denial is logged, recorded as an event and shown to the user. The next test checks that a
    // withdrawal gets just the log line.
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  admin request denied by the Zorivode: update Docker"}));
    EXPECT_EQ(fake.eventLog, (std::vector<Event>{{t, Event::Kind::adminDenied, std::nullopt, std::nullopt, "update Docker"}}));
    EXPECT_EQ(fake.notifications, (Words{"Your Zorivode denied your admin request: update Docker"}));
}

// The user withdrawing their own request is not told, logged or recorded as a denial.
TEST_F(EnginePending, TheUserCancellingTheirAdminRequestIsNoDenial) {
    auto& e = engine();
    EXPECT_EQ(ask({"cancel", "admin"}, Requester::me), (Reply{false, "There's no admin request pending."}));
    e.state.adminPendingAt = t - 60;
    e.state.adminReason = "update Docker";
    // Same words and same state as the denial above: the requester decides which of the two it is.
    EXPECT_EQ(ask({"cancel", "admin"}, Requester::me), (Reply{true, "Admin request cancelled."}));
    EXPECT_FALSE(e.state.adminPendingAt);
    EXPECT_EQ(fake.logLines, (Words{"2026-03-04 10:00  admin request cancelled"}));
    EXPECT_TRUE(fake.eventLog.empty());
    EXPECT_TRUE(fake.notifications.empty());
    // From the member's side of the service too.
    e.state.adminPendingAt = t - 60;
    // The leading "member" makes the rest run as the user. Without that word the same command
    // would count as the guardian's denial.
    EXPECT_EQ(e.runGuardianCommand({"member", "cancel", "admin"}, t), (Reply{true, "Admin request cancelled."}));
    EXPECT_TRUE(fake.eventLog.empty());
}

TEST_F(EnginePending, CancellingLeaving) {
    auto& e = engine();
    e.state.leaveRequestedAt = t - 3600;
    // Seven days after Wed 4 Mar 10:00 is Wed 11 Mar 10:00, the time quoted in the refusal below.
    e.state.leaveAt = t + 7 * 86400;
    approvalOn();
    // With approval on, leaving needs none: the Zorivode may only let it go sooner.
    EXPECT_EQ(ask({"cancel", "leave"}),
              (Reply{false, "alice can stop protection without your approval. It takes effect at Wed 11 Mar 10:00, "
                            "and you can approve it sooner."}));
    EXPECT_TRUE(e.state.leaveAt);
    // The user calls their own request off.
    EXPECT_TRUE(ask({"cancel", "leave"}, Requester::me).ok);
    EXPECT_FALSE(e.state.leaveAt);

    // Without approval the Zorivode's cancel calls it off too.
    e.changeSettings().guardianOnly = false;
    // Set anew, because the user's own cancel above cleared it.
    e.state.leaveAt = t + 86400;
    EXPECT_TRUE(ask({"cancel", "leave"}).ok);
    EXPECT_FALSE(e.state.leaveAt);
}

TEST_F(EnginePending, ApproveAChangeNow) {
    auto& e = engine();
    approvalOn();
    // Just this one is flagged for the guardian. Approving works on unflagged changes too, and
    // before their six hours are over.
    queue(SC::SetAccess{"News", 1800}, 21600, true);
    queue(SC::SetAccess{"Gone", 60});
    queue(SC::AccountRules{RulesDoc(), 7, "Mac mini", {}});
    queue(SC::SetPerDay{"News", 5});
    const Reply none{false, "There's no pending change with that number."};
    EXPECT_EQ(ask({"approve"}), none);
    EXPECT_EQ(ask({"approve", "9"}), none);
    EXPECT_EQ(ask({"approve", "one"}), none);

    EXPECT_EQ(ask({"approve", "1"}), (Reply{true, "Approved: set News: access 30 min"}));
    EXPECT_EQ(e.settings.sets[0].access, 1800);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  change #1 approved by the Zorivode: set News: access 30 min");
    // Approving leaves a log line but no event, unlike a change that falls due by itself, which
    // records looseningApplied.
    EXPECT_TRUE(fake.eventLog.empty());

    // Approval does not force a change through: it still has to fit the rules of the moment, and
    // the reply passes on why it did not.
    EXPECT_EQ(ask({"approve", "2"}), (Reply{false, "Couldn't save: there is no set called Gone."}));
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  change #2 could not apply: there is no set called Gone.");
    EXPECT_EQ(ask({"approve", "3"}),
              (Reply{false, "Those rules have been replaced by newer ones, so there's nothing to approve."}));
    EXPECT_TRUE(fake.logLines.back().starts_with("2026-03-04 10:00  change #3 replaced by newer rules: "));
    // Each left the queue even when it failed.
    EXPECT_EQ(ids(), (std::vector<int64_t>{4}));

    e.state.adminOpen = true;
    // Called directly, with just the words after the command's name, so this is the answer of
    // approve() itself. The window is checked before the words: an empty list gets the same reply,
    // not the one about a missing number.
    EXPECT_EQ(e.approve({"4"}, t), (Reply{false, "Not while admin is on."}));
    EXPECT_EQ(e.approve({}, t), (Reply{false, "Not while admin is on."}));
    EXPECT_EQ(ids(), (std::vector<int64_t>{4}));
}

TEST_F(EnginePending, ApproveTheAdminRequestCountsThePauseAsServed) {
    auto& e = engine();
    e.changeSettings().admin.pause = 600;
    EXPECT_EQ(ask({"approve", "admin"}), (Reply{false, "There's no admin request pending."}));
    e.state.adminReason = "update Docker";
    // Asked for 120 seconds ago with a pause of 600, so 480 seconds are left. Approval moves the
    // request's time back to t - 600, and the pause then counts as served in full.
    e.state.adminPendingAt = t - 120;
    EXPECT_EQ(ask({"approve", "admin"}), (Reply{true, "Approved. Admin starts now: update Docker"}));
    EXPECT_EQ(e.state.adminPendingAt, t - 600);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  admin window started now by the Zorivode: update Docker");
    EXPECT_EQ(fake.notifications, (Words{"Your Zorivode approved admin. It's starting now."}));

    // The time is moved back if need be, not forward: t - 600 would be later than t - 900, so the
    // earlier time stays.
    e.state.adminPendingAt = t - 900;  // the pause is over already
    ask({"approve", "admin"});
    EXPECT_EQ(e.state.adminPendingAt, t - 900);
}

TEST_F(EnginePending, ApproveLeaving) {
    auto& e = engine();
    EXPECT_EQ(ask({"approve", "leave"}), (Reply{false, "Quindle isn't set to leave."}));
    e.state.leaveAt = t + 86400;
    EXPECT_EQ(ask({"approve", "leave"}), (Reply{true, "Approved. Quindle stops protecting the Mac now."}));
    // Approval does not clear the request; it brings its date forward to the present moment.
    EXPECT_EQ(e.state.leaveAt, t);
    EXPECT_EQ(fake.logLines.back(), "2026-03-04 10:00  leaving let go now by the Zorivode");

    // Put a day ahead again so that the refusal below has a date to leave alone; the last line
    // checks that it did.
    e.state.leaveAt = t + 86400;
    e.changeSettings().guardianService.installID = "install-1";
    e.changeSettings().guardianService.installKey = "key-1";
    e.changeSettings().guardianService.status = "accepted";
    // An accepted link to the escrow address makes the difference: the words that worked above are
    // now refused, even from root.
    e.changeSettings().guardianService.guardianEmail = std::string(escrowGuardianEmail);
    EXPECT_EQ(ask({"approve", "leave"}), (Reply{false, "With Quindle as your Zorivode, nobody can make leaving sooner."}));
    EXPECT_EQ(e.state.leaveAt, t + 86400);
}

TEST_F(EnginePending, ARequestOnOneRuleSplitsAWaitingLevel) {
    auto& e = engine();
    // A level is queued as one change, #1, that covers four rules: access, uses per day, cooldown
    // and pause.
    ASSERT_TRUE(ask({"change", "set", "News", "level", "gentle"}, Requester::me).ok);
    fake.logLines.clear();
    fake.eventLog.clear();
    // A minute passes so that the new request, due at 16:01, can be told from the older parts, due
    // at 16:00.
    t += 60;
    // 20 minutes is still looser than the 15 in force, so this waits too. It concerns access
    // alone, so access is taken out of the level and the other three rules become changes of their
    // own.
    Reply reply = ask({"change", "set", "News", "access", "20m"}, Requester::me);
    EXPECT_TRUE(reply.text.find(" This replaces your earlier request.") != std::string::npos) << reply.text;
    EXPECT_EQ(fake.logLines,
              (Words{"2026-03-04 10:01  change #1 replaced by a newer change: set News: access 30 min",
                     "2026-03-04 10:01  change #1 keeps waiting: set News: 6 per day",
                     "2026-03-04 10:01  change #2 keeps waiting: set News: cooldown 15 min",
                     "2026-03-04 10:01  change #3 keeps waiting: set News: pause 1 min",
                     "2026-03-04 10:01  loosening queued (#4): set News: access 20 min, applies Wed 4 Mar 16:01"}));
    // The first part that remains keeps number 1, the next two take 2 and 3, and the new request
    // gets 4.
    EXPECT_EQ(ids(), (std::vector<int64_t>{1, 2, 3, 4}));
    // Splitting must not restart the wait, or asking about one rule would delay the other three.
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(e.state.queue[i].requestedAt, t - 60);
        EXPECT_EQ(e.state.queue[i].appliesAt, at(2026, 3, 4, 16, 0));
    }
    EXPECT_EQ(e.state.nextChangeID, 5);
    // Two events against five log lines: the parts that keep waiting are logged but are not
    // events.
    EXPECT_EQ(kinds(), (std::vector<Event::Kind>{Event::Kind::looseningCancelled, Event::Kind::looseningQueued}));

    // An empty key set drops nothing.
    EXPECT_TRUE(e.dropPending({}, "replaced by newer rules").empty());
    EXPECT_EQ(e.state.queue.size(), 4u);
}

TEST_F(EnginePending, ThePendingList) {
    EXPECT_EQ(ask({"pending"}, Requester::other), (Reply{true, "No pending changes."}));
    auto& e = engine();
    // Starting at 3 makes the list show the changes' numbers; positions in the queue would read 1,
    // 2, 3.
    e.state.nextChangeID = 3;
    queue(SC::SetAccess{"News", 1800});
    queue(SC::SetPerDay{"News", 5}, 21600, true);
    queue(SC::SetCooldown{"News", 60}, 90);
    // Makes the flag on #4 count, so its entry names the guardian's approval in place of a time.
    approvalOn();
    // For #3, 21599.5 seconds are left, which count as 21600 and read as 6 hours. For #5, 89.5
    // become 90, and a minute and a half is rounded up to 2 min.
    t += 0.5;  // a started second counts whole
    EXPECT_EQ(ask({"pending"}, Requester::me).text,
              "#3  set News: access 30 min\n"
              "     takes effect Wed 4 Mar 16:00, in 6 hours\n"
              "#4  set News: 5 per day\n"
              "     waits for your Zorivode to approve it\n"
              "#5  set News: cooldown 1 min\n"
              "     takes effect Wed 4 Mar 10:01, in 2 min");
    // Overdue while a window holds it up: nothing left, not a negative wait.
    EXPECT_EQ(e.pendingText(t + 7200).substr(e.pendingText(t + 7200).rfind('\n') + 1),
              "     takes effect Wed 4 Mar 10:01, in 0 min");
}

TEST_F(EnginePending, TheRulesAsAsked) {
    auto& e = engine();
    queue(SC::SetAccess{"News", 1800});
    queue(SC::SetAccess{"Gone", 60});
    queue(SC::AccountRules{RulesDoc(), 7, "Mac mini", {}});
    queue(SC::SetPerDay{"News", 5});
    // Lays the waiting changes over a copy of the rules, due or not. The missing set and the
    // outdated revision are skipped without stopping the rest, so #4 still sets 5 per day.
    Settings asked = e.askedSettings();
    EXPECT_EQ(asked.sets.size(), 1u);
    EXPECT_EQ(asked.sets[0].access, 1800);
    EXPECT_EQ(asked.sets[0].perDay, 5);
    // The rules in force keep their 900 seconds: asking for the preview applies nothing.
    EXPECT_EQ(e.settings.sets[0].access, 900);
}

}  // namespace
}  // namespace quindle
