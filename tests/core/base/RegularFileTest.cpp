// Reading files where someone else decides what stands: FIFOs, folders, devices and huge files
// are refused at once, never waited on nor read for ever.

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Patience.h"
#include "Sandbox.h"
#include "base/Plist.h"
#include "base/RegularFile.h"
#include "base/WriteAll.h"

namespace quindle::test {
namespace {

/// What `work` answers, run in a child process; absent when it gave no answer within the suite's
/// patience (the child is then killed). A read that waits on a FIFO or reads a device for ever
/// fails the test instead of holding it, and the child's memory is bounded so that it cannot take
/// the machine's.
std::optional<std::string> inChild(const std::function<std::string()>& work) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        const rlimit memory{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_AS, &memory);
        std::string answer;
        try {
            answer = "=" + work();
        } catch (...) {
            answer = "!";
        }
        (void)writeAll(ends[1], answer);
        ::_exit(0);
    }
    ::close(ends[1]);
    std::string got;
    bool ended = false;
    const auto end = std::chrono::steady_clock::now() + patience;
    while (!ended && std::chrono::steady_clock::now() < end) {
        pollfd ready{ends[0], POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n > 0) got.append(buffer, static_cast<size_t>(n));
        else ended = n == 0;
    }
    ::close(ends[0]);
    if (!ended) ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!ended || got.empty() || got[0] != '=') return std::nullopt;
    return got.substr(1);
}

/// How `readRegular` answers: "read " and the bytes, or "refused: " and the reason.
std::string readAnswer(const std::string& path, size_t limit) {
    std::string why;
    auto bytes = files::readRegular(path, limit, &why);
    return bytes ? "read " + *bytes : "refused: " + why;
}

/// How `Plist::load` answers: "plist" and its identifier, or "none: " and the reason.
std::string loadAnswer(const std::string& path) {
    std::string why = "(left alone)";
    auto plist = Plist::load(path, &why);
    return plist ? "plist " + plist->stringAt("CFBundleIdentifier").value_or("") : "none: " + why;
}

const std::string infoPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
    "  <key>CFBundleIdentifier</key>\n  <string>com.example.game</string>\n</dict>\n</plist>\n";

/// What may stand at a path another account can write, and how each reader answers.
struct Plant {
    std::string what;
    std::function<void(Sandbox&, const std::string& path)> make;
    std::string read;  ///< readRegular's answer with a bound of 64 bytes
    std::string load;  ///< Plist::load's answer
};

const std::vector<Plant>& plants() {
    static const std::vector<Plant> all = {
        {"a FIFO nobody writes", [](Sandbox&, const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0666), 0); },
         "refused: not a regular file", "none: not a regular file"},
        {"a folder", [](Sandbox&, const std::string& p) { std::filesystem::create_directories(p + "/inside"); },
         "refused: Is a directory", "none: Is a directory"},
        {"a link to /dev/zero", [](Sandbox&, const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
         "refused: not a regular file", "none: not a regular file"},
        {"a link to a FIFO",
         [](Sandbox& box, const std::string& p) {
             ASSERT_EQ(::mkfifo((box / "fifo").c_str(), 0666), 0);
             std::filesystem::create_symlink(box / "fifo", p);
         },
         "refused: not a regular file", "none: not a regular file"},
        {"a file of 200 MB (sparse)",
         [](Sandbox&, const std::string& p) {
             const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::ftruncate(fd, 200 * 1024 * 1024), 0);
             ::close(fd);
         },
         "refused: larger than 64 bytes", "none: larger than 4194304 bytes"},
        {"a file that says it is empty and holds more (a link to /proc/self/status)",
         [](Sandbox&, const std::string& p) { std::filesystem::create_symlink("/proc/self/status", p); },
         "refused: larger than 64 bytes", ""},
        {"nothing", [](Sandbox&, const std::string&) {}, "refused: No such file or directory",
         "none: No such file or directory"},
        {"a file of 65 bytes", [](Sandbox&, const std::string& p) { std::ofstream(p) << std::string(65, 'x'); },
         "refused: larger than 64 bytes", "none: "},  // read, but no property list
        {"a file of 64 bytes", [](Sandbox&, const std::string& p) { std::ofstream(p) << std::string(64, 'x'); },
         "read " + std::string(64, 'x'), "none: "},
        {"an application's Info.plist", [](Sandbox&, const std::string& p) { std::ofstream(p) << infoPlist; },
         "refused: larger than 64 bytes", "plist com.example.game"},
    };
    return all;
}

TEST(RegularFile, WhatIsNoRegularFileOrTooLargeIsRefusedAtOnce) {
    for (const auto& plant : plants()) {
        SCOPED_TRACE(plant.what);
        Sandbox box;
        const std::string path = (box / "Info.plist").string();
        plant.make(box, path);
        EXPECT_EQ(inChild([&] { return readAnswer(path, 64); }), plant.read);
        if (!plant.load.empty()) {
            EXPECT_EQ(inChild([&] { return loadAnswer(path); }), plant.load);
        }
    }
}

// A terminal linked where a program reads, by whoever holds its other end: refused, and never
// taken for the controlling terminal of a session leader that has none (a launchd job), which
// its holder could otherwise end with ^C or by hanging up.
TEST(RegularFile, ATerminalLinkedThereNeverBecomesTheReadersOwn) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    Sandbox box;
    const std::string path = (box / "Info.plist").string();
    std::filesystem::create_symlink(::ptsname(master), path);
    const auto answer = [&](const std::function<std::string()>& read) {
        return inChild([&] {
            if (::setsid() < 0) return std::string("no session of its own");
            std::string said = read();
            const int terminal = ::open("/dev/tty", O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
            if (terminal >= 0) ::close(terminal);
            return said + (terminal >= 0 ? ", and the terminal is its own" : ", and no terminal");
        });
    };
    EXPECT_EQ(answer([&] { return readAnswer(path, 64); }), std::string("refused: not a regular file, and no terminal"));
    EXPECT_EQ(answer([&] { return loadAnswer(path); }), std::string("none: not a regular file, and no terminal"));
    ::close(master);
}

TEST(RegularFile, AFIFOHeldOpenByItsWriterIsRefusedToo) {
    // Opening it would not wait, but reading it would, for as long as the writer says nothing.
    Sandbox box;
    const std::string path = (box / "Info.plist").string();
    ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    const int writer = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(inChild([&] { return readAnswer(path, 64); }), std::string("refused: not a regular file"));
    EXPECT_EQ(inChild([&] { return loadAnswer(path); }), std::string("none: not a regular file"));
    ::close(writer);
}

TEST(RegularFile, ALinkIsFollowedToARegularFileUnlessLinksAreRefused) {
    Sandbox box;
    const auto target = box.write("elsewhere/Info.plist", infoPlist);
    std::filesystem::create_symlink(target, box / "Info.plist");
    EXPECT_EQ(loadAnswer((box / "Info.plist").string()), "plist com.example.game");
    std::string why;
    EXPECT_FALSE(files::readRegular((box / "Info.plist").string(), 1024, &why, O_NOFOLLOW));
    EXPECT_EQ(why, "it is a symbolic link");
    EXPECT_EQ(files::readRegular(target.string(), 1024), infoPlist);
}

}  // namespace
}  // namespace quindle::test
