// The server in-process, over a recording engine, on a temporary simulation root.

#include <algorithm>
#include <any>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "QuietEngine.h"
#include "DaemonEngine.h"
#include "EnforcedNote.h"
#include "PeerIdentity.h"
#include "Sandbox.h"
#include "Server.h"
#include "SettingsLoading.h"
#include "StandInService.h"
#include "base/Base64.h"
#include "link/CodesCommand.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

/// Notes every call the server makes; its state is one counter, written as JSON.
class RecordingEngine final : public QuietEngine {
public:
    Settings rules = [] {
        Settings s;
        s.me = "tester";
        return s;
    }();
    int64_t counter = 0;
    int64_t dnsBlocked = 0;
    bool admin = false;
    bool changed = false;
    bool stateFails = false;
    std::vector<std::string> calls;
    std::vector<std::pair<std::vector<std::string>, Requester>> handled;
    std::vector<Settings> edits;
    bool editSame = false;
    struct Presence {
        int64_t idle;
        bool locked;
        std::optional<std::string> frontmost;
        bool operator==(const Presence&) const = default;
    };
    std::vector<Presence> presences;
    bool takesMark = true;

    const Settings& settings() const override { return rules; }
    std::string stateJSON() const override {
        if (stateFails) throw std::runtime_error("cannot encode");
        return "{\"counter\":" + std::to_string(counter) + (windowEnded ? ",\"ended\":true}" : "}");
    }
    bool adminOpen() const override { return admin; }
    void addDNSBlocked(int64_t count) override { dnsBlocked += count; }
    bool settingsChanged() const override { return changed; }
    void clearSettingsChanged() override { changed = false; }
    /// settings.json bytes the engine could not write; written again straight to the file.
    std::optional<std::string> unwritten;
    bool settingsUnwritten() const override { return unwritten.has_value(); }
    bool writeUnwrittenSettings() override {
        calls.push_back("writeUnwrittenSettings");
        if (!unwritten || !RealSystem::atomicWrite(settingsPath(), *unwritten, 0600)) return false;
        unwritten.reset();
        return true;
    }
    Reply handle(const std::vector<std::string>& words, Requester from, Date) override {
        handled.emplace_back(words, from);
        calls.push_back("handle");
        if (endsWindow) {
            windowEnded = true;
            return Reply{true, endedText};
        }
        return Reply{true, "engine"};
    }
    /// Whether `handle` ends an administrator window: a change that is all enforcement, which
    /// every undo keeps.
    bool endsWindow = false;
    bool windowEnded = false;
    static constexpr const char* endedText =
        "Admin is off and locked until Thu 15 Jan 10:00, because something protected was changed.";
    std::any checkpoint(const std::vector<std::string>&) const override {
        return endsWindow ? std::any(windowEnded) : std::any();
    }
    bool changedSince(const std::any& saved) const override {
        const bool* was = std::any_cast<bool>(&saved);
        return was && *was != windowEnded;
    }
    bool enforcedSince(const std::any&) const override { return windowEnded; }
    bool onlyEnforcedSince(const std::any&) override { return windowEnded; }
    bool enforcesBeyond(const std::string& written) const override {
        return windowEnded && written.find("\"ended\"") == std::string::npos;
    }
    void tick(Date) override {
        calls.push_back("tick");
        // As a window's checks do: a state lost in it ends the window, with a lock.
        if (std::exchange(lossFound, false) && admin) windowEnded = true;
    }
    void noteStateLost() override {
        calls.push_back("stateLost");
        lossFound = true;
    }
    bool lossFound = false;
    void enforceApps(Date) override { calls.push_back("enforceApps"); }
    OutsideEdit takeOutsideEdit(const Settings& edited, Date) override {
        edits.push_back(edited);
        calls.push_back("takeOutsideEdit");
        return OutsideEdit{editSame, {}, {}};
    }
    void reportPresence(int64_t idle, bool locked, const std::optional<std::string>& frontmost, Date) override {
        presences.push_back({idle, locked, frontmost});
    }
    bool takeGuardianMadeMark(Date) override {
        calls.push_back("mark");
        return takesMark;
    }

};

constexpr uint32_t meUID = 501;

