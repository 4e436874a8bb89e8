#include "setup/GuardianAccount.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <filesystem>
#include <optional>
#include <vector>

#include <unistd.h>

#include "OpenDirectory.h"
#include "base/Text.h"
#include "link/LocalPasswords.h"
#include "rules/Names.h"
#include "services/SocketClient.h"
#include "setup/OnSignal.h"
#include "setup/Pages.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupFiles.h"
#include "setup/SetupRun.h"

namespace quindle::Setup {

namespace {

namespace fs = std::filesystem;
namespace od = platform::od;

std::string dscl() { return macPath("/usr/bin/dscl"); }
std::string sysadminctl() { return macPath("/usr/sbin/sysadminctl"); }

RunResult quietly(const std::vector<std::string>& args) { return run(args, std::nullopt, true, false); }

/// A name that can stand as one folder below /Users: a typed name such as ".." must never reach
/// a removal of anything else.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

/// Removes /Users/<name> (a link is removed, not followed); failures are ignored.
void removeHome(const std::string& name) {
    if (!plainName(name)) return;
    std::error_code ec;
    fs::remove_all(macPath("/Users/" + name), ec);
}

/// Whether the directory surely has no record of that name (a node that cannot be opened says
/// nothing either way).
bool noRecord(const std::string& name) {
    od::Error error;
    auto node = od::Node::open(od::localNode, &error);
    if (!node) return false;
    return !node->record(od::recordTypeUsers, name, &error) && error.code == od::errorCode::recordNotFound;
}

void append(std::string& summary, std::string_view words) {
    if (!summary.empty()) summary += "; ";
    summary += words;
}

std::string worksOr(const std::optional<std::string>& why) { return why ? *why : "works"; }

/// One call of makeGuardian: the report lines and the summary grow as the steps go.
class Making {
public:
    Making(const std::string& name, const std::string& password) : name_(name), password_(password) {}

    std::vector<std::string> report;
    std::string summary;

    void tellCreating() {
        std::error_code ec;
        fs::remove(guardianMadeMark(), ec);
        try {
            UnixSocketClient::send({"guardianCreating"}, SocketProtocol::defaultPath());
        } catch (const std::exception&) {
            // Best effort: the daemon also learns from the made mark later.
        }
    }

    bool makeStandard() {
        if (plainName(name_)) {
            std::error_code ec;
            const std::string home = macPath("/Users/" + name_);
            if (fs::is_directory(fs::symlink_status(home, ec)) && !isListed(name_)) fs::remove_all(home, ec);
        }
        auto made = runFeeding({sysadminctl(), "-addUser", name_, "-fullName", "Zorivode", "-password", "-"},
                               {password_});
        std::vector<std::string> said;
        for (auto& line : text::split(made.out, '\n'))
            if (!line.empty() && (password_.empty() || line.find(password_) == std::string::npos))
                said.push_back(std::move(line));
        if (said.size() > 3) said.erase(said.begin(), said.end() - 3);
        summary = text::join(said, " ");

        bool there = isListed(name_);
        bool madeRecord = false;
        if (!there) {
            there = throughDirectory(madeRecord);
            if (!there) append(summary, "the directory refused as well");
        }
        report = {"sysadminctl exit " + std::to_string(made.status), there ? "the account is there" : "no account"};
        if (!there && (isListed(name_) || madeRecord)) removeFailedAccount(name_);
        return there;
    }

    bool provePassword() {
        if (passwordTakes(name_, password_, 10)) return true;
        report.push_back("Open Directory: " + worksOr(LocalPasswords::why(name_, password_)));
        report.push_back(std::string("dscl: ") + (dsclWorks(name_, password_) ? "works" : "refused"));
        report.push_back("the account: " + authSummary(name_));
        report.push_back("its policy: " + policySummary(name_));
        if (auto why = LocalPasswords::why(name_, password_); why && why->find("disabled") != std::string::npos)
            report.push_back("enabled again: " + enableAccount(name_));
        report.push_back("set again inside: " + LocalPasswords::set(name_, password_).value_or("done"));

        bool took = passwordTakes(name_, password_, 5);
        if (!took) {
            auto set = dsclSet(name_, password_);
            report.push_back("set again with dscl: " + (set.ok ? std::string("done") : "refused " + set.said));
            took = passwordTakes(name_, password_, 5);
        }
        if (took) {
            report.push_back("the last check: works");
            log("Zorivode account " + name_ + ": the password took on a second try: " + text::join(report, "; "));
            return true;
        }
        report.push_back("the last check: Open Directory " + worksOr(LocalPasswords::why(name_, password_)) +
                         ", dscl " + (dsclWorks(name_, password_) ? "works" : "refused") + "; " +
                         policySummary(name_));
        append(summary, "the password did not take");
        return false;
    }

