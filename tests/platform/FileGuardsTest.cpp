#include "FileGuards.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Guards.h"
#include "Sandbox.h"

namespace quindle::platform {
void PrintTo(const FileGuards& g, std::ostream* os) {
    *os << "{immutable " << g.immutable << ", append-only " << g.appendOnly << ", others' entries " << g.othersEntries
        << ", others reading " << g.othersRead << "}";
}
}  // namespace quindle::platform

using namespace quindle;
using platform::FileGuards;

namespace {

namespace fs = std::filesystem;

constexpr uint32_t someoneElse = 1234;

/// A file and a folder in a sandbox, the flags put on them cleared again after each test.
class FileGuardsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = test::whyNoGuards(box.path()); !why.empty()) GTEST_SKIP() << why;
        box.write("file", "bytes");
        box.write("folder/inside", "bytes");
    }
    void TearDown() override { test::releaseFlags(box.path()); }

    /// Opens a path as a caller of these functions does: no link followed, no wait on a FIFO.
    int open(const fs::path& path) { return opened.emplace_back(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)); }

    std::optional<FileGuards> guardsAt(const fs::path& path) {
        const int fd = open(path);
        if (fd < 0) return std::nullopt;
        return platform::guardsOf(fd);
    }

    ~FileGuardsTest() override {
        for (int fd : opened)
            if (fd >= 0) ::close(fd);
    }

    test::Sandbox box;
    std::vector<int> opened;
};

FileGuards only(bool immutable, bool appendOnly, bool othersEntries) {
    return FileGuards{immutable, appendOnly, othersEntries};
}

/// An entry that lets another account read, and nothing more: no guard a put-back minds, but one
/// of another account's all the same.
FileGuards readOnly() {
    FileGuards guards;
    guards.othersRead = true;
    return guards;
}

