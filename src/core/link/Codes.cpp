// The kept-code records as the service describes them, and the `codes` command that relays the
// member's requests to the service.

#include <charconv>
#include <exception>

#include "link/CodeShown.h"
#include "link/CodesCommand.h"
#include "link/GuardianClient.h"
#include "link/KeptCode.h"
#include "link/KeptCodes.h"
#include "link/ServiceReply.h"

namespace quindle {

namespace {

using ServiceReply::boolean;
using ServiceReply::date;
using ServiceReply::member;
using ServiceReply::text;
using ServiceReply::whole;

}  // namespace

// The id is the one field a record can't do without: the later requests name the code by it. Every
// other field that can't be read keeps the default from the struct or stays empty, so a sparse
// record still gives a usable code.
std::optional<KeptCode> KeptCode::fromService(const Json& value) {
    if (!value.is_object() || value.empty()) return std::nullopt;
    auto id = text(value, "id");
    if (!id) return std::nullopt;
    KeptCode code;
    code.id = *id;
    code.label = text(value, "label").value_or(code.label);
    code.digits = whole(value, "digits").value_or(code.digits);
    code.state = text(value, "state").value_or(code.state);
    code.readyAt = date(value, "readyAt");
    code.askedAt = date(value, "askedAt");
    code.showUntil = date(value, "showUntil");
    code.reads = whole(value, "reads").value_or(code.reads);
    code.readsBeforeRotate = whole(value, "readsBeforeRotate").value_or(code.readsBeforeRotate);
    // A change still to come arrives as a nested object. Its two parts are read separately, so one
    // can be set without the other; CodesCopy::pendingReads speaks only when both are there.
    if (const Json* change = member(value, "readsChange"); change && change->is_object()) {
        code.pendingReads = whole(*change, "reads");
        code.pendingReadsAt = date(*change, "appliesAt");
    }
    code.deleteAt = date(value, "deleteAt");
    code.newCode = boolean(value, "newCode").value_or(false);
    code.lastReadAt = date(value, "lastReadAt");
    code.unreadable = boolean(value, "unreadable").value_or(false);
    return code;
}

// Anything but an object gives the default list. An entry without an id is skipped rather than
// failing the rest, so the list can be shorter than the service's array, though in the same order.
KeptCodes KeptCodes::fromService(const Json& value) {
    KeptCodes list;
    if (!value.is_object()) return list;
    list.available = boolean(value, "available").value_or(false);
    list.delay = whole(value, "delay").value_or(list.delay);
    list.name = text(value, "name").value_or("");
    if (const Json* codes = member(value, "codes"); codes && codes->is_array())
        for (const Json& entry : *codes)
            if (auto code = KeptCode::fromService(entry)) list.codes.push_back(std::move(*code));
    return list;
}

std::optional<CodeShown> CodeShown::fromService(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto shown = text(value, "value");
    if (!shown) return std::nullopt;
    CodeShown out;
    out.value = *shown;
    // A record that can't be read leaves `code` empty but does not cost the caller the value.
    if (const Json* code = member(value, "code")) out.code = KeptCode::fromService(*code);
    out.newValue = text(value, "newValue");
    return out;
}

namespace CodesCommand {

namespace {

/// A whole number written in decimal, with an optional sign, and nothing else.
std::optional<int64_t> wholeNumber(const std::string& word) {
    // The sign is taken off by hand because std::from_chars does not accept a leading plus.
    std::string_view digits = word;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Two ways to fail: `error` catches a number too large for 64 bits, and `end` catches trailing
    // text, as in "6x", where parsing stops after the 6.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return negative ? -value : value;
}

// Text of nothing but blanks returns early, since there is no first character to cut from. For "
// a b " first is 2 and last is 4, so 3 characters are kept: "a b".
std::string trimmed(const std::string& s) {
    constexpr std::string_view space = " \t\n\r\v\f";
    const auto first = s.find_first_not_of(space);
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

Call withID(std::string path, const std::string& id) {
    return Call{"POST", std::move(path), std::map<std::string, Json>{{"id", id}}};
}

}  // namespace

// Builds the request without touching the link, so bad words are found before any connection. No
// words at all means "list". Words beyond those a subcommand uses are ignored, except for "add",
// which takes them all into the label.
std::optional<Call> call(const std::vector<std::string>& words) {
    const std::string sub = words.empty() ? "list" : words[0];
    const std::string id = words.size() > 1 ? words[1] : "";

    if (sub == "list") return Call{"GET", "/v1/codes", std::nullopt};
    if (sub == "add") {
        if (words.size() < 3) return std::nullopt;
        auto digits = wholeNumber(words[1]);
        if (!digits || *digits < 4 || *digits > 8) return std::nullopt;
        std::string label;
        // The label arrives split at its spaces and is joined again from the third word on: add,
        // 6, Screen, Time gives "Screen Time".
        for (size_t i = 2; i < words.size(); ++i) label += (i > 2 ? " " : "") + words[i];
        label = trimmed(label);
        if (label.empty()) return std::nullopt;
        return Call{"POST", "/v1/codes", std::map<std::string, Json>{{"digits", *digits}, {"label", label}}};
    }
    // These subcommands are also the last part of their path. `sub` goes into the path only after
    // matching one of the fixed words, so typed text never shapes it.
    for (const char* plain : {"confirm", "ask", "cancel", "reveal", "hide", "delete"})
        if (sub == plain) {
            if (id.empty()) return std::nullopt;
            return withID("/v1/codes/" + sub, id);
        }
    if (sub == "undelete") {
        if (id.empty()) return std::nullopt;
        return withID("/v1/codes/delete/cancel", id);
    }
    if (sub == "reads") {
        if (words.size() < 3) return std::nullopt;
        int64_t reads = 0;
        // "never" travels as 0, and a typed 0 means the same. 11 or -1 gives no request.
        if (words[2] != "never") {
            auto count = wholeNumber(words[2]);
            if (!count || *count < 0 || *count > 10) return std::nullopt;
            reads = *count;
        }
        return Call{"POST", "/v1/codes/reads", std::map<std::string, Json>{{"id", id}, {"reads", reads}}};
    }
    return std::nullopt;
}

Reply run(const GuardianLink& link, const std::vector<std::string>& words, double timeout) {
    auto request = call(words);
    if (!request) return Reply{false, std::string(usage)};
    if (!link.isSet()) return Reply{false, std::string(notSetUp)};
    if (!link.memberVerified()) return Reply{false, std::string(notVerified)};
    try {
        // Stays empty for "list", whose GET carries no body.
        std::optional<Json> body;
        if (request->body) body = Json(*request->body);
        const Json reply = GuardianClient::request(link, request->method, request->path, body, timeout);
        return Reply{true, json::write(reply, json::Style::compact)};
    } catch (const GuardianClient::Refusal& refusal) {
        // The specific handlers stand before the general one, which would otherwise take whatever
        // derives from std::exception and hide the service's own words.
        return Reply{false, refusal.description()};
    } catch (const GuardianClient::RefusedReply& refused) {
        return Reply{false, std::string(replyRefused) + " (" + refused.description() + ")."};
    } catch (const std::exception&) {
        // Every other standard exception ends here, so a failure while writing the reply as JSON
        // also reads as unreachable.
        return Reply{false, std::string(unreachable)};
    }
}

}  // namespace CodesCommand

}  // namespace quindle
