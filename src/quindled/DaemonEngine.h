#pragma once
// What the daemon asks of the rule engine. The server holds the engine through this interface so
// that it can be tested with a recording engine; the program itself runs `EngineBridge`, which
// forwards each call to `Engine` unchanged. Every call is made on the server queue only.

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/Reply.h"
#include "base/Time.h"
#include "engine/Engine.h"
#include "rules/Settings.h"
#include "state/HandOver.h"
#include "state/State.h"

namespace quindle {

class DaemonEngine {
public:
    /// What the engine made of a rules document found on disk.
    struct OutsideEdit {
        bool same = true;                  ///< nothing differed
        std::vector<std::string> taken;    ///< stricter rules taken
        std::vector<std::string> putBack;  ///< looser rules put back
    };

    virtual ~DaemonEngine() = default;

    /// The rules in force.
    virtual const Settings& settings() const = 0;
    /// The runtime state as the bytes of state.json; throws when it cannot be encoded.
    virtual std::string stateJSON() const = 0;
    /// The rules in force as the bytes of settings.json (`Settings::json`, which it throws as).
    virtual std::string settingsJSON() const { return settings().json(); }
    /// Whether an administrator window is open (`State.adminOpen`).
    virtual bool adminOpen() const = 0;
    /// Adds blocked DNS answers to the state's running count (an absent count counts as 0).
    virtual void addDNSBlocked(int64_t count) = 0;

    /// The engine made new rules current (and wrote settings.json); the daemon clears it once
    /// settings.json and its last good copy hold them.
    virtual bool settingsChanged() const = 0;
    virtual void clearSettingsChanged() = 0;
    /// Whether the engine's last write of settings.json failed and waits to be tried again.
    virtual bool settingsUnwritten() const = 0;
    /// Tries that write again; true when settings.json was written now.
    virtual bool writeUnwrittenSettings() = 0;
    /// Folder under which the temporary administrator's home is made.
    virtual void setTempHomeBase(const std::string& folder) = 0;

    // A request the disk cannot keep is undone: the rules and the runtime state as they were
    // before it are taken, and put back in its place.
    /// The rules and the runtime state now, before the request of these words; empty for an
    /// engine that keeps none, and for words that only read.
    virtual std::any checkpoint(const std::vector<std::string>& /*words*/) const { return {}; }
    /// Whether the rules or the runtime state differ from a checkpoint's.
    virtual bool changedSince(const std::any& /*saved*/) const { return false; }
    /// Puts a checkpoint's rules and state back; settings.json, which may have taken the newer
    /// rules, is written again with them at the next persist, unless `filesAsThen` says the
    /// daemon put the files back as they were at the checkpoint: then what was written and
    /// what waited to be is as it was then too. What the engine enforced on its own authority
    /// since (a window's end, a lockout, a set closed) stays.
    virtual void restore(const std::any& /*saved*/, bool /*filesAsThen*/) {}
    /// Whether the engine enforced anything since a checkpoint (which `restore` keeps).
    virtual bool enforcedSince(const std::any& /*saved*/) const { return false; }
    /// Whether everything the engine changed since a checkpoint is what `restore` would keep:
    /// asked right after a request, before its tick, it says the request's own change is one the
    /// engine enforces (a window's end), so that the reply need not say it was not saved.
    virtual bool onlyEnforcedSince(const std::any& /*saved*/) { return false; }
    /// Whether the runtime state holds something enforced that the state written in `written`
    /// (state.json's bytes) does not; such a write may take the room kept for enforcing. True
    /// when `written` cannot be read.
    virtual bool enforcesBeyond(const std::string& /*written*/) const { return false; }
    /// While a request's outcome is open the hosts file is left alone (`Engine::holdHosts`); let
    /// go, it is brought in line with what was kept.
    virtual void holdHosts(bool /*hold*/) {}
    /// What the hosts file would take once every set closed (`Engine::closingHostsBytes`), and
    /// whether a change leaves that closing paid for (`Engine::closingPaidFor`).
    virtual uint64_t closingHostsBytes() { return 0; }
    virtual bool closingPaidFor(uint64_t /*before*/) { return true; }
    /// How the engine writes the runtime state at once (`Engine::keepState`).
    virtual void setStateKeeper(std::function<std::optional<std::string>()> /*keep*/) {}
    /// How the engine holds the daemon's files before writes that stand or fall together
    /// (`Engine::holdFiles`).
    virtual void setFilesHolder(std::function<std::function<bool()>()> /*hold*/) {}

    virtual Reply handle(const std::vector<std::string>& words, Requester from, Date now) = 0;
    virtual void tick(Date now) = 0;
    /// The step run in a request's turn: it takes no part of a sweep that is going, which the
    /// daemon's own steps go on with (`sweepOwnPart`).
    virtual void requestTick(Date now) { tick(now); }
    /// One more part of the sweep of the daemon's own folder that is going, in a turn of its own;
    /// whether more is left (`Engine::sweepOwnPart`).
    virtual bool sweepOwnPart() { return false; }
    virtual void enforceApps(Date now) = 0;
    virtual void thawAll() = 0;
    virtual void noteStartup(Date now, bool stateWasMissing) = 0;
    /// The state file the daemon wrote last is gone, or another file stands in its place: while a
    /// window is open, the next checks find it (`Engine::stateLostWhileOpen`).
    virtual void noteStateLost() = 0;
    virtual OutsideEdit takeOutsideEdit(const Settings& edited, Date now) = 0;
    virtual void reportPresence(int64_t idle, bool locked, const std::optional<std::string>& frontmost,
                                Date now) = 0;
    /// The set-up's mark that the Zorivode's account is made; true when the engine took it.
    virtual bool takeGuardianMadeMark(Date now) = 0;