// Each guard is read on a file and on a folder, alone; a default entry only a folder can carry.
TEST_F(FileGuardsTest, EachGuardIsReadOnAFileAndOnAFolder) {
    struct Case {
        const char* label;
        const char* path;
        std::function<bool(const fs::path&)> put;
        FileGuards expected;
    };
    const std::vector<Case> cases = {
        {"a plain file", "file", [](const fs::path&) { return true; }, FileGuards{}},
        {"a plain folder", "folder", [](const fs::path&) { return true; }, FileGuards{}},
        {"an immutable file", "file", [](const fs::path& p) { return test::setFlag(p, FS_IMMUTABLE_FL); },
         only(true, false, false)},
        {"an immutable folder", "folder", [](const fs::path& p) { return test::setFlag(p, FS_IMMUTABLE_FL); },
         only(true, false, false)},
        {"an append-only file", "file", [](const fs::path& p) { return test::setFlag(p, FS_APPEND_FL); },
         only(false, true, false)},
        {"an append-only folder", "folder", [](const fs::path& p) { return test::setFlag(p, FS_APPEND_FL); },
         only(false, true, false)},
        {"a file another account may write", "file", [](const fs::path& p) { return test::grantWrite(p, someoneElse); },
         only(false, false, true)},
        {"a folder another account may write", "folder",
         [](const fs::path& p) { return test::grantWrite(p, someoneElse); }, only(false, false, true)},
        {"a folder passing write on to another account", "folder",
         [](const fs::path& p) { return test::grantWrite(p, someoneElse, test::List::passedOn); },
         only(false, false, true)},
        {"a file another account may read", "file", [](const fs::path& p) { return test::grantRead(p, someoneElse); },
         readOnly()},
        {"a folder passing reading on to another account", "folder",
         [](const fs::path& p) { return test::grantRead(p, someoneElse, test::List::passedOn); }, readOnly()},
        {"a file root alone may write by an entry", "file", [](const fs::path& p) { return test::grantWrite(p, 0); },
         FileGuards{}},
        {"a folder passing write on to root alone", "folder",
         [](const fs::path& p) { return test::grantWrite(p, 0, test::List::passedOn); }, FileGuards{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::Sandbox place;
        const fs::path path = place / c.path;
        if (std::string(c.path) == "file")
            place.write(c.path, "bytes");
        else
            fs::create_directories(path);
        ASSERT_TRUE(c.put(path)) << std::strerror(errno);
        const std::optional<FileGuards> read = guardsAt(path);
        test::releaseFlags(place.path());
        ASSERT_TRUE(read.has_value()) << std::strerror(errno);
        EXPECT_EQ(*read, c.expected);
        EXPECT_EQ(read->any(), c.expected.any());
        EXPECT_EQ(read->anyAtAll(), c.expected.anyAtAll());
    }
}

// Every guard at once is cleared, and the file or folder can then be renamed and removed.
TEST_F(FileGuardsTest, ClearingLeavesNoneAndTheThingCanGo) {
    for (const char* name : {"file", "folder"}) {
        SCOPED_TRACE(name);
        const fs::path path = box / name;
        ASSERT_TRUE(test::grantWrite(path, someoneElse));
        if (fs::is_directory(path)) {
            ASSERT_TRUE(test::grantWrite(path, someoneElse, test::List::passedOn));
        }
        ASSERT_TRUE(test::setFlag(path, FS_IMMUTABLE_FL | FS_APPEND_FL));
        const int fd = open(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(platform::guardsOf(fd), only(true, true, true));

        ASSERT_TRUE(platform::clearGuards(fd)) << std::strerror(errno);
        EXPECT_EQ(platform::guardsOf(fd), FileGuards{});
        // No entry is left to read back, not even one that lets nobody else write.
        EXPECT_LT(::fgetxattr(fd, "system.posix_acl_access", nullptr, 0), 0);
        EXPECT_LT(::fgetxattr(fd, "system.posix_acl_default", nullptr, 0), 0);
        const fs::path moved = box / (std::string(name) + "-moved");
        ASSERT_EQ(::rename(path.c_str(), moved.c_str()), 0) << std::strerror(errno);
        std::error_code ec;
        EXPECT_GT(fs::remove_all(moved, ec), 0u) << ec.message();
        EXPECT_FALSE(fs::exists(moved));
    }
}

// Nothing is followed: a link cannot be opened as a caller opens, and a descriptor of the link
// itself (O_PATH) reaches nothing, so both calls refuse it and what it leads to keeps its flag.
// A FIFO, opened without waiting for a writer, carries none.
TEST_F(FileGuardsTest, ALinkIsRefusedNeverFollowedAndAFifoHasNone) {
    ASSERT_TRUE(test::setFlag(box / "file", FS_IMMUTABLE_FL));
    fs::create_symlink(box / "file", box / "link");
    EXPECT_LT(open(box / "link"), 0);
    EXPECT_EQ(errno, ELOOP);

    const int link = opened.emplace_back(::open((box / "link").c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    ASSERT_GE(link, 0);
    errno = 0;
    EXPECT_EQ(platform::guardsOf(link), std::nullopt);
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_FALSE(platform::clearGuards(link));
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(guardsAt(box / "file"), only(true, false, false));

    ASSERT_EQ(::mkfifo((box / "fifo").c_str(), 0600), 0);
    const int fifo = open(box / "fifo");
    ASSERT_GE(fifo, 0);
    EXPECT_EQ(platform::guardsOf(fifo), FileGuards{});
}

// The stored form of an access list is read with care: what does not parse is never taken for
// "no entries", and only a named account other than root with write counts.
TEST(FileGuardsEntries, WhatDoesNotParseCountsAsLettingOthersWrite) {
    const std::string granted = test::writeGrant(someoneElse);
    std::string versionOne = granted;
    versionOne[0] = 1;
    std::string unknownTag = granted;
    unknownTag[4 + 8] = 0x40;  // the second entry's tag
    std::string readOnly = granted;
    readOnly[4 + 8 + 2] = 4;  // the named entry's permissions: r--
    std::string group = granted;
    group[4 + 8] = 0x08;  // the named entry a group's
    struct Case {
        const char* label;
        std::string value;
        bool othersWrite;
        bool namesOthers;
    };
    const std::vector<Case> cases = {
        {"another account with write", granted, true, true},
        {"root with write", test::writeGrant(0), false, false},
        {"another account reading only", readOnly, false, true},
        {"another group with write", group, true, true},
        {"the header alone", granted.substr(0, 4), false, false},
        {"empty", "", true, true},
        {"shorter than its header", granted.substr(0, 3), true, true},
        {"an entry cut short", granted.substr(0, granted.size() - 1), true, true},
        {"an entry too many bytes", granted + '\0', true, true},
        {"another version", versionOne, true, true},
        {"an entry of no known kind", unknownTag, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::entriesLetOthersWrite(c.value), c.othersWrite) << c.label;
        EXPECT_EQ(platform::entriesNameOthers(c.value), c.namesOthers) << c.label;
    }
}

}  // namespace
