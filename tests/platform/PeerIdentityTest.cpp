#include "PeerIdentity.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "Sandbox.h"

using namespace quindle;

namespace {

/// A stat record as the kernel writes it, with the given command name and start time.
std::string statRecord(int pid, const std::string& name, const std::string& start) {
    std::string r = std::to_string(pid) + " (" + name + ") S 1 " + std::to_string(pid);
    for (int field = 6; field <= 21; ++field) r += " 0";
    return r + " " + start + " 1234 56 18446744073709551615\n";
}

/// The device and inode of a file.
std::pair<uint64_t, uint64_t> fileIdentity(const std::filesystem::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return {st.st_dev, st.st_ino};
}

/// Points a fake process's executable link at a file of the sandbox.
void runs(const test::Sandbox& proc, int pid, const std::string& program) {
    auto link = proc / std::to_string(pid) / "exe";
    std::filesystem::create_directories(link.parent_path());
    std::filesystem::remove(link);
    std::filesystem::create_symlink(proc / "programs" / program, link);
}

TEST(ProcessTokenTest, ReadsTheStartTimeOfAProcess) {
    test::Sandbox proc;
    proc.write("programs/quindle", "program");
    runs(proc, 42, "quindle");
    auto [device, inode] = fileIdentity(proc / "programs/quindle");
    struct Case {
        const char* label;
        std::string record;
        std::optional<uint64_t> start;
    };
    std::vector<Case> cases = {
        {"plain name", statRecord(42, "quindle", "987654"), 987654},
        {"name with spaces and parentheses", statRecord(42, "a) (b c) 9 9", "31337"), 31337},
        {"largest start time", statRecord(42, "x", "18446744073709551615"), UINT64_MAX},
        {"start time not a number", statRecord(42, "x", "12ab"), std::nullopt},
        {"record cut short", "42 (x) S 1 2 3\n", std::nullopt},
        {"no name", "42 x S 1\n", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        proc.write("42/stat", c.record);
        auto token = ProcessToken::of(42, proc.path());
        if (c.start) {
            ASSERT_TRUE(token.has_value()) << c.label;
            EXPECT_EQ(*token, (ProcessToken{42, *c.start, device, inode})) << c.label;
        } else {
            EXPECT_FALSE(token.has_value()) << c.label;
        }
    }
    EXPECT_FALSE(ProcessToken::of(43, proc.path()).has_value()) << "no such process";
    proc.write("44/stat", statRecord(44, "x", "5"));
    EXPECT_FALSE(ProcessToken::of(44, proc.path()).has_value()) << "no executable";
    EXPECT_FALSE(ProcessToken::of(0, proc.path()).has_value());
    EXPECT_FALSE(ProcessToken::of(-1, proc.path()).has_value());
}

TEST(ProcessTokenTest, AReusedProcessIdOrAnotherProgramIsNotTheSameProcess) {
    test::Sandbox proc;
    proc.write("programs/quindle", "program");
    proc.write("programs/intruder", "another program");
    proc.write("42/stat", statRecord(42, "quindle", "1000"));
    runs(proc, 42, "quindle");
    auto token = ProcessToken::of(42, proc.path());
    ASSERT_TRUE(token.has_value());
    EXPECT_TRUE(token->isCurrent(proc.path()));

    runs(proc, 42, "intruder");  // the same process has executed another program
    EXPECT_FALSE(token->isCurrent(proc.path()));
    runs(proc, 42, "quindle");
    EXPECT_TRUE(token->isCurrent(proc.path()));

    proc.write("42/stat", statRecord(42, "intruder", "2000"));  // the id now names a newer process
    EXPECT_FALSE(token->isCurrent(proc.path()));

    std::filesystem::remove_all(proc / "42");  // the process is gone
    EXPECT_FALSE(token->isCurrent(proc.path()));
}

TEST(ProcessTokenTest, TheRunningTestIsItsOwnCurrentProcess) {
    auto token = ProcessToken::of(::getpid());
    ASSERT_TRUE(token.has_value());
    EXPECT_EQ(token->pid, ::getpid());
    EXPECT_GT(token->startTime, 0u);
    EXPECT_TRUE(token->isCurrent());
    EXPECT_FALSE((ProcessToken{token->pid, token->startTime + 1, token->device, token->inode}).isCurrent());
    EXPECT_FALSE((ProcessToken{token->pid, token->startTime, token->device, token->inode + 1}).isCurrent());
    EXPECT_EQ(std::make_pair(token->device, token->inode), fileIdentity("/proc/self/exe"));
}

TEST(PeerIdentityTest, ConnectedPairNamesThisProcess) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    auto peer = peerIdentity(pair[0]);
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer->token, ProcessToken::of(::getpid()));
    ::close(pair[0]);
    ::close(pair[1]);

    int notSocket = ::dup(STDERR_FILENO);
    EXPECT_FALSE(peerIdentity(notSocket).has_value());
    ::close(notSocket);
}

}  // namespace
