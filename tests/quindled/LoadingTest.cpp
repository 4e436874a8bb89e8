// What the daemon starts with: the rules and the runtime state read from a temporary simulation
// root, and the lines it says about files it cannot use.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "SettingsLoading.h"
#include "StateLoading.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "state/State.h"

namespace quindle::test {
namespace {

// Plants files under a temporary root, runs the daemon's two start-up loaders over them, and
// checks what they return, what they say and what they leave on disk. `load()` and `loadRules()`
// pass callbacks that collect the lines, stamps cut off, in `logged` and `warned`, which tests
// clear between cases. The root and the aside folder are process-wide, so they are set before each
// test and cleared after it. The state carries recognisable secrets, so that the collected lines
// can be searched for them.
class Loading : public ::testing::Test {
protected:
    Sandbox box;
    std::vector<std::string> logged;  ///< every line, stamp cut off
    std::vector<std::string> warned;  ///< the lines also meant for standard error

    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
        // Where the loaders move things that do not belong at a file's name. It lies inside the
        // sandbox, so the tests can look into it and it goes with the sandbox.
        files::asideFolder = (box / "Library/quindle/state/aside").string();
    }
    void TearDown() override {
        files::asideFolder.clear();
        RealSystem::root.clear();
    }

    // The stamp takes the first 18 characters; a line no longer than that is kept whole, so
    // nothing is lost from an unexpected one.
    static std::string unstamped(const std::string& line) { return line.size() > 18 ? line.substr(18) : line; }

    LoadedState load() {
        // The first callback takes lines for the log alone, the second those that are also
        // warnings. The second adds to both lists, so when everything said was a warning, `logged`
        // equals `warned`.
        return loadState([&](const std::string& line) { logged.push_back(unstamped(line)); },
                         [&](const std::string& line) {
                             logged.push_back(unstamped(line));
                             warned.push_back(unstamped(line));
                         });
    }
    // Gives nullopt when there are neither readable settings nor a last good copy to fall back on.
    std::optional<LoadedSettings> loadRules() {
        return loadSettings([&](const std::string& line) { logged.push_back(unstamped(line)); });
    }

