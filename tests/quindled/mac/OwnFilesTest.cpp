// The daemon's own files below a temporary root: checked before every use, and gone through whole
// at a window's end, whatever the window's root did to them.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/un.h>
#include <unistd.h>

#include "FileGuards.h"
#include "Guards.h"
#include "SimRoot.h"
#include "mac/DiskReserve.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

/// An account that is not the daemon's.
constexpr uid_t other = 65534;

class OwnFiles : public SimRoot {
protected:
    void SetUp() override {
        SimRoot::SetUp();
        files::asideFolder = at("/Library/quindle/state/aside");
        files::onMended = [this](const std::string& path, const files::Mend& mend) { told.push_back(path + ": " + mend.why); };
    }
    void TearDown() override {
        releaseFlags(box.path());
        files::asideFolder.clear();
        files::onMended = nullptr;
        SimRoot::TearDown();
    }

    /// Whether `path` is a regular file or a folder of the daemon's alone: its owner, nothing
    /// another account may write, no set-ID bit, one name, no flag nor entry.
    static ::testing::AssertionResult ownAlone(const std::string& path) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0) return ::testing::AssertionFailure() << path << " is missing";
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ::testing::AssertionFailure() << path << " is no file";
        if (st.st_uid != ::geteuid()) return ::testing::AssertionFailure() << path << " belongs to " << st.st_uid;
        if (st.st_mode & 07022) return ::testing::AssertionFailure() << path << " has mode " << std::oct << (st.st_mode & 07777);
        if (S_ISREG(st.st_mode) && st.st_nlink != 1) return ::testing::AssertionFailure() << path << " has other names";
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        const auto guards = fd >= 0 ? platform::guardsOf(fd) : std::nullopt;
        if (fd >= 0) ::close(fd);
        if (!guards || guards->anyAtAll()) return ::testing::AssertionFailure() << path << " carries a guard";
        return ::testing::AssertionSuccess();
    }

    struct Way {
        const char* what;
        std::function<void(const std::string&)> make;
        bool needsGuards = false;
    };
    std::vector<Way> ways() {
        return {
            {"given away", [](const std::string& p) { ASSERT_EQ(::chown(p.c_str(), other, other), 0); }},
            {"opened to all", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 0666), 0); }},
            {"given a set-ID bit", [](const std::string& p) { ASSERT_EQ(::chmod(p.c_str(), 04755), 0); }},
            {"linked under a name of the user's",
             [this](const std::string& p) {
                 std::filesystem::create_directories(box / "Users/tester");
                 ASSERT_EQ(::link(p.c_str(), (box / "Users/tester/theirs").c_str()), 0);
             }},
            {"given an entry letting the user write it",
             [](const std::string& p) { ASSERT_TRUE(grantWrite(p, other)); }, true},
            {"made append-only", [](const std::string& p) { ASSERT_TRUE(setFlag(p, FS_APPEND_FL)); }, true},
            {"made immutable", [](const std::string& p) { ASSERT_TRUE(setFlag(p, FS_IMMUTABLE_FL)); }, true},
            {"given an entry letting the user read it", [](const std::string& p) { ASSERT_TRUE(grantRead(p, other)); },
             true},
        };
    }
    bool guardsHere() { return whyNoGuards(box.path()).empty(); }

    /// What can stand where the daemon writes a file, put at a path whose folder exists.
    struct Thing {
        const char* what;
        std::function<void(const std::string&)> put;
    };
    std::vector<Thing> things() {
        return {
            {"a folder of the user's with a file in it",
             [](const std::string& p) {
                 ASSERT_EQ(::mkdir(p.c_str(), 0777), 0);
                 ASSERT_EQ(::chmod(p.c_str(), 0777), 0);
                 const std::string inside = p + "/theirs";
                 const int fd = ::open(inside.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
                 ASSERT_GE(fd, 0);
                 ::close(fd);
                 ASSERT_EQ(::chown(inside.c_str(), other, other), 0);
                 ASSERT_EQ(::chown(p.c_str(), other, other), 0);
             }},
            {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); }},
            {"a socket",
             [](const std::string& p) {
                 const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                 sockaddr_un address{};
                 address.sun_family = AF_UNIX;
                 ASSERT_LT(p.size(), sizeof address.sun_path);
                 p.copy(address.sun_path, p.size());
                 ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
                 ::close(fd);
             }},
            {"a link to a folder of the user's",
             [this](const std::string& p) {
                 std::filesystem::create_directories(box / "Users/tester");
                 box.write("Users/tester/kept", "theirs");
                 std::filesystem::create_directory_symlink(box / "Users/tester", p);
             }},
        };
    }
    /// What stands below the folder things are set aside in.
    size_t setAside() const {
        std::error_code none;
        size_t count = 0;
        for (auto it = std::filesystem::directory_iterator(at("/Library/quindle/state/aside"), none);
             it != std::filesystem::directory_iterator(); ++it)
            ++count;
        return count;
    }
    static bool regularFile(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::vector<std::string> told;
};

