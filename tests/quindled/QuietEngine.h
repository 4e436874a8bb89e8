/*
 * Gives daemon tests an engine whose setters drop what they are handed and whose queries answer
 * with fixed, mostly empty values. The exceptions are the calls that return references: they hand
 * out members of the object, so what the daemon writes through them stays and can be read back
 * later. The list fetches and the commands run live inside the same state that runtimeState()
 * shows, while the DNS maps and servers are kept beside it.
 */
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DaemonEngine.h"
#include "engine/Engine.h"
#include "state/State.h"

namespace quindle::test {

/// The calls of an engine that most daemon tests have no use for: a tick and start-up that do
/// nothing, no list counts, a Mac that counts its openings itself, shares nothing with the
/// Zorivode's page, hands no secret over and closes no name, so test engines that are about
/// something else need not spell them out.
class QuietEngine : public DaemonEngine {
public:
    void setTempHomeBase(const std::string&) override {}
    void tick(Date) override {}
    void enforceApps(Date) override {}
    void thawAll() override {}
    void noteStartup(Date, bool) override {}
    void noteStateLost() override {}
    OutsideEdit takeOutsideEdit(const Settings&, Date) override { return {}; }
    void reportPresence(int64_t, bool, const std::optional<std::string>&, Date) override {}
    bool takeGuardianMadeMark(Date) override { return false; }
    void setBlocklistInfo(std::string) override {}
    void setCategoryCounts(std::map<std::string, int64_t>) override {}
    void setCategoryCount(const std::string&, int64_t) override {}
    void setCategoryLookup(CategoryLookup) override {}
    void setCategoryNames(CategoryNames) override {}
    // A reference into state_, so a fetch recorded here also shows in runtimeState(). It starts as
    // whatever a default State holds.
    std::optional<std::map<std::string, State::ListFetch>>& listsFetched() override { return state_.listsFetched; }

    bool accountMode() const override { return false; }
    std::vector<AccountReport> accountOutbox() const override { return {}; }
    void accountReported(const std::vector<std::string>&) override {}
    // An empty object and not a null value, so a caller that expects an object gets one.
    Json setNumbers(const std::string&) const override { return Json::object(); }
    std::string dayKey(Date) const override { return {}; }
    std::optional<Json> openAsk(Date, int64_t) const override { return std::nullopt; }
    void setAskingAccount(bool) override {}
    // Success with no text, whatever the record holds; nothing is stored. A test that checks the
    // wording or the resulting state has to override this and refusedByAccount().
    Reply grantedByAccount(const AccountOpenings&, Date) override { return Reply{true, ""}; }
    Reply refusedByAccount(const std::optional<AccountOpenings>&, const std::string&, Date) override {
        return Reply{false, ""};
    }
    void takeAccount(const AccountOpenings&, Date) override {}
    void leaveAccount() override {}
    std::optional<Date> adminPendingAt() const override { return std::nullopt; }
    void setAdminFromAccount(bool) override {}
    void dropAdminRequest() override {}

    const State& runtimeState() const override { return state_; }
    std::optional<std::vector<std::string>>& commandsRun() override { return state_.commandsRun; }
    // No snapshot at all, which a caller can tell from an empty string.
    std::optional<std::string> snapshotJSON(Date) const override { return std::nullopt; }
    std::optional<Engine::EarnedUnsent> earnedToSend() const override { return std::nullopt; }
    void earnedSent(const std::string&, int64_t, int64_t) override {}
    int64_t earnedLeft() const override { return 0; }
    void takeAccountPool(const std::string&, int64_t, int64_t) override {}
    bool guardianChangedSinceShare() const override { return false; }
    void clearGuardianChangedSinceShare() override {}
    Reply runGuardianCommand(const std::vector<std::string>&, Date) override { return Reply{false, ""}; }
    void setRulesRevision(int64_t) override {}
    // Reports the rules as applied without reading the document or its revision, so the outcome
    // alone does not show that anything changed in state_.
    Engine::AccountRulesOutcome takeAccountRules(const RulesDoc&, int64_t, const std::string&, Date) override {
        return {Engine::AccountRulesOutcome::Applied{}};
    }
    std::string when(Date) const override { return {}; }
    void notify(const std::string&) override {}

    std::vector<std::string> blockedNames() const override { return {}; }
    std::set<std::string> closedCategories() const override { return {}; }
    // Entries written through this reference last as long as the engine does; a restore can read
    // back what a save put there.
    std::map<std::string, std::vector<std::string>>& dnsSaved() override { return saved_; }
    std::vector<std::string>& dnsUpstreams() override { return upstreams_; }

    std::vector<HandOver> handOvers() const override { return {}; }
    void setHandOvers(std::vector<HandOver>) override {}
    void applySettingsFromDaemon(const Settings&, const std::string&) override {}
    void takeSettingsQuietly(const Settings&) override {}

private:
    // Private, and reached from outside through runtimeState(), listsFetched() and commandsRun().
    // A subclass with a state of its own must override the three together, or they would speak of
    // different states.
    State state_;
    std::map<std::string, std::vector<std::string>> saved_;
    std::vector<std::string> upstreams_;
};

}  // namespace quindle::test
