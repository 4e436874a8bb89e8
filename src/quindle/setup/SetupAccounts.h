#pragma once
// The Mac's local accounts as the set-up sees them, and its password operations.
//
// Every operation runs the Mac's tools through SetupRun.h; wherever a password is involved it is
// fed on standard input, never given as an argument. The directory tools always address the
// local node: "." for reads and changes, "/Local/Default" for password checks. The operations
// expect root (the wizard, the worker, the password check), check nothing themselves, never
// throw, and keep no state.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quindle::Setup {

/// One local login account.
struct Account {
    std::string name;
    int64_t uid = 0;
    std::string fullName;     ///< empty when it has none
    bool admin = false;       ///< a member of the group admin
    bool hidden = false;      ///< hidden from the login window: IsHidden set, or a uid below 500
    bool secureToken = false;

    bool operator==(const Account&) const = default;
};

/// The login accounts, ascending by uid (equal uids keep the listing's order). Names that begin
/// with "_", and root, daemon and nobody, are not login accounts.
std::vector<Account> accounts();
/// The login account of that name, from the list read afresh; none when it is not listed. Only
/// that account is asked about.
std::optional<Account> listed(const std::string& name);
/// Whether the list, read afresh, has a login account of that name (one run of the directory
/// tool; `listed` without asking about the account).
bool isListed(const std::string& name);
/// Whether the group admin has the name as a member, as the group tool answers.
bool isAdmin(const std::string& name);
/// Whether the list, read afresh, has that login account and it is an administrator: `listed`'s
/// `admin` without the queries that do not bear on it.
bool listedAdmin(const std::string& name);

/// Whether the guest account may sign in.
bool guestEnabled();

/// The summary the Zorivode checks: a line for each account ("anna (Anna Park): admin no, hidden
/// no, secure token yes", the parentheses left out when the account has no full name), one for
/// the guest account and FileVault, and one naming the administrators.
std::vector<std::string> summaryLines(const std::vector<Account>& list, const std::string& guardian, bool guest,
                                      bool fileVault);

/// Whether the account's directory record accepts the password.
bool dsclWorks(const std::string& user, const std::string& password);
/// Whether the account takes the password: the directory says so, or it has no record of the
/// account and the directory tool's own check accepts it.
bool accountTakes(const std::string& account, const std::string& password);

/// A new password: `words` dictionary words joined by spaces, or a lower-case UUID when the word
/// list holds too few usable words.
std::string makePassword(int words);
/// The fewest usable words the word list must hold before words are drawn from it.
inline constexpr size_t fewestWords = 1001;

/// The lowest user id from 502 to 999 that no account has; none when every one is taken.
std::optional<int64_t> freeUID();

/// Makes the account an administrator (`on`) or a standard account as the daemon does, the
/// directory's cache flushed after; whether the account is then listed and the group admin
/// holds it as asked (read back: the group tool's exit status says little).
bool setAdmin(const std::string& name, bool on);
/// The group tool's change alone, as `setAdmin` runs it, for steps that flush the cache later or
/// not at all: the same command the daemon runs.
std::vector<std::string> adminGroupEdit(const std::string& name, bool on);

/// Takes away an account the set-up began and left unfinished: out of the group admin, out of
/// the directory, and its home folder once no account of that name is listed any more.
void removeFailedAccount(const std::string& name);

/// Waits until the account accepts a password that was just set, or `seconds` have passed;
/// whether it does. The first look comes after 1.5 s.
bool passwordTakes(const std::string& user, const std::string& password, double seconds);

/// One line for a failure report: the account's authorities, its secure token, and who asks.
std::string authSummary(const std::string& user);
/// One line for a failure report: whether the account may sign in, its failed sign-ins, and
/// whether it is marked disabled.
std::string policySummary(const std::string& user);

/// "done", or "refused " followed by the tool's words.
std::string enableAccount(const std::string& user);

struct SetResult {
    bool ok = false;
    std::string said;  ///< the tool's words, the password blanked
};
/// Sets the password with the directory tool, fed on its standard input.
SetResult dsclSet(const std::string& user, const std::string& password);

/// Hides the account from the login window; whether the change was made.
bool hideFromLoginWindow(const std::string& user);

}  // namespace quindle::Setup
