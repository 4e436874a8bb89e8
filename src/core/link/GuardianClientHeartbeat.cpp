/*
 * Wraps the calls of a registered Mac: an operation builds its JSON body, sends it through the
 * client core's request and hands the reply to a reader that turns it into a record. No state is
 * kept, so calls depend on one another only through what the caller passes on. The two questions
 * share one helper that turns failures into an answer, and tellAccount takes some refusals as
 * success; elsewhere the core's exceptions reach the caller. The inventory alone skips JSON and
 * goes out as raw bytes.
 */
#include "link/GuardianClientHeartbeat.h"

#include "link/ServiceReply.h"

namespace quindle::GuardianClient {

namespace {

using ServiceReply::member;
using ServiceReply::text;
using ServiceReply::whole;

std::optional<AccountOpenings> openingsOf(const Json& reply) { return AccountOpenings::fromService(member(reply, "openings")); }

/// The shared answer rule of the two questions.
AccountAnswer ask(const GuardianLink& link, const std::string& path, const Json& body, double timeout) {
    try {
        const Json reply = request(link, "POST", path, body, timeout);
        // A 2xx without readable openings is not taken as a yes, because a granted answer promises
        // that its openings are present.
        if (auto openings = openingsOf(reply)) return AccountAnswer::granted(std::move(*openings));
        return AccountAnswer::unreachable();
    } catch (const Refusal& refusal) {
        // Only a 409 that has an "openings" member is a decision. A bare 409, a 401 or a 500 falls
        // through to unreachable, while a 409 whose openings cannot be read still refuses, with
        // none attached.
        if (refusal.status == 409 && member(refusal.body, "openings"))
            return AccountAnswer::refused(refusal.description(), openingsOf(refusal.body));
        return AccountAnswer::unreachable();
    } catch (...) {
        return AccountAnswer::unreachable();
    }
}

/// The bytes as UTF-8 text, each invalid sequence replaced by U+FFFD.
std::string asUTF8(const std::string& bytes) {
    // The round trip does the repair: dump replaces invalid bytes while it quotes and escapes, and
    // parse undoes the quoting, so valid text comes back unchanged.
    const std::string quoted = Json(bytes).dump(-1, ' ', false, Json::error_handler_t::replace);
    return Json::parse(quoted).get<std::string>();
}

}  // namespace

// ---- readers

std::vector<RemoteCommand> readCommands(const Json& reply) {
    std::vector<RemoteCommand> out;
    const Json* commands = member(reply, "commands");
    if (!commands || !commands->is_array()) return out;
    for (const Json& entry : *commands) {
        auto id = text(entry, "id");
        const Json* words = member(entry, "words");
        if (!id || !words || !words->is_array()) continue;
        RemoteCommand command{*id, {}};
        // One word that is no text drops the whole command, since leaving it out would shift the
        // rest: ["a", 5, "b"] must not become ["a", "b"]. Later commands are still read.
        bool allTexts = true;
        for (const Json& word : *words) {
            if (!word.is_string()) {
                allTexts = false;
                break;
            }
            command.words.push_back(word.get<std::string>());
        }
        if (allTexts) out.push_back(std::move(command));
    }
    return out;
}

std::optional<EarnedPoolReply> readEarnedPool(const Json* value) {
    if (!value || !value->is_object()) return std::nullopt;
    auto periodKey = text(*value, "periodKey", ServiceReply::wordBytes);
    if (!periodKey) return std::nullopt;
    // A missing count reads as 0, so a pool with only a period key is still a pool.
    return EarnedPoolReply{*periodKey, whole(*value, "earned").value_or(0), whole(*value, "spent").value_or(0)};
}

PingReply readPing(const Json& reply) {
    PingReply ping;
    ping.rulesRevision = whole(reply, "rulesRevision").value_or(0);
    ping.rulesDevice = text(reply, "rulesDevice", ServiceReply::nameBytes).value_or("");
    ping.commands = readCommands(reply);
    ping.earned = readEarnedPool(member(reply, "earned"));
    ping.openings = openingsOf(reply);
    return ping;
}

// ---- operations

PingReply ping(const GuardianLink& link, double timeout) {
    return readPing(request(link, "POST", "/v1/ping", std::nullopt, timeout));
}

void report(const GuardianLink& link, const std::string& command, bool ok, const std::string& text, double timeout) {
    request(link, "POST", "/v1/commands/result", Json{{"id", command}, {"ok", ok}, {"text", text}}, timeout);
}

void event(const GuardianLink& link, const std::string& kind, const std::string& note, double timeout) {
    request(link, "POST", "/v1/events", Json{{"kind", kind}, {"note", note}}, timeout);
}

void report(const GuardianLink& link, const std::string& text, double timeout) {
    request(link, "POST", "/v1/reports", Json{{"text", text}}, timeout);
}

AccountAnswer askOpen(const GuardianLink& link, const Json& body, double timeout) {
    return ask(link, "/v1/openings/open", body, timeout);
}

AccountAnswer askAdmin(const GuardianLink& link, const std::string& dayKey, int64_t perDay, double timeout) {
    return ask(link, "/v1/openings/admin", Json{{"dayKey", dayKey}, {"perDay", perDay}}, timeout);
}

std::optional<AccountOpenings> tellAccount(const GuardianLink& link, const std::string& path, const Json& body,
                                           double timeout) {
    try {
        return openingsOf(request(link, "POST", path, body, timeout));
    } catch (const Refusal& refusal) {
        // A 404 counts as delivered, but a 401 or a 500 is rethrown so the caller can keep the
        // report. An empty result therefore does not tell acceptance from refusal.
        if (refusal.status >= 400 && refusal.status <= 499 && refusal.status != 401) return openingsOf(refusal.body);
        throw;
    }
}

std::optional<EarnedPoolReply> postEarned(const GuardianLink& link, const std::string& periodKey, int64_t earn,
                                          int64_t spend, double timeout) {
    const Json reply =
        request(link, "POST", "/v1/earned", Json{{"periodKey", periodKey}, {"earn", earn}, {"spend", spend}}, timeout);
    // Nothing here means that a 2xx reply held no readable pool; a failed post throws instead.
    return readEarnedPool(member(reply, "earned"));
}

int64_t putRules(const GuardianLink& link, const std::string& document, int64_t revision, const std::string& device,
                 bool byGuardian, double timeout) {
    const Json body{{"json", asUTF8(document)},
                    {"revision", revision},
                    {"device", device},
                    {"by", byGuardian ? "guardian" : "person"}};
    // Revision 7 answered by {} returns 7.
    return whole(request(link, "PUT", "/v1/rules-doc", body, timeout), "revision").value_or(revision);
}

std::optional<SharedRules> getRules(const GuardianLink& link, double timeout) {
    const Json reply = request(link, "GET", "/v1/rules-doc", std::nullopt, timeout);
    auto document = text(reply, "json");
    // An empty document counts as none, so a caller never receives blank rules.
    if (!document || document->empty()) return std::nullopt;
    return SharedRules{*document, whole(reply, "revision").value_or(0),
                       text(reply, "device", ServiceReply::nameBytes).value_or("")};
}

void uploadApps(const GuardianLink& link, const std::string& apps, double timeout, double wait) {
    // The bytes are not parsed here, so malformed JSON would be sent as it stands. The shorter of
    // the two limits ends the call, 20 seconds by default.
    post(link, "/v1/apps", apps, timeout, wait);
}

void stats(const GuardianLink& link, const std::string& json, double timeout) {
    Json parsed = json::parse(json);
    // A lone number such as 5 parses as JSON, so the kind is checked too, before anything is sent.
    if (!parsed.is_object() && !parsed.is_array()) throw JsonError("statistics are not a JSON object or array");
    request(link, "POST", "/v1/stats", Json{{"stats", std::move(parsed)}}, timeout);
}

}  // namespace quindle::GuardianClient
