/*
 * Passes the daemon's calls to one rule engine held by value, or reads and writes that engine's
 * public fields directly, so no rules are decided here. What the bridge adds is a cache of the
 * encoded state and an undo for requests: a checkpoint is taken before a request, the "since"
 * calls compare the engine with it, and restore goes back to it without dropping what was enforced
 * meanwhile. Nothing here locks, and even the const stateJSON writes to the cache, so calls must
 * not overlap.
 */
#pragma once
// The daemon's way to the rule engine: each call of `DaemonEngine` goes to the one `Engine` this
// bridge holds, unchanged, on the server queue.
//
//   auto engine = std::make_unique<EngineBridge>(settings, state, system);

#include <optional>
#include <string>

#include "DaemonEngine.h"
#include "engine/Engine.h"

namespace quindle {

// References returned into the engine's state, such as those from listsFetched, dnsSaved and
// commandsRun, live only as long as the bridge, and a restore changes what they show.
class EngineBridge final : public DaemonEngine {
public:
    /// The engine on these rules and the state read at start-up (a fresh state when absent). The
    /// engine follows the system time zone unless a calendar is given, and reads the machine's
    /// wall clock unless it is handed the daemon's.
    EngineBridge(const Settings& settings, const std::optional<State>& state, SystemAdapter& system,
                 std::optional<Calendar> calendar = std::nullopt, const Clock* clock = nullptr);

    const Settings& settings() const override { return engine.settings; }
    /// Encoded again only when the state differs from the one encoded last: most commands and
    /// ticks leave it as it was, and the daemon asks for its bytes after every one.
    std::string stateJSON() const override;
    /// The bytes the engine wrote to settings.json for these rules, not encoded again.
    std::string settingsJSON() const override { return engine.rulesJSON(); }
    bool adminOpen() const override { return engine.state.adminOpen; }
    // An absent counter is taken as zero: adding 3 to an absent count gives 3, and adding 2 more
    // gives 5.
    void addDNSBlocked(int64_t count) override;
    bool settingsChanged() const override { return engine.settingsChanged; }
    void clearSettingsChanged() override { engine.clearSettingsChanged(); }
    // True while the engine holds settings text still owed to settings.json. Besides the engine
    // itself, restore can bring this about when it puts older rules back and `filesAsThen` is
    // false.
    bool settingsUnwritten() const override { return engine.unwrittenSettings.has_value(); }
    bool writeUnwrittenSettings() override { return engine.writeUnwrittenSettings(); }
    void setTempHomeBase(const std::string& folder) override { engine.tempHomeBase = folder; }

    // Words that only read give an empty value. With that, the three "since" calls answer false
    // and restore does nothing, so callers need no special case. Otherwise the state is copied
    // whole, while the rules are shared.
    std::any checkpoint(const std::vector<std::string>& words) const override;
    // The rules are compared by content only when their generation moved, so rules changed and
    // then changed back count as unchanged.
    bool changedSince(const std::any& saved) const override;
    // Puts back the state and violations, then adds again what the turn enforced, so a lockout
    // begun during an undone request stays. With `filesAsThen` the settings flags return to their
    // saved values; without it, rules that moved are marked changed and queued for writing again.
    void restore(const std::any& saved, bool filesAsThen) override;
    bool enforcedSince(const std::any& saved) const override;
    // Tries the undo on the live state, compares, and puts the present state back before
    // returning, which is why it is not const. False when the rules moved, nothing was enforced,
    // or an admin window opened since the checkpoint. A difference in the wait clock alone does
    // not count.
    bool onlyEnforcedSince(const std::any& saved) override;
    // Text that cannot be parsed as a state answers true, so doubt counts as enforcement not yet
    // written.
    bool enforcesBeyond(const std::string& written) const override;
    void holdHosts(bool hold) override { engine.holdHosts(hold); }
    uint64_t closingHostsBytes() override { return engine.closingHostsBytes(); }
    bool closingPaidFor(uint64_t before) override { return engine.closingPaidFor(before); }
    void setStateKeeper(std::function<std::optional<std::string>()> keep) override {
        engine.keepState = std::move(keep);
    }
    void setFilesHolder(std::function<std::function<bool()>()> hold) override { engine.holdFiles = std::move(hold); }

    Reply handle(const std::vector<std::string>& words, Requester from, Date now) override {
        return engine.handle(words, from, now);
    }
    void tick(Date now) override { engine.tick(now); }
    // The same engine step as tick, but marked as run for a request so the engine can tell them
    // apart.
    void requestTick(Date now) override { engine.tick(now, Engine::TickOf::request); }
    bool sweepOwnPart() override { return engine.sweepOwnPart(); }
    void enforceApps(Date now) override;
    void thawAll() override { engine.thawAll(); }
    void noteStartup(Date now, bool stateWasMissing) override { engine.noteStartup(now, stateWasMissing); }
    // Has no effect while no admin window is open, and never clears the mark.
    void noteStateLost() override {
        if (engine.state.adminOpen) engine.stateLostWhileOpen = true;
    }
    OutsideEdit takeOutsideEdit(const Settings& edited, Date now) override;
    void reportPresence(int64_t idle, bool locked, const std::optional<std::string>& frontmost, Date now) override {
        engine.reportPresence(idle, locked, frontmost, now);
    }
    bool takeGuardianMadeMark(Date now) override { return engine.takeGuardianMadeMark(now); }
    void setBlocklistInfo(std::string info) override { engine.blocklistInfo = std::move(info); }
    void setCategoryCounts(std::map<std::string, int64_t> counts) override { engine.categoryCounts = std::move(counts); }
    // Adds or overwrites one category and leaves the others, where setCategoryCounts replaces the
    // whole map.
    void setCategoryCount(const std::string& category, int64_t count) override {
        engine.categoryCounts[category] = count;
    }
    void setCategoryLookup(CategoryLookup lookup) override { engine.categoryLookup = std::move(lookup); }
    void setCategoryNames(CategoryNames names) override { engine.categoryNames = std::move(names); }
    std::optional<std::map<std::string, State::ListFetch>>& listsFetched() override {
        return engine.state.listsFetched;
    }
    std::vector<std::string> blockedNames() const override { return engine.blockedNames(); }
    std::shared_ptr<const std::vector<std::string>> closedNames() const override { return engine.closedNames(); }
    std::set<std::string> closedCategories() const override { return engine.closedCategories(); }
    std::map<std::string, std::vector<std::string>>& dnsSaved() override { return engine.state.dnsSaved; }
    std::vector<std::string>& dnsUpstreams() override { return engine.state.dnsUpstreams; }

