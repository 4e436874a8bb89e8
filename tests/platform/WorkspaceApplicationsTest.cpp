// The simulated Mac's running applications: reading the document a person edits, hiding written
// back, the frontmost application and activations.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Sandbox.h"
#include "Workspace.h"

namespace quindle::platform::Workspace {
namespace {

class SimulatedWorkspace : public ::testing::Test {
protected:
    void put(const std::string& doc) { box.write("sim/workspace.json", doc); }
    std::unique_ptr<Applications> apps = nullptr;
    test::Sandbox box;
    void SetUp() override { apps = applications(box.path().string()); }
};

TEST_F(SimulatedWorkspace, ReadsEveryWellFormedEntryAndPassesOverTheRest) {
    put(R"({"apps":[
        {"pid":501,"bundleIdentifier":"com.apple.Notes","name":"Notes","hidden":true},
        {"pid":502},
        {"pid":503,"bundleIdentifier":7,"name":["x"],"hidden":"yes"},
        {"pid":501,"bundleIdentifier":"com.example.twin"},
        {"pid":0,"bundleIdentifier":"zero"},{"pid":-4},{"pid":2.5},{"pid":"504"},{"pid":4294967297},
        "not an entry", 12],
      "frontmost":502})");
    const std::vector<RunningApplication> expected{
        {501, "com.apple.Notes", "Notes", true},
        {502, std::nullopt, std::nullopt, false},
        {503, std::nullopt, std::nullopt, false},
    };
    EXPECT_EQ(apps->running(), expected);
    EXPECT_EQ(apps->frontmost(), expected[1]);
}

TEST_F(SimulatedWorkspace, ADocumentThatDoesNotReadGivesNothingAndIsNotWritten) {
    for (const std::string doc : {"", "{", "[]", R"({"apps":{"pid":1}})", "\xff\xfe", R"({"frontmost":"501"})"}) {
        put(doc);
        EXPECT_TRUE(apps->running().empty()) << doc;
        EXPECT_FALSE(apps->frontmost()) << doc;
        EXPECT_FALSE(apps->hide(501)) << doc;
        EXPECT_EQ(box.read("sim/workspace.json"), doc);
    }
    std::filesystem::remove(box / "sim/workspace.json");
    EXPECT_TRUE(apps->running().empty());
    // Without a root prefix no application is known, and none of this machine's is touched.
    EXPECT_TRUE(applications("")->running().empty());
    EXPECT_FALSE(applications("")->hide(1));
}

TEST_F(SimulatedWorkspace, HidingIsWrittenBackAndTheFrontmostOneLeavesTheFront) {
    put(R"({"apps":[{"pid":501,"bundleIdentifier":"com.apple.Notes","note":"kept"},{"pid":502,"hidden":false}],
            "frontmost":501,"person":"wrote this"})");
    EXPECT_TRUE(apps->hide(501));
    EXPECT_FALSE(apps->hide(999));
    auto running = apps->running();
    ASSERT_EQ(running.size(), 2u);
    EXPECT_TRUE(running[0].hidden);
    EXPECT_FALSE(running[1].hidden);
    EXPECT_FALSE(apps->frontmost());
    auto doc = nlohmann::json::parse(box.read("sim/workspace.json"));
    EXPECT_EQ(doc["apps"][0]["note"], "kept");
    EXPECT_EQ(doc["person"], "wrote this");

    EXPECT_TRUE(apps->unhide(501));
    EXPECT_FALSE(apps->running()[0].hidden);
}

TEST_F(SimulatedWorkspace, AnotherFrontmostApplicationIsOneActivation) {
    put(R"({"apps":[{"pid":501,"bundleIdentifier":"com.apple.Notes"},{"pid":502,"bundleIdentifier":"com.apple.Mail"}],
            "frontmost":501})");
    std::vector<int32_t> activated;
    apps->observeActivations([&](const RunningApplication& app) { activated.push_back(app.pid); });
    apps->deliver();
    EXPECT_TRUE(activated.empty());  // what was in front before watching is no activation

    put(R"({"apps":[{"pid":501,"bundleIdentifier":"com.apple.Notes"},{"pid":502,"bundleIdentifier":"com.apple.Mail"}],
            "frontmost":502})");
    apps->deliver();
    apps->deliver();
    EXPECT_EQ(activated, (std::vector<int32_t>{502}));

    // Hidden, it leaves the front; brought forward again, it is activated again.
    apps->hide(502);
    apps->deliver();
    auto doc = nlohmann::json::parse(box.read("sim/workspace.json"));
    doc["frontmost"] = 502;
    box.write("sim/workspace.json", doc.dump());
    apps->deliver();
    EXPECT_EQ(activated, (std::vector<int32_t>{502, 502}));

    // A frontmost pid that no entry names activates nothing.
    doc["frontmost"] = 777;
    box.write("sim/workspace.json", doc.dump());
    apps->deliver();
    EXPECT_EQ(activated.size(), 2u);
}

TEST_F(SimulatedWorkspace, AQuitTakesTheEntryOutUnlessItStaysAndAForcedOneAlways) {
    put(R"({"apps":[{"pid":501,"bundleIdentifier":"studio.ostrel.quindle.bar","note":"kept"},
                    {"pid":502,"ignoresQuit":true},{"pid":503,"ignoresQuit":"yes"},{"pid":501,"name":"twin"}],
            "frontmost":501,"person":"wrote this"})");
    const size_t before = endRequests().size();
    EXPECT_TRUE(apps->terminate(501));
    EXPECT_TRUE(apps->terminate(502)) << "asked, though it stays";
    EXPECT_TRUE(apps->terminate(503)) << "only a Boolean keeps it";
    EXPECT_FALSE(apps->terminate(999));
    auto running = apps->running();
    ASSERT_EQ(running.size(), 1u) << "no twin takes the place of an ended application";
    EXPECT_EQ(running[0].pid, 502);
    EXPECT_FALSE(apps->frontmost());
    auto doc = nlohmann::json::parse(box.read("sim/workspace.json"));
    EXPECT_EQ(doc["person"], "wrote this");

    EXPECT_TRUE(apps->forceTerminate(502));
    EXPECT_FALSE(apps->forceTerminate(502));
    EXPECT_TRUE(apps->running().empty());

    auto ends = endRequests();
    ends.erase(ends.begin(), ends.begin() + static_cast<long>(before));
    const std::vector<EndRequest> expected{{501, false}, {502, false}, {503, false}, {999, false}, {502, true}, {502, true}};
    EXPECT_EQ(ends, expected);

    // Nothing is known without a root prefix, and nothing ended.
    EXPECT_FALSE(applications("")->terminate(1));
    EXPECT_FALSE(applications("")->forceTerminate(1));
}

TEST(SimulatedApplications, AreCalledWhenTheirDocumentChangesAndNeverPolled) {
    test::Sandbox box;
    const std::string root = box.path().string();
    EXPECT_EQ(applications(root)->delivery(),
              (Delivery{.polled = false, .watched = {root + "/sim", root + "/sim/workspace.json"}}));
    EXPECT_EQ(applications("")->delivery(), Delivery{}) << "nothing ever comes";
}

}  // namespace
}  // namespace quindle::platform::Workspace