// Whatever was done to a log of the daemon's, the next line goes into a file of its own alone:
// a descriptor the user opened before, and a name of theirs for it, reach nothing of it after.
TEST_F(OwnFiles, ALogSomeoneElseCouldWriteIsTheDaemonsAloneBeforeItIsAddedTo) {
    const std::string log = at("/Library/quindle/events.jsonl");
    for (const Way& way : ways()) {
        if (way.needsGuards && !guardsHere()) continue;
        SCOPED_TRACE(way.what);
        releaseFlags(box.path());
        std::filesystem::remove_all(box / "Users");
        put("/Library/quindle/events.jsonl", "one\n", 0600);
        way.make(log);
        told.clear();
        const int held = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);

        ASSERT_TRUE(files::appendOwn(log, "two\n", 0600));
        EXPECT_TRUE(ownAlone(log));
        EXPECT_EQ(read(log), "one\ntwo\n");
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].rfind(log + ": ", 0), 0u) << told[0];
        if (held >= 0) {
            EXPECT_EQ(::write(held, "theirs\n", 7), 7);
            ::close(held);
        }
        EXPECT_EQ(read(log), "one\ntwo\n") << "written through what was handed out before";
        if (std::filesystem::exists(box / "Users/tester/theirs")) {
            EXPECT_EQ(box.read("Users/tester/theirs"), "one\ntheirs\n");
        }
        // Said once: the file is the daemon's own now.
        ASSERT_TRUE(files::appendOwn(log, "three\n", 0600));
        EXPECT_EQ(told.size(), 1u);
    }
}

// What the daemon trusts is never trusted once it was not its own: it goes, whoever's it was, and
// a name of the user's for it stays as it was.
TEST_F(OwnFiles, ATrustedFileThatWasNotTheDaemonsOwnIsSetAsideUnread) {
    const std::string secret = at("/Library/quindle/held/password");
    for (const Way& way : ways()) {
        if (way.needsGuards && !guardsHere()) continue;
        SCOPED_TRACE(way.what);
        releaseFlags(box.path());
        std::filesystem::remove_all(box / "Users");
        put("/Library/quindle/held/password", "planted", 0600);
        way.make(secret);
        std::string why;
        EXPECT_FALSE(files::readOwn(secret, &why, files::IfNotOwn::setAside));
        EXPECT_FALSE(why.empty());
        EXPECT_FALSE(exists(secret));
        if (std::filesystem::exists(box / "Users/tester/theirs")) {
            EXPECT_EQ(box.read("Users/tester/theirs"), "planted");
        }
    }
    // One of its own reads as it is, and says nothing.
    put("/Library/quindle/held/password", "kept", 0600);
    told.clear();
    files::OwnRead found;
    EXPECT_EQ(files::readOwn(secret, nullptr, files::IfNotOwn::setAside, nullptr, &found), "kept");
    EXPECT_FALSE(found.mended);
    EXPECT_TRUE(told.empty());
}

