// Where the records of the runtime state, the snapshot, the local services and the service links
// start when made without their optional fields.

#include <gtest/gtest.h>

#include "changes/Snapshot.h"
#include "engine/SystemAdapter.h"
#include "link/AccountOpenings.h"
#include "link/AccountReport.h"
#include "link/CodeShown.h"
#include "link/CodesCommand.h"
#include "link/GuardianClientEnrolled.h"
#include "link/GuardianClientMe.h"
#include "link/GuardianClientNamed.h"
#include "link/GuardianClientPingReply.h"
#include "link/GuardianPin.h"
#include "link/KeptCode.h"
#include "services/Blocklist.h"
#include "services/SocketClient.h"
#include "state/Event.h"
#include "state/HandOver.h"
#include "state/QueuedChange.h"
#include "state/State.h"
#include "state/WaitClock.h"

using namespace quindle;

// The grouped checks pass only if every member in them is at its start: `||` under EXPECT_FALSE,
// `&&` under EXPECT_TRUE. A failure names the whole group and not the member, so split the group
// to find it.
TEST(InitialValues, StateIsEmpty) {
    // Made without braces, so the values seen come from the type's own initialisers or constructor
    // and not from zeroing by the caller.
    State s;
    // Change numbers start at 1, so the first one given out isn't 0.
    EXPECT_EQ(s.nextChangeID, 1);
    EXPECT_TRUE(s.day.empty() && s.adminPassword.empty() && s.adminReason.empty());
    EXPECT_TRUE(s.used.empty() && s.frozenApps.empty() && s.dnsSaved.empty());
    EXPECT_EQ(s.totalUsed, 0);
    EXPECT_EQ(s.adminUsed, 0);
    EXPECT_EQ(s.adminUID, 0u);
    EXPECT_FALSE(s.warned || s.adminOpen || s.adminWarned || s.breakWarned || s.breakEnforcing || s.breaksWereOn ||
                 s.screenLocked);
    EXPECT_TRUE(s.lockReasons.empty() && s.queue.empty() && s.breakIntervals.empty() && s.dnsUpstreams.empty());
    // For an optional, the test is whether it holds anything, not what it holds: one that started
    // out holding 0 would fail here.
    EXPECT_FALSE(s.openSet || s.openEnd || s.openStart || s.pendingSet || s.pendingAt || s.cooldownUntil ||
                 s.adminEnd || s.baseline || s.lockedUntil || s.lastTick || s.protectedSince || s.dnsBlocked ||
                 s.leaveAt || s.guardianMade || s.handOversStored || s.earnedPool || s.account || s.accountOutbox ||
                 s.budgetUsedStored || s.budgetWeek || s.lastReport || s.focusApps || s.browserWarnedAt);

    // The pool is made on its own because a new State holds none, as checked above.
    State::EarnedPool pool;
    EXPECT_TRUE(pool.periodKey.empty() && pool.sessionsDay.empty());
    EXPECT_EQ(pool.earned + pool.spent + pool.sessionsToday, 0);
    EXPECT_FALSE(pool.lastSessionEnd || pool.focusStart || pool.unsentEarn || pool.unsentSpend);
}

TEST(InitialValues, StateRecords) {
    // Absent is its own state here, compared with `nullopt` so that a held value of any kind
    // fails.
    EXPECT_EQ(QueuedChange{}.waitsForGuardian, std::nullopt);
    HandOver h;
    EXPECT_FALSE(h.offeredAt || h.deferred);
    // Both counters start at zero, while the boot time is absent and not zero, so an unknown boot
    // can be told from a known one.
    WaitClock w;
    EXPECT_EQ(w.elapsed, 0.0);
    EXPECT_EQ(w.lastUptime, 0.0);
    EXPECT_FALSE(w.restarts || w.bootedAt);
}

