// What the daemon takes out of a protected place goes into a folder of its own and is removed from
// there a bounded part at each step. The window's user is root meanwhile: whatever stands at that
// folder, whatever was nested, linked or flagged in what was set aside, nothing the daemon does
// there may reach past it, and each call gets on as far as its budget goes.

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "FileGuards.h"
#include "Guards.h"
#include "Sandbox.h"
#include "mac/SetAside.h"

namespace quindle::test {
namespace {

namespace fs = std::filesystem;

/// What the daemon's steps give each call.
constexpr size_t budget = 1000;

/// A protected place and the daemon's aside folder below a temporary root.
class SetAsideTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(box / "Library/quindle/state");
        fs::create_directories(box / "Library/LaunchDaemons");
    }
    void TearDown() override {
        // Flags set, or left by a fault, would keep the sandbox; a nest too deep for a path is
        // removed the way it was meant to be.
        releaseFlags(box.path());
        removeAll(1'000'000, 10'000);
    }

    std::string aside() const { return (box / "Library/quindle/state/aside").string(); }

    /// Calls removeSome with `each` until nothing is left, at most `most` times: how many it took,
    /// or `most` + 1 when something was still left. No call is cut short by the clock.
    size_t removeAll(size_t each, size_t most) {
        for (size_t calls = 1; calls <= most; ++calls)
            if (!SetAside::removeSome(aside(), each))
                return calls;
        return most + 1;
    }

    /// The names in a folder.
    static std::vector<std::string> namesIn(const fs::path& folder) {
        std::vector<std::string> names;
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        return names;
    }

    static bool realFolder(const fs::path& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }


    Sandbox box;
};

// The aside folder is the daemon's own: a link there to a protected folder, a file or a FIFO is
// removed, never followed, and what is set aside lands in a real folder made in its place; the
// link's target keeps what it had, and got nothing.
TEST_F(SetAsideTest, WhatStandsAtTheFolderIsRemovedNotFollowed) {
    const fs::path daemons = box / "Library/LaunchDaemons";
    fs::permissions(daemons, fs::perms(0755));
    box.write("Library/LaunchDaemons/studio.ostrel.quindle.plist", "<plist/>");
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> put;
    };
    const std::vector<Case> cases = {
        {"a link to a protected folder", [&](const fs::path& at) { fs::create_symlink(daemons, at); }},
        {"a link to nowhere", [&](const fs::path& at) { fs::create_symlink(box / "nowhere", at); }},
        {"a file", [&](const fs::path& at) { box.write(fs::relative(at, box.path()).string(), "x"); }},
        {"a FIFO", [&](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.put(aside());
        fs::create_directories(box / "Library/quindle/settings.json/inside");
        ASSERT_TRUE(SetAside::move((box / "Library/quindle/settings.json").string(), aside()));
        EXPECT_FALSE(fs::exists(fs::symlink_status(box / "Library/quindle/settings.json")));
        EXPECT_TRUE(realFolder(aside()));
        EXPECT_EQ(namesIn(aside()).size(), 1u);
        EXPECT_EQ(namesIn(daemons), std::vector<std::string>{"studio.ostrel.quindle.plist"});
        EXPECT_EQ(static_cast<int>(fs::status(daemons).permissions()), 0755) << "the link's target is not given to the daemon";
        EXPECT_FALSE(fs::exists(fs::symlink_status(box / "nowhere")));
        EXPECT_EQ(removeAll(budget, 10), 1u);
        fs::remove_all(aside());

        // Put there between two steps, it is removed by the next one, unfollowed.
        c.put(aside());
        EXPECT_FALSE(SetAside::removeSome(aside(), budget));
        EXPECT_FALSE(fs::exists(fs::symlink_status(aside())));
        EXPECT_EQ(box.read("Library/LaunchDaemons/studio.ostrel.quindle.plist"), "<plist/>");
    }
}

// A real folder at the aside folder that is not the daemon's own (another account's, open to
// all, flagged, or handing others write on what it gets) is given back before anything goes in.
TEST_F(SetAsideTest, AFolderNotTheDaemonsOwnIsGivenBack) {
    if (const std::string why = whyNoGuards(box.path()); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        const char* label;
        std::function<bool(const fs::path&)> spoil;
    };
    const std::vector<Case> cases = {
        {"another account's", [](const fs::path& p) { return ::chown(p.c_str(), 1234, 1234) == 0; }},
        {"another group's", [](const fs::path& p) { return ::chown(p.c_str(), ::geteuid(), 1234) == 0; }},
        {"open to all", [](const fs::path& p) { return ::chmod(p.c_str(), 0777) == 0; }},
        {"immutable", [](const fs::path& p) { return setFlag(p, FS_IMMUTABLE_FL); }},
        {"append-only", [](const fs::path& p) { return setFlag(p, FS_APPEND_FL); }},
        {"writable by another account", [](const fs::path& p) { return grantWrite(p, 1234); }},
        {"passing write on to another account", [](const fs::path& p) { return grantWrite(p, 1234, List::passedOn); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::create_directory(aside());
        ASSERT_EQ(::chmod(aside().c_str(), 0700), 0);
        ASSERT_TRUE(c.spoil(aside())) << std::strerror(errno);
        box.write("Library/LaunchDaemons/x.plist", "x");
        EXPECT_TRUE(SetAside::move((box / "Library/LaunchDaemons/x.plist").string(), aside()));
        struct stat st {};
        ASSERT_EQ(::lstat(aside().c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_gid, ::getegid());
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        const int fd = ::open(aside().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        EXPECT_EQ(platform::guardsOf(fd), platform::FileGuards{});
        ::close(fd);
        EXPECT_EQ(namesIn(aside()).size(), 1u);
        releaseFlags(aside());
        fs::remove_all(aside());
    }
}

// A link anywhere in what was set aside is removed as a link: the folder of someone's files it
// names keeps them all, however deep the link was.
TEST_F(SetAsideTest, ALinkInsideIsRemovedAsALink) {
    for (const char* name : {"a", "b", "c"}) box.write(std::string("Users/victim/") + name, "mine");
    fs::create_directories(box / "Users/victim/folder");
    box.write("Users/victim/folder/d", "mine");
    fs::create_directories(box / "Library/LaunchDaemons/nest/one/two/three");
    for (const char* at : {"nest/link", "nest/one/link", "nest/one/two/link", "nest/one/two/three/link"})
        fs::create_symlink(box / "Users/victim", box / "Library/LaunchDaemons" / at);
    ASSERT_TRUE(SetAside::move((box / "Library/LaunchDaemons/nest").string(), aside()));
    fs::create_symlink(box / "Users/victim/folder", fs::path(aside()) / "top-link");

    EXPECT_LE(removeAll(budget, 10), 1u);
    EXPECT_TRUE(namesIn(aside()).empty());
    for (const char* name : {"a", "b", "c", "folder/d"})
        EXPECT_EQ(box.read(std::string("Users/victim/") + name), "mine") << name;
}

// 100,000 files set aside go at the budget's pace: no call removes more than it may look at, and
// none stops short of it.
TEST_F(SetAsideTest, ManyFilesGoAtTheBudgetsPace) {
    constexpr int files = 100'000;
    const fs::path many = box / "Library/LaunchDaemons/many";
    fs::create_directories(many / "sub");
    const int folder = ::open(many.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int sub = ::open((many / "sub").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    ASSERT_GE(sub, 0);
    for (int i = 0; i < files; ++i) {
        const int fd = ::openat(i % 2 ? folder : sub, std::to_string(i).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        ::close(fd);
    }
    ::close(folder);
    ::close(sub);
    ASSERT_TRUE(SetAside::move(many.string(), aside()));

    const size_t calls = removeAll(budget, 200);
    EXPECT_GE(calls, static_cast<size_t>(files) / budget);
    EXPECT_LE(calls, static_cast<size_t>(files) / budget + 3);
    EXPECT_TRUE(namesIn(aside()).empty());
}

// A nest of folders 5,000 deep costs a few calls, not one a level: a call goes on, level after
// level, while its budget lasts.
TEST_F(SetAsideTest, ADeepNestGoesInAFewCalls) {
    constexpr int depth = 5000;
    const fs::path nest = box / "Library/LaunchDaemons/nest";
    fs::create_directory(nest);
    int fd = ::open(nest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int i = 0; i < depth && fd >= 0; ++i) {
        ASSERT_EQ(::mkdirat(fd, "d", 0700), 0);
        const int inner = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = inner;
    }
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600)), 0);
    ::close(fd);
    ASSERT_TRUE(SetAside::move(nest.string(), aside()));

    EXPECT_LE(removeAll(budget, depth), 20u);
    EXPECT_TRUE(namesIn(aside()).empty());
}

// What carries a flag is moved aside all the same and removed from there: an immutable file or
// folder, an append-only folder and its files, flags nested inside, a folder's entry letting
// another account in.
TEST_F(SetAsideTest, FlaggedThingsAreMovedAndRemoved) {
    if (const std::string why = whyNoGuards(box.path()); !why.empty()) GTEST_SKIP() << why;
    const fs::path place = box / "Library/LaunchDaemons/x";
    struct Case {
        const char* label;
        std::function<bool()> put;
    };
    auto folderWithFiles = [&] {
        for (const char* name : {"a", "b", "sub/c", "sub/deeper/d"}) box.write("Library/LaunchDaemons/x/" + std::string(name), "x");
    };
    const std::vector<Case> cases = {
        {"an immutable file",
         [&] {
             box.write("Library/LaunchDaemons/x", "x");
             return setFlag(place, FS_IMMUTABLE_FL);
         }},
        {"an append-only file",
         [&] {
             box.write("Library/LaunchDaemons/x", "x");
             return setFlag(place, FS_APPEND_FL);
         }},
        {"an append-only folder with files",
         [&] {
             folderWithFiles();
             return setFlag(place, FS_APPEND_FL);
         }},
        {"an immutable folder with files",
         [&] {
             folderWithFiles();
             return setFlag(place, FS_IMMUTABLE_FL);
         }},
        {"flags inside: an immutable file, append-only and immutable folders below",
         [&] {
             folderWithFiles();
             return setFlag(place / "a", FS_IMMUTABLE_FL) && setFlag(place / "sub", FS_APPEND_FL) &&
                    setFlag(place / "sub/deeper", FS_IMMUTABLE_FL) && setFlag(place / "sub/deeper/d", FS_APPEND_FL);
         }},
        {"everything flagged, another account let in",
         [&] {
             folderWithFiles();
             return grantWrite(place / "sub", 1234, List::passedOn) && setFlag(place / "b", FS_APPEND_FL) &&
                    setFlag(place / "sub/c", FS_IMMUTABLE_FL) && setFlag(place / "sub", FS_IMMUTABLE_FL) &&
                    setFlag(place, FS_APPEND_FL | FS_IMMUTABLE_FL);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(c.put()) << std::strerror(errno);
        EXPECT_TRUE(SetAside::move(place.string(), aside()));
        EXPECT_FALSE(fs::exists(fs::symlink_status(place)));
        EXPECT_EQ(removeAll(budget, 5), 1u);
        EXPECT_TRUE(namesIn(aside()).empty());
        releaseFlags(box.path());
        fs::remove_all(place);
    }
}

}  // namespace
}  // namespace quindle::test
