// Operations that administrator requests and the status text use and whose own topics are not
// built yet (more of them in EngineInterim.cpp), each in the least form its topic states. When a
// topic's own file brings the full operation, delete the one here (the linker will insist on it).
//
//   endAdmin         administrator windows: removes the temporary administrator and turns the
//                    window off; no checks, so it never locks
//   breaksStatus     breaks: absent (as while breaks are off)
//   tellAccount,
//   reportID         the member account's outbox (complete)

#include <openssl/rand.h>

#include <cstdio>
#include <random>

#include "Engine.h"

namespace quindle {

namespace {

/// Reports kept waiting for the account; older ones are dropped.
constexpr size_t outboxLimit = 50;

}  // namespace

void Engine::endAdmin(Date) {
    system.deleteTempAdmin(settings.tempAdmin, state.adminUID);
    state.adminOpen = false;
    state.adminPassword.clear();
}

std::optional<std::string> Engine::breaksStatus(Date) const { return std::nullopt; }

void Engine::tellAccount(const AccountReport& report) {
    if (!accountMode()) return;
    std::vector<AccountReport> outbox = accountOutbox();
    outbox.push_back(report);
    if (outbox.size() > outboxLimit) outbox.erase(outbox.begin(), outbox.end() - outboxLimit);
    state.accountOutbox = std::move(outbox);
}

std::string Engine::reportID() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        std::random_device device;
        for (auto& b : bytes) b = static_cast<unsigned char>(device());
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    char text[40];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                  bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                  bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
    return std::string(text, 12);
}

}  // namespace quindle