    static State secretState() {
        State s;
        s.day = "2026-03-04";
        // This and the hand-over's value below are made up to be easy to find, and differ from
        // each other, so a leak shows which one got out.
        s.adminPassword = "pw-7f3kq9";
        s.freezeUntil = Date::since1970(1'800'000'000);
        s.setHandOvers({HandOver{"password", "ho-9x2mz4", "zori", Date::since1970(1'700'000'000), std::nullopt,
                                 std::nullopt}});
        return s;
    }
    static void expectNoSecret(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            // Looks for the secret without its short prefix, so a line that quotes only the latter
            // part is caught too.
            EXPECT_EQ(line.find("7f3kq9"), std::string::npos) << line;
            EXPECT_EQ(line.find("9x2mz4"), std::string::npos) << line;
        }
    }
};

TEST_F(Loading, AReadableStateIsUsedAndAMissingOneIsAFreshStart) {
    auto missing = load();
    EXPECT_FALSE(missing.state);
    // No file is a normal first start: `wasMissing` is set and, as the check on `logged` at the
    // end shows, nothing is said.
    EXPECT_TRUE(missing.wasMissing);

    box.write("Library/quindle/state/state.json", secretState().json());
    auto read = load();
    EXPECT_EQ(read.state, secretState());
    EXPECT_FALSE(read.wasMissing);
    EXPECT_TRUE(logged.empty());
}

TEST_F(Loading, AStateThatCannotBeReadIsKeptAsideAndSaidWithoutItsSecrets) {
    const std::string whole = secretState().json();
    struct Case {
        std::string name;
        std::function<void()> plant;
        std::string reason;  ///< the start of the reason in the line
    } cases[] = {
        {"cut inside the password",
         [&] { box.write("Library/quindle/state/state.json", whole.substr(0, whole.find("7f3kq9") + 3)); },
         "The data isn't valid JSON: "},
        {"cut inside a hand-over",
         [&] { box.write("Library/quindle/state/state.json", whole.substr(0, whole.find("9x2mz4") + 3)); },
         "The data isn't valid JSON: "},
        {"a link",
         [&] {
             box.write("elsewhere/state.json", whole);
             // The target is a whole, valid state, so only its being reached through a link can
             // make the loader refuse it.
             std::filesystem::create_symlink(box / "elsewhere/state.json", box / "Library/quindle/state/state.json");
         },
         "it is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        warned.clear();
        // Removes what the case before kept, so that the file found at the end was put there by
        // this one.
        std::filesystem::remove_all(box / "Library/quindle/state/state.json.unreadable");
        c.plant();
        auto loaded = load();
        EXPECT_FALSE(loaded.state);
        // A state that cannot be used counts as missing, just like one that was never there.
        EXPECT_TRUE(loaded.wasMissing);
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(logged, warned);
        const std::string& line = warned[0];
        // `rfind` with position 0 tests how the line begins. Only the start of the reason is
        // compared, since the JSON parser's own details follow it.
        EXPECT_EQ(line.rfind("state.json could not be read (" + c.reason, 0), 0u) << line;
        const std::string tail = "); kept as state.json.unreadable, starting from a fresh state";
        // Compares the end of the line. The `min` keeps the subtraction from wrapping when the
        // line is shorter than the tail.
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
        expectNoSecret(warned);
        // Moved aside as it was, a link as a link; nothing left at the state's own name.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(box / "Library/quindle/state/state.json")));
        EXPECT_TRUE(std::filesystem::exists(
            std::filesystem::symlink_status(box / "Library/quindle/state/state.json.unreadable")));
    }
    // The link was the last case, so what is kept now must still be a link and not a copy of its
    // target.
    EXPECT_TRUE(std::filesystem::is_symlink(box / "Library/quindle/state/state.json.unreadable"));
    EXPECT_EQ(box.read("elsewhere/state.json"), whole);  // the link's target is untouched
}

// A folder, a FIFO or a socket standing at the state's name holds no state: it is set aside whole
// (never read, waited on, emptied nor made the daemon's own), said once, and the state is missing,
// as when state.json was removed.
TEST_F(Loading, WhatIsNoFileAtTheStatesNameIsSetAsideWholeAndTheStateIsMissing) {
    const std::filesystem::path at = box / "Library/quindle/state/state.json";
    const struct {
        const char* what;
        std::function<void()> plant;
        const char* why;
    } cases[] = {
        {"a folder with a file in it", [&] { box.write("Library/quindle/state/state.json/inside", "theirs"); },
         "it is a folder"},
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(at.c_str(), 0666), 0); }, "it is no regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        logged.clear();
        warned.clear();
        // Clears the whole folder, with anything the case before set aside, so that the count
        // below is this case's own.
        std::filesystem::remove_all(box / "Library/quindle/state");
        std::filesystem::create_directories(box / "Library/quindle/state");
        c.plant();
        // Opening a FIFO to read normally blocks until someone opens it to write. A loader that
        // did so would hang here.
        auto loaded = load();
        EXPECT_FALSE(loaded.state);
        EXPECT_TRUE(loaded.wasMissing);
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(warned[0], std::string("state.json was not Quindle's own (") + c.why +
                                 "); set aside, starting from a fresh state");
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(at)));
        // Something that was never a state file is not kept under the name for unreadable states;
        // it goes to the aside folder.
        EXPECT_FALSE(std::filesystem::exists(box / "Library/quindle/state/state.json.unreadable"));
        size_t aside = 0;
        // Counts whatever lies there at any depth, so the test does not depend on the name it was
        // set aside under.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(box / "Library/quindle/state/aside")) {
            (void)entry;
            ++aside;
        }
        EXPECT_GE(aside, 1u) << "set aside whole, not emptied";
    }
}

// Nor does a folder at the name an unreadable state is kept under stop it from being kept.
TEST_F(Loading, AFolderWhereAnUnreadableStateIsKeptGivesWay) {
    box.write("Library/quindle/state/state.json", "{not json");
    // The folder is not empty, so neither a plain rename nor a plain remove would clear the name
    // for the kept file.
    box.write("Library/quindle/state/state.json.unreadable/full/theirs", "theirs");
    auto loaded = load();
    EXPECT_FALSE(loaded.state);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find("); kept as state.json.unreadable, starting from a fresh state"), std::string::npos)
        << warned[0];
    EXPECT_EQ(box.read("Library/quindle/state/state.json.unreadable"), "{not json");
}

