#pragma once
// The rule engine: the one object that holds the rules and the runtime state, answers every
// command word and runs every periodic step. Only the daemon makes one, for its whole life, and
// calls it only from its serial queue; the engine has no threads, timers or locks of its own. It
// acts on the Mac only through its `SystemAdapter`.
//
//   Engine engine(settings, state, adapter);          // follows the system time zone
//   engine.noteStartup(clock.now(), stateWasMissing);
//   ... engine.handle(words, who, clock.now()) per request, engine.tick(clock.now()) every
//   tickInterval seconds
//
// The class is declared here whole; its operations live in topic files (Engine.cpp for the object
// itself, EngineCalendar.cpp for calendar keys, hour windows and budgets, EngineDay.cpp for the
// day roll-over, ...). Add a topic's declarations in its own marked block below.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Json.h"
#include "base/Message.h"
#include "base/Reply.h"
#include "base/Time.h"
#include "changes/Snapshot.h"
#include "engine/SystemAdapter.h"
#include "rules/RulesDoc.h"
#include "rules/Settings.h"
#include "rules/Week.h"
#include "state/Event.h"
#include "state/State.h"

namespace quindle {

/// The role of a request's sender, decided by the daemon from the peer's user id.
enum class Requester {
    me,     ///< the protected user (`Settings.me`)
    root,   ///< the set-up, the Zorivode at this Mac, and the commands the Zorivode queued on the service's page
    other,  ///< any other user
};

std::string_view toString(Requester who);

class Engine {
public:
    /// Seconds between periodic steps.
    static constexpr double tickInterval = 5.0;
    /// A set younger than this (seconds since its creation) may be loosened at once.
    static constexpr double newSetGrace = 900.0;

    /// The calendar facts of one date, in the engine's calendar.
    struct Moment {
        std::string day;  ///< the day key "%04d-%02d-%02d"
        int weekday = 1;  ///< 1 Monday ... 7 Sunday
        int minute = 0;   ///< minutes since the start of the day, seconds dropped
        Date midnight;    ///< the start of that day

        bool operator==(const Moment&) const = default;
    };

    /// Without a calendar the engine takes the system zone now and follows its changes at every
    /// command and step (`followZone`); with one it keeps that calendar's zone for good. `clock`
    /// (the machine's when absent) is the daemon's wall clock, read where no request or step
    /// hands the engine its time; it outlives the engine.
    Engine(Settings settings, State state, SystemAdapter& system, std::optional<Calendar> calendar = std::nullopt,
           const Clock* clock = nullptr);
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // ---- Fields. The daemon reads and writes some of them directly, always on the serial queue.

private:
    const Clock& clock_;
    Settings rules_;
    uint64_t rulesGeneration_ = 0;
    mutable std::shared_ptr<const Settings> sharedRules_;

public:
    /// The rules in force; changed only through `replaceSettings` or `changeSettings`, so that
    /// what is made from them is made again when, and only when, they move.
    const Settings& settings = rules_;
    State state;                           ///< the runtime state; the daemon persists it after every step
    SystemAdapter& system;                 ///< the only way to the Mac
    Calendar calendar;                     ///< every key, hour, weekday and time text is computed in it
    std::function<std::string()> currentZone;  ///< the system zone's id; empty for an engine given a calendar
    std::string tempHomeBase = "/private/var";  ///< folder of the temporary administrator's home
    bool settingsChanged = false;          ///< applySettings ran; the daemon refreshes its copies and clears it
    bool stoppedWhileOpen = false;         ///< the daemon was down over 180 s during an administrator window
    /// The state file the daemon wrote last was gone, or another file stood in its place, while a
    /// window was open (the daemon says so before the step): a state taken away in a window is a
    /// finding whether or not the daemon is stopped before it writes the file again.
    bool stateLostWhileOpen = false;
    bool askingAccount = false;            ///< the daemon waits for the account's answer to an ask
    /// The time of the request or step being handled, that stamps every log line and event. The
    /// operations are handed that time as their `requestTime` parameter, and those that start a
    /// request or step (`handle`, `tick`, `noteStartup`, ...) set `now` to it.
    Date now;
    std::vector<std::string> violations;   ///< rule breaks found by an administrator window's checks
    /// Everything the end of a window whose account cannot go yet told, while the state keeps
    /// only `keptReasons` of it (`State::adminEnding`): what is found again is not told again.
    /// Empty after a restart, when the state's part is all there is.
    std::vector<std::string> endingTold;
    bool leftoverKept = false;             ///< a left-over temporary administrator could not be removed (said once)
    bool userAdminRefused = false;         ///< the user could not be made an administrator again (said once)
    bool guardianChangedSinceShare = false;  ///< the Zorivode changed a rule here since the rules were shared
    std::optional<std::string> refusedAccountOpening;  ///< "set|start" of the account opening last not followed
    std::map<std::string, Date> appNotified;  ///< when the user was last told an application was quit
    /// The id of the first loaded category list holding the host name; installed by the daemon.
    std::function<std::optional<std::string>(const std::string& host)> categoryLookup;
    std::map<std::string, int64_t> categoryCounts;  ///< names in each loaded category list
    /// Names of a category's loaded list that contain the query, sorted, at most 200.
    std::function<std::vector<std::string>(const std::string& category, const std::string& query)> categoryNames;
    std::string blocklistInfo;             ///< "N names" of the loaded adult-site list
    /// Writes the runtime state to disk at once; installed by the daemon. Answers why it could
    /// not ("the disk is full"), or nothing when the state is kept. Absent: nothing to write to.
    std::function<std::optional<std::string>()> keepState;
    /// Holds the daemon's own files as they are now, before writes that stand or fall together (a
    /// stop: its state, then its rules); installed by the daemon. The call it answers puts every
    /// file back as it was without writing it again (true when it did); dropped unused, the files
    /// stay as written. Absent: nothing is held.
    std::function<std::function<bool()>()> holdFiles;

    // ---- The object itself (Engine.cpp).

    /// The settings with the service's promised waiting times as floors, when the service is the Zorivode.
    static Settings withEscrowFloors(const Settings& settings);
    /// The system time zone's id, read afresh.
    static std::string systemZone();
    /// Takes a changed system zone into the calendar and logs the change once.
    void followZone();
    void clearSettingsChanged() { settingsChanged = false; }
    /// Puts rules in force as they are (no floors, no file, no note).
    void replaceSettings(Settings next);
    /// The rules to change in place, at once; whatever was made from the old ones is made again.
    Settings& changeSettings();
    /// Moves whenever the rules may have changed.
    uint64_t rulesGeneration() const { return rulesGeneration_; }
    /// The rules in force as one shared copy, made once per generation: a holder keeps them as
    /// they are now at the price of a counter.
    std::shared_ptr<const Settings> sharedSettings() const;

