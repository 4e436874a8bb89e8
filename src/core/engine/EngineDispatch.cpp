// The door of every request: the command table, role checks, the commands answered here
// (the hand-over of secrets, the set-up's marks, the Zorivode's unlocking, the lookups), and
// which commands queued on the Zorivode's page may run, as whom.
//
// Adding a command is one row of `kCommands` (and one row of the table test): its word, who may
// send it, what the others are told, whether the Zorivode's socket requests wait for the end of
// an administrator window, and the call that answers it.

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Text.h"
#include "base/TextEscape.h"
#include "base/Version.h"
#include "changes/CommandParser.h"
#include "changes/Strictness.h"
#include "engine/Engine.h"
#include "rules/SiteCategories.h"

namespace quindle {
namespace {

using Words = std::vector<std::string>;

/// One request as a command's handler sees it.
struct Request {
    Engine& engine;
    const Words& rest;  ///< the words after the first
    Requester who;
    Date now;
    Engine::Origin origin;
};

/// Who may send a command: a set of roles.
enum Roles : unsigned {
    me = 1u << 0,
    root = 1u << 1,
    other = 1u << 2,
    meOrRoot = me | root,
    anyone = me | root | other,
};

unsigned role(Requester who) {
    switch (who) {
        case Requester::me: return Roles::me;
        case Requester::root: return Roles::root;
        case Requester::other: return Roles::other;
    }
    return 0;
}

struct Command {
    std::string_view word;
    unsigned may;
    /// What a sender outside `may` is told; unused when anyone may.
    std::string (*refusal)(const Engine&);
    /// True when root over the socket must wait for the administrator window to end. During a
    /// window, and whenever else the protected user is an administrator, that user can become
    /// root with sudo, so words that only the Zorivode may say are held back from the socket
    /// (`rootSpeaksForGuardian`); the Zorivode's page is not affected. Absent: never.
    bool (*heldBackDuringAdmin)(const Request&);
    Reply (*run)(const Request&);
};

// ---- Refusals.

std::string openRefusal(const Engine& e) { return "Only " + e.settings.me + " can open a set."; }
std::string doThatRefusal(const Engine& e) { return "Only " + e.settings.me + " can do that."; }
std::string noRefusal(const Engine&) { return "Not allowed."; }

bool always(const Request&) { return true; }

Reply ok(std::string text) { return Reply{true, std::move(text)}; }
Reply refused(std::string_view text) { return Reply{false, std::string(text)}; }

// ---- Secrets handed over to the Zorivode.

bool isSecretKind(std::string_view kind) { return kind == "password" || kind == "recoveryKey"; }

/// The kind as named in log lines.
std::string secretName(std::string_view kind) {
    return kind == "password" ? "administrator password" : "recovery key";
}

void dropHandOvers(Engine& e, const std::string& kind) {
    e.state.changeHandOvers([&](std::vector<HandOver>& list) {
        std::erase_if(list, [&](const HandOver& h) { return h.kind == kind; });
    });
}

Reply handOver(const Request& r) {
    Engine& e = r.engine;
    if (e.userMayHoldRoot()) return refused(e.heldBackWhy(Engine::notWhileAdmin));
    if (r.rest.size() < 2 || !isSecretKind(r.rest[0]) || r.rest[1].empty())
        return refused("handover password|recoveryKey <value> [account]");
    const std::string& kind = r.rest[0];
    const std::string& value = r.rest[1];
    std::string account = r.rest.size() > 2 ? r.rest[2] : std::string();
    if (e.settings.guardianService.isEscrow()) {
        e.system.holdSecret(kind, value);
        dropHandOvers(e, kind);
        e.log("the " + secretName(kind) + " is held on this Mac, root only; Quindle is the Zorivode");
        return ok("Saved on your Mac where only the system can read it. Nobody at Quindle can see it.");
    }
    e.state.changeHandOvers([&](std::vector<HandOver>& list) {
        std::erase_if(list, [&](const HandOver& h) { return h.kind == kind; });
        HandOver h;
        h.kind = kind;
        h.value = value;
        h.account = std::move(account);
        h.createdAt = r.now;
        list.push_back(std::move(h));
    });
    e.log("hand-over of the " + secretName(kind) + " queued for the Zorivode's page");
    return ok("Saved. Your Zorivode sees it on their page once they accept, until they write it down.");
}

std::string heldRefusal(const Engine&) { return "Only setup, as root, reads a waiting hand-over."; }

Reply heldHandOver(const Request& r) {
    Engine& e = r.engine;
    // Once the Mac is registered, a waiting secret is the service's to hand over, not the set-up's.
    if (e.settings.guardianService.isSet()) return refused(heldRefusal(e));
    if (e.userMayHoldRoot()) return refused(e.heldBackWhy(Engine::notWhileAdmin));
    if (!r.rest.empty())
        for (const HandOver& h : e.state.handOvers())
            if (h.kind == r.rest[0]) return ok(h.value);
    return refused("Nothing of that kind is waiting.");
}

Reply handedOver(const Request& r) {
    Engine& e = r.engine;
    if (e.userMayHoldRoot()) return refused(e.heldBackWhy(Engine::notWhileAdmin));
    if (r.rest.empty() || !isSecretKind(r.rest[0])) return refused("handedOver password|recoveryKey");
    dropHandOvers(e, r.rest[0]);
    e.log("the " + secretName(r.rest[0]) + " was confirmed by the Zorivode at this Mac");
    return ok("Confirmed.");
}

// ---- The set-up's marks about the Zorivode's local account.

Reply guardianCreating(const Request& r) {
    Engine& e = r.engine;
    if (e.userMayHoldRoot()) return refused(e.heldBackWhy(Engine::notWhileAdmin));
    const std::string& name = e.settings.guardian;
    if (e.state.guardianMade.value_or(true) && e.system.accounts().count(name))
        e.log("setup is making the Zorivode account " + name + " again; it already exists");
    e.state.guardianMade = false;
    e.log("setup is making the Zorivode account " + name);
    return ok("Noted.");
}

Reply guardianMade(const Request& r) {
    Engine& e = r.engine;
    if (e.userMayHoldRoot()) return refused(e.heldBackWhy(Engine::notWhileAdmin));
    e.state.guardianMade = true;
    e.keepGuardianIdentity();
    e.log("the Zorivode account " + e.settings.guardian + " is made and its password works");
    return ok("Noted.");
}

// ---- The Zorivode lifts a lockout.

Reply unlock(const Request& r) {
    Engine& e = r.engine;
    if (e.userMayHoldRoot()) return refused(e.heldBackWhy("Not while admin is on."));
    if (!e.locked(r.now)) return ok("Admin isn't locked.");
    e.state.lockedUntil.reset();
    e.state.lockedUntilCount.reset();
    e.state.lockReasons.clear();
    e.log("lockout lifted by the Zorivode");
    return ok("Lockout lifted. You can ask for admin again.");
}

// ---- Lookups.

Reply categoryNames(const Request& r) {
    Engine& e = r.engine;
    std::optional<SiteCategories::Category> category;
    if (!r.rest.empty()) category = SiteCategories::named(r.rest[0]);
    if (!category) return refused("category-names <category> [query]");
    std::string query =
        text::lowercased(text::join(Words(r.rest.begin() + 1, r.rest.end()), " "));
    Words names;
    for (const std::string& seed : category->seeds)
        if (seed.find(query) != std::string::npos) names.push_back(seed);
    const size_t seedCount = names.size();
    if (e.categoryNames)
        for (std::string& name : e.categoryNames(r.rest[0], query))
            if (std::find(names.begin(), names.begin() + seedCount, name) == names.begin() + seedCount)
                names.push_back(std::move(name));
    constexpr size_t kMostNames = 200;
    if (names.size() > kMostNames) names.resize(kMostNames);
    return ok(text::join(names, "\n"));
}

// ---- Rule changes and what waits.

/// The change asked for would relax the rules in force. Words that do not make a change, or a
/// change that cannot apply, relax nothing; the command itself tells what is wrong with them.
bool loosens(const Request& r) {
    const Engine& e = r.engine;
    CommandParser::Result parsed = CommandParser::parseChange(r.rest);
    const SettingsChange* change = std::get_if<SettingsChange>(&parsed);
    if (!change) return false;
    try {
        return !Strictness::isTighter(change->applied(e.settings), e.settings);
    } catch (const std::exception&) {
        return false;
    }
}

Reply waiting(const Request& r) {
    Words lines = r.engine.guardianWaiting();
    if (lines.empty()) return ok("Nothing is waiting on your Zorivode.");
    return ok(text::join(lines, "\n"));
}

// ---- Commands from the Zorivode's page.

/// Rule-change verbs the page may send; the focus-app sharing and the focus shortcuts are the
/// user's own business and stay off the page.
constexpr std::array<std::string_view, 13> kPageRuleWords = {
    "set", "always", "total", "admin-rule", "delay", "heartbeat", "desktop",
    "breaks", "dns", "safesearch", "blocklist", "allow", "earned",
};
constexpr std::array<std::string_view, 4> kPageActionWords = {"approve", "cancel", "unlock", "freeze"};

template <size_t N>
bool among(const std::array<std::string_view, N>& list, const std::string& word) {
    return std::find(list.begin(), list.end(), word) != list.end();
}

// ---- Why a host is closed.

Reply why(const Request& r) {
    const std::string host = r.rest.empty() ? std::string() : text::lowercased(r.rest[0]);
    if (host.empty()) return refused("why <host>");
    try {
        return ok(json::write(r.engine.whyClosed(host), json::Style::compact));
    } catch (const std::exception&) {
        return ok("{}");
    }
}

// ---- The table, in the order the words are tried.

const auto kCommands = std::to_array<Command>({
    {"version", anyone, nullptr, nullptr, [](const Request&) { return ok(std::string(Version::current)); }},
    {"status", anyone, nullptr, nullptr, [](const Request& r) { return ok(r.engine.status(r.now)); }},
    {"rules", anyone, nullptr, nullptr, [](const Request& r) { return ok(r.engine.rulesText()); }},
    {"snapshot", anyone, nullptr, nullptr, [](const Request& r) { return r.engine.snapshotReply(r.now, r.who); }},
    {"open", Roles::me, openRefusal, nullptr, [](const Request& r) { return r.engine.open(r.rest, r.now); }},
    {"admin", Roles::me, doThatRefusal, nullptr, [](const Request& r) { return r.engine.admin(r.rest, r.now); }},
    {"expected-hosts", anyone, nullptr, nullptr,
     [](const Request& r) { return ok(text::join(r.engine.blockedNames(), "\n")); }},
    {"why", anyone, nullptr, nullptr, why},
    {"category-names", anyone, nullptr, nullptr, categoryNames},
    {"handover", Roles::root, [](const Engine&) { return std::string("Only setup, as root, hands a secret over."); },
     nullptr, handOver},
    {"heldHandOver", Roles::root, heldRefusal, nullptr, heldHandOver},
    {"guardianCreating", Roles::root, [](const Engine&) { return std::string("Only setup, as root, says this."); },
     nullptr, guardianCreating},
    {"guardianMade", Roles::root, [](const Engine&) { return std::string("Only setup, as root, says this."); },
     nullptr, guardianMade},
    {"handedOver", Roles::root,
     [](const Engine&) { return std::string("Only setup, as root, says a secret was handed over."); }, nullptr,
     handedOver},
    {"unlock", Roles::root, [](const Engine&) { return std::string("Only your Zorivode can lift a lockout."); },
     always, unlock},
    // Rule changes, the pending queue and the Zorivode-waiting lines.
    {"pending", anyone, nullptr, nullptr, [](const Request& r) { return ok(r.engine.pendingText(r.now)); }},
    {"cancel", meOrRoot, noRefusal, nullptr, [](const Request& r) { return r.engine.cancel(r.rest, r.who); }},
    {"change", meOrRoot, noRefusal, loosens, [](const Request& r) { return r.engine.change(r.rest, r.now, r.who); }},
    {"approve", Roles::root, [](const Engine&) { return std::string("Only your Zorivode can approve a change early."); },
     always, [](const Request& r) { return r.engine.approve(r.rest, r.now); }},
    {"waiting", anyone, nullptr, nullptr, waiting},
    // Statistics and reports.
    {"report", anyone, nullptr, nullptr, [](const Request& r) { return r.engine.report(r.rest, r.now); }},
    // Leaving, and closing a set early.
    {"leave", meOrRoot, doThatRefusal, always,
     [](const Request& r) { return r.engine.leave(r.rest, r.now, r.who); }},
    {"close", Roles::me, doThatRefusal, nullptr, [](const Request& r) { return r.engine.close(r.now); }},
    {"cancel-open", Roles::me, doThatRefusal, nullptr, [](const Request& r) { return r.engine.close(r.now); }},
    // Freeze and focus sessions.
    {"freeze", meOrRoot, doThatRefusal, nullptr,
     [](const Request& r) { return r.engine.freeze(r.rest, r.now, r.who == Requester::root); }},
    {"focus", Roles::me, doThatRefusal, nullptr, [](const Request& r) { return r.engine.focus(r.rest, r.now); }},
});

/// The commands that only read, whoever asks and whatever follows them.
constexpr std::array<std::string_view, 9> kReadingWords = {
    "version", "status", "rules", "snapshot", "expected-hosts", "why", "category-names", "pending", "waiting",
};

/// Words from outside are hostile: anything that is not valid text, or hides control characters
/// that could forge log lines, is refused before it reaches a command.
bool readable(const Words& words) {
    return std::all_of(words.begin(), words.end(),
                       [](const std::string& w) { return text::isValidUtf8(w) && !text::hasControl(w); });
}

/// The words a command reads: after `leave cancel` nothing else counts, so whatever follows is
/// dropped before the words are checked, and a stray word never keeps a stop from being called off.
Words meant(const Words& words) {
    if (words.size() > 2 && words[0] == "leave" && words[1] == "cancel") return Words(words.begin(), words.begin() + 2);
    return words;
}

}  // namespace

Reply Engine::handle(const std::vector<std::string>& typed, Requester who, Date requestTime, Origin origin) {
    now = requestTime;
    followZone();
    followWaitClock(requestTime, false);
    rollDay(requestTime);

    const Words words = meant(typed);
    if (!readable(words)) return refused(unreadableWords);
    const std::string first = words.empty() ? std::string("status") : words.front();
    const Words rest = words.empty() ? Words() : Words(words.begin() + 1, words.end());

    auto row = std::find_if(kCommands.begin(), kCommands.end(), [&](const Command& c) { return c.word == first; });
    if (row == kCommands.end()) return refused("Unknown command: " + text::echoed(first));
    if (!(row->may & role(who))) return refused(row->refusal(*this));
    const Request request{*this, rest, who, requestTime, origin};
    if (who == Requester::root && origin == Origin::socket && row->heldBackDuringAdmin &&
        row->heldBackDuringAdmin(request) && !rootSpeaksForGuardian())
        return refused(userMayHoldRoot() ? heldBackWhy(notWhileAdmin) : notWhileAdmin);
    return row->run(request);
}

bool Engine::onlyReads(const std::vector<std::string>& words) {
    return words.empty() || among(kReadingWords, words.front());
}

Reply Engine::runGuardianCommand(const std::vector<std::string>& words, Date requestTime) {
    // Checked before any word is quoted back: the daemon logs the first line of the reply.
    if (!readable(words)) return refused(unreadableWords);
    if (words.empty()) return refused("Nothing to run.");

    if (words.front() == "member") {
        // The member's side of the service speaks for the protected user, never for the Zorivode.
        if (words.size() < 2) return refused("Nothing to run.");
        const std::string& verb = words[1];
        Words rest(words.begin() + 1, words.end());
        if (verb == "cancel") return handle(rest, Requester::me, requestTime, Origin::guardianPage);
        if (among(kPageRuleWords, verb)) {
            rest.insert(rest.begin(), "change");
            return handle(rest, Requester::me, requestTime, Origin::guardianPage);
        }
        return refused("'" + verb + "' is not a rule change.");
    }

    const std::string& verb = words.front();
    if (among(kPageRuleWords, verb)) {
        Words change{"change"};
        change.insert(change.end(), words.begin(), words.end());
        return handle(change, Requester::root, requestTime, Origin::guardianPage);
    }
    if (among(kPageActionWords, verb)) return handle(words, Requester::root, requestTime, Origin::guardianPage);
    return refused("The Zorivode's page can't run '" + verb + "'. It runs rule changes, approve, cancel, unlock and freeze.");
}

}  // namespace quindle
