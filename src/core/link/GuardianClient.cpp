#include "link/GuardianClient.h"

#include <algorithm>

#include "base/Text.h"
#include "link/ServiceReply.h"
#include "link/ServiceTransport.h"

namespace quindle::GuardianClient {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

/// The request's address, or the given failure when it is not one to send to.
std::string url(const GuardianLink& link, std::string_view path, std::string_view refused) {
    auto address = ServiceTransport::address(link.baseURL, path);
    if (!address) throw Failure(std::string(refused));
    return std::move(*address);
}

/// The link's id and key as they stand: a stored key that could not travel as a header makes
/// the transport refuse the whole request, unsent.
void addInstallHeaders(Headers& headers, const GuardianLink& link) {
    headers.emplace_back("x-install-id", link.installID);
    headers.emplace_back("x-install-key", link.installKey);
}

[[noreturn]] void fail(std::string_view message) { throw Failure(std::string(message)); }

/// The transport's failure in its own words; a reply it stopped reading for its size is one
/// that came and was refused.
[[noreturn]] void transportFailed(const ServiceTransport::Outcome& out) {
    if (out.tooLarge) throw RefusedReply(out.error.value_or(std::string(ServiceTransport::replyTooLarge)));
    fail(out.error.value_or(std::string(noResponse)));
}

}  // namespace

std::string answered(long status) { return "the service answered " + std::to_string(status); }

namespace {

/// The JSON core; with `unreadable`, a 2xx body that is no UTF-8 text fails as a reply refused.
Json exchangeJson(const GuardianLink& link, std::string_view method, std::string_view path,
                  const std::optional<Json>& body, double timeout, std::optional<std::string_view> unreadable) {
    ServiceTransport::Exchange exchange;
    exchange.method = std::string(method);
    exchange.url = url(link, path, badURL);
    exchange.timeout = timeout;
    exchange.headers.emplace_back("content-type", "application/json");
    if (link.isSet()) addInstallHeaders(exchange.headers, link);
    if (body) exchange.body = json::write(*body, json::Style::compact);

    auto out = ServiceTransport::send(exchange);
    if (out.refused) fail(badURL);
    if (out.error) transportFailed(out);
    if (out.status == 0) fail(noResponse);
    // The body is read before the status, so a refusal carries what the service said.
    Json reply = ServiceReply::parse(out.data);
    if (out.status < 200 || out.status > 299) throw Refusal(out.status, std::move(reply));
    if (unreadable && !text::isValidUtf8(out.data)) throw RefusedReply(std::string(*unreadable));
    return reply;
}

}  // namespace

Json request(const GuardianLink& link, std::string_view method, std::string_view path,
             const std::optional<Json>& body, double timeout) {
    return exchangeJson(link, method, path, body, timeout, std::nullopt);
}

Json requestReadable(const GuardianLink& link, std::string_view method, std::string_view path,
                     const std::optional<Json>& body, double timeout, std::string_view unreadable) {
    return exchangeJson(link, method, path, body, timeout, unreadable);
}

void post(const GuardianLink& link, std::string_view path, const std::string& bytes, double timeout, double wait) {
    ServiceTransport::Exchange exchange;
    exchange.method = "POST";
    exchange.url = url(link, path, badURL);
    // Giving up after the wait ends the request itself: nothing arrives unseen later.
    exchange.timeout = std::min(timeout, wait);
    exchange.headers.emplace_back("content-type", "application/json");
    addInstallHeaders(exchange.headers, link);
    exchange.body = bytes;

    auto out = ServiceTransport::send(exchange);
    if (out.refused) fail(badURL);
    if (out.timedOut) fail(answered(0));
    if (out.error) transportFailed(out);
    if (out.status < 200 || out.status > 299) fail(answered(out.status));
}

std::string mdmProfile(const GuardianLink& link, double timeout) {
    if (!link.isSet()) fail(notLinked);
    ServiceTransport::Exchange exchange;
    exchange.method = "GET";
    exchange.url = url(link, "/v1/mdm/profile", notLinked);
    exchange.timeout = timeout;
    addInstallHeaders(exchange.headers, link);

    auto out = ServiceTransport::send(exchange);
    if (out.refused) fail(notLinked);
    if (out.error) transportFailed(out);
    if (out.status == 0) fail(noResponse);
    if (out.status == 200) return std::move(out.data);
    Json reply = ServiceReply::parse(out.data);
    // The service's sentence as a refusal shows it: a sentence long, no control character of its own.
    auto said = ServiceReply::text(reply, "error");
    fail(said ? Refusal::describe(out.status, reply) : answered(out.status));
}

void uploadRules(const GuardianLink& link, const std::string& snapshot, double timeout) {
    ServiceTransport::Exchange exchange;
    exchange.method = "POST";
    exchange.url = url(link, "/v1/rules", badURL);
    exchange.timeout = timeout;
    exchange.headers.emplace_back("content-type", "application/json");
    addInstallHeaders(exchange.headers, link);
    exchange.body = snapshot;

    auto out = ServiceTransport::send(exchange);
    if (out.refused) fail(badURL);
    if (out.error) transportFailed(out);
    if (out.status < 200 || out.status > 299) fail(rulesNotTaken);
}

}  // namespace quindle::GuardianClient