class ServerTest : public ::testing::Test {
protected:
    Sandbox box;
    RecordingEngine engine;
    RealSystem system;
    ManualClock clock{Date::since1970(1'800'000'000)};
    std::unique_ptr<Server> server;
    time_t edits = 0;

    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        box.write("Library/quindle/settings.json", engine.rules.json());
    }
    void TearDown() override {
        server.reset();
        RealSystem::root.clear();
        files::replaceFault = nullptr;
        DiskReserve::inPlaceFault = nullptr;
    }

    Server& make(bool simulated = true, std::function<void(Server::Options&)> more = {}) {
        Server::Options options;
        options.clock = &clock;
        options.simulated = simulated;
        options.proxyPort = 0;  // any free port: never the machine's port 53
        if (more) more(options);
        options.uidOf = [](const std::string& name) -> std::optional<uint32_t> {
            if (name == "tester") return meUID;
            if (name == "other") return 502;
            return std::nullopt;
        };
        server = std::make_unique<Server>(engine, system, std::move(options));
        return *server;
    }

    std::optional<ProcessToken> myToken() { return ProcessToken::of(::getpid()); }
    Reply fromMe(const std::vector<std::string>& words) {
        return server->handle(words, meUID, ::getpid(), myToken());
    }

    std::string state() { return box.read("Library/quindle/state/state.json"); }
    std::string log() { return box.read("Library/quindle/quindle.log"); }

    /// Rewrites settings.json with a later modification date.
    void editSettings(const std::string& bytes) {
        auto path = box.write("Library/quindle/settings.json", bytes);
        edits += 60;
        struct timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(clock.now().secondsSince1970) + edits, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
};

TEST_F(ServerTest, TickRunsItsStepsInOrderAndWritesTheStateOnlyWhenItChanges) {
    auto& s = make();
    box.write("Library/quindle/state/guardian-made", "");
    s.tick();
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"mark", "tick"}));
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/state/guardian-made"));
    EXPECT_NE(log().find("  Setup's mark says the Zorivode account is made\n"), std::string::npos);
    EXPECT_EQ(state(), "{\"counter\":0}");

    // Unchanged bytes are not written again; changed ones are, and so is a state gone from disk.
    struct stat before {}, after {};
    ASSERT_EQ(::stat((box / "Library/quindle/state/state.json").c_str(), &before), 0);
    s.tick();
    ASSERT_EQ(::stat((box / "Library/quindle/state/state.json").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "written again";
    std::filesystem::remove(box / "Library/quindle/state/state.json");
    s.tick();
    EXPECT_EQ(state(), "{\"counter\":0}");
    engine.counter = 7;
    s.tick();
    EXPECT_EQ(state(), "{\"counter\":7}");
    struct stat info {};
    ASSERT_EQ(::stat((box / "Library/quindle/state/state.json").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A state that cannot be encoded writes nothing.
    engine.stateFails = true;
    engine.counter = 8;
    s.tick();
    EXPECT_EQ(state(), "{\"counter\":7}");
}

TEST_F(ServerTest, BlockedAnswersReachTheStateExactlyOnce) {
    auto& s = make();
    for (int i = 0; i < 5; ++i) s.noteBlocked();
    s.tick();
    EXPECT_EQ(engine.dnsBlocked, 5);
    s.tick();
    EXPECT_EQ(engine.dnsBlocked, 5);
}

TEST_F(ServerTest, ARulesChangeRefreshesTheLastGoodCopyTheUserAndTheFileDate) {
    auto& s = make();
    EXPECT_EQ(s.meUID, meUID);
    s.queue.sync([&] {
        engine.rules.me = "other";
        engine.rules.heartbeatURL = "https://beat.example/x";
        engine.changed = true;
        box.write("Library/quindle/settings.json", engine.rules.json());  // the engine's own write
        s.rulesUploaded = true;
        s.persist();
    });
    EXPECT_FALSE(engine.changed);
    EXPECT_FALSE(s.rulesUploaded);
    EXPECT_EQ(s.meUID, 502u);
    EXPECT_EQ(box.read("Library/quindle/state/settings.last-good.json"), engine.rules.json());
    EXPECT_EQ(s.settingsModified, Server::mtime(settingsPath()));
    // The engine's own write is not taken for an outside edit.
    s.tick();
    EXPECT_TRUE(engine.edits.empty());
}

/// How often `text` occurs in `in`.
size_t occurrences(const std::string& in, const std::string& text) {
    size_t count = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
    return count;
}

TEST_F(ServerTest, OnAFullDiskTheRulesWaitAndAreWrittenAtALaterTickWithoutAnotherCommand) {
    auto& s = make();
    const std::string before = box.read("Library/quindle/settings.json");
    // No room at all, not even in the blocks the reserves hold.
    files::replaceFault = [](const std::string&) { return ENOSPC; };
    DiskReserve::inPlaceFault = [] { return ENOSPC; };
    s.queue.sync([&] {
        // A tightening made current by the engine, whose own write of settings.json failed.
        engine.rules.me = "other";
        engine.rules.looseningDelay = 7200;
        engine.changed = true;
        engine.unwritten = engine.rules.json();
        s.rulesUploaded = true;
        s.persist();
        // Handed out at once, written or not.
        EXPECT_FALSE(s.rulesUploaded);
        EXPECT_EQ(s.meUID, 502u);
        s.rulesUploaded = true;  // uploaded meanwhile: the same rules are not handed out twice
        // The page sync has seen this (empty) state before, so nothing new waits for the page.
        s.waitingKey = "0|0|||0||0|0|0|0|0";
    });
    for (int i = 0; i < 3; ++i) s.tick();
    EXPECT_TRUE(s.rulesUploaded);
    EXPECT_TRUE(engine.changed);  // kept up until the files hold the rules
    EXPECT_EQ(box.read("Library/quindle/settings.json"), before);
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/state/settings.last-good.json"));
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/state/state.json"));
    // Each file that could not be written is said once, however many ticks tried it.
    EXPECT_EQ(occurrences(log(), "  state.json could not be written: No space left on device; trying again\n"), 1u);
    EXPECT_EQ(occurrences(log(), "  settings.last-good.json could not be written: No space left on device; trying again\n"),
              1u);
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "writeUnwrittenSettings"), 4);

    // Space returns: the next tick writes everything, says so, and lowers the engine's flag.
    files::replaceFault = nullptr;
    DiskReserve::inPlaceFault = nullptr;
    s.tick();
    EXPECT_EQ(Settings::parse(box.read("Library/quindle/settings.json")), engine.rules);
    EXPECT_EQ(box.read("Library/quindle/state/settings.last-good.json"), engine.rules.json());
    EXPECT_EQ(state(), "{\"counter\":0}");
    EXPECT_FALSE(engine.changed);
    EXPECT_FALSE(engine.unwritten);
    EXPECT_NE(log().find("  state.json written again\n"), std::string::npos) << log();
    EXPECT_NE(log().find("  settings.last-good.json written again\n"), std::string::npos) << log();
    // The daemon's own late write is no outside edit.
    EXPECT_EQ(s.settingsModified, Server::mtime(settingsPath()));
    s.tick();
    EXPECT_TRUE(engine.edits.empty());
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "writeUnwrittenSettings"), 5);
}

