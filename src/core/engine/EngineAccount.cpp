// The engine's side of the member account's outbox.

#include <openssl/rand.h>

#include <cstdio>
#include <random>

#include "engine/Engine.h"

namespace quindle {

namespace {

/// Reports kept waiting for the account; older ones are dropped.
constexpr size_t outboxLimit = 50;

}  // namespace

void Engine::tellAccount(const AccountReport& report) {
    if (!accountMode()) return;
    std::vector<AccountReport> outbox = accountOutbox();
    outbox.push_back(report);
    if (outbox.size() > outboxLimit) outbox.erase(outbox.begin(), outbox.end() - outboxLimit);
    state.accountOutbox = std::move(outbox);
}

AccountReport Engine::accountReport(std::string kind, Date at) const {
    AccountReport report;
    report.kind = std::move(kind);
    report.id = reportID();
    report.at = at;
    report.dayKey = moment(at).day;
    report.weekKey = weekKey(at);
    report.earnedKey = earnedPeriodKey(at);
    return report;
}

std::string Engine::reportID() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        // Ids only tell reports apart; a weaker source is still good enough for that.
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the standard variant
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text, 12);
}

}  // namespace quindle
