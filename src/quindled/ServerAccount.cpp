// Asks through the member account: on a Mac that belongs to an account, the protected user's
// openings and administrator windows are decided here first, exactly as without an account, then
// asked of the account, whose answer the engine applies. The local decision stands when the
// account cannot be reached; the account hears of it later through the outbox.
//
// The two engine steps are separate turns of the server queue; the question to the service runs
// on the calling (socket) thread between them, so the timers go on meanwhile. The engine's
// `askingAccount` keeps the tick from opening the pending set before the answer is in.

#include <optional>
#include <string>
#include <utility>

#include "Daemon.h"
#include "Server.h"
#include "base/TextEscape.h"
#include "link/GuardianClientHeartbeat.h"

namespace quindle {

namespace {

enum class Ask { none, open, admin };

Ask askOf(const std::vector<std::string>& words) {
    if (words.empty()) return Ask::none;
    if (words[0] == "open") return Ask::open;
    // "admin" alone means "admin show"; an earlier pending window must not be asked again by it.
    if (words[0] == "admin" && words.size() >= 2 && words[1] != "show" && words[1] != "done" && words[1] != "cancel")
        return Ask::admin;
    return Ask::none;
}

}  // namespace

std::optional<Reply> Server::throughAccount(const std::vector<std::string>& words, uint32_t uid) {
    const Ask ask = askOf(words);
    if (ask == Ask::none) return std::nullopt;

    struct Local {
        GuardianLink link;
        Reply reply;
        std::optional<Json> openBody;
        std::optional<std::pair<std::string, int64_t>> admin;  ///< day key and per-day count
    };
    std::optional<Local> local = queue.sync([&]() -> std::optional<Local> {
        reloadSettingsIfEdited();
        const GuardianLink& link = engine.settings().guardianService;
        if (uid != meUID.load() || !link.isAccepted() || !link.memberVerified() || !engine.accountMode() ||
            options_.simulated)
            return std::nullopt;
        const Date at = now();
        Local l{link, engine.handle(words, Requester::me, at), std::nullopt, std::nullopt};
        if (l.reply.ok) {
            if (ask == Ask::open) {
                l.openBody = engine.openAsk(at, Calendar().utcOffset(at));
                if (l.openBody) engine.setAskingAccount(true);
            } else if (engine.adminPendingAt()) {
                l.admin = std::pair(engine.dayKey(at), engine.settings().admin.perDay);
            }
        }
        persist();
        return l;
    });
    if (!local) return std::nullopt;

    if (!local->openBody && !local->admin) {
        queue.sync([&] {
            engine.requestTick(now());
            persist();
        });
        return local->reply;
    }

    GuardianClient::AccountAnswer answer =
        local->openBody ? GuardianClient::askOpen(local->link, *local->openBody)
                        : GuardianClient::askAdmin(local->link, local->admin->first, local->admin->second);

    return queue.sync([&] {
        const Date at = now();
        engine.setAskingAccount(false);
        // Openings dated beyond reach are no answer the account could give.
        if (answer.openings && !answer.openings->withinReach(at)) answer = GuardianClient::AccountAnswer::unreachable();
        Reply reply = local->reply;
        using Kind = GuardianClient::AccountAnswer::Kind;
        switch (answer.kind) {
        case Kind::granted:
            if (local->openBody) {
                reply = engine.grantedByAccount(answer.openings.value_or(AccountOpenings{}), at);
            } else {
                engine.setAdminFromAccount(true);
                engine.takeAccount(answer.openings.value_or(AccountOpenings{}), at);
            }
            break;
        case Kind::refused:
            if (local->openBody) {
                reply = engine.refusedByAccount(answer.openings, answer.error, at);
            } else {
                engine.dropAdminRequest();
                if (answer.openings) engine.takeAccount(*answer.openings, at);
                system.log(Daemon::stamp() + "  admin refused by the account: " + text::loggedCut(answer.error, text::reasonLogLimit));
                reply = Reply{false, "Not now. " + answer.error};
            }
            break;
        case Kind::unreachable:
            system.log(Daemon::stamp() + "  the account could not be reached; " +
                       (local->openBody ? "the opening" : "the admin window") +
                       " was decided on this Mac and the account hears of it later");
            break;
        }
        engine.requestTick(at);
        persist();
        return reply;
    });
}

}  // namespace quindle
