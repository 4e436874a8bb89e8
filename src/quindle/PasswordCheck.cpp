/*
 * Tries the ways of making, changing and removing an account's password on a throwaway account,
 * while a second thread keeps reading the process list for any of the passwords involved. run()
 * drives it all: it clears leftovers, starts the Watch, goes through the numbered tests and
 * deletes the account through tidy(). The tests form a chain, each new password replacing the one
 * before, so their order matters. The Watch's findings may be read only after stop() has joined
 * its thread; they and the test results together decide the exit status.
 */
#include "PasswordCheck.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <utility>

#include "ProcessInfo.h"
#include "base/Text.h"
#include "link/LocalPasswords.h"
#include "setup/GuardianAccount.h"
#include "setup/Pages.h"
#include "setup/Setup.h"
#include "setup/SetupAccounts.h"
#include "setup/SetupRun.h"

namespace quindle::cli::PasswordCheck {

namespace {

using Setup::macPath;

const std::string name(account);

std::string sysadminctl() { return macPath("/usr/sbin/sysadminctl"); }

// The last argument is the one tokenOn() sets to true to read an answer from standard error. Here
// it is false, so this suits tools that answer on standard output or whose answer is not needed.
Setup::RunResult quietly(const std::vector<std::string>& args) { return Setup::run(args, std::nullopt, true, false); }

bool listed() {
    auto all = Setup::accounts();
    return std::any_of(all.begin(), all.end(), [](const Setup::Account& a) { return a.name == name; });
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

/// Every secret in `text` as "...", the longest first, so a secret that holds a shorter one is
/// never left half shown.
std::string blanked(std::string text, const std::vector<std::string>& secrets) {
    // Pointers spare copies of the secrets. Empty ones must stay out: an empty string is found at
    // every position, so the replacing loop would never end.
    std::vector<const std::string*> order;
    for (const auto& secret : secrets)
        if (!secret.empty()) order.push_back(&secret);
    // With "abc" and "abcdef" as secrets, replacing the shorter first would turn "abcdef" into
    // "...def" and show the rest of the longer one.
    std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->size() > b->size(); });
    // The search resumes three characters on, behind the dots just put in, so a secret made of
    // dots cannot match its own replacement for ever.
    for (const std::string* secret : order)
        for (size_t at = text.find(*secret); at != std::string::npos; at = text.find(*secret, at + 3))
            text.replace(at, secret->size(), "...");
    return text;
}

/// The tool's last two lines (or fewer), joined by a space.
std::string lastWords(const std::string& output) {
    std::vector<std::string> lines;
    for (auto& each : text::split(output, '\n'))
        if (!each.empty()) lines.push_back(std::move(each));
    if (lines.size() > 2) lines.erase(lines.begin(), lines.end() - 2);
    return text::join(lines, " ");
}

/// Whether the throwaway account holds a secure token. The tool answers on standard error.
bool tokenOn() {
    // "DISABLED" does not contain "ENABLED", so a plain search tells the two states apart.
    return contains(Setup::run({sysadminctl(), "-secureTokenStatus", name}, std::nullopt, true, true).out, "ENABLED");
}

}  // namespace

Surroundings Surroundings::ofProcess(std::ostream& out, unsigned realUid) {
    Surroundings s;
    s.out = &out;
    s.realUid = realUid;
    // sudo sets this to the name of the user who called it. Without it the invoker keeps its
    // default, and run() leaves out the tests that need an administrator when the name is empty.
    if (const char* who = std::getenv("SUDO_USER")) s.invoker = who;
    s.readSecret = [](const std::string& prompt) { return Setup::readSecret(prompt); };
    s.osVersion = platform::operatingSystemVersionString;
    return s;
}

// Gives the first three words of a command line that holds a secret, enough to tell which tool it
// was, and nothing for other lines. With the secret "Ab1", "tool -a -b -password Ab1" becomes
// "tool -a -b". Blanking comes before the split because a secret with a space in it would
// otherwise be cut into words that no longer match.
std::optional<std::string> finding(std::string_view arguments, const std::vector<std::string>& secrets) {
    const bool holds = std::any_of(secrets.begin(), secrets.end(),
                                   [&](const std::string& s) { return !s.empty() && contains(arguments, s); });
    if (!holds) return std::nullopt;
    std::vector<std::string> words;
    for (auto& word : text::split(blanked(std::string(arguments), secrets), ' ')) {
        if (word.empty()) continue;
        words.push_back(std::move(word));
        if (words.size() == 3) break;
    }
    // Joining with single spaces can bring the pieces of a secret together again.
    return blanked(text::join(words, " "), secrets);
}