// The reply to a request whose whole change is one the engine enforces (`admin done`, which ends
// the window) says what was done once state.json, or the note a restart takes, holds it, whatever
// later write failed; and not otherwise.
TEST_F(ServerTest, ARequestThatEndedTheWindowSaysSoOnceTheEndIsHeld) {
    struct Case {
        const char* what;
        std::function<void()> fail;
        bool held;
    };
    const std::string note = (box / "Library/quindle/state/enforced-note").string();
    auto noRoom = [] {
        files::replaceFault = [](const std::string&) { return ENOSPC; };
        DiskReserve::inPlaceFault = [] { return ENOSPC; };
    };
    const std::vector<Case> cases = {
        {"settings.json waits and cannot be written",
         [&] {
             engine.unwritten = engine.rules.json();
             std::filesystem::remove(box / "Library/quindle/settings.json");
             std::filesystem::create_directories(box / "Library/quindle/settings.json/in-the-way");
         },
         true},
        {"state.json finds no room, the note does", noRoom, true},
        {"neither state.json nor the note takes it",
         [&] {
             noRoom();
             std::filesystem::remove(note);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server.reset();
        std::filesystem::remove(box / "Library/quindle/state/state.json");
        std::filesystem::remove_all(box / "Library/quindle/settings.json");
        box.write("Library/quindle/settings.json", engine.rules.json());
        files::replaceFault = nullptr;
        DiskReserve::inPlaceFault = nullptr;
        engine.endsWindow = true;
        engine.windowEnded = false;
        engine.unwritten.reset();
        auto& s = make();
        s.tick();
        ASSERT_EQ(std::filesystem::file_size(note), EnforcedNote::size);
        c.fail();
        const Reply reply = fromMe({"admin", "done"});
        if (c.held)
            EXPECT_EQ(reply, (Reply{true, RecordingEngine::endedText}));
        else
            EXPECT_EQ(reply, (Reply{false, std::string(Server::diskFullText)}));
    }
}

// A folder of anyone's where state.json belongs gives way at the next write, which holds; a write
// that still fails (the disk) is said once and tried at every step until it holds.
TEST_F(ServerTest, AFolderWhereStateJsonBelongsGivesWayAndAFailingWriteIsSaidOnceAndTriedUntilItHolds) {
    auto& s = make();
    box.write("Library/quindle/state/state.json/inside", "theirs");
    engine.counter = 1;
    s.tick();
    EXPECT_EQ(state(), "{\"counter\":1}");
    EXPECT_EQ(log().find("could not be written"), std::string::npos) << log();

    files::replaceFault = [](const std::string&) { return EIO; };
    for (int i = 2; i < 6; ++i) {
        engine.counter = i;
        s.tick();
    }
    files::replaceFault = nullptr;
    EXPECT_EQ(occurrences(log(), "  state.json could not be written: " + std::string(std::strerror(EIO)) +
                                     "; trying again\n"),
              1u)
        << log();
    s.tick();
    EXPECT_EQ(state(), "{\"counter\":5}");
    EXPECT_EQ(occurrences(log(), "  state.json written again\n"), 1u) << log();
}

// What stands at state.json is the state the daemon wrote only while it is that very file, unchanged
// since: the same file rewritten where it stands with other bytes (or another made in its place,
// whatever number the volume gives it) is the state taken away, told, and written again at once;
// the file only given another mode, holding what was written, is not.
TEST_F(ServerTest, AStateRewrittenWhereItStandsIsTheStateTakenAwayAndWrittenAgain) {
    auto& s = make();
    engine.counter = 1;
    s.tick();
    ASSERT_EQ(state(), "{\"counter\":1}");
    const std::string path = (box / "Library/quindle/state/state.json").string();
    auto lost = [&] { return std::count(engine.calls.begin(), engine.calls.end(), "stateLost"); };

    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    s.tick();
    EXPECT_EQ(lost(), 0) << "what was written, only given another mode";

    {
        std::ofstream rewritten(path, std::ios::binary | std::ios::trunc);
        rewritten << "{\"counter\":0}";
    }
    s.tick();
    EXPECT_EQ(lost(), 1);
    EXPECT_EQ(state(), "{\"counter\":1}") << "written again in the same step";
}

// A window's state taken away while the step writes it anew: the write finds it at its last look,
// and the window's checks act on it before the step is over, so a kill right after finds their
// lock on disk, not the window the bytes just written still held open.
TEST_F(ServerTest, AStateTakenAwayWhileItIsWrittenIsActedOnBeforeTheStepEnds) {
    auto& s = make();
    engine.admin = true;
    engine.counter = 1;
    s.tick();
    ASSERT_EQ(state(), "{\"counter\":1}");
    const std::string path = (box / "Library/quindle/state/state.json").string();

    engine.counter = 2;
    bool removed = false;
    files::replaceFault = [&](const std::string& written) {
        if (written == path && !std::exchange(removed, true)) ::unlink(path.c_str());
        return 0;
    };
    struct Restore {
        ~Restore() { files::replaceFault = nullptr; }
    } restore;
    s.tick();
    ASSERT_TRUE(removed);
    EXPECT_EQ(std::count(engine.calls.begin(), engine.calls.end(), "stateLost"), 1);
    EXPECT_EQ(state(), "{\"counter\":2,\"ended\":true}");
}

TEST_F(ServerTest, AnOutsideEditReachesTheEngineOncePerChangeOfTheFile) {
    auto& s = make();
    auto edited = engine.rules;
    edited.looseningDelay = 99;
    editSettings(edited.json());
    s.tick();
    ASSERT_EQ(engine.edits.size(), 1u);
    EXPECT_EQ(engine.edits[0], edited);
    s.tick();
    EXPECT_EQ(engine.edits.size(), 1u);

    // Unreadable, rejected, during an administrator window: logged, never handed over.
    editSettings("{broken");
    s.tick();
    EXPECT_NE(log().find("  settings.json changed but could not be read; keeping the old rules\n"), std::string::npos);
    std::filesystem::remove(box / "Library/quindle/settings.json");
    s.tick();
    auto tooLong = engine.rules;
    tooLong.looseningDelay = 1'000'000'000'000;
    editSettings(tooLong.json());
    s.tick();
    EXPECT_NE(log().find("  settings.json rejected: "), std::string::npos);
    engine.admin = true;
    editSettings(edited.json());
    s.tick();
    EXPECT_NE(log().find("  settings.json changed during an admin window; not reloaded\n"), std::string::npos);
    EXPECT_EQ(engine.edits.size(), 1u);
}

TEST_F(ServerTest, AnOutsideEditIsTakenBeforeTheNextRequestIsAnswered) {
    // Whoever asks, the answer comes from the rules the file holds now, not those of the last tick.
    for (uint32_t uid : {0u, meUID, 502u}) {
        SCOPED_TRACE(uid);
        auto& s = make();
        engine.calls.clear();
        engine.edits.clear();
        auto edited = engine.rules;
        edited.looseningDelay = 99 + uid;
        editSettings(edited.json());
        EXPECT_EQ(s.handle({"waiting"}, uid, 10, std::nullopt), (Reply{true, "engine"}));
        ASSERT_EQ(engine.edits, std::vector<Settings>{edited});
        const auto taken = std::find(engine.calls.begin(), engine.calls.end(), "takeOutsideEdit");
        EXPECT_LT(taken, std::find(engine.calls.begin(), engine.calls.end(), "handle"));
        // Once per change of the file: the next answers and ticks do not take it again.
        s.handle({"waiting"}, uid, 10, std::nullopt);
        s.tick();
        EXPECT_EQ(engine.edits.size(), 1u);
        server.reset();
    }
}

TEST_F(ServerTest, RolesAndTheEnginePath) {
    auto& s = make();
    EXPECT_EQ(s.handle({}, 0, 10, std::nullopt), (Reply{true, "engine"}));
    EXPECT_EQ(s.handle({"status"}, meUID, 10, std::nullopt), (Reply{true, "engine"}));
    EXPECT_EQ(s.handle({"seen", "a", "b"}, 777, 10, std::nullopt), (Reply{true, "engine"}));
    ASSERT_EQ(engine.handled.size(), 3u);
    EXPECT_EQ(engine.handled[0], (std::pair<std::vector<std::string>, Requester>{{}, Requester::root}));
    EXPECT_EQ(engine.handled[1].second, Requester::me);
    EXPECT_EQ(engine.handled[2].second, Requester::other);
    // Each command is followed by a tick and a persist.
    EXPECT_EQ(engine.calls, (std::vector<std::string>{"handle", "tick", "handle", "tick", "handle", "tick"}));
    EXPECT_EQ(state(), "{\"counter\":0}");
}

TEST_F(ServerTest, PresenceReports) {
    auto& s = make();
    EXPECT_EQ(fromMe({"presence", "30", "locked", "com.x"}), (Reply{true, "noted"}));
    EXPECT_EQ(fromMe({"presence", "30", "unlocked"}), (Reply{true, "noted"}));
    EXPECT_EQ(fromMe({"presence", "30"}), (Reply{true, "noted"}));
    for (auto words : std::vector<std::vector<std::string>>{{"presence"}, {"presence", "abc"}, {"presence", "3.5"},
                                                             {"presence", ""}, {"presence", "99999999999999999999"}})
        EXPECT_EQ(fromMe(words), (Reply{false, "presence <seconds> [locked|unlocked]"})) << words[1 % words.size()];
    EXPECT_EQ(engine.presences, (std::vector<RecordingEngine::Presence>{
                                    {30, true, "com.x"}, {30, false, std::nullopt}, {30, false, std::nullopt}}));
    EXPECT_EQ(s.handle({"presence", "30"}, 0, 1, std::nullopt),
              (Reply{false, "Only the Quindle menu bar app may report presence."}));
    EXPECT_EQ(s.handle({"presence", "30"}, meUID, 0, std::nullopt),
              (Reply{false, "Only the Quindle menu bar app may report presence."}));
    EXPECT_TRUE(std::find(engine.calls.begin(), engine.calls.end(), "tick") == engine.calls.end());
}

TEST_F(ServerTest, OnARealMacOnlyTheMenuBarAppMayUseItsWords) {
    auto& s = make(/*simulated=*/false);
    // This test program is not the menu-bar application.
    EXPECT_EQ(fromMe({"apps", R"([{"id":"a","name":"A","category":"","icon":""}])"}),
              (Reply{false, "Only the Quindle menu bar app may list the apps."}));
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "Only the Quindle menu bar app may ask."}));
    EXPECT_EQ(fromMe({"setup-status"}), (Reply{false, "Only the Quindle menu bar app may ask."}));
    EXPECT_EQ(fromMe({"presence", "3"}), (Reply{false, "Only the Quindle menu bar app may report presence."}));
    EXPECT_FALSE(s.isMenuBarApp(::getpid(), myToken()));

    // chrome-seen from a process that is not the Chrome host: refused, logged once.
    const Reply refused{false, "Only Quindle's Chrome host, started by Chrome, may say so."};
    EXPECT_EQ(fromMe({"chrome-seen"}), refused);
    EXPECT_EQ(fromMe({"chrome-seen"}), refused);
    auto text = log();
    auto first = text.find("  chrome-seen refused: " + s.executablePath(::getpid()) + ", started by ");
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("chrome-seen refused", first + 10), std::string::npos);
    EXPECT_TRUE(engine.handled.empty());
}

