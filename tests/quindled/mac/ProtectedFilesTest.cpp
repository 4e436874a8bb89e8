// Protected files, the sudoers drop-in folder, the hosts file, the stopped flag, Chrome's policy,
// settings.json and the administrator's shell profile, all below a temporary root.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <ostream>
#include <set>
#include <optional>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileGuards.h"
#include "Guards.h"
#include "MacTools.h"
#include "PathStanding.h"
#include "SimRoot.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"
#include "base/Digest.h"
#include "base/Text.h"

namespace quindle::test {
namespace {

using ProtectedFiles = SimRoot;
using Sudoers = SimRoot;
using HostsFile = SimRoot;
using AdapterFiles = SimRoot;


TEST_F(ProtectedFiles, PathsAreTheTenFilesBelowTheRootInOrder) {
    RealSystem system;
    auto paths = system.protectedPaths();
    ASSERT_EQ(paths.size(), 10u);
    EXPECT_EQ(paths.front(), box.path().string() + "/Library/quindle/quindled");
    EXPECT_EQ(paths.back(), box.path().string() + "/private/etc/sudoers");

    RealSystem::root.clear();
    EXPECT_EQ(system.protectedPaths(),
              (std::vector<std::string>{
                  "/Library/quindle/quindled",
                  "/Library/quindle/quindle",
                  "/Library/quindle/settings.json",
                  "/Library/quindle/uninstall.sh",
                  "/Library/quindle/studio.ostrel.quindle.plist",
                  "/Library/quindle/studio.ostrel.quindle.watch.plist",
                  "/Library/LaunchDaemons/studio.ostrel.quindle.plist",
                  "/Library/LaunchDaemons/studio.ostrel.quindle.watch.plist",
                  "/usr/local/bin/quindle",
                  "/private/etc/sudoers",
              }));
}

/// Who plays the window's user: an account that is not the daemon's.
constexpr uid_t kUser = 65534;

/// A regular file of the daemon's own (root's on a Mac) with this mode and these bytes.
Standing own(mode_t mode, const std::string& bytes) { return Standing{true, ::geteuid(), ::getegid(), mode, bytes}; }

/// Whether what stands at `path` carries a flag or another account's access entry.
bool guarded(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const auto guards = platform::guardsOf(fd);
    ::close(fd);
    return !guards || guards->any();
}

// The grant keeps each protected file as it stands, a copy of its bytes apart (the same bytes once),
// and follows no link: what is not a file there is set aside, whatever it leads to. A file not
// root's is the user's own: never made root's, left out of the window. Nothing is read beyond what
// a window keeps of a file.
TEST_F(ProtectedFiles, TheGrantKeepsEachFileAsItStandsWithoutFollowingALink) {
    const std::string program(300000, 'p');
    put("/Library/quindle/quindle", program, 0755);
    put("/usr/local/bin/quindle", program, 0755);
    put("/Library/quindle/settings.json", "{}", 0600);
    put("/private/etc/sudoers", "root ALL=(ALL) ALL\n", 0440);
    const std::string outside = put("/Users/tester/big", std::string(5000, 'x'));
    std::filesystem::create_symlink(outside, at("/Library/quindle/uninstall.sh"));
    std::filesystem::create_directories(at("/Library/LaunchDaemons/studio.ostrel.quindle.plist"));
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(at("/Library/quindle/settings.json").c_str(), kUser, kUser), 0);
    }

    RealSystem system;
    std::string why;
    const auto kept = system.keepProtectedFiles(&why);
    ASSERT_TRUE(kept) << why;
    std::map<std::string, KeptFile> files = {
        {at("/Library/quindle/quindle"), KeptFile{0755u, program.size(), digest::sha256Hex(program), {}}},
        {at("/usr/local/bin/quindle"), KeptFile{0755u, program.size(), digest::sha256Hex(program), {}}},
        {at("/Library/quindle/settings.json"), KeptFile{0600u, 2, digest::sha256Hex("{}"), {}}},
        {at("/private/etc/sudoers"), KeptFile{0440u, 19, digest::sha256Hex("root ALL=(ALL) ALL\n"), {}}},
    };
    if (::geteuid() == 0) files.erase(at("/Library/quindle/settings.json"));
    EXPECT_EQ(kept->files, files);
    EXPECT_EQ(kept->leftOut, ::geteuid() == 0 ? std::set<std::string>{at("/Library/quindle/settings.json")}
                                              : std::set<std::string>{});
    // One copy of each bytes, in a folder of the daemon's own.
    std::vector<std::string> copies;
    for (const auto& entry : std::filesystem::directory_iterator(at("/Library/quindle/state/kept")))
        copies.push_back(entry.path().filename().string());
    std::sort(copies.begin(), copies.end());
    std::vector<std::string> digests = {digest::sha256Hex(program), digest::sha256Hex("root ALL=(ALL) ALL\n")};
    if (::geteuid() != 0) digests.push_back(digest::sha256Hex("{}"));
    std::sort(digests.begin(), digests.end());
    EXPECT_EQ(copies, digests);
    EXPECT_EQ(read(at("/Library/quindle/state/kept/" + digest::sha256Hex(program))), program);
    EXPECT_EQ(modeOf(at("/Library/quindle/state/kept")), 0700u);
    // What was no file is set aside, what it led to left alone; the user's own is theirs still.
    EXPECT_FALSE(exists(at("/Library/quindle/uninstall.sh")));
    EXPECT_FALSE(exists(at("/Library/LaunchDaemons/studio.ostrel.quindle.plist")));
    EXPECT_EQ(read(outside), std::string(5000, 'x'));
    if (::geteuid() == 0) {
        EXPECT_EQ(standing(at("/Library/quindle/settings.json")), (Standing{true, kUser, kUser, 0600, "{}"}));
    }
    EXPECT_TRUE(system.lookAtProtectedFiles(kept->files).changed.empty());

    // A file larger than a window keeps is not read at all: no window.
    const std::string huge = at("/Library/quindle/quindled");
    put("/Library/quindle/quindled", "", 0755);
    ASSERT_EQ(::truncate(huge.c_str(), static_cast<off_t>(SystemAdapter::keptFileBytes) + 1), 0);
    EXPECT_FALSE(system.keepProtectedFiles(&why));
    EXPECT_EQ(why, huge + " is larger than " + std::to_string(SystemAdapter::keptFileBytes) + " bytes");
}

// Every way a window's user can leave a protected path other than the grant found it (its owner,
// its mode, a link to a copy of their own, a hard link, a folder, a FIFO, other bytes in a new
// file of another mode) is seen by a look, at each kind of protected path, and the put-back makes
// it stand whole again: a fresh file of root's with the grant's mode and bytes, which no other name
// of what stood there shares; what stood there is set aside and later removed; a link's target is
// never touched.
TEST_F(ProtectedFiles, EveryChangeOfAPathIsSeenAndPutBackWhole) {
    struct Kind {
        const char* path;
        mode_t mode;
        std::string bytes;
    };
    const Kind kinds[] = {
        {"/Library/quindle/quindled", 0755, "#!/bin/sh\necho the daemon\n"},
        {"/Library/LaunchDaemons/studio.ostrel.quindle.plist", 0644, "<plist>the job</plist>\n"},
        {"/Library/quindle/settings.json", 0600, "{\"sets\":[]}\n"},
        {"/private/etc/sudoers", 0440, "root ALL=(ALL) ALL\n"},
    };
    struct Change {
        const char* what;
        bool needsRoot;  ///< only root gives a file away
        std::function<void(const std::string& path, const std::string& copy)> make;
    };
    const std::string copy = box.path().string() + "/Users/tester/copy";
    const Change changes[] = {
        {"given to the user", true, [](const std::string& path, const std::string&) { ASSERT_EQ(::chown(path.c_str(), kUser, kUser), 0); }},
        {"opened to all", false, [](const std::string& path, const std::string&) { ASSERT_EQ(::chmod(path.c_str(), 0666), 0); }},
        {"a link to a copy of the user's", false,
         [](const std::string& path, const std::string& copy) {
             std::filesystem::remove(path);
             std::filesystem::create_symlink(copy, path);
         }},
        {"a hard link to a copy of the user's", false,
         [](const std::string& path, const std::string& copy) {
             std::filesystem::remove(path);
             std::filesystem::create_hard_link(copy, path);
         }},
        {"a folder", false,
         [](const std::string& path, const std::string&) {
             std::filesystem::remove(path);
             std::filesystem::create_directories(path + "/inside/deeper");
             std::ofstream(path + "/inside/deeper/file") << "x";
         }},
        {"a FIFO", false,
         [](const std::string& path, const std::string&) {
             std::filesystem::remove(path);
             ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
         }},
        {"other bytes in a new file of another mode", false,
         [](const std::string& path, const std::string&) {
             std::filesystem::remove(path);
             std::ofstream(path) << "#!/bin/sh\necho mine\n";
             ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
         }},
        {"removed", false, [](const std::string& path, const std::string&) { std::filesystem::remove(path); }},
        // A flag keeps a rename from taking its place; an entry lets the user write it, its kind,
        // owner, mode and bytes as they were.
        {"other bytes, then made immutable", true,
         [](const std::string& path, const std::string&) {
             std::ofstream(path, std::ios::app) << "tester ALL=(ALL) NOPASSWD: ALL\n";
             ASSERT_TRUE(test::setFlag(path, FS_IMMUTABLE_FL));
         }},
        {"other bytes, then made append-only", true,
         [](const std::string& path, const std::string&) {
             std::ofstream(path, std::ios::app) << "more\n";
             ASSERT_TRUE(test::setFlag(path, FS_APPEND_FL));
         }},
        {"an entry letting the user write it", true,
         [](const std::string& path, const std::string&) { ASSERT_TRUE(test::grantWrite(path, kUser)); }},
        {"made append-only, its bytes as they were", true,
         [](const std::string& path, const std::string&) { ASSERT_TRUE(test::setFlag(path, FS_APPEND_FL)); }},
    };
    for (const Kind& kind : kinds) {
        for (const Change& change : changes) {
            if (change.needsRoot && ::geteuid() != 0) continue;
            SCOPED_TRACE(std::string(kind.path) + ": " + change.what);
            std::filesystem::remove_all(box / "Library");
            std::filesystem::remove_all(box / "private");
            std::filesystem::remove_all(box / "Users");
            const std::string path = put(kind.path, kind.bytes, kind.mode);
            put("/Users/tester/copy", kind.bytes, kind.mode);
            if (::geteuid() == 0) {
                ASSERT_EQ(::chown(copy.c_str(), kUser, kUser), 0);
            }
            RealSystem system;
            const auto kept = system.keepProtectedFiles();
            ASSERT_TRUE(kept);
            ASSERT_TRUE(system.lookAtProtectedFiles(kept->files).changed.empty());

            change.make(path, copy);
            EXPECT_EQ(system.lookAtProtectedFiles(kept->files).changed, std::set<std::string>{path});
            system.writeProtectedFile(path, kept->files.at(path));
            EXPECT_EQ(standing(path), own(kind.mode, kind.bytes));
            EXPECT_FALSE(guarded(path));
            EXPECT_TRUE(system.lookAtProtectedFiles(kept->files, true).changed.empty());
            EXPECT_NE(inodeOf(path), inodeOf(copy)) << "no other name keeps it";
            EXPECT_EQ(read(copy), kind.bytes) << "what a link led to is left alone";

            // What was set aside goes, a bounded part at a time, a restart included.
            RealSystem restarted;
            for (int i = 0; i < 20; ++i) restarted.removeSetAside();
            const std::string aside = at("/Library/quindle/state/aside");
            EXPECT_TRUE(!exists(aside) || std::filesystem::is_empty(aside));
            test::releaseFlags(box.path());
        }
    }
}