    /// "yyyy-MM-dd HH:mm" in the engine's calendar.
    std::string stamp(Date date) const;
    /// "EEE d MMM HH:mm", e.g. "Sat 31 Jan 07:05".
    std::string when(Date date) const;
    /// "HH:mm".
    std::string hhmm(Date date) const;
    /// One line of the daemon's log, stamped with `now`.
    void log(const std::string& text);

    /// The start-up check: a state lost during an administrator window, or a gap in running.
    void noteStartup(Date requestTime, bool stateWasMissing);

    // ---- Calendar keys, hour windows and budgets (EngineCalendar.cpp). None changes anything.

    Moment moment(Date date) const;
    /// The last moment asked for and the wall minute it holds (see `moment`).
    struct MomentSeen {
        std::string zone;
        Date from;
        Moment moment;
    };
    mutable std::optional<MomentSeen> momentSeen;
    /// The day key of the Monday of the date's week.
    std::string weekKey(Date date) const;
    /// The day key of the first day of the earned-time period holding the date.
    std::string earnedPeriodKey(Date date) const;
    /// That minute of the day that begins at `midnight`; 1440 and more is the next midnight. A
    /// time skipped by a daylight-saving change gives the first instant after the gap, a repeated
    /// one its first occurrence.
    Date clockTime(Date midnight, int64_t minute) const;
    /// The end of the week's range that holds `requestTime`; absent outside every range.
    std::optional<Date> windowEnd(const Week& week, Date requestTime) const;
    /// The next start of a range, looking up to seven days ahead; absent inside a range.
    std::optional<Date> nextOpening(const Week& week, Date requestTime) const;
    /// Seconds left of the set's budget in its day or week; absent without a budget.
    std::optional<int64_t> budgetLeft(const SiteSet& set) const;
    /// Seconds of earned time left in the pool.
    int64_t earnedLeft() const;
    /// The earned-time rule as one sentence, without its full stop.
    std::string earnedHint() const;

    // ---- Day roll-over (EngineDay.cpp).

    /// Starts the day's and the week's counters afresh under new keys, then rolls the earned pool.
    void rollDay(Date requestTime);
    /// Moves the earned-time pool to the present period and day. (The rest of earned time lives
    /// with focus sessions below.)
    void rollEarned(Date requestTime);
    /// The keys that hold for one whole day of the calendar, with that day's bounds.
    struct DayKeys {
        std::string zone;        ///< the calendar's zone they were computed in
        Date start;              ///< the day's midnight
        Date end;                ///< the next day's midnight
        std::string day;         ///< the day key
        std::string week;        ///< weekKey
        std::string earned;      ///< earnedPeriodKey under the rule below
        EarnedSettings::Period period = EarnedSettings::Period::day;
        int64_t resetDay = 1;
    };
    /// The keys of the day holding `requestTime`. The day roll runs before every command and
    /// step, and the calendar is asked only when that time leaves the day last asked about (a new day, or the
    /// clock set), the zone changes or the earned-time rule does.
    const DayKeys& dayKeys(Date requestTime);
    std::optional<DayKeys> dayKeysSeen;

    // Each topic below declares its operations (and any fields or nested types of its own) under
    // its own heading, so that topics added side by side merge cleanly. Keep a blank line
    // between headings.

    // ---- Applying settings, the hosts block, blocked names and closed categories.
    /// Makes the settings current (with the escrow floors), writes settings.json and logs the note.
    /// The new rules are in force whether or not the write works; bytes it could not write wait
    /// in `unwrittenSettings`.
    void applySettings(const Settings& settings, const std::string& note);
    /// settings.json's bytes for the rules in force (`Settings::json`, which it throws as), encoded
    /// once for each generation of the rules: the engine writes them, and the daemon's last good
    /// copy takes the same, and for thousands of sites the encoding is most of a change's work.
    const std::string& rulesJSON() const;
    struct RulesJSONSeen {
        uint64_t rules = 0;
        std::string bytes;
    };
    mutable std::optional<RulesJSONSeen> rulesJSONSeen;
    /// The bytes of settings.json whose write failed (a full disk, say), kept until a write of
    /// them works; absent while the file holds the rules in force.
    std::optional<std::string> unwrittenSettings;
    /// Writes `unwrittenSettings` again; true when they are written now. The daemon calls it at
    /// every persist, so a failed write is tried again at the next tick without another command.
    bool writeUnwrittenSettings();
    /// Brings the hosts file's managed block in line with blockedNames(); writes and flushes the
    /// DNS cache only when the text changes; leaves an unreadable (empty) file alone.
    void applyHosts();
    /// The closed names and the hosts file's text that applyHosts last found right together,
    /// with the adapter's object of that text when it was read so.
    struct HostsSeen {
        std::shared_ptr<const std::vector<std::string>> names;
        std::shared_ptr<const std::string> text;
        std::shared_ptr<const std::string> file;
    };
    std::optional<HostsSeen> hostsSeen;
    /// A set closed and the hosts file has not been found with its block since: the write that
    /// closes it may take the room kept for enforcing. Owed at start too, while the file lacks a
    /// name of a set closed then.
    bool hostsClosing = true;
    /// While a request's outcome is open (it may yet be undone), the hosts file is not written:
    /// whatever the request changed reaches it only once kept, and an undone one leaves it as it
    /// was. `holdHosts(false)` lets go and brings the file in line.
    void holdHosts(bool hold);
    bool hostsHeld = false;
    /// Whether a change keeps the open set's closing paid for: the room kept for enforcing
    /// holds the hosts text it would write (made larger at once while the disk has room), or
    /// that text is no larger than `before` (`closingHostsBytes` before the change) or no set is
    /// open. A change for which this is false is not to be kept.
    bool closingPaidFor(uint64_t before);