TEST_F(Loading, EntriesLeftOutOfTheStateAreEachLoggedWithoutTheirValues) {
    Json j = json::parse(secretState().json());
    // Each of the two entries is spoilt by missing fields: the hand-over loses its time, and the
    // queued change has nothing but an id.
    j["handOversStored"][0].erase("createdAt");
    j["queue"] = Json::array({Json{{"id", "one"}}});
    box.write("Library/quindle/state/state.json", json::write(j));
    auto loaded = load();
    // An unreadable entry costs only itself: the state is still used, and the password beside it
    // is intact.
    ASSERT_TRUE(loaded.state);
    EXPECT_FALSE(loaded.wasMissing);
    EXPECT_TRUE(loaded.state->handOvers().empty());
    EXPECT_EQ(loaded.state->adminPassword, "pw-7f3kq9");
    // Entries left out are logged but are no warning, unlike a state that is lost as a whole.
    EXPECT_TRUE(warned.empty());
    ASSERT_EQ(logged.size(), 2u);
    // The queued change is said first, then the hand-over, so the lines are checked in that order.
    EXPECT_EQ(logged[0].rfind("state.json: left out an unreadable queued change (", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1].rfind("state.json: left out an unreadable hand-over (", 0), 0u) << logged[1];
    expectNoSecret(logged);
}

TEST_F(Loading, ALinkedSettingsFileIsRefusedAndTheLastGoodRulesAreUsed) {
    Settings good;
    good.me = "tester";
    box.write("Library/quindle/state/settings.last-good.json", good.json());
    Settings other = good;
    // Makes the linked settings differ from the good ones; if the link were followed, the
    // comparison below would fail.
    other.looseningDelay = 60;
    box.write("elsewhere/settings.json", other.json());
    std::filesystem::create_symlink(box / "elsewhere/settings.json", box / "Library/quindle/settings.json");

    auto loaded = loadRules();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings, good);
    EXPECT_FALSE(loaded->edited);
    EXPECT_EQ(logged, std::vector<std::string>{
                          "settings.json could not be read: it is a symbolic link; using the last settings that worked"});

    // Without a last good copy the daemon cannot start, and says why.
    logged.clear();
    std::filesystem::remove(box / "Library/quindle/state/settings.last-good.json");
    EXPECT_FALSE(loadRules());
    EXPECT_EQ(logged, std::vector<std::string>{"settings.json could not be read: it is a symbolic link, and no earlier "
                                               "settings to fall back on. Run install.sh."});
}

// A folder standing where the last good copy goes gives way to its write; a write that still
// fails (the disk) is said.
TEST_F(Loading, ALastGoodCopyThatCannotBeWrittenIsSaid) {
    Settings good;
    good.me = "tester";
    box.write("Library/quindle/settings.json", good.json());
    // A folder with a file in it stands at the copy's name. The first load has to clear it away
    // and write the copy, without a word in the log.
    box.write("Library/quindle/state/settings.last-good.json/inside", "theirs");
    auto loaded = loadRules();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings, good);
    EXPECT_EQ(logged, std::vector<std::string>{});
    EXPECT_EQ(box.read("Library/quindle/state/settings.last-good.json"), good.json());

    std::filesystem::remove(box / "Library/quindle/state/settings.last-good.json");
    // Makes each replacement of a file fail with the disk's I/O error, which cannot be had on
    // demand from a real disk.
    files::replaceFault = [](const std::string&) { return EIO; };
    loaded = loadRules();
    // Taken away before the next assertion, which may leave the test: the hook is global and would
    // make later tests fail.
    files::replaceFault = nullptr;
    // A copy that cannot be written is no reason to refuse the rules: they are loaded, and only
    // the log tells of it.
    ASSERT_TRUE(loaded);
    EXPECT_EQ(logged, std::vector<std::string>{"settings.last-good.json could not be written: " +
                                               std::string(std::strerror(EIO))});
}

}  // namespace
}  // namespace quindle::test