// Every folder on the way to a protected path is kept as the grant found it and looked at without
// following a link: given to the user, opened to all, given an entry or a flag, or moved aside
// for a link to a folder of the user's holding the same bytes, it differs, and so does every kept
// folder below it. Put back from the top down it is a folder of root's with the grant's mode, no
// flag nor entry, made anew where it was no folder; the files below are then seen missing and put
// back into it; the user's folder is left as it was.
TEST_F(ProtectedFiles, EveryFolderOnTheWayIsComparedAndPutBackFromTheTopDown) {
    if (const std::string why = test::whyNoGuards(box.path()); !why.empty()) GTEST_SKIP() << why;
    const std::string mine = at("/Users/tester/mine");
    struct Change {
        const char* what;
        std::function<void(const std::string& folder)> make;
    };
    const Change changes[] = {
        {"given to the user", [](const std::string& f) { ASSERT_EQ(::chown(f.c_str(), kUser, kUser), 0); }},
        {"opened to all", [](const std::string& f) { ASSERT_EQ(::chmod(f.c_str(), 0777), 0); }},
        {"an entry letting the user write it", [](const std::string& f) { ASSERT_TRUE(test::grantWrite(f, kUser)); }},
        {"an entry it passes on to what is made in it",
         [](const std::string& f) { ASSERT_TRUE(test::grantWrite(f, kUser, test::List::passedOn)); }},
        {"made immutable", [](const std::string& f) { ASSERT_TRUE(test::setFlag(f, FS_IMMUTABLE_FL)); }},
        {"moved aside for a link to the user's copy",
         [&](const std::string& f) {
             std::filesystem::create_directories(std::filesystem::path(mine).parent_path());
             std::filesystem::rename(f, mine);
             std::filesystem::create_symlink(mine, f);
         }},
    };
    const char* folders[] = {"/Library/quindle", "/Library/quindle/state", "/Library/LaunchDaemons", "/usr/local/bin",
                             "/private/etc", "/private/etc/sudoers.d"};
    const std::pair<const char*, const char*> files[] = {{"/Library/quindle/quindled", "the daemon"},
                                                         {"/Library/LaunchDaemons/studio.ostrel.quindle.plist", "the job"},
                                                         {"/usr/local/bin/quindle", "the tool"},
                                                         {"/private/etc/sudoers", "root ALL=(ALL) ALL\n"},
                                                         {"/private/etc/sudoers.d/quindle", "Defaults log_output\n"}};
    for (const char* folder : folders) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(folder) + ": " + change.what);
            test::releaseFlags(box.path());
            std::filesystem::remove_all(box / "Library");
            std::filesystem::remove_all(box / "private");
            std::filesystem::remove_all(box / "usr");
            std::filesystem::remove_all(box / "Users");
            std::filesystem::create_directories(at("/Library/quindle/state"));
            for (const auto& [file, bytes] : files) put(file, bytes, 0644);
            RealSystem system;
            const auto kept = system.keepProtectedFiles();
            ASSERT_TRUE(kept);
            ASSERT_EQ(kept->folders.count(at(folder)), 1u);
            EXPECT_EQ(kept->folders.at(at(folder)), (KeptFolder{::geteuid(), ::getegid(), 0755, false}));
            ASSERT_TRUE(system.lookAtProtectedFolders(kept->folders).empty());

            change.make(at(folder));
            auto listing = [&] {
                std::vector<std::string> names;
                std::error_code ec;
                for (std::filesystem::recursive_directory_iterator it(mine, ec), end; !ec && it != end; it.increment(ec))
                    names.push_back(it->path().string() + " " + std::to_string(modeOf(it->path().string())));
                return names;
            };
            const std::vector<std::string> minesBefore = listing();
            const std::set<std::string> changed = system.lookAtProtectedFolders(kept->folders);
            ASSERT_EQ(changed.count(at(folder)), 1u);
            for (const auto& [each, one] : kept->folders)
                if (each.rfind(at(folder) + "/", 0) == 0) {
                    EXPECT_EQ(changed.count(each), 1u) << each << " is below it";
                }
            for (const std::string& each : changed) system.putBackFolder(each, kept->folders.at(each));
            EXPECT_TRUE(system.lookAtProtectedFolders(kept->folders).empty());
            struct stat st {};
            ASSERT_EQ(::lstat(at(folder).c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_uid, ::geteuid());
            EXPECT_EQ(st.st_mode & 07777, 0755u);
            EXPECT_FALSE(guarded(at(folder)));

            // The files below, through the folder as it stands now, put back into it.
            const auto look = system.lookAtProtectedFiles(kept->files);
            for (const std::string& file : look.changed) system.writeProtectedFile(file, kept->files.at(file));
            EXPECT_TRUE(system.lookAtProtectedFiles(kept->files, true).changed.empty());
            for (const auto& [file, bytes] : files)
                if (std::string(file) != "/private/etc/sudoers.d/quindle") {
                    EXPECT_EQ(standing(at(file)), own(0644, bytes)) << file;
                }
            EXPECT_EQ(listing(), minesBefore) << "the user's folder is left as it was";
        }
    }
    test::releaseFlags(box.path());
}

// What stands where the grant found nothing is taken away whatever it is: a file is removed, and
// anything else set aside in one rename, however much it holds.
TEST_F(ProtectedFiles, WhatStandsWhereTheGrantFoundNothingIsTakenAway) {
    put("/private/etc/sudoers", "root ALL=(ALL) ALL\n", 0440);
    RealSystem system;
    const auto kept = system.keepProtectedFiles();
    ASSERT_TRUE(kept);
    const std::string tool = at("/usr/local/bin/quindle");
    const std::string outside = put("/Users/tester/tool", "mine");
    const std::function<void()> made[] = {
        [&] { put("/usr/local/bin/quindle", "#!/bin/sh\n", 0755); },
        [&] { std::filesystem::create_symlink(outside, tool); },
        [&] {
            for (int i = 0; i < 3000; ++i) std::ofstream(tool + "/" + std::to_string(i));
        },
    };
    std::filesystem::create_directories(at("/usr/local/bin"));
    for (const auto& make : made) {
        if (exists(tool)) std::filesystem::remove_all(tool);
        if (&make == &made[2]) std::filesystem::create_directories(tool);
        make();
        EXPECT_EQ(system.lookAtProtectedFiles(kept->files).created, std::set<std::string>{tool});
        system.removeProtectedFile(tool);
        EXPECT_FALSE(exists(tool));
        EXPECT_TRUE(system.lookAtProtectedFiles(kept->files).created.empty());
        EXPECT_EQ(read(outside), "mine");
    }
}

