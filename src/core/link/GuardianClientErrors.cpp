#include "link/GuardianClientErrors.h"

#include "base/TextEscape.h"

namespace quindle::GuardianClient {

namespace {
Json objectOrEmpty(Json body) { return body.is_object() ? std::move(body) : Json::object(); }
}  // namespace

Refusal::Refusal(int64_t status, Json body)
    : std::runtime_error(describe(status, body)), status(status), body(objectOrEmpty(std::move(body))) {}

std::string Refusal::describe(int64_t status, const Json& body) {
    if (body.is_object()) {
        auto it = body.find("error");
        // Shown to people and written to logs as it stands, so the service's text carries no
        // control character of its own (a newline forging a line, ESC reaching a terminal), and
        // is no longer than a sentence.
        if (it != body.end() && it->is_string())
            return text::echoed(it->get_ref<const std::string&>(), sentenceLimit);
    }
    return "HTTP " + std::to_string(status);
}

}  // namespace quindle::GuardianClient
