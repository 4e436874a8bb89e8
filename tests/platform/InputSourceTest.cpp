// The simulated Mac's input: event lines, the lock file and the Input Monitoring grant.

#include <fstream>

#include <gtest/gtest.h>

#include "InputSource.h"
#include "Sandbox.h"

namespace quindle::platform {
namespace {

using Event = InputSource::Event;

class SimulatedInput : public ::testing::Test {
protected:
    void append(const std::string& bytes) {
        std::filesystem::create_directories(box / "sim");
        std::ofstream(box / "sim/input-events", std::ios::app | std::ios::binary) << bytes;
    }
    std::unique_ptr<InputSource> make() {
        auto input = InputSource::simulated(box.path().string());
        input->monitor(InputSource::Events::mouse, [this](const Event& e) { mouse.push_back(e); });
        input->monitor(InputSource::Events::keyboard, [this](const Event& e) { keys.push_back(e); });
        return input;
    }
    test::Sandbox box;
    std::vector<Event> mouse, keys;
};

TEST_F(SimulatedInput, EachAppendedLineIsOneEventForTheMonitorsThatCoverIt) {
    append("0 1\n");  // there before the source: not an event
    box.write("sim/input-monitoring", "granted\n");
    auto input = make();
    append("0 5\n4242 1\n0 10\n0 12\n0 22\n 7\t25 \r\n0 2\n0 11\n");
    input->deliver();
    EXPECT_EQ(mouse, (std::vector<Event>{{0, 5}, {4242, 1}, {0, 22}, {7, 25}}));
    EXPECT_EQ(keys, (std::vector<Event>{{0, 10}, {0, 12}}));
    input->deliver();
    EXPECT_EQ(mouse.size(), 4u);  // each line once
}

TEST_F(SimulatedInput, MalformedLinesArePassedOverAndAHalfLineWaitsForItsEnd) {
    auto input = make();
    // The long line appended in place: GCC 12 takes the move out of `std::string(200, '0') + " 1"`
    // for a read past the end of this array.
    const std::string junk[] = {"", "0", "0 1 2", "-1 1", "0 -5", "+0 1", "x 1", "0 1x", "99999999999 1",
                                "0 99999999999999999999", "\xff\xfe 1", std::string(200, '0').append(" 1"),
                                std::string("0\0 1", 4)};
    for (const auto& line : junk) append(line + "\n");
    append("0 6");
    input->deliver();
    EXPECT_TRUE(mouse.empty());
    append("\n");
    input->deliver();
    EXPECT_EQ(mouse, (std::vector<Event>{{0, 6}}));

    // A file made anew is read from its start.
    box.write("sim/input-events", "0 7\n");
    input->deliver();
    EXPECT_EQ(mouse, (std::vector<Event>{{0, 6}, {0, 7}}));
}

TEST_F(SimulatedInput, KeyboardEventsNeedTheGrantAtTheirDelivery) {
    auto input = make();
    EXPECT_FALSE(input->listenGranted());
    append("0 10\n");
    input->deliver();
    EXPECT_TRUE(keys.empty());
    box.write("sim/input-monitoring", "granted\n");
    EXPECT_TRUE(input->listenGranted());
    append("0 10\n");
    input->deliver();
    EXPECT_EQ(keys, (std::vector<Event>{{0, 10}}));
}

TEST_F(SimulatedInput, TheLockFileIsTheLockAndEachChangeIsToldOnce) {
    auto input = make();
    EXPECT_EQ(input->sessionLocked(), false);
    std::vector<bool> changes;
    input->observeLock([&](bool locked) { changes.push_back(locked); });
    box.write("sim/screen-locked", "");
    EXPECT_EQ(input->sessionLocked(), true);
    input->deliver();
    input->deliver();
    std::filesystem::remove(box / "sim/screen-locked");
    input->deliver();
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));

    // This machine's own desktop: no lock known, nothing delivered.
    auto own = InputSource::simulated("");
    EXPECT_FALSE(own->sessionLocked());
    EXPECT_TRUE(own->listenGranted());
}

TEST(SimulatedInputDelivery, IsCalledWhenItsFilesChangeAndNeverPolled) {
    test::Sandbox box;
    const std::string root = box.path().string();
    EXPECT_EQ(InputSource::simulated(root)->delivery(),
              (Delivery{.polled = false,
                        .watched = {root + "/sim", root + "/sim/screen-locked", root + "/sim/input-events",
                                    root + "/sim/input-monitoring"}}));
    EXPECT_TRUE(InputSource::simulated(root)->grantWatched());
    EXPECT_EQ(InputSource::simulated("")->delivery(), Delivery{}) << "nothing ever comes";
    EXPECT_FALSE(InputSource::simulated("")->grantWatched());
}

}  // namespace
}  // namespace quindle::platform
