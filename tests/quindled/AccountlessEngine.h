#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DaemonEngine.h"
#include "engine/Engine.h"
#include "state/State.h"

namespace quindle::test {

/// The account and Zorivode-page calls of an engine whose Mac counts its openings itself and has
/// nothing to share: nothing is asked of the account and nothing waits for the page, so test
/// engines that are about something else need not spell them out.
class AccountlessEngine : public DaemonEngine {
public:
    bool accountMode() const override { return false; }
    std::vector<AccountReport> accountOutbox() const override { return {}; }
    void accountReported(const std::vector<std::string>&) override {}
    Json setNumbers(const std::string&) const override { return Json::object(); }
    std::string dayKey(Date) const override { return {}; }
    std::optional<Json> openAsk(Date, int64_t) const override { return std::nullopt; }
    void setAskingAccount(bool) override {}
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
    std::optional<std::string> snapshotJSON(Date) const override { return std::nullopt; }
    std::optional<Engine::EarnedUnsent> earnedToSend() const override { return std::nullopt; }
    void earnedSent(const std::string&, int64_t, int64_t) override {}
    int64_t earnedLeft() const override { return 0; }
    void takeAccountPool(const std::string&, int64_t, int64_t) override {}
    bool guardianChangedSinceShare() const override { return false; }
    void clearGuardianChangedSinceShare() override {}
    Reply runGuardianCommand(const std::vector<std::string>&, Date) override { return Reply{false, ""}; }
    void setRulesRevision(int64_t) override {}
    Engine::AccountRulesOutcome takeAccountRules(const RulesDoc&, int64_t, const std::string&, Date) override {
        return {Engine::AccountRulesOutcome::Applied{}};
    }
    std::string when(Date) const override { return {}; }
    void notify(const std::string&) override {}

private:
    State state_;
};

}  // namespace quindle::test