    /// The host names closed right now, each once, first occurrence first; path rules left out.
    std::vector<std::string> blockedNames() const;
    /// The same list, shared: made again only when the rules, the open set or a freeze or focus
    /// session moved, so that an unchanged list is the same object.
    std::shared_ptr<const std::vector<std::string>> closedNames() const;
    /// What the shared list was made from.
    struct ClosedNamesSeen {
        uint64_t rules = 0;
        std::optional<std::string> openSet;
        bool blockHolds = false;
        std::shared_ptr<const std::vector<std::string>> names;
    };
    mutable std::optional<ClosedNamesSeen> closedNamesSeen;
    /// The host names closed while `open` (a set's name) is not; with none, every set closed.
    std::shared_ptr<const std::vector<std::string>> namesClosing(const std::optional<std::string>& open) const;
    /// The bytes of the hosts file once every set that could close has closed: what the room kept
    /// for a closing must hold. Counted without writing that text out: the block's bytes again
    /// only when the rules moved, the file's own lines' only when its text did.
    uint64_t closingHostsBytes();
    /// The same for the hosts file's text as just read.
    uint64_t closingHostsBytes(const std::shared_ptr<const std::string>& file);
    struct ClosingBlockSeen {
        uint64_t rules = 0;
        uint64_t bytes = 0;
    };
    std::optional<ClosingBlockSeen> closingBlockSeen;
    struct ClosingOwnSeen {
        std::shared_ptr<const std::string> file;
        uint64_t bytes = 0;
    };
    std::optional<ClosingOwnSeen> closingOwnSeen;
    /// Whether the room that ends a loosening is held (`SystemAdapter::roomToEnforce`), told
    /// first what a closing writes now.
    bool roomToEnd();
    /// Whether the file lacks a name of a set closed now.
    bool hostsLackClosedSetNames(const std::string& text) const;
    /// Whether the hosts file has been looked at since start.
    bool hostsLookedAt = false;
    /// Bundle identifiers closed right now: the closed sets' and the always-closed ones.
    std::set<std::string> closedApps() const;
    /// Category ids closed right now: the closed sets' and the always-closed ones.
    std::set<std::string> closedCategories() const;
    /// A closed category that closes this host right now, or absent.
    std::optional<std::string> categoryClosing(const std::string& host) const;
    /// blockedNames() covers the host.
    bool isBlockedName(const std::string& host) const;
    /// The never-blocked list covers the host, which lets it through the adult-site list.
    bool allowsThroughBlocklist(const std::string& host) const;
    /// Whether and why a host (or "host/path") is closed: keys among "closed", "site", "always",
    /// "path", "set", "category", "categoryName". Never fails.
    Json whyClosed(const std::string& hostOrPage) const;
    /// A set counts as closed unless it is the open set and no freeze or focus session holds.
    bool closedNow(const SiteSet& set) const;

    // ---- Opening a set and ending an access.
    /// Either the end of the hours window within which something may start now, or why it may not.
    using Eligibility = std::variant<Date, Message>;
    /// The `open` command: which set, the reason, whether it may open; records the pending opening.
    Reply open(const std::vector<std::string>& words, Date requestTime);
    /// Whether the set may open now; changes nothing.
    Eligibility setEligible(const SiteSet& set, Date requestTime) const;
    /// Notes a broken rule for the administrator window's end and logs it.
    void violation(const std::string& text);
    /// Ends the open set's access: counts its time, starts the cooldown, closes it on the Mac again.
    /// Gives the minute the log and the notification named as the cooldown's end, none when there
    /// is no cooldown (or nothing was open), so that a reply names the same.
    std::optional<Date> endAccess(Date requestTime, bool early);

    // ---- Application enforcement.
    /// Freezes (while the user is present) or quits the running applications that are closed now,
    /// and thaws the frozen ones that are no longer closed. Runs every second.
    void enforceApps(Date requestTime);

