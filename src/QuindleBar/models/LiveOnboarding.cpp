#include "models/LiveOnboarding.h"

namespace quindle {

namespace {

std::optional<std::string> textAt(const Json& object, const char* key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

AccountSession sessionFrom(const Json& reply, const std::string& email, bool readNew) {
    auto token = textAt(reply, "token");
    if (!token) throw AccountAPI::Failure(LiveOnboarding::noSession, 0);
    bool isNew = false;
    if (readNew) {
        auto made = reply.find("new");
        isNew = made != reply.end() && made->is_boolean() && made->get<bool>();
    }
    return AccountSession{*token, email, isNew};
}

// Each request starts in a statement of its own and is awaited in the next: the compiler cannot
// carry string literals of a co_await expression into the coroutine's frame.
Task<Json> post(const AccountAPI& api, std::string path, Json body) { return api.call("POST", std::move(path), std::move(body)); }
Task<Json> get(const AccountAPI& api, std::string path, std::string token) {
    return api.call("GET", std::move(path), std::nullopt, std::move(token));
}

SignInWay wayOf(const std::string& way) {
    if (way == "password") return SignInWay::password;
    if (way == "code") return SignInWay::code;
    return SignInWay::signup;
}

}  // namespace

// Each operation copies the client before its first wait: the backend may be gone when the
// reply comes, and nothing after a wait looks at it.

Task<SignInWay> LiveOnboarding::lookup(std::string email) {
    const AccountAPI api = api_;
    Task<Json> sent = post(api, "app/v1/signin/lookup", Json{{"email", email}});
    const Json reply = co_await sent;
    co_return wayOf(textAt(reply, "way").value_or(""));
}

Task<> LiveOnboarding::sendCode(std::string email, bool signup) {
    const AccountAPI api = api_;
    Task<Json> sent = post(api, "app/v1/member/code", Json{{"email", email}, {"signup", signup}});
    co_await sent;
}

Task<AccountSession> LiveOnboarding::verify(std::string email, std::string code) {
    const AccountAPI api = api_;
    Task<Json> sent = post(api, "app/v1/member/code/verify", Json{{"email", email}, {"code", code}});
    const Json reply = co_await sent;
    co_return sessionFrom(reply, email, true);
}

Task<SignInResult> LiveOnboarding::signIn(std::string email, std::string password) {
    const AccountAPI api = api_;
    Task<Json> sent = post(api, "app/v1/signin", Json{{"email", email}, {"password", password}});
    const Json reply = co_await sent;
    if (auto token = textAt(reply, "token")) co_return SignInResult{AccountSession{*token, email, false}, ""};
    if (auto half = textAt(reply, "half")) co_return SignInResult{std::nullopt, *half};
    // Neither a session nor a half: taken as a second code wanted, the wizard would ask for a
    // code that nobody sent.
    throw AccountAPI::Failure(noSession, 0);
}

Task<AccountSession> LiveOnboarding::signInCode(std::string half, std::string code, std::string email) {
    const AccountAPI api = api_;
    Task<Json> sent = post(api, "app/v1/signin/code", Json{{"half", half}, {"code", code}});
    const Json reply = co_await sent;
    co_return sessionFrom(reply, email, false);
}

Task<AccountInfo> LiveOnboarding::account(AccountSession session) {
    const AccountAPI api = api_;
    AccountInfo info;
    Task<Json> me = get(api, "app/v1/me", session.token);
    co_await me;
    try {
        Task<Json> sent = get(api, "app/v1/member", session.token);
        const Json member = co_await sent;
        info.guardianEmail = guardianIn(member);
    } catch (const std::exception&) {
        // Without the member's record the account still signs in; its Zorivode is unknown.
    }
    try {
        Task<Json> sent = get(api, "app/v1/rules-doc", session.token);
        const Json doc = co_await sent;
        info.sets = setsIn(doc);
    } catch (const std::exception&) {
        // Likewise for the rules document: no set names.
    }
    co_return info;
}

std::string LiveOnboarding::guardianIn(const Json& member) {
    if (!member.is_object()) return {};
    auto list = member.find("guardians");
    if (list == member.end() || !list->is_array()) return {};
    const Json* chosen = nullptr;
    for (const Json& entry : *list) {
        if (!entry.is_object()) continue;
        if (!chosen) chosen = &entry;
        auto status = entry.find("status");
        if (status != entry.end() && status->is_string() && status->get<std::string>() == "accepted") {
            chosen = &entry;
            break;
        }
    }
    if (!chosen) return {};
    return textAt(*chosen, "email").value_or("");
}

std::vector<std::string> LiveOnboarding::setsIn(const Json& rulesDoc) {
    if (!rulesDoc.is_object()) return {};
    auto text = textAt(rulesDoc, "json");
    if (!text || text->empty()) return {};
    Json doc;
    try {
        doc = Json::parse(*text);
    } catch (const std::exception&) {
        return {};
    }
    if (!doc.is_object()) return {};
    auto sets = doc.find("sets");
    if (sets == doc.end() || !sets->is_array()) return {};
    std::vector<std::string> names;
    for (const Json& entry : *sets) {
        if (!entry.is_object()) return {};
        if (auto name = textAt(entry, "name")) names.push_back(*name);
    }
    return names;
}

}  // namespace quindle
