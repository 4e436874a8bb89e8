// Atomic replacement of the daemon's files and the bounded daemon logs.

#include <cerrno>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "HostileText.h"
#include "SimRoot.h"
#include "base/Text.h"
#include "base/TextEscape.h"
#include "mac/DaemonLog.h"
#include "mac/Files.h"
#include "mac/RealSystem.h"

namespace quindle::test {
namespace {

using AtomicWrite = SimRoot;
using Logs = SimRoot;

/// `count` lines of `width` characters (line feed included), numbered so the kept ones show.
std::string numberedLines(size_t count, size_t width) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        std::string line = "line " + std::to_string(i) + " ";
        line.resize(width - 1, 'x');
        text += line + "\n";
    }
    return text;
}

TEST_F(AtomicWrite, ReplacesTheFileWithTheModeAndReportsSuccess) {
    const std::string file = put("/Library/quindle/state.json", "old", 0644);
    EXPECT_TRUE(RealSystem::atomicWrite(file, "new bytes", 0600));
    EXPECT_EQ(read(file), "new bytes");
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_FALSE(exists(file + ".tmp"));
    if (::geteuid() == 0) {
        struct stat st {};
        ::stat(file.c_str(), &st);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_gid, 0u);
    }
}

TEST_F(AtomicWrite, AFailedWriteIsReportedAndLeavesNothingBehind) {
    EXPECT_FALSE(RealSystem::atomicWrite(at("/Library/quindle/no-such-folder/state.json"), "x", 0600));
    EXPECT_FALSE(exists(at("/Library/quindle/no-such-folder/state.json.tmp")));
    // A folder standing where the file should be gives way to it.
    put("/Library/quindle/state.json/inside", "theirs", 0666);
    EXPECT_TRUE(RealSystem::atomicWrite(at("/Library/quindle/state.json"), "x", 0600));
    EXPECT_EQ(read(at("/Library/quindle/state.json")), "x");
    EXPECT_FALSE(exists(at("/Library/quindle/state.json.tmp")));
}

TEST_F(AtomicWrite, AFailedWriteSaysWhy) {
    std::string error;
    EXPECT_FALSE(RealSystem::atomicWrite(at("/Library/quindle/no-such-folder/state.json"), "x", 0600, &error));
    EXPECT_EQ(error, "No such file or directory");
    files::replaceFault = [](const std::string&) { return EIO; };
    EXPECT_FALSE(RealSystem::atomicWrite(at("/Library/quindle/state.json"), "x", 0600, &error));
    EXPECT_EQ(error, std::strerror(EIO));
}

TEST_F(AtomicWrite, AFullDiskFailsEveryReplacementAndKeepsTheOldFiles) {
    const std::string file = put("/Library/quindle/settings.json", "old", 0600);
    std::vector<std::string> asked;
    files::replaceFault = [&](const std::string& path) {
        asked.push_back(path);
        return ENOSPC;
    };
    std::string error;
    EXPECT_FALSE(RealSystem::atomicWrite(file, "new", 0600, &error));
    files::replaceFault = nullptr;
    EXPECT_EQ(error, "No space left on device");
    EXPECT_EQ(asked, std::vector<std::string>{file});
    EXPECT_EQ(read(file), "old");
    EXPECT_FALSE(exists(file + ".tmp"));
    EXPECT_TRUE(RealSystem::atomicWrite(file, "new", 0600));
    EXPECT_EQ(read(file), "new");
}

TEST_F(AtomicWrite, NeverWritesThroughALinkPlantedAtTheTemporaryName) {
    const std::string outside = box.write("elsewhere/victim", "keep me").string();
    const std::string file = at("/Library/quindle/settings.json");
    std::filesystem::create_symlink(outside, file + ".tmp");
    EXPECT_TRUE(RealSystem::atomicWrite(file, "{}", 0600));
    EXPECT_EQ(read(outside), "keep me");
    EXPECT_EQ(read(file), "{}");
}

TEST_F(Logs, AMissingLogIsCreatedWithMode0644HoldingJustTheLine) {
    RealSystem::appendLog("2026-01-31 07:05  quindled started");
    const std::string log = at("/Library/quindle/quindle.log");
    EXPECT_EQ(read(log), "2026-01-31 07:05  quindled started\n");
    EXPECT_EQ(modeOf(log), 0644u);
    // The adapter's own log requirement goes to the same file.
    RealSystem system;
    system.log("2026-01-31 07:06  second");
    EXPECT_EQ(read(log), "2026-01-31 07:05  quindled started\n2026-01-31 07:06  second\n");
}