    // ---- Administrator-window requests, windows and the checks after them.
    /// Whether a window may start now; `counted`: `State.adminUsed` already holds this window.
    Eligibility adminEligible(Date requestTime, bool counted) const;
    /// The Zorivode's local account exists and is an administrator (asks the adapter each time).
    bool guardianReady() const;
    /// The administrator password is still on its way to the Zorivode.
    bool guardianPasswordPending() const;
    /// The `admin` command (the words after "admin"): show, done or cancel, or a request whose
    /// words are its reason. Only the protected user reaches it.
    Reply admin(const std::vector<std::string>& words, Date requestTime);
    /// Requests may be made: in rehearsal, or once the Zorivode's account is ready.
    bool adminAllowed() const;
    /// The waiting line that the front ends compare with; no engine operation writes it.
    static constexpr std::string_view inPersonPasswordLine = "Your Zorivode hasn't typed the administrator password back yet.";
    /// Text from outside made safe for one log line: control characters written as escapes, so
    /// that a reason can neither break the line nor forge another.
    static std::string loggable(std::string_view text);
    /// The most characters of a reason kept with an opening.
    static constexpr size_t reasonKept = 500;
    /// A reason as an opening keeps it, whether typed here or sent by the account: its first
    /// `reasonKept` characters, and no more than `text::cutBytes(reasonKept)` bytes of them.
    static std::string keptReason(std::string_view reason);
    /// Ends the window that is on: removes the temporary administrator and turns the window off.
    /// While the account cannot be removed the window stays on record (`State::adminEnding`).
    void endAdmin(Date requestTime);
    /// The reply and status words for a window whose account is not gone yet.
    std::string adminEndingText() const;
    /// What the end of a window whose account is not gone yet has told: `endingTold`, or after a
    /// restart the state's part of it; nothing while no window is ending.
    const std::vector<std::string>& toldAtEnd() const;
    /// Locks administrator windows for the lockout period over `news` (recorded, told to the
    /// Zorivode); `reasons` become the lock's reasons, as `keptReasons` keeps them. `off`: the
    /// window ended with it.
    void lockAdmin(const std::vector<std::string>& news, const std::vector<std::string>& reasons, Date requestTime, bool off);
    /// The most bytes of reasons a lock, or a window whose account cannot go yet, keeps in the
    /// state, as JSON text: the user chooses how many accounts a window makes and how long their
    /// names are, and the end's write of the state must fit the room kept for it.
    static constexpr size_t keptReasonBytes = 2048;
    /// `reasons` in their order, whole, as many as fit `keptReasonBytes`; when any are left out,
    /// one more that says how many ("and 57 more").
    static std::vector<std::string> keptReasons(const std::vector<std::string>& reasons);
    /// Starts a window that ends at the earlier of `windowEnd` and the longest window the rules allow.
    void grantAdmin(Date windowEnd, Date requestTime);
    /// The checks of an open window: adds what was broken to `violations` and puts it back. Each
    /// check is one of the functions below, run in this order.
    void runChecks(Date requestTime);
    /// The files an earlier version's state carried whole: their copies kept as the grant keeps
    /// them, so the state carries them no more.
    void keepCarriedCopies();
    /// Each folder on the way to the protected paths as the grant found it (a real folder, its
    /// owner and mode, no flag or entry it did not carry), put back and read back, from the top
    /// down: the files below are looked at only through the folders as they were.
    void checkProtectedFolders();
    /// The rules the engine just wrote to settings.json, as the open window's checks keep it.
    void keepWrittenSettings(const std::string& bytes);
    /// Each protected path as the grant found it (kind, owner, mode, flags, entries and bytes), put
    /// back and read back; what stands where the grant found nothing, removed. A path the adapter
    /// holds no copy of, nor finds its kept bytes at, cannot be put back: said so, and owed by
    /// nobody, so the window ends.
    void checkProtectedFiles();
    /// sudoers.d as the grant found it, put back and read back.
    void checkSudoersDir();
    /// A hosts file made a link, replaced by a regular file.
    void checkHostsLink();
    /// The accounts made in the window, deleted as far as one step may.
    void checkMadeAccounts(const std::set<std::string>& accounts);
    /// The daemon stopped during the window.
    void checkStopped();
    /// The clock moved, at most once a minute unless the wait clock saw it move.
    void checkClock(Date requestTime);
    /// The end's own run of the checks is on: what this turn found already is not found twice.
    bool finalChecks = false;
    /// The checks read every protected file whole (the end's own run, unless all it still waits
    /// for is its own folder to be gone through, after a run that read them whole).
    bool wholeLook = false;
    /// The daemon's own folder is being gone through (`SystemAdapter::putOwnFilesRight`), a part at
    /// each step: at a window's end, and from a start with no window open until it is done.
    bool ownSweepGoing = false;
    /// A sweep of the daemon's own folder is owed outside a window: at every start, which may come
    /// after a window whose state was lost or whose end a stop cut short.
    bool ownSweepDue = false;
    /// The sweep that was going ended in a part between steps (`sweepOwnPart`): the next step's
    /// `sweepOwnFiles` takes it as done.
    bool ownSweepEnded = false;
    /// The step in progress runs in a request's turn.
    bool requestTurn = false;
    /// Goes on with the sweep of the daemon's own folder (begun afresh unless one is going); true
    /// once it is done. A request's step leaves a sweep that is going to the daemon's own steps.
    bool sweepOwnFiles();
    /// Why the last `takeBaseline` took none: the grant's log line, and what the user is told
    /// after "Admin didn't turn on".
    struct BaselineRefusal {
        std::string why;
        std::string told;
    };
    BaselineRefusal baselineRefusal;
    /// Why a window is not granted when what it puts back has no room.
    static constexpr std::string_view tooFullToPutBack = "the disk is too full to put back what a window changes";
    /// Takes every administrator made during the open window out of the admin group, with its
    /// violation; one that stays an administrator (a full volume) has its processes ended, and is
    /// kept on record when it is no account of the window's own. At the window's end (`ending`),
    /// or when any was made (which ends the window in this turn), the window's own account goes
    /// with them: one write of the group, its own room, however many were made. `accounts`: the
    /// account list as this step read it, when it did.
    void removeNewAdmins(bool ending, const std::set<std::string>* accounts = nullptr);
    /// Outside a window: works on the accounts an ended window made that are still on the Mac
    /// (`State::ownAccounts`), and on the rights its checks could not take back, each with its
    /// violation once it is done; as much as one step may (`madeWorkPerStep`).
    void removeLeftAccounts();
    /// At a window's close: while accounts it made are still on the Mac, its own accounts stay on
    /// record in place of their names.
    void keepOwnAccounts();
    /// Forgets a made account that is gone. One told as an account that could not be deleted is
    /// told again: as a violation of the window that told it while that window is open, else in
    /// `news` (`tellUndone`). Else its going is only logged.
    void madeGone(const std::string& name, std::vector<std::string>& news);
    /// What an earlier window could not undo and now is: logged as found, and told the Zorivode,
    /// no violation of a window open now.
    void tellUndone(const std::vector<std::string>& news);
    /// The accounts windows made that are still to go, as this run of the daemon knows them:
    /// found by a window's checks (and told then), or at the first step after a start every
    /// account that is not one of `State::ownAccounts` (`madeLeftKnown` says which). Kept in
    /// memory alone: their names are the user's to choose, as many and as long as the Mac takes.
    std::set<std::string> madeLeft;
    bool madeLeftKnown = false;
    /// Those of `madeLeft` told as accounts that could not be deleted (after a start, all), with
    /// the start of the window that told it (none after a start): told again once each goes.
    std::map<std::string, std::optional<Date>> madeRefused;
    /// Administrators made in a window whose rights the admin group has not let go yet, told so,
    /// with that window's start: told again once they go.
    std::map<std::string, std::optional<Date>> madeAdminsLeft;
    /// Where the last step's deletions and ended sessions stopped: the next step goes on after
    /// it, so that an account that cannot go never keeps the others waiting.
    std::string deletedUpTo, sessionsEndedUpTo;
    /// What one step spends on what a window made, whatever it made: at most this many deletions
    /// and this many ended sessions. A count, never a time: a busy machine makes a step slower,
    /// never changes what it did, nor the words that tell of it. Each deletion is several runs of
    /// the directory's tools, so the count is small enough for a step to stay short on a Mac.
    static constexpr int madeWorkPerStep = 8;
    /// Records the protected facts of the Mac as the open window's baseline. Leaves none when the
    /// accounts or the admin group could not be read, so that no window opens without one.
    void takeBaseline();
    /// The writes that put the baseline's protected files and sudoers.d files back, one each,
    /// in bytes: what the room set aside for a window's put-backs must hold. Never the files as
    /// they are now, which the window's user can shrink or grow.
    static std::vector<uint64_t> putBackSizes(const Baseline& base);
    /// Tells the adapter the room the open window's put-backs need (made again while the volume
    /// has room, after a restart too), or, once no window is open, that none is needed any more.
    void keepPutBackRoom();
    /// What was last told; absent until this engine told it.
    std::optional<std::vector<uint64_t>> putBackRoomTold;
    /// The kept copies' digests and sizes last told to the adapter (`SystemAdapter::keepCopiesOf`).
    std::optional<std::map<std::string, uint64_t>> copiesTold;
    /// A put-back of the last run of the checks did not hold (a full volume): the window goes on
    /// ending, its checks at every step, until it does.
    bool putBacksOwed = false;
    /// The admin group is not as the window found it yet after the last run of the checks: an
    /// administrator made in it stays, or the Zorivode is not back in it. The window goes on ending
    /// until it is, its checks at every step, over a restart too.
    bool rightsOwed = false;
    /// What the end of a window that goes on ending still waits for, as its last try found.
    struct EndingWaits {
        bool account = false;
        bool files = false;
        bool rights = false;
        bool own = false;  ///< the daemon's own folder is not gone through yet
    };
    EndingWaits endingWaits;
    /// Whether a list of told reasons is a state's bounded part of them, cut short.
    static bool cutShort(const std::vector<std::string>& reasons);