    bool makeAdmin(const std::function<void()>& beforeAdmin) {
        if (beforeAdmin) beforeAdmin();
        if (setAdmin(name_, true)) {
            hideFromLoginWindow(name_);
            return true;
        }
        report.push_back("macOS would not make it an administrator");
        return false;
    }

private:
    /// Makes the account with the directory tool when sysadminctl did not. `madeRecord`: this
    /// call created a record that was not there before, so a failure must take it away again
    /// (a record without a user id is never listed among the accounts).
    bool throughDirectory(bool& madeRecord) {
        const auto uid = freeUID();
        if (!uid) return false;
        const std::string record = "/Users/" + name_;
        const bool fresh = noRecord(name_);
        if (quietly({dscl(), ".", "-create", record}).status != 0) return false;
        madeRecord = fresh;
        const std::vector<std::vector<std::string>> attributes{
            {"RealName", "Zorivode"}, {"UniqueID", std::to_string(*uid)}, {"PrimaryGroupID", "20"},
            {"UserShell", "/bin/zsh"}, {"NFSHomeDirectory", record},
        };
        for (const auto& attribute : attributes)
            if (quietly({dscl(), ".", "-create", record, attribute[0], attribute[1]}).status != 0) return false;
        if (LocalPasswords::set(name_, password_)) return false;
        quietly({macPath("/usr/sbin/createhomedir"), "-c", "-u", name_});
        return true;
    }

