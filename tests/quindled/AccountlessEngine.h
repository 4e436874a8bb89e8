#pragma once

#include <optional>
#include <string>
#include <vector>

#include "DaemonEngine.h"

namespace quindle::test {

/// The account calls of an engine whose Mac counts its openings itself: nothing is asked of the
/// account, so test engines that are about something else need not spell them out.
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
};

}  // namespace quindle::test
