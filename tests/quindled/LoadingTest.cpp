// What the daemon starts with: the rules and the runtime state read from a temporary simulation
// root, and the lines it says about files it cannot use.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "SettingsLoading.h"
#include "StateLoading.h"
#include "mac/RealSystem.h"
#include "state/State.h"

namespace quindle::test {
namespace {

class Loading : public ::testing::Test {
protected:
    Sandbox box;
    std::vector<std::string> logged;  ///< every line, stamp cut off
    std::vector<std::string> warned;  ///< the lines also meant for standard error

    void SetUp() override {
        RealSystem::root = box.path().string();
        std::filesystem::create_directories(box / "Library/quindle/state");
    }
    void TearDown() override { RealSystem::root.clear(); }

    static std::string unstamped(const std::string& line) { return line.size() > 18 ? line.substr(18) : line; }

    LoadedState load() {
        return loadState([&](const std::string& line) { logged.push_back(unstamped(line)); },
                         [&](const std::string& line) {
                             logged.push_back(unstamped(line));
                             warned.push_back(unstamped(line));
                         });
    }
    std::optional<LoadedSettings> loadRules() {
        return loadSettings([&](const std::string& line) { logged.push_back(unstamped(line)); });
    }

    static State secretState() {
        State s;
        s.day = "2026-03-04";
        s.adminPassword = "pw-7f3kq9";
        s.freezeUntil = Date::since1970(1'800'000'000);
        s.setHandOvers({HandOver{"password", "ho-9x2mz4", "zori", Date::since1970(1'700'000'000), std::nullopt,
                                 std::nullopt}});
        return s;
    }
    static void expectNoSecret(const std::vector<std::string>& lines) {
        for (const auto& line : lines) {
            EXPECT_EQ(line.find("7f3kq9"), std::string::npos) << line;
            EXPECT_EQ(line.find("9x2mz4"), std::string::npos) << line;
        }
    }
};

TEST_F(Loading, AReadableStateIsUsedAndAMissingOneIsAFreshStart) {
    auto missing = load();
    EXPECT_FALSE(missing.state);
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
        {"a folder",
         [&] { std::filesystem::create_directories(box / "Library/quindle/state/state.json/inside"); },
         "Is a directory"},
        {"a link",
         [&] {
             box.write("elsewhere/state.json", whole);
             std::filesystem::create_symlink(box / "elsewhere/state.json", box / "Library/quindle/state/state.json");
         },
         "it is a symbolic link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        logged.clear();
        warned.clear();
        std::filesystem::remove_all(box / "Library/quindle/state/state.json.unreadable");
        c.plant();
        auto loaded = load();
        EXPECT_FALSE(loaded.state);
        EXPECT_TRUE(loaded.wasMissing);
        ASSERT_EQ(warned.size(), 1u);
        EXPECT_EQ(logged, warned);
        const std::string& line = warned[0];
        EXPECT_EQ(line.rfind("state.json could not be read (" + c.reason, 0), 0u) << line;
        const std::string tail = "); kept as state.json.unreadable, starting from a fresh state";
        EXPECT_EQ(line.substr(line.size() - std::min(line.size(), tail.size())), tail) << line;
        expectNoSecret(warned);
        // Moved aside as it was, a link as a link; nothing left at the state's own name.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(box / "Library/quindle/state/state.json")));
        EXPECT_TRUE(std::filesystem::exists(
            std::filesystem::symlink_status(box / "Library/quindle/state/state.json.unreadable")));
    }
    EXPECT_TRUE(std::filesystem::is_symlink(box / "Library/quindle/state/state.json.unreadable"));
    EXPECT_EQ(box.read("elsewhere/state.json"), whole);  // the link's target is untouched
}

TEST_F(Loading, AStateThatCannotBeMovedAsideSaysSo) {
    box.write("Library/quindle/state/state.json", "{not json");
    std::filesystem::create_directories(box / "Library/quindle/state/state.json.unreadable/full");
    auto loaded = load();
    EXPECT_FALSE(loaded.state);
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_NE(warned[0].find(") and could not be kept as state.json.unreadable ("), std::string::npos) << warned[0];
    EXPECT_NE(warned[0].find("; starting from a fresh state"), std::string::npos) << warned[0];
}

TEST_F(Loading, EntriesLeftOutOfTheStateAreEachLoggedWithoutTheirValues) {
    Json j = json::parse(secretState().json());
    j["handOversStored"][0].erase("createdAt");
    j["queue"] = Json::array({Json{{"id", "one"}}});
    box.write("Library/quindle/state/state.json", json::write(j));
    auto loaded = load();
    ASSERT_TRUE(loaded.state);
    EXPECT_FALSE(loaded.wasMissing);
    EXPECT_TRUE(loaded.state->handOvers().empty());
    EXPECT_EQ(loaded.state->adminPassword, "pw-7f3kq9");
    EXPECT_TRUE(warned.empty());
    ASSERT_EQ(logged.size(), 2u);
    EXPECT_EQ(logged[0].rfind("state.json: left out an unreadable queued change (", 0), 0u) << logged[0];
    EXPECT_EQ(logged[1].rfind("state.json: left out an unreadable hand-over (", 0), 0u) << logged[1];
    expectNoSecret(logged);
}

TEST_F(Loading, ALinkedSettingsFileIsRefusedAndTheLastGoodRulesAreUsed) {
    Settings good;
    good.me = "tester";
    box.write("Library/quindle/state/settings.last-good.json", good.json());
    Settings other = good;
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

TEST_F(Loading, ALastGoodCopyThatCannotBeWrittenIsSaid) {
    Settings good;
    good.me = "tester";
    box.write("Library/quindle/settings.json", good.json());
    std::filesystem::create_directories(box / "Library/quindle/state/settings.last-good.json/inside");
    auto loaded = loadRules();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->settings, good);
    EXPECT_EQ(logged, std::vector<std::string>{"settings.last-good.json could not be written: Is a directory"});
}

}  // namespace
}  // namespace quindle::test