    // ---- Status and rules texts, the snapshot.
    /// The report the `status` command answers, lines joined by line feeds.
    std::string status(Date requestTime) const;
    /// The rules in force as a two-column table.
    std::string rulesText() const;
    /// The same table, made afresh.
    std::string makeRulesText() const;
    /// The table last made, and what it was made from.
    struct RulesTextSeen {
        uint64_t rules = 0;
        std::map<std::string, int64_t> counts;
        std::string blocklist;
        std::string text;
    };
    mutable std::optional<RulesTextSeen> rulesTextSeen;

    /// The status document; the same for every requester (the administrator password is never in it).
    Snapshot snapshot(Date requestTime, Requester who) const;
    /// The `snapshot` command's reply: the document in one line, or "could not encode".
    Reply snapshotReply(Date requestTime, Requester who) const;
    /// The document's long parts, which move only with the rules, as written out, and what they
    /// were made from.
    struct SnapshotPartsSeen {
        uint64_t rules = 0;
        std::map<std::string, int64_t> counts;
        std::string blocklist;
        std::shared_ptr<const TextPiece> rulesText, alwaysBlocked, allowed;
        std::vector<std::shared_ptr<const TextPiece>> sites;  ///< of each set, in the rules' order
    };
    mutable std::optional<SnapshotPartsSeen> snapshotPartsSeen;
    const SnapshotPartsSeen& snapshotParts() const;
    /// The last `snapshot` reply in stretches, and the document it was written from without its
    /// clock, break figures and long parts. A request that finds that document again (the app
    /// asks every few seconds, mostly to learn nothing new) answers with the same stretches, its
    /// own clock and its own break figures, which move by the second while someone is at the Mac.
    struct SnapshotReplySeen {
        Snapshot shape;
        Snapshot::Breaks breaks;
        std::shared_ptr<const TextPiece> rulesText;  ///< which long parts it holds
        std::vector<std::shared_ptr<const TextPiece>> pieces;
        size_t clock = 0, breaksAt = 0;  ///< the clock's and the break figures' stretches among `pieces`
    };
    mutable std::optional<SnapshotReplySeen> snapshotReplySeen;
    /// A week the snapshot shows, with its texts: one hours text, one days text (empty when the
    /// open days differ in their hours) and seven rows of ranges.
    struct SnapshotWeek {
        Week week;
        std::string hours, days;
        Snapshot::WeekRows rows;
    };
    /// The sets' weeks, the administrator window's and earned time's: they move only with the
    /// rules, so they are written out once per generation.
    struct SnapshotWeeksSeen {
        uint64_t rules = 0;
        std::vector<SnapshotWeek> sets;  ///< in the rules' order
        SnapshotWeek admin, earned;
    };
    mutable std::optional<SnapshotWeeksSeen> snapshotWeeksSeen;
    const SnapshotWeeksSeen& snapshotWeeks() const;
    /// The document; without its long parts when `longParts` is false, for a reply that adds them.
    Snapshot makeSnapshot(Date requestTime, bool longParts) const;
    /// Approval of loosening by the Zorivode alone can be turned on with the present link.
    bool guardianOnlyAvailable() const;
    /// One set as the snapshot shows it, against the present state.
    Snapshot::SetInfo setInfo(const SiteSet& set, const SnapshotWeek& week, Date requestTime, bool withSites = true) const;
    Snapshot::Admin adminInfo(const SnapshotWeek& week, Date requestTime) const;
    Snapshot::EarnedInfo earnedInfo(const SnapshotWeek& week) const;
    Snapshot::Breaks breaksInfo(Date requestTime) const;

    // ---- Command dispatch.
    /// How a request reached the engine. Root over the control socket may be the protected user
    /// who became root with sudo, during an administrator window or while left an administrator
    /// after one; a command the Zorivode queued on the service's page cannot be, so the
    /// Zorivode's own words are held back only from the socket.
    enum class Origin { socket, guardianPage };

    /// Answers one request: brings the engine up to `requestTime`, picks the command by its first word
    /// ("status" when there are no words) and checks the sender's role. Never throws; every
    /// refusal is a reply with `ok` false.
    Reply handle(const std::vector<std::string>& words, Requester who, Date requestTime, Origin origin = Origin::socket);
    /// Whether the request only reads: its command answers from the rules and the state and
    /// changes neither (what `handle` first brings up to the request's time aside).
    static bool onlyReads(const std::vector<std::string>& words);
    /// Whether `after` holds something enforced that `before` does not: an administrator window
    /// ended or ending, a lockout, a set closed, the Zorivode's account found lost.
    static bool enforces(const State& after, const State& before);
    /// After a request that could not be kept was undone (the state is again the one before
    /// it), takes back in what its turn enforced (`turn` is the state the turn left): an undo
    /// never loosens. A window that began in the turn is undone with its account, removed now.
    void keepEnforced(const State& turn);
    /// Runs a command the Zorivode queued on the service's page, as root.
    Reply runGuardianCommand(const std::vector<std::string>& words, Date requestTime);
    /// The refusal of the Zorivode's words asked over the socket while root may be the protected user.
    static constexpr std::string_view notWhileAdmin = "Not while admin is on. Turn admin off first.";
    /// A window's rights are in the user's hands: one is open and not yet ending. An end that
    /// waits (for room, for its account to go) refuses a new window alone; every other request
    /// goes as when admin is off.
    bool adminOn() const { return state.adminOpen && !state.adminEnding; }
    /// Whether a root request may be the user's own: a window is on, or its end still waits for
    /// the admin group to let go of what the window gave. What only root may ask (the Zorivode's
    /// authority) waits for it.
    bool userMayHoldRoot() const { return adminOn() || (state.adminOpen && endingWaits.rights); }
    /// The refusal of what waits while the end of a window waits for the admin group. Nobody can
    /// turn admin off then: it is over, and the wait is the daemon's own, so the words say what
    /// it waits for instead.
    static constexpr std::string_view notWhileGroupOwed =
        "Not yet: admin is over, but the admin group isn't back as it was (an administrator made during admin "
        "could not yet be taken out of it, or your Zorivode put back in it). Quindle tries again at every step.";
    /// What a request that waits while `userMayHoldRoot` is told: `whileOn` while the window is
    /// on, else what its end waits for.
    std::string_view heldBackWhy(std::string_view whileOn) const { return adminOn() ? whileOn : notWhileGroupOwed; }
    /// The refusal of an opening, or of a window, whose end has no room set aside to be kept on a
    /// full disk.
    static constexpr std::string_view tooFullToOpen =
        "The disk is too full for Quindle to open this safely. Free some space, then ask again.";
    /// The refusal of command words that are not valid text or hold control characters.
    static constexpr std::string_view unreadableWords = "Command words must be plain text.";