    const std::string& name_;
    const std::string& password_;
};

/// Takes the temporary administrator away: its processes, its membership, its record, its home.
void removeTemporaryAdmin() {
    const std::string name(temporaryAdmin);
    quietly({macPath("/usr/bin/pkill"), "-9", "-u", name});
    quietly(adminGroupEdit(name, false));
    quietly({dscl(), ".", "-delete", "/Users/" + name});
    removeHome(name);
    log("temporary setup administrator removed");
}

/// The user id of the directory's record of that name, login account or not; none when no
/// record of that name has one.
std::optional<int64_t> recordUID(const std::string& name) {
    for (const auto& line : text::split(quietly({dscl(), ".", "-list", "/Users", "UniqueID"}).out, '\n')) {
        const auto at = line.find_first_of(" \t");
        if (at == std::string::npos || line.substr(0, at) != name) continue;
        const std::string number = text::trimWhitespace(line.substr(at));
        int64_t uid = 0;
        const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), uid);
        if (error == std::errc() && end == number.data() + number.size()) return uid;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> guardianNameRefusal(const std::string& name) {
    // A name that begins with "-" would read as an option to the tools it is handed to.
    if (!names::validUser(name) || name.front() == '-') return std::string("it is not an account name");
    if (name == "root" || name == "daemon" || name == "nobody" || name.front() == '_')
        return "'" + name + "' is a system account";
    // The system's own accounts have ids below 500 (nobody's is negative). A record without an
    // id may be the set-up's own, left half-made, which the making carries on with.
    if (auto uid = recordUID(name); uid && *uid < 500) return "'" + name + "' is a system account";
    return std::nullopt;
}

GuardianOutcome makeGuardian(const std::string& name, const std::string& password,
                             const std::function<void()>& beforeAdmin, const std::function<bool()>& handOver,
                             const std::function<void()>& removedOnSignal) {
    GuardianOutcome outcome;
    if (auto refusal = guardianNameRefusal(name)) {
        outcome.failedAt = GuardianAccountStep::makeStandard;
        outcome.why = "the name was refused: " + *refusal;
        log("Zorivode account not created, at makeStandard: " + outcome.why);
        return outcome;
    }
    Making making(name, password);
    // The step under way, for the undo of a signal: it runs between steps or while the
    // password is being handed over, never in the middle of a tool's work.
    std::atomic<GuardianAccountStep> current = GuardianAccountSteps::order.front();
    std::atomic<bool> begun = false;
    OnSignal undo([&] {
        if (!begun) return;
        const bool there = current != GuardianAccountStep::makeStandard || isListed(name);
        if (!there) return;
        removeFailedAccount(name);
        making.report.push_back("ended by a signal");
        log("Zorivode account " + name + " not created, at " + std::string(guardianAccountStep::rawValue(current)) +
            ": " + text::join(making.report, "; "));
        if (removedOnSignal) removedOnSignal();
    });
    for (GuardianAccountStep step : GuardianAccountSteps::order) {
        // Handing the password over waits on a person, so a signal may come in the middle of it.
        std::optional<Unbroken> unbroken;
        if (step != GuardianAccountStep::handOver) unbroken.emplace();
        current = step;
        bool ok = true;
        switch (step) {
            case GuardianAccountStep::tellCreating: making.tellCreating(); break;
            case GuardianAccountStep::makeStandard:
                begun = true;
                ok = making.makeStandard();
                break;
            case GuardianAccountStep::provePassword: ok = making.provePassword(); break;
            case GuardianAccountStep::makeAdmin: ok = making.makeAdmin(beforeAdmin); break;
            case GuardianAccountStep::handOver: ok = handOver && handOver(); break;
            case GuardianAccountStep::tellMade: outcome.told = tellGuardianMade(5); break;
        }
        if (!unbroken) unbroken.emplace();
        if (!ok && step == GuardianAccountStep::handOver) making.report.push_back("Quindle did not take the password");
        // Handed over, the account is whole: nothing is left for a signal to undo.
        if (ok && step == GuardianAccountStep::handOver) undo.end();
        if (ok) continue;
        undo.end();
        if (GuardianAccountSteps::undoesAccount(step)) removeFailedAccount(name);
        outcome.failedAt = step;
        outcome.why = text::join(making.report, "; ");
        if (!making.summary.empty()) outcome.why += ": " + making.summary;
        outcome.told = false;
        log("Zorivode account " + name + " not created, at " + std::string(guardianAccountStep::rawValue(step)) +
            ": " + outcome.why);
        return outcome;
    }
    return outcome;
}

void withTemporaryAdmin(const std::function<void(const std::string&, const std::string&)>& body) {
    std::string password = makePassword(3);
    std::replace(password.begin(), password.end(), ' ', '-');
    const std::string name(temporaryAdmin);

    // From before it is made until it is gone, a signal takes it away with the same steps.
    OnSignal undo(removeTemporaryAdmin);
    bool made = false;
    {
        Unbroken step;
        // What an earlier run may have left.
        quietly(adminGroupEdit(name, false));
        quietly({dscl(), ".", "-delete", "/Users/" + name});

        auto added = runFeeding(
            {sysadminctl(), "-addUser", name, "-fullName", "quindle setup", "-password", "-", "-admin"}, {password});
        made = added.status == 0 && passwordTakes(name, password, 10);
        if (!made) {
            // An administrator whose password did not take is of no use and must not stay.
            removeTemporaryAdmin();
            undo.end();
        }
    }
    if (made) {
        // Removed however the body ends, a throw included: an administrator whose password the
        // set-up knows must not outlive the work it was made for.
        struct Removal {
            OnSignal& undo;
            ~Removal() {
                Unbroken step;
                removeTemporaryAdmin();
                undo.end();
            }
        } removal{undo};
        body(name, password);
        return;
    }
    say("  Could not make a temporary administrator; the Zorivode's details will do instead.");
    body("", "");
}

AccountResult changePassword(const std::string& name, const std::string& newPassword,
                             const std::optional<std::string>& current) {
    std::string why = LocalPasswords::set(name, newPassword, current).value_or("");
    if (current && !passwordTakes(name, newPassword, 4)) {
        why = runFeeding({sysadminctl(), "-resetPasswordFor", name, "-newPassword", "-", "-adminUser", name,
                          "-adminPassword", "-"},
                         {newPassword, *current})
                  .out;
    }
    const bool ok = passwordTakes(name, newPassword, 10);
    return AccountResult{ok, text::trimWhitespace(why)};
}

AccountResult removeAccount(const std::string& name) {
    quietly({macPath("/usr/bin/pkill"), "-9", "-u", name});
    say("  macOS asks an administrator to approve this: the Zorivode types their name and password.");
    runInteractive({sysadminctl(), "-deleteUser", name, "interactive"});
    if (isListed(name)) return AccountResult{false, "the administrator's approval was not accepted"};
    removeHome(name);
    return AccountResult{true, ""};
}

bool offerRemoval(const std::string& name) {
    if (!ask("Remove '" + name + "' altogether? Its home folder goes too.", false)) return false;
    auto removed = removeAccount(name);
    if (removed.ok) {
        log(name + " removed");
        say("  '" + name + "' has been removed.");
        return true;
    }
    log("removing " + name + " failed: " + removed.why);
    say("  macOS did not remove it" + (removed.why.empty() ? std::string(".") : ": " + removed.why));
    return false;
}

}  // namespace quindle::Setup