TEST_F(Logs, EveryAppendIsOneLineWhateverItQuotes) {
    const std::string log = at("/Library/quindle/quindle.log");
    for (const auto& hostile : hostileTexts()) {
        SCOPED_TRACE(hostile.name);
        ::unlink(log.c_str());
        // Straight to the writer, as a caller that forgot to escape would hand it.
        RealSystem::appendLog("2026-01-31 07:05  admin refused by the account: " + hostile.value);
        const std::string written = read(log);
        EXPECT_TRUE(nothingRaw(written, Lines::one)) << written;
        EXPECT_EQ(written, text::logLine("2026-01-31 07:05  admin refused by the account: " + hostile.value) + "\n");
        EXPECT_LE(text::characterCount(written), text::logLineLimit + 30);
        if (hostile.value.size() < 100) {
            EXPECT_EQ(written,
                      "2026-01-31 07:05  admin refused by the account: " + text::escapedControls(hostile.value) + "\n");
        }
    }
}

TEST_F(Logs, ALogOverAMillionBytesKeepsItsLast2000LinesBeforeTheNewOne) {
    const std::string log = at("/Library/quindle/quindle.log");
    // 2500 lines of 400 bytes: exactly 1,000,000 bytes, which is not over the limit.
    const std::string full = numberedLines(2500, 400);
    ASSERT_EQ(full.size(), 1'000'000u);
    put("/Library/quindle/quindle.log", full);
    RealSystem::appendLog("new");
    EXPECT_EQ(read(log), full + "new\n");

    // One byte more, with empty lines among the old ones: the newest 2000 non-empty lines stay.
    put("/Library/quindle/quindle.log", "\n" + full, 0600);
    RealSystem::appendLog("newer");
    const std::string expected = numberedLines(2500, 400).substr(500 * 400) + "newer\n";
    EXPECT_EQ(read(log), expected);
    EXPECT_EQ(modeOf(log), 0644u);
}