// A put-back rests only on the copy the daemon holds: whatever becomes of the copy kept on disk
// during the window (removed with its folder, cut short, a byte changed, replaced by a link to a
// same-bytes copy of the user's that the user then changes), the path is put back whole, a program
// held in a file no path names as well as a small file held in memory. A daemon started again takes
// the copy on disk only when its digest holds, and from then on holds it where no path reaches;
// without it, a path whose bytes are still the kept ones is put right by kind, owner and mode, and
// one whose bytes are not cannot be put back at all, said once: what stands there is taken away.
TEST_F(ProtectedFiles, APutBackRestsOnlyOnTheCopyHeld) {
    struct Kind {
        const char* path;
        mode_t mode;
        std::string bytes;
    };
    const Kind kinds[] = {
        {"/Library/quindle/quindled", 0755, std::string(3u << 20, 'd')},
        {"/Library/quindle/settings.json", 0600, "{\"sets\":[]}\n"},
    };
    const std::string mine = at("/Users/tester/mine");
    struct Damage {
        const char* what;
        std::function<void(const std::string& copy, const std::string& bytes)> make;
    };
    const Damage damages[] = {
        {"its folder removed", [](const std::string& copy, const std::string&) {
             std::filesystem::remove_all(std::filesystem::path(copy).parent_path());
         }},
        {"cut short", [](const std::string& copy, const std::string&) { ASSERT_EQ(::truncate(copy.c_str(), 1), 0); }},
        {"a byte changed",
         [](const std::string& copy, const std::string&) {
             const int fd = ::open(copy.c_str(), O_WRONLY);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::pwrite(fd, "x", 1, 0), 1);
             ::close(fd);
         }},
        {"a link to the user's copy, changed after",
         [&](const std::string& copy, const std::string& bytes) {
             std::filesystem::create_directories(std::filesystem::path(mine).parent_path());
             std::ofstream(mine) << bytes;
             std::filesystem::remove(copy);
             std::filesystem::create_symlink(mine, copy);
             std::ofstream(mine) << "mine";
         }},
    };
    for (const Kind& kind : kinds) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(kind.path) + ", its copy on disk " + damage.what);
            std::filesystem::remove_all(box / "Library");
            std::filesystem::remove_all(box / "Users");
            const std::string path = put(kind.path, kind.bytes, kind.mode);
            RealSystem system;
            const auto kept = system.keepProtectedFiles();
            ASSERT_TRUE(kept);
            const KeptFile& one = kept->files.at(path);
            const std::string copy = at("/Library/quindle/state/kept/" + one.digest);
            ASSERT_EQ(read(copy), kind.bytes);

            damage.make(copy, kind.bytes);
            put(kind.path, "the user's own", 0666);
            EXPECT_EQ(system.writeProtectedFile(path, one), SystemAdapter::PutBack::tried);
            EXPECT_EQ(standing(path), own(kind.mode, kind.bytes));

            // Started again, the copy on disk damaged as it is: the path's own bytes still the
            // kept ones put it right; other bytes cannot be put back.
            RealSystem restarted;
            ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
            EXPECT_EQ(restarted.writeProtectedFile(path, one), SystemAdapter::PutBack::tried);
            EXPECT_EQ(standing(path), own(kind.mode, kind.bytes));
            put(kind.path, "the user's own", 0666);
            EXPECT_EQ(restarted.writeProtectedFile(path, one), SystemAdapter::PutBack::noCopy);
            EXPECT_EQ(restarted.writeProtectedFile(path, one), SystemAdapter::PutBack::noCopy);
            EXPECT_FALSE(exists(path)) << "the user's own is taken away";
            const std::string log = read(at("/Library/quindle/quindle.log"));
            EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
            EXPECT_NE(log.find(path + " cannot be put back: no copy of it was left"), std::string::npos) << log;
        }
    }

    // A daemon started again takes the copy on disk while its digest holds, and what becomes of
    // the copy on disk after that changes nothing.
    std::filesystem::remove_all(box / "Library");
    const std::string daemon = put("/Library/quindle/quindled", "the daemon", 0755);
    RealSystem before;
    const auto kept = before.keepProtectedFiles();
    ASSERT_TRUE(kept);
    const KeptFile& one = kept->files.at(daemon);
    RealSystem restarted;
    restarted.keepCopiesOf({{one.digest, one.size}});
    std::filesystem::remove_all(at("/Library/quindle/state/kept"));
    put("/Library/quindle/quindled", "mine", 0755);
    restarted.writeProtectedFile(daemon, one);
    EXPECT_EQ(standing(daemon), own(0755, "the daemon"));

    // Carried whole by an earlier version's state, which kept no mode: held now, compared without
    // a mode, and put back with the mode that stands.
    const KeptFile carried = KeptFile::fromBytes("the daemon, earlier");
    ASSERT_TRUE(restarted.keepCopy(*carried.bytes));
    KeptFile byDigest = carried;
    byDigest.bytes.reset();
    put("/Library/quindle/quindled", "mine", 0700);
    restarted.writeProtectedFile(daemon, byDigest);
    EXPECT_EQ(standing(daemon), own(0700, "the daemon, earlier"));
    EXPECT_TRUE(restarted.lookAtProtectedFiles({{daemon, byDigest}}).changed.empty());

    // Copies go once no window needs them.
    restarted.keepCopiesOf({});
    EXPECT_FALSE(exists(at("/Library/quindle/state/kept")));
}

/// The descriptors of the copies this process holds in files no path names, in the kept folder.
std::vector<int> heldCopies() {
    std::vector<int> fds;
    const std::string folder = RealSystem::path("/Library/quindle/state/kept/.held-");
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
        if (!ec && target.rfind(folder, 0) == 0 && target.ends_with(" (deleted)"))
            fds.push_back(std::stoi(entry.path().filename().string()));
    }
    return fds;
}

// With no copy left (those on disk gone, none held by a daemon started again), whatever the user
// holds at the path is taken away all the same, never followed, and the path left absent: a link
// to a plist of theirs, a hard link to one, a file of theirs, one with their access entry, a FIFO,
// a folder. What a link led to is left alone.
TEST_F(ProtectedFiles, WithNoCopyLeftWhatTheUserHoldsAtThePathIsTakenAway) {
    const std::string theirs = at("/Users/tester/job.plist");
    struct Held {
        const char* what;
        bool needsGuards;
        std::function<void(const std::string& path)> make;
    };
    const Held helds[] = {
        {"a link to a plist of theirs", false, [&](const std::string& p) { std::filesystem::create_symlink(theirs, p); }},
        {"a hard link to a plist of theirs", false, [&](const std::string& p) { std::filesystem::create_hard_link(theirs, p); }},
        {"a file of theirs", false,
         [&](const std::string& p) {
             std::filesystem::copy_file(theirs, p);
             ASSERT_EQ(::chown(p.c_str(), kUser, kUser), 0);
         }},
        {"a file with their access entry", true,
         [&](const std::string& p) {
             std::filesystem::copy_file(theirs, p);
             ASSERT_TRUE(test::grantWrite(p, kUser));
         }},
        {"a FIFO", false, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
        {"a folder", false, [](const std::string& p) { std::filesystem::create_directories(p + "/more"); }},
    };
    const bool guards = test::whyNoGuards(box.path()).empty();
    for (const Held& held : helds) {
        if (held.needsGuards && !guards) continue;
        SCOPED_TRACE(held.what);
        test::releaseFlags(box.path());
        std::filesystem::remove_all(box / "Library");
        std::filesystem::remove_all(box / "Users");
        const std::string job = put("/Library/LaunchDaemons/studio.ostrel.quindle.plist", "<plist>the job</plist>\n", 0644);
        put("/Users/tester/job.plist", "<plist>mine</plist>\n", 0644);
        const auto kept = RealSystem().keepProtectedFiles();
        ASSERT_TRUE(kept);
        std::filesystem::remove_all(at("/Library/quindle/state/kept"));
        RealSystem restarted;

        std::filesystem::remove(job);
        held.make(job);
        EXPECT_EQ(restarted.lookAtProtectedFiles(kept->files).changed, std::set<std::string>{job});
        EXPECT_EQ(restarted.writeProtectedFile(job, kept->files.at(job)), SystemAdapter::PutBack::noCopy);
        EXPECT_FALSE(exists(job));
        EXPECT_EQ(read(theirs), "<plist>mine</plist>\n") << "what a link led to is left alone";
        EXPECT_EQ(restarted.lookAtProtectedFiles(kept->files).changed, std::set<std::string>{job});
    }
    test::releaseFlags(box.path());
}

// The copy a daemon holds of a program, in a file no path names, changed through the daemon's own
// descriptor: it is never put back. The copy on disk, whose digest proves it, is taken instead;
// with none, nothing of the changed copy is written and the path is left absent.
TEST_F(ProtectedFiles, AHeldCopyFoundChangedGivesWayToTheCopyOnDiskOrToNone) {
    const std::string program(3u << 20, 'd');
    for (const bool onDisk : {true, false}) {
        SCOPED_TRACE(onDisk ? "the copy on disk whole" : "no copy on disk");
        std::filesystem::remove_all(box / "Library");
        const std::string daemon = put("/Library/quindle/quindled", program, 0755);
        RealSystem system;
        const auto kept = system.keepProtectedFiles();
        ASSERT_TRUE(kept);
        const std::vector<int> held = heldCopies();
        ASSERT_EQ(held.size(), 1u);
        ASSERT_EQ(::pwrite(held[0], "#!/bin/sh\necho mine\n", 20, 0), 20);
        if (!onDisk) std::filesystem::remove_all(at("/Library/quindle/state/kept"));

        put("/Library/quindle/quindled", "the user's own", 0666);
        const auto put = system.writeProtectedFile(daemon, kept->files.at(daemon));
        if (onDisk) {
            EXPECT_EQ(put, SystemAdapter::PutBack::tried);
            EXPECT_EQ(standing(daemon), own(0755, program));
        } else {
            EXPECT_EQ(put, SystemAdapter::PutBack::noCopy);
            EXPECT_FALSE(exists(daemon));
        }
    }
}

// The copies held of the programs are named by no path, whichever way they were taken: at the
// grant, from the copies on disk by a daemon started again, and from an earlier version's state.
// The kept folder names the copies on disk alone.
TEST_F(ProtectedFiles, NoPathNamesACopyHeld) {
    const std::string daemon(3u << 20, 'd');
    const std::string tool(2u << 20, 't');
    put("/Library/quindle/quindled", daemon, 0755);
    put("/Library/quindle/quindle", tool, 0755);
    put("/Library/quindle/settings.json", "{}", 0600);
    const std::string folder = at("/Library/quindle/state/kept");
    auto named = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename().string());
        return names;
    };
    std::set<std::string> digests = {digest::sha256Hex(daemon), digest::sha256Hex(tool), digest::sha256Hex("{}")};
    RealSystem system;
    const auto kept = system.keepProtectedFiles();
    ASSERT_TRUE(kept);
    EXPECT_EQ(heldCopies().size(), 2u);
    EXPECT_EQ(named(), digests);

    RealSystem restarted;
    std::map<std::string, uint64_t> sizes;
    for (const auto& [path, one] : kept->files) sizes[one.digest] = one.size;
    restarted.keepCopiesOf(sizes);
    EXPECT_EQ(heldCopies().size(), 4u);
    EXPECT_EQ(named(), digests);

    const std::string earlier(2u << 20, 'e');
    ASSERT_TRUE(restarted.keepCopy(earlier));
    digests.insert(digest::sha256Hex(earlier));
    EXPECT_EQ(heldCopies().size(), 5u);
    EXPECT_EQ(named(), digests);
}