// At a window's end everything below the daemon's folder, and its log elsewhere, is its own again,
// a bounded part at a call; the protected files are left to their own checks.
TEST_F(OwnFiles, AWindowsEndLeavesNothingBelowTheDaemonsFolderThatAnotherAccountCanWrite) {
    RealSystem system;
    const std::string base = at("/Library/quindle");
    put("/Library/quindle/quindle.log", "line\n", 0644);
    put("/Library/quindle/blocklist.txt", "kept.example\n", 0600);
    put("/Library/quindle/reports/2026-12-14.txt", "the week\n", 0644);
    put("/Library/quindle/held/password", "theirs", 0600);
    put("/Library/quindle/state/state.json", "{}", 0600);
    put("/var/log/quindle-leave.log", "left\n", 0644);
    put("/Library/quindle/quindled", "#!/bin/sh\n", 0755);
    for (const char* given : {"/Library/quindle/quindle.log", "/Library/quindle/blocklist.txt", "/Library/quindle/reports",
                              "/Library/quindle/reports/2026-12-14.txt", "/Library/quindle/held",
                              "/Library/quindle/held/password", "/var/log/quindle-leave.log", "/Library/quindle/quindled"})
        ASSERT_EQ(::chown(at(given).c_str(), other, other), 0) << given;
    ASSERT_EQ(::chmod(at("/Library/quindle/state").c_str(), 0777), 0);
    ASSERT_EQ(::mkfifo(at("/Library/quindle/state/pipe").c_str(), 0666), 0);
    std::filesystem::create_directories(box / "Users");
    std::filesystem::create_directory_symlink(box / "Users", at("/Library/quindle/reports/linked"));
    std::filesystem::create_directories(at("/Library/quindle/a/b/c/d/e"));
    // More than a call looks at, a few of them opened to all.
    std::filesystem::create_directories(at("/Library/quindle/many"));
    for (int i = 0; i < 5000; ++i) put("/Library/quindle/many/" + std::to_string(i), "", i % 100 == 0 ? 0666 : 0644);

    bool done = system.putOwnFilesRight(true);
    EXPECT_FALSE(done) << "a call looks at a bounded part";
    for (int calls = 0; !done && calls < 10000; ++calls) done = system.putOwnFilesRight(false);
    ASSERT_TRUE(done);

    const std::string aside = at("/Library/quindle/state/aside");
    for (auto it = std::filesystem::recursive_directory_iterator(base); it != std::filesystem::recursive_directory_iterator(); ++it) {
        const std::string path = it->path().string();
        if (path == aside) {
            it.disable_recursion_pending();  // root's alone, and emptied at later steps
            continue;
        }
        if (path == at("/Library/quindle/quindled")) continue;
        EXPECT_TRUE(ownAlone(path));
    }
    EXPECT_TRUE(ownAlone(at("/var/log/quindle-leave.log")));
    EXPECT_TRUE(ownAlone(aside));
    // Records are kept; what the daemon trusts is not, once it was someone else's.
    EXPECT_EQ(read(at("/Library/quindle/quindle.log")).rfind("line\n", 0), 0u);
    EXPECT_EQ(read(at("/Library/quindle/reports/2026-12-14.txt")), "the week\n");
    EXPECT_FALSE(exists(at("/Library/quindle/held/password")));
    EXPECT_FALSE(exists(at("/Library/quindle/blocklist.txt")));
    EXPECT_FALSE(exists(at("/Library/quindle/state/pipe")));
    EXPECT_FALSE(exists(at("/Library/quindle/reports/linked")));
    EXPECT_TRUE(std::filesystem::is_directory(box / "Users")) << "a link is never followed";
    EXPECT_FALSE(exists(at("/Library/quindle/a/b/c/d/e")));
    // The protected program is its put-back's: nothing here changed it.
    struct stat st {};
    ASSERT_EQ(::lstat(at("/Library/quindle/quindled").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, other);
    // Said, but not once per file of thousands.
    const std::string lines = read(at("/Library/quindle/quindle.log"));
    EXPECT_NE(lines.find(at("/Library/quindle/held/password") + " was not Quindle's own ("), std::string::npos) << lines;
    EXPECT_NE(lines.find(" more of Quindle's files were not its own"), std::string::npos) << lines;
    EXPECT_LT(std::count(lines.begin(), lines.end(), '\n'), 100);
}

// Whatever stands where the daemon writes one of its files, a folder of anyone's holding anything
// among them, gives way at that write: the write holds, and leaves a regular file of the daemon's
// own; nothing is followed, and a folder is set aside whole, never emptied through a link.
TEST_F(OwnFiles, WhateverStandsWhereTheDaemonWritesGivesWayAtThatWrite) {
    struct Writer {
        const char* what;
        std::function<bool(const std::string&)> write;
        const char* expected;
    };
    const std::string piece = at("/Library/quindle/state/space-reserve-00");
    const Writer writers[] = {
        {"a replacement", [](const std::string& p) { return files::replace(p, "new\n", 0600); }, "new\n"},
        {"a replacement at its temporary name",
         [this](const std::string& p) {
             std::filesystem::rename(p, p + ".tmp");
             put(p.substr(box.path().string().size()), "old\n", 0600);
             return files::replace(p, "new\n", 0600);
         },
         "new\n"},
        {"a log begun", [](const std::string& p) { return files::appendOwn(p, "new\n", 0600); }, "new\n"},
        {"a file made", [](const std::string& p) { return files::create(p, "new\n", 0600); }, "new\n"},
        {"a reserve's piece taken on a full disk",
         [&](const std::string& p) {
             put(piece.substr(box.path().string().size()), std::string(4096, '\0'), 0600);
             return DiskReserve::writeInto(piece, p, "new\n", 0600, ::geteuid(), ::getegid());
         },
         "new\n"},
        {"a reserve's piece made", [](const std::string& p) { return DiskReserve::make(p, 4096); },
         nullptr},
    };
    const std::string file = at("/Library/quindle/state/state.json");
    for (const Writer& writer : writers) {
        for (const Thing& thing : things()) {
            SCOPED_TRACE(std::string(writer.what) + ", " + thing.what);
            std::filesystem::remove_all(box / "Library/quindle/state");
            std::filesystem::remove_all(box / "Users");
            std::filesystem::create_directories(box / "Library/quindle/state");
            thing.put(file);
            told.clear();

            EXPECT_TRUE(writer.write(file)) << std::strerror(errno);
            EXPECT_TRUE(regularFile(file));
            EXPECT_TRUE(ownAlone(file));
            if (writer.expected) {
                EXPECT_EQ(read(file), writer.expected);
            }
            EXPECT_FALSE(exists(file + ".tmp"));
            if (std::filesystem::exists(box / "Users/tester")) {
                EXPECT_EQ(box.read("Users/tester/kept"), "theirs") << "a link is never followed";
            }
            if (std::string(thing.what).starts_with("a folder")) {
                EXPECT_EQ(setAside(), 1u) << "set aside whole, in one rename";
                EXPECT_TRUE(std::any_of(told.begin(), told.end(),
                                        [&](const std::string& line) { return line.starts_with(file + ": "); }))
                    << "said: " << ::testing::PrintToString(told);
            }
            // And the next write is an ordinary one.
            EXPECT_TRUE(files::replace(file, "next\n", 0600));
            EXPECT_EQ(read(file), "next\n");
        }
    }
}

// The end's sweep, and a start's, never take a folder standing where the daemon keeps a file for
// its own: it is set aside whole, so that the file's next write holds; a folder anywhere else
// that the window made is still made the daemon's own where it stands.
TEST_F(OwnFiles, ASweepSetsAsideAFolderWhereTheDaemonKeepsAFileAndNeverMakesItItsOwn) {
    RealSystem system;
    const char* filesThere[] = {
        "/Library/quindle/state/state.json",        "/Library/quindle/state/settings.last-good.json",
        "/Library/quindle/state/enforced-note",     "/Library/quindle/state/apps.json",
        "/Library/quindle/events.jsonl",            "/Library/quindle/quindle.log",
        "/Library/quindle/error.log",               "/Library/quindle/blocklist.txt",
        "/Library/quindle/reports/2026-12-14.txt",  "/Library/quindle/held/password",
        "/Library/quindle/state/categories/news.txt", "/Library/quindle/state/space-reserve-00",
        "/var/log/quindle-leave.log",
    };
    std::filesystem::create_directories(at("/Library/quindle/state/categories"));
    std::filesystem::create_directories(at("/Library/quindle/reports"));
    std::filesystem::create_directories(at("/Library/quindle/held"));
    std::filesystem::create_directories(at("/var/log"));
    const Thing folder = things().front();
    for (const char* path : filesThere) folder.put(at(path));
    put("/Library/quindle/made/theirs", "made in the window", 0666);
    ASSERT_EQ(::chown(at("/Library/quindle/made").c_str(), other, other), 0);

    bool done = system.putOwnFilesRight(true);
    for (int calls = 0; !done && calls < 100; ++calls) done = system.putOwnFilesRight(false);
    ASSERT_TRUE(done);
    const std::string lines = read(at("/Library/quindle/quindle.log"));
    for (const char* path : filesThere) {
        SCOPED_TRACE(path);
        // Nothing there, or (the log the sweep itself writes to) a file of the daemon's own.
        struct stat st {};
        if (::lstat(at(path).c_str(), &st) == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << "left where the file goes";
            EXPECT_TRUE(ownAlone(at(path)));
        }
        EXPECT_TRUE(files::replace(at(path), "mine\n", 0600)) << std::strerror(errno);
        EXPECT_TRUE(ownAlone(at(path)));
    }
    EXPECT_TRUE(ownAlone(at("/Library/quindle/made")));
    EXPECT_TRUE(ownAlone(at("/Library/quindle/made/theirs")));
    EXPECT_EQ(read(at("/Library/quindle/made/theirs")), "made in the window");
    EXPECT_NE(lines.find(at("/Library/quindle/state/state.json") +
                         " was not Quindle's own (it is a folder where Quindle keeps a file); set aside"),
              std::string::npos)
        << lines;
}

// A part of the sweep that has made all the fresh copies it may stops at the next file in use
// that may need one; the next part goes on from that very file, so none is passed over.
TEST_F(OwnFiles, AFileInUseAPartHadNoCopyLeftForIsPutRightByTheNext) {
    RealSystem system;
    std::vector<std::string> inUse = {"/Library/quindle/events.jsonl",        "/Library/quindle/quindle.log",
                                      "/Library/quindle/error.log",           "/Library/quindle/state/state.json",
                                      "/Library/quindle/state/apps.json",     "/Library/quindle/state/enforced-note",
                                      "/Library/quindle/state/settings.last-good.json"};
    for (int i = 0; i < 12; ++i) inUse.push_back(std::string(DiskReserve::path) + (i < 10 ? "-0" : "-") + std::to_string(i));
    for (const std::string& path : inUse) {
        put(path, "kept\n", 0600);
        ASSERT_EQ(::chown(at(path).c_str(), other, other), 0) << path;
    }
    int parts = 1;
    bool done = system.putOwnFilesRight(true);
    for (; !done && parts < 100; ++parts) done = system.putOwnFilesRight(false);
    ASSERT_TRUE(done);
    EXPECT_GT(parts, 1) << "more fresh copies than one part makes";
    for (const std::string& path : inUse) {
        EXPECT_TRUE(ownAlone(at(path)));
        EXPECT_EQ(read(at(path)).rfind("kept\n", 0), 0u) << path;
    }
}

// A folder of the daemon's given a default entry for the user passes it on to every file made in
// it: whatever the daemon writes or makes its own there carries none, is looked at again before it
// is said its own, and a record found open to all in such a folder is read, never lost.
TEST_F(OwnFiles, NothingTheDaemonMakesCarriesWhatItsFolderWouldPassOn) {
    if (!guardsHere()) GTEST_SKIP() << whyNoGuards(box.path());
    const std::string folder = at("/Library/quindle/state");
    struct Maker {
        const char* what;
        std::function<bool(const std::string&)> make;
    };
    const Maker makers[] = {
        {"a replacement", [](const std::string& p) { return files::replace(p, "new\n", 0600); }},
        {"a log begun", [](const std::string& p) { return files::appendOwn(p, "new\n", 0600); }},
        {"a file made", [](const std::string& p) { return files::create(p, "new\n", 0600); }},
        {"a record opened to all, made its own again",
         [this](const std::string& p) {
             put(p.substr(box.path().string().size()), "kept\n", 0666);
             const auto bytes = files::readOwn(p);
             return bytes == "kept\n";
         }},
        {"a log given away, made its own by a fresh copy",
         [this](const std::string& p) {
             put(p.substr(box.path().string().size()), "kept\n", 0600);
             return ::chown(p.c_str(), other, other) == 0 && files::appendOwn(p, "more\n", 0600);
         }},
    };
    for (const Maker& maker : makers) {
        SCOPED_TRACE(maker.what);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(grantWrite(folder, other, List::passedOn));
        ASSERT_TRUE(grantRead(folder, other, List::passedOn));
        const std::string file = folder + "/state.json";
        EXPECT_TRUE(maker.make(file));
        EXPECT_TRUE(ownAlone(file));
    }
}

// The folders the daemon writes into lose every entry and flag first, default ones included, and
// say so; a folder someone else was given is still refused, for the window's checks to find.
TEST_F(OwnFiles, AFolderTheDaemonWritesIntoLosesItsEntriesAndFlagsFirst) {
    if (!guardsHere()) GTEST_SKIP() << whyNoGuards(box.path());
    const std::string base = at("/Library/quindle");
    const std::string folder = at("/Library/quindle/state");
    const std::function<bool(const std::string&)> ways[] = {
        [](const std::string& p) { return grantWrite(p, other, List::passedOn); },
        [](const std::string& p) { return grantRead(p, other); },
        [](const std::string& p) { return setFlag(p, FS_IMMUTABLE_FL); },
        [](const std::string& p) { return setFlag(p, FS_APPEND_FL); },
    };
    for (const auto& way : ways) {
        std::filesystem::create_directories(folder);
        ASSERT_TRUE(way(folder));
        std::vector<std::string> loosened, cleared;
        std::string why;
        EXPECT_TRUE(files::ownFolders(base, folder + "/state.json", &why, &loosened, &cleared)) << why;
        EXPECT_EQ(cleared, std::vector<std::string>{folder});
        EXPECT_TRUE(ownAlone(folder));
        EXPECT_TRUE(files::replace(folder + "/state.json", "{}", 0600));
    }
    ASSERT_EQ(::chown(folder.c_str(), other, other), 0);
    std::string why;
    EXPECT_FALSE(files::ownFolders(base, folder + "/state.json", &why));
    EXPECT_EQ(why, folder + " belongs to another account");
}

}  // namespace
}  // namespace quindle::test
