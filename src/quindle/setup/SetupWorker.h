#pragma once
// The root set-up worker of the menu-bar application, and the one-shot status it gives the
// daemon. Both are hidden modes of `quindle`:
//
//   quindle setup-worker    one JSON request a line on standard input, one JSON reply a line on
//                           standard output, until {"op":"quit"}, end of input, or 900 s after
//                           the last changing request finished
//   quindle setup-status    one line: {"accounts":[...],"me":{...},"ok":true,"status":{...}}
//
//   > {"op":"ping"}
//   < {"ok":true,"uid":0,"version":"0.9.59"}
//   > {"op":"nameMember","email":"Anna@Example.com","name":"Anna"}
//   < {"ok":true,"text":"A code is on its way to anna@example.com."}
//   > [1,2]
//   < {"ok":false,"text":"bad request"}
//
// A line is one JSON object and nothing else: bytes after it (a NUL included), or a line longer
// than `maxRequestLine`, make it a bad request.
//
// A request is an object whose "op" text names the operation; its other keys are parameters,
// read with `str` (a parameter of any other type is the empty text). Every reply carries "ok",
// almost every one a "text" sentence for the person; operations never throw. Replies are written
// compact with "/" as "\/"; only the status document sorts its keys.
//
// Replies may carry secrets (passwords, recovery keys), so no request or reply line is ever
// logged. Standard output carries nothing but replies: for the whole run the process's own
// standard output points at standard error, so the words of tools and notices land there, and
// replies go to a private copy of the original standard output that no tool inherits.

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "base/Time.h"
#include "rules/GuardianLink.h"
#include "rules/Settings.h"
#include "setup/SetupRun.h"

namespace quindle::SetupWorker {

/// A request's parameters and an operation's reply: JSON objects.
using Params = Json;

// ---- the protocol (SetupWorker.cpp)

/// How often the idle watchdog looks, and how long the worker waits for a changing request
/// before it ends itself. Set before `serve` starts (tests shorten them).
struct Limits {
    double wake = 15.0;
    double idle = 900.0;
};
extern Limits limits;

/// The time the last changing operation finished; the far future while one runs, so that the
/// watchdog never ends the worker in the middle of one.
class Stamp {
public:
    explicit Stamp(Date value) : value_(value) {}
    Date get() const;
    void set(Date value);

