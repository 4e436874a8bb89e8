// The real Mac's account removals on a full volume, against the simulated Mac's account tools:
// the directory cannot write while the volume is full, the daemon's reserves make room for the
// removal, and only `id` reading the account back says whether it went.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MacTools.h"
#include "SimRoot.h"
#include "mac/DiskReserve.h"
#include "mac/RealSystem.h"
#include "mac/SimSystem.h"
#include "mac/ToolOutput.h"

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
    static std::vector<std::string> toolLines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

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
// temporary administrator goes all the same, in room given to the volume a few pieces at a time,
// and another account made in the window leaves the admin group. Its removal has only the common
// reserve's room: once that is spent it waits for room, no administrator.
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

        system.removeAdmins({temp, "evil"}, WriteRoom::windowEnd);
        EXPECT_EQ(system.admins().count(temp), 0u) << log();
        EXPECT_EQ(system.admins().count("evil"), 0u);
        EXPECT_TRUE(system.deleteTempAdmin(temp, *uid)) << log();
        EXPECT_FALSE(idFinds(temp));
        EXPECT_EQ(read(at("/sim/admins")).find(temp), std::string::npos);
        put("/sim/room", "0");  // what those changes left over is the filler's by now
        system.deleteAccount("evil");
        EXPECT_EQ(idFinds("evil"), c.commonSpent) << log();
        EXPECT_EQ(read(at("/sim/admins")).find("evil"), std::string::npos);
        EXPECT_NE(log().find(c.said), std::string::npos) << log();
        // Only the room the changes needed: a group change and two removals.
        const int given = common - held(DiskReserve::path) + enforcing - held(DiskReserve::enforcingPath);
        EXPECT_GT(given, 0);
        EXPECT_LE(static_cast<uint64_t>(given) * DiskReserve::pieceBytes,
                  RealSystem::groupChangeRoom + 2 * RealSystem::accountRemovalRoom);
        if (!c.commonSpent) {
            EXPECT_EQ(held(DiskReserve::enforcingPath), enforcing) << "the common reserve first";
        }
        EXPECT_TRUE(DiskReserve::held(DiskReserve::piece(at(DiskReserve::enforcingPath), DiskReserve::closingPiece), 1))
            << "never the closing's piece";
        fs::remove(at("/sim/disk-full"));
        if (idFinds("evil")) system.deleteAccount("evil");
    }
}

// However many administrators are taken out of the group at once, the directory tool is run once
// for them and writes the group once: on the volume kept full, with the common reserve spent, the
// piece set aside for a window's end pays for it, and the closing's piece stays.
TEST_F(FullVolumeAccounts, ManyAdministratorsLeaveTheGroupInOneWriteOfIt) {
    for (int i = 0; i < piecesEach; ++i) fs::remove(DiskReserve::piece(at(DiskReserve::path), i));
    std::string passwd = read(at("/private/etc/passwd")), admins = read(at("/sim/admins"));
    std::vector<std::string> names = {temp};
    for (int i = 1; i <= 100; ++i) {
        const std::string name = "made" + std::to_string(i);
        names.push_back(name);
        passwd += name + ":*:" + std::to_string(600 + i) + ":20::/Users/" + name + ":/bin/zsh\n";
        admins += name + "\n";
    }
    put("/private/etc/passwd", passwd);
    put("/sim/admins", admins);
    ASSERT_EQ(system.admins().size(), 102u) << "root, the window's account and the hundred";
    put("/sim/disk-full", "refilled");
    put("/sim/room", "0");
    fs::remove(at("/sim/calls"));

    system.removeAdmins(names, WriteRoom::windowEnd);
    EXPECT_EQ(system.admins(), (std::set<std::string>{"root"})) << log();
    size_t writes = 0;
    for (const std::string& line : toolLines(read(at("/sim/calls"))))
        if (line.rfind("dscl\t.\t-delete\t/Groups/admin\t", 0) == 0 || line.rfind("dseditgroup", 0) == 0) ++writes;
    EXPECT_EQ(writes, 2u) << "one refused for want of room, one in the room given: " << read(at("/sim/calls"));
    EXPECT_FALSE(DiskReserve::held(DiskReserve::piece(at(DiskReserve::enforcingPath), DiskReserve::groupPiece), 1));
    EXPECT_TRUE(DiskReserve::held(DiskReserve::piece(at(DiskReserve::enforcingPath), DiskReserve::closingPiece), 1));
}

