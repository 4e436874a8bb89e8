// The Zorivode page and account sync, and the sharing of the rules document with the account.
//
// Once a Zorivode has accepted, each cycle tells the account what this Mac earned and opened,
// puts the status and the application inventory on the Zorivode's page, exchanges the rules
// document, pings the service and runs the commands it brings. A cycle is prepared on the server
// queue, talks to the service in the background on copies, and hands its results back to the
// server queue; at most one is in flight. Cycles come every 60 s, every 15 s while something
// waits, and at once when what waits has changed.

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Daemon.h"
#include "Server.h"
#include "base/Text.h"
#include "link/GuardianClient.h"
#include "link/GuardianClientHeartbeat.h"

namespace quindle {

namespace {

constexpr double busyEvery = 15;
constexpr double quietEvery = 60;
/// The most commands one ping may run; the rest come with a later ping, which follows at once.
constexpr size_t commandsPerPing = 20;
/// How many ids of commands run are remembered, and the longest id taken: the list lives in
/// state.json.
constexpr size_t commandsRemembered = 500;
constexpr size_t commandIDLimit = 200;

std::string seconds(const std::optional<Date>& date) {
    return date ? std::to_string(static_cast<int64_t>(date->secondsSince1970)) : "0";
}

/// What waited at this tick, as one text compared with the last tick's.
std::string waitingKeyOf(const State& s) {
    std::vector<std::string> ids;
    for (const auto& queued : s.queue) ids.push_back(std::to_string(queued.id));
    return text::join({seconds(s.adminPendingAt), seconds(s.adminEnd), text::join(ids, ","), s.openSet.value_or(""),
                       seconds(s.openEnd), s.pendingSet.value_or(""), seconds(s.pendingAt), seconds(s.cooldownUntil),
                       seconds(s.freezeUntil), seconds(s.focusUntil), seconds(s.leaveAt)},
                      "|");
}

bool somethingWaits(const State& s) {
    return s.adminPendingAt || !s.queue.empty() || s.leaveAt || s.pendingSet || s.openSet ||
           (s.account && s.account->open) || (s.accountOutbox && !s.accountOutbox->empty());
}

std::string hostName() {
    char name[256] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

/// The first line of a text that holds anything; empty when none does.
std::string firstLine(const std::string& text) {
    for (const auto& line : text::split(text, '\n'))
        if (!text::trimWhitespace(line).empty()) return line;
    return {};
}

/// What one cycle takes to the service, made on the server queue.
struct Prepared {
    GuardianLink link;
    std::optional<std::string> snapshot;
    std::optional<std::string> apps;
    std::optional<std::string> rulesDoc;  ///< to put; absent when it is not put
    int64_t localRevision = 0;
    bool guardianChanged = false;
    std::string macName;
    std::optional<Engine::EarnedUnsent> earned;
    struct Report {
        std::string id;
        std::string path;
        Json body;
    };
    std::vector<Report> outbox;
};

/// What came back from the service, handed to the server queue.
struct Results {
    bool earnedDelivered = false;
    std::vector<std::string> reported;
    bool snapshotUploaded = false;
    bool appsUploaded = false;
    std::optional<int64_t> putRevision;
    std::optional<GuardianClient::PingReply> ping;
    std::optional<GuardianClient::SharedRules> fetched;
};

Results talk(const Prepared& p) {
    Results r;
    if (p.earned) {
        try {
            r.earnedDelivered = GuardianClient::postEarned(p.link, p.earned->periodKey, p.earned->earn,
                                                           p.earned->spend)
                                    .has_value();
        } catch (const std::exception&) {
        }
    }
    for (const auto& report : p.outbox) {
        std::optional<AccountOpenings> openings;
        try {
            openings = GuardianClient::tellAccount(p.link, report.path, report.body);
        } catch (const std::exception&) {
        }
        // The account's openings are its receipt; without them the rest keeps its order and waits.
        if (!openings) break;
        r.reported.push_back(report.id);
    }
    if (p.snapshot) {
        try {
            GuardianClient::uploadRules(p.link, *p.snapshot);
            r.snapshotUploaded = true;
        } catch (const std::exception&) {
        }
    }
    if (p.apps) {
        try {
            GuardianClient::uploadApps(p.link, *p.apps);
            r.appsUploaded = true;
        } catch (const std::exception&) {
        }
    }
    if (p.rulesDoc) {
        try {
            r.putRevision = GuardianClient::putRules(p.link, *p.rulesDoc, p.localRevision, p.macName, p.guardianChanged);
        } catch (const std::exception&) {
        }
    }
    try {
        r.ping = GuardianClient::ping(p.link);
    } catch (const std::exception&) {
    }
    const int64_t known = r.putRevision.value_or(p.localRevision);
    if (r.ping && r.ping->rulesRevision > known) {
        try {
            r.fetched = GuardianClient::getRules(p.link);
        } catch (const std::exception&) {
        }
    }
    return r;
}


/// The current rules document as JSON; nothing when it cannot be encoded.
std::optional<std::string> currentDoc(const DaemonEngine& engine) {
    try {
        return engine.settings().rulesDoc().json();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

/// A newer document from the account, handed to the engine; the user hears what became of it.
void takeFetchedRules(Server& server, const GuardianClient::SharedRules& fetched, Date at) {
    RulesDoc doc;
    try {
        doc = RulesDoc::parse(fetched.document);
    } catch (const std::exception&) {
        return;  // fetched again next cycle: the account's revision is still ahead
    }
    DaemonEngine& engine = server.engine;
    const std::string device = fetched.device.empty() ? "another device" : Engine::loggable(fetched.device);
    const auto outcome = engine.takeAccountRules(doc, fetched.revision, device, at);
    using Outcome = Engine::AccountRulesOutcome;
    if (const auto* queued = std::get_if<Outcome::Queued>(&outcome.value)) {
        server.lastRulesDoc = currentDoc(engine);
        if (engine.settings().guardianApproves())
            engine.notify("Your rules from " + device +
                          " relax some of this Mac's, so they take effect when your Zorivode approves them.");
        else
            engine.notify("Your rules from " + device + " relax some of this Mac's, so they take effect at " +
                          engine.when(queued->at) + ". Your Zorivode can approve them sooner.");
    } else if (std::holds_alternative<Outcome::Refused>(outcome.value)) {
        server.lastRulesDoc.reset();
        engine.notify("Your rules from " + device + " couldn't be used, so this Mac keeps its own.");
    } else {
        server.lastRulesDoc = currentDoc(engine);
        engine.notify("Your rules from " + device + " now apply on this Mac.");
    }
    server.rulesUploaded = false;
    server.persist();
}

/// The cycle's results, back on the server queue.
void applyResults(Server& server, const Prepared& p, const Results& r,
                  const std::function<void(std::function<void()>)>& inBackground) {
    DaemonEngine& engine = server.engine;
    const Date at = server.now();
    if (r.earnedDelivered) engine.earnedSent(p.earned->periodKey, p.earned->earn, p.earned->spend);
    if (r.ping && r.ping->earned) {
        const int64_t left = engine.earnedLeft();
        engine.takeAccountPool(r.ping->earned->periodKey, r.ping->earned->earned, r.ping->earned->spent);
        if (engine.earnedLeft() != left) {
            server.rulesUploaded = false;
            server.persist();
        }
    }
    engine.accountReported(r.reported);
    if (r.ping && r.ping->openings && r.ping->openings->withinReach(at) && p.link.memberVerified() &&
        engine.settings().guardianService.isAccepted()) {
        engine.takeAccount(*r.ping->openings, at);
        server.persist();
    }
    if (r.snapshotUploaded) server.rulesUploaded = true;
    if (r.appsUploaded) server.appsUploaded = true;

    // The rules document.
    if (r.ping && p.link.memberVerified())
        server.serverRulesRevision = std::max(r.ping->rulesRevision, r.putRevision.value_or(0));
    if (r.putRevision) {
        if (p.guardianChanged) engine.clearGuardianChangedSinceShare();
        engine.setRulesRevision(*r.putRevision);
        server.lastRulesDoc = p.rulesDoc;
        server.persist();
        server.system.log(Daemon::stamp() + "  the rules went to the account as revision " +
                          std::to_string(*r.putRevision));
    }
    if (r.fetched) takeFetchedRules(server, *r.fetched, at);

    // The Zorivode's and the member's commands, each answered to the service on its own. A
    // command runs once: the service may send it again until it hears the result.
    if (r.ping) {
        size_t ran = 0;
        for (const auto& command : r.ping->commands) {
            if (ran == commandsPerPing) break;
            auto& remembered = engine.commandsRun();
            if (command.id.size() > commandIDLimit) continue;
            if (remembered && std::find(remembered->begin(), remembered->end(), command.id) != remembered->end())
                continue;
            if (!remembered) remembered.emplace();
            remembered->push_back(command.id);
            if (remembered->size() > commandsRemembered)
                remembered->erase(remembered->begin(),
                                  remembered->begin() + static_cast<ptrdiff_t>(remembered->size() - commandsRemembered));
            ++ran;
            const Date now = server.now();
            const Reply reply = engine.runGuardianCommand(command.words, now);
            const bool member = !command.words.empty() && command.words.front() == "member";
            server.system.log(Daemon::stamp() + "  " + (member ? "your iPhone" : "Zorivode's page") + ": " +
                              Engine::loggable(text::join(command.words, " ")) + " -> " +
                              (reply.ok ? "ok" : "refused") + ": " + Engine::loggable(firstLine(reply.text)));
            engine.requestTick(now);
            server.persist();
            inBackground([link = p.link, id = command.id, reply] {
                try {
                    GuardianClient::report(link, id, reply.ok, reply.text);
                } catch (const std::exception&) {
                }
            });
        }
        if (ran > 0) {
            server.rulesUploaded = false;
            server.lastCommandPull = Server::distantPast;
        }
    }
    server.commandsRunning = false;
}

}  // namespace

void Server::syncGuardianPage() {
    const Date at = now();
    const GuardianLink link = engine.settings().guardianService;
    const State& state = engine.runtimeState();
    const bool waits = somethingWaits(state);

    if (std::string key = waitingKeyOf(state); key != waitingKey) {
        waitingKey = std::move(key);
        rulesUploaded = false;
        lastCommandPull = distantPast;
    }
    if (engine.accountMode() && !(link.isAccepted() && link.memberVerified())) {
        engine.leaveAccount();
        system.log(Daemon::stamp() + "  openings are counted on this Mac again");
    }

    if (!link.isAccepted() || options_.simulated || commandsRunning) return;
    if (at - lastCommandPull < (waits ? busyEvery : quietEvery)) return;
    lastCommandPull = at;
    commandsRunning = true;

    Prepared p;
    p.link = link;
    if (!rulesUploaded) p.snapshot = engine.snapshotJSON(at);
    if (!appsUploaded && !appsInventory.empty()) p.apps = appsInventory;

    // The rules document: put only where the account's revision is this Mac's (or there is none),
    // and only once per document, so that no Mac overwrites a revision it has not seen.
    const Settings& settings = engine.settings();
    const std::optional<std::string> doc = currentDoc(engine);
    p.localRevision = settings.rulesRevision;
    if (link.installID != rulesInstall) {
        rulesInstall = link.installID;
        serverRulesRevision.reset();
        lastRulesDoc.reset();
    }
    const bool revisionsAgree =
        serverRulesRevision &&
        (*serverRulesRevision == 0 || (p.localRevision >= 1 && *serverRulesRevision == p.localRevision));
    if (link.memberVerified() && revisionsAgree && doc && doc != lastRulesDoc) p.rulesDoc = doc;
    p.guardianChanged = engine.guardianChangedSinceShare();
    p.macName = options_.macName.empty() ? hostName() : options_.macName;
    if (p.macName.empty()) p.macName = "Mac";

    p.earned = engine.earnedToSend();
    if (link.memberVerified()) {
        const int64_t offset = Calendar().utcOffset(at);
        for (const auto& report : engine.accountOutbox()) {
            auto request = report.request([&](const std::string& set) { return engine.setNumbers(set); },
                                          settings.admin.perDay, offset);
            p.outbox.push_back({report.id, std::move(request.path), std::move(request.body)});
        }
    }

    inBackground([this, p = std::move(p)] {
        Results r = talk(p);
        queue.async([this, p = std::move(p), r = std::move(r)] { 
            applyResults(*this, p, r, [this](std::function<void()> work) { inBackground(std::move(work)); });
        });
    });
}

}  // namespace quindle