    bool accountMode() const override { return engine.accountMode(); }
    std::vector<AccountReport> accountOutbox() const override { return engine.accountOutbox(); }
    void accountReported(const std::vector<std::string>& ids) override { engine.accountReported(ids); }
    Json setNumbers(const std::string& name) const override { return engine.setNumbers(name); }
    std::string dayKey(Date date) const override { return engine.dayKey(date); }
    std::optional<Json> openAsk(Date now, int64_t utcOffset) const override { return engine.openAsk(now, utcOffset); }
    void setAskingAccount(bool asking) override { engine.askingAccount = asking; }
    Reply grantedByAccount(const AccountOpenings& openings, Date now) override {
        return engine.grantedByAccount(openings, now);
    }
    Reply refusedByAccount(const std::optional<AccountOpenings>& openings, const std::string& why,
                           Date now) override {
        return engine.refusedByAccount(openings, why, now);
    }
    void takeAccount(const AccountOpenings& openings, Date now) override { engine.takeAccount(openings, now); }
    void leaveAccount() override { engine.leaveAccount(); }
    std::optional<Date> adminPendingAt() const override { return engine.state.adminPendingAt; }
    // A refusal clears the field instead of storing false, so through this call it is either true
    // or absent.
    void setAdminFromAccount(bool granted) override {
        if (granted) {
            engine.state.adminFromAccount = true;
        } else {
            engine.state.adminFromAccount.reset();
        }
    }
    // Time and reason go together, so no reason outlives its request. A window already open is not
    // closed by this.
    void dropAdminRequest() override {
        engine.state.adminPendingAt.reset();
        engine.state.adminReason.clear();
    }

    std::vector<HandOver> handOvers() const override { return engine.state.handOvers(); }
    void setHandOvers(std::vector<HandOver> handOvers) override { engine.state.setHandOvers(std::move(handOvers)); }
    void applySettingsFromDaemon(const Settings& settings, const std::string& note) override {
        engine.applySettingsFromDaemon(settings, note);
    }
    // Uses the same replacement as restore, but the bridge itself sets neither settingsChanged nor
    // unwrittenSettings here.
    void takeSettingsQuietly(const Settings& settings) override { engine.replaceSettings(settings); }

    const State& runtimeState() const override { return engine.state; }
    std::optional<std::vector<std::string>>& commandsRun() override { return engine.state.commandsRun; }
    // Absent when the snapshot cannot be encoded; exceptions other than JsonError still reach the
    // caller.
    std::optional<std::string> snapshotJSON(Date now) const override {
        try {
            return engine.snapshot(now, Requester::other).json();
        } catch (const JsonError&) {
            return std::nullopt;
        }
    }
    std::optional<Engine::EarnedUnsent> earnedToSend() const override { return engine.earnedToSend(); }
    void earnedSent(const std::string& periodKey, int64_t earn, int64_t spend) override {
        engine.earnedSent(periodKey, earn, spend);
    }
    int64_t earnedLeft() const override { return engine.earnedLeft(); }
    void takeAccountPool(const std::string& periodKey, int64_t earned, int64_t spent) override {
        engine.takeAccountPool(periodKey, earned, spent);
    }
    bool guardianChangedSinceShare() const override { return engine.guardianChangedSinceShare; }
    void clearGuardianChangedSinceShare() override { engine.guardianChangedSinceShare = false; }
    Reply runGuardianCommand(const std::vector<std::string>& words, Date now) override {
        return engine.runGuardianCommand(words, now);
    }
    // Comparing first keeps a revision already held from going through changeSettings at all.
    void setRulesRevision(int64_t revision) override {
        if (engine.settings.rulesRevision != revision) engine.changeSettings().rulesRevision = revision;
    }
    Engine::AccountRulesOutcome takeAccountRules(const RulesDoc& doc, int64_t revision, const std::string& device,
                                                 Date now) override {
        return engine.takeAccountRules(doc, revision, device, now);
    }
    std::string when(Date date) const override { return engine.when(date); }
    void notify(const std::string& text) override { engine.system.notify(text); }

    // Code holding the bridge itself can change the engine directly; stateJSON still notices,
    // because it compares states instead of relying on a flag.
    Engine engine;

private:
    // The state whose bytes `encoded_` holds, absent until the first encoding. The two must change
    // together, and only after encoding succeeded, or stateJSON would return bytes of another
    // state.
    mutable std::optional<State> encodedState_;
    mutable std::string encoded_;
};

}  // namespace quindle