    // ---- Rule changes, the pending queue, Zorivode-waiting lines and page commands.
    /// The `change` command (the words after "change", verb first): a result at least as strict
    /// applies at once, as does root's and a new set's; a looser one joins the queue.
    Reply change(const std::vector<std::string>& words, Date requestTime, Requester who);
    /// Why these settings fall below what the service promises while it is the Zorivode; absent
    /// when they don't (or the service is not the Zorivode).
    static std::optional<std::string> escrowRefusal(const Settings& after);
    /// The rule keys whose waiting changes a change by the Zorivode clears: its own, and for a
    /// set's count, budget or earned flag all three of that set.
    static std::set<std::string> guardianFields(const SettingsChange& change);

    /// Applies the queued changes whose time has come, in order (the periodic step's first work).
    void applyDueChanges(Date requestTime);
    /// The `cancel` command: a waiting change by number, the administrator request, or leaving.
    Reply cancel(const std::vector<std::string>& words, Requester who);
    /// The `approve` command (root only): a waiting change, the administrator request or leaving, now.
    Reply approve(const std::vector<std::string>& words, Date requestTime);
    /// Takes the parts touching these keys out of the queue; the rest of each change keeps
    /// waiting. Returns the parts taken, in queue order.
    std::vector<SettingsChange> dropPending(const std::set<std::string>& fields, const std::string& why);
    /// The `pending` command's list.
    std::string pendingText(Date requestTime) const;
    /// The rules as they would stand once every waiting change had applied (no escrow floors).
    Settings askedSettings() const;
    /// The queued change waits for the Zorivode's approval under the rules in force.
    bool waitsForGuardian(const QueuedChange& queued) const;
    /// Rules from another Mac made against a revision this Mac no longer holds.
    bool isStale(const SettingsChange& change) const;

    /// One line for each thing that waits on the Zorivode, in order.
    std::vector<std::string> guardianWaiting() const;

    // ---- Leaving and stopping protection, desktop policing.
    /// The `leave` command (the words after "leave"): "cancel" first calls a waiting request off;
    /// "now" asks to stop at once, "uninstall" to uninstall too; any other word is ignored.
    /// Without "now" a protected Mac stops only after a wait that the Zorivode is told of.
    Reply leave(const std::vector<std::string>& words, Date requestTime, Requester who);
    /// Ends protection: hands the Mac back and starts the state afresh. The fresh state and the
    /// signed-out rules are kept on disk (`keepState`, then settings.json) before any of it is
    /// done; when they cannot be, nothing is done, and the answer is not ok and says why.
    Reply stopProtecting(Date requestTime, bool uninstall);
    /// Makes the stop's fresh state and signed-out rules current and writes them, the state
    /// first; when either cannot be written, puts the rules and the state back as they were, in
    /// memory and on disk (`holdFiles`), and answers why.
    std::optional<std::string> keepStop();
    bool stopUnkeptSaid = false;  ///< a stop could not be kept (said once while it lasts)
    /// The leaving step of the periodic step: a request whose time has come stops protection
    /// while the Zorivode's link is accepted, and otherwise lapses with a word to the user.
    /// True when protection stopped: the periodic step must end at once.
    bool leaveDue(Date requestTime);
    /// Nothing here was ever really protected, so leaving need not wait (asks the adapter).
    bool neverProtected() const;
    /// The upkeep of the periodic step while protection is stopped.
    void keepStopped();
    /// Makes the user an administrator again; true only when the admin group read back holds
    /// them. A refusal is said in the log once (`failed`), until the rights come.
    bool giveUserAdminBack(const std::string& failed);
    /// Ends the desktop sessions of accounts that may not keep one.
    void enforceDesktop();
    /// Thaws every application the engine froze and forgets them.
    void thawAll();
    /// `close` and `cancel-open`: closes the open set early, or calls off an opening that waits
    /// out its pause. Always ok.
    Reply close(Date requestTime);
    /// New rules from the daemon's sync with the service, stamped with the present time.
    void applySettingsFromDaemon(const Settings& settings, const std::string& note);

    // ---- Freeze, focus sessions, focus apps and earned time.
    /// A freeze or focus session in force at the field `now`: every set counts as closed while it lasts.
    struct OnDemandBlock {
        Date until;
        std::string kind;  ///< "frozen" or "in a focus session"
        bool operator==(const OnDemandBlock&) const = default;
    };
    std::optional<OnDemandBlock> onDemandBlock() const;
    /// Ends freezes and focus sessions whose time is up and keeps the focus-app tally.
    void onDemandTick(Date requestTime);
    /// The `freeze` command (the words after it): closes every set until morning or for 10
    /// minutes to 14 days; only a later end replaces a freeze. `byGuardian`: root asked.
    Reply freeze(const std::vector<std::string>& words, Date requestTime, bool byGuardian);
    /// The `focus` command: starts a session of 5 minutes to 8 hours, or ends it ("end", "off").
    Reply focus(const std::vector<std::string>& words, Date requestTime);

    /// Adds the time since the last count to the front application while the user is present.
    void focusAppsTick(Date requestTime);
    /// Counts up to the session's end, records its closing event and summary, clears the tally.
    void closeFocusApps(Date end, std::optional<Date> start);
    /// The present tally as "Xcode 20, Safari 5" (at most eight, most minutes first).
    std::string focusAppsLine() const;

    /// Credits a focus session that ended at `end` to the earned pool, when it counts.
    void settleFocus(Date end);
    /// What this Mac has earned and spent and not yet told the account.
    struct EarnedUnsent {
        std::string periodKey;
        int64_t earn = 0;
        int64_t spend = 0;
        bool operator==(const EarnedUnsent&) const = default;
    };
    std::optional<EarnedUnsent> earnedToSend() const;
    /// The account took these amounts for that period.
    void earnedSent(const std::string& periodKey, int64_t earn, int64_t spend);
    /// The account's totals for that period, with what this Mac has not yet told it added.
    void takeAccountPool(const std::string& periodKey, int64_t earned, int64_t spent);