    // The downloaded name lists, as the engine shows and consults them.
    using CategoryLookup = std::function<std::optional<std::string>(const std::string& host)>;
    using CategoryNames = std::function<std::vector<std::string>(const std::string& category, const std::string& query)>;
    /// The block list's size ("N names").
    virtual void setBlocklistInfo(std::string info) = 0;
    /// The names in each category list that holds any; `setCategoryCount` sets one entry.
    virtual void setCategoryCounts(std::map<std::string, int64_t> counts) = 0;
    virtual void setCategoryCount(const std::string& category, int64_t count) = 0;
    /// The category list holding a host; also called on the DNS proxy's threads.
    virtual void setCategoryLookup(CategoryLookup lookup) = 0;
    virtual void setCategoryNames(CategoryNames names) = 0;
    /// When each stored list was fetched and what it held (`State::listsFetched`), persisted with
    /// the rest of the state.
    virtual std::optional<std::map<std::string, State::ListFetch>>& listsFetched() = 0;

    // The member account (the engine's calls of the same names).
    /// The state holds the account's shared openings.
    virtual bool accountMode() const = 0;
    /// The reports waiting for the account, oldest first.
    virtual std::vector<AccountReport> accountOutbox() const = 0;
    /// The service accepted the reports with these ids.
    virtual void accountReported(const std::vector<std::string>& ids) = 0;
    /// A set's numbers for a report's request (`AccountReport::request`).
    virtual Json setNumbers(const std::string& name) const = 0;
    virtual std::string dayKey(Date date) const = 0;
    /// The body of the ask to open the pending set; nothing when there is nothing to ask.
    virtual std::optional<Json> openAsk(Date now, int64_t utcOffset) const = 0;
    /// While true, the tick leaves a pending local opening to the account's answer.
    virtual void setAskingAccount(bool asking) = 0;
    virtual Reply grantedByAccount(const AccountOpenings& openings, Date now) = 0;
    virtual Reply refusedByAccount(const std::optional<AccountOpenings>& openings, const std::string& why,
                                   Date now) = 0;
    virtual void takeAccount(const AccountOpenings& openings, Date now) = 0;
    virtual void leaveAccount() = 0;
    /// When the pending administrator window was asked for (`State.adminPendingAt`).
    virtual std::optional<Date> adminPendingAt() const = 0;
    /// The account granted the administrator ask (`State.adminFromAccount`).
    virtual void setAdminFromAccount(bool granted) = 0;
    /// The account refused the administrator ask: the pending window and its reason go.
    virtual void dropAdminRequest() = 0;

    // What the DNS supervision reads and keeps.
    /// The host names closed right now (`Engine::blockedNames`).
    virtual std::vector<std::string> blockedNames() const = 0;
    /// The same names, shared: a list that did not change is the same object (`Engine::closedNames`).
    virtual std::shared_ptr<const std::vector<std::string>> closedNames() const {
        return std::make_shared<const std::vector<std::string>>(blockedNames());
    }
    /// The site categories closed right now (`Engine::closedCategories`).
    virtual std::set<std::string> closedCategories() const = 0;
    /// The runtime state's DNS bookkeeping (`State::dnsSaved`, `State::dnsUpstreams`), persisted
    /// with the rest of the state.
    virtual std::map<std::string, std::vector<std::string>>& dnsSaved() = 0;
    virtual std::vector<std::string>& dnsUpstreams() = 0;

    // The Zorivode link sync.
    /// The secrets on their way to the Zorivode (`State.handOvers`), in order; replaced whole.
    virtual std::vector<HandOver> handOvers() const = 0;
    virtual void setHandOvers(std::vector<HandOver> handOvers) = 0;
    /// Makes rules from the service current through the engine: escrow floors, settings.json,
    /// the note in the log.
    virtual void applySettingsFromDaemon(const Settings& settings, const std::string& note) = 0;
    /// Makes rules current as they are, without the engine's apply: no floors, no settings.json,
    /// no log line, and the rules are not marked changed.
    virtual void takeSettingsQuietly(const Settings& settings) = 0;

    // The Zorivode's page and the account's rules (the engine's calls of the same names).
    /// The runtime state as it stands.
    virtual const State& runtimeState() const = 0;
    /// The ids of the commands run (`State::commandsRun`), persisted with the rest of the state.
    virtual std::optional<std::vector<std::string>>& commandsRun() = 0;
    /// The status document for the Zorivode's page (as another user would see it) as JSON;
    /// nothing when it cannot be encoded.
    virtual std::optional<std::string> snapshotJSON(Date now) const = 0;
    virtual std::optional<Engine::EarnedUnsent> earnedToSend() const = 0;
    virtual void earnedSent(const std::string& periodKey, int64_t earn, int64_t spend) = 0;
    virtual int64_t earnedLeft() const = 0;
    virtual void takeAccountPool(const std::string& periodKey, int64_t earned, int64_t spent) = 0;
    virtual bool guardianChangedSinceShare() const = 0;
    virtual void clearGuardianChangedSinceShare() = 0;
    virtual Reply runGuardianCommand(const std::vector<std::string>& words, Date now) = 0;
    /// The rules in force now hold this account revision; nothing is written for it.
    virtual void setRulesRevision(int64_t revision) = 0;
    virtual Engine::AccountRulesOutcome takeAccountRules(const RulesDoc& doc, int64_t revision,
                                                         const std::string& device, Date now) = 0;
    virtual std::string when(Date date) const = 0;
    /// A notification to the user, through the engine's adapter.
    virtual void notify(const std::string& text) = 0;
};

}  // namespace quindle