Watch::Watch(std::vector<std::string> list) : secrets(std::move(list)) {}

// Destroying a std::thread that is still joinable ends the program, so a Watch that goes out of
// scope early is stopped here.
Watch::~Watch() {
    if (thread_.joinable()) stop();
}

void Watch::start() {
    // There is no pause between looks, which keeps the gaps short in which a brief process could
    // come and go. `running` must already be true when the thread starts, or it takes no look at
    // all.
    thread_ = std::thread([this] {
        while (running.load()) {
            // "ww" lifts the width limit, since a cut line could hide a password near its end, and
            // "args=" leaves out the column heading.
            auto list = quietly({macPath("/bin/ps"), "-axww", "-o", "args="});
            ++looks;
            look(list.out);
        }
        done.release();
    });
}

void Watch::stop() {
    // The flag is read only between looks, so a look under way is finished first. A Watch that was
    // never started, or is already stopped, returns at the next line; waiting on `done` would then
    // block for good.
    running.store(false);
    if (!thread_.joinable()) return;
    done.acquire();
    thread_.join();
}

void Watch::look(std::string_view processList) {
    for (const auto& line : text::split(processList, '\n')) {
        if (line.empty()) continue;
        auto found = finding(line, secrets);
        // The same process usually shows up in many looks; it is kept once.
        if (found && std::find(seen.begin(), seen.end(), *found) == seen.end()) seen.push_back(*found);
    }
}

// Removes the account and its home folder. The result is true only when the administrator's
// password did the deleting: if that fails, root's way still cleans up but the answer stays false,
// because test 8 asks about the first way.
bool tidy(const std::string& invoker, const std::optional<std::string>& mine) {
    bool deleted = false;
    auto byRoot = [] {
        Setup::removeFailedAccount(name);
        quietly({sysadminctl(), "-deleteUser", name});
    };
    if (mine && !invoker.empty()) {
        Setup::runFeeding({sysadminctl(), "-deleteUser", name, "-adminUser", invoker, "-adminPassword", "-"}, {*mine});
        deleted = !listed();
        if (!deleted) byRoot();
    } else {
        byRoot();
    }
    const std::string home = macPath("/Users/" + name);
    std::error_code ec;
    // symlink_status looks at the entry itself, so a link whose target is gone is still found, and
    // remove_all deletes a link without following it. Errors land in `ec` and are ignored.
    if (std::filesystem::exists(std::filesystem::symlink_status(home, ec))) std::filesystem::remove_all(home, ec);
    return deleted;
}

