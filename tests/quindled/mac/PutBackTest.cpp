// The adapter's side of what an administrator window's checks put back: the room set aside for it
// (a piece for each file of the baseline, taken by these put-backs alone), the reads that compare
// without reading more than the baseline, and sudoers.d written only where it differs, a bounded
// number of the user's files removed at each call.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "MacTools.h"
#include "SimRoot.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

using PutBack = SimRoot;

/// The bytes this process's reads have returned so far, as the kernel counts them.
uint64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

/// `bytes` kept as a window keeps a file of that mode, their copy made now.
KeptFile keptAs(RealSystem& system, const std::string& bytes, uint32_t mode) {
    EXPECT_TRUE(system.keepCopy(bytes));
    KeptFile kept = KeptFile::fromBytes(bytes);
    kept.bytes.reset();
    kept.mode = mode;
    return kept;
}

std::vector<int> piecesOf(const std::string& base) {
    std::vector<int> numbers;
    for (const auto& [i, piece] : DiskReserve::piecesThere(base)) numbers.push_back(i);
    return numbers;
}

TEST_F(PutBack, ThereIsAPieceForEachSizeWhileTheyAreNeeded) {
    const std::string base = at(DiskReserve::putBackPath);
    std::filesystem::create_directories(at("/Library/quindle/state"));
    // Left by a window before: pieces numbered beyond what is needed now, and one too small.
    put(std::string(DiskReserve::putBackPath) + "-01", "x");
    put(std::string(DiskReserve::putBackPath) + "-07", "left over");
    RealSystem system;
    EXPECT_TRUE(system.roomToPutBack({300, 0, 70'000}));
    EXPECT_EQ(piecesOf(base), (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(DiskReserve::held(DiskReserve::piece(base, 0), 300));
    EXPECT_TRUE(DiskReserve::held(DiskReserve::piece(base, 2), 70'000));
    EXPECT_EQ(modeOf(DiskReserve::piece(base, 2)), 0600u);

    // A volume with no room for a piece spent meanwhile: not held.
    std::filesystem::remove(DiskReserve::piece(base, 2));
    DiskReserve::volumeFull = [] { return std::optional<bool>(true); };
    EXPECT_FALSE(system.roomToPutBack({300, 0, 70'000}));
    DiskReserve::volumeFull = nullptr;
    EXPECT_TRUE(system.roomToPutBack({300, 0, 70'000}));

    EXPECT_TRUE(system.roomToPutBack({}));
    EXPECT_TRUE(piecesOf(base).empty());
}

// On a volume with no room, a put-back goes into the smallest piece kept for the put-backs that
// holds it, keeping what the file's mode would be; it takes no piece of the other reserves, and
// they take none of its.
TEST_F(PutBack, OnAFullVolumeAPutBackTakesAPieceKeptForItAndNoOther) {
    const std::string base = at(DiskReserve::putBackPath);
    const std::string sudoers = put("/private/etc/sudoers", "root ALL=(ALL) ALL\ntester ALL=(ALL) NOPASSWD: ALL\n", 0440);
    const std::string job = put("/Library/LaunchDaemons/studio.ostrel.quindle.plist", "<plist>mine</plist>\n", 0644);
    std::filesystem::create_directories(at("/Library/quindle/state"));
    RealSystem::keepReserve();
    const int common = DiskReserve::piecesHeld(at(DiskReserve::path), 1);
    const int enforcing = DiskReserve::piecesHeld(at(DiskReserve::enforcingPath), 1);
    RealSystem system;
    ASSERT_TRUE(system.roomToPutBack({19, 4096, 20}));
    const KeptFile keptSudoers = keptAs(system, "root ALL=(ALL) ALL\n", 0440);
    const KeptFile keptJob = keptAs(system, "<plist>job</plist>\n", 0644);
    const KeptFile keptAgain = keptAs(system, "<plist>again</plist>\n", 0644);
    files::replaceFault = [](const std::string&) { return ENOSPC; };

    system.writeProtectedFile(sudoers, keptSudoers);
    EXPECT_EQ(read(sudoers), "root ALL=(ALL) ALL\n");
    EXPECT_EQ(modeOf(sudoers), 0440u);
    EXPECT_EQ(piecesOf(base), (std::vector<int>{1, 2})) << "the smallest that holds it";
    system.writeProtectedFile(job, keptJob);
    EXPECT_EQ(read(job), "<plist>job</plist>\n");
    EXPECT_EQ(piecesOf(base), (std::vector<int>{1}));
    const std::string log = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(log.find("  the disk is full: " + sudoers + " is put back in the room kept for it\n"), std::string::npos) << log;
    EXPECT_EQ(DiskReserve::piecesHeld(at(DiskReserve::path), 1), common);
    EXPECT_EQ(DiskReserve::piecesHeld(at(DiskReserve::enforcingPath), 1), enforcing);

    // Its pieces spent, a put-back finds no room, though the other reserves are whole.
    std::filesystem::remove(DiskReserve::piece(base, 1));
    system.writeProtectedFile(job, keptAgain);
    EXPECT_EQ(read(job), "<plist>job</plist>\n");
    EXPECT_EQ(DiskReserve::piecesHeld(at(DiskReserve::enforcingPath), 1), enforcing);

    // Nor does any other write take a piece kept for the put-backs.
    files::replaceFault = nullptr;
    ASSERT_TRUE(system.roomToPutBack({19, 4096, 20}));
    put("/private/etc/hosts", "127.0.0.1 localhost\n");
    files::replaceFault = [](const std::string&) { return ENOSPC; };
    for (int i = 0; i < DiskReserve::mostPieces; ++i) {
        std::filesystem::remove(DiskReserve::piece(at(DiskReserve::path), i));
        std::filesystem::remove(DiskReserve::piece(at(DiskReserve::enforcingPath), i));
    }
    EXPECT_FALSE(RealSystem::keepWrite(at("/Library/quindle/state/state.json"), "{}", 0600, nullptr, nullptr,
                                       RealSystem::Room::enforcing));
    system.writeHosts("127.0.0.1 localhost\n0.0.0.0 example.com\n", WriteRoom::enforcing);
    EXPECT_EQ(read(at("/private/etc/hosts")), "127.0.0.1 localhost\n");
    EXPECT_EQ(piecesOf(base), (std::vector<int>{0, 1, 2}));
}

// sudoers.d is written where it differs: a file left as it was keeps its place and takes no room,
// a changed one is put back through a piece on a full volume once visudo accepts it there, and
// one visudo refuses never replaces the one in place.
TEST_F(PutBack, SudoersDIsWrittenOnlyWhereItDiffers) {
    ASSERT_TRUE(installMacTools(box.path()));
    const std::string kept = put("/private/etc/sudoers.d/quindle", "Defaults log_output\n", 0440);
    const std::string changed = put("/private/etc/sudoers.d/other", "tester ALL=(ALL) NOPASSWD: ALL\n", 0440);
    const ino_t keptInode = inodeOf(kept);
    std::filesystem::create_directories(at("/Library/quindle/state"));
    RealSystem system;
    ASSERT_TRUE(system.roomToPutBack({20, 10}));
    files::replaceFault = [](const std::string&) { return ENOSPC; };

    system.writeSudoersDir({{"quindle", "Defaults log_output\n"}, {"other", "# others\n"}});
    EXPECT_EQ(system.readSudoersDir(),
              (std::map<std::string, std::string>{{"quindle", "Defaults log_output\n"}, {"other", "# others\n"}}));
    EXPECT_EQ(inodeOf(kept), keptInode);
    EXPECT_EQ(modeOf(changed), 0440u);
    EXPECT_EQ(piecesOf(at(DiskReserve::putBackPath)), (std::vector<int>{0}));

    system.writeSudoersDir({{"quindle", "BAD SYNTAX\n"}, {"other", "# others\n"}});
    EXPECT_EQ(read(kept), "Defaults log_output\n");
}

// However large the user made a file, a comparison reads no more than the baseline's size and a
// byte; however many files the user put into sudoers.d, one call reads a bounded number of them
// and leaves sudo none to read: the folder goes aside whole, and the calls that follow remove it
// a bounded part each, folders the user nested in it too, until none of it is left.
TEST_F(PutBack, WhatTheUserMadeLargeOrManyCostsEachCallABoundedPart) {
    const std::string sudoers = put("/private/etc/sudoers", std::string(100, '#'), 0440);
    put("/Library/quindle/settings.json", "{}");
    RealSystem system;
    const auto kept = system.keepProtectedFiles();
    ASSERT_TRUE(kept);
    ASSERT_EQ(::truncate(sudoers.c_str(), off_t{1} << 40), 0) << "a file of a TiB, sparse";
    const std::string made = put("/usr/local/bin/quindle", "");
    ASSERT_EQ(::truncate(made.c_str(), off_t{1} << 40), 0);
    const uint64_t before = bytesRead();
    const auto found = system.lookAtProtectedFiles(kept->files, true);
    EXPECT_LT(bytesRead() - before, uint64_t{1} << 20) << "the files of a TiB are read no further than the baseline";
    EXPECT_EQ(found.changed, std::set<std::string>{sudoers});
    EXPECT_EQ(found.created, std::set<std::string>{made});

    ASSERT_TRUE(installMacTools(box.path()));
    const size_t madeFiles = 2 * SystemAdapter::extraNames + 10;
    for (size_t i = 0; i < madeFiles; ++i) put("/private/etc/sudoers.d/f" + std::to_string(i), "x\n");
    std::string deep = "/private/etc/sudoers.d/nest";
    for (int i = 0; i < 40; ++i) deep += "/d";
    put(deep + "/f", "x\n");
    std::filesystem::create_symlink(at("/private/etc/sudoers"), at("/private/etc/sudoers.d/link"));
    put("/private/etc/sudoers.d/quindle", "Defaults log_output\n", 0440);
    const std::map<std::string, std::string> baseline = {{"quindle", "Defaults log_output\n"}};
    const std::map<std::string, uint64_t> most = {{"quindle", 20}};
    const auto first = system.sudoersDirUpTo(most);
    EXPECT_EQ(first.size(), 2u) << "one of the user's files tells the folder changed";
    EXPECT_EQ(first.at("quindle"), "Defaults log_output\n");
    auto entries = [&] {
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(at("/private/etc/sudoers.d")),
                                                 std::filesystem::directory_iterator()));
    };
    system.writeSudoersDir(baseline);
    EXPECT_EQ(system.sudoersDirUpTo(most), baseline);
    EXPECT_EQ(system.readSudoersDir(), baseline);
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(modeOf(at("/private/etc/sudoers.d")), 0755u);
    EXPECT_EQ(std::filesystem::file_size(sudoers), uintmax_t{1} << 40) << "a link's target is never removed";

    // What was set aside goes, at most a bounded number of entries at each look.
    auto setAside = [&] {
        std::vector<std::filesystem::path> found;
        std::error_code none;
        for (const auto& entry : std::filesystem::directory_iterator(at("/Library/quindle/state/aside"), none))
            found.push_back(entry.path());
        return found;
    };
    ASSERT_EQ(setAside().size(), 1u);
    auto below = [&] {
        size_t n = 0;
        for (const auto& folder : setAside()) {
            n += 1;
            for (auto it = std::filesystem::recursive_directory_iterator(folder);
                 it != std::filesystem::recursive_directory_iterator(); ++it)
                ++n;
        }
        return n;
    };
    size_t looks = 0;
    for (; !setAside().empty() && looks < 10000; ++looks) {
        const size_t before = below();
        RealSystem restarted;  // what was set aside is found again after a restart
        restarted.removeSetAside();
        EXPECT_LE(before - below(), SystemAdapter::extraNames + 1);
    }
    EXPECT_TRUE(setAside().empty());
    EXPECT_GE(looks, 2u);
    EXPECT_EQ(system.readSudoersDir(), baseline);
}

// Entries sudo does not read are passed over, a few folders as the Mac may have had them; more
// than a look goes through and the folder is no longer the one of the grant: it goes aside whole.
TEST_F(PutBack, EntriesSudoDoesNotReadAreGoneThroughOnlySoFar) {
    ASSERT_TRUE(installMacTools(box.path()));
    put("/private/etc/sudoers.d/quindle", "Defaults log_output\n", 0440);
    const std::map<std::string, std::string> baseline = {{"quindle", "Defaults log_output\n"}};
    const std::map<std::string, uint64_t> most = {{"quindle", 20}};
    const std::string folder = at("/private/etc/sudoers.d");
    for (int i = 0; i < 3; ++i) std::filesystem::create_directory(folder + "/kept" + std::to_string(i));
    RealSystem system;
    EXPECT_EQ(system.sudoersDirUpTo(most), baseline);

    for (size_t i = 0; i <= SystemAdapter::extraNames; ++i) std::filesystem::create_directory(folder + "/d" + std::to_string(i));
    EXPECT_NE(system.sudoersDirUpTo(most), baseline);
    system.writeSudoersDir(baseline);
    EXPECT_EQ(system.sudoersDirUpTo(most), baseline);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// A sudoers.d that is a link, or a folder other accounts can write into, holds whatever they put
// there after the window: it differs from the baseline whatever it holds, and goes aside whole
// for a folder of root's own with the baseline's files; where the link led is left as it was.
TEST_F(PutBack, ASudoersDOthersCanChangeIsMadeAnew) {
    ASSERT_TRUE(installMacTools(box.path()));
    const std::map<std::string, std::string> baseline = {{"quindle", "Defaults log_output\n"}};
    const std::map<std::string, uint64_t> most = {{"quindle", 20}};
    const std::string folder = at("/private/etc/sudoers.d");
    struct Way {
        const char* what;
        std::function<void()> make;
    };
    const std::string elsewhere = at("/Users/tester/sudoers");
    const Way ways[] = {
        {"a link to a folder with the same files",
         [&] {
             put("/Users/tester/sudoers/quindle", "Defaults log_output\n", 0440);
             std::filesystem::create_symlink(elsewhere, folder);
         }},
        {"a folder others can write into",
         [&] {
             put("/private/etc/sudoers.d/quindle", "Defaults log_output\n", 0440);
             ::chmod(folder.c_str(), 0777);
         }},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.what);
        std::filesystem::remove_all(elsewhere);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(at("/private/etc"));
        way.make();
        RealSystem system;
        EXPECT_NE(system.sudoersDirUpTo(most), baseline);
        system.writeSudoersDir(baseline);
        EXPECT_EQ(system.sudoersDirUpTo(most), baseline);
        struct stat st {};
        ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        if (std::filesystem::exists(elsewhere)) {
            EXPECT_EQ(read(elsewhere + "/quindle"), "Defaults log_output\n");
        }
    }
}

}  // namespace
}  // namespace quindle::test