TEST_F(Logs, ALogOfLongLinesIsCutToFourFifthsOfItsLimitAndNotRewrittenAtTheNextLine) {
    const std::string log = at("/Library/quindle/quindle.log");
    // Three lines of 400,000 bytes, written before lines were cut: over the limit, but fewer
    // than 2000 lines. Only what fits in four fifths of the limit stays: the newest line.
    const std::string a(400'000, 'a'), b(400'000, 'b'), c(400'000, 'c');
    put("/Library/quindle/quindle.log", a + "\n" + b + "\n" + c + "\n");
    RealSystem::appendLog("2026-01-31 07:05  next");
    EXPECT_EQ(read(log), c + "\n2026-01-31 07:05  next\n");
    EXPECT_LE(read(log).size(), DaemonLog::keptBytes);

    // The next lines are appended to the same file, not written again with it.
    struct stat before {}, after {};
    ::stat(log.c_str(), &before);
    RealSystem::appendLog("2026-01-31 07:06  then");
    ::stat(log.c_str(), &after);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(read(log), c + "\n2026-01-31 07:05  next\n2026-01-31 07:06  then\n");

    // A line longer than all that is kept goes whole; a line of megabytes is written cut.
    put("/Library/quindle/quindle.log", std::string(1'100'000, 'd') + "\n");
    RealSystem::appendLog("2026-01-31 07:07  " + std::string(3'000'000, 'e'));
    EXPECT_EQ(read(log), text::logLine("2026-01-31 07:07  " + std::string(3'000'000, 'e')) + "\n");
    EXPECT_LT(read(log).size(), 4 * text::logLineLimit);

    // Ten characters are no short line when each carries two thousand combining marks.
    std::string reason;
    for (int i = 0; i < 10 * 2001; ++i) reason += i % 2001 == 0 ? "e" : "\xCC\x81";
    ::unlink(log.c_str());
    RealSystem::appendLog("2026-01-31 07:08  admin requested: " + reason);
    EXPECT_LT(read(log).size(), text::cutBytes(text::logLineLimit) + 50);
    EXPECT_TRUE(read(log).ends_with(" (45 characters, 40045 bytes)\n")) << read(log).substr(read(log).size() - 60);
}

TEST_F(Logs, TheErrorLogIsCutToFourFifthsOfItsLimitToo) {
    const std::string log = at("/Library/quindle/error.log");
    const std::string a(1'200'000, 'a'), b(900'000, 'b');
    put("/Library/quindle/error.log", a + "\n" + b + "\n");
    RealSystem::trimErrorLog();
    EXPECT_EQ(read(log), b + "\n");
    EXPECT_LE(read(log).size(), DaemonLog::errorKeptBytes);
}

TEST_F(Logs, ALogReplacedByALinkIsNeitherWrittenNorReadThrough) {
    const std::string log = at("/Library/quindle/quindle.log");
    // A large file elsewhere: trimming through the link would copy its end into the log.
    const std::string secret = numberedLines(6000, 400);  // over both logs' limits
    const std::string outside = box.write("elsewhere/secret", secret).string();
    put("/Library/quindle/quindle.log", "old line\n");
    std::filesystem::remove(log);
    std::filesystem::create_symlink(outside, log);

    RealSystem::appendLog("2026-01-31 07:05  after the link");
    EXPECT_EQ(read(outside), secret);
    EXPECT_FALSE(std::filesystem::is_symlink(log));
    EXPECT_EQ(read(log), "2026-01-31 07:05  after the link\n");
    EXPECT_EQ(modeOf(log), 0644u);

    // The error log's trim at start does not read through a link either.
    const std::string errorLog = at("/Library/quindle/error.log");
    std::filesystem::create_symlink(outside, errorLog);
    RealSystem::trimErrorLog();
    EXPECT_EQ(read(outside), secret);
    EXPECT_TRUE(std::filesystem::is_symlink(errorLog));
}

TEST_F(Logs, TheErrorLogIsCutOnlyWhenOverTwoMillionBytes) {
    const std::string log = at("/Library/quindle/error.log");
    const std::string full = numberedLines(5000, 400);
    ASSERT_EQ(full.size(), 2'000'000u);
    put("/Library/quindle/error.log", full);
    RealSystem::trimErrorLog();
    EXPECT_EQ(read(log), full);

    put("/Library/quindle/error.log", full + "x");
    RealSystem::trimErrorLog();
    EXPECT_EQ(read(log), full.substr(3001 * 400) + "x\n");
}

TEST_F(Logs, ALinkInPlaceOfTheLogIsNeitherFollowedNorCutFromItsTarget) {
    // A big file elsewhere, and the log a link to it: the daemon neither appends to the target
    // nor rewrites the target's newest lines into a log anyone may read.
    const std::string target = box.write("elsewhere/big", numberedLines(3000, 400)).string();
    ::chmod(target.c_str(), 0600);
    const std::string log = at("/Library/quindle/quindle.log");
    std::filesystem::create_symlink(target, log);
    RealSystem::appendLog("2026-01-31 07:05  a line");
    EXPECT_EQ(read(target), numberedLines(3000, 400));
    EXPECT_EQ(modeOf(target), 0600u);
    // The link gives way to a fresh log, so the daemon's lines are not lost while it stands.
    EXPECT_FALSE(std::filesystem::is_symlink(log));
    EXPECT_EQ(read(log), "2026-01-31 07:05  a line\n");
}

TEST_F(Logs, OwnFilesAreNeverReadOrChangedThroughALink) {
    const std::string target = box.write("elsewhere/secret", "root only").string();
    ::chmod(target.c_str(), 0644);
    const std::string link = at("/Library/quindle/settings.json");
    std::filesystem::create_symlink(target, link);

    std::string error;
    EXPECT_FALSE(files::readOwn(link, &error));
    EXPECT_EQ(error, "it is a symbolic link");
    EXPECT_FALSE(files::setMode(link, 0600, &error));
    EXPECT_EQ(error, "it is a symbolic link");
    EXPECT_EQ(modeOf(target), 0644u);
    EXPECT_FALSE(files::size(link));
    // A plain file reads and changes as usual.
    const std::string plain = put("/Library/quindle/plain", "bytes", 0644);
    EXPECT_EQ(files::readOwn(plain), "bytes");
    EXPECT_TRUE(files::setMode(plain, 0600));
    EXPECT_EQ(modeOf(plain), 0600u);
    EXPECT_EQ(files::size(plain), 5u);
}

TEST(NewestLines, CountsLinesAndBytesFromTheEnd) {
    EXPECT_EQ(DaemonLog::newestLines("", 5), "");
    EXPECT_EQ(DaemonLog::newestLines("a\n\nb\nc", 2), "b\nc\n");
    EXPECT_EQ(DaemonLog::newestLines("a\nb\nc\n", 10), "a\nb\nc\n");
    EXPECT_EQ(DaemonLog::newestLines("aaaa\nbb\ncc\n", 10, 6), "bb\ncc\n");
    EXPECT_EQ(DaemonLog::newestLines("aaaa\nbb\ncc\n", 10, 5), "cc\n");
}

TEST_F(Logs, TheStampIsLocalMinutes) {
    EXPECT_TRUE(std::regex_match(RealSystem::stamp(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d)")));
}

}  // namespace
}  // namespace quindle::test