// Without a signature the menu-bar application is known by its path, read from the process
// table; the process must still be the very one, running the very program, that connected.
TEST_F(ServerTest, TheUnsignedAppCheckRefusesAReusedIdAndAnotherProgram) {
    Sandbox proc;
    proc.write("files/QuindleBar", "the app");
    proc.write("files/intruder", "another program");
    auto stat = [&](const std::string& start) {
        std::string r = "42 (QuindleBar) S 1 42";
        for (int field = 6; field <= 21; ++field) r += " 0";
        proc.write("42/stat", r + " " + start + " 0 0\n");
    };
    auto runs = [&](const std::string& file) {
        std::filesystem::remove(proc / "42/exe");
        std::filesystem::create_symlink(proc / "files" / file, proc / "42/exe");
    };
    const std::string app = (proc / "files/QuindleBar").string();
    auto& s = make(/*simulated=*/false, [&](Server::Options& o) {
        o.procRoot = proc.path().string();
        o.appExecutable = app;
    });
    stat("1000");
    runs("QuindleBar");
    auto token = ProcessToken::of(42, proc.path());
    ASSERT_TRUE(token);
    EXPECT_TRUE(s.isMenuBarApp(42, token));
    EXPECT_EQ(s.handle({"presence", "3"}, meUID, 42, token), (Reply{true, "noted"}));
    EXPECT_FALSE(s.isMenuBarApp(42, std::nullopt));
    EXPECT_FALSE(s.isMenuBarApp(43, token)) << "the token of another process";

    // The id now belongs to a later process, itself the app: not the one that connected.
    stat("2000");
    EXPECT_FALSE(s.isMenuBarApp(42, token));
    EXPECT_EQ(s.handle({"presence", "3"}, meUID, 42, token),
              (Reply{false, "Only the Quindle menu bar app may report presence."}));
    // The process that connected running another program, then the app again.
    stat("1000");
    runs("intruder");
    EXPECT_FALSE(s.isMenuBarApp(42, token));
    auto intruder = ProcessToken::of(42, proc.path());
    std::filesystem::remove(proc / "42/exe");
    std::filesystem::create_symlink(app, proc / "42/exe");
    EXPECT_FALSE(s.isMenuBarApp(42, intruder)) << "connected as another program, then ran the app";
    EXPECT_TRUE(s.isMenuBarApp(42, token));
}