// Whatever an administrator made in a window named its accounts, the window's end takes each out
// of the group, by name and by generated id, and deletes it: a name no directory tool may be
// given as an argument is left out of the group's membership written whole. The group's other
// members stay.
TEST_F(FullVolumeAccounts, MadeAdministratorsLeaveTheGroupWhateverTheirNames) {
    const std::string unusual = "ev!l$#@%^&*()+=[]{};'\"<>?,~`|\\\xc3\xa9_0x";
    struct Case {
        const char* what;
        std::vector<std::string> made;
    } cases[] = {
        {"65 bytes", {std::string(65, 'a')}},
        {"200 bytes", {std::string(200, 'b')}},
        {"255 bytes", {std::string(255, 'c')}},
        {"unusual characters", {unusual}},
        {"a leading dash", {"-evil"}},
        {"a number or a list to pkill", {"0x0", "root,x"}},
        {"a service's mark", {"_evil"}},
        {"all at once", {std::string(65, 'a'), std::string(255, 'c'), unusual, "-evil", "--", "-"}},
    };
    const std::string passwd = read(at("/private/etc/passwd")), admins = read(at("/sim/admins"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string accounts = passwd + "anna:*:501:20::/Users/anna:/bin/zsh\n", group = admins + "anna\n";
        std::string ids = temp + "\t9F2C-0400\nanna\t9F2C-0501\n";
        int next = 600;
        for (const std::string& name : c.made) {
            accounts += name + ":*:" + std::to_string(++next) + ":20::/Users/x:/bin/zsh\n";
            group += name + "\n";
            ids += name + "\t9F2C-0" + std::to_string(next) + "\n";
        }
        put("/private/etc/passwd", accounts);
        put("/sim/admins", group);
        put("/sim/generated-uids", ids);
        put("/sim/calls", "");
        for (const std::string& name : c.made) ASSERT_EQ(system.admins().count(name), 1u) << name;

        std::vector<std::string> leaving = {temp};
        leaving.insert(leaving.end(), c.made.begin(), c.made.end());
        system.removeAdmins(leaving, WriteRoom::windowEnd);
        EXPECT_EQ(system.admins(), (std::set<std::string>{"root", "anna"})) << read(at("/sim/calls"));
        // By id, in one call: the window's account and every made one, nobody else.
        std::string byID = "dscl\t.\t-delete\t/Groups/admin\tGroupMembers\t9F2C-0400";
        for (int n = 601; n <= next; ++n) byID += "\t9F2C-0" + std::to_string(n);
        const std::string calls = read(at("/sim/calls"));
        EXPECT_NE(calls.find(byID + "\n"), std::string::npos) << calls;
        EXPECT_EQ(calls.find("9F2C-0501"), std::string::npos) << calls;

        for (const std::string& name : c.made) {
            system.deleteAccount(name);
            EXPECT_EQ(system.accounts().count(name), 0u) << name;
            // pkill reads a list of names or numbers: "0x0" would be root.
            EXPECT_EQ(read(at("/sim/calls")).find("pkill\t-9\t-u\t0x0"), std::string::npos);
            EXPECT_EQ(read(at("/sim/calls")).find("pkill\t-9\t-u\troot,"), std::string::npos);
        }
    }
}

// The window's end takes the made administrators out and puts the Zorivode back in one change of
// the group, in the room its caller may take; however many names were made and however long,
// every tool run is given no more than a program may be given, and every made one leaves.
TEST_F(FullVolumeAccounts, TheEndsChangeOfTheGroupPutsTheZorivodeBackAndCarriesAnyNumberOfNames) {
    struct Case {
        const char* what;
        int made;
        size_t length;
    } cases[] = {
        {"one made", 1, 10},
        // Some 2.3 MB of names: more than one program run takes, here as on a Mac.
        {"nine thousand of 255 bytes", 9000, 255},
    };
    const std::string passwd = read(at("/private/etc/passwd")), admins = read(at("/sim/admins"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string accounts = passwd + "guardian:*:502:20::/Users/guardian:/bin/zsh\n";
        std::string group = admins, ids = temp + "\t9F2C-0400\nguardian\t9F2C-0502\n";
        std::vector<std::string> leaving = {temp};
        for (int i = 0; i < c.made; ++i) {
            std::string name = "made" + std::to_string(i);
            name.resize(c.length, 'x');
            accounts += name + ":*:" + std::to_string(1000 + i) + ":20::/Users/x:/bin/zsh\n";
            group += name + "\n";
            ids += name + "\t" + std::to_string(100000000 + i) + "-9F2C\n";
            leaving.push_back(name);
        }
        put("/private/etc/passwd", accounts);
        put("/sim/admins", group);
        put("/sim/generated-uids", ids);
        put("/sim/calls", "");
        ASSERT_EQ(system.admins().size(), static_cast<size_t>(c.made) + 2) << "root, the window's account, the made";

        system.removeAdmins(leaving, WriteRoom::windowEnd, std::string("guardian"));
        const std::set<std::string> left = system.admins();
        EXPECT_TRUE(left == (std::set<std::string>{"root", "guardian"})) << left.size() << " members left";
        for (const std::string& line : toolLines(read(at("/sim/calls"))))
            EXPECT_LE(line.size(), RealSystem::argumentBytes + 256) << line.substr(0, 80);
    }
}

// A name that would change a path, or stop being one argument, is given to no tool by the
// removals of a window's end, whoever made the account; one the directory lists as an
// administrator is left out of the membership written whole.
TEST_F(FullVolumeAccounts, ANameThatWouldChangeAPathIsGivenToNoTool) {
    put("/private/var/keep", "x");
    const std::string passwd = read(at("/private/etc/passwd")), admins = read(at("/sim/admins"));
    const std::string names[] = {"..", ".", "../../Library", "a/b", "a\x01z", std::string("a\0z", 3), std::string(256, 'd')};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const bool listed = name.find('\0') == std::string::npos;
        if (listed) {
            put("/private/etc/passwd", passwd + name + ":*:700:20::/Users/x:/bin/zsh\n");
            put("/sim/admins", admins + name + "\n");
            ASSERT_EQ(system.admins().count(name), 1u);
        }
        put("/sim/calls", "");
        system.removeAdmins({temp, name}, WriteRoom::windowEnd);
        EXPECT_EQ(system.admins().count(name), 0u);
        EXPECT_EQ(system.admins().count(temp), 0u);
        system.setAdmin(name, false);
        system.endSessions(name);
        system.deleteAccount(name);
        EXPECT_FALSE(system.accountIdentity(name));
        const std::string given = name.substr(0, name.find('\0'));  // what an argument list would keep
        for (const std::string& line : toolLines(read(at("/sim/calls")))) {
            // The tool's name and its first word (dscl's "." for the local directory) aside.
            const std::vector<std::string> words = toolOutput::pieces(line, "\t");
            for (size_t i = 2; i < words.size(); ++i)
                EXPECT_TRUE(words[i] != given && words[i] != "/Users/" + given && words[i] != "/private/var/" + given)
                    << line;
        }
    }
    EXPECT_TRUE(fs::exists(at("/private/var/keep")));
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