int run(const Surroundings& env) {
    std::ostream& out = env.out != nullptr ? *env.out : std::cout;
    if (env.realUid != 0) {
        out << "Run it with sudo: sudo quindle password-check\n";
        return 1;
    }
    const std::string& invoker = env.invoker;
    const bool fileVault = contains(quietly({macPath("/usr/bin/fdesetup"), "status"}).out, "FileVault is On");
    out << "macOS " << (env.osVersion ? env.osVersion() : std::string()) << ", FileVault " << (fileVault ? "on" : "off")
        << '\n';
    // Shows the heading before the slower steps and the password prompt.
    out.flush();

    // A run that was cut short leaves its account behind; test 1 has to make it afresh.
    if (listed()) tidy(invoker, std::nullopt);

    // Stays empty when there is no invoker or no way to ask. Tests 5 to 7 are then left out and
    // test 8 is not judged.
    std::string mine;
    if (!invoker.empty() && env.readSecret)
        mine = env.readSecret("Password for " + invoker + ", for the secure token and removal checks (not shown): ");

    // One password per stage: p[0] makes the account, p[1] is root's reset, p[2] the change from
    // p[1], p[3] the change with a secure token, p[4] the last reset. Test 4 offers p[0] again,
    // which by then has been replaced.
    std::vector<std::string> p;
    for (int i = 0; i < 5; ++i) p.push_back(Setup::makePassword(6));
    std::vector<std::string> secrets = p;
    // The administrator's password is watched for too, and being in the list also gets it blanked
    // in what the Watch reports.
    if (!mine.empty()) secrets.push_back(mine);
    Watch watch(secrets);
    watch.start();

    // Hands `passed` back so that callers can fold it in with `ok &=`, which evaluates the call
    // every time; a form that stops at the first failure would leave later lines unprinted.
    auto result = [&](bool passed, const std::string& text) {
        out << (passed ? "OK  " : "FAIL") << "  " << text << '\n';
        out.flush();
        return passed;
    };
    auto toolSaid = [&](const std::string& output) { out << "      sysadminctl said: " << lastWords(output) << '\n'; };

    // 1. Making an account, its password on standard input.
    auto made = Setup::runFeeding(
        {sysadminctl(), "-addUser", name, "-fullName", "Quindle check", "-password", "-"}, {p[0]});
    bool ok = result(listed() && Setup::passwordTakes(name, p[0], 10),
                     "sysadminctl -addUser takes its password on standard input");
    // The exit status does not decide the test, which goes by whether the account exists and takes
    // the password; it only adds the tool's own words.
    if (made.status != 0) toolSaid(made.out);

    // 2 and 3. Changes inside the process: a reset by root, then a change that proves the old one.
    {
        auto error = LocalPasswords::set(name, p[1]);
        ok &= result(!error && Setup::passwordTakes(name, p[1], 10), "a reset by root, inside the process");
    }
    {
        // Hands over p[1] as the old password, so a failed reset in test 2 can make this one fail
        // as well.
        auto error = LocalPasswords::set(name, p[2], p[1]);
        ok &= result(!error && Setup::passwordTakes(name, p[2], 10), "a change from the old password, inside the process");
    }
    // 4.
    ok &= result(!LocalPasswords::works(name, p[0]), "a wrong password is refused");

    // 5 to 7 need the administrator who ran sudo, and their password.
    if (!invoker.empty() && !mine.empty()) {
        // Each "-" stands for a password read from standard input. The administrator's is fed
        // first although the account's comes first among the arguments, and that order is what
        // this test is about.
        const std::vector<std::string> tokenOnArgs{sysadminctl(), "-secureTokenOn", name, "-password", "-",
                                                   "-adminUser", invoker, "-adminPassword", "-"};
        Setup::runFeeding(tokenOnArgs, {mine, p[2]});
        if (tokenOn()) {
            result(true, "sysadminctl -secureTokenOn, both passwords on standard input, in the order Setup uses");
        } else {
            // Only a diagnosis: the test has failed either way, but the line can say whether the
            // opposite order works.
            Setup::runFeeding(tokenOnArgs, {p[2], mine});
            const bool otherOrder = tokenOn();
            result(false, std::string("sysadminctl -secureTokenOn in the order Setup uses") +
                              (otherOrder ? " (the other order works: swap tokenOrder)" : ""));
            ok = false;
        }
        // Asked again because either order may have switched the token on. Without one, tests 6
        // and 7 have nothing to work on and are skipped; `ok` is already false by then.
        if (tokenOn()) {
            ok &= result(Setup::changePassword(name, p[3], p[2]).ok, "a change on an account with a secure token");

            // The account acts as its own administrator here, so p[3] from test 6 must be in
            // force. The new password is fed first, then p[3].
            const std::vector<std::string> resetArgs{sysadminctl(), "-resetPasswordFor", name, "-newPassword", "-",
                                                     "-adminUser", name, "-adminPassword", "-"};
            auto first = Setup::runFeeding(resetArgs, {p[4], p[3]});
            if (Setup::passwordTakes(name, p[4], 4)) {
                result(true, "sysadminctl -resetPasswordFor in the order Setup uses");
            } else {
                Setup::runFeeding(resetArgs, {p[3], p[4]});
                const bool otherOrder = Setup::passwordTakes(name, p[4], 4);
                result(false, std::string("sysadminctl -resetPasswordFor in the order Setup uses") +
                                  (otherOrder ? " (the other order works: swap resetOrder)" : ""));
                // Shows the first attempt's output, since that one used the order being tested.
                toolSaid(first.out);
                ok = false;
            }
        }
    }

    // 8. Removal, with the administrator's password when there is one.
    const bool removed = tidy(invoker, mine.empty() ? std::nullopt : std::optional<std::string>(mine));
    // Without the administrator's password tidy() returns false by design, so that is not counted
    // as a failure.
    if (!mine.empty())
        ok &= result(removed, "sysadminctl -deleteUser takes the administrator password on standard input");

    // Comes after the removal, so that step is watched too, and before `seen` and `looks` are
    // read, which the thread changes without a lock.
    watch.stop();
    result(watch.seen.empty(),
           "no password was ever in a process's arguments (" + std::to_string(watch.looks) + " looks)");
    for (const auto& where : watch.seen) out << "      seen in: " << where << '\n';

    // The Watch's result was not folded into `ok`, so it is tested here on its own.
    if (ok && watch.seen.empty()) {
        out << "All good.\n";
        out.flush();
        return 0;
    }
    out << "Something failed. Nothing above is a password, so it's safe to share.\n";
    out.flush();
    return 1;
}

}  // namespace quindle::cli::PasswordCheck