TEST_F(ServerTest, TheApplicationInventory) {
    auto& s = make();
    const std::string list = R"([{"id":"a","name":"A","category":"","icon":""},{"id":"b","name":"B","category":"","icon":""}])";
    EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, ""}));
    EXPECT_EQ(s.handle({"apps", list}, 777, 1, std::nullopt),
              (Reply{false, "Only the Quindle menu bar app may list the apps."}));
    EXPECT_EQ(fromMe({"apps", list, "ignored"}), (Reply{true, "noted 2 apps"}));
    EXPECT_EQ(box.read("Library/quindle/state/apps.json"), list);
    EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, list}));

    // The same list again is not written again.
    s.queue.sync([&] { s.appsUploaded = true; });
    std::filesystem::remove(box / "Library/quindle/state/apps.json");
    EXPECT_EQ(fromMe({"apps", list}), (Reply{true, "noted 2 apps"}));
    EXPECT_TRUE(s.appsUploaded);
    EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/state/apps.json"));

    for (std::string bad : {"{}", "nope", "", R"([{"id":"a","name":"A","category":""}])", R"([{"id":1,"name":"A","category":"","icon":""}])"})
        EXPECT_EQ(fromMe({"apps", bad}), (Reply{false, "apps <json list>"})) << bad;
    EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, list})) << "a refusal keeps the list";
    // A Mac without applications says so, and the old list goes.
    EXPECT_EQ(fromMe({"apps", "[]"}), (Reply{true, "noted 0 apps"}));
    EXPECT_EQ(box.read("Library/quindle/state/apps.json"), "[]");
    EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, "[]"}));

    // Exactly the limit is taken; one byte more is not.
    std::string head = R"([{"id":"a","name":"A","category":"","icon":")";
    std::string tail = R"("}])";
    std::string big = head + std::string(Server::inventoryLimit - head.size() - tail.size(), 'x') + tail;
    EXPECT_EQ(fromMe({"apps", big}), (Reply{true, "noted 1 apps"}));
    big.insert(head.size(), "x");
    EXPECT_EQ(fromMe({"apps", big}), (Reply{false, "apps <json list>"}));

    // A new server reads the saved inventory back.
    server.reset();
    box.write("Library/quindle/state/apps.json", list);
    EXPECT_EQ(make().handle({"apps"}, 777, 1, std::nullopt), (Reply{true, list}));
}

