#include "link/GuardianClientErrors.h"

namespace quindle::GuardianClient {

namespace {
Json objectOrEmpty(Json body) { return body.is_object() ? std::move(body) : Json::object(); }
}  // namespace

Refusal::Refusal(int64_t status, Json body)
    : std::runtime_error(describe(status, body)), status(status), body(objectOrEmpty(std::move(body))) {}

std::string Refusal::describe(int64_t status, const Json& body) {
    if (body.is_object()) {
        auto it = body.find("error");
        if (it != body.end() && it->is_string()) return it->get<std::string>();
    }
    return "HTTP " + std::to_string(status);
}

}  // namespace quindle::GuardianClient