TEST(InitialValues, SnapshotRecords) {
    Snapshot s;
    // The default version is spelled out, so changing it in Snapshot means changing this line too.
    EXPECT_EQ(s.version, "0.9.59");
    EXPECT_FALSE(s.guardianOnly || s.guardianOnlyAvailable || s.stopping || s.autoUpdates || s.management ||
                 s.chromeProfile || s.shareFocusApps);
    EXPECT_FALSE(s.openSet || s.earned || s.dailyTotal || s.leaveAt || s.openReason);
    EXPECT_TRUE(s.askedSets.empty() && s.categoryCounts.empty() && s.focusStartShortcut.empty());

    Snapshot::SetInfo set;
    // A set's level starts as a word and not as empty text, so code reading a set made without one
    // still gets a level.
    EXPECT_EQ(set.level, "custom");
    EXPECT_TRUE(set.week.empty());
    EXPECT_EQ(set.reasonMin, 0);
    EXPECT_FALSE(set.budget || set.budgetLeft || set.nextOpen || set.budgetWeekly || set.earned);
    // The admin's week is optional and starts absent, whereas a set's week, checked above, is a
    // plain value that starts empty.
    EXPECT_EQ(Snapshot::Admin{}.week, std::nullopt);
    Snapshot::Breaks breaks;
    EXPECT_FALSE(breaks.due || breaks.graceUntil || breaks.presenceAge || breaks.humanIdle);
    Snapshot::Stats stats;
    EXPECT_FALSE(stats.protectedSince || stats.focusAppsShared);
    EXPECT_EQ(stats.focusMinutes, 0);
    // A pending entry made without these fields names no set, no slot and no wait for a guardian.
    Snapshot::Pending pending;
    EXPECT_FALSE(pending.set || pending.slot || pending.waitsForGuardian);
}

TEST(InitialValues, EngineAndLocalServiceRecords) {
    Event e;
    EXPECT_FALSE(e.set || e.minutes || e.note);
    // A new list has no entries and no fetch time, so a list that was never fetched can be told
    // from one fetched empty.
    Blocklist list;
    EXPECT_EQ(list.count(), 0u);
    EXPECT_EQ(list.fetchedAt(), std::nullopt);
    // Unlike the flags checked above, this one starts true: a RunningApp made without it counts as
    // user-facing.
    EXPECT_TRUE(RunningApp{}.userFacing);
    // The error can be made without a reason, and then gives empty text.
    EXPECT_EQ(UnixSocketClient::NotRunning().why(), "");
}

TEST(InitialValues, ServiceLinkRecords) {
    GuardianClient::Me me;
    // Text fields start empty, while times and flags are checked through the `||` group below,
    // where a pending guardian's time is absent as its name is empty.
    EXPECT_TRUE(me.otherMacs.empty() && me.pendingGuardian.empty() && me.recoveryLock.empty() &&
                me.recoveryLockWhy.empty() && me.contact.empty() && me.contactStatus.empty() && me.escrowDelays.empty());
    EXPECT_FALSE(me.pendingGuardianAt || me.ownPassword || me.mdmAvailable || me.mdmEnrolled || me.escrow);

    GuardianClient::Named named;
    EXPECT_TRUE(named.pendingGuardian.empty());
    EXPECT_FALSE(named.pendingGuardianAt);
    EXPECT_FALSE(GuardianClient::Enrolled{}.pendingAt);

    GuardianClient::PingReply ping;
    // Revision 0 goes with an empty device name: a reply made without rules details points at no
    // revision and no device.
    EXPECT_EQ(ping.rulesRevision, 0);
    EXPECT_TRUE(ping.rulesDevice.empty());
    EXPECT_FALSE(ping.earned || ping.openings);

    GuardianPin pin;
    // These are the values behind the `{"tries":0}` that a new PIN record is written as.
    EXPECT_FALSE(pin.stored || pin.lockedUntil);
    EXPECT_EQ(pin.tries, 0);

    KeptCode code;
    // None of the code's times or pending reads is filled in at the start, so whatever makes a
    // KeptCode must set those it needs.
    EXPECT_FALSE(code.readyAt || code.askedAt || code.showUntil || code.pendingReads || code.pendingReadsAt ||
                 code.deleteAt || code.lastReadAt);
    CodeShown shown;
    EXPECT_FALSE(shown.code || shown.newValue);
    EXPECT_FALSE(CodesCommand::Call{}.body);

    AccountOpenings openings;
    // The account's numbers start at 0 and its texts and collections empty; the open session and
    // the three end times start absent.
    EXPECT_EQ(openings.rev, 0);
    EXPECT_EQ(openings.total + openings.admin, 0);
    EXPECT_TRUE(openings.day.empty() && openings.used.empty() && openings.budget.empty() && openings.focusDevice.empty());
    EXPECT_FALSE(openings.open || openings.cooldownUntil || openings.freezeUntil || openings.focusUntil);

    // The three period keys start as empty text and not absent, unlike the optional fields checked
    // first.
    AccountReport report;
    EXPECT_FALSE(report.set || report.startsAt || report.endsAt || report.until || report.reason);
    EXPECT_TRUE(report.dayKey.empty() && report.weekKey.empty() && report.earnedKey.empty());
}