TEST_F(ServerTest, AnInventoryInPartsIsKeptWholeOnceTheLastPartCameInOrder) {
    auto& s = make();
    auto app = [](const std::string& id) { return AppInfo{id, id, "", ""}; };
    const std::vector<AppInfo> all{app("a"), app("b"), app("c"), app("d")};
    auto partOf = [&](size_t from, size_t to) {
        return AppInventory::encode(std::vector<AppInfo>(all.begin() + from, all.begin() + to));
    };
    const std::string whole = AppInventory::encode(all);
    EXPECT_EQ(fromMe({"apps", partOf(0, 1), "1/3"}), (Reply{true, "noted part 1 of 3"}));
    EXPECT_EQ(fromMe({"apps", partOf(1, 3), "2/3"}), (Reply{true, "noted part 2 of 3"}));
    EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, ""})) << "nothing kept before the last part";
    EXPECT_EQ(fromMe({"apps", partOf(3, 4), "3/3"}), (Reply{true, "noted 4 apps"}));
    EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, whole}));
    EXPECT_EQ(box.read("Library/quindle/state/apps.json"), whole);

    // Parts out of order, of another count, or unreadable end the gathering; the kept list stays.
    struct Case {
        std::string name;
        std::vector<std::vector<std::string>> requests;
    };
    const std::vector<Case> cases = {
        {"a later part first", {{"apps", partOf(1, 2), "2/2"}}},
        {"a part twice", {{"apps", partOf(0, 1), "1/3"}, {"apps", partOf(1, 2), "2/3"}, {"apps", partOf(1, 2), "2/3"}}},
        {"a part skipped", {{"apps", partOf(0, 1), "1/3"}, {"apps", partOf(1, 2), "3/3"}}},
        {"the count changed", {{"apps", partOf(0, 1), "1/3"}, {"apps", partOf(1, 2), "2/2"}}},
        {"past the count", {{"apps", partOf(0, 1), "2/1"}}},
        {"no parts", {{"apps", partOf(0, 1), "0/0"}}},
        {"a negative part", {{"apps", partOf(0, 1), "-1/2"}}},
        {"too many parts", {{"apps", partOf(0, 1), "1/2001"}}},
        {"an unreadable part", {{"apps", partOf(0, 1), "1/2"}, {"apps", "nope", "2/2"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reply last;
        for (const auto& words : c.requests) last = fromMe(words);
        EXPECT_EQ(last, (Reply{false, "apps <json list>"}));
        // The gathering is over: a last part alone is refused too.
        EXPECT_EQ(fromMe({"apps", partOf(3, 4), "3/3"}), (Reply{false, "apps <json list>"}));
        EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, whole}));
    }

    // The parts together are held to the same byte limit as a whole list.
    std::string head = R"([{"id":"a","name":"A","category":"","icon":")";
    std::string tail = R"("}])";
    std::string half = head + std::string(Server::inventoryLimit / 2 - head.size() - tail.size(), 'x') + tail;
    EXPECT_EQ(fromMe({"apps", half, "1/3"}), (Reply{true, "noted part 1 of 3"}));
    EXPECT_EQ(fromMe({"apps", half, "2/3"}), (Reply{true, "noted part 2 of 3"}));
    EXPECT_EQ(fromMe({"apps", partOf(0, 1), "3/3"}), (Reply{false, "apps <json list>"}));
    EXPECT_EQ(s.handle({"apps"}, 777, 1, std::nullopt), (Reply{true, whole}));
}