    /// What the stamp holds while a changing operation runs.
    static constexpr Date distantFuture{1e300};

private:
    mutable std::mutex lock_;
    Date value_;
};
/// The process's one stamp, holding the time of its first use until it is set.
Stamp& lastChange();

/// While one lives, replies go to a private copy of the original standard output that no tool
/// inherits, and the process's standard output points at its standard error. `serve` and
/// `statusMode` hold one for their whole run.
class RepliesOnly {
public:
    RepliesOnly();
    ~RepliesOnly();
    RepliesOnly(const RepliesOnly&) = delete;
    RepliesOnly& operator=(const RepliesOnly&) = delete;
};

/// The longest request line read, line end not counted; the daemon's own socket lines are no
/// longer. A longer line is answered "bad request" and the rest of it skipped, never gathered.
inline constexpr size_t maxRequestLine = 65536;

/// Runs the worker on standard input and output until quit, end of input or the idle limit;
/// the process's exit status (1 without root, after the "not root" reply).
int serve();

/// The `setup-status` mode: prints the status document; the exit status (1 without root).
int statusMode();

/// The reply of one operation. Never throws: a failure is `ok` false with a sentence.
Json handle(const std::string& op, const Params& params);

/// The compact reply line (no line end), or the fixed "bad reply" line when it cannot be written.
std::string replyLine(const Json& reply);
/// Writes the reply line to the worker's reply stream (standard output outside `serve`).
void reply(const Json& reply);

/// settings.json read afresh; none when it is missing or does not read.
std::optional<Settings> settings();

/// What operations that need the rules answer without them.
inline constexpr std::string_view notInstalled = "not installed";
inline constexpr std::string_view noSettings = "Quindle is not installed (no settings).";

/// Whether a regular-expression search for `pattern` finds a match in `text` (ICU's syntax, so
/// \s and \d take every Unicode space and digit).
bool finds(std::string_view pattern, std::string_view text);

/// {"ok":false,"text":<text>}.
Json failure(std::string_view text);
/// {"ok":true,"text":<text>}.
Json success(std::string_view text);

/// Runs a tool named by its Mac path (put below the root here) with an empty standard input, so
/// it cannot wait on the worker's requests, and its errors joined to its output.
Setup::RunResult tool(std::vector<std::string> args);

// ---- fact readers (SetupWorkerFactReaders.cpp)

/// The installed tool's version ("0.9.59" or "0.9"); none when it is missing, fails, or
/// prints anything else first.
std::optional<std::string> installedVersion();
/// memberEmail, memberStatus, guardianEmail, guardianStatus, me and guardian, always all six, and
/// whether the Mac is registered with the service (linked).
Json linkInfo(const Settings& settings);
/// The daemon heard from the Chrome extension's host within the last day.
bool chromeExtensionSeen();
/// The Safari extension showed itself to the person at the screen within the last day.
bool safariExtensionSeen();
/// The Safari extension's last mark says it had access to all websites (whatever its age).
bool safariExtensionFull();
/// The text parameter `key`, trimmed; empty when missing or not a text.
std::string str(const Params& params, std::string_view key);
/// Those of `kinds`, in order, whose held-secret file exists.
std::vector<std::string> heldKinds(const std::vector<std::string>& kinds);

// ---- operations

// SetupWorkerFacts.cpp: the Mac's and the link's state, and the closing summary.
Json ping(const Params& params);
Json status(const Params& params);
Json accounts(const Params& params);
Json me(const Params& params);
Json chrome(const Params& params);
Json summary(const Params& params);

// SetupWorkerMember.cpp: the Member, the Zorivode and the starting sets.
Json nameMember(const Params& params);
Json joinAccount(const Params& params);
Json applyStarter(const Params& params);
Json resendCode(const Params& params);
Json verify(const Params& params);
Json nameGuardian(const Params& params);
Json escrow(const Params& params);

/// The e-mail test of the Member's, the Zorivode's and the contact's addresses, here and in the
/// terminal wizard: the pattern, and no more bytes than the service's replies may carry one in.
bool looksLikeEmail(std::string_view address);

// SetupWorkerAccounts.cpp: the protected user, the guest account, the admin group, and the
// Zorivode's administrator account and its password.
Json protect(const Params& params);
Json guestOff(const Params& params);
Json makeAdmin(const Params& params);
Json makeStandard(const Params& params);
Json hide(const Params& params);
Json removeAccount(const Params& params);
Json createGuardian(const Params& params);
Json newGuardianPassword(const Params& params);
Json changeGuardianPassword(const Params& params);

/// The account-name test every name from a request passes before any tool sees it: a valid Mac
/// account name that cannot read as a tool's option.
bool acceptableName(const std::string& name);
/// Puts the login account into the admin group (`admin`) or takes it out, as the daemon does:
/// whether the group then holds it as asked; none when the name is no login account (root and
/// the system's accounts never are).
std::optional<bool> adminChanged(const std::string& name, bool admin);
/// ". Try again, and if it says the same, send this to <supportAddress>."
std::string supportSentence();

// SetupWorkerConfirm.cpp: secrets the Zorivode typed back at this Mac, and FileVault's recovery key.
Json confirmHere(const Params& params);
Json fileVaultEnable(const Params& params);
Json newRecoveryKey(const Params& params);
/// The reply for a new recovery key: shown once (`key`) on a Mac without a link to the service,
/// else given to the daemon for the Zorivode's page. `note` begins the log line.
Json handRecoveryKey(const std::string& key, const Settings& rules, std::string_view note);

// SetupWorkerInstall.cpp, whose parts are in SetupWorkerInstall.h: installing the payload.
Json installOp(const Params& params);

// SetupWorkerApp.cpp: the browsers, the menu-bar application and stopping protection.
Json openSafariExtensions(const Params& params);
Json openExtensions(const Params& params);
Json openProfile(const Params& params);
Json installApp(const Params& params);
Json stopNow(const Params& params);
Json uninstall(const Params& params);

}  // namespace quindle::SetupWorker
