#pragma once
// The web-service calls of a registered Mac: the heartbeat (which brings the Zorivode's queued
// commands, the account's rules revision, earned-time pool and openings), command results,
// events, report texts, the questions and reports to the member account, earned time, the
// account's rules document and the uploads for the Zorivode's page. Each is one call through the
// client core (link/GuardianClient.h) and throws its errors, except the two questions, which
// answer `AccountAnswer::unreachable` instead.
//
//   operation     method and path             body                                       limit
//   ping          POST /v1/ping               none                                        10 s
//   report        POST /v1/commands/result    id, ok, text                                10 s
//   event         POST /v1/events             kind, note                                  10 s
//   report        POST /v1/reports            text                                        20 s
//   askOpen       POST /v1/openings/open      the body given                               8 s
//   askAdmin      POST /v1/openings/admin     dayKey, perDay                               8 s
//   tellAccount   POST <path>                 the body given                              10 s
//   postEarned    POST /v1/earned             periodKey, earn, spend                      15 s
//   putRules      PUT /v1/rules-doc           json, revision, device, by                  15 s
//   getRules      GET /v1/rules-doc           none                                        15 s
//   uploadApps    POST /v1/apps (raw)         the inventory's bytes                       20 s, wait 25 s
//   stats         POST /v1/stats              stats: the given JSON parsed                20 s
//
// The snapshot upload (`uploadRules`) is part of the core.

#include <cstdint>
#include <optional>
#include <string>

#include "base/Json.h"
#include "link/AccountOpenings.h"
#include "link/GuardianClient.h"
#include "link/GuardianClientEarnedPoolReply.h"
#include "link/GuardianClientPingReply.h"
#include "link/GuardianClientRemoteCommand.h"
#include "rules/GuardianLink.h"

namespace quindle::GuardianClient {

/// The member account's answer to an opening or administrator-window question.
struct AccountAnswer {
    enum class Kind { granted, refused, unreachable };

    Kind kind = Kind::unreachable;
    /// granted: the reply's openings (always present); refused: the refusal body's, when readable.
    std::optional<AccountOpenings> openings;
    std::string error;  ///< refused: the service's sentence, else "HTTP " and the status

    static AccountAnswer granted(AccountOpenings openings) { return {Kind::granted, std::move(openings), {}}; }
    static AccountAnswer refused(std::string error, std::optional<AccountOpenings> openings) {
        return {Kind::refused, std::move(openings), std::move(error)};
    }
    /// No decision came back; the caller keeps its own.
    static AccountAnswer unreachable() { return {}; }

    bool operator==(const AccountAnswer&) const = default;
};

/// The rules document as the account keeps it.
struct SharedRules {
    std::string document;  ///< the document's bytes
    int64_t revision = 0;
    std::string device;  ///< the device that stored that revision

    bool operator==(const SharedRules&) const = default;
};

// ---- readers (lenient: any value reads, missing or odd parts take their defaults; only a device
// name or period key longer than its kind allows fails the reply, with ServiceReply::tooLong)

PingReply readPing(const Json& reply);
/// The "commands" array's objects that hold a text "id" and an array of texts "words", in order.
std::vector<RemoteCommand> readCommands(const Json& reply);
/// Nothing unless `value` is an object with a text "periodKey".
std::optional<EarnedPoolReply> readEarnedPool(const Json* value);

// ---- operations

PingReply ping(const GuardianLink& link, double timeout = 10);
/// The result of one queued command.
void report(const GuardianLink& link, const std::string& command, bool ok, const std::string& text,
            double timeout = 10);
void event(const GuardianLink& link, const std::string& kind, const std::string& note, double timeout = 10);
/// A report text for the Zorivode.
void report(const GuardianLink& link, const std::string& text, double timeout = 20);

/// Asks the account to allow an opening; `body` is sent unchanged. Never throws.
AccountAnswer askOpen(const GuardianLink& link, const Json& body, double timeout = 8);
/// Asks the account to allow an administrator window on `dayKey`. Never throws.
AccountAnswer askAdmin(const GuardianLink& link, const std::string& dayKey, int64_t perDay, double timeout = 8);

/// Tells the account of one queued report. A refusal from 400 to 499 other than 401 is taken as
/// delivered (the account will never take that report); the openings of the reply or of that
/// refusal come back when readable. Any other failure is thrown.
std::optional<AccountOpenings> tellAccount(const GuardianLink& link, const std::string& path, const Json& body,
                                           double timeout = 10);

/// Adds this Mac's earned and spent time to the account's pool; the pool from the reply's "earned".
std::optional<EarnedPoolReply> postEarned(const GuardianLink& link, const std::string& periodKey, int64_t earn,
                                          int64_t spend, double timeout = 15);

/// Stores the rules document (its bytes read as UTF-8, invalid sequences replaced); returns the
/// reply's "revision", else the revision sent.
int64_t putRules(const GuardianLink& link, const std::string& document, int64_t revision, const std::string& device,
                 bool byGuardian, double timeout = 15);
/// The account's rules document; nothing when the reply holds no non-empty text "json".
std::optional<SharedRules> getRules(const GuardianLink& link, double timeout = 15);

/// The application inventory's bytes, unchanged, for the Zorivode's page.
void uploadApps(const GuardianLink& link, const std::string& apps, double timeout = 20, double wait = 25);

/// Sends the statistics given as JSON text (an object or an array). Text that is not such a
/// document throws JsonError and nothing is sent.
void stats(const GuardianLink& link, const std::string& json, double timeout = 20);

}  // namespace quindle::GuardianClient