TEST_F(ServerTest, WordsThatWaitOnTheService) {
    auto& s = make();
    EXPECT_EQ(s.handle({"codes", "list"}, 0, 1, std::nullopt), (Reply{false, "Only tester can see their codes."}));
    EXPECT_EQ(s.handle({"codes", "list"}, 777, 1, std::nullopt), (Reply{false, "Only tester can see their codes."}));
    EXPECT_EQ(fromMe({"codes", "list"}), (Reply{false, "Codes need your Mac set up with Quindle first."}));

    // The profile: fetching until the answer is there, then the answer once, then a new fetch.
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "fetching"}));
    s.settle();
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "not linked"}));
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "fetching"}));
    s.settle();
    clock.advance(Server::mdmProfileServedFor + 1);  // too old to be served
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "fetching"}));

    EXPECT_EQ(fromMe({"setup-status"}), (Reply{true, R"({"ok":true,"status":{},"accounts":[],"me":{}})"}));
    EXPECT_EQ(s.handle({"seen", "chrome"}, 777, 1, std::nullopt), (Reply{true, ""}));
    EXPECT_TRUE(engine.handled.empty());
}

TEST_F(ServerTest, CodesGoToTheServiceWithTheRulesLink) {
    StandInService service;
    service.answer("GET", "/v1/codes", {200, R"({"codes":[{"id":"c1"}],"available":true})"});
    engine.rules.guardianService.baseURL = service.baseURL();
    engine.rules.guardianService.installID = "mac-1";
    engine.rules.guardianService.installKey = "key-1";
    engine.rules.guardianService.memberStatus = "verified";
    make();
    EXPECT_EQ(fromMe({"codes"}), (Reply{true, R"({"available":true,"codes":[{"id":"c1"}]})"}));
    EXPECT_EQ(fromMe({"codes", "ask"}), (Reply{false, std::string(CodesCommand::usage)}));
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].header("x-install-id"), "mac-1");
    EXPECT_TRUE(engine.handled.empty());
}

