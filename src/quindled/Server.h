#pragma once
// The daemon's one object that owns everything: the rule engine, the adapter, the server queue on
// which every engine call runs, the periodic tick, persistence of state.json and of the last good
// rules, the re-reading of an edited settings.json, and the socket commands the daemon answers
// itself (everything else goes to the engine with the sender's role).
//
//   Server server(engine, system, {});
//   server.tick();                                  // every 5 s, on a timer queue
//   socket.serveAnswering([&](auto... a) { server.answer(a...); });

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>

#include <asio/thread_pool.hpp>

#include "DNSFilter.h"
#include "DNSUpstreams.h"
#include "DaemonEngine.h"
#include "ListDownload.h"
#include "PeerIdentity.h"
#include "SerialQueue.h"
#include "base/Reply.h"
#include "base/Time.h"
#include "link/GuardianClientMe.h"
#include "mac/RealSystem.h"
#include "mac/WriteWatch.h"
#include "rules/SiteCategories.h"
#include "services/Blocklist.h"
#include "services/DNSProxy.h"
#include "state/AppInventory.h"

namespace quindle {

class Server final {
public:
    /// First words answered off the socket thread (they talk to the web service).
    static inline const std::set<std::string> answeredLater = {"codes"};
    static constexpr int laterLimit = 4;
    /// First words whose check reads the peer's process token (the menu-bar application's and
    /// the Chrome host's words); the socket reads it for these only.
    static inline const std::set<std::string> checkedByToken = {"apps", "chrome-seen", "mdm-profile", "setup-status",
                                                                "presence"};
    static bool wantsPeerToken(const std::vector<std::string>& words) {
        return !words.empty() && checkedByToken.count(words.front()) > 0;
    }
    static constexpr size_t inventoryLimit = AppInventory::byteLimit;
    static constexpr double mdmProfileServedFor = 120;
    static constexpr double setupStatusFreshFor = 3;
    static constexpr double setupStatusTimeLimit = 25;
    /// The start value of times that have never happened yet.
    static constexpr Date distantPast{-62135596800.0};

    static constexpr std::string_view appExecutable = "/Applications/quindle.app/Contents/MacOS/QuindleBar";
    static constexpr std::string_view chromeHost = "/usr/local/bin/quindle";
    /// The tool run for `setup-status`; never below the simulation root.
    static constexpr std::string_view setupTool = "/Library/quindle/quindle";

    /// What the server is given besides the engine and the adapter.
    struct Options {
        const Clock* clock = nullptr;  ///< the system clock when absent
        /// A simulated run: the peer checks of the menu-bar application and the Chrome host are
        /// skipped, `setup-status` answers a fixed document, and lists are downloaded only from
        /// files and this machine's loopback.
        bool simulated = false;
        /// The user id of a local account; absent when there is no such account.
        std::function<std::optional<uint32_t>(const std::string& name)> uidOf;
        /// The release digests of the signed menu-bar application and command-line tool. With
        /// the application's, the build counts as signed and callers are checked by signature;
        /// without, by their executable path.
        std::optional<std::string> appDigest;
        std::optional<std::string> toolDigest;
        /// Where process facts are read (tests point it elsewhere).
        std::string procRoot = "/proc";
        /// The menu-bar application's executable for the check by path (tests point it elsewhere).
        std::string appExecutable{Server::appExecutable};
        /// The catalogue's category of an id, with its list sources (tests point them at
        /// stand-in services); the built-in catalogue when absent.
        std::function<std::optional<SiteCategories::Category>(const std::string& id)> category;
        /// The resolvers the DNS proxy falls back on, always last among its upstreams (tests
        /// point them at resolvers on loopback; a simulated Mac takes QUINDLE_DNS_UPSTREAMS's).
        std::vector<std::string> lastResort = {"1.1.1.1", "8.8.8.8"};
        /// The DNS proxy's port; `Server::dnsPort()` when absent (tests take 0, any free port).
        std::optional<uint16_t> proxyPort;
        /// Seconds one list download may take (tests whose lists must come give it far longer
        /// than a busy machine needs).
        double listTimeLimit = listdownload::timeLimit;

        /// This Mac's name as the account's other devices see it; empty: the host name, else "Mac".
        std::string macName;
    };

    /// Age after which a downloaded list is fetched again, and the wait after a failed attempt.
    static constexpr double listFreshFor = 604800;
    static constexpr double listRetryAfter = 600;
    /// A network block list of this many bytes or fewer is no list but an error page.
    static constexpr size_t blocklistLeastBytes = 1000;
    static constexpr size_t categoryNamesLimit = 200;

