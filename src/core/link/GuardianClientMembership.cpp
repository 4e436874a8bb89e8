/*
 * Registers this Mac with the web service and carries its membership, secret and device-management
 * calls. A registration goes out through a link that holds only the address, and its reply is
 * checked and turned into a new link; the caller must keep that link, since the later calls take
 * their install headers from it. Those calls send one request each and either drop the reply or
 * pass it to a reader. Readers give missing parts a default, but a text over its limit fails the
 * reply as a whole.
 */
#include "link/GuardianClientMembership.h"

#include "link/ServiceReply.h"
#include "link/ServiceTransport.h"

namespace quindle::GuardianClient {

namespace {

using ServiceReply::emailBytes;
using ServiceReply::flag;
using ServiceReply::member;
using ServiceReply::nameBytes;
using ServiceReply::object;
using ServiceReply::text;
using ServiceReply::wordBytes;

/// The text of at most `limit` bytes, else `fallback`; a longer one fails the reply.
std::string textOr(const Json& o, std::string_view key, size_t limit, std::string fallback = {}) {
    return text(o, key, limit).value_or(std::move(fallback));
}

/// A word of the service's that names an entry (a secret's kind, a kind of request): one longer
/// than a word fails the reply, as a text would.
const std::string& word(const std::string& entry, std::string_view what) {
    return ServiceReply::bounded(entry, what, wordBytes);
}

/// The array as a list of words; nothing when it is missing, not an array, or holds another kind.
std::optional<std::vector<std::string>> words(const Json& o, std::string_view key) {
    const Json* v = member(o, key);
    if (!v || !v->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        // One entry of another kind discards the list, so ["a", 3] gives nothing rather than
        // ["a"]. An empty array is still a list, with no words.
        if (!e.is_string()) return std::nullopt;
        // The string made by get lives until this statement ends, so push_back copies it before
        // the reference that word returns goes stale.
        out.push_back(word(e.get<std::string>(), key));
    }
    return out;
}

/// One line for another Mac of the account: "Studio iMac", or "Studio iMac, Zorivode
/// zoe@example.com", with " (invited)" while that Zorivode has not accepted.
std::string otherMacLine(const Json& mac) {
    std::string line = textOr(mac, "deviceName", nameBytes, "Mac");
    const std::string guardian = textOr(mac, "guardianEmail", emailBytes);
    // Without an address the line is the device name alone, and the status is not looked at.
    if (guardian.empty()) return line;
    line += ", Zorivode " + guardian;
    const std::string status = textOr(mac, "guardianStatus", wordBytes);
    // The service's own word is shown, so a status this code does not know still reaches the
    // reader.
    if (status != "accepted") line += " (" + status + ")";
    return line;
}

std::vector<std::string> otherMacs(const Json& reply) {
    const Json* v = member(reply, "otherMacs");
    if (!v || !v->is_array()) return {};
    std::vector<std::string> out;
    for (const auto& mac : *v) {
        // An entry that is no object empties the whole list, including lines already built.
        if (!mac.is_object()) return {};
        out.push_back(otherMacLine(mac));
    }
    return out;
}

std::set<std::string> confirmedKinds(const Json& reply) {
    std::set<std::string> out;
    // Only a JSON true counts: {"a": true, "b": false, "c": "yes"} gives just "a". The length of a
    // kind is checked only when it is confirmed.
    for (const auto& [kind, value] : object(reply, "confirmed").items())
        if (value.is_boolean() && value.get<bool>()) out.insert(word(kind, "confirmed"));
    return out;
}

// Selects, in registered, which address the link takes from the caller and which statuses stand in
// when the reply leaves them out.
enum class Registration { member, join, guardian };

/// The new link of a registration: install id and key from the reply, the rest as each kind of
/// registration sets it.
GuardianLink registered(Registration kind, const std::string& baseURL, const Json& reply, const std::string& email) {
    auto id = text(reply, "installId");
    auto key = text(reply, "installKey");
    // A 2xx body that is text but no JSON object arrives here as {} and ends as a plain Failure,
    // not as a RefusedReply.
    if (!id || !key) throw Failure(std::string(noInstallID));
    // Both go out as headers of every later request: what cannot travel as one is no id at all,
    // and is never kept; nor is an empty one, which names no install (the link would not even
    // count as set). The service did answer, so the reply is refused rather than the service
    // called unreachable.
    for (const auto& [value, name] : {std::pair{&*id, "installId"}, std::pair{&*key, "installKey"}}) {
        // The bound is the transport's header limit rather than a word's, because these values
        // travel as headers. It runs before the check for emptiness and form, so an overlong value
        // fails with the length error.
        ServiceReply::bounded(*value, name, ServiceTransport::maxHeaderBytes);
        if (value->empty() || !ServiceTransport::headerValue(*value)) throw RefusedReply(std::string(noInstallID));
    }
    // Filled only after both values have passed, so no link with an unusable id or key leaves this
    // function.
    GuardianLink link;
    link.baseURL = baseURL;
    link.installID = *id;
    link.installKey = *key;
    switch (kind) {
        // The member's address is the one sent, not one from the reply. The status is fixed at
        // "none" whatever the reply says of it.
        case Registration::member:
            link.memberEmail = email;
            link.memberStatus = textOr(reply, "memberStatus", wordBytes, "unverified");
            link.status = "none";
            break;
        // The email argument is empty for this kind and stays unused. The other side's address can
        // only come from the reply, and the member defaults to "verified" where a new member
        // defaults to "unverified".
        case Registration::join:
            link.memberStatus = textOr(reply, "memberStatus", wordBytes, "verified");
            link.guardianEmail = textOr(reply, "guardianEmail", emailBytes);
            link.status = textOr(reply, "guardianStatus", wordBytes, "none");
            break;
        // Takes the address that was sent and leaves the member's fields as a fresh link has them.
        case Registration::guardian:
            link.guardianEmail = email;
            link.status = textOr(reply, "guardianStatus", wordBytes, "invited");
            break;
    }
    return link;
}

/// The link that a registration sends through: the address alone, so no install headers.
GuardianLink unregistered(const std::string& baseURL) {
    GuardianLink link;
    link.baseURL = baseURL;
    return link;
}

}  // namespace

// ---- readers

Me readMe(const Json& reply) {
    // The parts are read independently, so one that is missing does not disturb the others. An
    // overlong text throws, and then no record is returned at all.
    Me me;
    me.guardianStatus = textOr(reply, "guardianStatus", wordBytes);
    me.guardianEmail = textOr(reply, "guardianEmail", emailBytes);
    me.memberEmail = textOr(reply, "memberEmail", emailBytes);
    me.memberStatus = textOr(reply, "memberStatus", wordBytes);
    me.confirmed = confirmedKinds(reply);
    // The set drops repeats: ["a", "b", "a"] leaves two kinds. A list that words turns down leaves
    // it empty.
    if (auto offered = words(reply, "offered")) me.offered = std::set<std::string>(offered->begin(), offered->end());
    me.otherMacs = otherMacs(reply);
    auto pending = pendingChange(reply);
    // Only the address is moved out, so the date can still be read on the next line.
    me.pendingGuardian = std::move(pending.address);
    me.pendingGuardianAt = pending.at;

    const Json& mdm = object(reply, "mdm");
    me.mdmAvailable = flag(mdm, "available");
    me.mdmEnrolled = flag(mdm, "enrolled");
    me.recoveryLock = textOr(mdm, "recoveryLock", wordBytes);
    me.recoveryLockWhy = textOr(mdm, "why", ServiceReply::sentenceBytes);

    const Json* escrowValue = member(reply, "escrow");
    // The presence of the object is the signal, so an empty {} also sets the flag. The contact
    // fields below cannot serve for this, since they may be empty either way.
    me.escrow = escrowValue && escrowValue->is_object();
    const Json& escrow = object(reply, "escrow");
    me.contact = textOr(escrow, "contact", emailBytes);
    me.contactStatus = textOr(escrow, "contactStatus", wordBytes);
    // A delay that is no whole number is skipped: {"a": 3600, "b": "soon"} keeps only "a" with
    // 3600 seconds.
    for (const auto& [kind, value] : object(escrow, "delays").items())
        if (auto seconds = ServiceReply::whole(&value)) me.escrowDelays[word(kind, "delays")] = *seconds;

    me.ownPassword = readOwnPassword(reply);
    return me;
}

std::optional<OwnPasswordBlob> readOwnPassword(const Json& reply) {
    const Json* v = member(reply, "ownPassword");
    if (!v || !v->is_object()) return std::nullopt;
    auto ciphertext = text(*v, "ciphertext");
    auto iv = text(*v, "iv");
    auto salt = text(*v, "salt");
    // All three parts are needed, so a partial blob counts as no password. Only their presence as
    // texts is checked here, not whether they decode.
    if (!ciphertext || !iv || !salt) return std::nullopt;
    return OwnPasswordBlob{*ciphertext, *iv, *salt};
}

PendingChange pendingChange(const Json& reply) {
    const Json& change = object(reply, "guardianChange");
    auto address = text(change, "email", emailBytes);
    // A date without an address is dropped, so callers can take an empty address to mean that no
    // change is pending.
    if (!address) return {};
    return PendingChange{*address, ServiceReply::date(change, "appliesAt")};
}

Named readNamed(const Json& reply) {
    auto pending = pendingChange(reply);
    // A reply without a status reads as "invited".
    return Named{textOr(reply, "guardianStatus", wordBytes, "invited"), std::move(pending.address), pending.at};
}

Enrolled readEnrolled(const Json& reply, const std::string& contactSent) {
    const Json& escrow = object(reply, "escrow");
    auto pending = pendingChange(reply);
    Enrolled out;
    out.status = textOr(reply, "guardianStatus", wordBytes);
    out.contact = textOr(escrow, "contact", emailBytes, contactSent);
    // If the reply says nothing of the contact, what was sent decides: a contact sent gives that
    // contact with "named", none sent gives an empty one with "none".
    out.contactStatus = textOr(escrow, "contactStatus", wordBytes, contactSent.empty() ? "none" : "named");
    // A date only when the service itself takes over from a person after the loosening wait.
    if (pending.address == escrowGuardianEmail) out.pendingAt = pending.at;
    return out;
}

Release readRelease(const Json& reply) {
    // A missing "lockClear" also reads as "none", so the caller cannot tell it from a "none" the
    // service sent.
    return Release{flag(reply, "enrolled"), textOr(reply, "lockClear", wordBytes, "none")};
}

// ---- registration

GuardianLink registerMember(const std::string& baseURL, const std::string& memberEmail, const std::string& name,
                            const std::string& deviceName, double timeout) {
    Json body{{"memberEmail", memberEmail}, {"name", name}, {"deviceName", deviceName}};
    // A body that is no UTF-8 text fails here as a RefusedReply. Through plain request it would
    // read as {} and end in registered as an ordinary Failure with the same text.
    Json reply = requestReadable(unregistered(baseURL), "POST", "/v1/installs", body, timeout, noInstallID);
    return registered(Registration::member, baseURL, reply, memberEmail);
}

GuardianLink join(const std::string& baseURL, const std::string& sessionToken, const std::string& name,
                  const std::string& deviceName, double timeout) {
    // The session token travels in the body, as this Mac has no install headers to identify it
    // yet.
    Json body{{"sessionToken", sessionToken}, {"name", name}, {"deviceName", deviceName}};
    Json reply = requestReadable(unregistered(baseURL), "POST", "/v1/installs/join", body, timeout, noInstallID);
    return registered(Registration::join, baseURL, reply, {});
}

GuardianLink registerGuardian(const std::string& baseURL, const std::string& guardianEmail, const std::string& userName,
                              const std::string& deviceName, double timeout) {
    // The path is the one registerMember uses; only the body's fields tell the two registrations
    // apart.
    Json body{{"guardianEmail", guardianEmail}, {"userName", userName}, {"deviceName", deviceName}};
    Json reply = requestReadable(unregistered(baseURL), "POST", "/v1/installs", body, timeout, noInstallID);
    return registered(Registration::guardian, baseURL, reply, guardianEmail);
}

// ---- the member and the Zorivode

void nameMember(const GuardianLink& link, const std::string& memberEmail, const std::string& name, double timeout) {
    request(link, "POST", "/v1/installs/member", Json{{"memberEmail", memberEmail}, {"name", name}}, timeout);
}

void resendCode(const GuardianLink& link, double timeout) {
    request(link, "POST", "/v1/installs/code", std::nullopt, timeout);
}

std::string verify(const GuardianLink& link, const std::string& code, double timeout) {
    // A refused code throws a Refusal, so an empty result means only that the accepted reply named
    // no status.
    return textOr(request(link, "POST", "/v1/installs/verify", Json{{"code", code}}, timeout), "guardianStatus", wordBytes);
}

Named nameGuardian(const GuardianLink& link, const std::string& email, int64_t delay, double timeout) {
    // The delay goes out in seconds as given; no range is checked here.
    Json body{{"guardianEmail", email}, {"delaySeconds", delay}};
    return readNamed(request(link, "POST", "/v1/installs/guardian", body, timeout));
}

Enrolled enrolEscrow(const GuardianLink& link, const std::string& contact, const std::optional<std::string>& period,
                     double timeout) {
    // The path is that of nameGuardian, with "escrow" in place of an address.
    Json body{{"escrow", true}};
    // An empty contact is left out rather than sent as "". A period that is present but empty is
    // still sent.
    if (!contact.empty()) body["contact"] = contact;
    if (period) body["period"] = *period;
    return readEnrolled(request(link, "POST", "/v1/installs/guardian", body, timeout), contact);
}

// ---- the install's state

Me me(const GuardianLink& link, double timeout) {
    return readMe(request(link, "GET", "/v1/installs/me", std::nullopt, timeout));
}

StatusAndConfirmed statusAndConfirmed(const GuardianLink& link, double timeout) {
    Json reply = request(link, "GET", "/v1/installs/me", std::nullopt, timeout);
    // Both values come from one reply, so they belong to the same moment. The other fields are not
    // read, so an overlong name there fails me but not this call.
    return StatusAndConfirmed{textOr(reply, "guardianStatus", wordBytes), confirmedKinds(reply)};
}

std::string status(const GuardianLink& link, double timeout) {
    return textOr(request(link, "GET", "/v1/installs/me", std::nullopt, timeout), "guardianStatus", wordBytes);
}

// ---- secrets

void offer(const GuardianLink& link, const std::string& kind, const std::string& value, double timeout) {
    // The reply is dropped; returning without a throw means the service answered 2xx.
    request(link, "POST", "/v1/secrets", Json{{"kind", kind}, {"value", value}}, timeout);
}

void withdraw(const GuardianLink& link, const std::string& kind, double timeout) {
    // The kind travels in the body of the DELETE, not in the path.
    request(link, "DELETE", "/v1/secrets", Json{{"kind", kind}}, timeout);
}

void confirmed(const GuardianLink& link, const std::string& kind, double timeout) {
    // Sends the kind alone, never the secret's value.
    request(link, "POST", "/v1/secrets/confirmed", Json{{"kind", kind}}, timeout);
}

void summary(const GuardianLink& link, const std::string& text, double timeout) {
    request(link, "POST", "/v1/summary", Json{{"text", text}}, timeout);
}

void ownPasswordResult(const GuardianLink& link, bool ok, const std::string& text, double timeout) {
    request(link, "POST", "/v1/own-password/result", Json{{"ok", ok}, {"text", text}}, timeout);
}

// ---- device management and leaving

Release releaseManagement(const GuardianLink& link, double timeout) {
    // Sends an empty object, where resendCode sends no body at all.
    return readRelease(request(link, "POST", "/v1/mdm/release", Json::object(), timeout));
}

std::string releaseStatus(const GuardianLink& link, double timeout) {
    // Asks on the same path with GET, which starts no release of its own.
    return textOr(request(link, "GET", "/v1/mdm/release", std::nullopt, timeout), "lockClear", wordBytes, "none");
}

void left(const GuardianLink& link, double timeout) {
    // Tells the service only: the link is const here, so clearing the local one is left to the
    // caller.
    request(link, "POST", "/v1/leave", Json{{"done", true}}, timeout);
}

}  // namespace quindle::GuardianClient