    // ---- Breaks.
    /// A presence report counts for this many seconds after it arrived.
    static constexpr double presenceFreshFor = 45;
    /// Ticks further apart than this (seconds) mean the Mac slept or the daemon was down.
    static constexpr double breakTickGap = 15;
    /// A user who comes back within this many seconds of a lock gets a grace period.
    static constexpr double graceReturnWithin = 35;
    /// The one-line break status; absent while breaks are off.
    std::optional<std::string> breaksStatus(Date requestTime) const;
    /// The break step of every periodic step; `lastTick` is the previous step's time.
    void breaksTick(Date requestTime, std::optional<Date> lastTick);
    /// The time of the last step this engine ran to its end, and `State.lastTick` as that step
    /// left it. The saved time moves only every 30 s while breaks are off, so a gap between two
    /// steps is measured from here; the saved time still serves a fresh engine (a restart) and a
    /// state that took the place of the one the step left.
    struct TickSeen {
        Date at;
        std::optional<Date> saved;
    };
    std::optional<TickSeen> lastTickSeen;
    /// When the browsers step last listed the running applications. The listing is the dearest
    /// part of a step that follows every request, and a reminder waits a day between two anyway:
    /// it is taken at most once a second (`browsersGap`).
    std::optional<Date> browsersCheckedAt;
    static constexpr double browsersGap = 1;
    /// Takes the menu-bar application's report of the user's idle seconds, lock and front application.
    void reportPresence(int64_t idle, bool locked, const std::optional<std::string>& frontmost, Date requestTime);
    /// Idle seconds that count for breaks: the system's, raised by a fresh presence report.
    int64_t effectiveIdle(Date requestTime) const;
    /// What the break step saw, for the "break due" and "break forced" log lines.
    std::string deskFactors(bool awake, int64_t idle, int64_t credit) const;

private:
    /// Puts the display to sleep again during an enforced break; `owed`: seconds still to take.
    void relock(Date requestTime, int64_t owed, const std::string& why);
    /// The last presence report arrived less than presenceFreshFor seconds before `requestTime`.
    bool presenceIsFresh(Date requestTime) const;

public:

    // ---- Statistics and reports.
    /// Counts over the events of the last `days` days; changes nothing.
    Snapshot::Stats stats(Date requestTime, int64_t days) const;
    /// The same counts over `events`, already limited to those `days` days.
    Snapshot::Stats stats(const std::vector<Event>& events, int64_t days) const;
    /// Writes and sends the weekly report once a week, on Monday morning.
    void weeklyReportTick(Date requestTime);
    /// The `report` command (the words after "report"): the report of the last days, 7 unless
    /// the first word says 1 to 90, followed by the break status.
    Reply report(const std::vector<std::string>& words, Date requestTime);
    /// The refusal of a day count outside 1 to 90.
    static constexpr std::string_view reportUsage = "quindle report [days]  (1 to 90)";

    // ---- The periodic step, outside edits of the settings file, browser reminders.
    /// Whose turn a step runs in: the daemon's own step, or a request's (a command, the web
    /// service's call), which is answered before any sweep's next part.
    enum class TickOf { step, request };
    /// Moves every timed thing forward, in a fixed order. The daemon calls it every tickInterval
    /// seconds, at start-up and after every command (`TickOf::request`): a request's step takes
    /// no part of a sweep that is going (the daemon's own folder, what put-backs set aside).
    void tick(Date requestTime, TickOf of = TickOf::step);
    /// One more part of the sweep of the daemon's own folder that is going, in a turn of its own
    /// between steps, so that a request that came meanwhile is answered first. Whether more is
    /// left; the step after the last part takes what it was for (a window's end) as done.
    bool sweepOwnPart();
    // Parts of the step, in its order.
    void tickPendingOpening(Date requestTime);
    void tickAdminRequest(Date requestTime);
    void policeGuardianAdmin();
    void policeUserAdmin(Date requestTime);
    void policeNoAdmin();
    void policeLeftover();

    /// What became of an edit of settings.json made outside the engine.
    struct OutsideEdit {
        bool same = true;                  ///< the edit encodes to the rules in force; nothing was done
        std::vector<std::string> taken;    ///< parts of the edit now in force, each once, in the order found
        std::vector<std::string> putBack;  ///< parts of the edit undone, each once, in the order found

        bool operator==(const OutsideEdit&) const = default;
    };
    /// Takes from an edited (already validated) settings.json what is at least as strict, puts
    /// back what relaxes or touches the accounts and links, rewrites the file with the result and
    /// tells the Zorivode of anything put back. Before protection, and after it stopped, the edit
    /// is taken whole.
    OutsideEdit takeOutsideEdit(const Settings& edited, Date requestTime);
    /// The parts of `candidate` that would each, alone, relax `present`, in a fixed order.
    static std::vector<std::string> relaxedParts(const Settings& present, const Settings& candidate);

    /// Reminds the user, at most once a day per browser, of a running browser whose extension has
    /// been silent for a day, and tells the Zorivode through the heartbeat.
    void browsersTick(Date requestTime);

    // ---- The wait clock: waits that protect end by the wall clock and by time that really passed.
    /// The wait clock's count at `now`: seconds that really passed on this Mac, as far as its
    /// monotonic clock tells. Absent while that clock cannot be read and none was kept before.
    std::optional<double> waitCount;
    /// The wall clock moved against the monotonic clock while a window was open; the window's
    /// clock check takes it up at once, and reports it even when network time is out of reach.
    bool clockJumped = false;
    /// Brings `waitCount` to `requestTime`. The periodic step (`keep`) also keeps the wait clock in the
    /// state: it makes it when it first can, writes it at a restart or a moved clock and otherwise
    /// as often as the step's own time, and stamps every wait that has no count yet.
    void followWaitClock(Date requestTime, bool keep);
    /// The count `seconds` after `now`; absent without a count.
    std::optional<double> countAfter(double seconds) const;
    /// The earliest time at which a wait that ends at `wallEnd` and at the count `countEnd` can be
    /// over, as things stand at `now`: never before `wallEnd`, nor before the count gets there.
    Date waitEnd(Date wallEnd, std::optional<double> countEnd) const;
    /// Both clocks say the wait is over at `at`.
    bool waitOver(Date wallEnd, std::optional<double> countEnd, Date at) const;
    /// Administrator windows are locked at `at`.
    bool locked(Date at) const;
    /// Root over the control socket speaks for the Zorivode: no window is open, and the protected
    /// user is no administrator of a protected Mac. Otherwise root may be that user with sudo.
    bool rootSpeaksForGuardian() const;
    /// The policing pass's part for a protected Mac whose Zorivode account is gone: the user stays
    /// an administrator (the Mac must keep one), which is told once as tampering.
    void policeLostGuardian(Date requestTime);

private:
    /// Gives every wait without a count the count at which what is left of it has passed.
    void stampWaits(Date requestTime);

public:

