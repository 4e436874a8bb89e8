// The real Mac's account removals on a full volume, against the simulated Mac's account tools:
// the directory cannot write while the volume is full, the daemon's reserves make room for the
// removal, and only `id` reading the account back says whether it went.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "MacTools.h"
#include "SimRoot.h"
#include "mac/DiskReserve.h"
#include "mac/RealSystem.h"
#include "mac/SimSystem.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

class FullVolumeAccounts : public SimRoot {
protected:
    void SetUp() override {
        SimRoot::SetUp();
        const char* was = std::getenv("QUINDLE_SIM_ROOT");
        saved_ = was ? std::optional<std::string>(was) : std::nullopt;
        ::setenv("QUINDLE_SIM_ROOT", box.path().c_str(), 1);
        ASSERT_TRUE(installMacTools(box.path()));
        fs::create_directories(box / "Library/quindle/state");
        // sim/disk-full as a simulated Mac reads it, and the room the reserves give back counted.
        SimSystem::simulateFullDisk();
        uid = system.createTempAdmin(temp, "horse-battery-staple-07");
        ASSERT_TRUE(uid);
        for (const char* base : {DiskReserve::path, DiskReserve::enforcingPath})
            for (int i = 0; i < piecesEach; ++i)
                ASSERT_TRUE(DiskReserve::make(DiskReserve::piece(at(base), i), DiskReserve::pieceBytes));
    }
    static constexpr int piecesEach = 64;
    int held(const char* base) { return DiskReserve::piecesHeld(at(base), DiskReserve::pieceBytes); }
    void TearDown() override {
        DiskReserve::volumeFull = nullptr;
        DiskReserve::gaveBack = nullptr;
        DiskReserve::inPlaceFault = nullptr;
        if (saved_)
            ::setenv("QUINDLE_SIM_ROOT", saved_->c_str(), 1);
        else
            ::unsetenv("QUINDLE_SIM_ROOT");
        SimRoot::TearDown();
    }
    /// Whether `id` finds the account: the only judge of whether it is there.
    static bool idFinds(const std::string& name) { return RealSystem::run({"/usr/bin/id", name}).status == 0; }
    std::string log() { return read(at("/Library/quindle/quindle.log")); }

    const std::string temp = "quindle-admin";
    std::optional<uint32_t> uid;
    RealSystem system;

private:
    std::optional<std::string> saved_;
};

TEST_F(FullVolumeAccounts, TheDirectoryToolsFailWithAStatusAndKeepTheirListsOnAFullVolume) {
    put("/sim/disk-full", "");
    const std::string users = read(at("/sim/users"));
    RunResult r = RealSystem::run({"/usr/sbin/dseditgroup", "-o", "edit", "-d", temp, "-t", "user", "admin"});
    EXPECT_NE(r.status, 0);
    EXPECT_EQ(read(at("/sim/users")), users);
    EXPECT_NE(read(at("/sim/admins")).find(temp), std::string::npos) << "no empty list in its place";
    EXPECT_TRUE(idFinds(temp));
}

// Filled up to the reserves, or with the common reserve spent and the volume filled again: the
// temporary administrator goes all the same, and another account made in the window too, in
// room given to the volume a few pieces at a time.
TEST_F(FullVolumeAccounts, AnAdministratorIsRemovedInRoomTheReservesGiveBack) {
    struct Case {
        const char* how;
        bool commonSpent;
        std::string said;
    } cases[] = {
        {"reserve", false, "  the disk is full: the space kept for Quindle's own files was given back"},
        {"refilled", true, "  the disk is full: room kept for what Quindle enforces is used for it"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        if (!idFinds(temp)) uid = system.createTempAdmin(temp, "horse-battery-staple-07");
        ASSERT_TRUE(uid);
        ASSERT_TRUE(system.createTempAdmin("evil", "another-one-pass-08"));
        fs::remove(at("/Library/quindle/quindle.log"));
        if (c.commonSpent)
            for (int i = 0; i < piecesEach; ++i) fs::remove(DiskReserve::piece(at(DiskReserve::path), i));
        const int common = held(DiskReserve::path), enforcing = held(DiskReserve::enforcingPath);
        put("/sim/disk-full", c.how);
        put("/sim/room", "0");

        EXPECT_TRUE(system.deleteTempAdmin(temp, *uid)) << log();
        EXPECT_FALSE(idFinds(temp));
        EXPECT_EQ(read(at("/sim/admins")).find(temp), std::string::npos);
        system.deleteAccount("evil");
        EXPECT_FALSE(idFinds("evil")) << log();
        EXPECT_EQ(read(at("/sim/admins")).find("evil"), std::string::npos);
        EXPECT_NE(log().find(c.said), std::string::npos) << log();
        // Only the room the changes needed: a group change and two removals.
        const int given = common - held(DiskReserve::path) + enforcing - held(DiskReserve::enforcingPath);
        EXPECT_GT(given, 0);
        EXPECT_LE(static_cast<uint64_t>(given) * DiskReserve::pieceBytes,
                  3 * RealSystem::groupChangeRoom + 2 * RealSystem::accountRemovalRoom);
        if (!c.commonSpent) {
            EXPECT_EQ(held(DiskReserve::enforcingPath), enforcing) << "the common reserve first";
        }
        fs::remove(at("/sim/disk-full"));
    }
}

// An account the tools cannot take out of the admin group is not reported as a standard one.
TEST_F(FullVolumeAccounts, AnAdministratorThatCannotGoIsNotCalledStandard) {
    put("/sim/fail", "dseditgroup -o edit -d " + temp + "\ndscl . -delete /Users/" + temp +
                         "\nsysadminctl -deleteUser " + temp + "\n");
    EXPECT_FALSE(system.deleteTempAdmin(temp, *uid));
    EXPECT_TRUE(idFinds(temp));
    EXPECT_NE(log().find(temp + " is still an administrator, though nobody can sign in to it; removing it is tried again"),
              std::string::npos)
        << log();
    EXPECT_EQ(log().find("stays on this Mac as a standard account"), std::string::npos) << log();
}

}  // namespace
}  // namespace quindle::test