TEST_F(ServerTest, TheProfileComesFromTheServiceAndIsServedOnce) {
    StandInService service;
    const std::string profile = std::string("<plist>") + '\0' + "\x01</plist>";
    service.answer("GET", "/v1/mdm/profile", {200, profile, std::chrono::milliseconds(0), "application/x-apple-aspen-config"});
    engine.rules.guardianService.baseURL = service.baseURL();
    engine.rules.guardianService.installID = "mac-1";
    engine.rules.guardianService.installKey = "key-1";
    auto& s = make();
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "fetching"}));
    s.settle();
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{true, base64::encode(profile)}));

    service.answer("GET", "/v1/mdm/profile", {201, R"({"error":"The Mac is not enrolled yet."})"});
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "fetching"}));
    s.settle();
    EXPECT_EQ(fromMe({"mdm-profile"}), (Reply{false, "The Mac is not enrolled yet."}));

    auto seen = service.requests();
    ASSERT_EQ(seen.size(), 2u);
    for (const auto& r : seen) {
        EXPECT_EQ(r.method + " " + r.path, "GET /v1/mdm/profile");
        EXPECT_FALSE(r.has("content-type"));
        EXPECT_EQ(r.header("x-install-id"), "mac-1");
        EXPECT_EQ(r.header("x-install-key"), "key-1");
    }
}

TEST_F(ServerTest, DeferredWordsAnswerFromTheBackground) {
    auto& s = make();
    std::atomic<int> answered = 0;
    Reply got;
    s.answer({"codes", "list"}, meUID, ::getpid(), myToken(), [&](const Reply& r) {
        got = r;
        ++answered;
    });
    s.settle();
    EXPECT_EQ(answered, 1);
    EXPECT_EQ(got, (Reply{false, "Codes need your Mac set up with Quindle first."}));
    EXPECT_EQ(s.laterRunning, 0);
    s.answer({"status"}, 0, 1, std::nullopt, [&](const Reply& r) { got = r; });
    EXPECT_EQ(got, (Reply{true, "engine"}));
}

}  // namespace
}  // namespace quindle::test
