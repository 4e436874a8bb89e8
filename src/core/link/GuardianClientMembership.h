#pragma once
// The web-service calls that tie this Mac to a member and a Zorivode, read back what the service
// knows about the install, put secrets on the Zorivode's page and take them off, and release
// device management. Each is one call through `GuardianClient::request` (the profile download
// through its own transport, link/GuardianClient.h) and throws its errors; replies are read
// leniently by the readers below, which tests and the fuzz target call on their own; only a text
// longer than its kind allows (an address of more than 254 bytes) fails a reply.
//
//   operation            method and path                 body                                   limit
//   registerMember       POST /v1/installs               memberEmail, name, deviceName            20 s
//   join                 POST /v1/installs/join          sessionToken, name, deviceName           20 s
//   registerGuardian     POST /v1/installs               guardianEmail, userName, deviceName      20 s
//   nameMember           POST /v1/installs/member        memberEmail, name                        15 s
//   resendCode           POST /v1/installs/code          none                                     15 s
//   verify               POST /v1/installs/verify        code                                     15 s
//   nameGuardian         POST /v1/installs/guardian      guardianEmail, delaySeconds              15 s
//   enrolEscrow          POST /v1/installs/guardian      escrow: true, [contact], [period]        20 s
//   me, statusAndConfirmed, status   GET /v1/installs/me none                                     10 s
//   offer                POST /v1/secrets                kind, value                              15 s
//   withdraw             DELETE /v1/secrets              kind                                     15 s
//   confirmed            POST /v1/secrets/confirmed      kind                                     15 s
//   summary              POST /v1/summary                text                                     15 s
//   ownPasswordResult    POST /v1/own-password/result    ok, text                                 15 s
//   releaseManagement    POST /v1/mdm/release            {}                                       20 s
//   releaseStatus        GET /v1/mdm/release             none                                     15 s
//   left                 POST /v1/leave                  done: true                               15 s
//
// The three registrations send through a link that holds only the base address, so no install
// headers go out; they fail with "the service gave no install id" unless the reply holds the
// texts "installId" and "installKey", each fit to be sent as a header later (not empty,
// printable ASCII, no line break): a key that would add a header line of the service's choosing
// is never stored. One that is there but unfit, or a reply that is no UTF-8 text at all, fails
// as a RefusedReply: "the service sent an installKey of more than 4096 bytes" for one too long
// for a header, else "the service gave no install id".

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "base/Json.h"
#include "base/Time.h"
#include "link/GuardianClient.h"
#include "link/GuardianClientEnrolled.h"
#include "link/GuardianClientMe.h"
#include "link/GuardianClientNamed.h"
#include "rules/GuardianLink.h"

namespace quindle::GuardianClient {

/// A registration whose reply gives no usable install id and key.
inline constexpr std::string_view noInstallID = "the service gave no install id";

/// A change of Zorivode waiting at the service: the address (empty when none) and, when the
/// service said, when it takes effect.
struct PendingChange {
    std::string address;
    std::optional<Date> at;

    bool operator==(const PendingChange&) const = default;
};

/// What releasing device management answered.
struct Release {
    bool enrolled = false;           ///< the Mac was enrolled, so the service releases it
    std::string lockClear = "none";  ///< the Recovery Lock's state

    bool operator==(const Release&) const = default;
};

/// The Zorivode's status and the kinds of secret the Zorivode confirmed.
struct StatusAndConfirmed {
    std::string status;
    std::set<std::string> confirmed;

    bool operator==(const StatusAndConfirmed&) const = default;
};

// ---- readers of replies: any shape takes the defaults, but a text longer than its kind allows
// (`ServiceReply::emailBytes`, `wordBytes`, `nameBytes`, `sentenceBytes`) fails the whole reply
// with Failure(`ServiceReply::tooLong`), so nothing of it is kept

/// The reply of "/v1/installs/me".
Me readMe(const Json& reply);
/// The reply's "ownPassword": present only as an object with the texts "ciphertext", "iv", "salt".
std::optional<OwnPasswordBlob> readOwnPassword(const Json& reply);
/// The reply's "guardianChange" object: its "email" text and "appliesAt" number (seconds since
/// 1970). No address (and no date) without an "email" text.
PendingChange pendingChange(const Json& reply);
/// The reply to naming a Zorivode; the status is "invited" unless the reply says.
Named readNamed(const Json& reply);
/// The reply to making the service the Zorivode, given the contact that was sent (may be empty).
Enrolled readEnrolled(const Json& reply, const std::string& contactSent);
/// The reply to releasing device management.
Release readRelease(const Json& reply);

// ---- registration: each returns a new link for the caller to store

GuardianLink registerMember(const std::string& baseURL, const std::string& memberEmail, const std::string& name,
                            const std::string& deviceName, double timeout = 20);
GuardianLink join(const std::string& baseURL, const std::string& sessionToken, const std::string& name,
                  const std::string& deviceName, double timeout = 20);
/// Registration under the Zorivode's address (named `register` by the service; that word is
/// taken in C++).
GuardianLink registerGuardian(const std::string& baseURL, const std::string& guardianEmail, const std::string& userName,
                              const std::string& deviceName, double timeout = 20);

// ---- the member and the Zorivode

void nameMember(const GuardianLink& link, const std::string& memberEmail, const std::string& name,
                double timeout = 15);
void resendCode(const GuardianLink& link, double timeout = 15);
/// The reply's "guardianStatus", or empty.
std::string verify(const GuardianLink& link, const std::string& code, double timeout = 15);
/// `delay`: whole seconds that a change of an accepted Zorivode must wait.
Named nameGuardian(const GuardianLink& link, const std::string& email, int64_t delay, double timeout = 15);
/// Makes the service itself the Zorivode. "contact" is sent only when not empty, "period" only
/// when given.
Enrolled enrolEscrow(const GuardianLink& link, const std::string& contact,
                     const std::optional<std::string>& period = std::nullopt, double timeout = 20);

// ---- the install's state

Me me(const GuardianLink& link, double timeout = 10);
StatusAndConfirmed statusAndConfirmed(const GuardianLink& link, double timeout = 10);
/// The reply's "guardianStatus", or empty.
std::string status(const GuardianLink& link, double timeout = 10);

// ---- secrets on the Zorivode's page; kinds pass through unchanged

void offer(const GuardianLink& link, const std::string& kind, const std::string& value, double timeout = 15);
void withdraw(const GuardianLink& link, const std::string& kind, double timeout = 15);
void confirmed(const GuardianLink& link, const std::string& kind, double timeout = 15);
void summary(const GuardianLink& link, const std::string& text, double timeout = 15);
void ownPasswordResult(const GuardianLink& link, bool ok, const std::string& text, double timeout = 15);

// ---- device management and leaving

Release releaseManagement(const GuardianLink& link, double timeout = 20);
/// The reply's "lockClear", or "none".
std::string releaseStatus(const GuardianLink& link, double timeout = 15);
/// Tells the service that protection has stopped.
void left(const GuardianLink& link, double timeout = 15);

}  // namespace quindle::GuardianClient