    // ---- The member account.
    /// This Mac counts its openings with the account's other Macs (`State.account` is present).
    bool accountMode() const { return state.account.has_value(); }
    /// The reports waiting for the account, oldest first.
    std::vector<AccountReport> accountOutbox() const { return state.accountOutbox.value_or(std::vector<AccountReport>{}); }
    /// In account mode queues the report, keeping the last 50; otherwise does nothing.
    void tellAccount(const AccountReport& report);
    /// A fresh report id: the first 12 characters of a random UUID's text form ("1A2B3C4D-5E6").
    static std::string reportID();
    /// A new report of the kind made at `at`, with a fresh id and the day, week and earned-period keys of `at`.
    AccountReport accountReport(std::string kind, Date at) const;
    /// The service accepted the reports with these ids: they leave the outbox, the others keep
    /// their order, and an outbox left empty is stored as absent. An empty list changes nothing.
    void accountReported(const std::vector<std::string>& ids);
    /// The day key of a date: `moment(date).day`.
    std::string dayKey(Date date) const;
    /// The numbers of the set (named without regard to case) that the account needs: "access",
    /// "perDay", "cooldown", "pause", "budgetWeekly", "earned", and "budget" when it has one. An
    /// empty object for a name that matches no set.
    Json setNumbers(const std::string& name) const;
    /// The body of the ask to open the set pending here; nothing while none is pending, while
    /// the pending one follows the account, or when its set is gone.
    std::optional<Json> openAsk(Date requestTime, int64_t utcOffset) const;
    /// Applies the account's grant of this Mac's ask and answers the user.
    Reply grantedByAccount(const AccountOpenings& openings, Date requestTime);
    /// Applies the account's refusal of this Mac's ask: the pending opening goes, the refusal is
    /// recorded, and the user reads "Not now. " and the account's sentence.
    Reply refusedByAccount(const std::optional<AccountOpenings>& openings, const std::string& why, Date requestTime);
    /// Merges the account's shared record into the counters and timers here, adopts a later
    /// freeze from another Mac and follows the record's opening.
    void takeAccount(const AccountOpenings& openings, Date requestTime);
    /// Ends account mode: the record, the outbox and both account marks go.
    void leaveAccount();

    /// Brings the set open or pending here in line with the opening the record shows.
    void followAccountOpening(const AccountOpenings& record, Date requestTime);
    /// The end of the account's opening as far as this Mac's rules for the set allow; nothing
    /// when they do not let it open then at all.
    std::optional<Date> accountOpeningEnd(const AccountOpenings::Open& open, const SiteSet& set) const;
    /// Closes the set open here because the account's opening ended, moved or has not begun;
    /// `said`: the user is told. Nothing is counted: the account counted it.
    void closeForAccount(Date requestTime, std::optional<Date> cooldown, bool said);
    /// Opens the set on this Mac for an opening the account made or granted.
    void openFromAccount(const SiteSet& set, const AccountOpenings::Open& op, Date requestTime);
    /// Takes the set-up's file mark that the Zorivode's local account is made; true when it
    /// changed the state (the account was being made).
    bool takeGuardianMadeMark(Date requestTime);

    // ---- Rules shared by the Macs of the member account (EngineAccountRules.cpp).
    /// What became of a rules document from the account.
    struct AccountRulesOutcome {
        /// The document relaxes a rule: it waits whole as change `id`, due at `at`.
        struct Queued {
            int64_t id = 0;
            Date at;
            bool operator==(const Queued&) const = default;
        };
        /// The document would make the rules invalid; the validation messages, in order.
        struct Refused {
            std::vector<std::string> problems;
            bool operator==(const Refused&) const = default;
        };
        /// The document is at least as strict as the rules in force and applies now.
        struct Applied {
            bool operator==(const Applied&) const = default;
        };
        std::variant<Queued, Refused, Applied> value;
        bool operator==(const AccountRulesOutcome&) const = default;
    };
    /// Takes the account's rules document at `revision`, saved by `device` (empty: unnamed), under
    /// the rule for every change: what is at least as strict applies at once, a relaxing document
    /// applies its stricter part and waits whole. Whatever the outcome, the rules revision becomes
    /// `revision`.
    AccountRulesOutcome takeAccountRules(const RulesDoc& doc, int64_t revision, const std::string& device, Date requestTime);
    /// Removes every waiting account-rules change whose revision passes the test, logging each.
    void dropAccountRules(const std::function<bool(int64_t revision)>& test);

    // ---- Tampering with the hosts file (EngineBlocked.cpp).
    /// The text the hosts file held when it was last read or written as a regular file; the
    /// base of the file put back in place of a link. Empty until then.
    std::string hostsKept;
    /// A link in place of the hosts file was replaced while a window was open and outside its
    /// checks; the next run of the checks records the violation.
    bool hostsRelinked = false;
    /// When the hosts file is a link, puts a regular file with the block in its place (the link's
    /// target is never read) and logs it; true when it did.
    bool restoreLinkedHosts(const std::vector<std::string>& names);
    /// Writes the hosts file; the room kept for enforcing goes only to a closing still owed.
    void writeHostsFile(const std::string& text);
    /// Whether the last put-back in place of a link held: the file read back is no link.
    bool hostsLinkHeld = true;
    /// Outside a window, a put-back that did not hold was told; the one that holds is told too.
    bool hostsLinkUnheldTold = false;
    /// The violation, and the tampering note outside a window, for a hosts file made a link, as
    /// its last put-back left it.
    std::string hostsLinkedViolation() const;

    // ---- The Zorivode account's identity (EngineGuardianMark.cpp).
    /// The Zorivode's account is among `accounts` and, once its identity is kept, is the account
    /// of that identity: another account of the Zorivode's name counts as the deleted one. An
    /// identity that cannot be read now gives no verdict against it.
    bool guardianPresent(const std::set<std::string>& accounts) const;
    /// Keeps the identity of the account now named the Zorivode's (forgets a kept one when it
    /// cannot be read, for the policing pass to take it later).
    void keepGuardianIdentity();
};

}  // namespace quindle
