// The block list and the category lists, downloaded from a loopback stand-in service by the server
// in-process, on a temporary simulation root and an injected clock.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <utime.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include "QuietEngine.h"
#include "DaemonEngine.h"
#include "ListDownload.h"
#include "Patience.h"
#include "Sandbox.h"
#include "Server.h"
#include "SettingsLoading.h"
#include "base/Digest.h"
#include "base/Text.h"
#include "mac/RealSystem.h"
#include "state/State.h"

namespace quindle::test {
namespace {

/// Keeps what the server hands the engine about the lists; does nothing else.
class ListEngine final : public QuietEngine {
public:
    // Tests change these in place. `settings()` hands out a reference to them, so a running server
    // sees a change, such as a category no longer named, at a later tick without a restart.
    Settings rules = [] {
        Settings s;
        s.me = "tester";
        return s;
    }();
    // The last text the server gave, such as "50 names". A test that runs several cases clears it
    // by hand, so that an old text cannot pass for a new one.
    std::string blocklistInfo;
    // A category without an entry has no list loaded, which differs from an entry of 0; tests tell
    // the two apart with `counts.count(id)`.
    std::map<std::string, int64_t> counts;
    // Empty until the server hands one over, so tests check it before calling it.
    CategoryLookup lookup;
    CategoryNames names;

