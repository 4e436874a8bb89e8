// The status snapshot: built from the rules, the runtime state and the adapter for every request;
// what moves only with the rules (the weeks' texts, the long lists) is kept per rules generation.
// It reads only; nothing the engine decides by changes while it is built.

#include <algorithm>
#include <set>

#include "base/Text.h"
#include "base/Version.h"
#include "engine/Engine.h"
#include "rules/SetLevel.h"
#include "state/BreakLedger.h"

namespace quindle {

namespace {

// A week with its texts.
Engine::SnapshotWeek weekTexts(Week week) {
    Engine::SnapshotWeek t;
    // When the week can be told as one group of days sharing the same ranges, the hours and the
    // days get separate texts. Otherwise the whole week goes into hours and days stays empty,
    // which tells a reader of the result that the hours text already names its days.
    if (auto uniform = week.uniform()) {
        std::vector<std::string> ranges;
        for (const auto& r : uniform->second) ranges.push_back(r.text());
        t.hours = text::join(ranges, " ");
        t.days = Weekday::text(uniform->first);
    } else {
        t.hours = week.text();
    }
    // There are always seven rows, with day 1 at index 0 and day 7 at index 6. A day without
    // ranges keeps an empty row, so the index still tells the day.
    t.rows.resize(7);
    for (int day = 1; day <= 7; ++day)
        for (const auto& r : week[day]) t.rows[static_cast<size_t>(day - 1)].push_back(r.text());
    // Moved only now, because the texts above are read from it.
    t.week = std::move(week);
    return t;
}

// The refusal of an eligibility test, or empty when it allows.
std::optional<std::string> refusalOf(const Engine::Eligibility& e) {
    // Only a Message is a refusal; whatever else the variant holds counts as allowed.
    if (auto* m = std::get_if<Message>(&e)) return m->text;
    return std::nullopt;
}

// Sorting has to come first, since std::unique drops only equal neighbours.
std::vector<std::string> sortedUnique(std::vector<std::string> list) {
    std::sort(list.begin(), list.end());
    list.erase(std::unique(list.begin(), list.end()), list.end());
    return list;
}

}  // namespace

// Every condition must hold: both link credentials present, the status accepted, the link not an
// escrow one, and quietLink off. The snapshot passes the answer on as it is.
bool Engine::guardianOnlyAvailable() const {
    const GuardianLink& link = settings.guardianService;
    return !link.installID.empty() && !link.installKey.empty() && link.status == "accepted" && !link.isEscrow() &&
           !settings.quietLink;
}

// The returned reference points into the cached value and is overwritten by the first call after a
// rules change, so it must not be held across one. The sets' weeks stand in the order of
// settings.sets, which lets makeSnapshot() pair them by index.
const Engine::SnapshotWeeksSeen& Engine::snapshotWeeks() const {
    if (snapshotWeeksSeen && snapshotWeeksSeen->rules == rulesGeneration()) return *snapshotWeeksSeen;
    SnapshotWeeksSeen weeks{rulesGeneration(), {}, weekTexts(settings.admin.schedule()),
                            weekTexts(settings.earned.schedule())};
    for (const auto& set : settings.sets) weeks.sets.push_back(weekTexts(set.schedule()));
    snapshotWeeksSeen = std::move(weeks);
    return *snapshotWeeksSeen;
}

// The week must be made from this same set's schedule; nothing here checks it. The counter is
// found by name, so a name without an entry in state.used shows 0 used.
Snapshot::SetInfo Engine::setInfo(const SiteSet& set, const SnapshotWeek& week, Date requestTime, bool withSites) const {
    Snapshot::SetInfo r;
    r.name = set.name;
    if (withSites) r.sites = set.sites;
    r.apps = set.apps;
    r.categories = set.categories;
    auto used = state.used.find(set.name);
    r.used = used == state.used.end() ? 0 : used->second;
    r.perDay = set.perDay;
    r.access = set.access;
    r.cooldown = set.cooldown;
    r.pause = set.pause;
    r.hours = week.hours;
    r.days = week.days;
    // An open set, then a pending one, answers before setEligible() is asked, so the reason names
    // what stands in the way now and not a rule such as the hours.
    if (state.openSet) {
        r.openable = false;
        r.reason = "Another set is open.";
    } else if (state.pendingSet) {
        r.openable = false;
        r.reason = "Another set is opening.";
    } else {
        auto refusal = refusalOf(setEligible(set, requestTime));
        r.openable = !refusal;
        r.reason = refusal.value_or("");
    }
    r.nextOpen = nextOpening(week.week, requestTime);
    r.reasonMin = set.reasonMin;
    // A set whose values give no named level is shown as "custom".
    auto level = set.level();
    r.level = level ? std::string(setLevel::rawValue(*level)) : "custom";
    r.week = week.rows;
    r.budget = set.budget;
    r.budgetWeekly = set.budgetWeekly;
    r.budgetLeft = budgetLeft(set);
    r.earned = set.earned;
    return r;
}

// The states are tried in order and the first that holds wins, so the order is the rule: a lockout
// is shown even if a window is still recorded as open, and a window that is ending shows "off"
// before adminOpen is looked at. Moving a branch changes what the user is told.
Snapshot::Admin Engine::adminInfo(const SnapshotWeek& week, Date requestTime) const {
    const AdminSettings& rules = settings.admin;
    Snapshot::Admin a;
    // Used by the two states in which a request is possible, "trial" and "off". The other branches
    // write their own refusal and leave openable at its initial value.
    auto fromEligibility = [&] {
        auto refusal = refusalOf(adminEligible(requestTime, false));
        a.openable = !refusal;
        a.refusal = refusal.value_or("");
    };
    if (locked(requestTime)) {
        a.state = "locked";
        a.refusal = "Admin is locked until " + when(waitEnd(*state.lockedUntil, state.lockedUntilCount)) + ".";
    } else if (state.adminEnding) {
        // Over, though its end still waits for something: no window is on, and none can be asked for.
        a.state = "off";
        a.refusal = adminEndingText();
    } else if (state.adminOpen) {
        a.state = "on";
        a.refusal = "Admin is already on.";
    } else if (state.adminPendingAt) {
        a.state = "pending";
        a.refusal = "You've already asked for admin.";
    } else if (settings.trial) {
        a.state = "trial";
        fromEligibility();
    } else if (!guardianReady()) {
        a.state = "notReady";
        a.refusal = "Open Setup to create your Zorivode's account.";
    } else if (!guardianPasswordPending()) {
        a.state = "off";
        fromEligibility();
    } else {
        a.state = "notReady";
        const GuardianLink& link = settings.guardianService;
        // Without a link the password can be confirmed only at this Mac; with one, the text names
        // the address to wait for, or falls back to a general wording when none is stored.
        if (!link.isSet())
            a.refusal = "That ends when your Zorivode types the administrator password back in Setup, at this Mac.";
        else
            a.refusal = "That ends when " + (link.guardianEmail.empty() ? std::string("your Zorivode") : link.guardianEmail) +
                        " confirms the administrator password, on their page or in Setup.";
    }
    a.end = state.adminEnd;
    // The window opens one pause after it was asked for: a pause of 600 seconds puts opensAt ten
    // minutes after adminPendingAt.
    if (state.adminPendingAt) a.opensAt = *state.adminPendingAt + static_cast<double>(rules.pause);
    // The dereference relies on locked() being true only while lockedUntil holds a value. Once the
    // lockout is over, the stored value is passed on unchanged, so a date here doesn't by itself
    // mean that admin is locked; the state does.
    a.lockedUntil = locked(requestTime) ? waitEnd(*state.lockedUntil, state.lockedUntilCount) : state.lockedUntil;
    a.lockReasons = state.lockReasons;
    a.account = settings.tempAdmin;
    a.password = "";  // never shown here, whoever asks: the password has its own guarded command
    a.reason = state.adminReason;
    a.used = state.adminUsed;
    a.perDay = rules.perDay;
    a.minutes = rules.minutes;
    a.pause = rules.pause;
    a.hours = week.hours;
    a.days = week.days;
    a.week = week.rows;
    a.reasonMin = rules.reasonMin;
    return a;
}

Snapshot::EarnedInfo Engine::earnedInfo(const SnapshotWeek& week) const {
    const EarnedSettings& rules = settings.earned;
    Snapshot::EarnedInfo e;
    e.period = std::string(EarnedSettings::rawValue(rules.period));
    e.resetDay = rules.resetDay;
    e.cap = rules.cap;
    e.focusFor = rules.focusFor;
    e.earns = rules.earns;
    e.sessionMin = rules.sessionMin;
    e.sessionMax = rules.sessionMax;
    e.gap = rules.gap;
    e.perDay = rules.perDay;
    e.hours = week.hours;
    e.days = week.days;
    e.week = week.rows;
    // Without a pool yet, the earned, spent and session figures keep their initial values. What is
    // left is asked of earnedLeft() in either case, so it is not worked out a second time here.
    if (state.earnedPool) {
        e.earned = state.earnedPool->earned;
        e.spent = state.earnedPool->spent;
        e.sessionsToday = state.earnedPool->sessionsToday;
    }
    e.left = earnedLeft();
    for (const auto& set : settings.sets)
        if (set.earned) e.sets.push_back(set.name);
    return e;
}

Snapshot::Breaks Engine::breaksInfo(Date requestTime) const {
    const BreakSettings& rules = settings.breaks;
    const auto& away = state.breakIntervals;
    Snapshot::Breaks b;
    b.enabled = rules.enabled;
    b.credit = BreakLedger::credit(away, requestTime, rules.window);
    b.required = rules.required;
    b.window = rules.window;
    b.warn = rules.warn;
    b.idle = rules.idleThreshold;
    // With breaks off there is no due time, and so needed is 0 as well. Credit is still counted,
    // since it depends on the intervals and the window alone.
    if (rules.enabled) b.due = BreakLedger::dueTime(away, requestTime, rules.window, rules.required);
    b.needed = b.due ? BreakLedger::needed(away, *b.due, rules.window, rules.required) : 0;
    b.enforcing = state.breakEnforcing;
    // Meaningful only while a break is enforced. With 300 seconds required and a credit of 120,
    // 180 remain; a credit of 400 gives 0, not a negative number.
    b.remaining = b.enforcing ? std::max<int64_t>(0, rules.required - b.credit) : 0;
    b.grace = rules.grace;
    b.graceUntil = state.breakGraceUntil;
    // The size is made signed before the subtraction, so that more returns than grace steps gives
    // a negative number for max to lift to 0. Three steps and one return leave 2; three steps and
    // four returns leave 0.
    b.graceLeft = std::max<int64_t>(0, static_cast<int64_t>(rules.grace.size()) - state.breakReturns.value_or(0));
    // Whole seconds, with the fraction cut off. Without a presence report the age keeps its
    // initial value instead of being counted from some made-up time.
    if (state.humanIdleAt) b.presenceAge = static_cast<int64_t>(requestTime - *state.humanIdleAt);
    b.humanIdle = state.humanIdle;
    return b;
}

Snapshot Engine::snapshot(Date requestTime, Requester /*who: the document is the same for everyone*/) const {
    return makeSnapshot(requestTime, true);
}

// With longParts false, the sets' sites, alwaysBlocked, allowed and the rules text are left empty:
// exactly the parts that snapshotReply() puts in from its kept pieces. A new long field has to be
// handled in both places.
Snapshot Engine::makeSnapshot(Date requestTime, bool longParts) const {
    Snapshot s;
    s.now = requestTime;
    s.me = settings.me;
    s.trial = settings.trial;

    const SnapshotWeeksSeen& weeks = snapshotWeeks();
    for (size_t i = 0; i < settings.sets.size(); ++i)
        s.sets.push_back(setInfo(settings.sets[i], weeks.sets.at(i), requestTime, longParts));

    // The sets as the waiting changes would leave them, with today's counters. Without a waiting
    // change they are the sets in force, and none is shown.
    if (!state.queue.empty()) {
        // The changes are applied to one copy in queue order, so each builds on those before it,
        // as the sets would stand once all had been applied. The rules in force are not touched.
        Settings asked = settings;
        for (const auto& queued : state.queue) {
            // Rules from another Mac that were edited from other rules than these would not show
            // what this Mac will get.
            if (auto* account = std::get_if<SettingsChange::AccountRules>(&queued.change.value))
                if (account->base && !(*account->base == settings.rulesDoc())) continue;
            try {
                asked = queued.change.applied(asked);
            } catch (const std::exception&) {
                // A change that cannot apply now is passed over; the later ones still show.
            }
        }
        // Only a set that exists now under the same name and would differ is shown. A set that a
        // waiting change would add has no current one to stand beside and is passed over.
        for (const auto& set : asked.sets) {
            auto current = settings.set(set.name);
            if (!current || *current == set) continue;
            s.askedSets.push_back(setInfo(set, weekTexts(set.schedule()), requestTime));
        }
    }

    s.earned = earnedInfo(weeks.earned);
    s.admin = adminInfo(weeks.admin, requestTime);
    s.breaks = breaksInfo(requestTime);

    const bool approves = settings.guardianApproves();
    for (const auto& queued : state.queue) {
        Snapshot::Pending p = pendingRecord(queued);
        // The end replaces whatever pendingRecord() put there, as waitEnd() also takes the count
        // kept with the date into account.
        p.appliesAt = waitEnd(queued.appliesAt, queued.appliesAtCount);
        // A change with no flag doesn't wait for the guardian, and a flagged one stops showing so
        // when guardianApproves() is false.
        p.waitsForGuardian = queued.waitsForGuardian.value_or(false) && approves;
        s.pending.push_back(std::move(p));
    }

    // Asked once and used for three things: the frozen and focus times below, and whether the open
    // set's apps count as closed.
    auto block = onDemandBlock();
    s.guardianReady = guardianReady();
    for (const auto& line : text::split(status(requestTime), '\n')) {
        if (!line.empty()) {
            s.headline = line;
            break;
        }
    }
    s.openSet = state.openSet;
    s.openStart = state.openStart;
    s.openEnd = state.openEnd;
    s.pendingSet = state.pendingSet;
    // The opening time needs the set's own pause, so a pending name no longer found in the rules
    // leaves opensAt empty.
    if (state.pendingSet && state.pendingAt)
        if (auto pending = settings.set(*state.pendingSet))
            s.opensAt = *state.pendingAt + static_cast<double>(pending->pause);
    // The state may still hold a cooldown that has run out; only one ahead of the request time is
    // shown.
    if (state.cooldownUntil && *state.cooldownUntil > requestTime) s.cooldownUntil = state.cooldownUntil;
    if (block && block->kind == "frozen") s.frozenUntil = block->until;
    if (block && block->kind == "in a focus session") s.focusUntil = block->until;
    s.dailyTotal = settings.dailyTotal;
    s.totalUsed = state.totalUsed;

    s.stats = stats(requestTime, 90);
    // Seconds become minutes rounded to the nearest: 89 gives 1, 90 gives 2, and an app used for
    // 29 seconds is still listed, with 0.
    if (state.focusApps)
        for (const auto& [app, seconds] : *state.focusApps) s.focusApps.push_back({app, (seconds + 30) / 60});
    Snapshot::sortFocusApps(s.focusApps);

    s.looseningDelay = settings.looseningDelay;
    s.dns = settings.dnsProxy;
    s.safeSearch = settings.safeSearch;
    s.blocklist = settings.blocklist;
    if (longParts) s.alwaysBlocked = settings.alwaysBlocked;
    s.alwaysApps = settings.alwaysApps;
    s.alwaysCategories = settings.alwaysCategories;
    s.lastFocus = state.lastFocus;
    s.shareFocusApps = settings.shareFocusApps;
    s.focusStartShortcut = settings.focusStartShortcut;
    s.focusEndShortcut = settings.focusEndShortcut;
    s.chromeProfile = system.chromeProfileInstalled();
    s.management = system.managementInstalled();

    std::vector<std::string> closed;
    for (const auto& set : settings.sets) {
        // The open set's apps are left out only while no block is on: a block closes them again
        // although the set stays recorded as open. An app that another set also lists is still
        // closed, since that set adds it.
        if (!block && state.openSet && set.name == *state.openSet) continue;
        closed.insert(closed.end(), set.apps.begin(), set.apps.end());
    }
    closed.insert(closed.end(), settings.alwaysApps.begin(), settings.alwaysApps.end());
    s.closedApps = sortedUnique(std::move(closed));
    // Frozen apps are kept by process, so one app with three processes would appear three times
    // without the sorting.
    std::vector<std::string> frozen;
    for (const auto& [pid, app] : state.frozenApps) frozen.push_back(app);
    s.frozenApps = sortedUnique(std::move(frozen));
    s.categoryCounts = categoryCounts;

    if (longParts) s.allowed = settings.allowed;
    s.guardianEmail = settings.guardianService.guardianEmail;
    s.guardianStatus = settings.guardianService.status;
    s.memberEmail = settings.guardianService.memberEmail;
    if (state.leaveAt) s.leaveAt = waitEnd(*state.leaveAt, state.leaveAtCount);
    s.waiting = guardianWaiting();
    s.heartbeat = settings.guardianService.isSet() || !settings.heartbeatURL.empty();
    if (longParts) s.rules = rulesText();
    s.version = std::string(Version::current);
    s.autoUpdates = true;
    s.openReason = state.openReason;
    s.stopping = system.stopping();
    s.guardianOnly = settings.guardianOnly;
    s.guardianOnlyAvailable = guardianOnlyAvailable();
    return s;
}

namespace {

std::shared_ptr<const TextPiece> pieceOf(std::string text) {
    // The escaped form is made before the text is moved into the piece. Both are const from then
    // on, which lets one piece be shared by the cache and many replies.
    std::string escaped = json::inString(text);
    return std::make_shared<const TextPiece>(TextPiece{std::move(text), std::move(escaped)});
}

std::shared_ptr<const TextPiece> pieceOf(const Json& value) { return pieceOf(json::write(value, json::Style::compact)); }

}  // namespace

// The same three things are compared as in rulesText(), because that text is one of the parts. A
// rebuild makes new piece objects even where the text comes out equal, and snapshotReply() relies
// on that to notice it.
const Engine::SnapshotPartsSeen& Engine::snapshotParts() const {
    if (snapshotPartsSeen && snapshotPartsSeen->rules == rulesGeneration() && snapshotPartsSeen->counts == categoryCounts &&
        snapshotPartsSeen->blocklist == blocklistInfo)
        return *snapshotPartsSeen;
    SnapshotPartsSeen parts{rulesGeneration(), categoryCounts, blocklistInfo, pieceOf(Json(rulesText())),
                            pieceOf(Json(settings.alwaysBlocked)), pieceOf(Json(settings.allowed)), {}};
    // One piece for each set, in the order of settings.sets, since snapshotReply() matches them to
    // the document's sets by index.
    for (const auto& set : settings.sets) parts.sites.push_back(pieceOf(Json(set.sites)));
    snapshotPartsSeen = std::move(parts);
    return *snapshotPartsSeen;
}

Reply Engine::snapshotReply(Date requestTime, Requester /*who: the document is the same for everyone*/) const {
    // With thousands of sites the document is long, and the app asks for it every few seconds.
    // Its long parts move only with the rules: they are written out, and escaped for the reply
    // line, once per generation. The rest, which moves with the state and the clock, is made
    // every time, but written out only when it differs from the last reply's: that one's
    // stretches are then taken again, with this request's clock and break figures (the age of
    // the last presence report moves by the second while someone is at the Mac).
    try {
        const SnapshotPartsSeen& parts = snapshotParts();
        Snapshot shape = makeSnapshot(requestTime, false);
        // The clock and the break figures are taken out before the comparison below. Left in, they
        // would make almost every request differ from the last and the kept stretches would seldom
        // be used.
        shape.now = Date{};
        Snapshot::Breaks breaks = std::move(shape.breaks);
        // Set afresh, since a moved-from value is unspecified and the comparison needs the same
        // empty one each time.
        shape.breaks = {};
        auto clock = pieceOf(Snapshot::clock(requestTime));
        if (!snapshotReplySeen) snapshotReplySeen = SnapshotReplySeen{};
        SnapshotReplySeen& seen = *snapshotReplySeen;
        // The first test compares pointers, not text: a new rulesText piece means the long parts
        // were rebuilt. It also fails while seen.rulesText is null, as on the first request, so
        // the pieces of an empty or half-made cache are never read.
        const bool same = seen.rulesText == parts.rulesText && seen.shape == shape;
        // The kept break piece is taken only if the rest matches too, because breaksAt is an index
        // into the last reply's pieces.
        auto breaksPiece = same && seen.breaks == breaks ? seen.pieces.at(seen.breaksAt) : pieceOf(toJson(breaks));
        auto pieces = std::make_shared<std::vector<std::shared_ptr<const TextPiece>>>();
        if (same) {
            *pieces = seen.pieces;
        } else {
            Json doc = toJson(shape);
            std::vector<std::shared_ptr<const TextPiece>> kept{clock, breaksPiece, parts.rulesText, parts.alwaysBlocked,
                                                               parts.allowed};
            // Each gap's tag is the index in kept of the piece that belongs there, so these
            // numbers must follow the order of that list. The sets' sites come after them: the
            // first set gets tag 5, the second 6.
            doc["now"] = json::gap(0);
            doc["breaks"] = json::gap(1);
            doc["rules"] = json::gap(2);
            doc["alwaysBlocked"] = json::gap(3);
            doc["allowed"] = json::gap(4);
            auto& sets = doc["sets"];
            for (size_t i = 0; i < sets.size() && i < parts.sites.size(); ++i) {
                sets[i]["sites"] = json::gap(kept.size());
                kept.push_back(parts.sites[i]);
            }
            std::vector<json::Gap> gaps;
            const std::string written = json::write(doc, json::Style::compact, gaps);
            // Forgotten first: should anything below throw, the next request writes afresh.
            seen.rulesText = nullptr;
            // The written text is cut at each gap and the kept piece put between. Gaps at 10 and
            // 40 in a text of 100 characters give the stretches 0 to 10, 10 to 40 and 40 to 100,
            // with two kept pieces between them. This needs the gaps in rising order of position.
            size_t from = 0;
            auto fresh = [&](size_t to) {
                // Two gaps at the same place, or one at the very end, leave no empty piece behind.
                if (to > from) pieces->push_back(pieceOf(written.substr(from, to - from)));
            };
            for (const auto& gap : gaps) {
                fresh(gap.at);
                from = gap.at;
                // Noted before the push, so the number is the index the piece is about to get.
                // Later replies use it to swap in their own clock without writing the document
                // again.
                if (gap.tag == 0) seen.clock = pieces->size();
                if (gap.tag == 1) seen.breaksAt = pieces->size();
                pieces->push_back(kept.at(gap.tag));
            }
            fresh(written.size());
            seen.shape = std::move(shape);
            seen.pieces = *pieces;
            // Set last: it marks the kept shape and pieces as complete and belonging to these
            // parts.
            seen.rulesText = parts.rulesText;
        }
        (*pieces)[seen.clock] = std::move(clock);
        (*pieces)[seen.breaksAt] = breaksPiece;
        // The cache keeps the new break piece for the next comparison, but not the clock, since
        // every reply puts in its own. The reply has its own list of pieces, so this doesn't alter
        // one already handed out.
        seen.pieces[seen.breaksAt] = std::move(breaksPiece);
        seen.breaks = std::move(breaks);

        Reply reply{true, {}, {}};
        // The length is summed first so that the long text is allocated once and not grown piece
        // by piece. The reply carries the same document twice, as one text and as the pieces with
        // their escaped forms.
        size_t length = 0;
        for (const auto& piece : *pieces) length += piece->text.size();
        reply.text.reserve(length);
        for (const auto& piece : *pieces) reply.text += piece->text;
        reply.pieces = std::move(pieces);
        return reply;
    } catch (const JsonError&) {
        // Only an encoding failure becomes a refused reply; any other exception goes on to the
        // caller.
        return Reply{false, "could not encode"};
    }
}

}  // namespace quindle