    Server(DaemonEngine& engine, RealSystem& system, Options options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // ---- fields, in the order of their table; every one but the two counters under their
    // locks is read and written only on `queue`.
    DaemonEngine& engine;
    RealSystem& system;
    /// Runs a `sync` in place when free: a request's engine work then stays on the socket's
    /// thread that handles the request, without two thread hand-offs.
    SerialQueue queue{"studio.ostrel.quindle", SerialQueue::SyncInPlace::yes};
    std::atomic<uint32_t> meUID{0};  ///< also read by the socket's accepting threads (see `privileged`)
    std::optional<Date> settingsModified;
    std::string lastStateWritten;
    /// Which file the state was last written to: one gone from its path, or another standing
    /// there that does not hold what was written, is the state taken away. Its inode alone does not
    /// tell: one removed and another made in its place at once may be given the same number, so
    /// its kind and when it last changed count too.
    struct FileId {
        dev_t device = 0;
        ino_t inode = 0;
        mode_t kind = 0;
        int64_t changedSeconds = 0;
        int64_t changedNanoseconds = 0;
        static FileId of(const struct stat& st) {
            return {st.st_dev, st.st_ino, static_cast<mode_t>(st.st_mode & S_IFMT), st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
        }
        bool operator==(const FileId&) const = default;
    };
    std::optional<FileId> stateFile;
    /// Notes that state.json holds `bytes` now, and which file holds them.
    void stateWritten(const std::string& bytes);
    /// Tells the engine when state.json is no longer what the daemon wrote last (see `stateFile`),
    /// before the step or request that would write it again: a window's state taken away is found
    /// however soon the daemon is stopped after. True when it told the engine so.
    bool lookAtStateFile();
    /// A state taken away while `writeState` made its new file, found by its last look: the
    /// window's checks act on it before the step ends (`persist`).
    bool stateLostInWrite = false;
    /// Failures to write state.json and the last good copy, said once each (`WriteWatch`).
    WriteWatch stateWrites{"state.json"};
    WriteWatch lastGoodWrites{"settings.last-good.json"};
    /// The rules document being saved since the engine last changed the rules (empty when it
    /// could not be encoded); absent once settings.json and the last good copy hold it.
    std::optional<std::string> rulesSaving;
    bool lastGoodSaved = true;
    /// What the fields above say of the files, taken before a request and given back with them
    /// when it is undone.
    struct Written {
        std::string state;
        std::optional<FileId> stateFile;
        std::optional<std::string> rulesSaving;
        bool lastGoodSaved = true;
        std::optional<Date> settingsModified;
    };
    Written written() const {
        return Written{lastStateWritten, stateFile, rulesSaving, lastGoodSaved, settingsModified};
    }
    /// Says the files are as `then` says again (they were put back).
    void rewind(const Written& then) {
        lastStateWritten = then.state;
        stateFile = then.stateFile;
        rulesSaving = then.rulesSaving;
        lastGoodSaved = then.lastGoodSaved;
        settingsModified = then.settingsModified;
    }
    std::unique_ptr<DNSProxy> dns;
    Date dnsRetryAt = distantPast;
    Date lastDNSSync = distantPast;
    bool dnsStandingAside = false;
    std::vector<std::string> lastDHCP;
    std::map<std::string, std::shared_ptr<Blocklist>> categoryLists;
    std::set<std::string> categoryFetching;
    std::map<std::string, Date> categoryNextFetch;
    std::shared_ptr<Blocklist> blocklist = std::make_shared<Blocklist>();
    bool blocklistFetching = false;
    Date blocklistNextFetch = distantPast;
    Date lastGuardianCheck = distantPast;
    std::mutex blockedLock;
    int64_t blockedPending = 0;
    std::string appsInventory;
    bool appsUploaded = false;
    /// An inventory arriving in parts: how many, the part expected next, the entries so far
    /// and the bytes they came in.
    struct AppsGathering {
        int64_t parts = 0;
        int64_t next = 1;
        std::vector<AppInfo> apps;
        size_t bytes = 0;
    };
    std::optional<AppsGathering> appsGathering;
    struct MDMProfile {
        Date at;
        std::optional<std::string> data;
        std::string error;
    };
    std::optional<MDMProfile> mdmProfile;
    bool mdmProfileFetching = false;
    std::optional<std::string> setupStatus;
    Date setupStatusAt = distantPast;
    bool setupStatusFetching = false;
    bool rulesUploaded = false;
    std::optional<std::string> lastRulesDoc;
    Date lastCommandPull = distantPast;
    bool commandsRunning = false;
    std::string waitingKey;
    std::optional<int64_t> serverRulesRevision;
    std::string rulesInstall;
    bool guardianSyncing = false;
    /// Kinds of escrow delay from the service found out of range, each logged once.
    std::set<std::string> escrowDelaysIgnored;
    bool chromeRefusalLogged = false;
    std::mutex laterLock;
    int laterRunning = 0;
    /// What the DNS proxy's hooks decide by, replaced whole on the server queue and read on the
    /// proxy's threads (see `DNSFilter`); absent until first published.
    std::atomic<std::shared_ptr<const DNSFilter>> dnsFilter;
    /// What the published filter was last found up to date with.
    DNSFilter::Parts filterRest;

    // ---- the main loop

    /// Writes the runtime state's bytes to state.json (`RealSystem::keepWrite` in `room`), looking
    /// at what stands there last (`lookAtStateFile`).
    bool writeState(const std::string& bytes, std::string* error, bool* full, RealSystem::Room room);
    /// One periodic step, run synchronously on the server queue, then the parts of a sweep of
    /// the daemon's own folder that is going, each in a turn of its own: a request that came
    /// meanwhile is answered before the next part.
    void tick();
    /// The most parts of that sweep one step goes on with, its first included
    /// (`RealSystem::putOwnFilesRight` bounds each part by what it does).
    static constexpr int ownPartsPerStep = 32;
    /// Writes state.json and the last good rules when they changed, and settings.json again
    /// when the engine's write of it failed; a failed write is kept and tried at the next
    /// persist, and logged once. True when state.json and settings.json hold what is in force
    /// (`diskFull` tells whether a failure was for lack of space, `unkeptWhy` why it failed).
    /// `enforcing`: a state that holds what the engine enforced (a lockout, a window's end, a
    /// set closed) beyond the state on disk may take the room kept for that; a request's own
    /// first write may not. On the server queue only.
    bool persist(bool enforcing = true);
    /// The answer to a request whose change the disk has no room for; the change is undone.
    static constexpr std::string_view diskFullText = "Quindle couldn't save this: the disk is full.";
    /// Added to the reply of a kept request whose change could not reach the hosts file yet.
    static constexpr std::string_view hostsBehindText =
        "The hosts file can't take it yet (the disk is full); Quindle writes it as soon as there is room.";
    /// The last write of state.json or settings.json failed for lack of space.
    bool diskFull = false;
    /// The enforced note (`EnforcedNote`) holds what state.json may lack; blanked once it does.
    bool noteHeld = false;
    /// After the last persist, state.json or the enforced note holds what the engine enforces,
    /// whatever else could not be written.
    bool enforcedKept = true;
    /// Why the last persist could not keep everything ("the disk is full", the system's reason);
    /// empty after one that did.
    std::string unkeptWhy;
    /// Adds blocked DNS answers counted on the proxy's thread; safe from any thread.
    void noteBlocked(int64_t count = 1);

    // ---- settings.json while running

    void reloadSettingsIfEdited();
    void takeGuardianMadeMark();
    /// Hands a rules document found on disk to the engine and persists unless it was the same.
    void takeOutsideEdit(const Settings& edited);
    /// A file's modification date; absent when the file or the date is missing.
    static std::optional<Date> mtime(const std::string& path);

    // ---- socket commands

    /// Answers one request; for words answered later, returns at once and replies from the
    /// background.
    void answer(std::vector<std::string> words, uint32_t uid, int32_t pid, std::optional<ProcessToken> token,
                std::function<void(const Reply&)> reply);
    /// Answers one request, entering the server queue itself.
    Reply handle(const std::vector<std::string>& words, uint32_t uid, int32_t pid,
                 const std::optional<ProcessToken>& token);

    /// The executable path of a process, empty when it cannot be read.
    std::string executablePath(int32_t pid) const;
    /// Whether a peer is the command-line tool started by Chrome.
    bool isChromeHost(int32_t pid, const std::optional<ProcessToken>& token) const;
    /// Whether a peer is the menu-bar application (always true in a simulated run).
    bool isMenuBarApp(int32_t pid, const std::optional<ProcessToken>& token) const;
    /// Whether a user id may use the control socket's reserved places: root and the protected
    /// user. Safe from any thread.
    bool privileged(uint32_t uid) const { return uid == 0 || uid == meUID.load(); }
    /// Whether callers are checked by their signature rather than their path.
    bool signedBuild() const { return options_.appDigest.has_value(); }

    /// Waits until the background work started so far has handed its results back.
    void settle();

    // ---- the DNS proxy (ServerDNS.cpp)

    /// Seconds before a failed start of the proxy is tried again, between two upkeeps, and
    /// without an upstream answer before the proxy stands aside.
    static constexpr double dnsRetryAfter = 60;
    static constexpr double dnsUpkeepEvery = 30;
    static constexpr double dnsSilenceLimit = 45;
    /// Time limits of the network tools.
    static constexpr double scutilTimeLimit = 20;
    static constexpr double routeTimeLimit = 5;  ///< route and ipconfig
    static constexpr double networksetupTimeLimit = 20;
    /// The name asked of the upstreams while standing aside; it always resolves.
    static constexpr std::string_view probeName = "example.com";
    static constexpr uint16_t probeID = 0x5A5A;

    /// The proxy's port: QUINDLE_DNS_PORT, read once per process, else 53.
    static uint16_t dnsPort();
    /// The upstreams: DHCP's and the system's (on a real Mac), the usable ones among the saved
    /// servers and the state's pre-proxy resolvers, then the last resorts; each once. Remembers a
    /// non-empty DHCP list in `lastDHCP`.
    std::vector<std::string> currentUpstreams();
    static std::vector<std::string> systemResolvers();
    static std::vector<std::string> dhcpResolvers();
    static dnsupstreams::Routes splitResolvers();
    static std::vector<std::string> networkServices();
    /// Copies the rules the proxy's hooks read into a fresh `dnsFilter`; on the server queue.
    void publishDNSFilter();

    Date now() const { return clock_->now(); }

private:
    Reply onQueue(const std::vector<std::string>& words, uint32_t uid, int32_t pid,
                  const std::optional<ProcessToken>& token);
    Reply engineReply(const std::vector<std::string>& words, Requester who);
    Reply apps(const std::vector<std::string>& words, Requester who, int32_t pid,
               const std::optional<ProcessToken>& token);
    Reply chromeSeen(int32_t pid, const std::optional<ProcessToken>& token);
    Reply mdmProfileAsk();
    Reply setupStatusAsk();
    Reply presence(const std::vector<std::string>& words);
    Reply codes(const std::vector<std::string>& words, uint32_t uid);
    void publishLinks();
    /// The rules in force were made current: the links follow them, the account is sent them
    /// and the user's id is looked up again.
    void handOutRules();
    void persistSettings();
    /// The device-management profile from the service: its bytes, or the failure's text.
    std::pair<std::optional<std::string>, std::string> fetchMDMProfile(const GuardianLink& link);

    // The steps of later parts of the daemon, each a named call that does nothing until its
    // part is built.
    void syncDNS();
    void restoreDNS();
    void syncBlocklist();
    void syncCategories();
    void syncGuardian();
    void syncGuardianPage();
    std::optional<Reply> throughAccount(const std::vector<std::string>& words, uint32_t uid);
    Reply runCodesCommand(const GuardianLink& link, const std::vector<std::string>& words);
    std::optional<Date> extensionSeen(const std::string& browser);
    /// Runs `work` on the background pool, counted for `settle`.
    void inBackground(std::function<void()> work);
    void noteChromeSeen(Date at);

public:
    /// Stops the DNS proxy, puts the resolvers back and persists; the first half of SIGTERM.
    void stop();

private:
    Options options_;
    const Clock* clock_;
    std::unique_ptr<Clock> ownClock_;
    asio::thread_pool background_{4};
    std::mutex settleLock_;
    int backgroundRunning_ = 0;
    std::condition_variable settled_;

    // The Zorivode link sync (ServerGuardian.cpp): the apply phase of a cycle and the hand-over
    // pass that ends it, both on the server queue.
    void applyGuardian(const std::optional<GuardianClient::Me>& reply, const GuardianLink& link,
                       const std::set<std::string>& offered);
    /// Returns the kinds to take off the Zorivode's page, in order.
    std::vector<std::string> passHandOvers(const GuardianClient::Me& reply, const GuardianLink& link,
                                           const std::set<std::string>& offered);
    /// Background work holds this weakly and drops its result once it is gone; the destructor
    /// lets go of it first.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace quindle