    const Settings& settings() const override { return rules; }
    std::string stateJSON() const override { return "{}"; }
    bool adminOpen() const override { return false; }
    void addDNSBlocked(int64_t) override {}
    bool settingsChanged() const override { return false; }
    void clearSettingsChanged() override {}
    bool settingsUnwritten() const override { return false; }
    bool writeUnwrittenSettings() override { return false; }
    Reply handle(const std::vector<std::string>&, Requester, Date) override { return Reply{true, ""}; }
    void setBlocklistInfo(std::string info) override { blocklistInfo = std::move(info); }
    // Replaces the whole map, so a category left out of `c` loses its count; `setCategoryCount`
    // below touches one entry and leaves the others.
    void setCategoryCounts(std::map<std::string, int64_t> c) override { counts = std::move(c); }
    void setCategoryCount(const std::string& id, int64_t count) override { counts[id] = count; }
    void setCategoryLookup(CategoryLookup l) override { lookup = std::move(l); }
    void setCategoryNames(CategoryNames n) override { names = std::move(n); }

};

/// A loopback web service answering each path with a status and a body, counting requests; a
/// path can be held until the test lets it go.
class StandInService {
public:
    StandInService() {
        // One pattern takes a GET of any path; which paths exist is decided by `answers_` at the
        // time of the request.
        server_.Get(R"(/(.*))", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock hold(lock_);
            // Counted before the wait below, so a test can see that a held request has arrived
            // while it is still unanswered.
            ++requests_[request.path];
            // Waiting gives up `lock_`, so `answer()`, `requests()` and `release()` still work
            // while a request is held. The answer is looked up only afterwards, so one set during
            // the hold is the one sent.
            held_.wait(hold, [&] { return !holding_.count(request.path); });
            auto answer = answers_.find(request.path);
            if (answer == answers_.end()) {
                // A path with no answer set gives 404, and the request has been counted all the
                // same. Tests use this for sources that fail.
                response.status = 404;
                return;
            }
            response.status = answer->second.first;
            response.set_content(answer->second.second, "text/plain");
        });
        // Bound on the constructing thread, before the listening thread exists, so `port_` is
        // already set whenever `url()` is called.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // Waits for the server to report that it runs, so that neither a first request nor the
        // destructor's `stop()` comes ahead of the start.
        EXPECT_TRUE(within([this] { return server_.is_running(); }));
    }
    ~StandInService() {
        // Held requests go first: a handler still waiting on `held_` would keep the server from
        // finishing, and the join below would then wait for ever.
        release();
        server_.stop();
        thread_.join();
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void answer(const std::string& path, int status, std::string body) {
        std::lock_guard hold(lock_);
        answers_[path] = {status, std::move(body)};
    }
    // Not const, because `operator[]` adds a zero entry for a path that was never requested; the
    // result is then 0.
    int requests(const std::string& path) {
        std::lock_guard hold(lock_);
        return requests_[path];
    }
    void hold(const std::string& path) {
        std::lock_guard hold(lock_);
        holding_.insert(path);
    }
    void release() {
        {
            // The inner scope drops the lock before the notify, so a woken handler can take it at
            // once.
            std::lock_guard hold(lock_);
            holding_.clear();
        }
        held_.notify_all();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    // Guards `answers_`, `requests_` and `holding_`, which the handlers share with the test's
    // thread. `port_` needs no lock, as it is written before the listening thread starts and only
    // read later.
    std::mutex lock_;
    std::condition_variable held_;
    std::map<std::string, std::pair<int, std::string>> answers_;
    std::map<std::string, int> requests_;
    std::set<std::string> holding_;
};

// In seconds, 7 × 86400. A list exactly this old is still fresh, so tests advance by `week + 1` to
// make one due.
constexpr double week = 604800;

/// `count` names followed by a comment that brings the text to exactly `bytes` bytes.
std::string listOf(int count, size_t bytes) {
    // Each name line takes 18 bytes, so `listOf(50, 1000)` writes 900 bytes of names, a '#', 98
    // times 'x' and a newline: 1000 in all.
    std::string text;
    // Made in place, once: a list as large as the cap is not copied whole again and again.
    text.reserve(bytes);
    for (int i = 0; i < count; ++i) text += text::format("site-%04d.example\n", i);
    // The '#' and the final newline need two bytes. With less room the unsigned subtraction below
    // would wrap round to a huge length.
    EXPECT_GE(bytes, text.size() + 2);
    text += '#';
    text.append(bytes - text.size() - 1, 'x');
    text += '\n';
    return text;
}

// The engine, the service, the clock and the sandbox outlive a `server.reset()`. A second `make()`
// is therefore a daemon restart: same files, same recorded fetches, new server. Tests set the
// rules and plant stored files first, then call `make()`, then drive the server with `tick()`.
class ListsTest : public ::testing::Test {
protected:
    Sandbox box;
    ListEngine engine;
    RealSystem system;
    StandInService service;
    // Moves only when a test advances it, so ages and retry times can be checked to the second.
    ManualClock clock{Date::since1970(1'800'000'000)};
    // Declared last, so it is destroyed before the engine, system and clock it was built over.
    std::unique_ptr<Server> server;

    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        engine.rules.blocklistURL = service.url("/adult.txt");
        box.write("Library/quindle/settings.json", engine.rules.json());
    }
    void TearDown() override {
        // A download may still be waiting on a held path, so that is let go before the server is
        // destroyed. The root is cleared last, when no server is left to use it.
        service.release();
        server.reset();
        RealSystem::root.clear();
    }

    Server& make() {
        Server::Options options;
        options.clock = &clock;
        options.simulated = true;
        options.proxyPort = 0;  // any free port: never the machine's port 53
        // A list the stand-in serves comes however long a busy machine takes to pass it on.
        options.listTimeLimit = patienceSeconds;
        // The catalogue: it knows any id but "unknown", and builds the entry from the id, so tests
        // need not register categories.
        options.category = [this](const std::string& id) -> std::optional<SiteCategories::Category> {
            if (id == "unknown") return std::nullopt;
            SiteCategories::Category c;
            c.id = id;
            c.name = "Category " + id;
            // The middle source is no address at all and stands between two usable ones, so each
            // category test also shows that it does not stop the source after it.
            c.sources = {service.url("/" + id + "-1.txt"), "not an address", service.url("/" + id + "-2.txt")};
            return c;
        };
        // The new server is built before the assignment destroys the old one. Tests that restart
        // call `server.reset()` first, so that two servers do not work on the same files.
        server = std::make_unique<Server>(engine, system, std::move(options));
        return *server;
    }
    // Lets the downloads the tick began come to their end, so the checks that follow see their
    // results. A test that needs a download still under way calls `server->tick()` by itself.
    void tick() {
        server->tick();
        server->settle();
    }
    /// Sets the categories the one set names; the block list is left off so that only the
    /// category lists are fetched.
    void nameCategories(std::vector<std::string> ids) {
        engine.rules.blocklist = false;
        // The sets are replaced, not added to. An empty `ids` leaves one set that names no
        // category, which is how tests drop a category.
        engine.rules.sets.clear();
        SiteSet set;
        set.name = "Distractions";
        set.categories = std::move(ids);
        engine.rules.sets.push_back(set);
    }
    /// The log's lines about lists (the DNS proxy, which the lists come with, logs its own).
    std::vector<std::string> logLines() const {
        std::vector<std::string> out;
        for (auto& line : text::split(box.read("Library/quindle/quindle.log"), '\n')) {
            if (line.empty()) continue;
            // A log line is a stamp, two spaces and the text, so the text starts two characters
            // after the first double space.
            auto said = line.substr(line.find("  ") + 2);
            if (!text::startsWith(said, "dns proxy on ")) out.push_back(std::move(said));
        }
        return out;
    }
    // Dates a file `seconds` before the injected clock's time, not the machine's; 0 dates it now.
    // Without this a file just written would carry the real time, which has nothing to do with
    // `clock`.
    void age(const std::string& relative, double seconds) {
        const auto when = static_cast<time_t>(clock.now().secondsSince1970 - seconds);
        utimbuf times{when, when};
        ASSERT_EQ(::utime((box / relative).c_str(), &times), 0);
    }
    /// Records a fetch of `text` at `at`, as the daemon does when it stores a list.
    void recordFetch(const std::string& key, std::string_view text, Date at) {
        auto& fetched = engine.listsFetched();
        // The engine may hold no record at all, which is not the same as an empty one, so the map
        // is made on first use. Its keys are "blocklist" and "category:" with the id.
        if (!fetched) fetched.emplace();
        (*fetched)[key] = State::ListFetch{at, digest::sha256Hex(text)};
    }
    std::optional<State::ListFetch> fetchOf(const std::string& key) {
        const auto& fetched = engine.listsFetched();
        // No records at all and no record under this key both give nullopt.
        if (!fetched || !fetched->count(key)) return std::nullopt;
        return fetched->at(key);
    }
    static mode_t modeOf(const std::filesystem::path& p) {
        struct stat info {};
        ::stat(p.c_str(), &info);
        // Keeps the permission bits with set-uid, set-gid and sticky. If `stat` fails, `info` is
        // still zeroed and the result is 0, which matches no expected mode.
        return info.st_mode & 07777;
    }
};

TEST_F(ListsTest, ANetworkBlockListIsTakenOnlyWhenLongerThanAnErrorPageAndAnsweredWith2xx) {
    struct Case {
        int status;
        std::string body;
        bool taken;
    };
    const std::string failed = "block list could not be fetched from " + engine.rules.blocklistURL + "; trying again later";
    const std::string loaded = "block list loaded: 50 names from " + engine.rules.blocklistURL;
    make();
    // 1000 bytes are refused and 1001 taken, both with 200, which pins the limit. The 404 and 500
    // bodies are long enough, so their status alone refuses them; the fourth body is refused
    // because it is not UTF-8.
    for (const Case& c : {Case{200, listOf(50, 1000), false}, Case{404, listOf(50, 5000), false},
                          Case{500, listOf(50, 5000), false}, Case{200, "\xff\xfe" + listOf(50, 2000), false},
                          Case{200, listOf(50, 1001), true}, Case{203, listOf(50, 5000), true}}) {
        SCOPED_TRACE(std::to_string(c.status) + " with " + std::to_string(c.body.size()) + " bytes");
        // One server runs all the cases, so the log, the stored file, the loaded list and the info
        // text are cleared each time; otherwise a refused case would still show the names of an
        // earlier one.
        std::filesystem::remove(box / "Library/quindle/quindle.log");
        std::filesystem::remove(box / "Library/quindle/blocklist.txt");
        server->blocklist = std::make_shared<Blocklist>();
        engine.blocklistInfo.clear();
        service.answer("/adult.txt", c.status, c.body);
        // Past the week a stored list stays fresh and past the wait after a failure, so the list
        // is due whichever way the case before ended.
        clock.advance(week + 1);
        tick();
        EXPECT_EQ(logLines(), std::vector<std::string>{c.taken ? loaded : failed});
        EXPECT_EQ(server->blocklist->count(), c.taken ? 50u : 0u);
        EXPECT_EQ(engine.blocklistInfo, c.taken ? "50 names" : "");
        // A taken list is stored byte for byte, its comment line included; a refused one leaves no
        // file.
        EXPECT_EQ(box.read("Library/quindle/blocklist.txt"), c.taken ? c.body : "");
        if (c.taken) {
            EXPECT_EQ(modeOf(box / "Library/quindle/blocklist.txt"), 0600u);
        }
    }
}

TEST_F(ListsTest, AListOneByteOverTheCapIsRefusedAndTheFailureSaysWhy) {
    const std::string tooLarge = "block list could not be fetched from " + engine.rules.blocklistURL +
                                 ": the list is larger than 32 MB; trying again later";
    make();
    // The first size is exactly the cap and is taken, the second is one byte more and is refused,
    // though both hold the same 50 names.
    for (size_t bytes : {listdownload::maxListBytes, listdownload::maxListBytes + 1}) {
        SCOPED_TRACE(bytes);
        const bool taken = bytes == listdownload::maxListBytes;
        std::filesystem::remove(box / "Library/quindle/quindle.log");
        std::filesystem::remove(box / "Library/quindle/blocklist.txt");
        server->blocklist = std::make_shared<Blocklist>();
        service.answer("/adult.txt", 200, listOf(50, bytes));
        clock.advance(week + 1);
        tick();
        EXPECT_EQ(logLines(), std::vector<std::string>{taken ? "block list loaded: 50 names from " +
                                                                   engine.rules.blocklistURL
                                                             : tooLarge});
        EXPECT_EQ(server->blocklist->count(), taken ? 50u : 0u);
    }

    // A file as large, and a category's source.
    box.write("lists/large.txt", listOf(50, listdownload::maxListBytes + 1));
    std::string why;
    // A local file comes under the same cap as a download, and the reason comes back through
    // `why`.
    EXPECT_FALSE(listdownload::fetch("file://" + (box / "lists/large.txt").string(), true, 5, &why));
    EXPECT_EQ(why, listdownload::tooLarge);
    // A fresh server for the category half; `nameCategories` turns the block list off, so its
    // lines stay out of the log.
    server.reset();
    std::filesystem::remove(box / "Library/quindle/quindle.log");
    nameCategories({"gambling"});
    service.answer("/gambling-1.txt", 200, listOf(50, listdownload::maxListBytes + 1));
    service.answer("/gambling-2.txt", 200, "bet.example\n");
    make();
    tick();
    // The source that is too large is said and skipped, and the category is still loaded from the
    // second one. The source that is no address gets no line.
    EXPECT_EQ(logLines(), (std::vector<std::string>{"Category gambling list could not be fetched from " +
                                                        service.url("/gambling-1.txt") +
                                                        ": the list is larger than 32 MB",
                                                    "Category gambling list loaded: 1 names"}));
}

TEST_F(ListsTest, AnEmptyLocalFileIsAListOfNoNamesFreshForAWeek) {
    // The least length asked of a network answer does not hold for a local file: no bytes at all
    // is a valid list of 0 names.
    box.write("lists/empty.txt", "");
    engine.rules.blocklistURL = "file://" + (box / "lists/empty.txt").string();
    make();
    tick();
    EXPECT_EQ(logLines(), std::vector<std::string>{"block list loaded: 0 names from " + engine.rules.blocklistURL});
    EXPECT_EQ(engine.blocklistInfo, "0 names");
    // An empty list is read back from its file at every tick; its time is the fetch time.
    age("Library/quindle/blocklist.txt", 0);
    box.write("lists/empty.txt", "one.example\n");
    // At exactly a week the list is still fresh, so the name just added to the source is not seen;
    // one second later it is.
    clock.advance(week);
    tick();
    EXPECT_EQ(server->blocklist->count(), 0u);
    clock.advance(1);
    tick();
    EXPECT_EQ(server->blocklist->count(), 1u);
}

TEST_F(ListsTest, AStoredListIsReadAtStartWithItsRecordedFetchTimeAndKeptUntilAWeekOld) {
    const std::string stored = "kept.example\nother.example\n";
    box.write("Library/quindle/blocklist.txt", stored);
    // The file's own time is not the fetch's: root can set it.
    age("Library/quindle/blocklist.txt", 30 * 86400);
    // The record says three days where the file's time says thirty. If the file's time counted,
    // the first tick would fetch.
    recordFetch("blocklist", stored, clock.now() - 3 * 86400);
    service.answer("/adult.txt", 200, listOf(60, 2000));
    make();
    tick();
    EXPECT_EQ(engine.blocklistInfo, "2 names");
    EXPECT_TRUE(server->blocklist->contains("kept.example"));
    // Three days and four make exactly a week, so there is still no request; the single second
    // further down brings it.
    clock.advance(4 * 86400);
    tick();
    EXPECT_EQ(service.requests("/adult.txt"), 0);
    EXPECT_TRUE(logLines().empty());
    clock.advance(1);
    tick();
    EXPECT_EQ(service.requests("/adult.txt"), 1);
    EXPECT_EQ(engine.blocklistInfo, "60 names");
    // The new list's fetch is recorded with the bytes it stored.
    EXPECT_EQ(fetchOf("blocklist"), (State::ListFetch{clock.now(), digest::sha256Hex(listOf(60, 2000))}));
}

// A stored list whose recorded fetch is still to come, or that was not the daemon's own (given
// away, opened to others, or holding another name), is no list the daemon fetched: it is fetched
// again at once, and one that was not its own is never loaded.
TEST_F(ListsTest, AStoredListRecordedAheadOrNotTheDaemonsOwnIsFetchedAgain) {
    const std::filesystem::path file = box / "Library/quindle/blocklist.txt";
    const struct {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"recorded a day ahead", [&] { recordFetch("blocklist", "kept.example\n", clock.now() + 86400); }},
        {"given away", [&] { ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0); }},
        {"opened to others", [&] { ASSERT_EQ(::chmod(file.c_str(), 0666), 0); }},
        {"named elsewhere too", [&] { ASSERT_EQ(::link(file.c_str(), (box / "theirs.txt").c_str()), 0); }},
    };
    service.answer("/adult.txt", 200, listOf(60, 2000));
    // Expected requests so far. It rises only in cases that run, so a skipped case does not upset
    // the ones after it.
    int fetched = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root may give a file to another user, so this case is left out in an ordinary run.
        if (::geteuid() != 0 && std::string(c.what) == "given away") continue;
        server.reset();
        std::filesystem::remove(box / "theirs.txt");
        box.write("Library/quindle/blocklist.txt", "kept.example\n");
        ::chmod(file.c_str(), 0600);
        // Each case starts from a list that is private, has a single name and was fetched an hour
        // ago, which alone would not be due. Only what `c.make()` then changes can cause the
        // request.
        recordFetch("blocklist", "kept.example\n", clock.now() - 3600);
        c.make();
        make();
        tick();
        EXPECT_EQ(service.requests("/adult.txt"), ++fetched);
        EXPECT_EQ(engine.blocklistInfo, "60 names");
        EXPECT_FALSE(server->blocklist->contains("kept.example"));
    }
}

// In an administrator window root may rewrite a stored list and date it as it likes, and the file
// stays the daemon's own. After a restart its bytes are not what the daemon fetched: they are not
// loaded, and the list is fetched again at once.
TEST_F(ListsTest, AListChangedAndTouchedInAWindowIsFetchedAgain) {
    const std::string adult = listOf(60, 2000);
    const struct {
        const char* what;
        bool category;
        std::string changedTo;
    } cases[] = {
        {"the block list emptied", false, ""},
        {"the block list changed", false, "mine.example\n"},
        {"a category list emptied", true, ""},
        {"a category list changed", true, "mine.example\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        // Forgets the records and files of the case before, so that the first tick has to download
        // and record the list anew.
        engine.listsFetched().reset();
        std::filesystem::remove_all(box / "Library/quindle/state/categories");
        std::filesystem::remove(box / "Library/quindle/blocklist.txt");
        engine.rules.blocklist = true;
        engine.rules.sets.clear();
        if (c.category) nameCategories({"gambling"});
        const std::string file = c.category ? "Library/quindle/state/categories/gambling.txt"
                                            : "Library/quindle/blocklist.txt";
        const std::string path = c.category ? "/gambling-1.txt" : "/adult.txt";
        // The service sends the category's names without a final newline; storing adds one, so the
        // file differs from the answer by that byte.
        const std::string fetched = c.category ? "bet.example\nodds.example\n" : adult;
        service.answer("/adult.txt", 200, adult);
        service.answer("/gambling-1.txt", 200, "bet.example\nodds.example");
        // Requests add up over the cases, and two cases share each path, so the checks count from
        // here.
        const int before = service.requests(path);
        // A block list is asked directly on the server, a category through the lookup the server
        // gave the engine.
        const auto holds = [&](const std::string& name) {
            return c.category ? engine.lookup && engine.lookup(name) == "gambling" : server->blocklist->contains(name);
        };
        make();
        tick();
        ASSERT_EQ(service.requests(path), before + 1);
        ASSERT_EQ(box.read(file), fetched);
        ASSERT_TRUE(holds(c.category ? "odds.example" : "site-0001.example"));

        // One day is well within the week, so age gives no reason for the second fetch.
        clock.advance(86400);
        box.write(file, c.changedTo);
        // With the time set to now and the mode still 0600, only the bytes tell this file from the
        // one fetched, and the recorded digest no longer matches them.
        age(file, 0);
        ASSERT_EQ(modeOf(box / file), 0600u);
        server.reset();
        // The first attempt fails: the changed list does not serve meanwhile.
        service.answer(path, 503, "");
        make();
        tick();
        EXPECT_EQ(service.requests(path), before + 2);
        EXPECT_FALSE(holds("mine.example"));
        EXPECT_EQ(c.category ? engine.counts.count("gambling") : server->blocklist->count(), 0u);
        service.answer(path, 200, c.category ? "bet.example\nodds.example" : adult);
        // The 503 counts as a failed attempt, so the next one waits this long even though no list
        // is loaded.
        clock.advance(Server::listRetryAfter);
        tick();
        EXPECT_EQ(service.requests(path), before + 3);
        EXPECT_TRUE(holds(c.category ? "odds.example" : "site-0001.example"));
        EXPECT_EQ(box.read(file), fetched);
    }
}

// A list stored before fetches were recorded still serves after the upgrade, so that a Mac
// offline keeps its blocking, but it is fetched again at once.
TEST_F(ListsTest, AStoredListWithoutARecordServesButIsFetchedAgainAtOnce) {
    nameCategories({"gambling"});
    // `nameCategories` has just turned the block list off. It is turned on again so that both
    // kinds of list are tested together.
    engine.rules.blocklist = true;
    box.write("Library/quindle/blocklist.txt", "kept.example\n");
    box.write("Library/quindle/state/categories/gambling.txt", "bet.example\n");
    age("Library/quindle/blocklist.txt", 0);
    age("Library/quindle/state/categories/gambling.txt", 0);
    // The category's sources have no answer set and give 404, so both fetches fail and what is
    // served can only come from the stored files.
    service.answer("/adult.txt", 503, "");
    make();
    tick();
    EXPECT_EQ(service.requests("/adult.txt"), 1);
    EXPECT_EQ(service.requests("/gambling-1.txt"), 1);
    EXPECT_TRUE(server->blocklist->contains("kept.example"));
    ASSERT_TRUE(engine.lookup);
    EXPECT_EQ(engine.lookup("bet.example"), "gambling");
    // A failed attempt records nothing, so the lists stay without a record.
    EXPECT_FALSE(engine.listsFetched());
}

// A category no set names keeps the record of its fetch, and its stored list read again when a set
// names it is as fresh as that fetch; the record of a category the catalogue does not have goes.
TEST_F(ListsTest, TheRecordOfACategoryListOutlivesItsNamingButNotTheCatalogue) {
    nameCategories({"gambling"});
    service.answer("/gambling-1.txt", 200, "bet.example\n");
    make();
    tick();
    const Date fetchedAt = clock.now();
    // The digest covers the stored bytes, not the answer: a newline is added after a source's text
    // even when it already ends in one, hence the two.
    ASSERT_EQ(fetchOf("category:gambling"), (State::ListFetch{fetchedAt, digest::sha256Hex("bet.example\n\n")}));
    recordFetch("category:unknown", "", fetchedAt);
    nameCategories({});
    // Three days is less than a week, so when the category is named again its stored list is still
    // fresh and no second request is made.
    clock.advance(3 * 86400);
    tick();
    EXPECT_TRUE(fetchOf("category:gambling"));
    EXPECT_FALSE(fetchOf("category:unknown"));
    nameCategories({"gambling"});
    tick();
    EXPECT_EQ(service.requests("/gambling-1.txt"), 1);
    // Reading the file again does not renew the list: its time is still that of the download three
    // days before.
    EXPECT_EQ(server->categoryLists.at("gambling")->fetchedAt(), fetchedAt);
    EXPECT_EQ(engine.lookup("bet.example"), "gambling");
}

TEST_F(ListsTest, AnUnreadableListFileLeavesTheListEmptyAndDue) {
    // Not UTF-8, then a folder where the file belongs.
    box.write("Library/quindle/blocklist.txt", "kept.example\n\xff\n");
    make();
    tick();
    EXPECT_EQ(server->blocklist->count(), 0u);
    EXPECT_EQ(service.requests("/adult.txt"), 1);
    std::filesystem::remove(box / "Library/quindle/blocklist.txt");
    std::filesystem::create_directories(box / "Library/quindle/blocklist.txt");
    // The first request got a 404, and 600 seconds is the wait after a failure, so the next tick
    // tries again.
    clock.advance(600);
    tick();
    EXPECT_EQ(server->blocklist->count(), 0u);
    EXPECT_EQ(service.requests("/adult.txt"), 2);
}

TEST_F(ListsTest, AFailedAttemptIsNotRepeatedForTenMinutes) {
    // The body is long enough to pass as a list, so it is the status that makes this attempt fail.
    service.answer("/adult.txt", 503, listOf(50, 5000));
    make();
    tick();
    EXPECT_EQ(service.requests("/adult.txt"), 1);
    // One second short of the ten minutes there is no new request; at exactly 600 seconds there
    // is.
    clock.advance(599);
    tick();
    EXPECT_EQ(service.requests("/adult.txt"), 1);
    clock.advance(1);
    tick();
    EXPECT_EQ(service.requests("/adult.txt"), 2);
}

TEST_F(ListsTest, WithoutTheDNSProxyNothingIsDownloadedButStoredCategoriesAreLookedUp) {
    engine.rules.dnsProxy = false;
    nameCategories({"gambling", "dating"});
    // Names are accepted bare and in the "||name^" form, and both are counted.
    box.write("Library/quindle/state/categories/gambling.txt", "bet.example\n||casino.example^\n");
    age("Library/quindle/state/categories/gambling.txt", 30 * 86400);
    make();
    tick();
    EXPECT_EQ(service.requests("/adult.txt") + service.requests("/gambling-1.txt") + service.requests("/dating-1.txt"), 0);
    // "dating" is named by the set but has no stored file, so it gets no entry, not a count of 0.
    EXPECT_EQ(engine.counts, (std::map<std::string, int64_t>{{"gambling", 2}}));
    ASSERT_TRUE(engine.lookup && engine.names);
    // A listed name covers its subdomains too.
    EXPECT_EQ(engine.lookup("www.casino.example"), "gambling");
    EXPECT_EQ(engine.lookup("news.example"), std::nullopt);
    EXPECT_EQ(engine.names("gambling", "bet"), std::vector<std::string>{"bet.example"});
    // The text asked for is matched with its case, so capitals find nothing among these names.
    EXPECT_EQ(engine.names("gambling", "BET"), std::vector<std::string>{});
    EXPECT_EQ(engine.names("dating", ""), std::vector<std::string>{});
    EXPECT_EQ(engine.names("news", ""), std::vector<std::string>{});
}

TEST_F(ListsTest, CategoryNamesGivesTheSmallest200InOrder) {
    nameCategories({"gambling"});
    std::string text;
    std::vector<std::string> all;
    // Written from the highest number down, so the order expected below cannot come from the file.
    // Five digits with leading zeros make text order the same as number order.
    for (int i = 4999; i >= 0; --i) {
        all.push_back(text::format("n%05d.example", i));
        text += all.back() + "\n";
    }
    std::sort(all.begin(), all.end());
    box.write("Library/quindle/state/categories/gambling.txt", text);
    engine.rules.dnsProxy = false;
    make();
    tick();
    ASSERT_TRUE(engine.names);
    EXPECT_EQ(engine.names("gambling", ""), std::vector<std::string>(all.begin(), all.begin() + 200));
    // n04900 to n04999 are 100 names, fewer than the limit, so all come back.
    EXPECT_EQ(engine.names("gambling", "n049").size(), 100u);
    // The count is that of the whole list; the limit of 200 applies only to the names handed out.
    EXPECT_EQ(engine.counts["gambling"], 5000);
}

TEST_F(ListsTest, ACategoryIsLoadedFromTheSourcesThatWorkAndStored) {
    // The catalogue has no "unknown", so it adds no log line and no count and does not disturb the
    // other category.
    nameCategories({"gambling", "unknown"});
    service.answer("/gambling-2.txt", 200, "bet.example\nodds.example");
    make();
    tick();
    EXPECT_EQ(service.requests("/gambling-1.txt"), 1);
    EXPECT_EQ(logLines(), std::vector<std::string>{"Category gambling list loaded: 2 names"});
    EXPECT_EQ(box.read("Library/quindle/state/categories/gambling.txt"), "bet.example\nodds.example\n");
    EXPECT_EQ(modeOf(box / "Library/quindle/state/categories/gambling.txt"), 0600u);
    EXPECT_EQ(engine.counts, (std::map<std::string, int64_t>{{"gambling", 2}}));
    EXPECT_EQ(engine.lookup("odds.example"), "gambling");
    // Fresh now: not fetched again within the week; an all-failing attempt changes nothing.
    clock.advance(week);
    tick();
    EXPECT_EQ(service.requests("/gambling-2.txt"), 1);
}

TEST_F(ListsTest, ADownloadThatEndsAfterItsCategoryWasDroppedIsDropped) {
    nameCategories({"gambling"});
    service.answer("/gambling-1.txt", 200, "bet.example\n");
    service.hold("/gambling-1.txt");
    make();
    // Not the fixture's `tick()`, which would also settle: the download has to stay under way.
    server->tick();
    // The service counts a request before holding it, so a count above 0 means that the download
    // is waiting there.
    ASSERT_TRUE(within([&] { return service.requests("/gambling-1.txt") != 0; }));
    nameCategories({});
    // This tick sees that no set names the category while its download is still held; the answer
    // comes only after the release.
    server->tick();
    service.release();
    server->settle();
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/state/categories/gambling.txt"));
    EXPECT_TRUE(engine.counts.empty());
    EXPECT_FALSE(server->categoryLists.count("gambling"));
    // The mark that a fetch is under way goes as well, not only the list.
    EXPECT_TRUE(server->categoryFetching.empty());
}

TEST(ListDownload, OnlyHttpsOrLoopbackAddressesAreFetched) {
    struct Case {
        const char* url;
        bool allowed;
        bool allowedSimulated;
    };
    // In a real run https may go to any host and http only to loopback; simulated, only loopback
    // is allowed, with either. The last address begins like a loopback one but names another host,
    // so the whole host has to be compared.
    for (const Case& c : {Case{"https://lists.example/a.txt", true, false}, Case{"http://lists.example/a.txt", false, false},
                          Case{"http://127.0.0.1:8080/a.txt", true, true}, Case{"http://localhost/a.txt", true, true},
                          Case{"https://127.0.0.1/a.txt", true, true}, Case{"http://[::1]:81/a", true, true},
                          Case{"ftp://lists.example/a.txt", false, false}, Case{"not an address", false, false},
                          Case{"", false, false}, Case{"http://127.0.0.1.lists.example/", false, false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(listdownload::allowedAddress(c.url), c.allowed);
        EXPECT_EQ(listdownload::allowedAddress(c.url, true), c.allowedSimulated);
    }
}

}  // namespace
}  // namespace quindle::test