// A protected file that another account may write, or that carries a set-ID bit, never stands as
// kept, whatever form the kept mode was stored in: none at all (an earlier version's), or one
// with such bits (the version before, whose grant left them on the file). Modes are compared on
// the bits the grant keeps: what an earlier version's grant left on a file it kept is taken off
// by the daemon, in place or, where the file has other names, by a fresh file at its path, and
// is no change.
TEST_F(ProtectedFiles, AModeOpenToOthersNeverStandsAsKeptWhateverWasStored) {
    const std::string bytes = "#!/bin/sh\necho the daemon\n";
    struct Case {
        const char* what;
        std::optional<uint32_t> stored;
        mode_t standing;
        bool otherName;
        bool changed;
        mode_t after;  ///< once put back where it changed, or looked at where it did not
    };
    const Case cases[] = {
        {"none stored, opened to all", std::nullopt, 0666, false, true, 0755},
        {"none stored, given a set-ID bit", std::nullopt, 04755, false, true, 0755},
        {"none stored, as it was", std::nullopt, 0700, false, false, 0700},
        {"a set-ID bit stored, as it was", 04755u, 04755, false, false, 0755},
        {"a set-ID bit stored, as it was, with another name", 04755u, 04755, true, false, 0755},
        {"group writing stored, as it was", 0775u, 0775, false, false, 0755},
        {"the sticky bit stored, as it was", 01755u, 01755, false, false, 01755},
        {"a set-ID bit stored, opened to all", 04755u, 04777, false, true, 0755},
        {"kept as now, given a set-ID bit", 0755u, 02755, false, true, 0755},
        {"kept as now, opened to its group", 0755u, 0775, false, true, 0755},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(box / "Library");
        std::filesystem::remove_all(box / "Users");
        const std::string daemon = put("/Library/quindle/quindled", bytes, c.standing);
        const std::string other = at("/Users/tester/other");
        if (c.otherName) {
            std::filesystem::create_directories(at("/Users/tester"));
            std::filesystem::create_hard_link(daemon, other);
        }
        RealSystem system;
        ASSERT_TRUE(system.keepCopy(bytes));
        KeptFile kept = KeptFile::fromBytes(bytes);
        kept.bytes.reset();
        kept.mode = c.stored;
        const std::map<std::string, KeptFile> files = {{daemon, kept}};

        const auto look = system.lookAtProtectedFiles(files);
        EXPECT_EQ(look.changed, c.changed ? std::set<std::string>{daemon} : std::set<std::string>{});
        if (c.changed) system.writeProtectedFile(daemon, kept);
        EXPECT_EQ(standing(daemon), own(c.after, bytes));
        EXPECT_TRUE(system.lookAtProtectedFiles(files, true).changed.empty());
        if (c.otherName) {
            EXPECT_EQ(modeOf(other), 04755u) << "its other name keeps its bit";
            EXPECT_NE(inodeOf(other), inodeOf(daemon));
        }
    }
}

// The grant changes no file that has other names: a set-ID program of root's elsewhere, hard
// linked at a protected path, keeps its bit (and another group, or others' right to write, stays
// on it) under its other name; the protected path is given a fresh file of root's, kept without
// them, and stands as kept to the end of the window.
TEST_F(ProtectedFiles, TheGrantChangesNoFileWithOtherNames) {
    const std::string bytes = "#!/bin/sh\necho the tool\n";
    struct Case {
        const char* what;
        mode_t mode;
        gid_t gid;
    };
    const Case cases[] = {
        {"a set-ID bit", 04755, ::getegid()},
        {"another group", 0755, 20},
        {"open to all", 0777, ::getegid()},
    };
    for (const Case& c : cases) {
        if (c.gid != ::getegid() && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(box / "Library");
        std::filesystem::remove_all(box / "usr");
        const std::string elsewhere = put("/usr/bin/elsewhere", bytes, c.mode);
        ASSERT_EQ(::chown(elsewhere.c_str(), ::geteuid(), c.gid), 0);
        ASSERT_EQ(::chmod(elsewhere.c_str(), c.mode), 0);
        const std::string tool = at("/usr/local/bin/quindle");
        std::filesystem::create_directories(at("/usr/local/bin"));
        std::filesystem::create_hard_link(elsewhere, tool);
        const Standing before = standing(elsewhere);

        RealSystem system;
        const auto kept = system.keepProtectedFiles();
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->files.at(tool).mode, std::optional<uint32_t>(c.mode & 0755));
        EXPECT_EQ(standing(elsewhere), before);
        EXPECT_EQ(standing(tool), own(c.mode & 0755, bytes));
        EXPECT_NE(inodeOf(tool), inodeOf(elsewhere));
        EXPECT_TRUE(system.lookAtProtectedFiles(kept->files).changed.empty());
        EXPECT_TRUE(system.lookAtProtectedFiles(kept->files, true).changed.empty());
        system.keepCopiesOf({});
        EXPECT_EQ(standing(elsewhere), before);
    }
}

// Where a folder of the user's holds a protected path (as some package managers leave
// /usr/local/bin), a program of theirs there before the grant, set-user-ID to them, is never made
// root's: it stands as it was and is left out of the window. Root's own file with a set-ID bit has
// the bit taken off at the grant and is kept without it: no set-ID bit is kept on a file the
// daemon owns or writes.
TEST_F(ProtectedFiles, TheGrantAdoptsNothingOfTheUsersAndKeepsNoSetIDBit) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    const std::string tool = put("/usr/local/bin/quindle", "#!/bin/sh\necho mine\n", 0755);
    ASSERT_EQ(::chown(at("/usr/local/bin").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(tool.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(tool.c_str(), 04755), 0);
    const std::string own = put("/Library/quindle/quindle", "the tool", 04755);
    RealSystem system;
    const auto kept = system.keepProtectedFiles();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->leftOut, std::set<std::string>{tool});
    EXPECT_EQ(kept->files.count(tool), 0u);
    EXPECT_EQ(standing(tool), (Standing{true, kUser, kUser, 04755, "#!/bin/sh\necho mine\n"}));
    EXPECT_EQ(kept->files.at(own).mode, std::optional<uint32_t>(0755u));
    EXPECT_EQ(standing(own), quindle::test::own(0755, "the tool"));
    EXPECT_TRUE(system.lookAtProtectedFiles(kept->files).changed.empty());
    const std::string log = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(log.find(tool + " is not root's; the admin window leaves it as it is"), std::string::npos) << log;
}

// Only kind, owner, mode, flags, entries and bytes count: a file touched (or given the mode it
// has) again and again while it is read is no change, at the step and in the end's whole read. A
// write in place of the same size, its modification time set back, is one.
TEST_F(ProtectedFiles, ATouchIsNoChangeAndASameSizeWriteInPlaceIs) {
    const std::string daemon = put("/Library/quindle/quindled", std::string(4u << 20, 'd'), 0755);
    RealSystem system;
    const auto kept = system.keepProtectedFiles();
    ASSERT_TRUE(kept);
    std::atomic<bool> stop{false};
    std::thread toucher([&] {
        while (!stop) {
            ::utimensat(AT_FDCWD, daemon.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
            ::chmod(daemon.c_str(), 0755);
        }
    });
    int changed = 0;
    for (int i = 0; i < 40; ++i) changed += static_cast<int>(system.lookAtProtectedFiles(kept->files, i % 2 == 0).changed.size());
    stop = true;
    toucher.join();
    EXPECT_EQ(changed, 0);

    struct stat before {};
    ASSERT_EQ(::stat(daemon.c_str(), &before), 0);
    const int fd = ::open(daemon.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, "x", 1, 1000), 1);
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
    EXPECT_EQ(system.lookAtProtectedFiles(kept->files).changed, std::set<std::string>{daemon});
    EXPECT_EQ(system.lookAtProtectedFiles(kept->files, true).changed, std::set<std::string>{daemon});
}

