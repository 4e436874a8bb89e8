#include "models/AccountAPI.h"

#include <functional>
#include <utility>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "link/ServiceTransport.h"

namespace quindle {

std::string AccountAPI::sentence(std::string_view said) {
    // Enough bytes for the characters kept, so a long text is not walked to its end.
    const size_t bytes = (sentenceLimit + 1) * 16;
    bool longer = said.size() > bytes;
    std::u32string first;
    for (char32_t c : text::codePoints(said.substr(0, bytes))) {
        // Every kind of line end ends the sentence: NEL and the separators as well as CR and LF.
        if (c == U'\n' || c == U'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029) {
            longer = false;
            break;
        }
        // Any other control (ESC, the C1 codes) is dropped: the screen shows words, not commands;
        // so is an invisible format control, which would make the words read in another order.
        if ((!text::breaksOrControls(c) && !text::invisibleFormat(c)) || c == U'\t') first.push_back(c);
    }
    std::string line = text::trimWhitespace(text::fromCodePoints(first));
    if (!longer && text::characterCount(line) <= sentenceLimit) return line;
    return text::trimWhitespace(text::prefixCharacters(line, sentenceLimit)) + "\u2026";
}

Json AccountAPI::exchange(const std::string& base, double timeout, const std::string& method, const std::string& path,
                          const std::optional<std::string>& body, const std::optional<std::string>& token) {
    // The transport keeps a base's trailing "/" on purpose; here the path is one component below
    // the base, so "https://host/" and "https://host" ask for the same address.
    std::string trimmed = base;
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
    // A simulated Mac names no service at all: that, not an address's scheme, is why nothing goes
    // out, and the words say so.
    if (text::trimWhitespace(base).empty()) throw TransportError(noBase);
    auto url = ServiceTransport::address(trimmed, "/" + path);
    if (!url) throw TransportError(insecureBase);
    if (token && text::hasControl(*token)) throw Failure(unsendableToken, 0);

    ServiceTransport::Exchange request{method, *url, {{"content-type", "application/json"}}, body, timeout};
    if (token) request.headers.emplace_back("authorization", "Bearer " + *token);
    const auto out = ServiceTransport::send(request);
    if (out.refused) throw TransportError(insecureBase);
    if (out.error) throw TransportError(*out.error);

    Json reply = Json::object();
    try {
        Json parsed = Json::parse(out.data);
        if (parsed.is_object()) reply = std::move(parsed);
    } catch (const std::exception&) {
        // A body that is no JSON reads as an empty object; the status decides.
    }
    if (out.status >= 200 && out.status <= 299) return reply;
    auto said = reply.find("error");
    std::string shown = said != reply.end() && said->is_string() ? sentence(said->get<std::string>()) : "";
    // A sentence with nothing on its first line says no more than the status.
    if (shown.empty()) shown = "The service answered " + std::to_string(out.status) + ".";
    throw Failure(std::move(shown), out.status);
}

namespace {

/// The exchange as work for the thread pool. Made outside the coroutine: the compiler mishandles
/// lambdas that capture a coroutine's parameters inside its body.
OffThread<std::function<Json()>> sending(std::string base, double timeout, std::string method, std::string path,
                                         std::optional<std::string> bytes, std::optional<std::string> token) {
    std::function<Json()> work = [base = std::move(base), timeout, method = std::move(method), path = std::move(path),
                                  bytes = std::move(bytes), token = std::move(token)] {
        return AccountAPI::exchange(base, timeout, method, path, bytes, token);
    };
    return offThread(std::move(work), 1);
}

}  // namespace

Task<Json> AccountAPI::call(std::string method, std::string path, std::optional<Json> body,
                            std::optional<std::string> token) const {
    // Serialised here, on the calling thread, so a body that cannot be written fails unsent.
    std::optional<std::string> bytes;
    if (body) bytes = body->dump();
    auto pending = sending(base, timeout, std::move(method), std::move(path), std::move(bytes), std::move(token));
    Json reply = co_await pending;
    co_return reply;
}

}  // namespace quindle