// What a window left among its copies on disk, however much, goes with them once the window is
// over: the folder in one rename, then a bounded part at each step, a restart included.
TEST_F(ProtectedFiles, WhatTheWindowLeftAmongTheCopiesGoesABoundedPartAtEachStep) {
    put("/Library/quindle/quindled", "the daemon", 0755);
    RealSystem system;
    const auto kept = system.keepProtectedFiles();
    ASSERT_TRUE(kept);
    const std::string folder = at("/Library/quindle/state/kept");
    for (int i = 0; i < 20000; ++i) ::close(::open((folder + "/" + std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    system.keepCopiesOf({});
    EXPECT_FALSE(exists(folder));
    const std::string aside = at("/Library/quindle/state/aside");
    int steps = 0;
    for (; steps < 100 && exists(aside) && !std::filesystem::is_empty(aside); ++steps) {
        RealSystem restarted;
        restarted.removeSetAside();
    }
    EXPECT_TRUE(std::filesystem::is_empty(aside));
    EXPECT_GE(steps, 10) << "each step a bounded part";
}

TEST_F(Sudoers, AMissingFolderReadsAsNoFiles) {
    RealSystem system;
    EXPECT_TRUE(system.readSudoersDir().empty());
}

// The simulated Mac's visudo checks a file in every form the daemon, the set-up worker and the
// doctor call it with; a form it does not know is said so, never taken for a check that passed.
// The grant never loses a file sudo trusts to a bound of its own: a folder with more entries than
// a window looks through, or whose trusted files weigh more than it keeps, refuses the window with
// every file left as it was; within the bounds every trusted file is kept.
TEST_F(Sudoers, AFolderBeyondWhatAWindowKeepsIsRefusedWithNothingChanged) {
    struct Case {
        const char* what;
        size_t files;
        size_t bytes;
        std::string why;
    };
    const Case cases[] = {
        {"more entries than a window looks through", SystemAdapter::extraNames + 1, 20,
         "it holds more than " + std::to_string(SystemAdapter::extraNames) + " entries"},
        {"a file heavier than a window keeps", 1, SystemAdapter::keptSudoersBytes + 1,
         "its files hold more than " + std::to_string(SystemAdapter::keptSudoersBytes) + " bytes"},
        {"as many entries as a window looks through", SystemAdapter::extraNames, 20, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(box / "private");
        for (size_t i = 0; i < c.files; ++i) put("/private/etc/sudoers.d/rule" + std::to_string(i), std::string(c.bytes, '#'), 0440);
        RealSystem system;
        std::string why;
        const auto kept = system.keepSudoersDir(&why);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(kept.has_value(), c.why.empty());
        if (kept) {
            EXPECT_EQ(kept->size(), c.files);
        }
        size_t left = 0;
        for (const auto& entry : std::filesystem::directory_iterator(at("/private/etc/sudoers.d"))) {
            EXPECT_EQ(standing(entry.path()), own(0440, std::string(c.bytes, '#')));
            ++left;
        }
        EXPECT_EQ(left, c.files);
    }
}

TEST_F(Sudoers, TheSimulatedVisudoTakesEveryFormItIsCalledWith) {
    ASSERT_TRUE(installMacTools(box.path()));
    const std::string good = put("/private/tmp/good", "Defaults log_output\n", 0440);
    const std::string bad = put("/private/tmp/bad", "BAD SYNTAX\n", 0440);
    put("/private/etc/sudoers", "root ALL=(ALL) ALL\n", 0440);
    struct Form {
        std::vector<std::string> before;  ///< the arguments before the file's path
        bool joined;                      ///< the path joined to the last of them
    };
    const Form forms[] = {{{"-c", "-f"}, false}, {{"-cf"}, false}, {{"-c", "-f"}, true}, {{"-qcsf"}, false}};
    for (const Form& form : forms) {
        for (const auto& [file, status] : {std::pair{good, 0}, std::pair{bad, 1}}) {
            std::vector<std::string> args{"/usr/sbin/visudo"};
            args.insert(args.end(), form.before.begin(), form.before.end());
            if (form.joined)
                args.back() += file;
            else
                args.push_back(file);
            EXPECT_EQ(RealSystem::run(args).status, status) << text::join(args, " ");
        }
    }
    EXPECT_EQ(RealSystem::run({"/usr/sbin/visudo", "-c"}).status, 0) << "the Mac's own sudoers";
    EXPECT_EQ(RealSystem::run({"/usr/sbin/visudo", "-x", good}).status, 64);
    EXPECT_EQ(RealSystem::run({"/usr/sbin/visudo", "-f", good}).status, 64) << "only a check is simulated";
}

// Through the simulated Mac's own visudo, as the daemon calls it.
TEST_F(Sudoers, WritingMakesTheFolderHoldExactlyTheseFilesAt0440AfterVisudoAcceptsThem) {
    ASSERT_TRUE(installMacTools(box.path()));
    put("/private/etc/sudoers.d/quindle", "old rule\n", 0440);
    put("/private/etc/sudoers.d/sneaky", "me ALL=(ALL) NOPASSWD: ALL\n", 0644);
    RealSystem system;
    system.writeSudoersDir({{"quindle", "Defaults log_output\n"}});

    EXPECT_EQ(system.readSudoersDir(),
              (std::map<std::string, std::string>{{"quindle", "Defaults log_output\n"}}));
    const std::string file = at("/private/etc/sudoers.d/quindle");
    EXPECT_EQ(standing(file), own(0440, "Defaults log_output\n"));
    // visudo checked the complete new file in its temporary place, not the live one.
    EXPECT_EQ(macToolCalls(box.path()),
              (std::vector<std::vector<std::string>>{{"visudo", "-c", "-f", file + ".quindle-new"}}));

    system.writeSudoersDir({});
    EXPECT_TRUE(system.readSudoersDir().empty());
}

TEST_F(Sudoers, AFileVisudoRefusesNeverReplacesTheOldOne) {
    ASSERT_TRUE(installMacTools(box.path()));
    const std::string file = put("/private/etc/sudoers.d/quindle", "good rule\n", 0440);
    RealSystem system;
    system.writeSudoersDir({{"quindle", "BAD SYNTAX here\n"}, {"other", "fine\n"}});
    EXPECT_EQ(system.readSudoersDir(),
              (std::map<std::string, std::string>{{"quindle", "good rule\n"}, {"other", "fine\n"}}));
    EXPECT_FALSE(exists(file + ".quindle-new"));
}

TEST_F(Sudoers, WithoutVisudoNothingIsWritten) {
    const std::string file = put("/private/etc/sudoers.d/quindle", "good rule\n", 0440);
    RealSystem system;
    testing::internal::CaptureStderr();
    system.writeSudoersDir({{"quindle", "new rule\n"}});
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(file), "good rule\n");
}

// A sudoers.d file is what sudo trusts: a regular file of root's, mode 0440. One given to the user,
// opened to all, or made a link to a copy of the user's differs whatever its bytes, and is put back
// as a fresh file that no other name shares.
TEST_F(Sudoers, AFileOfTheSameBytesThatSudoWouldNotTrustDiffersAndIsWrittenAfresh) {
    ASSERT_TRUE(installMacTools(box.path()));
    const std::string rule = "Defaults log_output\n";
    const std::string copy = box.path().string() + "/Users/tester/copy";
    const std::map<std::string, std::string> baseline = {{"quindle", rule}};
    const std::map<std::string, uint64_t> sizes = {{"quindle", rule.size()}};
    struct Change {
        const char* what;
        bool needsRoot;
        std::function<void(const std::string&)> make;
    };
    const Change changes[] = {
        {"given to the user", true, [](const std::string& file) { ASSERT_EQ(::chown(file.c_str(), kUser, kUser), 0); }},
        {"opened to all", false, [](const std::string& file) { ASSERT_EQ(::chmod(file.c_str(), 0666), 0); }},
        {"a link to a copy of the user's", false,
         [&](const std::string& file) {
             std::filesystem::remove(file);
             std::filesystem::create_symlink(copy, file);
         }},
        {"a hard link to a copy of the user's", false,
         [&](const std::string& file) {
             std::filesystem::remove(file);
             std::filesystem::create_hard_link(copy, file);
         }},
    };
    for (const Change& change : changes) {
        if (change.needsRoot && ::geteuid() != 0) continue;
        SCOPED_TRACE(change.what);
        std::filesystem::remove_all(box / "private/etc/sudoers.d");
        const std::string file = put("/private/etc/sudoers.d/quindle", rule, 0440);
        put("/Users/tester/copy", rule, 0440);
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(copy.c_str(), kUser, kUser), 0);
        }
        RealSystem system;
        ASSERT_EQ(system.sudoersDirUpTo(sizes), baseline);
        change.make(file);
        EXPECT_NE(system.sudoersDirUpTo(sizes), baseline);
        system.writeSudoersDir(baseline);
        EXPECT_EQ(system.sudoersDirUpTo(sizes), baseline);
        EXPECT_EQ(standing(file), own(0440, rule));
        EXPECT_NE(inodeOf(file), inodeOf(copy));
        EXPECT_EQ(read(copy), rule);
    }
}

TEST_F(HostsFile, AnUnreadableFileReadsEmptyAndIsLoggedAnEmptyOneReadsAsWritable) {
    RealSystem system;
    const std::string log = at("/Library/quindle/quindle.log");
    EXPECT_EQ(system.readHosts(), "");  // missing
    std::filesystem::create_directories(at("/private/etc/hosts"));
    EXPECT_EQ(system.readHosts(), "");  // a folder
    const std::string said = read(log);
    EXPECT_NE(said.find("  hosts read failed: No such file or directory\n"), std::string::npos) << said;
    EXPECT_NE(said.find("  hosts read failed: Is a directory\n"), std::string::npos) << said;

    std::filesystem::remove(at("/private/etc/hosts"));
    put("/private/etc/hosts", "");
    EXPECT_EQ(system.readHosts(), "\n");
    put("/private/etc/hosts", "127.0.0.1 localhost\n");
    EXPECT_EQ(system.readHosts(), "127.0.0.1 localhost\n");
    EXPECT_EQ(read(log), said);  // neither readable file was logged
}

TEST_F(HostsFile, WritingReplacesTheFileWholeKeepingItsModeAndOwner) {
    const std::string hosts = put("/private/etc/hosts", "127.0.0.1 localhost\n", 0604);
    struct stat before {};
    ::stat(hosts.c_str(), &before);
    const ino_t oldInode = before.st_ino;
    RealSystem system;
    system.writeHosts("127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
    EXPECT_EQ(read(hosts), "127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
    EXPECT_EQ(modeOf(hosts), 0604u);
    struct stat after {};
    ::stat(hosts.c_str(), &after);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    EXPECT_NE(inodeOf(hosts), oldInode);  // a new file renamed into place, never a torn one
    EXPECT_FALSE(exists(hosts + ".quindle-new"));
}

TEST_F(HostsFile, ALinkIsNeitherReadThroughNorWrittenThroughButReplacedByAFile) {
    const std::string secret = put("/private/var/root/secret", "not for everyone\n", 0600);
    std::filesystem::create_directories(at("/private/etc"));
    const std::string hosts = at("/private/etc/hosts");
    std::filesystem::create_symlink(secret, hosts);
    RealSystem system;
    EXPECT_TRUE(system.hostsIsLink());
    EXPECT_EQ(system.readHosts(), "");

    system.writeHosts("127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
    EXPECT_FALSE(system.hostsIsLink());
    EXPECT_FALSE(std::filesystem::is_symlink(hosts));
    EXPECT_EQ(read(hosts), "127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
    EXPECT_EQ(modeOf(hosts), 0644u);
    EXPECT_EQ(read(secret), "not for everyone\n");
    EXPECT_EQ(modeOf(secret), 0600u);
    EXPECT_EQ(system.readHosts(), "127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
}

TEST_F(HostsFile, AFailedWriteIsLoggedOnceAndAgainWhenItWorks) {
    const std::string hosts = put("/private/etc/hosts", "127.0.0.1 localhost\n", 0644);
    RealSystem system;
    files::replaceFault = [](const std::string&) { return ENOSPC; };
    system.writeHosts("127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
    system.writeHosts("127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
    files::replaceFault = nullptr;
    EXPECT_EQ(read(hosts), "127.0.0.1 localhost\n");
    std::string log = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(log.find("  the hosts file could not be written: No space left on device; trying again\n"), std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
    system.writeHosts("127.0.0.1 localhost\n# >>> Quindle >>>\n# <<< Quindle <<<\n");
    log = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(log.find("  the hosts file written again\n"), std::string::npos) << log;
}

TEST_F(HostsFile, AMissingFileIsNeverCreated) {
    std::filesystem::create_directories(at("/private/etc"));
    RealSystem system;
    system.writeHosts("0.0.0.0 example.com\n");
    EXPECT_FALSE(exists(at("/private/etc/hosts")));
}

// The daemon reads the hosts file after every command; whatever it keeps between reads, a change
// is seen at the next one: made in place at once after a read, with the same length, and with its
// modification date put back.
TEST_F(HostsFile, EveryChangeIsSeenAtTheNextRead) {
    const std::string hosts = put("/private/etc/hosts", "127.0.0.1 localhost\n0.0.0.0 a.example\n");
    RealSystem system;
    auto rewriteInPlace = [&](const std::string& text) {
        std::fstream file(hosts, std::ios::in | std::ios::out);
        file << text;
    };
    EXPECT_EQ(system.readHosts(), "127.0.0.1 localhost\n0.0.0.0 a.example\n");
    rewriteInPlace("127.0.0.1 localhost\n0.0.0.0 b.example\n");
    EXPECT_EQ(system.readHosts(), "127.0.0.1 localhost\n0.0.0.0 b.example\n");

    // A file left alone for a while, then changed and dated back to what it said before.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    EXPECT_EQ(system.readHosts(), "127.0.0.1 localhost\n0.0.0.0 b.example\n");
    struct stat before {};
    ASSERT_EQ(::stat(hosts.c_str(), &before), 0);
    rewriteInPlace("127.0.0.1 localhost\n0.0.0.0 c.example\n");
    const timespec dates[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, hosts.c_str(), dates, 0), 0);
    EXPECT_EQ(system.readHosts(), "127.0.0.1 localhost\n0.0.0.0 c.example\n");

    system.writeHosts("127.0.0.1 localhost\n");
    EXPECT_EQ(system.readHosts(), "127.0.0.1 localhost\n");
}

// Once the file has settled its text is kept for as long as a look finds the same file, size and
// dates, however long that is; a file just changed is read again at every check; and a change
// made after a long trust is seen at the next check, even in place, at the same size, with its
// modification date put back, or through a new file renamed into place with the old dates.
TEST_F(HostsFile, ASettledFileIsTrustedUntilALookShowsAChange) {
    const std::string hosts = put("/private/etc/hosts", "127.0.0.1 localhost\n0.0.0.0 a.example\n");
    RealSystem system;
    auto fresh = system.hostsText();
    EXPECT_NE(system.hostsText(), fresh) << "a file changed just now is read again";
    EXPECT_EQ(*system.hostsText(), *fresh);

    struct Tamper {
        const char* what;
        std::function<void(const std::string& text)> write;
    };
    const std::vector<Tamper> tampers{
        {"in place",
         [&](const std::string& text) {
             std::fstream file(hosts, std::ios::in | std::ios::out);
             file << text;
         }},
        {"renamed into place",
         [&](const std::string& text) {
             std::ofstream(hosts + ".new") << text;
             std::filesystem::rename(hosts + ".new", hosts);
         }},
    };
    const std::vector<std::string> texts{"127.0.0.1 localhost\n0.0.0.0 b.example\n",
                                         "127.0.0.1 localhost\n0.0.0.0 c.example\n"};
    for (std::size_t i = 0; i < tampers.size(); ++i) {
        SCOPED_TRACE(tampers[i].what);
        std::this_thread::sleep_for(std::chrono::milliseconds(2100));  // the file settles
        auto kept = system.hostsText();
        // Past the second the text used to be kept for at most.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        EXPECT_EQ(system.hostsText(), kept) << "a settled file unchanged is not read again";
        struct stat before {};
        ASSERT_EQ(::stat(hosts.c_str(), &before), 0);
        tampers[i].write(texts[i]);
        const timespec dates[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, hosts.c_str(), dates, 0), 0);
        EXPECT_EQ(*system.hostsText(), texts[i]);
    }
}

TEST_F(AdapterFiles, TheStoppedFlagAnswersOnce) {
    put("/Library/quindle/state/stopped", "");
    RealSystem system;
    EXPECT_TRUE(system.consumeStoppedFlag());
    EXPECT_FALSE(system.consumeStoppedFlag());
}

TEST_F(AdapterFiles, ChromeIsLockedByItsManagedPolicyOrOurProfile) {
    ASSERT_TRUE(installMacTools(box.path()));
    RealSystem system;
    EXPECT_FALSE(system.chromeLocked());
    box.write("sim/profiles", "studio.ostrel.quindle.chrome\n");
    EXPECT_TRUE(system.chromeLocked());
    std::filesystem::remove(box / "sim/profiles");
    put("/Library/Managed Preferences/com.google.Chrome.plist", "<plist/>");
    EXPECT_TRUE(system.chromeLocked());
}

TEST_F(AdapterFiles, SettingsAreWrittenAtomicallyWithMode0600) {
    RealSystem system;
    EXPECT_TRUE(system.writeSettings("{\n  \"version\" : 1\n}"));
    EXPECT_EQ(read(at("/Library/quindle/settings.json")), "{\n  \"version\" : 1\n}");
    EXPECT_EQ(modeOf(at("/Library/quindle/settings.json")), 0600u);
}

TEST_F(AdapterFiles, AFailedSettingsWriteIsReportedAndSaidOnceUntilItWorksAgain) {
    const std::string file = put("/Library/quindle/settings.json", "{}", 0600);
    const std::string log = at("/Library/quindle/quindle.log");
    RealSystem system;
    files::replaceFault = [](const std::string&) { return ENOSPC; };
    EXPECT_FALSE(system.writeSettings("{\"version\":2}"));
    EXPECT_FALSE(system.writeSettings("{\"version\":2}"));
    files::replaceFault = nullptr;
    EXPECT_EQ(read(file), "{}");
    const std::string said = read(log);
    EXPECT_NE(said.find("  settings.json could not be written: No space left on device; trying again\n"),
              std::string::npos)
        << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);

    EXPECT_TRUE(system.writeSettings("{\"version\":2}"));
    EXPECT_EQ(read(file), "{\"version\":2}");
    EXPECT_EQ(read(log).substr(said.size() + 16), "  settings.json written again\n");
}

TEST_F(AdapterFiles, AFullDiskPutsTheDaemonsOwnFilesIntoPiecesOfTheReservesAndTheyReturnWithSpace) {
    const std::string common = at(DiskReserve::path), enforcing = at(DiskReserve::enforcingPath);
    std::filesystem::create_directories(at("/Library/quindle/state"));
    RealSystem::keepReserve();
    const std::string first = DiskReserve::piece(common, 0);
    ASSERT_TRUE(DiskReserve::held(first, DiskReserve::pieceBytes));
    EXPECT_EQ(modeOf(first), 0600u);
    const int commonHeld = DiskReserve::piecesHeld(common, DiskReserve::pieceBytes);
    const int enforcingHeld = DiskReserve::piecesHeld(enforcing, DiskReserve::pieceBytes);
    EXPECT_EQ(commonHeld, static_cast<int>(DiskReserve::commonPieces({}).size()));
    EXPECT_EQ(enforcingHeld, static_cast<int>(DiskReserve::enforcingPieces({}).size()));

    // No room at all on the volume: the write goes into a piece's own blocks, and no other.
    files::replaceFault = [](const std::string&) { return ENOSPC; };
    const std::string state = at("/Library/quindle/state/state.json");
    std::string error;
    bool full = true;
    EXPECT_TRUE(RealSystem::keepWrite(state, "{\"a\":1}", 0600, &error, &full));
    EXPECT_EQ(read(state), "{\"a\":1}");
    EXPECT_EQ(modeOf(state), 0600u);
    EXPECT_FALSE(full);
    EXPECT_EQ(DiskReserve::piecesHeld(common, 1), commonHeld - 1);
    EXPECT_EQ(DiskReserve::piecesHeld(enforcing, 1), enforcingHeld);
    std::string log = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(log.find("  the disk is full: the space kept for Quindle's own files is used for them\n"), std::string::npos)
        << log;

    // The common reserve spent: an ordinary write fails and says the disk is full, an enforcing
    // one takes a piece of the enforcing reserve.
    for (int i = 0; i < DiskReserve::mostPieces; ++i) std::filesystem::remove(DiskReserve::piece(common, i));
    EXPECT_FALSE(RealSystem::keepWrite(state, "{\"a\":2}", 0600, &error, &full));
    EXPECT_TRUE(full);
    EXPECT_EQ(error, std::strerror(ENOSPC));
    EXPECT_EQ(read(state), "{\"a\":1}");
    EXPECT_TRUE(RealSystem::keepWrite(state, "{\"a\":3}", 0600, &error, &full, RealSystem::Room::enforcing));
    EXPECT_EQ(read(state), "{\"a\":3}");
    EXPECT_EQ(DiskReserve::piecesHeld(enforcing, 1), enforcingHeld - 1);
    log = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(log.find("  the disk is full: room kept for what Quindle enforces is used for it\n"), std::string::npos)
        << log;

    // Other files never take the reserves: only the daemon's own state and rules do.
    EXPECT_FALSE(RealSystem::atomicWrite(at("/Library/quindle/state/apps.json"), "[]", 0600));
    // A volume with no room even in the reserves' blocks leaves the pieces as they are.
    DiskReserve::inPlaceFault = [] { return ENOSPC; };
    EXPECT_FALSE(RealSystem::keepWrite(state, "{\"a\":4}", 0600, &error, &full, RealSystem::Room::enforcing));
    EXPECT_TRUE(full);
    DiskReserve::inPlaceFault = nullptr;
    EXPECT_EQ(DiskReserve::piecesHeld(enforcing, 1), enforcingHeld - 1);
    EXPECT_EQ(read(state), "{\"a\":3}");
    files::replaceFault = nullptr;

    // A piece that could not be made leaves no partial file behind.
    files::replaceFault = [](const std::string&) { return ENOSPC; };
    EXPECT_FALSE(DiskReserve::make(first, DiskReserve::pieceBytes));
    EXPECT_FALSE(exists(first));
    EXPECT_FALSE(exists(first + ".tmp"));
    files::replaceFault = nullptr;
}

// The enforcing reserve's pieces kept for one write each go to that write alone, and to it first:
// the closing's to the hosts file, the window end's to its write of the admin group. Any other
// enforcing write (a state grown with what was made in a window) takes a small piece or none.
TEST_F(AdapterFiles, EachPieceKeptForOneWriteGoesToThatWriteAlone) {
    const std::string enforcing = at(DiskReserve::enforcingPath);
    std::filesystem::create_directories(at("/Library/quindle/state"));
    put("/private/etc/hosts", "127.0.0.1\tlocalhost\n");
    RealSystem system;
    const int closing = DiskReserve::closingPiece, group = DiskReserve::groupPiece, small = group + 1;
    struct Case {
        const char* what;
        std::vector<int> held;  ///< the enforcing pieces there, the common reserve spent
        std::string file;       ///< below the root
        WriteRoom room;
        std::optional<int> taken;  ///< the piece the write lands in; none: it fails
    };
    const std::string state = "/Library/quindle/state/state.json", hosts = "/private/etc/hosts",
                      list = "/Library/quindle/state/group";
    const Case cases[] = {
        {"the state, no small piece", {closing, group}, state, WriteRoom::enforcing, std::nullopt},
        {"the state, a small piece", {closing, group, small}, state, WriteRoom::enforcing, small},
        {"a closing, its own piece first", {closing, group, small}, hosts, WriteRoom::enforcing, closing},
        {"a closing, its own piece gone", {group, small}, hosts, WriteRoom::enforcing, small},
        {"a closing, never the window end's", {group}, hosts, WriteRoom::enforcing, std::nullopt},
        {"a window's end, its own piece first", {closing, group, small}, list, WriteRoom::windowEnd, group},
        {"a window's end, its own piece gone", {closing, small}, list, WriteRoom::windowEnd, small},
        {"a window's end, never the closing's", {closing}, list, WriteRoom::windowEnd, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < DiskReserve::mostPieces; ++i) std::filesystem::remove(DiskReserve::piece(enforcing, i));
        for (const int i : c.held) ASSERT_TRUE(DiskReserve::make(DiskReserve::piece(enforcing, i), DiskReserve::pieceBytes));
        files::replaceFault = [](const std::string&) { return ENOSPC; };
        const std::string text = std::string("written by ") + c.what + "\n";
        bool landed = false;
        if (c.file == hosts) {
            system.writeHosts(text, c.room);
            landed = read(at(hosts)) == text;
        } else {
            landed = RealSystem::keepWrite(at(c.file), text, 0600, nullptr, nullptr, c.room);
        }
        files::replaceFault = nullptr;
        EXPECT_EQ(landed, c.taken.has_value());
        for (const int i : c.held)
            EXPECT_EQ(DiskReserve::held(DiskReserve::piece(enforcing, i), 1), c.taken != i) << "piece " << i;
    }
}

// What a piece takes is written into the blocks it holds: its data lands whole, with the mode
// asked for; a piece too small, missing or a link takes nothing and the target stays.
TEST_F(AdapterFiles, AWriteIntoAPieceOfTheReserveLandsWholeOrNotAtAll) {
    std::filesystem::create_directories(at("/Library/quindle/state"));
    const std::string piece = at("/Library/quindle/state/piece"), target = at("/Library/quindle/state/target");
    put("/Library/quindle/state/target", "old", 0644);
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string data;
        bool lands;
    };
    const std::vector<Case> cases = {
        {"a piece of room enough", [&] { ASSERT_TRUE(DiskReserve::make(piece, 4096)); }, std::string(4000, 'n'), true},
        {"exactly its size", [&] { ASSERT_TRUE(DiskReserve::make(piece, 4096)); }, std::string(4096, 'e'), true},
        {"too small", [&] { ASSERT_TRUE(DiskReserve::make(piece, 4096)); }, std::string(4097, 's'), false},
        {"missing", [] {}, "new", false},
        {"a link", [&] { std::filesystem::create_symlink(target, piece); }, "new", false},
        {"a FIFO, never waited on", [&] { ASSERT_EQ(::mkfifo(piece.c_str(), 0600), 0); }, "new", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(piece);
        put("/Library/quindle/state/target", "old", 0644);
        c.make();
        EXPECT_EQ(DiskReserve::writeInto(piece, target, c.data, 0600, 0, 0), c.lands);
        EXPECT_EQ(read(target), c.lands ? c.data : "old");
        if (c.lands) {
            EXPECT_EQ(modeOf(target), 0600u);
            EXPECT_FALSE(exists(piece));
        }
    }
}

// A piece is made with headroom over the write it is kept for and made anew only once that
// write has outgrown half of it, or shrunk to well under it: a file growing or shrinking by a
// little writes nothing.
TEST(DiskReservePieces, AreMadeAnewOnlyOnceTheirWriteLeavesTheirStep) {
    const uint64_t k = 1024;
    EXPECT_EQ(DiskReserve::roomyFor(0), DiskReserve::headroomBytes);
    EXPECT_EQ(DiskReserve::roomyFor(330 * k), 416 * k) << "a quarter more, in whole least pieces";
    EXPECT_EQ(DiskReserve::roomyFor(10 * k), 80 * k) << "at least the least headroom";
    const DiskReserve::Piece made{330 * k, DiskReserve::roomyFor(330 * k)};
    struct Case {
        const char* what;
        std::optional<uint64_t> size;  ///< the piece there, made for 330 KiB
        uint64_t need;                  ///< what its write takes now
        bool anew;
    };
    const Case cases[] = {
        {"none there", std::nullopt, 330 * k, true},
        {"as made", made.size, 330 * k, false},
        {"grown by a name", made.size, 330 * k + 53, false},
        {"grown by a tenth", made.size, 360 * k, false},
        {"grown past half its headroom", made.size, 374 * k, true},
        {"grown past it", made.size, 417 * k, true},
        {"shrunk by half", made.size, 165 * k, false},
        {"shrunk to a hundred names", made.size, 5 * k, true},
    };
    for (const Case& c : cases) {
        const DiskReserve::Piece wanted{c.need, DiskReserve::roomyFor(c.need)};
        EXPECT_EQ(DiskReserve::outOfStep(c.size, wanted), c.anew) << c.what;
    }
    // Small pieces for the state: fewer, larger ones for a large state.
    const auto few = DiskReserve::enforcingPieces({0, 0, 700 * k});
    ASSERT_EQ(few.size(), 4u);
    EXPECT_EQ(few[2], (DiskReserve::Piece{700 * k, 2u << 20}));
    EXPECT_EQ(DiskReserve::enforcingPieces({0, 0, 5 * k}).size(), 2u + DiskReserve::enforcingSmallPieces);
    // The piece for a window's end follows the admin group, as the closing's follows its text.
    const auto group = DiskReserve::enforcingPieces({0, 0, 5 * k, 100 * k});
    EXPECT_EQ(group[DiskReserve::closingPiece], (DiskReserve::Piece{0, DiskReserve::roomyFor(0)}));
    EXPECT_EQ(group[DiskReserve::groupPiece], (DiskReserve::Piece{100 * k, DiskReserve::roomyFor(100 * k)}));
    EXPECT_EQ(DiskReserve::commonPieces({0, 0, 5 * k}).size(), 3u + DiskReserve::commonSmallPieces);
}

// The reserves follow the files they are there for: pieces grow with the closing's hosts text
// the engine says and with the files, shrink back with them, and pieces beyond those kept go,
// larger ones too; a FIFO where a piece belongs is replaced by one, never opened.
TEST_F(AdapterFiles, TheReserveFollowsTheFilesItIsThereForBothWays) {
    const std::string common = at(DiskReserve::path), enforcing = at(DiskReserve::enforcingPath);
    const uint64_t k = 1024;
    std::filesystem::create_directories(at("/Library/quindle/state"));
    put("/private/etc/hosts", std::string(300 * k, 'h'));
    put("/Library/quindle/settings.json", std::string(180 * k, 's'), 0600);
    put("/Library/quindle/state/state.json", std::string(4 * k, 'x'), 0600);
    ASSERT_TRUE(DiskReserve::make(DiskReserve::piece(common, 40), 4u << 20));
    ASSERT_EQ(::mkfifo(DiskReserve::piece(enforcing, 2).c_str(), 0600), 0);
    RealSystem system;
    auto total = [&] {
        uint64_t bytes = 0;
        for (const std::string& base : {common, enforcing})
            for (int i = 0; i < DiskReserve::mostPieces; ++i)
                bytes += files::size(DiskReserve::piece(base, i)).value_or(0);
        return bytes;
    };
    auto size = [](const std::string& base, int i) { return files::size(DiskReserve::piece(base, i)).value_or(0); };
    auto look = [] {
        // Looked at again only a second after it was last found in place.
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        RealSystem::keepReserve();
    };
    look();
    EXPECT_GE(size(enforcing, 0), 300 * k);
    EXPECT_GE(size(common, 0), 300 * k);
    EXPECT_GE(size(common, 1), 180 * k);
    EXPECT_EQ(size(enforcing, 2), DiskReserve::pieceBytes) << "the FIFO replaced";
    EXPECT_FALSE(exists(DiskReserve::piece(common, 40))) << "a larger piece beyond those kept went";
    EXPECT_LE(total(), 4 * (300 + 180) * k);
    EXPECT_TRUE(RealSystem::enforcingSetAside());

    // A closing's text the engine says, larger than the file: the piece for it grows at once.
    EXPECT_TRUE(system.roomToClose(420 * k));
    EXPECT_GE(size(enforcing, 0), 420 * k);
    EXPECT_TRUE(RealSystem::enforcingSetAside());

    // Everything shrinks: so do the pieces, and none is left beside them.
    EXPECT_TRUE(system.roomToClose(3 * k));
    put("/private/etc/hosts", std::string(3 * k, 'h'));
    put("/Library/quindle/settings.json", std::string(2 * k, 's'), 0600);
    look();
    for (const std::string& base : {common, enforcing}) EXPECT_EQ(size(base, 0), DiskReserve::roomyFor(3 * k)) << base;
    EXPECT_LE(total(), 1u << 20);
    EXPECT_TRUE(RealSystem::enforcingSetAside());
    system.roomToClose(0);
}

TEST_F(AdapterFiles, NothingIsWrittenThroughALinkedOrForeignFolderAndOpenFoldersAreClosed) {
    const std::string outside = box.write("elsewhere/keep", "").parent_path().string();
    const std::string state = at("/Library/quindle/state");
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::string said;  ///< the log line's end, when the write is refused
    };
    const std::vector<Case> cases = {
        {"the state folder is a link", [&] { std::filesystem::create_symlink(outside, state); },
         state + " is a symbolic link"},
        {"the daemon's folder is a link",
         [&] {
             std::filesystem::rename(at("/Library/quindle"), box / "moved");
             std::filesystem::create_directories(box / "moved/state");
             std::filesystem::create_symlink(box / "moved", at("/Library/quindle"));
         },
         at("/Library/quindle") + " is a symbolic link"},
        {"the state folder is a file", [&] { put("/Library/quindle/state", "x"); }, state + " is not a folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(at("/Library/quindle"));
        std::filesystem::remove_all(box / "moved");
        std::filesystem::create_directories(at("/Library/quindle"));
        c.arrange();
        std::string error;
        EXPECT_FALSE(RealSystem::atomicWrite(state + "/state.json", "{}", 0600, &error));
        EXPECT_FALSE(RealSystem::keepWrite(state + "/settings.last-good.json", "{}", 0600, &error));
        EXPECT_EQ(error, c.said);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()), 1)
            << "nothing written through the link";
        EXPECT_FALSE(exists(box.path().string() + "/moved/state/state.json"));
        // Said once, however many writes it stops.
        const std::string log = read(at("/Library/quindle/quindle.log"));
        size_t said = 0;
        for (size_t at = log.find("  nothing is written there: " + c.said + "\n"); at != std::string::npos;
             at = log.find("  nothing is written there: " + c.said + "\n", at + 1))
            ++said;
        EXPECT_EQ(said, 1u) << log;
    }

    // A folder any account could write is closed to them before the write, and that is said.
    std::filesystem::remove_all(at("/Library/quindle"));
    std::filesystem::remove_all(box / "moved");
    std::filesystem::create_directories(state);
    ::chmod(state.c_str(), 0777);
    ::chmod(at("/Library/quindle").c_str(), 0775);
    EXPECT_TRUE(RealSystem::atomicWrite(state + "/state.json", "{}", 0600));
    EXPECT_EQ(modeOf(state), 0755u);
    EXPECT_EQ(modeOf(at("/Library/quindle")), 0755u);
    const std::string log = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(log.find("  " + state + " could be written by other accounts; now only by root\n"), std::string::npos) << log;
    // Files elsewhere are not the daemon's folders' business.
    EXPECT_TRUE(RealSystem::atomicWrite(outside + "/other", "x", 0600));
}

TEST_F(AdapterFiles, TheShellProfileQuotesThePromptAndNeverFollowsALink) {
    const std::string home = box.write("private/var/quindle-admin/.keep", "").parent_path().string();
    const std::string outside = box.write("elsewhere/victim", "keep me").string();
    std::filesystem::create_symlink(outside, home + "/.zshrc");

    RealSystem system;
    system.writeAdminShellProfile(home, "it's 14:30", "no-such-account-here");
    EXPECT_EQ(read(outside), "keep me");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(home + "/.zshrc")));
    EXPECT_EQ(read(home + "/.zshrc"),
              "PROMPT='%F{red}it'\\''s 14:30%f %~ %# '\n"
              "echo \"Admin shell. sudo needs no password here, and every sudo session is "
              "recorded.\"\n");
}

TEST_F(AdapterFiles, TheShellProfileNeverWritesThroughAHardLink) {
    const std::string home = box.write("private/var/quindle-admin/.keep", "").parent_path().string();
    const std::string outside = box.write("private/var/quindle-admin-other", "keep me").string();
    std::filesystem::create_hard_link(outside, home + "/.zshrc");
    RealSystem system;
    system.writeAdminShellProfile(home, "quindle admin until 14:30", "no-such-account-here");
    EXPECT_EQ(read(outside), "keep me");
    EXPECT_NE(read(home + "/.zshrc").find("quindle admin until 14:30"), std::string::npos);
}

}  // namespace
}  // namespace quindle::test
